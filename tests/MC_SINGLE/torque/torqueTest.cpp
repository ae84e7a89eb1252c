// MC_TorqueControl.
#include <algorithm>
#include <cmath>

#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {
namespace {

// These tests run a torque block against a simulated axis and drive, then judge the recorded trace
// step by step. Each test builds a rig, adds the torque block through the shared helper and any
// other blocks in the order in which they are to be evaluated, and only then runs it. The helper
// supplies one valid parameter set, so a test names just the values that it changes. Expected step
// numbers follow from the step of 1 ms: 0.1 s is step 100.
void addTorque(CommandRig& rig, const Value& execute, const Params& changes = {}, const std::string& prefix = "MC_",
               double divisor = 2) {
    const Params values = {{"Torque", 5},         {"TorqueRamp", 40}, {"Velocity", 30}, {"Acceleration", 300},
                           {"Deceleration", 200}, {"Jerk", 0},        {"Direction", 1}, {"BufferMode", Aborting}};
    // The divisor travels apart from the other parameters, so a test can make it bad while all of
    // those stay valid.
    rig.command("torque", prefix + "TorqueControl", execute, with(values, changes), {{"TorqueDivisor", divisor}});
}

TEST(TorqueControl, RampsFromTheActualTorqueAndRunsUpToItsVelocity) {
    for (const double sign : {1.0, -1.0}) {
        for (const double maxJerk : {0.0, 5000.0}) {
            for (const std::string& prefix : kPrefixes) {
                // The drive already reports a torque of 5 against the commanded direction, so a
                // ramp that began at zero would fail the check below.
                CommandRig rig(1, {{"MaxJerk", maxJerk}}, {.torque = -5 * sign});
                // Execute is set for about 10 ms only; the ramp must carry on long after it has
                // fallen.
                addTorque(rig, rig.during(0.1, 0.11), {{"Direction", sign > 0 ? 1 : 3}}, prefix);
                const Trace trace = rig.run();

                // Each step adds 40 * 0.001 = 0.04, so step 101 shows -4.96 and the 10 from -5 to
                // 5 take 250 steps, up to step 350. Multiplying by the sign lets one formula serve
                // both directions.
                for (size_t k = 101; k < trace.size(); ++k)
                    ASSERT_NEAR(sign * trace.torque[k], std::min(-5 + 40 * (k - 100) * kStep, 5.0), 1e-12) << k;
                EXPECT_EQ(firstSet(trace.of("torque").done), 350U);
                // The acceleration sums the commanded torque's excess over the actual one, divided
                // by the divisor of 2: after ten steps 0.04 * (1 + ... + 10) / 2 = 1.1.
                EXPECT_NEAR(sign * trace.acceleration[110], 40 * kStep * (10 * 11 / 2.0) / 2, 1e-9);
                EXPECT_EQ(trace.velocity.back(), 30 * sign);
                EXPECT_EQ(trace.state.back(), Discrete);
                EXPECT_TRUE(isSound(trace, {.velocity = 30, .acceleration = 300, .begin = 1}));
                EXPECT_EQ(trace.console, "");
            }
        }
    }
}

TEST(TorqueControl, YieldsToALoadButNeverRunsBackwards) {
    for (const double load : {20.0, 5.0001}) {
        CommandRig rig(2, {}, {.torque = "load:0"});
        // Both loads exceed the commanded 5. The 20 brakes the axis to rest, and 5.0001 then
        // checks that the slightest excess still holds it there.
        rig.add("load", "Steps", {}, {{"Times", Row{0.5, 1}}, {"Values", Row{20, load}}});
        addTorque(rig, 1);
        const Trace trace = rig.run();
        EXPECT_EQ(trace.velocity[500], 30);
        EXPECT_EQ(trace.velocity.back(), 0);
        EXPECT_EQ(std::ranges::min(trace.velocity), 0);
        EXPECT_TRUE(isSound(trace, {.acceleration = 300, .deceleration = 200}));
        EXPECT_EQ(trace.console, "");
    }
}

// Without a load the velocity comes down to the band's edge and stays there; the braking does not carry on below it.
TEST(TorqueControl, BringsAnAxisFromOutsideIntoItsBand) {
    for (const double velocity : {80.0, -80.0, 34.0}) {
        for (const double direction : {1.0, 3.0}) {
            const double sign = direction == 1 ? 1 : -1;
            CommandRig rig(2, {{"MaxDecelerationAppl", 200}});
            rig.coastAfter("coast", sign * velocity / 8, sign * velocity);
            addTorque(rig, rig.from(0.4), {{"BufferMode", Buffered}, {"Direction", direction}});
            const Trace trace = rig.run();
            EXPECT_EQ(trace.velocity.back(), 30 * sign);
            const size_t inBand = firstSet(trace.of("torque").active);
            // The check begins where the block takes over, so it covers the braking too. An axis
            // that starts against the direction comes up to 30 from below, so this floor cannot
            // apply to it.
            for (size_t k = inBand; velocity > 0 && k < trace.size(); ++k)
                ASSERT_GE(sign * trace.velocity[k], 30 - 1e-9) << velocity << ' ' << direction << ' ' << k;
            EXPECT_TRUE(isSound(trace, {.deceleration = 200}));
        }
    }
}

TEST(TorqueControl, KeepsItsSpeedLimitWhereALoadDrivesTheAxisBackwards) {
    // The load of 20 outweighs the torque of 5. From -10 the axis is driven on to the limit of 30
    // and no further; at -50, already beyond it, the axis is not sped up any more.
    for (const auto& [before, after] : {std::pair{-10.0, -30.0}, {-50.0, -50.0}}) {
        CommandRig rig(1, {{"MaxAccelerationAppl", 150}}, {.torque = 20});
        rig.runAt("run", 0, before);
        addTorque(rig, rig.from(0.4), {{"Acceleration", 100}});
        const Trace trace = rig.run();
        EXPECT_NEAR(trace.velocity.back(), after, 1e-9);
        EXPECT_TRUE(isSound(trace, {.velocity = -after, .acceleration = 150}));
    }
}

TEST(TorqueControl, HandsOnAtOnceAndKeepsItsOutputs) {
    // The order in which the two blocks run within a step must not change the step of the
    // handover.
    for (const bool successorRunsFirst : {false, true}) {
        CommandRig rig(0.6);
        if (successorRunsFirst)
            rig.runAt("next", 0.1, -10, Buffered);
        addTorque(rig, rig.during(0, 0.5));
        if (!successorRunsFirst)
            rig.runAt("next", 0.1, -10, Buffered);
        // The stop takes the axis from the successor while the torque block's Execute is still
        // set; the torque block must not report that as its own abortion.
        rig.chain("stop", "MC_Stop", {rig.from(0.4)});
        const Trace trace = rig.run();

        EXPECT_EQ(firstSet(trace.of("next").active), 101U);
        // The handover comes while the torque still ramps: 101 steps of 0.04 give 4.04, short of
        // 5. From the next step on no torque is left.
        EXPECT_NEAR(trace.torque[101], 4.04, 1e-12);
        EXPECT_EQ(firstSet(trace.torque, 102), kNever);
        const Status status = trace.of("torque");
        // Active stays set for steps 0 to 500, as long as Execute, although the axis was handed on
        // at step 101.
        EXPECT_EQ(countSet(status.active), 501U);
        EXPECT_EQ(countSet(status.aborted) + countSet(status.error) + countSet(status.done), 0U);
        EXPECT_TRUE(isSound(trace));
    }
}

TEST(TorqueControl, LeavesNoTorqueUnderAnySuccessor) {
    // The unary plus turns each lambda into a plain function pointer; without it their types would
    // differ and the list could not be deduced.
    const auto successors = {
        +[](CommandRig& rig) { rig.chain("next", "MC_Halt", {rig.from(0.2)}); },
        +[](CommandRig& rig) {
            rig.chain("next", "MC_Home", {rig.from(0.2), 10, 0, 20, 10, 100});
        },
        +[](CommandRig& rig) {
            rig.chain("next", "QM_Track", {0, rig.from(0.2)}, {{"V", 0}, {"A", 0}, {"D", 0}, {"J", 0}, {"R", 0}});
        }};
    for (const auto addSuccessor : successors) {
        CommandRig rig(0.4);
        addTorque(rig, 1);
        addSuccessor(rig);
        const Trace trace = rig.run();
        // The ramp is over by step 125, so the full torque stands until the successor takes the
        // axis, and it must vanish in the very step that reports the abortion.
        EXPECT_EQ(trace.torque[200], 5);
        EXPECT_EQ(firstSet(trace.torque, 201), kNever);
        EXPECT_EQ(firstSet(trace.of("torque").aborted), 201U);
    }
}

TEST(TorqueControl, WaitsWithItsCodeAndFollowsValidParametersOnly) {
    CommandRig rig(1.5);
    rig.moveBy("move", 0, 10);
    addTorque(rig, 1, {{"BufferMode", Buffered}}, "MCK_");
    rig.setParam(1, "torque", "Velocity", "20");
    // The NaN arrives while the block is active: it must neither replace the torque of 5 nor end
    // the command.
    rig.setParam(1.2, "torque", "Torque", "NaN");
    const Trace trace = rig.run();
    EXPECT_EQ(trace.of("torque").errorId[100], -724);
    EXPECT_EQ(firstSet(trace.of("torque").active), firstSet(trace.of("move").done));
    EXPECT_EQ(trace.velocity.back(), 20);
    EXPECT_EQ(trace.torque.back(), 5);
}

TEST(TorqueControl, RefusesBadValues) {
    // Each row spoils one value. The empty last row changes no parameter and stands for a divisor
    // of 0, which the call below supplies.
    const Params cases[] = {{{"Torque", 0}},
                            {{"Torque", 50.5}},
                            {{"TorqueRamp", 0}},
                            {{"TorqueRamp", kInfinity}},
                            {{"Velocity", 0}},
                            {{"Deceleration", 501}},
                            {{"Jerk", kNaN}},
                            {{"Direction", 0}},
                            {{"Direction", 4}},
                            {{"BufferMode", 0}},
                            {}};
    for (const Params& changes : cases) {
        for (const std::string& prefix : kPrefixes) {
            CommandRig rig(0.01);
            addTorque(rig, 1, changes, prefix, changes.empty() ? 0 : 2);
            const Trace trace = rig.run();
            // The loop variable refers into the array itself, so the pointer difference is the
            // row's index.
            EXPECT_TRUE(failsWith(trace.of("torque"), -700, 0)) << prefix << " case " << &changes - cases;
            EXPECT_TRUE(neverMoves(trace));
        }
    }
}

// Without a check of the step the axis would stand still in every other one of its steps.
TEST(TorqueControl, RefusesAStepOtherThanItsAxis) {
    for (const std::string& prefix : kPrefixes) {
        CommandRig rig(0.2);
        addTorque(rig, 1, {}, prefix);
        // This changes the block added last, so it must come after adding the torque block and
        // before the run.
        rig.blocks.back().sampleTime = 2 * kStep;
        const Trace trace = rig.run();
        EXPECT_TRUE(failsWith(trace.of("torque"), -723, 0)) << prefix;
        EXPECT_TRUE(neverMoves(trace));
    }
}

TEST(TorqueControl, EndsWithTheDrive) {
    struct Case {
        Drive drive;
        double signal;
        int code;
    };
    // Each row wires one drive input to the signal block, whose value changes at 0.2 s; hence the
    // error is expected at step 200, with a code that depends on the input.
    for (const Case& c : {Case{{.fault = "signal:0"}, 1, -703}, Case{{.positiveSwitch = "signal:0"}, 1, -713},
                          Case{{.torque = "signal:0"}, kNaN, -700}}) {
        CommandRig rig(0.4, {}, c.drive);
        rig.add("signal", "Steps", {}, {{"Times", Row{0.2}}, {"Values", Row{c.signal}}});
        addTorque(rig, 1);
        const Trace trace = rig.run();
        EXPECT_TRUE(failsWith(trace.of("torque"), c.code, 200));
        // Half of the run remains after the error, and the axis must have come to rest by its end.
        EXPECT_EQ(trace.velocity.back(), 0);
    }
}

}  // namespace
}  // namespace qor::test
