// Stops, halts, errors and the way back from them.
#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

TEST(GroupStop, BrakesAlongThePathAndHoldsTheGroupUntilItIsReleased) {
    for (const bool arc : {false, true}) {
        GroupModel model(1.5, {.start = {30, 0}});
        if (arc)
            model.arc("move", 1, {AboutCentre, {0, 0}, {-30, 0}, 2});
        else
            model.line("move", 1, {30, 90});
        model.line("queued", 1, {0, 0});
        model.groupStop("stop", model.during(0.5, 1.2), 125);
        model.line("refused", model.from(1.1), {0, 0});
        model.groupHalt("halt", model.from(1.1));
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 220));
        EXPECT_NEAR(static_cast<double>(restStep(log, 500)), 501 + 400, 1);
        EXPECT_NEAR(arc ? norm(log.end()) : log.end()[0], 30, 1e-9);
        EXPECT_NEAR(static_cast<double>(log.doneAt("stop")), 901.5, 0.5);
        EXPECT_EQ(log.groupState()[1200], GroupStopping);
        EXPECT_EQ(log.groupState()[1202], GroupStandby);
        for (const char* name : {"queued", "refused", "halt"})
            EXPECT_TRUE(failsWith(log, name, -703));
        EXPECT_EQ(log.codeOf("move"), -703);
    }
}

// In the last steps of a line, its braking already takes back its acceleration at the line's jerk. A stop or halt of a
// lower jerk would have to turn back, or step the acceleration; it takes the least jerk that comes to rest instead,
// which is the line's, and the axes keep to it.
TEST(GroupStop, InTheLastStepsOfALineComesToRestAtTheLinesJerk) {
    const auto addLine = [](GroupModel& model) {
        model.line("move", 1, {24, 32}, {.velocity = 80, .acceleration = 400, .jerk = 8000});
    };
    GroupModel alone(1.5);
    addLine(alone);
    const size_t end = alone.run().doneAt("move");
    ASSERT_NE(end, kNever);
    for (const bool halt : {false, true}) {
        for (size_t before = 1; before <= 12; ++before) {
            SCOPED_TRACE(testing::Message() << (halt ? "halt " : "stop ") << before << " steps before the end");
            GroupModel model(1.5);
            addLine(model);
            const Value execute = model.from(static_cast<double>(end - before) * kStep);
            if (halt)
                model.groupHalt("stop", execute, 400, 2000);
            else
                model.groupStop("stop", execute, 400, 2000);
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 400, 8000 * (1 + 1e-5)));
            EXPECT_LE(distance(log.end(), {24, 32}), 1e-9);
            EXPECT_NE(log.doneAt("stop"), kNever);
        }
    }
}

TEST(GroupStop, KeepsItsJerkAlsoWhenTheMoveBrakesAlready) {
    for (const double time : {0.05, 0.5, 0.85, 0.95, 1.05}) {
        GroupModel model(1.5);
        model.line("move", 1, {40, 0}, {.jerk = 2000});
        model.chain("halt", "MCK_GroupHalt", {model.from(time)}, {{"Deceleration", 300}, {"Jerk", 2000}});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 300, 2000)) << time;
        EXPECT_LE(largestMagnitude(log.axes[0].position), 40 + 1e-9) << time;
    }
}

// Under a jerk of 500 the line speeds up for 0.63 s. A halt with that jerk, which took back its acceleration first,
// would carry the speed past the line's 50 late in the ramp, and early in it through rest. A halt with a lower jerk
// than the line's would do so all along its ramps: while it speeds up, and while it brakes at its end. It takes the
// least jerk that keeps within the line's speed, or that comes to rest, which the line's own meets: so the axis keeps
// the line's jerk, and a step in the acceleration takes a jerk of its size over a step, which no case shows.
TEST(GroupHalt, InTheRampOfALowJerkNeitherSpeedsUpNorTurnsBack) {
    const struct {
        double lineJerk;
        double haltJerk;
        std::vector<double> times;
    } cases[] = {
        {500, 500, {0.05, 0.2, 0.3, 0.4, 0.5, 0.6}},
        {4000, 300, {0.1, 0.15, 0.2, 0.25, 1.0, 1.05, 1.1}},
    };
    for (const auto& c : cases) {
        for (const double time : c.times) {
            SCOPED_TRACE(testing::Message() << "halt at " << time << " under " << c.lineJerk);
            GroupModel model(1.5);
            model.line("move", 1, {40, 0}, {.jerk = c.lineJerk});
            model.chain("halt", "MCK_GroupHalt", {model.from(time)}, {{"Deceleration", 400}, {"Jerk", c.haltJerk}});
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 400, c.lineJerk * (1 + 1e-5)));
            EXPECT_LE(largestOf(0, log.size(), [&](size_t k) { return log.speed(k); }), 50 * (1 + 1e-9));
            EXPECT_GE(leastOf(0, log.size(), [&](size_t k) { return log.velocity(k)[0]; }), -1e-9);
            EXPECT_NE(log.doneAt("halt"), kNever);
        }
    }
}

TEST(GroupStop, DoesNotTakeTheTurningOfACurveForSpeedingUp) {
    for (const bool corner : {false, true}) {
        GroupModel model(1.2);
        if (corner) {
            model.line("first", 1, {20, 0});
            model.line("second", 1, {20, 30}, {.buffer = BlendsLow, .transition = CornerDistance, .parameter = 8});
        } else {
            model.arc("arc", 1, {AboutCentre, {0, 15}, {0, 30}, 2});
        }
        model.groupStop("stop", model.from(0.45), 200, 1000);
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 400));
        EXPECT_LE(largestOf(451, log.size(), [&](size_t k) { return log.speed(k); }), log.speed(451) + 1e-9) << corner;
    }
}

// On an arc of radius 10 at 50 the turning takes 250 of the group's 400: braking along the arc takes what is left.
TEST(GroupHalt, OnAnArcBrakesWithWhatTheTurningLeaves) {
    for (const bool halt : {false, true}) {
        for (const double time : {0.15, 0.4, 0.55}) {
            GroupModel model(1.5, {.start = {10, 0}});
            model.arc("arc", 1, {AboutCentre, {0, 0}, {-10, 0}, 2}, {.acceleration = 400});
            if (halt)
                model.groupHalt("halt", model.from(time));
            else
                model.groupStop("stop", model.during(time, 1.2));
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 400)) << halt << ' ' << time;
            EXPECT_NE(log.doneAt(halt ? "halt" : "stop"), kNever) << halt << ' ' << time;
            EXPECT_NEAR(norm(log.end()), 10, 1e-9) << halt << ' ' << time;
        }
    }
}

// On a half circle of radius 20 at 80 under a jerk of 8000, which its axes bear and no more, the turning alone asks
// for 1,280 of each axis's jerk along the way and up to 3 v a / R across it. A halt or stop that braked at the whole
// 8000 along the arc would pass an axis's; it keeps what the turning leaves, wherever on the arc it comes in.
TEST(GroupHalt, OnAnArcKeepsEachAxisWithinItsJerk) {
    const GroupSetup setup = {.axisChanges = axesBearing(100, 400, 8000)};
    for (const bool halt : {false, true}) {
        for (const double time : {0.1, 0.2, 0.5, 0.9, 1.05}) {
            SCOPED_TRACE(testing::Message() << (halt ? "halt at " : "stop at ") << time);
            GroupModel model(2, setup);
            model.arc("arc", 1, {AboutCentre, {20, 0}, {40, 0}, 2},
                      {.velocity = 100, .acceleration = 400, .jerk = 8000});
            if (halt)
                model.groupHalt("stop", model.from(time), 0, 8000);
            else
                model.groupStop("stop", model.during(time, 1.9), 0, 8000);
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 400, 8000));
            EXPECT_NE(log.doneAt("stop"), kNever);
            EXPECT_NEAR(distance(log.end(), {20, 0}), 20, 1e-9);
        }
    }
}

