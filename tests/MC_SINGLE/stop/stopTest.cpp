// MC_Stop, MC_Halt and MC_HaltSuperimposed.
#include <cmath>

#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {
namespace {

// A limit of 0 counts as not given, and the axis's own applies: a stop from 50 without jerk then
// takes 50 / 500 = 0.1 s.
Params limits(const Value& deceleration = 0, const Value& jerk = 0) {
    return {{"Deceleration", deceleration}, {"Jerk", jerk}};
}

TEST(Stop, BrakesInTheShortestTimeOverTheIntegralOfItsRamp) {
    struct Case {
        double velocity, deceleration, jerk, maxJerk, duration;
        int code;
    };
    // A ramp from v with deceleration a and jerk j lasts v / a + a / j, or v / a without a jerk
    // limit. If sqrt(v * j) stays below a, the ramp peaks there and lasts 2 * sqrt(v / j): from 10
    // at 3000 the peak is 173, below 300, and the time 0.115 s. NaN, negative and infinite limits
    // count as not given and raise no code, while a limit above the axis's is replaced and
    // reported as -4.
    const Case cases[] = {
        {50, 300, 0, 0, 50.0 / 300, 0},
        {-50, 300, 4000, 0, 50.0 / 300 + 300.0 / 4000, 0},
        {10, 300, 0, 3000, 2 * std::sqrt(10.0 / 3000), 0},  // never reaches its deceleration
        {61.1, kNaN, kNaN, 0, 61.1 / 500, 0},
        {61.1, -1, kInfinity, 0, 61.1 / 500, 0},
        {61.1, 501, 0, 0, 61.1 / 500, -4},
        {61.1, 100, 9000, 8000, 61.1 / 500 + 500.0 / 8000, -4},  // both limits are replaced
        {61.1, 501, 2000, 8000, 61.1 / 500 + 500.0 / 8000, -4},
        {50, 0, 1e-9, 20000, 50.0 / 500 + 500.0 / 20000, 0},  // a jerk below the tolerance is not given
        {50, 1e-9, 0.5, 20000, 50.0 / 500 + 500.0 / 20000, 0},
    };
    for (const Case& c : cases) {
        for (const char* type : {"MC_Stop", "MCK_Stop", "MC_Halt", "MCK_Halt"}) {
            SCOPED_TRACE(testing::Message() << type << " case " << &c - cases);
            CommandRig rig(1, {{"MaxJerk", c.maxJerk}});
            rig.runAt("run", 0, c.velocity);
            rig.command("stop", type, rig.from(0.5), limits(c.deceleration, c.jerk));
            const Trace trace = rig.run();

            const size_t done = firstSet(trace.of("stop").done);
            // The ramp seldom ends on a step, so done comes with the first step at or after its
            // end: 50 / 300 s is 166.7 steps, which gives step 667.
            EXPECT_EQ(done, 500 + static_cast<size_t>(std::ceil(c.duration / kStep)));
            EXPECT_EQ(firstEqual(trace.velocity, 0, 500), done);
            // The speed falls symmetrically about the middle of the ramp, with or without jerk, so
            // the way is the mean speed v / 2 times the duration. A ramp rounded up to whole steps
            // would miss this tolerance.
            EXPECT_NEAR(trace.position.back() - trace.position[500], c.velocity * c.duration / 2, 1e-9);
            EXPECT_EQ(trace.of("stop").errorId.back(), c.code);
            EXPECT_EQ(firstSet(trace.of("run").aborted), 501U);
            EXPECT_TRUE(isSound(trace, {.jerk = c.maxJerk}));
            EXPECT_FALSE(trace.asserted());
        }
    }
}

TEST(Stop, KeepsTheJerkLimitFromEveryPointOfAMove) {
    // Starting every 7 steps from 3 to 416 lets the stop meet the move in its different phases,
    // with the acceleration rising, held or falling.
    for (int start = 3; start < 420; start += 7) {
        CommandRig rig(0.8, {{"MaxJerk", 7000}});
        rig.moveBy("move", 0, -20);
        rig.command("stop", "MC_Stop", rig.from(start * kStep), limits(300));
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace, {.jerk = 7070})) << start;  // the ramp's last hundredth of a step is cut off
        EXPECT_EQ(trace.of("stop").done.back(), 1) << start;
    }
}

