// MC_MoveVelocity.
#include <cmath>

#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {
namespace {

// Runs an axis at a constant velocity with the MoveVelocity blocks and checks its motion and the
// status of each command step by step. A test takes the settings from values(), replaces the few
// that matter to it, places commands on a CommandRig by name and time, and reads the Trace that
// run() returns. Steps last 1 ms, so an index into the trace is a time in milliseconds. Direction
// 1 runs forwards, 3 backwards, and 0 goes on in the direction of the present motion.
Params values(const Params& changes = {}) {
    return with({{"Velocity", 40},
                 {"Acceleration", 300},
                 {"Deceleration", 150},
                 {"Jerk", 0},
                 {"Direction", 1},
                 {"BufferMode", Aborting}},
                changes);
}

TEST(MoveVelocity, RampsInTheShortestTimeAndKeepsItsVelocity) {
    // The velocity before and after, and the time and signed distance of the ramp between them.
    struct Case {
        double before;
        Params changes;
        double after, duration, way;
    };
    // Under jerk 1000 a change of 30 never reaches the acceleration limit: it peaks at 1000 *
    // 0.173 = 173 of 300, so the ramp is two equal halves of sqrt(30 / 1000) s.
    const double gentle = 2 * std::sqrt(30.0 / 1000);
    // A reversal slows down at 150 and speeds up at 300, so 20 to -40 takes 20 / 150 + 40 / 300 s.
    // A ramp that does reach its acceleration limit takes the change / 300 plus 300 / jerk, here
    // 0.15 s for 35 under jerk 9000.
    const Case cases[] = {
        {20, {}, 40, 20.0 / 300, 30 * 20.0 / 300},
        {-50, {{"Direction", 0}}, -40, 10.0 / 150, -45 * 10.0 / 150},
        {20, {{"Direction", 3}}, -40, 20.0 / 150 + 40.0 / 300, 20.0 * 20 / 300 - 40.0 * 40 / 600},
        {10, {{"Jerk", 1000}}, 40, gentle, 25 * gentle},
        {5, {{"Jerk", 9000}}, 40, 35.0 / 300 + 300.0 / 9000 + 1e-12, 22.5 * (35.0 / 300 + 300.0 / 9000)},
        {40, {}, 40, 0, 0},
        {40, {{"Jerk", 1000}}, 40, 0, 0},
    };
    for (const Case& c : cases) {
        for (const std::string& prefix : kPrefixes) {
            SCOPED_TRACE(testing::Message() << prefix << " case " << &c - cases);
            CommandRig rig(1);
            rig.runAt("before", 0, c.before);
            rig.command("run", prefix + "MoveVelocity", rig.during(0.2, 0.21), values(c.changes));
            const Trace trace = rig.run();

            const Status status = trace.of("run");
            // Done comes in the first step at or after the end of the ramp: 20 / 300 s are 66.7
            // steps, which gives step 267. The margin lets a ramp that ends exactly on a step
            // round either way.
            EXPECT_NEAR(static_cast<double>(firstSet(status.done)), 200.5 + c.duration / kStep, 0.501);
            EXPECT_EQ(trace.velocity[firstSet(status.done)], c.after);
            // From step 200 to the end are 0.8 s, and what the ramp leaves of them is run at the
            // new velocity.
            EXPECT_NEAR(trace.position.back() - trace.position[200], c.way + c.after * (0.8 - c.duration), 1e-9);
            // Active in steps 200 to 1000, although Execute was up for only 10 ms.
            EXPECT_EQ(countSet(status.active), 801U);
            EXPECT_EQ(trace.state.back(), Continuous);
            EXPECT_TRUE(isSound(trace, {.acceleration = 300, .deceleration = 150, .begin = 200}));
            EXPECT_EQ(trace.console, "");
        }
    }
}

// Taken while it still speeds up, the ramp to a lower velocity first takes back the acceleration, and then comes
// down onto the new velocity from above.
TEST(MoveVelocity, SettlesOnALowerVelocityWithoutPassingIt) {
    for (const double sign : {1, -1}) {
        // The ramp to 80 takes 0.327 s. At 0.08 s the velocity is already about 15, above the 10
        // asked for, and at 0.29 s the acceleration is falling again.
        for (const double at : {0.08, 0.15, 0.29}) {
            CommandRig rig(1.2, {{"MaxJerk", 5000}});
            rig.command("run", "MC_MoveVelocity", 1, values({{"Velocity", 80}, {"Direction", sign > 0 ? 1 : 3}}));
            rig.command("slower", "MC_MoveVelocity", rig.from(at),
                        values({{"Velocity", 10}, {"Direction", sign > 0 ? 1 : 3}}));
            const Trace trace = rig.run();
            const size_t begin = static_cast<size_t>(std::lround(at / kStep));
            // Makes sure that the axis really is still speeding up when the slower command takes
            // over.
            ASSERT_GT(sign * trace.acceleration[begin], 0) << at;
            for (size_t k = begin; k < trace.size(); ++k)
                ASSERT_GE(sign * trace.velocity[k], 10) << at << " step " << k;
            EXPECT_EQ(trace.velocity.back(), sign * 10) << at;
            EXPECT_EQ(trace.acceleration.back(), 0) << at;
            EXPECT_EQ(trace.of("slower").done.back(), 1) << at;
            EXPECT_TRUE(isSound(trace, {.acceleration = 300, .deceleration = 150, .jerk = 5000})) << at;
        }
    }
}

TEST(MoveVelocity, RefusesBadValuesAndKeepsTheCode) {
    // Some values lie just past a bound: the axis allows an acceleration of 500, and 501 is
    // refused.
    const Params cases[] = {
        {{"Velocity", 0}},       {{"Velocity", -5}},     {{"Velocity", 101}}, {{"Velocity", kNaN}},
        {{"Acceleration", 501}}, {{"Deceleration", -1}}, {{"Jerk", -1000}},   {{"Jerk", kInfinity}},
        {{"Direction", 2}},      {{"Direction", kNaN}},  {{"BufferMode", 0}}, {{"BufferMode", 7}},
    };
    for (const Params& changes : cases) {
        for (const std::string& prefix : kPrefixes) {
            CommandRig rig(0.02);
            rig.command("run", prefix + "MoveVelocity", rig.from(0.005), values(changes));
            rig.chain("stop", "MC_Stop", {rig.from(0.01)});
            const Trace trace = rig.run();
            // The error comes in step 5, with the command itself, and -700 must outlast the stop
            // that follows 5 ms later.
            EXPECT_TRUE(failsWith(trace.of("run"), -700, 5)) << prefix << changes[0].name << changes[0].value.toml;
            EXPECT_EQ(largestMagnitude(trace.position), 0);
        }
    }
}

TEST(MoveVelocity, TakesACoastingAxisWithoutAJump) {
    CommandRig rig(1.2, {{"MaxJerk", 8000}});
    rig.coastAfter("coast", 10, 60);
    rig.command("run", "MC_MoveVelocity", rig.from(0.5), values({{"BufferMode", Buffered}, {"Direction", 3}}));
    const Trace trace = rig.run();
    EXPECT_EQ(trace.velocity.back(), -40);
    EXPECT_TRUE(isSound(trace, {.jerk = 8000}));
}

TEST(MoveVelocity, BlendsWithTheMoveAheadAndIsNotChangedByTheOneBehind) {
    // Each mode with the velocity at which the move ahead, running at 70, hands over to this one
    // at 40. Buffered comes to rest first, and BlendingLow takes the lower of the two.
    for (const auto& [mode, junction] : {std::pair{Buffered, 0}, {BlendingLow, 40}, {BlendingPrevious, 70}}) {
        CommandRig rig(1.2);
        rig.moveBy("ahead", 0, 40, 70);
        rig.command("run", "MC_MoveVelocity", rig.from(0.1), values({{"BufferMode", mode}}));
        rig.moveBy("behind", 0.2, 5, 10, Buffered);
        const Trace trace = rig.run();

        EXPECT_NEAR(trace.velocity[firstSet(trace.of("run").active)], junction, 1e-6);
        EXPECT_EQ(trace.velocity.back(), 40);
        // A velocity command has no end of its own, so the move buffered behind it never gets its
        // turn.
        EXPECT_EQ(countSet(trace.of("behind").active), 0U);
        EXPECT_TRUE(isSound(trace));
    }
}

TEST(MoveVelocity, FollowsAnOverrideWhileItRunsOrWaits) {
    CommandRig rig(2);
    rig.overrideAt(0.3, 0.5);
    rig.moveBy("ahead", 0, 40, 70);
    rig.command("run", "MC_MoveVelocity", rig.from(0.1), values({{"BufferMode", BlendingNext}}));
    const Trace waiting = rig.run();
    // The override halves the 40 of the waiting command before the junction is reached, so the
    // blend happens at 20.
    EXPECT_NEAR(waiting.velocity[firstSet(waiting.of("run").active)], 20, 1e-6);
    EXPECT_EQ(waiting.velocity.back(), 20);

    CommandRig alone(1);
    alone.overrideAt(0.3, 0.5);
    alone.command("run", "MC_MoveVelocity", 1, values());
    const Trace running = alone.run();
    // Done was set after the first ramp as well, so the search starts with the override at step
    // 300. Going from 40 to 20 then takes 267 steps, a deceleration of 75, half of the 150 given.
    EXPECT_EQ(firstSet(running.of("run").done, 300), 567U);
    EXPECT_TRUE(isSound(running));
}

TEST(MoveVelocity, KeepsItsDefaultsUntilItsDialogIsSet) {
    CommandRig rig(0.5);
    rig.command("run", "MCK_MoveVelocity", rig.steps({0, 0.1, 0.3}, {1, 0, 1}), values({{"Acceleration", 0}}));
    rig.chain("halt", "MC_Halt", {rig.from(0.1)});
    rig.setParam(0.25, "axis", "MaxAccelerationAppl", "800");
    // Acceleration 0 stands for the limit of the axis. The second start, at 0.3 s, still uses 500
    // although the axis was set to 800 before it; step 310 lies within that ramp.
    EXPECT_EQ(rig.run().acceleration[310], 500);
}

TEST(MoveVelocity, ShowsTheErrorOfItsAxis) {
    CommandRig rig(0.5, {{"EnableLimitPos", true}, {"SWLimitPos", 10}});
    rig.command("run", "MC_MoveVelocity", 1, values());
    // At 0.1 s the axis has covered only 300 * 0.1 * 0.1 / 2 = 1.5 of the 10, so this command is
    // already queued when the limit stops the axis, and it must fail in the same step.
    rig.runAt("waiting", 0.1, 10, Buffered);
    const Trace trace = rig.run();
    EXPECT_TRUE(failsWith(trace.of("run"), -710, firstEqual(trace.state, ErrorStop)));
    EXPECT_TRUE(failsWith(trace.of("waiting"), -710, firstEqual(trace.state, ErrorStop)));
}

}  // namespace
}  // namespace qor::test