// Before an Aborting direct move the line brakes at the group's acceleration and jerk, through rest and back to where
// the move took over. Late in that braking a halt of a low jerk would keep from turning back only with a jerk of
// a²/2v, up to many times what the group and its axes bear; it keeps the group's jerk, and turns back a little first.
TEST(GroupHalt, LateInABrakingThatPassesThroughRestKeepsTheGroupsJerk) {
    constexpr double kJerk = 20000;
    const GroupSetup setup = {.groupChanges = {{"groupMaxJerk", kJerk}}, .axisChanges = axesBearing(100, 400, kJerk)};
    for (int late = 1; late <= 150; ++late) {
        const double time = 0.5 + 0.002 * late;
        SCOPED_TRACE(testing::Message() << "halt at " << time);
        GroupModel model(2, setup);
        model.line("move", 1, {60, 0}, {.velocity = 100, .acceleration = 400, .jerk = kJerk});
        model.direct("direct", model.from(0.5), {30, 30}, {.buffer = Aborts});
        model.groupHalt("halt", model.from(time), 150, 2000);
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 400, kJerk));
        EXPECT_NE(log.doneAt("halt"), kNever);
    }
}

// A stop or halt in the last steps of a braking that ends at rest by itself ends there too. On axes without a jerk
// limit, or where the braking is harder than the axes may speed up, taking the acceleration back under the group's
// jerk would carry the group through rest and back, and the axes would trip; on axes with a jerk limit the braking
// has taken its acceleration back nearly, and may turn back by a trace under the group's jerk, within the axes.
TEST(GroupStop, InTheLastStepsOfABrakingNeverTurnsTheGroupBack) {
    struct Case {
        bool direct;
        double axisJerk;
        double groupJerk;
        double axisDeceleration = 1300;
    };
    const Row target = {30, 10};
    const auto addMove = [&](GroupModel& model, const Case& row) {
        if (row.direct)
            model.direct("move", 1, target);
        else
            model.line("move", 1, target, {.velocity = 80, .acceleration = 400, .jerk = 0});
    };
    for (const Case& row : {Case{true, 0, 0}, Case{true, 0, 20000}, Case{true, 0, 20000, 400}, Case{true, 20000, 20000},
                            Case{false, 0, 20000}, Case{false, 20000, 20000}}) {
        Params axes = axesBearing(100, 400, row.axisJerk);
        axes.insert(axes.end(),
                    {{"MaxDecelerationSystem", row.axisDeceleration}, {"MaxDecelerationAppl", row.axisDeceleration}});
        const GroupSetup setup = {.groupChanges = {{"groupMaxAcceleration", 2000}, {"groupMaxJerk", row.groupJerk}},
                                  .axisChanges = axes};
        GroupModel alone(1.5, setup);
        addMove(alone, row);
        const size_t end = alone.run().doneAt("move");
        ASSERT_NE(end, kNever);
        for (const bool halt : {false, true}) {
            for (size_t before = 1; before <= 4; ++before) {
                SCOPED_TRACE(testing::Message()
                             << (row.direct ? "direct" : "line") << " on axes of jerk " << row.axisJerk
                             << " and deceleration " << row.axisDeceleration << " in a group of jerk " << row.groupJerk
                             << (halt ? ", halt " : ", stop ") << before << " steps before the end");
                GroupModel model(1.5, setup);
                addMove(model, row);
                const Value execute = model.from(static_cast<double>(end - before) * kStep);
                if (halt)
                    model.groupHalt("stop", execute, 300);
                else
                    model.groupStop("stop", execute, 300);
                const GroupLog log = model.run();
                EXPECT_TRUE(runsSmoothly(log, 1300, row.axisJerk * (1 + 1e-5)));
                EXPECT_NE(log.doneAt("stop"), kNever);
                const double trace = row.axisJerk > 0 ? 1e-2 : 1e-9;
                for (size_t k = end - before; k < log.size(); ++k)
                    ASSERT_GE(log.velocity(k)[0], -trace) << "the group turns back in step " << k;
            }
        }
    }
}

// A direct move brakes at its axes' limits, far harder than a group of a low jerk takes back: a stop late in that
// braking that kept the group's jerk would pass through rest and run back at a²/2j - v, past what the axes bear. It
// takes the jerk that comes to rest instead, which the axes bear along the way, and never turns the group back.
TEST(GroupStop, LateInADirectMovesBrakingNeverRunsBackPastAnAxisVelocity) {
    constexpr double kAxisJerk = 40000;
    const GroupSetup setup = {.groupChanges = {{"groupMaxAcceleration", 1500}, {"groupMaxJerk", 5000}},
                              .axisChanges = axesBearing(75, 1500, kAxisJerk)};
    const Row target = {60, 40};
    GroupModel alone(1.5, setup);
    alone.direct("move", 1, target, {.system = Acs});
    const size_t end = alone.run().doneAt("move");
    ASSERT_NE(end, kNever);
    for (const bool halt : {false, true}) {
        for (const size_t before : {10, 20, 30, 40}) {
            SCOPED_TRACE(testing::Message() << (halt ? "halt " : "stop ") << before << " steps before the end");
            GroupModel model(1.5, setup);
            model.direct("move", 1, target, {.system = Acs});
            const Value execute = model.from(static_cast<double>(end - before) * kStep);
            if (halt)
                model.groupHalt("stop", execute);
            else
                model.groupStop("stop", execute);
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(
                log,
                {.velocity = 75, .acceleration = 1500, .jerk = kAxisJerk * (1 + 1e-5), .velocityTolerance = 5e-4}));
            EXPECT_NE(log.doneAt("stop"), kNever);
        }
    }
}

// Before the start, through the corner, into the end and under a superimposed motion.
TEST(GroupHalt, EndsEveryCommandAndComesToRestInWhicheverStepItArrives) {
    for (const bool superimposed : {false, true}) {
        for (int step = 0; step < 1080; step += step < 4 || (step > 355 && step < 370) || step > 1040 ? 1 : 13) {
            SCOPED_TRACE(testing::Message() << step << (superimposed ? " superimposed" : ""));
            GroupModel model(1.5);
            model.line("first", 1, {20, 0});
            model.line("second", 1, {20, 20}, {.buffer = BlendsLow, .transition = CornerDistance, .parameter = 8});
            model.line("third", 1, {0, 0});
            model.line("waiting", 1, {9, 9});
            model.line("offset", superimposed ? 1 : 0, {0, 30}, {.velocity = 20, .superimposed = true});
            model.groupHalt("halt", model.from(step * kStep), 400);
            const GroupLog log = model.run();
            ASSERT_TRUE(runsSmoothly(log, 450));
            ASSERT_NE(log.doneAt("halt"), kNever);
            EXPECT_LT(log.speed(log.doneAt("halt")), 1e-4);
            EXPECT_LE(static_cast<double>(restStep(log, step + 2) - step), log.speed(step + 1) / 0.4 + 2.01);
            EXPECT_EQ(log.groupState().back(), GroupStandby);
            for (const char* name : {"third", "waiting", superimposed ? "offset" : "third"})
                EXPECT_TRUE(failsWith(log, name, -722));
            EXPECT_TRUE(step > 360 || failsWith(log, "first", -722));
        }
    }
}

