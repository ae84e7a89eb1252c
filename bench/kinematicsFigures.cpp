// The kinematic transforms: one call with position, velocity and acceleration, in the slower of its two directions.
#include <algorithm>

#include "bench/figure.hpp"
#include "host/simulation.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"
#include "tests/support/group.hpp"

namespace qor::bench {
namespace {

double nanosecondsPerCall(const test::Machine& machine) {
    constexpr int kCalls = 5000;
    const int n = machine.model->n;
    std::vector<double> axes = machine.axes;
    while (std::ssize(axes) < 4 * n)
        axes.push_back(0.1 * static_cast<double>(axes.size()));
    std::vector<double> pose(axes.size());
    std::vector<double> result(axes.size());
    kin::Memory memory;
    const auto timeOf = [&](KinRequest request, const double* in, double* out) {
        return nanosecondsOf([&] {
            for (int call = 0; call < kCalls; ++call)
                kin::transform(*machine.model, machine.parameters, memory, request, n, n, in, out);
        });
    };
    const double toMachine = timeOf(MCC_KIN_A2M_ACC, axes.data(), pose.data());
    return std::max(toMachine, timeOf(MCC_KIN_M2A_ACC, pose.data(), result.data())) / kCalls;
}

Figure figureOf(const char* name, double atMost, const test::Machine& machine) {
    return {name, atMost, "ns a call", [machine] { return nanosecondsPerCall(machine); }};
}

const Figure figures[] = {
    figureOf("kinematics: Arm", 2000, test::arm()),
    figureOf("kinematics: LiftTilt, planar arm", 500, test::planarArm()),
    figureOf("kinematics: LiftTilt, platform", 500, test::tiltPlatform()),
    figureOf("kinematics: TeleBoom", 500, test::teleBoom()),
    figureOf("kinematics: Cable", 500, test::cableBelow()),
    figureOf("kinematics: 2Dpara", 500, test::fiveBar()),
};

// A line under a transform is walked through it before it moves, one call a sample there and one back, so the step
// that plans it grows with its length: the line below takes about 10,000 steps, so 20,000 calls of the Arm.
constexpr double kLineTime = 10;  // seconds that the line below takes at its velocity

enum class LongMotion { Line, LineRoundACorner, Path };

test::GroupModel armWithLong(LongMotion motion) {
    const test::Machine arm = test::arm();
    std::vector<double> pose(4 * 6);
    kin::Memory memory;
    kin::transform(*arm.model, arm.parameters, memory, MCC_KIN_A2M_POS, 6, 6, arm.axes.data(), pose.data());
    const test::Row start(pose.begin(), pose.begin() + 6);
    test::Row target = start;
    target[0] += 10 * kLineTime;
    test::GroupModel model(1, {.axes = 6, .nLinear = 3, .start = arm.axes, .axisChanges = {{"MaxTorque", 0}}});
    test::Params params;
    for (const double value : arm.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    model.chain("kin", arm.block, {model.from(0.005)}, params);
    if (motion == LongMotion::Path) {
        test::SplinePath path{
            .points = {}, .totalTime = kLineTime, .rampTime = kLineTime / 5, .lawTimes = {0, kLineTime}};
        for (int point = 0; point < 6; ++point) {
            path.points.push_back(start);
            path.points.back()[0] += 2 * point * kLineTime / 10;
        }
        model.path("move", model.from(0.02), path);
        return model;
    }
    model.line("move", model.from(0.02), target, {.velocity = 10, .acceleration = 100});
    if (motion == LongMotion::LineRoundACorner) {
        test::Row onward = target;
        onward[1] += 10 * kLineTime;
        model.line("next", model.from(0.02), onward,
                   {.velocity = 10,
                    .acceleration = 100,
                    .buffer = test::BlendsNext,
                    .transition = test::CornerDistance,
                    .parameter = 1});
    }
    return model;
}

// A line of half a second that passes a few hundredths of a degree from the straight wrist, with a jerk limit: it is
// walked as it was asked for, and then once for each try of the paces of its slow passages, each try as long as that
// slowed line (about 2.5 s).
test::GroupModel armPassingTheStraightWrist() {
    test::Machine arm = test::arm({50.959345918162569, 71.424412927025557, 31.876428598598231, 168.05699807362416,
                                   3.1527764098426592, -93.548832928449784});
    const test::Row target = {83.305070745178696,  98.545493481109133,  152.96815271375215,
                              -47.213062643883212, -16.786066822155703, -88.238498705124698};
    test::Params axes = {{"MaxJerk", 40000}, {"MaxTorque", 0}};
    test::GroupModel model(1, {.axes = 6,
                               .nLinear = 3,
                               .start = arm.axes,
                               .groupChanges = {{"groupMaxVelocity", 500}, {"groupMaxAcceleration", 5000}},
                               .axisChanges = axes});
    test::Params params;
    for (const double value : arm.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    model.chain("kin", arm.block, {model.from(0.005)}, params);
    model.line("move", model.from(0.02), target, {.velocity = 27.8144, .acceleration = 470.168, .jerk = 5000});
    return model;
}

// A line that blends into a follower a few degrees from the straight wrist: its walk runs on through the corner and
// the follower, and each try of the paces of its slow passages is walked so again.
test::GroupModel armHandingOverBesideTheStraightWrist() {
    test::Machine arm = test::arm(
        {57.643202194687, 72.874305000642, 13.384881269332, -9.740427035426, 3.357405340471, -39.933643991132});
    arm.parameters = {400, 450, 420, 100, 360, 360};
    test::Params axes = {{"MaxTorque", 0}};
    test::GroupModel model(1,
                           {.axes = 6,
                            .nLinear = 3,
                            .start = arm.axes,
                            .groupChanges = {{"groupMaxVelocity", 500}, {"groupMaxAcceleration", 5000}},
                            .axisChanges = axes},
                           0.002);
    test::Params params;
    for (const double value : arm.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    model.chain("kin", arm.block, {model.from(0.01)}, params);
    model.line("move", model.from(0.02), {47.00723, -20.764726, 19.907888, -12.059769, -2.073142, 12.239536},
               {.velocity = 140.5643, .acceleration = 728.161, .buffer = test::Aborts, .relative = true});
    model.line("next", model.from(0.02), {-33.650707, 50.496408, -34.812895, -14.617891, -4.477646, 15.826116},
               {.velocity = 44.463,
                .acceleration = 238.483,
                .buffer = test::BlendsNext,
                .transition = test::CornerDistance,
                .parameter = 6.9399,
                .relative = true});
    return model;
}

// The longest of the first steps, of which one plans the line.
double microsecondsOfFirstSteps(const test::GroupModel& model) {
    constexpr int kRuns = 5;
    constexpr int kFirstSteps = 40;
    double total = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::string console;
        const auto simulation = model.started(&console);
        double longest = 0;
        for (int k = 0; k < kFirstSteps; ++k)
            longest = std::max(longest, nanosecondsOf([&] { host::step(*simulation); }));
        total += longest;
    }
    return total / kRuns / 1000;
}

double microsecondsOfWalk(LongMotion motion) {
    return microsecondsOfFirstSteps(armWithLong(motion));
}

const Figure walk("kinematics: the step that walks a line of 10,000 samples through the Arm", 20000, "us",
                  [] { return microsecondsOfWalk(LongMotion::Line); });

// A line that hands over at speed is walked on through its corner and along its follower: twice the way here.
const Figure walkRoundACorner(
    "kinematics: the step that walks a line of 10,000 samples, its corner and its follower through the Arm", 40000,
    "us", [] { return microsecondsOfWalk(LongMotion::LineRoundACorner); });

// A path keeps its timing, so each of its samples is judged once through the transform before it moves, and the
// transform is led back: as many calls as the line's walk, each with a point of the curve to evaluate.
const Figure judgePath("kinematics: the step that judges a path of 10,000 samples through the Arm", 40000, "us",
                       [] { return microsecondsOfWalk(LongMotion::Path); });

const Figure walkSlowPassages(
    "kinematics: the step that plans a line beside the Arm's straight wrist, slow only where its joints need it", 30000,
    "us", [] { return microsecondsOfFirstSteps(armPassingTheStraightWrist()); });

const Figure paceHandOver(
    "kinematics: the step that plans a line that blends beside the Arm's straight wrist, slow only where it needs it",
    60000, "us", [] { return microsecondsOfFirstSteps(armHandingOverBesideTheStraightWrist()); });

}  // namespace
}  // namespace qor::bench
