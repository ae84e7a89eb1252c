// QM_AxisSpline.
#include <cmath>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {
namespace {

// The spline runs in every step of the model, and all of the rig in every `ratio`-th.
void addSpline(CommandRig& rig, int ratio) {
    // The loop reaches just the blocks added so far, so the spline, added after it, keeps the
    // model's own step. Adding the spline first would slow it down too.
    for (Model::Block& block : rig.blocks)
        block.sampleTime = ratio * kStep;
    rig.add("spline", "QM_AxisSpline", {rig.lastReference});
}

// Pairs each value with its successor by shifting the column by one, so the column must not be
// empty.
double largestStep(const Column& column) {
    return largestDifference({column.begin() + 1, column.end()}, {column.begin(), column.end() - 1});
}

TEST(AxisSpline, ReproducesACubicMotionOneOwnStepAhead) {
    const auto ramps = [](int ratio) {
        // Under a jerk of 1000 the first ramp peaks at sqrt(14.4 * 1000) = 120 and changes its
        // jerk at 0.12, 0.24 and 0.36 s. The second spans 57.6, peaks at 240 and does so at 0.6,
        // 0.84 and 1.08 s. These are multiples of 120 steps, which each ratio below divides, so a
        // slow axis samples the same motion as the fine one.
        CommandRig rig(1.3, {{"MaxJerk", 1000}, {"TorquePerAcceleration", 0.1}}, {.position = 7});
        rig.runAt("out", 0.12, 14.4);  // both ramps change their jerk on ticks of the axis
        rig.runAt("back", 0.6, -43.2);
        addSpline(rig, ratio);
        return rig.run();
    };
    const Trace fine = ramps(1);
    for (const int ratio : {2, 3, 5, 8, 10, 40}) {
        const Trace trace = ramps(ratio);
        for (size_t k = 0; k + 1 < trace.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " step " << k);
            ASSERT_NEAR(trace["spline:0"][k], fine.position[k + 1], 1e-9);
            ASSERT_NEAR(trace["spline:1"][k], fine.velocity[k + 1], 1e-9);
            ASSERT_NEAR(trace["spline:2"][k], fine.torque[k + 1], 1e-9);
            ASSERT_GT(trace["spline:3"][k], 0);
        }
        EXPECT_EQ(trace.console, "");
    }

    // At ratio 1 there is nothing to interpolate, so the position must match exactly and not just
    // within a tolerance.
    EXPECT_EQ(fine["spline:3"].back(), -4);
    EXPECT_EQ(fine["spline:0"][700], fine.position[701]);
}

TEST(AxisSpline, FollowsATorqueThatChangesWithoutMotion) {
    for (const int ratio : {3, 7, 10}) {
        CommandRig rig(0.5, {}, {.torque = 20});
        rig.chain("torque", "MC_TorqueControl", {rig.from(0.21), 5, 10, 30, 0, 0, 0, 1, 1}, {{"TorqueDivisor", 1}});
        addSpline(rig, ratio);
        const Trace trace = rig.run();
        // Step 210 is a tick for each ratio. The first sample is approached in a straight line
        // from 0 over `ratio` steps, so one step shows a ratio-th of it: 19.9 / 10 = 1.99 for
        // ratio 10. By step 309 the torque has fallen for 100 steps at 10 per second.
        EXPECT_NEAR(trace["spline:2"][210], (20 - 10 * ratio * kStep) / ratio, 1e-9) << ratio;
        EXPECT_NEAR(trace["spline:2"][309], 19, 1e-9);
    }
}

TEST(AxisSpline, SmoothsTheJumpOfAHoming) {
    CommandRig rig(0.6, {}, {.position = "drive:0", .homeSwitch = "switch:0"});
    rig.add("drive", "UnitDelay", {"axis:1"}, {{"Initial", 0}});
    rig.add("switch", "TestSwitch", {"drive:0", 5, 9});
    rig.chain("home", "MC_Home", {1, 20, 0, 10, 10, 100, 0, 1, 1});
    addSpline(rig, 10);
    const Trace trace = rig.run();

    EXPECT_EQ(trace.timesPrinted("QM_AxisSpline: CHANGE CURRENT POSITION ("), 3U);
    EXPECT_NE(firstEqual(trace["spline:3"], -1), kNever);
    // The spline must spread the jump, so no step may exceed the way covered at speed 20, which is
    // 0.02.
    EXPECT_LE(largestStep(trace["spline:0"]), 20.001 * kStep);
    EXPECT_NEAR(trace["spline:0"].back(), trace.position.back(), 1e-12);
    EXPECT_FALSE(trace.asserted());
}