TEST(GroupHalt, LaterCommandsQueueBehindItEvenFromTheHaltedBlock) {
    GroupModel model(3.5);
    model.line("move", model.steps({0, 0.55, 0.6}, {1, 0, 1}), {60, 0});
    model.groupHalt("halt", model.from(0.5), 100);
    model.line("later", model.from(0.52), {30, 5}, {.buffer = BlendsLow, .transition = HandOver, .parameter = 1});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_NEAR(static_cast<double>(log.doneAt("halt")), 1001.5, 0.5);
    EXPECT_TRUE(arrives(log, "later", {30, 5}));
    EXPECT_TRUE(arrives(log, "move", {60, 0}));
    EXPECT_GT(log.doneAt("move"), log.doneAt("later"));
}

TEST(GroupHalt, AnAbortingMoveDisplacesIt) {
    GroupModel model(2.0);
    model.line("move", 1, {60, 0});
    model.groupHalt("halt", model.from(0.5), 100);
    model.line("abort", model.from(0.6), {10, 10}, {.buffer = Aborts});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 400));
    EXPECT_TRUE(failsWith(log, "halt", -722));
    EXPECT_TRUE(arrives(log, "abort", {10, 10}));
}

TEST(GroupHalt, EndsAMoveThatAbortedAnotherOneStepBefore) {
    GroupModel model(1.0);
    model.groupHalt("halt", model.from(0.501));
    model.line("move", 1, {60, 0});
    model.line("abort", model.from(0.5), {10, 10}, {.buffer = Aborts});
    EXPECT_TRUE(failsWith(model.run(), "abort", -722));
}

TEST(GroupStop, ASecondOneTakesOverAndHoldsWhenTheFirstIsReleased) {
    GroupModel model(1.2);
    model.line("move", 1, {90, 0});
    model.groupStop("gentle", model.during(0.5, 0.8), 20);
    model.groupStop("hard", model.during(0.6, 1.0), 400);
    model.groupStop("invalid", model.during(0.85, 0.9), -5);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 400));
    EXPECT_NEAR(static_cast<double>(restStep(log, 500)), 601 + 120, 1);
    EXPECT_EQ(log.doneAt("gentle"), restStep(log, 500));
    EXPECT_TRUE(failsWith(log, "invalid", -700));
    EXPECT_EQ(log.groupState()[999], GroupStopping);
    EXPECT_EQ(log.groupState().back(), GroupStandby);
}

TEST(GroupStop, AboveTheGroupsLimitsItWarnsForOneStep) {
    GroupModel model(0.8);
    model.line("move", 1, {90, 0});
    model.groupStop("stop", model.from(0.5), 9000);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 400));
    EXPECT_EQ(log.status("stop").errorId[500], -4);
    EXPECT_EQ(countSet(log.status("stop").errorId), 1U);
}

TEST(GroupStop, OnAnIdleGroupItOnlyHolds) {
    GroupModel model(0.1, {.start = {1, 2}});
    model.chain("stop", "MCK_GroupStop", {model.during(0.01, 0.03)}, {{"Deceleration", 0}, {"Jerk", 0}});
    model.groupHalt("halt", model.from(0.05));
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(neverMoves(log));
    EXPECT_EQ(log.doneAt("stop"), 11U);  // in the step after each start, in which the axes show the group standing
    EXPECT_EQ(log.doneAt("halt"), 51U);
    EXPECT_EQ(log.groupState()[40], GroupStandby);
    EXPECT_EQ(log.groupState().back(), GroupStandby);
}

TEST(GroupStop, OneThatTheGroupRefusesLeavesItInStandby) {
    GroupModel model(0.1);
    model.add("axisStop", "MC_Stop", {"axis0Power:0", 1});
    model.groupStop("stop", model.during(0.01, 0.03));
    const GroupLog log = model.run();
    EXPECT_TRUE(failsWith(log, "stop", -708));
    EXPECT_EQ(log.groupState().back(), GroupStandby);
}

// Ungroup from `time`, reset the axes, add them and enable, and move again.
GroupModel withRecovery(GroupSetup setup, double time) {
    setup.enable = "again:0";
    GroupModel model(time + 1.5, setup);
    model.add("again", "Steps", {}, {{"Times", Row{0, 0.1, time + 0.5}}, {"Values", Row{1, 0, 1}}});
    model.chain("ungroup", "MC_UngroupAllAxes", {model.during(time, time + 0.3)});
    for (const std::string axis : {"axis0", "axis1"})
        model.add(axis + "Reset", "MC_Reset", {axis + ":0", model.from(time + 0.4)});
    model.line("recovered", model.from(time + 0.6), {1, 1});
    return model;
}

TEST(GroupError, ASoftwareLimitStopsTheGroupOnItsPath) {
    GroupModel model = withRecovery({.axisChanges = {{"EnableLimitPos", true}, {"SWLimitPos", 20}}}, 0.65);
    model.line("move", 1, {60, 80});
    model.direct("queued", 1, {0, 0});
    model.line("line", model.from(0.66), {0, 0});
    model.direct("direct", model.from(0.66), {0, 0});
    const GroupLog log = model.run();
    for (const Motion& axis : log.axes)
        EXPECT_TRUE(isSound(axis, {.acceleration = 400}));
    EXPECT_FALSE(log.asserted()) << log.console;
    EXPECT_EQ(log.timesPrinted("base error 1\n"), 1U);
    EXPECT_TRUE(failsWith(log, "move", -708));
    EXPECT_TRUE(failsWith(log, "queued", -703));
    EXPECT_TRUE(failsWith(log, "line", -703));
    EXPECT_TRUE(failsWith(log, "direct", -708));
    const size_t rest = restStep(log, 600);
    const Row tripped = log.position(firstEqual(log.axes[1].errorId, -1));
    EXPECT_NEAR(tripped[1], 20, 50 * kStep);
    EXPECT_NEAR(distance(log.position(rest), tripped), 50.0 * 50 / (2 * 400), 1e-9);
    EXPECT_LT(distanceFromSegment(log.position(rest), {0, 0}, {60, 80}), 1e-9);
    EXPECT_EQ(log.doneAt("ungroup"), rest);
    EXPECT_TRUE(arrives(log, "recovered", {1, 1}));
}

// The limit is met in the first leg, in the corner or the overlap, and in the second leg.
TEST(GroupError, ASoftwareLimitBrakesTheWholeMotionOfABlend) {
    for (const int transition : {CornerDistance, HandOver}) {
        for (const double limit : {5, 18, 26}) {
            SCOPED_TRACE(testing::Message() << transition << ' ' << limit);
            GroupModel model = withRecovery({.axisChanges = {{"EnableLimitPos", true}, {"SWLimitPos", limit}}}, 1.3);
            model.line("first", 1, {20, 0});
            model.line("second", 1, {35, 25},
                       {.buffer = BlendsLow, .transition = transition, .parameter = transition == HandOver ? 0.9 : 8});
            const GroupLog log = model.run();
            for (const Motion& axis : log.axes)
                EXPECT_TRUE(isSound(axis, {.acceleration = 400}));
            const size_t tripped = firstEqual(log.groupState(), GroupErrorStop);
            EXPECT_NEAR(static_cast<double>(restStep(log, tripped) - tripped) * kStep, log.speed(tripped) / 400, kStep);
            EXPECT_TRUE(failsWith(log, "second", -708));
            EXPECT_TRUE(arrives(log, "recovered", {1, 1}));
        }
    }
}