// The turn from 75 to -75 takes 150 / 500 + 500 / 5000 = 0.4 s, so its middle falls on step 500,
// where the speed is 0 but the acceleration is still at its full 500. Taking that back under the
// jerk limit carries the axis past zero speed, so the stop has to bring it back to rest. The
// assertion on step 500 guards this premise.
TEST(Stop, ComesToRestFromATurningPoint) {
    for (const double sign : {1.0, -1.0}) {
        CommandRig rig(1, {{"MaxJerk", 5000}});
        rig.runAt("out", 0, sign * 75);
        rig.runAt("back", 0.3, -sign * 75);
        rig.command("stop", "MC_Stop", rig.from(0.5), limits());
        const Trace trace = rig.run();
        ASSERT_EQ(trace.velocity[500], 0);
        EXPECT_TRUE(isSound(trace, {.jerk = 5000}));
        EXPECT_EQ(trace.velocity.back(), 0);
    }
}

// At 0.49 s the speed is 5 and the acceleration -500. Taking it back at 5000 would shed 500^2 / (2
// * 5000) = 25, more than the 5 left, and the axis would reverse. So the acceleration goes to -200
// at once, and the way is that of a plain ramp, 0.0625.
TEST(Stop, GivesUpItsJerkLimitRatherThanReverse) {
    CommandRig rig(1, {{"MaxJerk", 5000}});
    rig.runAt("out", 0, 75);
    rig.runAt("back", 0.3, -75);
    rig.command("stop", "MC_Stop", rig.from(0.49), limits(200));
    const Trace trace = rig.run();
    EXPECT_EQ(trace.acceleration[491], -200);
    EXPECT_NEAR(trace.position.back() - trace.position[490], 5.0 * 5 / (2 * 200), 1e-9);
}

// A Jerk input too low to take the acceleration back in time would cost the ramp its jerk limit, or carry the speed
// beyond the axis's: the ramp takes the least jerk that keeps it sound, never more than the axis's MaxJerk.
TEST(Stop, RaisesATooLowJerkNoFurtherThanTheAxisLimit) {
    struct Case {
        double reverseAt;  // the speed turns from 75 to -75 from here; 9 for no turn, and the stop meets the run-up
        double stopAt;
        double jerk;
        double maxJerk = 5000;  // 0: the axis has no jerk limit, and the ramp may raise the jerk as far as it needs
    };
    // In the first case the stop meets speed 35 at acceleration -500. A jerk of 500 would shed 250
    // on the way back to zero acceleration; 500^2 / (2 * 35) = 3571 is just enough and lies below
    // the axis's 5000. In the last case, without an axis limit, speed 10 is left and the jerk has
    // to rise to 12500.
    const Case cases[] = {
        {0.3, 0.43, 500},                 // braking at 500 towards a turn: taking it back at 500 would reverse
        {0.3, 0.44, 900}, {9, 0.07, 50},  // still speeding up: at 50 the speed would run on to 75 + 500^2 / 100
        {9, 0.12, 200},   {9, 0.07, 50, 0}, {0.3, 0.43, 500, 0},
    };
    for (const Case& c : cases) {
        for (const char* type : {"MC_Stop", "MCK_Halt"}) {
            SCOPED_TRACE(testing::Message() << type << " case " << &c - cases);
            CommandRig rig(1.5, {{"MaxJerk", c.maxJerk}});
            rig.runAt("out", 0, 75);
            rig.runAt("back", c.reverseAt, -75);
            rig.command("stop", type, rig.from(c.stopAt), limits(200, c.jerk));
            const Trace trace = rig.run();
            EXPECT_TRUE(isSound(trace, {.jerk = c.maxJerk}));
            EXPECT_EQ(countSet(trace.of("stop").error), 0U);
            // Rounded, because the quotient of two decimal fractions can land just below the whole
            // number, and a plain cast would then begin one step early.
            const size_t start = static_cast<size_t>(std::lround(c.stopAt / kStep));
            for (size_t k = start; k < trace.velocity.size(); ++k)
                ASSERT_GE(trace.velocity[k], 0) << k;
            EXPECT_EQ(trace.of("stop").done.back(), 1);
            EXPECT_EQ(trace.velocity.back(), 0);
        }
    }
}

