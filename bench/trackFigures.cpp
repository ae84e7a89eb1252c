// The group's track under a kinematic transform, where every step judges its joints through the transform: far from a
// singular pose, where the law's step is taken as it is, beside one, where the step is shortened, and right beside one.
#include "bench/figure.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"
#include "tests/support/group.hpp"

namespace qor::bench {
namespace {

using namespace test;

constexpr double kDuration = 3;
constexpr double kTrackTime = 0.02;

// A target 5.8 from where the arm's tool stands, followed at 20 and 200: by the main channel, or as an offset over the
// main channel at rest, whose target is the offset itself.
GroupModel armTracking(const Machine& arm, const Row& target, bool superimposed = false, double releasedAt = 1e30,
                       double duration = kDuration) {
    GroupModel model(duration, {.axes = 6, .nLinear = 3, .start = arm.axes, .axisChanges = {{"MaxTorque", 0}}});
    Params kinematics;
    for (const double value : arm.parameters)
        kinematics.push_back({"p" + std::to_string(kinematics.size()), value});
    model.chain("kin", arm.block, {model.from(0.01)}, kinematics);
    model.chain("track", "QM_GroupTrack", {model.array(target), model.during(kTrackTime, releasedAt), 0},
                {{"Velocity", 20},
                 {"Acceleration", 200},
                 {"Jerk", -1},
                 {"CoordSystem", Mcs},
                 {"Superimposed", superimposed ? 1 : 0},
                 {"HistoryDepth", 0}});
    return model;
}

Row offsetPose(const Machine& arm, const Row& offset) {
    kin::Memory memory;
    Row pose(24);
    Row axes = arm.axes;
    axes.resize(24, 0.0);
    kin::transform(*arm.model, arm.parameters, memory, MCC_KIN_A2M_POS, 6, 6, axes.data(), pose.data());
    pose.resize(6);
    for (size_t i = 0; i < pose.size(); ++i)
        pose[i] += offset[i];
    return pose;
}

GroupModel trackOf(const Machine& arm, const Row& offset = {5, 3, 0, 0, 0, 0}) {
    return armTracking(arm, offsetPose(arm, offset));
}

const Figure regular("group: a track under the Arm, its joints far from their limits", 25000, "ns a step",
                     [] { return nanosecondsPerStep(trackOf(arm()), kTrackTime); });
const Figure singular("group: a track under the Arm, its wrist bent by 1 degree", 60000, "ns a step", [] {
    return nanosecondsPerStep(trackOf(arm({20, 50, 25, 30, 1, 40})), kTrackTime);
});
const Figure offset("group: a superimposed track under the Arm, its wrist bent by 1 degree", 60000, "ns a step", [] {
    return nanosecondsPerStep(armTracking(arm({20, 50, 25, 30, 1, 40}), {5, 3, 0, 0, 0, 0}, true), kTrackTime);
});
// The ramp to rest, released at the track's speed: each of its steps is judged by the joints, and it ends only once
// they stand.
constexpr double kReleasedAt = 0.3;
const Figure ramp("group: the ramp of a track under the Arm, its wrist bent by 1 degree", 60000, "ns a step", [] {
    const Machine bent = arm({20, 50, 25, 30, 1, 40});
    return nanosecondsPerStep(armTracking(bent, offsetPose(bent, {5, 3, 0, 0, 0, 0}), false, kReleasedAt, 0.4),
                              kReleasedAt);
});
// Here only a sliver of the law's step bears the joints, which is looked for below the halvings too.
const Figure sliver("group: a track under the Arm, its wrist bent by 0.05 degree", 60000, "ns a step", [] {
    const Machine bent =
        arm({39.84053970243477, 69.7892548760407, 35.85953674217878, 5.097044201769556, 0.05, 47.646591876330795});
    return nanosecondsPerStep(trackOf(bent, {4.660222542826547, -2.8505958771975037, -0.2936046237610217, 0, 0, 0}),
                              kTrackTime);
});

// A superimposed line that starts beside a main track in ACS and shares what the track's limits leave of each axis:
// the steps from its start, while both run.
constexpr double kOffsetFrom = 0.05;
const Figure beside("group: a superimposed line beside a main track in ACS", 5000, "ns a step", [] {
    GroupModel model(0.5);  // on axes that bear far more than the track asks
    model.chain("track", "QM_GroupTrack", {model.array({-70, 50}), model.from(0.01), 0},
                {{"Velocity", 45},
                 {"Acceleration", 200},
                 {"Jerk", -1},
                 {"CoordSystem", Acs},
                 {"Superimposed", 0},
                 {"HistoryDepth", 0}});
    model.line(
        "offset", model.from(kOffsetFrom), {12, 9},
        {.velocity = 30, .acceleration = 150, .system = Acs, .buffer = Aborts, .superimposed = true, .relative = true});
    return nanosecondsPerStep(model, kOffsetFrom);
});

}  // namespace
}  // namespace qor::bench