TEST(GroupError, AMemberThatFailsOrIsTakenStopsEveryAxis) {
    for (const bool superimposed : {false, true}) {
        for (const bool fault : {false, true}) {
            SCOPED_TRACE(testing::Message() << superimposed << fault);
            GroupModel model = withRecovery({.firstAxisFault = "fault:0", .groupFirst = superimposed}, 0.6);
            model.add("fault", "Steps", {}, {{"Times", Row{0.5, 0.501}}, {"Values", Row{fault ? 1.0 : 0.0, 0}}});
            model.add("thief", "MC_Halt", {"axis0:0", model.from(0.5, fault ? 0 : 1)});
            model.line("move", 1, {60, 80}, {.superimposed = superimposed});
            const GroupLog log = model.run();
            EXPECT_TRUE(isSound(log.axes[1], {.acceleration = 5000}));
            EXPECT_FALSE(log.asserted()) << log.console;
            EXPECT_TRUE(failsWith(log, "move", -708));
            EXPECT_EQ(log.axes[0].state[900], fault ? Disabled : ErrorStop);
            EXPECT_EQ(log.axes[0].errorId[900], fault ? -709 : -708);
            EXPECT_EQ(log.axes[1].state[900], ErrorStop);
            EXPECT_EQ(log.axes[1].errorId[900], -708);
            EXPECT_TRUE(arrives(log, "recovered", {1, 1}));
        }
    }
}

TEST(GroupError, AMemberThatFailsInAnIdleGroupTakesTheOthersWithIt) {
    GroupModel model(0.05, {.firstAxisFault = "fault:0"});
    model.add("fault", "Steps", {}, {{"Times", Row{0.02}}, {"Values", Row{1}}});
    const GroupLog log = model.run();
    EXPECT_TRUE(log.printed("AG(0.020000): stopping failed(code=-708)\n"));
    EXPECT_EQ(log.groupError().back(), -708);
    EXPECT_EQ(log.axes[1].errorId.back(), -708);
}

TEST(GroupError, ParametersThatChangeUnderAMotionStopTheAxes) {
    for (const auto& [name, text] : {std::pair{"groupMaxVelocity", "0"}, {"nCoords", "3"}}) {
        GroupModel model(0.6);
        model.line("move", 1, {60, 80});
        model.setParam(0.5, "group", name, text);
        const GroupLog log = model.run();
        EXPECT_TRUE(isSound(log.axes[1], {.acceleration = 5000}));
        EXPECT_EQ(log.axes[1].errorId.back(), -700);
    }
}

// A superimposed relative line along `way` from `offsetAt` beside the model's motion, and a stop or halt at `at` with
// a deceleration of 200 and `jerk`.
void addOffsetAndStop(GroupModel& model, How how, const Row& way, double offsetAt, bool halt, double at, double jerk) {
    how.superimposed = how.relative = true;
    model.line("offset", model.from(offsetAt), way, how);
    if (halt)
        model.groupHalt("stop", model.from(at), 200, jerk);
    else
        model.groupStop("stop", model.from(at), 200, jerk);
}

// A stop or halt of a motion in two channels brakes their sum. Under a jerk limit the part of its acceleration across
// its velocity falls away within the jerk, and taking back an acceleration that still speeds the sum up may carry it
// past the group's velocity as far as the axes bear: every axis keeps to its limits, and to the stop's jerk once it
// brakes, and the stop is done where the group has come to rest.
TEST(GroupStop, OfAMotionInTwoChannelsKeepsEachAxisWithinItsLimits) {
    enum class Main { Line, Direct, Arc };
    constexpr Main kMains[] = {Main::Line, Main::Direct, Main::Arc};
    constexpr double kOffsetRunUp = 0.04;  // while the offset alone still speeds up
    constexpr double kRunUp = 0.08;
    constexpr double kLateRunUp = 0.16;  // the direct move beyond the group's velocity
    constexpr double kCruise = 0.45;
    for (const auto& [jerk, system] : {std::pair{0.0, Mcs}, {20000.0, Mcs}, {20000.0, Acs}}) {
        // Each channel keeps to half of what the axes bear.
        const GroupSetup setup = {
            .groupChanges = {{"groupMaxVelocity", 50}, {"groupMaxAcceleration", 200}, {"groupMaxJerk", jerk / 2}},
            .axisChanges = axesBearing(100, 400, jerk)};
        const How how = {.velocity = 50, .acceleration = 200, .jerk = jerk / 2, .system = system};
        for (const Main main : kMains) {
            for (const double at : {kOffsetRunUp, kRunUp, kLateRunUp, kCruise}) {
                for (const bool halt : {false, true}) {
                    constexpr const char* kNames[] = {"line", "direct move", "arc"};
                    SCOPED_TRACE(testing::Message()
                                 << (halt ? "halt" : "stop") << " at " << at << " over the "
                                 << kNames[static_cast<int>(main)] << ", jerk " << jerk << ", system " << system);
                    GroupModel model(2.0, setup);
                    switch (main) {
                    case Main::Line: model.line("main", model.from(0.01), {60, 0}, how); break;
                    case Main::Direct: model.direct("main", model.from(0.01), {60, 20}, how); break;
                    case Main::Arc: model.arc("main", model.from(0.01), {ThroughBorder, {20, 20}, {40, 0}}, how); break;
                    }
                    addOffsetAndStop(model, how, {0, 30}, 0.02, halt, at, jerk / 2);
                    const GroupLog log = model.run();
                    ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
                    // Braking, the group keeps to the stop's deceleration, or to the acceleration that it had.
                    const size_t stops = static_cast<size_t>(std::lround(at / kStep)) + 1;
                    Row had;
                    for (const Motion& axis : log.axes)
                        had.push_back(axis.acceleration[stops - 1]);
                    const double hardest = std::max(200.0, norm(had)) * (1 + 1e-6);
                    for (size_t i = 0; i < log.axes.size(); ++i) {
                        const Bounds bounds = {
                            .velocity = 100, .acceleration = 400, .jerk = jerk, .velocityTolerance = 5e-4};
                        EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
                        Bounds braking = bounds;
                        braking.acceleration = hardest;
                        braking.jerk = jerk / 2 * (1 + 1e-5);
                        braking.begin = stops;
                        EXPECT_TRUE(isSound(log.axes[i], braking)) << "axis " << i << " while it brakes";
                    }
                    const size_t done = log.doneAt("stop");
                    ASSERT_NE(done, kNever);
                    EXPECT_EQ(log.speed(done), 0);
                    EXPECT_TRUE(isAt(log.position(done), log.end(), 1e-7));
                    EXPECT_GT(log.speed(done - 2), 0);
                    EXPECT_EQ(log.groupState().back(), halt ? GroupStandby : GroupStopping);
                }
            }
        }
    }
}

