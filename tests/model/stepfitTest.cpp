// stepfit.
#include <gtest/gtest.h>

#include <cmath>

#include "blocks/model/stepIdentification.hpp"
#include "tests/support/model.hpp"

namespace qor::test {
namespace {

// Identifies a first-order process with dead time from a step experiment and checks the result,
// the failure codes and the way a run is started, cleared and displayed. The block takes u, y,
// their resting levels and a run signal, optionally followed by clear and a selector. Outputs 0 to
// 2 give gain, dead time and time constant; outputs 8 to 11 tell whether it is busy, done or
// failed, and with which code. A run stays busy for three steps more than its duration has.
Params lasting(double duration) {
    return {{"duration", duration}, {"unused1", 0}, {"unused2", Row{}}};
}

// Gathers neighbouring ports at one step, so that a group of outputs can be compared in one go.
Row outputsAt(const Log& log, size_t step, int first, int count) {
    Row values;
    for (int port = first; port < first + count; ++port)
        values.push_back(log.output("fit", port)[step]);
    return values;
}

TEST(Stepfit, FindsAFirstOrderProcess) {
    const struct {
        double gain, deadTime, timeConstant, stepSize;
    } cases[] = {{2, 0.1, 1, 1}, {-0.5, 3, 1, 4}, {7, 1, 2, -0.1}};
    for (const auto& [gain, deadTime, timeConstant, stepSize] : cases) {
        constexpr double kTs = 0.01;
        // Twenty times the dead time plus the time constant lets the response settle within the
        // experiment.
        const double duration = 20 * (deadTime + timeConstant);
        Model model(duration + 0.1, kTs);
        // The step comes one sample after the start, so the run begins at rest.
        const std::string u = model.steps({0, kTs}, {0, stepSize});
        model.add("process", "lticontd", {0, 0, u},
                  {{"feedthrough", 0},
                   {"deadTime", deadTime},
                   {"order", 0},
                   {"accuracy", 1e-15},
                   {"A", -1 / timeConstant},
                   {"B", gain / timeConstant},
                   {"C", 1},
                   {"D", 0},
                   {"x0", 0}});
        // The process output is port 1, as port 0 of lticontd is its error code.
        model.add("fit", "stepfit", {u, "process:1", 0, 0, 1}, lasting(duration));
        const Log log = model.run();
        EXPECT_NEAR(log["fit:0"].back() / gain, 1, 0.005);
        // The dead time comes out half a step longer. For 0.1 the expected value is 0.105, and
        // those 0.005 are well above the tolerance of half a percent.
        EXPECT_NEAR(log["fit:1"].back() / (deadTime + kTs / 2), 1, 0.005);
        EXPECT_NEAR(log["fit:2"].back() / timeConstant, 1, 0.005);
        EXPECT_EQ(outputsAt(log, log.size() - 1, 8, 4), (Row{0, 1, 0, 0}));
    }
}

TEST(Stepfit, EachFailureGivesItsCode) {
    // The resting levels are 5 for u and 7 for y. Code 1 is a run signal that drops too early, 2
    // an input that never leaves its level, and 3 an output that never does. Code 4 comes from an
    // output that returns to its level, from NaN and from a duration of 0. An end at 99 lies
    // beyond the simulation, so the run signal stays up.
    const struct {
        double duration, runEnds;
        Column u, y;
        double code;
        size_t busySteps;
    } cases[] = {
        {15, 5, {6}, {8}, 1, 5},         {15, 99, {5}, {8}, 2, 18},    {15, 99, {6}, {7}, 3, 18},
        {15, 99, {6}, {7, 8, 7}, 4, 18}, {15, 99, {6}, {kNaN}, 4, 18}, {0, 99, {6}, {8}, 4, 3},
    };
    for (const auto& [duration, runEnds, u, y, code, busySteps] : cases) {
        Model model(20, 1);
        model.add("fit", "stepfit", {model.sequence(u), model.sequence(y), 5, 7, model.during(0, runEnds)},
                  lasting(duration));
        const Log log = model.run();
        EXPECT_EQ(countSet(log["fit:8"]), busySteps);
        // Read in the first step after the busy ones, when the verdict has to be there.
        EXPECT_EQ(outputsAt(log, busySteps, 8, 4), (Row{0, 0, 1, code}));
        EXPECT_EQ(countSet(log["fit:0"]), 0U);
    }
}

// No sampled experiment hits these exactly. The input is an impulse, so the output's moments are the process's own.
TEST(Stepfit, AModelThatCannotBeFormedLeavesTheLastOne) {
    // In the first case the second moment 4 is the square of the weight's time, 2. In the second
    // the mean is 2000 and the spread 2000² - 2000² = 0; exp(2000 / 2) is beyond the range of a
    // double.
    const struct {
        const char* name;
        model::Moments output;
        int code;
    } cases[] = {{"spread equal to the weight's time", {.sum = {1, 0, 4}}, 5},
                 {"gain beyond all numbers", {.sum = {1, 2000, 2000 * 2000}}, 4}};
    for (const auto& [name, output, code] : cases) {
        // Starts from recognisable values, so that a fit that was written halfway would be
        // noticed.
        model::Fit fit{.gain = 1, .deadTime = 2, .timeConstant = 3};
        EXPECT_EQ(static_cast<int>(fitFirstOrder(fit, {.sum = {1, 0, 0}}, output, 2)), code) << name;
        EXPECT_EQ((Row{fit.gain, fit.deadTime, fit.timeConstant}), (Row{1, 2, 3})) << name;
    }
}

TEST(Stepfit, ALevelThatIsRememberedAsZeroStartsItAgainAndAgain) {
    for (const auto& [level, restarts] : {std::pair{1.0, false}, {0.5, true}, {256.0, true}}) {
        Model model(5, 1);
        model.add("fit", "stepfit", {0, 0, 0, 0, level}, lasting(1));
        // A duration of 1 gives 1 + 3 = 4 busy steps and then one idle step. The levels 0.5 and
        // 256 start a new run after it although the signal never fell.
        EXPECT_EQ(model.run()["fit:8"], (Column{1, 1, 1, 1, 0, restarts ? 1.0 : 0.0})) << level;
    }
}

TEST(Stepfit, SelectorClearAndSecondRun) {
    Model model(30, 1);
    const std::string run = model.steps({0, 26, 27}, {1, 0, 1});
    const std::string clear = model.steps({3, 4, 25}, {1, 0, 1});
    // The selector decides what the first outputs show, so one run can be inspected from several
    // sides. It changes once per step from step 19 on, after the 15 + 3 busy steps are over.
    const std::string selector = model.steps({0, 19, 20, 21, 22, 23, 24}, {10, 1, 2, 3, 5, 7, 0});
    model.add("fit", "stepfit", {1, model.sequence({0, 0, 1, 1.5, 2}), 0, 0, run, clear, selector}, lasting(15));
    const Log log = model.run();

    const double w = std::exp(-1);
    EXPECT_EQ(outputsAt(log, 2, 0, 8), (Row{1 + w / 2, w / 2, w / 2, w / 2, w / 2, w / 2, 0, 1}));
    EXPECT_EQ(log["fit:7"][3], 2);  // no clearing while it runs
    // Divides two outputs shown under selector 1. The quotient has to be what output 0 shows one
    // step later under selector 2, so the derived values are checked against the sums they come
    // from.
    const double g0 = log["fit:3"][19] / log["fit:0"][19];
    EXPECT_EQ(log["fit:0"][20], g0);
    EXPECT_EQ(log["fit:1"][21], log["fit:1"][20] / g0);
    EXPECT_EQ(log["fit:3"][21], std::sqrt(log["fit:2"][21]));
    EXPECT_EQ(outputsAt(log, 23, 0, 3), (Row{15, 1, 0}));
    EXPECT_EQ(log["fit:9"][24], 1);
    // The clear signal rises in step 25, after the run has ended, and by step 26 all 12 outputs
    // are 0.
    EXPECT_EQ(outputsAt(log, 26, 0, 12), Row(12));
    // The second run starts in step 27 and shows the earlier fit again: clearing blanked the
    // outputs but did not discard the result.
    EXPECT_EQ(outputsAt(log, 27, 0, 3), outputsAt(log, 24, 0, 3));
    EXPECT_EQ(outputsAt(log, 27, 8, 2), (Row{1, 0}));
}

}  // namespace
}  // namespace qor::test
