// MC_Home.
#include <cmath>

#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {
namespace {

// A drive that follows one step late. Its home switch lies from 10 to 14, its limit switches beyond ±30.
CommandRig machineAt(double position, double stop = 5, const Params& axisChanges = {}) {
    // The drive's position returns to the axis and also feeds the three switches, so these react
    // to where the drive is and not to the set-point.
    CommandRig rig(stop, axisChanges,
                   {.position = "drive:0",
                    .negativeSwitch = "negative:0",
                    .homeSwitch = "switch:0",
                    .positiveSwitch = "positive:0"});
    rig.add("drive", "UnitDelay", {"axis:1"}, {{"Initial", position}});
    // The far bounds of 1e9 keep a limit switch active however far the axis goes beyond it.
    rig.add("negative", "TestSwitch", {"drive:0", -1e9, -30});
    rig.add("switch", "TestSwitch", {"drive:0", 10, 14});
    rig.add("positive", "TestSwitch", {"drive:0", 30, 1e9});
    return rig;
}

void addHome(CommandRig& rig, const Value& execute, const Params& changes = {}, const std::string& prefix = "MC_") {
    // The order is that of MC_Home's inputs, and `changes` replaces values by name.
    Params values = with({{"Velocity", 40},
                          {"Acceleration", 430},
                          {"TorqueLimit", 10},
                          {"TimeLimit", 10},
                          {"DistanceLimit", 100},
                          {"Position", 200},
                          {"Direction", 1},
                          {"HomingMode", 1}},
                         changes);
    // The MCK_ form gets Direction ahead of Position. The two are swapped by index, so a new value
    // in the list above must not move them.
    if (prefix == "MCK_")
        std::swap(values[5], values[6]);
    rig.command("home", prefix + "Home", execute, values);
}

// The last step in which the switch became active while the search went on.
size_t edgeStep(const Trace& trace, const std::string& signal) {
    const Column& active = trace[signal];
    size_t edge = firstSet(trace.of("home").done);
    // Searches backwards for a step with the switch on and the step before it off, beginning 10
    // steps before Done. With Done in step 400 it looks at 390 and 389 first. The last steps are
    // left out because the axis settles on the edge there and may switch again. Done must have
    // come and such an edge must exist, for nothing else ends the loop.
    while (active[edge - 10] == 0 || active[edge - 11] != 0)
        --edge;
    return edge - 10;
}

TEST(Home, MeetsTheEdgeInItsDirectionAndRestsThere) {
    struct Case {
        double start;
        int direction, mode;
        const char* signal;
        double edge;
    };
    // Several starts lie on the wrong side of the edge. From 12 or 20 in direction 1 the axis must
    // first get below 10 and then meet the edge going up. From 33 it starts on the limit switch
    // and has to leave it before it can meet 30.
    const Case cases[] = {
        {0, 1, 1, "switch:0", 10},    {12, 1, 3, "switch:0", 10},   {20, 1, 1, "switch:0", 10},
        {20, 3, 1, "switch:0", 14},   {12, 3, 1, "switch:0", 14},   {0, 3, 3, "switch:0", 14},
        {31, 1, 1, "switch:0", 10},   {9.99, 1, 1, "switch:0", 10}, {0, 1, 2, "positive:0", 30},
        {33, 1, 2, "positive:0", 30}, {0, 3, 2, "negative:0", -30}, {-33, 3, 2, "negative:0", -30},
    };
    for (const Case& c : cases) {
        for (const std::string& prefix : kPrefixes) {
            SCOPED_TRACE(testing::Message() << prefix << " case " << &c - cases);
            CommandRig rig = machineAt(c.start);
            addHome(rig, 1, {{"Direction", c.direction}, {"HomingMode", c.mode}}, prefix);
            // Leads back from the limit switches: from 30 to 23, from -30 to -23.
            const double away = c.edge > 0 ? -7 : 7;
            rig.chain("move", "MC_MoveAbsolute", {"home:1", 200 + away});
            const Trace trace = rig.run();

            const size_t done = firstSet(trace.of("home").done);
            ASSERT_NE(done, kNever);
            const size_t edge = edgeStep(trace, c.signal);
            const double measured = trace["drive:0"][edge];
            // Positive if the axis crosses the edge in the direction asked for, whichever that is.
            const double speed = trace.velocity[edge] * (c.direction == 1 ? 1 : -1);
            EXPECT_GT(speed, 0);
            // At velocity 40 the axis covers 0.04 in a step, and the switch is seen once per step,
            // so the edge can be missed by that much.
            EXPECT_NEAR(measured, c.edge, 40 * kStep);
            EXPECT_NEAR(trace.position[done], measured, 1e-9);
            // Braking from speed v at a takes v / a and overshoots by v * v / (2 * a). Going back
            // over that way from rest to rest takes sqrt(2) * v / a. From 40 at 430 this gives
            // 0.2246 s, so Done comes 225 steps after the edge.
            EXPECT_EQ(done - edge, static_cast<size_t>(speed * (1 + std::sqrt(2)) / 430 / kStep) + 1);
            EXPECT_EQ(trace.state[done], Homing);
            // The move was told 200 + away, yet the trace ends at measured + away: homing gives
            // the edge the name 200 and leaves the logged scale as it was.
            EXPECT_NEAR(trace.position.back(), measured + away, 1e-9);
            // The limits given to the homing are checked for the search alone. The way back to the
            // edge is a separate range with the default bounds.
            EXPECT_TRUE(isSound(trace, {.velocity = 40, .acceleration = 430, .end = edge + 1}));
            EXPECT_TRUE(isSound(trace, {.begin = edge + 1}));
            EXPECT_EQ(trace.timesPrinted(": sAdd="), done - edge + 2);
            EXPECT_FALSE(trace.asserted());
        }
    }
}

TEST(Home, DoesNotTakeTheEdgeThatItPassesWhileItTurnsRound) {
    // At 500 the run reaches -60 after 0.12 s and stands near 15.4 at 0.22 s. Stopping from there
    // at 430 takes about 4.2 more, which carries it past 14 into the switch. That edge must not
    // count: the axis has to rest at 10, met from below.
    CommandRig rig = machineAt(25, 3);
    rig.runAt("run", 0, -60);
    addHome(rig, rig.from(0.22));
    const Trace trace = rig.run();
    EXPECT_NEAR(trace.position.back(), 10, 40 * kStep);
    EXPECT_TRUE(isSound(trace, {.end = edgeStep(trace, "switch:0")}));
}

TEST(Home, StopsDeadAtTheBlock) {
    for (const double blockTime : {0.0, 0.2}) {
        CommandRig rig(0.8, {}, {.position = 3, .torque = "torque:0"});
        // A torque of -11 exceeds the limit of 10 in magnitude, so the block is met in the step in
        // which it appears, be it the very first.
        rig.add("torque", "Steps", {}, {{"Times", Row{blockTime}}, {"Values", Row{-11}}});
        addHome(rig, 1, {{"Direction", 0}, {"HomingMode", 6}});
        rig.chain("move", "MC_MoveAbsolute", {rig.from(0.3), 205, 0, 0, 0, 0, Buffered});
        const Trace trace = rig.run();

        const size_t done = trace.stepAt(blockTime);
        EXPECT_EQ(firstSet(trace.of("home").done), done);
        // The drive stands at 3 throughout. With the later block the search has been running for
        // 0.2 s, and the set-point still has to be at the drive's position one step on, without a
        // ramp.
        EXPECT_EQ(trace.position[done + 1], 3);
        EXPECT_EQ(trace.state[done + 1], Standstill);
        // Homing names the block 200, so a target of 205 lies 5 further on, at 8 in the trace.
        EXPECT_NEAR(trace.position.back(), 8, 1e-9);
    }
}

TEST(Home, SetsThePositionOfAMovingAxisWithoutAJump) {
    // The run has covered 20 * 0.5 - 0.4 = 9.6 when homing comes. Mode 4 calls that place 200, so
    // 230 lies 30 further on, at 39.6. With mode 5 the scale stays as it is here, and the target
    // is 39.6 itself.
    for (const auto& [mode, target] : {std::pair{4, 230.0}, {5, 39.6}}) {
        CommandRig rig(1.5);
        rig.runAt("run", 0, 20);
        addHome(rig, rig.from(0.5), {{"HomingMode", mode}});
        rig.chain("move", "MC_MoveAbsolute", {rig.from(0.6), target});
        const Trace trace = rig.run();
        EXPECT_EQ(firstSet(trace.of("home").done), 500U);
        // The run goes on between homing and move, as setting the position does not take the axis
        // from it.
        EXPECT_EQ(trace.state[550], Continuous);
        EXPECT_NEAR(trace.position.back(), 39.6, 1e-9);
        EXPECT_TRUE(isSound(trace));
    }
}

// Standstill would let any command take a searching axis. Both blocks end as they would alone.
TEST(Home, AHomingThatMovesNothingLeavesASearchAlone) {
    for (const double mode : {4, 5}) {
        CommandRig rig = machineAt(0, 2);
        addHome(rig, 1);
        // Spelled out because addHome gives its block the name "home", which the search already
        // has.
        rig.command("again", "MC_Home", rig.from(0.1),
                    {{"Velocity", 40},
                     {"Acceleration", 430},
                     {"TorqueLimit", 10},
                     {"TimeLimit", 10},
                     {"DistanceLimit", 100},
                     {"Position", 50},
                     {"Direction", 1},
                     {"HomingMode", mode}});
        rig.runAt("run", 0.15, 20);
        const Trace trace = rig.run();

        const size_t done = firstSet(trace.of("home").done);
        // Also guards the loop below, which would otherwise read past the end of the trace if the
        // search did not finish.
        ASSERT_LT(done, trace.size()) << mode;
        EXPECT_EQ(firstSet(trace.of("again").done), 100U) << mode;
        for (size_t k = 1; k < done; ++k)
            ASSERT_EQ(trace.state[k], Homing) << mode << " step " << k;
        // In step 150 the axis must still be Homing for this refusal. A state reset by the second
        // block would have let the run in.
        EXPECT_TRUE(failsWith(trace.of("run"), -703, 150)) << mode;
        EXPECT_EQ(trace.velocity.back(), 0) << mode;
        EXPECT_EQ(trace.state.back(), Standstill) << mode;
    }
}

TEST(Home, StopsTheAxisWhenTheSearchGoesWrong) {
    struct Case {
        Params changes;
        Drive drive;
        int code;
        size_t step;
    };
    // The steps follow from the motion. At 430 the axis reaches 40 after 0.093 s and 1.86 of way,
    // and the other 3.14 take 0.0785 s, so a distance of 5 is exceeded in step 172. The time limit
    // of 0.2505 s is first exceeded in step 251. Where "on" is wired, the fault comes with its
    // rise in step 100. The rows with -713 bar the way that the search needs, at once or from that
    // rise on.
    const Case cases[] = {
        {{{"TimeLimit", 0.2505}}, {}, -705, 251},
        {{{"DistanceLimit", 5}}, {}, -706, 172},
        {{{"TorqueLimit", 0.5}}, {.torque = "on:0"}, -704, 100},
        {{{"TorqueLimit", 0.5}, {"HomingMode", 6}, {"Direction", 3}}, {.torque = "on:0"}, -704, 100},
        {{}, {.negativeSwitch = 1, .positiveSwitch = "on:0"}, -713, 100},
        {{{"Direction", 3}}, {.homeSwitch = 1, .positiveSwitch = 1}, -713, 0},
        {{{"HomingMode", 2}}, {.negativeSwitch = 1, .positiveSwitch = 1}, -713, 0},
        {{{"HomingMode", 2}, {"Direction", 3}}, {.negativeSwitch = 1, .positiveSwitch = "on:0"}, -713, 100},
        {{}, {.position = kNaN, .homeSwitch = "on:0"}, -700, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CommandRig rig(0.4, {}, c.drive);
        rig.add("on", "Steps", {}, {{"Times", Row{0.1}}, {"Values", Row{1}}});
        addHome(rig, 1, c.changes);
        const Trace trace = rig.run();
        EXPECT_TRUE(failsWith(trace.of("home"), c.code, c.step));
        EXPECT_EQ(trace.errorId.back(), c.code);
        EXPECT_EQ(trace.state.back(), ErrorStop);
        EXPECT_TRUE(isSound(trace, {.deceleration = 1000}));
    }
}

TEST(Home, ReadsInvertedSwitchesAndGivesWayOnlyToAStop) {
    // With the inversion a limit switch at 1 counts as not active, or the search would end with
    // -713.
    CommandRig rig(0.5, {{"LimitSwitchInverted", true}}, {.negativeSwitch = 1, .homeSwitch = 1, .positiveSwitch = 1});
    // Execute falls after 0.01 s, and the search has to go on without it. An acceleration of 0
    // stands for the axis's own limit, 500.
    addHome(rig, rig.during(0, 0.01), {{"Acceleration", 0}});
    rig.moveBy("move", 0.1, 5);
    rig.chain("superimposed", "MC_HaltSuperimposed", {rig.from(0.15)});
    rig.chain("halt", "MC_Halt", {rig.from(0.2)});
    const Trace trace = rig.run();

    EXPECT_EQ(trace.acceleration[1], 500);
    EXPECT_TRUE(failsWith(trace.of("move"), -703, 100));
    // MC_Halt starts in step 200 but stands behind the homing in the chain, so the homing learns
    // of it one step later.
    EXPECT_EQ(firstEqual(trace.state, Discrete), 201U);
    EXPECT_EQ(firstSet(trace.of("home").aborted), 201U);
    EXPECT_EQ(trace.console, "");
}

TEST(Home, RefusesBadValues) {
    // Each row spoils one value, many of them just past what is allowed, such as 201, 1001 or 51.
    const Params cases[] = {{{"Velocity", 0}},        {{"Velocity", 201}},    {{"Acceleration", -1}},
                            {{"Acceleration", 1001}}, {{"TorqueLimit", 51}},  {{"TorqueLimit", -1}},
                            {{"TimeLimit", 0}},       {{"DistanceLimit", 0}}, {{"Position", 1001}},
                            {{"Position", kNaN}},     {{"Direction", 2}},     {{"HomingMode", 7}},
                            {{"HomingMode", kNaN}}};
    for (const Params& changes : cases) {
        for (const std::string& prefix : kPrefixes) {
            CommandRig rig(0.01);
            addHome(rig, 1, changes, prefix);
            const Trace trace = rig.run();
            EXPECT_TRUE(failsWith(trace.of("home"), -700, 0)) << prefix << " case " << &changes - cases;
            EXPECT_TRUE(neverMoves(trace));
        }
    }
    // On an input a Direction of 0 is accepted, as StopsDeadAtTheBlock shows. As a dialog
    // parameter it is refused, and so is a HomingMode of 0.
    for (const char* choice : {"Direction", "HomingMode"}) {
        CommandRig rig(0.01);
        addHome(rig, 1, {{choice, 0}}, "MCK_");
        EXPECT_TRUE(failsWith(rig.run().of("home"), -700, 0)) << choice;
    }
}

}  // namespace
}  // namespace qor::test