// A stop or halt with Jerk 0 takes the group's jerk, or in a group without one the least that ramps its deceleration
// within the time in which the axes ramp theirs: along one channel's way, or along the sum's tangent and across it for
// two, each axis still keeps its own `MaxJerk`, where the group's lies above it and where the two brakings add up on it
// (1.2 to 1.5 times it before).
TEST(GroupStop, WithJerkZeroKeepsEachAxisWithinItsMaxJerk) {
    struct WithJerkZero {
        double groupJerk;
        Row main;  // relative, empty for none
        How mainHow;
        Row offset;  // relative, superimposed
        How offsetHow;
        double offsetAt;
        double at;
        bool halt;
    };
    const WithJerkZero cases[] = {
        {60000,
         {},
         {},
         {17.03603, -3.92453, 0.27153},
         {.velocity = 59.339, .acceleration = 836.94, .jerk = 4000, .system = Pcs},
         0.1,
         0.296,
         true},
        {60000,
         {29.22532, -10.89218, 18.52805},
         {.velocity = 140.243, .acceleration = 662.47, .jerk = 30000},
         {7.93538, 15.92803, -16.32806},
         {.velocity = 117.439, .acceleration = 653.02, .jerk = 15000},
         0.275,
         0.43,
         true},
        {0,
         {-0.6327, -33.09739, 36.86555},
         {.velocity = 92.796, .acceleration = 816.52, .jerk = 30000},
         {7.8945, 11.25609, -10.16793},
         {.velocity = 131.752, .acceleration = 262.54, .jerk = 15000},
         0.28,
         0.522,
         true},
        {60000,
         {53.12639, -15.71066, -59.89645},
         {.velocity = 75.405, .acceleration = 695.12, .jerk = 15000},
         {-4.69629, 3.38844, 11.36124},
         {.velocity = 142.128, .acceleration = 452.95, .jerk = 15000},
         0.278,
         0.304,
         false},
    };
    constexpr double kAxisJerk = 40000;
    for (const WithJerkZero& row : cases) {
        SCOPED_TRACE(testing::Message() << (row.halt ? "halt" : "stop") << " at " << row.at << ", group jerk "
                                        << row.groupJerk << (row.main.empty() ? ", offset alone" : ""));
        const GroupSetup setup = {.axes = 3,
                                  .nLinear = 3,
                                  .groupChanges = {{"groupMaxVelocity", 500},
                                                   {"groupMaxAcceleration", 5000},
                                                   {"groupMaxJerk", row.groupJerk}},
                                  .axisChanges = axesBearing(400, 4000, kAxisJerk)};
        GroupModel model(1.5, setup, 0.002);
        if (!row.main.empty()) {
            How how = row.mainHow;
            how.buffer = Aborts;
            how.relative = true;
            model.line("main", model.from(0.1), row.main, how);
        }
        How offset = row.offsetHow;
        offset.buffer = Aborts;
        offset.superimposed = offset.relative = true;
        model.line("offset", model.from(row.offsetAt), row.offset, offset);
        if (row.halt)
            model.groupHalt("stop", model.from(row.at));
        else
            model.groupStop("stop", model.from(row.at));
        const GroupLog log = model.run();
        ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
        ASSERT_NE(log.doneAt("stop"), kNever) << log.console;
        for (size_t i = 0; i < log.axes.size(); ++i)
            EXPECT_TRUE(isSound(
                log.axes[i],
                {.velocity = 400, .acceleration = 4000, .jerk = kAxisJerk * (1 + 1e-6), .velocityTolerance = 5e-4}))
                << "axis " << i;
    }
}
// Next to a pitch of 90 degrees a tilted frame turns the product's angles onto the machine's yaw and roll far faster
// than the product turns, and a line that creeps in its translations may turn those axes fast. A stop along the line
// keeps each of them within its own deceleration and jerk, as it brakes the translations within theirs.
TEST(GroupStop, NextToAPitchOf90DegreesUnderATiltedFrameKeepsEachAngleAxis) {
    struct Own {
        double velocity;
        double acceleration;  // and deceleration
        double jerk;
    };
    struct NextToThePole {
        const char* name;
        Row start;   // of the axes, angles in rad
        Own linear;  // of the three translations
        Own angle;   // of the three angle axes
        Row frame;   // the product's position where the axes start
        Row target;  // of the line, in PCS
        How line;
        double stopAt;
        double deceleration;
    };
    const NextToThePole cases[] = {
        {"a hair short of it, no jerk limit",
         {5.6153, -13.609, -13.1544, -0.049728, 1.5706963, -0.446493},
         {69.37, 2434.89, 0},
         {3.4685, 121.7445, 0},
         {29.2041, -12.863, -15.1704, 0, 0, 0},
         {62.9663, -3.73597, 4.2669, 0.583922, -0.542657, 0.219734},
         {.velocity = 69.31, .acceleration = 929.84, .system = Pcs},
         0.046,
         831.83},
        {"a thousandth short of it, the group's deceleration and jerk",
         {-12.7017, 12.9095, 2.17545, -0.546943, -1.5697963, 0.382861},
         {61.5366, 4684.99, 6015.36},
         {3.07683, 234.25, 300.768},
         {-2.2205, 18.4785, 16.515, 0, 0, 0},
         {13.2801, 61.37, 66.3135, 0.426856, 0.0875725, -0.255306},
         {.velocity = 44.959, .acceleration = 3891.31, .jerk = 1556.74, .system = Pcs},
         0.515,
         0},
        // Its braking along the line fits each angle axis's share as it starts, but not on its way: where it is not
        // walked through the angle axes, as where no transform is attached, an axis reaches 1.3 times its limit.
        {"two thousandths short of it, under a jerk limit",
         {-2.6565003726005667, 2.7430759342316442, 1.4512046306559618, -0.24257647430733481, 1.5684153435111106,
          0.017715813670738378},
         {92.361973608435051, 4524.763013028456, 8269.9576310006687},
         {92.361973608435051 / 20, 4524.763013028456 / 20, 8269.9576310006687 / 20},
         {-14.170410625617777, 8.7185811743962915, 9.6557413100208009, 0, 0, 0},
         {-7.8614915905338094, -7.9031621573048767, -38.494967168636443, 0.18052297241660786, 0.49594561816803828,
          -0.53831393776330949},
         {.velocity = 90.421133058292753,
          .acceleration = 1753.2765451082867,
          .jerk = 7098.6709571945221,
          .system = Pcs},
         0.27971295723192541,
         1095.0412286748281},
    };
    for (const NextToThePole& next : cases) {
        SCOPED_TRACE(next.name);
        std::vector<Own> bounds(3, next.linear);
        bounds.insert(bounds.end(), 3, next.angle);
        GroupSetup setup = {.axes = 6,
                            .nLinear = 3,
                            .start = next.start,
                            .groupChanges = {{"groupMaxVelocity", next.linear.velocity},
                                             {"groupMaxAcceleration", next.linear.acceleration},
                                             {"groupMaxJerk", next.linear.jerk}},
                            .axisChanges = {{"AxisKind", 0},
                                            {"SWLimitPos", 1e6},
                                            {"PositionMax", 2e6},
                                            {"SWLimitNeg", -1e6},
                                            {"PositionMin", -2e6}}};
        for (const Own& own : bounds)
            setup.eachAxisChanges.push_back(axesBearing(own.velocity, own.acceleration, own.jerk));
        GroupModel model(1.2, setup);
        model.setPosition("frame", 1, next.frame, Pcs);
        model.line("line", model.from(0.02), next.target, next.line);
        model.groupStop("stop", model.during(next.stopAt, 1.0), next.deceleration, 0);
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, bounds);
        const size_t done = log.doneAt("stop");
        EXPECT_NE(done, kNever) << "the stop ends with " << log.codeOf("stop");
        if (done != kNever) {
            EXPECT_EQ(log.speed(done), 0);
        }
    }
}