// MC_Stop holds the axis for as long as Execute is set, even with the axis at rest: commands at
// 0.2 and 0.299 s are refused with -703. The one at 0.3 s, the step in which Execute falls, is
// accepted, although the state still reads Stopping there.
TEST(Stop, LocksTheAxisUntilExecuteFalls) {
    CommandRig rig(0.5);
    rig.command("stop", "MC_Stop", rig.during(0.1, 0.3), limits());
    rig.command("halt", "MC_Halt", rig.from(0.2), limits());
    rig.runAt("early", 0.299, 10);
    rig.runAt("late", 0.3, 10);
    const Trace trace = rig.run();

    EXPECT_EQ(firstSet(trace.of("stop").done), 101U);
    EXPECT_EQ(trace.of("stop").done[300], 0);
    EXPECT_EQ(trace.state[300], Stopping);
    EXPECT_TRUE(failsWith(trace.of("halt"), -703, 200));
    EXPECT_TRUE(failsWith(trace.of("early"), -703, 299));
    EXPECT_EQ(trace.velocity.back(), 10);
}

// The ramp planned at step 300 takes 50 / 200 + 200 / 4000 = 0.3 s and ends at step 600. The
// limits set at 0.32 s would stretch it beyond the end of the run if they were taken up. As
// Execute has fallen by then, done shows for a single step.
TEST(Stop, RunsOnWhenExecuteFallsAndKeepsTheLimitsOfItsPlanning) {
    CommandRig rig(1);
    rig.runAt("run", 0, 50);
    rig.command("stop", "MCK_Stop", rig.during(0.3, 0.31), limits(200, 4000));
    rig.setParam(0.32, "stop", "Deceleration", "20");
    rig.setParam(0.32, "stop", "Jerk", "100");
    const Trace trace = rig.run();

    EXPECT_EQ(firstSet(trace.of("stop").done), 600U);
    EXPECT_EQ(countSet(trace.of("stop").done), 1U);
    EXPECT_EQ(firstEqual(trace.state, Standstill, 300), 602U);
    EXPECT_TRUE(isSound(trace, {.jerk = 4000, .begin = 300}));
}

// Without the override the ramp would end at step 600. At step 400 the override of 0.5 makes the
// remaining 200 steps take 400, hence 800.
TEST(Stop, PlansAgainUnderAnOverride) {
    CommandRig rig(1);
    rig.overrideAt(0.4, 0.5);
    rig.runAt("run", 0, 60);
    rig.command("stop", "MC_Stop", rig.from(0.3), limits(200));
    const Trace trace = rig.run();
    EXPECT_EQ(firstSet(trace.of("stop").done), 800U);
    EXPECT_TRUE(isSound(trace));
}

// At a deceleration of 10 a ramp from 90 needs 9 s, so the halt is still braking when the stop
// replaces it, and the stop when the fault comes. The slow block fails in its first step because
// its sample time is not that of the axis.
TEST(Stop, ShowsWhatEndedIt) {
    CommandRig rig(0.5, {}, {.fault = "fault:0"});
    rig.add("fault", "Steps", {}, {{"Times", Row{0.4}}, {"Values", Row{1}}});
    rig.runAt("run", 0, 90);
    rig.command("halt", "MC_Halt", rig.from(0.2), limits(10));
    rig.command("stop", "MC_Stop", rig.from(0.3), limits(10));
    rig.add("slow", "MC_Stop", {rig.lastReference, 1}, {}, 2 * kStep);
    const Trace trace = rig.run();
    EXPECT_EQ(firstSet(trace.of("halt").aborted), 301U);
    EXPECT_TRUE(failsWith(trace.of("stop"), -703, 400));
    EXPECT_TRUE(failsWith(trace.of("slow"), -723, 0));
}

// The idle halt finds the axis at rest and is done in its first step. The other is triggered by
// the done output of a move that ends at speed 50, and needs 50 / 500 s, or 100 steps.
TEST(Halt, IsDoneAtOnceOnlyOnAnAxisThatStands) {
    CommandRig rig(0.6);
    rig.command("idle", "MC_Halt", 1, limits());
    rig.coastAfter("move", 10, 50);
    rig.command("halt", "MC_Halt", "move:1", limits());
    const Trace trace = rig.run();

    EXPECT_EQ(firstSet(trace.of("idle").done), 0U);
    EXPECT_EQ(firstSet(trace.of("halt").done), firstSet(trace.of("move").done) + 100);
    EXPECT_EQ(trace.velocity.back(), 0);
    EXPECT_EQ(trace.state.back(), Standstill);
    EXPECT_TRUE(isSound(trace));
}