// No host skips or repeats an axis's steps, so the test meddles with the count. The axis ticks in every tenth step.
TEST(AxisSpline, StaysContinuousWhenTicksAreIrregular) {
    struct Case {
        double velocity;
        std::map<size_t, int> countChanges;  // after these steps
        const char* message;
        int lockState;
    };
    const Case cases[] = {{20, {{199, 1}}, "QM_AxisSpline: CHANGE CURRENT POSITION2\n", -1},
                          {20, {{199, 2}}, "QM_AxisSpline: STARVATION(ltick=22,xTick=19)\n", 2},
                          {20, {{199, -1}, {209, -1}, {219, -1}}, "", -2},
                          {0, {{202, 1}, {203, 1}}, "QM_AxisSpline: LOST LOCK1 \n", -5},
                          {0, {{202, 2}}, "QM_AxisSpline: LOST LOCK2\n", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CommandRig rig(0.4);
        if (c.velocity != 0)
            rig.runAt("run", 0, c.velocity);
        addSpline(rig, 10);
        // Steps 199, 209 and 219 come right before a tick: adding 1 there looks like an extra
        // tick, and taking 1 away cancels the coming one.
        rig.afterStep = [&c](size_t step, const Log& log) {
            if (c.countChanges.contains(step))
                axisOf(log["axis:0"].front())->stepCount += c.countChanges.at(step);
        };
        const Trace trace = rig.run();

        EXPECT_EQ(trace.console, c.message);
        EXPECT_LT(firstEqual(trace["spline:3"], c.lockState, 200), 230U);
        // Expected is the undisturbed motion one step ahead, so the meddling must not show. By
        // step 100 the ramp to 20, which takes 40 steps, is over.
        for (size_t k = 100; k < 400; ++k)
            ASSERT_NEAR(trace["spline:0"][k], trace.position[100] + c.velocity * (k - 99) * kStep, 1e-9) << k;
    }
}

// The axis's own step would lower its flag, so here it runs once in the first step and the test ticks for it.
TEST(AxisSpline, TakesNoSampleWhileTheAxisIsWithinItsStep) {
    CommandRig rig(0.09);
    addSpline(rig, 100);
    rig.afterStep = [](size_t step, const Log& log) {
        AxisRecord& axis = *axisOf(log["axis:0"].front());
        axis.axisStepTime = 10 * kStep;
        axis.axisFlags = step < 50 ? kAxisStepping : 0;
        axis.stepCount += step % 10 == 4;
    };
    const Column lockState = rig.run()["spline:3"];
    EXPECT_EQ(lockState[15], 3);
    EXPECT_EQ(lockState[25], -3);
    // The flag is cleared after step 50, so step 51 is the first in which the spline finds it
    // down.
    EXPECT_EQ(firstEqual(lockState, 2, 25), 51U);
}

TEST(AxisSpline, StaysFiniteAcrossAWrapThatOverflowsItsCubic) {
    CommandRig rig(0.05, {{"AxisKind", 2}}, {.position = 1e304});
    addSpline(rig, 4);
    const Trace trace = rig.run();
    EXPECT_LE(largestMagnitude(trace["spline:0"]), 1e304);
    // A NaN would fail here, as it equals nothing.
    EXPECT_EQ(trace["spline:0"].back(), trace.position.back());
}

TEST(AxisSpline, WaitsForAnAxisThatRuns) {
    Model model(0.3);
    const std::string axis = model.add("axis", "QM_Axis", {0, model.from(0.05, 4)}, axisParams(), 10 * kStep);
    const std::string power = model.add("power", "MC_Power", {axis, model.during(0.1, 0.2)}, {}, 10 * kStep);
    model.add("spline", "QM_AxisSpline", {power});
    model.add("loose", "QM_AxisSpline", {3.5});
    const Log log = model.run();

    EXPECT_EQ(firstEqual(log["spline:0"], 4), 51U);
    EXPECT_EQ(firstSet(log["spline:3"]), 100U);
    EXPECT_EQ(countSet(log["spline:3"]), 100U);
    // The constant 3.5 stands where an axis reference belongs, so this spline's state stays 0.
    EXPECT_EQ(countSet(log["loose:3"]), 0U);
}

}  // namespace
}  // namespace qor::test