// A direct move under a tilted frame next to a pitch of 90 degrees runs straight in the axes, and an Aborting line in
// PCS lets it brake to rest along that way before it starts. A stop of that braking brakes it in the axes too: along
// the product's tangent the way bends onto the machine's yaw and roll, and no braking of it keeps them within their
// limits.
TEST(GroupStop, OfADirectMoveBrakingBeneathALineNextToAPitchOf90DegreesKeepsEachAxis) {
    struct Own {
        double velocity;
        double acceleration;  // and deceleration
        double jerk;
    };
    const Own linear = {102.83, 1996.39, 17406.8};
    const Own angle = {5.1414, 99.819, 870.34};
    std::vector<Own> bounds(3, linear);
    bounds.insert(bounds.end(), 3, angle);
    GroupSetup setup = {
        .axes = 6,
        .nLinear = 3,
        .start = {2.2754, 0.73996, 8.72175, 0.862397, -1.5207963, 0.019024},
        .groupChanges = {{"groupMaxVelocity", linear.velocity},
                         {"groupMaxAcceleration", linear.acceleration},
                         {"groupMaxJerk", linear.jerk}},
        .axisChanges = {
            {"AxisKind", 0}, {"SWLimitPos", 1e6}, {"PositionMax", 2e6}, {"SWLimitNeg", -1e6}, {"PositionMin", -2e6}}};
    for (const Own& own : bounds)
        setup.eachAxisChanges.push_back(axesBearing(own.velocity, own.acceleration, own.jerk));
    GroupModel model(0.8, setup);
    model.setPosition("frame", 1, {28.3559, 1.47154, -23.1983, 0, 0, 0}, Pcs);
    model.direct("move", model.from(0.02), {-13.718, -34.4489, -60.1541, 0.141501, -0.24332, -0.162326},
                 {.system = Pcs});
    model.line("line", model.from(178e-3), {10.6691, -35.6173, -35.9316, -0.471113, -0.118792, -0.014812},
               {.velocity = 34.274,
                .acceleration = 1755.9,
                .jerk = 11541.3,
                .system = Pcs,
                .buffer = Aborts,
                .relative = true});
    model.groupStop("stop", model.from(0.18), 1654.9, 5749.1);
    const GroupLog log = model.run();
    expectEachAxisWithinItsOwn(log, bounds);
    const size_t done = log.doneAt("stop");
    ASSERT_NE(done, kNever) << "the stop ends with " << log.codeOf("stop");
    EXPECT_EQ(log.speed(done), 0);
}

// An Aborting direct move under a frame tilted upright brakes the line that it takes over from along the product's
// way, walked through the angle axes, before it starts. A halt or stop of that braking along the same way runs on
// towards the pole, the gentler the further, and none keeps the yaw and the roll within their limits: the braking
// already under way then carries the group to rest, and the stop is done there while the direct move never starts.
TEST(GroupStop, OfTheBrakingBeforeADirectMoveNextToAPitchOf90DegreesLetsItRunOut) {
    struct Own {
        double velocity;
        double acceleration;  // and deceleration
    };
    const Own linear = {107.525254, 1063.72724};
    const Own angle = {3.65084872, 36.1171638};
    struct Bound {
        double velocity;
        double acceleration;
        double jerk;
    };
    std::vector<Bound> bounds(3, {linear.velocity, linear.acceleration, 0});
    bounds.insert(bounds.end(), 3, {angle.velocity, angle.acceleration, 0});
    GroupSetup setup = {
        .axes = 6,
        .nLinear = 3,
        .start = {100, 200, 300, 0.3, -1.57005552, 0.7},
        .groupChanges = {{"groupMaxVelocity", linear.velocity}, {"groupMaxAcceleration", linear.acceleration}},
        .axisChanges = {
            {"AxisKind", 0}, {"SWLimitPos", 1e6}, {"PositionMax", 2e6}, {"SWLimitNeg", -1e6}, {"PositionMin", -2e6}}};
    for (const Bound& own : bounds)
        setup.eachAxisChanges.push_back(axesBearing(own.velocity, own.acceleration, own.jerk));
    for (const bool halt : {true, false}) {
        SCOPED_TRACE(halt ? "halt" : "stop");
        GroupModel model(1.5, setup, 0.002);
        model.setPosition("frame", 1, {0, 0, 0, 0, 0, 0}, Pcs);
        model.line("line", model.from(0.02),
                   {33.6187063, 17.9046343, 21.9917187, 0.0472407736, -0.30610828, -0.20196165},
                   {.velocity = 104.262742, .acceleration = 373.951408, .system = Pcs});
        model.direct("move", model.from(0.76059907),
                     {-9.10171079, -38.3242409, 2.61115363, 0.249252808, -0.0712978701, 0.0387345017},
                     {.system = Pcs, .buffer = Aborts});
        constexpr double kWhileItBrakes = 0.8053;
        if (halt)
            model.groupHalt("stop", model.from(kWhileItBrakes));
        else
            model.groupStop("stop", model.during(kWhileItBrakes, 1.4));
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, bounds);
        const size_t done = log.doneAt("stop");
        ASSERT_NE(done, kNever) << "the stop ends with " << log.codeOf("stop");
        EXPECT_EQ(log.speed(done), 0);
        EXPECT_EQ(log.doneAt("move"), kNever);
        EXPECT_EQ(log.codeOf("move"), halt ? -722 : -703);
    }
}

// A halt or stop given in the same step as an Aborting line overtakes it, and brakes the direct move that runs along
// its tangent; that move, still speeding up, takes back its acceleration no faster than the axes bear along its way.
// In PCS a frame turned about z carries that way onto other axes than the product's own coordinates, so what they
// bear is judged on the machine's axes; in MCS, the same commands ask it of the coordinates themselves.
TEST(GroupHalt, GivenWithAnAbortingLineUnderATurnedFrameKeepsEachAxisWithinItsOwn) {
    struct Own {
        double velocity;
        double acceleration;
        double jerk;
    };
    const std::vector<Own> axes = {{50, 3000, 5000}, {100, 6000, 10000}, {50, 3000, 5000}};
    GroupSetup setup = {
        .axes = 3,
        .groupChanges = {{"groupMaxVelocity", 50}, {"groupMaxAcceleration", 3000}, {"groupMaxJerk", 5000}},
        .axisChanges = {{"AxisKind", 0}}};
    for (const Own& own : axes)
        setup.eachAxisChanges.push_back(axesBearing(own.velocity, own.acceleration, own.jerk));
    for (const int system : {Pcs, Mcs}) {
        for (const bool halt : {true, false}) {
            for (const bool lineFirst : {true, false}) {
                SCOPED_TRACE(testing::Message() << (halt ? "halt" : "stop") << (lineFirst ? " after" : " before")
                                                << " the line, system " << system);
                GroupModel model(3.0, setup);
                model.setPosition("frame", 1, {7.3, -6, -0.97}, Pcs);
                model.direct("move", model.from(0.02), {-50.3, -5.6, 0}, {.system = system});
                constexpr double kGivenTogetherAt = 0.102;  // s, the step in which the line and the halt come
                const auto addLine = [&] {
                    model.line("line", model.from(kGivenTogetherAt), {29, 18.6, 0},
                               {.velocity = 34,
                                .acceleration = 0,
                                .jerk = 4900,
                                .system = system,
                                .buffer = Aborts,
                                .relative = true});
                };
                const auto addStop = [&] {
                    const std::string execute =
                        halt ? model.from(kGivenTogetherAt) : model.during(kGivenTogetherAt, 0.8);
                    if (halt)
                        model.groupHalt("stop", execute, 0, 2070);
                    else
                        model.groupStop("stop", execute, 0, 2070);
                };
                if (lineFirst) {
                    addLine();
                    addStop();
                } else {
                    addStop();
                    addLine();
                }
                const GroupLog log = model.run();
                expectEachAxisWithinItsOwn(log, axes);
                // A line after a halt takes over from it; a stop, which holds the group, refuses it.
                const std::string last = lineFirst || !halt ? "stop" : "line";
                const size_t done = log.doneAt(last);
                ASSERT_NE(done, kNever) << last << " ends with " << log.codeOf(last);
                EXPECT_EQ(log.speed(done), 0);
            }
        }
    }
}