// The next command is given at step 250, in the middle of the halt's ramp, and has to wait until
// the halt is done at step 300.
TEST(Halt, HandsOnToABufferedCommand) {
    CommandRig rig(0.6);
    rig.runAt("run", 0, 50);
    rig.command("halt", "MC_Halt", rig.from(0.2), limits());
    rig.runAt("next", 0.25, -20, Buffered);
    const Trace trace = rig.run();
    EXPECT_EQ(firstSet(trace.of("halt").done), 300U);
    EXPECT_EQ(firstSet(trace.of("next").active), 301U);
    EXPECT_EQ(trace.velocity.back(), -20);
    EXPECT_TRUE(isSound(trace));
}

// The axis goes on beneath a superimposed move that has begun while the halt brakes, so it does not stand still.
TEST(Halt, LeavesAnAxisThatStillMovesInDiscreteMotion) {
    CommandRig rig(0.8);
    rig.runAt("run", 0, 50);
    rig.command("halt", "MC_Halt", rig.from(0.2), limits());
    rig.superimpose("extra", 0.21, 5, 20);
    const Trace trace = rig.run();
    const size_t end = firstSet(trace.of("halt").done);
    // The superimposed move has to outlast the halt, or the checks below would prove nothing.
    ASSERT_LT(end, firstSet(trace.of("extra").done));
    for (size_t k = end; k < trace.size(); ++k)
        ASSERT_TRUE(trace.state[k] != int{Standstill} || trace.velocity[k] == 0) << k;
    EXPECT_EQ(trace.state[end + 1], Discrete);
    EXPECT_EQ(trace.state.back(), Standstill);
    EXPECT_TRUE(isSound(trace));
}

TEST(HaltSuperimposed, LeavesTheMainMotionAlone) {
    for (const bool coasting : {false, true}) {
        for (const std::string& prefix : kPrefixes) {
            CommandRig rig(1);
            if (coasting)
                rig.coastAfter("main", 5, 40);
            else
                rig.runAt("main", 0, 40);
            // The rig is run twice: first with the main motion alone as the reference, then again
            // with the two superimposed commands added.
            const Trace alone = rig.run();
            rig.superimpose("extra", 0.3, 100, 20);
            rig.command("halt", prefix + "HaltSuperimposed", rig.from(0.5), limits(100));
            const Trace trace = rig.run();

            // The extra motion runs for 0.2 s at 20, less 0.4 lost while speeding up at 500, and
            // then covers 2 while braking at 100: 5.6 in all. The braking takes 20 / 100 s, hence
            // done at step 700.
            const double extraWay = 20 * 0.2 - 20.0 * 20 / (2 * 500) + 20.0 * 20 / (2 * 100);
            EXPECT_NEAR(trace.position.back(), alone.position.back() + extraWay, 1e-9);
            EXPECT_EQ(firstSet(trace.of("halt").done), 700U);
            EXPECT_EQ(firstSet(trace.of("extra").aborted), 501U);
            EXPECT_EQ(trace.of("main").done, alone.of("main").done);
            EXPECT_EQ(trace.state.back(), coasting ? Continuous : Discrete);
            EXPECT_TRUE(isSound(trace));
            EXPECT_EQ(trace.console, "");
        }
    }
}

