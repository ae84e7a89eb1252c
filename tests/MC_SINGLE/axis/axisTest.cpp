// QM_Axis, MC_Power and MC_Reset.
#include <cmath>

#include "tests/MC_SINGLE/axis/testOwner.hpp"
#include "tests/support/soundness.hpp"

namespace qor::test {
namespace {

// Builds small simulated models around an axis, runs them and compares the logged outputs with
// exact columns or with a computed stop ramp. Adding a block yields a reference that the next
// block can take as its axis input, which is how commands are chained onto one axis. A log column
// holds one entry per step of 0.001 s, step 0 included, so 0.3 s is index 300. Drive inputs,
// parameter changes and the endings of test owners provoke the errors, and expectStopRamp holds
// the braking that several tests share.
constexpr double kStopDeceleration = 1000;
const Params kModulo = {{"PositionMin", 0}, {"SWLimitNeg", 1}, {"SWLimitPos", 2}, {"PositionMax", 7}};

// The changes are applied last, so a test can override any of the limits set before.
Params modulo(int kind, const Params& changes = {}) {
    return with(with(axisParams(kModulo), {{"AxisKind", kind}}), changes);
}

// Accelerates to `velocity` within 0.2 s and leaves the axis coasting.
std::string addRunUp(Model& model, const std::string& axis, double velocity) {
    // The acceleration grows with the velocity: 40 needs 200 and 90 needs 450. An acceleration of
    // 501 trips the axis in the violation cases below, so a run-up much beyond 100 would not end
    // in a coast.
    return model.add("runUp" + axis, "TestOwner", {axis, 1, velocity / 0.2, 0.2, kAborting});
}

// The axis follows MC_Power one step late: power is on in steps 2 and 3, and the axis stands still
// in steps 3 and 4. There it holds the 0.3 from before and ignores the drive's 9. Without power, a
// NaN position keeps the last finite one and an infinite velocity reads as 0.
TEST(Axis, FollowsTheDriveUntilItIsPowered) {
    Model model(0.005);
    const Drive drive = {0, model.sequence({0.1, kNaN, 0.3, 9, 9, 0.7}), model.sequence({2, kInfinity, 2}), -4};
    model.add("x", "QM_Axis", {0, drive.position, drive.velocity, drive.torque}, axisParams());
    model.add("power", "MC_Power", {"x:0", model.during(0.002, 0.004)});
    const Log log = model.run();
    const Motion x = motionOf(log, "x");
    EXPECT_EQ(x.position, (Column{0.1, 0.1, 0.3, 0.3, 0.3, 0.7}));
    EXPECT_EQ(x.velocity, (Column{2, 0, 2, 0, 0, 2}));
    EXPECT_EQ(x.torque, (Column{-4, -4, -4, 0, 0, -4}));
    EXPECT_EQ(x.state, (Column{0, 0, 0, Standstill, Standstill, 0}));
    EXPECT_EQ(log["power:1"], (Column{0, 0, 1, 1, 0, 0}));
}

// The fault in step 0 meets an axis that has not run yet, so it shows at MC_Power alone and goes
// when the drive drops it. The fault in step 3 hits a running axis and sticks until a reset
// succeeds, although the drive drops it in step 5.
TEST(Axis, RunsAgainOnlyAfterAResetWithoutTheDriveFault) {
    Model model(0.009);
    const std::string axis = addAxis(model, "x", {}, {.fault = model.sequence({1, 0, 0, 1, 1, 0})});
    // The rise in step 4 meets a fault that is still present, and its error stays in step 5
    // although the drive has recovered by then. It takes the new rise in step 7 to succeed; the
    // error is gone in step 8 and the axis stands still again in step 9.
    model.add("reset", "MC_Reset", {axis, model.sequence({0, 0, 0, 0, 1, 1, 0, 1, 1, 0})});
    const Log log = model.run();
    const int fault = -709;
    EXPECT_EQ(motionOf(log, "x").state, (Column{0, 0, Standstill, 0, 0, 0, 0, 0, 0, Standstill}));
    EXPECT_EQ(motionOf(log, "x").errorId, (Column{0, 0, 0, fault, fault, fault, fault, fault, 0, 0}));
    EXPECT_EQ(log["xPower:3"], (Column{fault, 0, 0, fault, fault, fault, fault, fault, 0, 0}));
    EXPECT_EQ(log["reset:1"], (Column{0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(log["reset:4"], (Column{0, 0, 0, 0, fault, fault, 0, 0, 0, 0}));
}

// Expects the speed to fall by 1000 * 0.001 = 1 per step from its value at the trip and then to
// stay at 0. From 40 that takes 40 steps and 40 * 40 / 2000 = 0.8 of travel. The model must run
// until the axis rests, because the travel is read from the last position. A failed ASSERT leaves
// only this function, not the calling test.
void expectStopRamp(const Motion& x, int code) {
    const size_t trip = firstEqual(x.state, ErrorStop);
    ASSERT_NE(trip, kNever);
    const double velocity = x.velocity[trip];
    for (size_t k = trip; k < x.state.size(); ++k) {
        const double speed = std::abs(velocity) - kStopDeceleration * kStep * static_cast<double>(k - trip);
        ASSERT_NEAR(x.velocity[k], std::copysign(std::max(speed, 0.0), velocity), 1e-9) << k;
        ASSERT_EQ(x.state[k], ErrorStop);
        ASSERT_EQ(x.errorId[k], code);
    }
    EXPECT_NEAR(x.position.back(), x.position[trip] + velocity * std::abs(velocity) / (2 * kStopDeceleration), 1e-9);
    EXPECT_TRUE(isSound(x, {.velocity = 101, .acceleration = kStopDeceleration}));
}

TEST(Axis, BrakesAtItsSystemDecelerationAfterEveryViolation) {
    const struct {
        const char* message;
        int code;
        // The owner accelerates for 5 s in a model of 1 s, so its move cannot end by itself before
        // the violation does it.
        double acceleration;
        Params changes = {};
        // With LimitSwitchInverted a 1 means that the switch is free, so the backward move trips
        // although the positive switch is set. In the last case both the switch and the low
        // velocity limit are violated, and the velocity limit is the one reported.
        Drive drive = {};
    } cases[] = {
        {"limit switch reach", -713, 30, {}, {.positiveSwitch = 1}},
        {"limit switch reach", -713, -30, {{"LimitSwitchInverted", true}}, {.positiveSwitch = 1}},
        {"system position limit reach", -710, 70, {}, {.position = 990}},
        {"MCAxis: position limit reach", -710, -70, {{"EnableLimitNeg", true}}, {.position = -890}},
        {"position lag detect", -714, 33, {{"EnablePosLagMonitoring", true}}},
        {"velocity limit reach", -711, -333},
        {"deceleration limit reach", -712, 501},
        {"velocity limit reach", -711, 400, {{"MaxVelocityAppl", 0.1}}, {.positiveSwitch = 1}},
    };
    for (const auto& [message, code, acceleration, changes, drive] : cases) {
        SCOPED_TRACE(message);
        Model model(1.0);
        model.add("owner", "TestOwner", {addAxis(model, "x", changes, drive), 1, acceleration, 5, kAborting});
        const Log log = model.run();
        expectStopRamp(motionOf(log, "x"), code);
        EXPECT_EQ(log.timesPrinted(message), 1U);
        // The owner must show the code in the same step in which the axis enters ErrorStop.
        EXPECT_EQ(firstEqual(statusOf(log, "owner").errorId, code), firstEqual(motionOf(log, "x").state, ErrorStop));
        EXPECT_EQ(statusOf(log, "owner").error.back(), 1);
    }
}

TEST(Axis, BrakesACoastWhoeverStopsIt) {
    const std::pair<Ending, int> cases[] = {{StopTheAxis, -707}, {WriteNaN, -101}, {AbandonSuperimposed, -101}};
    for (const auto& [ending, code] : cases) {
        Model model(0.6);
        const std::string axis = addRunUp(model, addAxis(model, "x"), 40);
        // StopTheAxis acts without any duration and brakes from 40. The other endings first add
        // 100 * 0.05 = 5, so their ramps begin near 45.
        model.add("owner", "TestOwner",
                  {axis, model.from(0.3), 100, ending == StopTheAxis ? 0 : 0.05, kAborting, ending});
        expectStopRamp(motionOf(model.run(), "x"), code);
    }
}

// A superimposed motion speeds up forwards at 400 beside a main owner at rest; the main motion that follows it speeds
// up backwards at 500 and ends at 0.25 s. The coast drops the 500, and the sum brakes at 400 where 300 is the limit:
// the axis stops at once, and never puts out a set-point that it has not checked.
TEST(Axis, ChecksTheAccelerationThatItsCoastLeaves) {
    Model model(0.4);
    std::string axis = addAxis(model, "x", {{"MaxDecelerationAppl", 300}});
    axis = model.add("resting", "TestOwner", {axis, 1, 0, 0.04, kAborting});
    axis = model.add("owner", "TestOwner", {axis, 1, -500, 0.2, kBuffered});
    // By 0.25 s this motion has reached about 400 * 0.24 = 96 while the main one has reached -100.
    // The sum still moves slowly backwards, which turns the remaining 400 into braking.
    model.add("extra", "MC_MoveSuperimposed", {axis, model.from(0.01), 30, 100, 400, 300});
    const Motion x = motionOf(model.run(), "x");
    const size_t trip = firstEqual(x.state, ErrorStop);
    ASSERT_NE(trip, kNever);
    EXPECT_EQ(x.errorId[trip], -712);
    for (size_t k = 0; k < trip; ++k) {
        // Acceleration against the motion counts as positive braking; speeding up gives a negative
        // value and passes.
        const double braking = x.velocity[k] < 0 ? x.acceleration[k] : -x.acceleration[k];
        ASSERT_LE(braking, 300 * 1.000001) << k;
    }
}

TEST(Axis, StopsWhenItsParametersBecomeInvalidInMotion) {
    Model model(0.5);
    model.add("owner", "TestOwner", {addAxis(model, "x"), 1, 100, 5, kAborting});
    // The ramp is still expected at 1000, so the stop must not use the NaN that caused it.
    model.setParam(0.2, "x", "MaxDecelerationSystem", "NaN");
    expectStopRamp(motionOf(model.run(), "x"), -700);
}

// At 0.35 s the run-up's 40 and the superimposed 100 * 0.1 = 10 add up to about 50, so the ramp
// lasts some 50 steps and the reset at 0.36 s has to stay busy until rest. The switch remains set
// afterwards, yet the move backwards must raise no new error.
TEST(Reset, WaitsForTheRampAndLetsTheAxisLeaveTheSwitch) {
    Model model(0.7);
    std::string axis = addRunUp(model, addAxis(model, "x", {}, {.positiveSwitch = model.from(0.35)}), 40);
    axis = model.add("extra", "TestOwner", {axis, model.from(0.25), 100, 5, 0, AbandonSuperimposed});
    axis = model.add("reset", "MC_Reset", {axis, model.from(0.36)});
    model.add("back", "TestOwner", {axis, model.from(0.5), -100, 5, kAborting});
    const Log log = model.run();
    const Motion x = motionOf(log, "x");
    // The search starts at the trip because the velocity is also 0 before the run-up.
    const size_t rest = firstEqual(x.velocity, 0, log.stepAt(0.35));
    EXPECT_EQ(firstSet(log["reset:1"]), rest);
    EXPECT_EQ(countSet(log["reset:2"]), rest - log.stepAt(0.36));
    EXPECT_EQ(firstSet(x.errorId, rest + 1), kNever);
    EXPECT_NEAR(x.velocity.back(), -20, 1e-9);
    EXPECT_TRUE(isSound(x, {.acceleration = kStopDeceleration}));
}

// The first reset is a pulse, which ends with the ramp at 0.39 s. The second rises in the very next step.
TEST(Reset, AMoveInTheStepOfItsDoneStartsFromRest) {
    Model model(0.3);
    // With this jerk the velocity is at most 5000 * 0.01 * 0.01 / 2 = 0.25 when the switch trips
    // in step 10. That is less than one step of braking, so the axis rests in step 11, just as the
    // reset rises.
    std::string axis = addAxis(model, "axis", {{"MaxJerk", 5000}}, {.positiveSwitch = model.during(0.01, 0.011)});
    axis = model.add("run", "MC_MoveVelocity", {axis, 1, 50, 0, 0, 0, 1, 1});
    axis = model.add("reset", "MC_Reset", {axis, model.from(0.011)});
    model.add("move", "MC_MoveRelative", {axis, "reset:1", 1});
    const Log log = model.run();
    EXPECT_EQ(firstSet(log["reset:1"]), 11U);
    EXPECT_GT(motionOf(log, "axis").velocity[12], 0);
    EXPECT_EQ(log["move:1"].back(), 1);
}

TEST(Reset, ActsForEveryRisingValue) {
    Model model(0.4);
    const Drive drive = {.fault = model.from(0.391), .positiveSwitch = model.from(0.35)};
    const std::string axis = addRunUp(model, addAxis(model, "x", {}, drive), 39.5);
    // The pulse lasts for step 360 alone, while the ramp from 39.5 needs until step 390; the reset
    // must still finish and show done for one step. The rise in step 391 coincides with a drive
    // fault, so its error proves that it was acted on.
    model.add("reset", "MC_Reset", {axis, model.steps({0.36, 0.361, 0.391}, {1, 0, 1})});
    const Log log = model.run();
    EXPECT_EQ(firstSet(log["reset:1"]), log.stepAt(0.39));
    EXPECT_EQ(countSet(log["reset:1"]), 1U);
    EXPECT_EQ(firstEqual(log["reset:4"], -709), log.stepAt(0.391));
}

TEST(Axis, BrakesAgainAfterAReset) {
    Model model(0.9);
    const Drive drive = {.negativeSwitch = model.from(0.7), .positiveSwitch = model.from(0.25)};
    std::string axis = addRunUp(model, addAxis(model, "x", {}, drive), 40);
    axis = model.add("reset", "MC_Reset", {axis, model.from(0.3)});
    // The axis reaches about -100 * 0.3 = -30 before the negative switch trips it a second time.
    model.add("back", "TestOwner", {axis, model.from(0.4), -100, 5, kAborting});
    const Motion x = motionOf(model.run(), "x");
    EXPECT_EQ(x.errorId.back(), -713);
    EXPECT_EQ(x.velocity.back(), 0);
    EXPECT_TRUE(isSound(x, {.acceleration = kStopDeceleration}));
}

// A coasting axis has no error to clear, so the reset is done at once instead of waiting for rest,
// and the motion goes on.
TEST(Reset, LeavesACoastAlone) {
    Model model(0.4);
    model.add("reset", "MC_Reset", {addRunUp(model, addAxis(model, "x"), 40), model.from(0.3)});
    const Log log = model.run();
    EXPECT_EQ(firstSet(log["reset:1"]), log.stepAt(0.3));
    EXPECT_EQ(motionOf(log, "x").state.back(), Continuous);
    EXPECT_TRUE(isSound(motionOf(log, "x")));
}

TEST(Axis, RampsTheAccelerationAwayBeforeItCoasts) {
    // The second case brakes through standstill on the way.
    for (const double velocity : {40.0, -2.5}) {
        Model model(0.8);
        std::string axis = addAxis(model, "x", {{"MaxJerk", 1000}, {"TorquePerAcceleration", 0.5}});
        axis = model.add("first", "TestOwner", {axis, 1, (velocity - 10) / 0.2, 0.2, kAborting});
        model.add("second", "TestOwner", {axis, model.from(0.2), 100, 0.1, kAborting});
        const Motion x = motionOf(model.run(), "x");
        // Test owners may jump in acceleration, here from 150 to 100 in the first case, so the
        // jerk is checked only after the second one has taken over.
        EXPECT_TRUE(isSound(x, {.jerk = 1000, .begin = 201}));
        // Ramping 100 away at a jerk of 1000 takes 0.1 s and adds 5 to the velocity; the 0.1
        // equals one step at 100. From -2.5 this ends near 2.6, on the other side of standstill.
        EXPECT_NEAR(x.velocity.back(), velocity + 0.1 + 100 * 100 / (2 * 1000.0), 1e-3);
        EXPECT_EQ(x.torque[250], 50);
    }
}

TEST(Axis, WrapsWithoutAJumpAndWithoutTrippingOnALateDrive) {
    for (const double velocity : {90.0, -90.0}) {
        Model model(1.0);
        // The actual position is the axis's own output fed back late. Just after a wrap the two
        // lie at opposite ends of the range, nearly 7 apart as plain numbers, and the lag
        // monitoring must not take that for a lag.
        const Drive late = {.position = model.delayed(model.delayed(model.delayed("wrapped:1")))};
        addRunUp(model, addAxis(model, "wrapped", modulo(2, {{"EnablePosLagMonitoring", true}}), late), velocity);
        addRunUp(model, addAxis(model, "unwrapped", modulo(3)), velocity);
        const Log log = model.run();
        const Motion wrapped = motionOf(log, "wrapped");
        const Motion unwrapped = motionOf(log, "unwrapped");
        EXPECT_TRUE(isSound(unwrapped));
        EXPECT_EQ(countSet(wrapped.errorId), 0U);
        for (size_t k = 0; k < log.size(); ++k) {
            ASSERT_TRUE(wrapped.position[k] >= 0 && wrapped.position[k] <= 7);
            // The remainder is taken to the nearest multiple of 7, so a tiny error on either side
            // of a wrap stays near 0.
            ASSERT_NEAR(std::remainder(unwrapped.position[k] - wrapped.position[k], 7), 0, 1e-9);
        }
    }
}

TEST(Axis, WrapsAnyActualPositionAtOnce) {
    Model model(0.002);
    // Subtracting 7 from 1e300 does not change a double, so wrapping by repeated subtraction would
    // never end.
    addAxis(model, "x", modulo(2), {.position = 1e300});
    EXPECT_LE(std::abs(motionOf(model.run(), "x").position.back()), 7);
}

TEST(Axis, WithInvalidParametersHasNoReference) {
    // Each case spoils one parameter of a valid modulo axis. The limits must differ strictly: a
    // PositionMax equal to PositionMin fails, and so does a SWLimitPos equal to PositionMax.
    const Params cases[] = {{{"PositionMax", 0}},         {{"SWLimitPos", 7}},         {{"MaxVelocityAppl", 201}},
                            {{"MaxDecelerationAppl", 0}}, {{"MaxJerk", -1}},           {{"AxisKind", kNaN}},
                            {{"MaxTorque", kNaN}},        {{"PositionMax", kInfinity}}};
    for (const Params& changes : cases) {
        Model model(0.002);
        addAxis(model, "x", modulo(2, changes));
        const Log log = model.run();
        EXPECT_EQ(motionOf(log, "x").errorId, Column(3, -700)) << changes[0].name;
        EXPECT_EQ(log["xPower:3"], Column(3, -720));
    }
}

}  // namespace
}  // namespace qor::test