// Where the main motion has ended, a stop or halt brakes what the superimposed channel moves alone. A superimposed
// direct move runs at its axes' limits, beyond the group's velocity: still speeding up there, the braking takes its
// acceleration back within the stop's jerk, and never steps it away.
TEST(GroupStop, OfASuperimposedMotionAloneBeyondTheGroupsVelocityKeepsTheJerk) {
    constexpr double kJerk = 20000;
    const GroupSetup setup = {
        .groupChanges = {{"groupMaxVelocity", 50}, {"groupMaxAcceleration", 200}, {"groupMaxJerk", kJerk / 2}},
        .axisChanges = axesBearing(100, 400, kJerk)};
    for (const int system : {Mcs, Acs}) {
        for (const bool mainEnded : {false, true}) {
            for (const double runUp : {0.19, 0.24}) {
                for (const bool halt : {false, true}) {
                    const double offsetAt = mainEnded ? 0.2 : 0.01;
                    const double at = offsetAt + runUp;
                    SCOPED_TRACE(testing::Message() << (halt ? "halt" : "stop") << " at " << at << ", system " << system
                                                    << (mainEnded ? ", after a main line" : ""));
                    GroupModel model(1.5, setup);
                    if (mainEnded)
                        model.line("main", model.from(0.01), {1, 0}, {.system = system});
                    model.direct("offset", model.from(offsetAt), {60, 20}, {.system = system, .superimposed = true});
                    if (halt)
                        model.groupHalt("stop", model.from(at));
                    else
                        model.groupStop("stop", model.from(at));
                    const GroupLog log = model.run();
                    const size_t stops = static_cast<size_t>(std::lround(at / kStep));
                    ASSERT_GT(log.speed(stops), 50);
                    ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
                    for (size_t i = 0; i < log.axes.size(); ++i)
                        EXPECT_TRUE(isSound(log.axes[i], {.velocity = 100,
                                                          .acceleration = 400,
                                                          .jerk = kJerk * (1 + 1e-5),
                                                          .velocityTolerance = 5e-4}))
                            << "axis " << i;
                    const size_t done = log.doneAt("stop");
                    ASSERT_NE(done, kNever);
                    EXPECT_TRUE(isAt(log.position(done), log.end(), 1e-7) && log.speed(done) == 0);
                }
            }
        }
    }
}

// A line that brakes to its end leaves the sum little speed along its tangent, while a superimposed line that has just
// begun across it gives the sum a large acceleration across: the part across takes longer to come to rest than the
// tangent. The stop or halt is done, and the halt gives the group back, only where the whole group rests.
TEST(GroupStop, OfTwoChannelsIsDoneOnlyWhereThePartAcrossHasComeToRest) {
    constexpr double kJerk = 20000;
    const GroupSetup setup = {
        .groupChanges = {{"groupMaxVelocity", 50}, {"groupMaxAcceleration", 200}, {"groupMaxJerk", kJerk / 2}},
        .axisChanges = axesBearing(100, 400, kJerk)};
    const How how = {.velocity = 50, .acceleration = 200, .jerk = kJerk / 2};
    GroupModel alone(1.0, setup);
    alone.line("main", alone.from(0.01), {5, 0}, how);
    const size_t end = alone.run().doneAt("main");
    ASSERT_NE(end, kNever);
    constexpr double kOffsetLead = 0.005;  // the superimposed line starts this long before the stop
    for (const size_t before : {5, 7, 10}) {
        for (const bool halt : {false, true}) {
            SCOPED_TRACE(testing::Message() << (halt ? "halt " : "stop ") << before << " steps before the end");
            const double at = static_cast<double>(end - before) * kStep;
            GroupModel model(1.0, setup);
            model.line("main", model.from(0.01), {5, 0}, how);
            addOffsetAndStop(model, how, {0, 30}, at - kOffsetLead, halt, at, kJerk / 2);
            const GroupLog log = model.run();
            ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
            for (size_t i = 0; i < log.axes.size(); ++i)
                EXPECT_TRUE(isSound(
                    log.axes[i],
                    {.velocity = 100, .acceleration = 400, .jerk = kJerk * (1 + 1e-5), .velocityTolerance = 5e-4}))
                    << "axis " << i;
            const size_t done = log.doneAt("stop");
            ASSERT_NE(done, kNever);
            EXPECT_EQ(log.speed(done), 0);
            EXPECT_TRUE(isAt(log.position(done), log.end(), 1e-7));
            const size_t givenBack = firstEqual(log.groupState(), GroupStandby, end - before);
            EXPECT_EQ(givenBack == kNever, !halt);
            if (halt && givenBack != kNever) {
                EXPECT_TRUE(isAt(log.position(givenBack), log.end(), 1e-7));
            }
        }
    }
}

// A line along one axis still speeds up while a superimposed line along the other already brakes, each at the group's
// acceleration, which both axes bear with little to spare: the sum's acceleration lies on the diagonal. Braking, the
// tangent and the part across it together may turn that acceleration onto one axis; each axis keeps what it bears,
// with a jerk limit and without one, where the acceleration steps away.
TEST(GroupStop, OfTwoChannelsKeepsEachAxisWithinItsOwnAccelerationWhereTheSumTurnsOntoIt) {
    for (const auto& [acceleration, deceleration] : {std::pair{250.0, 250.0}, {250.0, 400.0}, {400.0, 250.0}}) {
        for (const double jerk : {0.0, 20000.0}) {
            Params axes = axesBearing(200, acceleration, 2 * jerk);
            axes.insert(axes.end(), {{"MaxDecelerationSystem", deceleration}, {"MaxDecelerationAppl", deceleration}});
            const GroupSetup setup = {
                .groupChanges = {{"groupMaxVelocity", 100}, {"groupMaxAcceleration", 200}, {"groupMaxJerk", jerk}},
                .axisChanges = axes};
            const How how = {.velocity = 100, .acceleration = 200, .jerk = jerk};
            for (const bool alongX : {true, false}) {
                for (const double at : {0.42, 0.48}) {
                    for (const bool halt : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << (halt ? "halt" : "stop") << " at " << at << ", jerk " << jerk
                                     << ", the line along " << (alongX ? 'x' : 'y') << ", axes bearing " << acceleration
                                     << " and " << deceleration);
                        GroupModel model(1.5, setup);
                        model.line("main", model.from(0.01), alongX ? Row{60, 0} : Row{0, 60}, how);
                        addOffsetAndStop(model, how, alongX ? Row{0, 30} : Row{-30, 0}, 0.02, halt, at, jerk);
                        const GroupLog log = model.run();
                        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
                        for (size_t i = 0; i < log.axes.size(); ++i)
                            EXPECT_TRUE(isSound(log.axes[i], {.velocity = 200,
                                                              .acceleration = acceleration,
                                                              .deceleration = deceleration,
                                                              .jerk = 2 * jerk * (1 + 1e-5),
                                                              .velocityTolerance = 5e-4}))
                                << "axis " << i;
                        const size_t done = log.doneAt("stop");
                        EXPECT_NE(done, kNever);
                        if (done != kNever) {
                            EXPECT_TRUE(isAt(log.position(done), log.end(), 1e-7) && log.speed(done) == 0);
                        }
                    }
                }
            }
        }
    }
}