// The axis bears the sum of both channels. A halt of a superimposed move that runs against a main move or a velocity
// ramp which speeds up would add its own braking to that acceleration (800 against 500, -712): it brakes more gently,
// in either block order and with or without jerk. Beside a ramp at the axis's full acceleration no braking fits: the
// superimposed motion goes on at its velocity until the ramp has ended.
TEST(HaltSuperimposed, BrakesWithinWhatTheMainMotionLeavesOfTheAxisLimits) {
    const struct {
        Params axis;
        double jerk;
        Bounds bounds;
    } cases[] = {{{}, 0, {}}, {{{"MaxJerk", 20000}}, 20000, {.jerk = 20000}}};
    for (const auto& c : cases) {
        // Blocks run in the order they are added, so the halt goes in either before or after the
        // two motions it works with.
        for (const bool haltRunsFirst : {false, true}) {
            for (const std::string main : {"MC_MoveRelative", "MC_MoveVelocity", "at the full acceleration"}) {
                SCOPED_TRACE(testing::Message()
                             << main << ", jerk " << c.jerk << (haltRunsFirst ? ", halt ahead" : ""));
                CommandRig rig(1, c.axis);
                if (haltRunsFirst)
                    rig.command("halt", "MC_HaltSuperimposed", rig.from(0.06), limits());
                if (main == "MC_MoveVelocity")
                    rig.chain("main", main, {rig.from(0), 50, 300, 300, 0, 1, Aborting});
                else if (main == "at the full acceleration")
                    rig.chain("main", "MC_MoveVelocity", {rig.from(0), 50, 0, 0, 0, 1, Aborting});
                else
                    rig.chain("main", main, {rig.from(0), 20, 50, 300, 300});
                // This move runs backwards, so braking it accelerates the axis forwards, the same
                // way as the main motion. At 0.06 s a main motion at 300 leaves 200 of the axis's
                // 500 for the halt, and the one at full acceleration leaves nothing until its ramp
                // is over.
                rig.chain("extra", "MC_MoveSuperimposed", {rig.from(0.01), -20, 30, 0, 0, 0});
                if (!haltRunsFirst)
                    rig.command("halt", "MC_HaltSuperimposed", rig.from(0.06), limits());
                const Trace trace = rig.run();
                EXPECT_TRUE(isSound(trace, c.bounds));
                EXPECT_EQ(firstEqual(trace.state, ErrorStop), kNever);
                EXPECT_NE(trace.doneStep("halt"), kNever);
                // With the superimposed part gone, what is left must be the main motion's own end:
                // rest for the relative move, 50 for the velocity commands.
                if (main == "MC_MoveRelative") {
                    EXPECT_EQ(trace.velocity.back(), 0);
                    EXPECT_EQ(trace.state.back(), Standstill);
                } else {
                    EXPECT_EQ(trace.velocity.back(), 50);
                }
            }
        }
    }
}

TEST(HaltSuperimposed, TakesATinyJerkForNone) {
    for (const std::string& prefix : kPrefixes) {
        CommandRig rig(1, {{"MaxJerk", 20000}});
        rig.runAt("main", 0, 40);
        rig.superimpose("extra", 0.2, 100, 20);
        rig.command("halt", prefix + "HaltSuperimposed", rig.from(0.5), limits(0, 1e-9));
        const Trace trace = rig.run();
        // The jerk of 1e-9 counts as not given, so the axis's 20000 applies and the ramp lasts 20
        // / 500 + 500 / 20000 = 0.065 s.
        EXPECT_EQ(firstSet(trace.of("halt").done),
                  500 + static_cast<size_t>(std::ceil((20.0 / 500 + 500.0 / 20000) / kStep)))
            << prefix;
        EXPECT_TRUE(isSound(trace, {.jerk = 20000})) << prefix;
    }
}

// The main move ends after 10 / 50 + 50 / 250 = 0.4 s, long before the superimposed one, and its
// done output starts the first halt. At a deceleration of 50 that halt needs 0.4 s for the speed
// of 20, so the second, at 0.5 s, still finds it braking and takes over with the axis's own limit.
TEST(HaltSuperimposed, BrakesWhatOutlastsTheMainMove) {
    CommandRig rig(1);
    rig.command("idle", "MC_HaltSuperimposed", 1, limits());
    rig.chain("main", "MC_MoveRelative", {1, 10, 50, 250, 250});
    rig.chain("extra", "MC_MoveSuperimposed", {rig.from(0.1), 100, 20, 250, 250});
    rig.command("first", "MC_HaltSuperimposed", "main:1", limits(50));
    rig.command("second", "MC_HaltSuperimposed", rig.from(0.5), limits());
    const Trace trace = rig.run();

    EXPECT_EQ(firstSet(trace.of("idle").done), 0U);
    EXPECT_EQ(firstSet(trace.of("first").aborted), 501U);
    EXPECT_EQ(firstSet(trace.of("second").done), firstEqual(trace.velocity, 0, 500));
    EXPECT_EQ(trace.state.back(), Standstill);
    EXPECT_TRUE(isSound(trace));
}

}  // namespace
}  // namespace qor::test
