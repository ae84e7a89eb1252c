// Two channels that run together share what each axis bears.
#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

struct AxisBounds {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};

GroupSetup axesOf(const std::vector<AxisBounds>& axes, double groupAcceleration, double groupJerk) {
    GroupSetup setup = {.axes = static_cast<int>(axes.size()),
                        .groupChanges = {{"groupMaxVelocity", 100},
                                         {"groupMaxAcceleration", groupAcceleration},
                                         {"groupMaxJerk", groupJerk}}};
    for (const AxisBounds& axis : axes) {
        setup.eachAxisChanges.push_back({{"MaxVelocitySystem", axis.velocity},
                                         {"MaxVelocityAppl", axis.velocity},
                                         {"MaxAccelerationSystem", axis.acceleration},
                                         {"MaxAccelerationAppl", axis.acceleration},
                                         {"MaxDecelerationSystem", axis.deceleration},
                                         {"MaxDecelerationAppl", axis.deceleration},
                                         {"MaxJerk", axis.jerk}});
    }
    return setup;
}

testing::AssertionResult keepsEveryAxis(const GroupLog& log, const std::vector<AxisBounds>& axes) {
    if (firstEqual(log.groupState(), GroupErrorStop) != kNever)
        return testing::AssertionFailure() << "the group error-stops\n" << log.console;
    for (size_t i = 0; i < axes.size(); ++i) {
        const Bounds bounds = {.velocity = axes[i].velocity,
                               .acceleration = std::min(axes[i].acceleration, axes[i].deceleration),
                               .jerk = axes[i].jerk,
                               .velocityTolerance = 5e-4};
        if (testing::AssertionResult result = isSound(log.axes[i], bounds); !result)
            return result << " on axis " << i;
    }
    return testing::AssertionSuccess();
}

// An arc's planner keeps its own turning within its axes, but beside a main motion it has to keep to what that leaves:
// it runs slower as a whole, or waits for the main motion to rest, and is never refused where alone it would run.
TEST(GroupSharing, ASuperimposedArcBesideAMainArcRunsAtAnyPhase) {
    const std::vector<AxisBounds> axes = {{168.7, 518.4, 518.4, 23982}, {100, 724.8, 796.4, 55415}};
    const How main = {.velocity = 20, .acceleration = 518.4, .jerk = 23982, .system = Acs};
    const How offset = {.velocity = 100,
                        .acceleration = 518.4,
                        .jerk = 23982,
                        .system = Acs,
                        .superimposed = true,
                        .relative = true};
    const Arc mainArc = {AboutCentre, {15, 20}, {40, 20}};
    const Arc offsetArc = {AboutCentre, {0, 13.5}, {13.5, 13.5}, 2};
    for (const double phase : {0.01, 0.05, 0.3, 2.5}) {
        SCOPED_TRACE(testing::Message() << "the offset starts at " << phase);
        GroupModel model(6.0, axesOf(axes, 5000, 0));
        model.arc("main", model.from(0.01), mainArc, main);
        model.arc("offset", model.from(phase), offsetArc, offset);
        const GroupLog log = model.run();
        EXPECT_TRUE(keepsEveryAxis(log, axes));
        EXPECT_TRUE(log.doneAt("main") != kNever);
        EXPECT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
        EXPECT_TRUE(isAt(log.end(), {53.5, 33.5}));
    }
}

}  // namespace
}  // namespace qor::test