// A stop of both channels brakes their sum along its tangent, and the turning across it comes to rest as an offset of
// the group's own. The halt is Done with that offset's last sample, which moves the axes by less than a rest's
// tolerance: once the axes stand, not a step before.
TEST(GroupHalt, OfASumIsDoneWithTheLastSampleOfTheTurningThatComesToRest) {
    constexpr double kStep = 0.002;
    GroupModel model(2,
                     {.axes = 3,
                      .nLinear = 3,
                      .start = {-28.683203923496457, -3.4802376241526503, -11.22811976399337},
                      .groupChanges = {{"groupMaxVelocity", 500}, {"groupMaxAcceleration", 5000}, {"groupMaxJerk", 0}},
                      .axisChanges = axesBearing(400, 4000, 40000)},
                     kStep);
    // The offset joins the line as it speeds up, and the halt comes while both move.
    constexpr double kLineAt = 0.1;
    constexpr double kOffsetAt = kLineAt + 0.019;
    constexpr double kHaltAt = 0.23;
    model.line("main", model.from(kLineAt), {-17.34071, -56.84652, -28.51988},
               {.velocity = 138.307, .acceleration = 409.34, .jerk = 4000, .buffer = Aborts, .relative = true});
    model.line("offset", model.from(kOffsetAt), {8.92404, 14.08366, 7.33928},
               {.velocity = 85.459,
                .acceleration = 173.83,
                .jerk = 30000,
                .buffer = Aborts,
                .superimposed = true,
                .relative = true});
    model.groupHalt("halt", model.from(kHaltAt), 1236.6, 0);
    const GroupLog log = model.run();
    const size_t done = log.doneAt("halt");
    ASSERT_NE(done, kNever) << log.codeOf("halt") << log.console;
    for (size_t i = 0; i < log.axes.size(); ++i)
        EXPECT_EQ(log.axes[i].position[done], log.axes[i].position.back()) << "axis " << i << " moves after Done";
    EXPECT_TRUE(runsSmoothly(log, {.velocity = 400, .acceleration = 4000, .jerk = 40000, .velocityTolerance = 5e-4}));
}

// A halt given with an Aborting arc while a direct move brakes: the last samples of its braking move the axes by less
// than a rest's tolerance. Where the group runs before its axes, the stop reads the axes' slots after they have shifted
// them; in either order it is Done in the step in which they put out the last of it, a step sooner before them.
TEST(GroupHalt, IsDoneWithTheLastSampleOfItsBrakingInEitherBlockOrder) {
    for (const double haltAt : {0.123, 0.143, 0.153}) {
        SCOPED_TRACE(testing::Message() << "halt at " << haltAt);
        std::vector<GroupLog> logs;
        for (const bool groupFirst : {false, true}) {
            GroupModel model(0.6, {.groupChanges = {{"groupMaxAcceleration", 1000}, {"groupMaxJerk", 20000}},
                                   .axisChanges = axesBearing(200, 4000, 0),
                                   .groupFirst = groupFirst});
            model.direct("move", model.from(0.01), {0, -20}, {.relative = true});
            model.arc("arc", model.from(haltAt), {AboutCentre, {0, 10}, {10, 10}},
                      {.velocity = 30, .acceleration = 300, .buffer = Aborts, .relative = true});
            model.groupHalt("halt", model.from(haltAt), 500);
            logs.push_back(model.run());
            const GroupLog& log = logs.back();
            const size_t done = log.doneAt("halt");
            ASSERT_NE(done, kNever) << log.console;
            for (size_t i = 0; i < log.axes.size(); ++i)
                EXPECT_EQ(log.axes[i].position[done], log.axes[i].position.back())
                    << "axis " << i << " moves after Done" << (groupFirst ? ", group first" : "");
        }
        EXPECT_EQ(logs[1].doneAt("halt"), logs[0].doneAt("halt") - 1);
    }
}

// An Aborting direct move over a path runs beside the path's braking, which the group runs out as its own offset. A
// halt given as both come to rest is Done in the step in which the axes first stand, although the group lets go of
// that offset only later: its samples to come stand where the axes are.
TEST(GroupHalt, BesideTheOffsetThatTheGroupRunsOutIsDoneWhenTheAxesFirstStand) {
    std::vector<GroupLog> logs;
    for (const bool groupFirst : {false, true}) {
        SCOPED_TRACE(groupFirst ? "group first" : "axes first");
        GroupModel model(0.4, {.groupChanges = {{"groupMaxAcceleration", 1000}, {"groupMaxJerk", 50000}},
                               .axisChanges = axesBearing(200, 4000, 0),
                               .groupFirst = groupFirst});
        model.path(
            "path", model.from(0.01),
            {.points = {{0, 0}, {-0.365, 0}, {-0.73, -2.9734}, {-1.095, -5.9468}, {-1.46, -11.8936}, {-1.825, -14.867}},
             .knots = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
             .totalTime = 0,
             .rampTime = 0,
             .lawTimes = {0, 1}});
        model.direct("move", model.from(175e-3), {-12.852, -29.89}, {.buffer = Aborts, .relative = true});
        model.groupHalt("halt", model.from(198e-3), 1000);
        logs.push_back(model.run());
        const GroupLog& log = logs.back();
        const size_t done = log.doneAt("halt");
        ASSERT_NE(done, kNever) << log.console;
        EXPECT_EQ(log.speed(done), 0);
        EXPECT_GT(log.speed(done - 1), 0) << "the axes stand already in step " << done - 1;
        EXPECT_TRUE(isAt(log.position(done), log.end(), 0));
    }
    EXPECT_EQ(logs[1].doneAt("halt"), logs[0].doneAt("halt") - 1);
}

// A stop's braking along an arc may end a hair after a sample: that sample then lies a rounding away from the end that
// the plan puts out a sample later, and the axes already stand there. The stop is Done in that step, in either order.
TEST(GroupStop, OfAnArcIsDoneWhereItsBrakingEndsAHairAfterASample) {
    std::vector<GroupLog> logs;
    for (const bool groupFirst : {false, true}) {
        SCOPED_TRACE(groupFirst ? "group first" : "axes first");
        GroupModel model(0.6, {.axes = 3,
                               .nLinear = 3,
                               .start = {-132.512, 129.458, 130},
                               .groupChanges = {{"groupMaxAcceleration", 1000}, {"groupMaxJerk", 20000}},
                               .groupFirst = groupFirst});
        model.arc("arc", model.from(0.01),
                  {.mode = AboutCentre,
                   .aux = {-99.18018289849012, 129.458, 130},
                   .end = {-67.06018937313699, 138.36395571624854, 130}},
                  {.velocity = 83.27958860709025, .acceleration = 1000, .jerk = 20000, .buffer = Aborts});
        model.groupStop("stop", model.from(0.074), 275.1009465993847, 16678.45140736703);
        logs.push_back(model.run());
        const GroupLog& log = logs.back();
        const size_t done = log.doneAt("stop");
        ASSERT_NE(done, kNever) << log.console;
        EXPECT_EQ(log.speed(done), 0);
        EXPECT_GT(log.speed(done - 1), 0) << "the axes stand already in step " << done - 1;
        EXPECT_TRUE(isAt(log.position(done), log.end(), 1e-12));
    }
    EXPECT_EQ(logs[1].doneAt("stop"), logs[0].doneAt("stop") - 1);
}

// A superimposed line given behind the halt in the same step moves the axes on; the halt has nothing to brake in the
// main channel and is Done in the step after it in either order, which where the group runs after its axes still
// shows them standing.
TEST(GroupHalt, OfAStandingGroupWithASuperimposedLineBehindItIsDoneInTheStepAfter) {
    for (const bool groupFirst : {false, true}) {
        SCOPED_TRACE(groupFirst ? "group first" : "axes first");
        GroupModel model(1.0, {.groupFirst = groupFirst});
        model.groupHalt("halt", model.from(0.2));
        model.line("offset", model.from(0.2), {6, 0}, {.buffer = Aborts, .superimposed = true, .relative = true});
        const GroupLog log = model.run();
        const size_t given = firstSet(log.status("halt").busy);
        EXPECT_EQ(log.doneAt("halt"), given + 1);
        if (!groupFirst) {
            EXPECT_EQ(log.speed(given + 1), 0);
        }
        EXPECT_TRUE(arrives(log, "offset", {6, 0}));
    }
}

}  // namespace
}  // namespace qor::test
