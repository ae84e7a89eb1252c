// The axes group: three axes with their power blocks, the blocks that enable the group, and one command.
#include <algorithm>
#include <cmath>

#include "bench/figure.hpp"
#include "host/simulation.hpp"
#include "tests/support/group.hpp"

namespace qor::bench {
namespace {

using namespace test;

// Builds groups of three axes with one motion each and times them in two ways. nanosecondsPerStep
// gives the mean over the whole run, while microsecondsOfPlanningStep picks out the single step in
// which a command is planned. The line shows why the motions outlast the run: about 707 from the
// origin at a velocity of 10 takes over 70 s.
constexpr double kDuration = 40;  // every motion lasts longer
constexpr How kSlowly = {.velocity = 10, .jerk = 5000};
const GroupSetup kSpace = {.axes = 3, .nLinear = 3};

GroupModel withLine() {
    GroupModel model(kDuration, kSpace);
    model.line("move", 1, {300, 400, 500}, kSlowly);
    return model;
}

GroupModel withCircle() {
    GroupModel model(kDuration, kSpace);
    model.arc("move", 1, {ThroughBorder, {200, 200, 100}, {400, 0, 0}}, kSlowly);
    return model;
}

GroupModel withPath(int points) {
    // The path takes 41 s, one more than the model runs. Its points lie on a helix of radius 100
    // that starts at the origin and stops short of a full turn, so that more points make the same
    // curve denser, not longer.
    SplinePath path = {.points = {}, .totalTime = kDuration + 1, .rampTime = 5};
    for (int i = 0; i < points; ++i) {
        const double angle = 6.0 * i / points;
        path.points.push_back({100 * std::sin(angle), 100 - 100 * std::cos(angle), 10 * angle});
    }
    GroupModel model(kDuration, kSpace);
    model.path("move", 1, path);
    return model;
}

// On its way along the path, which the halt has to stretch its stop law for.
constexpr double kHaltTime = 20;

GroupModel withHaltOnPath() {
    GroupModel model = withPath(10);
    model.groupHalt("halt", model.from(kHaltTime), 5);
    return model;
}

// The step after `written`, in which the command written then is planned.
double microsecondsOfPlanningStep(const GroupModel& model, int written = 0) {
    constexpr int kRuns = 20;
    double total = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::string console;
        // Room for the messages is taken beforehand, so that writing them need not allocate in the
        // timed step.
        console.reserve(1000);
        // A command is planned once in a run, so each sample needs a fresh simulation.
        const auto simulation = model.started(&console);
        // Runs the steps up to and including `written` untimed: with 0 that is one step, and the
        // second is timed.
        for (int k = 0; k <= written; ++k)
            host::step(*simulation);
        total += nanosecondsOf([&] { host::step(*simulation); });
    }
    return total / kRuns / 1000;
}

const Figure line("group: three axes on a line", 600, "ns a step", [] { return nanosecondsPerStep(withLine()); });
const Figure circle("group: three axes on a circle", 600, "ns a step", [] { return nanosecondsPerStep(withCircle()); });
const Figure shortPath("group: on a path of 10 points", 1500, "ns a step",
                       [] { return nanosecondsPerStep(withPath(10)); });
// Has the same target as the path of 10 points, so the cost of a step must not grow with the
// number of points.
const Figure longPath("group: on a path of 5,000 points", 1500, "ns a step",
                      [] { return nanosecondsPerStep(withPath(5000)); });
const Figure linePlan("group: the step that plans a line", 20, "us",
                      [] { return microsecondsOfPlanningStep(withLine()); });
const Figure circlePlan("group: the step that plans a circle", 20, "us",
                        [] { return microsecondsOfPlanningStep(withCircle()); });
const Figure pathHalt("group: the step that plans a halt on a path", 20, "us", [] {
    // Rounded, since the quotient may fall just below a whole number and cutting it off would time
    // the step before.
    return microsecondsOfPlanningStep(withHaltOnPath(), static_cast<int>(std::lround(kHaltTime / kStep)));
});

}  // namespace
}  // namespace qor::bench
