// Linear and direct moves, and the client protocol that every move shares.
#include <functional>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

TEST(GroupLine, StaysOnItsSegmentAndTakesTheShortestTime) {
    const struct {
        const char* what;
        GroupSetup setup;
        Row target;
        How how;
        double time;
        double acceleration = 200;
    } cases[] = {
        {"trapezoid", {}, {30, 40}, {}, 50.0 / 50 + 50.0 / 200},
        {"triangle in ACS", {.start = {1, 1}}, {-2, 5}, {.system = Acs}, 2 * std::sqrt(5.0 / 200)},
        {"jerk-limited", {.axes = 3, .nLinear = 3}, {20, -40, 40}, {.jerk = 2000}, 60.0 / 50 + 0.25 + 0.1},
        {"the group's limits", {}, {0, 80}, {.velocity = 0, .acceleration = 0}, 0.8 + 0.25, 400},
        {"an angle keeps up", {.axes = 3}, {30, 40, 100}, {}, 1.25, 400},
        {"an angle alone", {.axes = 3}, {0, 0, 50}, {}, 1.25},
        {"before its axes", {.groupFirst = true}, {30, 40}, {}, 1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupModel model(1.7, c.setup);
        model.line("move", model.from(0.01), c.target, c.how);
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, c.acceleration, c.how.jerk));
        ASSERT_TRUE(arrives(log, "move", c.target));
        EXPECT_LT(strayFromSegment(log, log.position(0), c.target), 1e-9);
        // Where the group runs before its axes, they show the end a step sooner.
        const double lead = c.setup.groupFirst ? 0.5 : 1.5;
        EXPECT_NEAR(static_cast<double>(log.doneAt("move") - 10) * kStep, c.time + lead * kStep, 0.51 * kStep);
        EXPECT_EQ(firstEqual(log.groupState(), GroupMoving), 11U);
        // Where the group runs before its axes, they show the end a step before it lets go of them.
        EXPECT_EQ(firstEqual(log.groupState(), GroupStandby, 11), log.doneAt("move") + (c.setup.groupFirst ? 1 : 0));
        EXPECT_EQ(log.axes[0].state[500 * (c.time > 1) + 20], InGroup);
        EXPECT_EQ(log.axes[0].state.back(), Standstill);
        EXPECT_TRUE(isAt(log.array("group:1", 200), log.position(c.setup.groupFirst ? 199 : 200), 0));
    }
}

// A line measures its length in its translations, and an arc its length along the circle, so a further coordinate that
// goes further than they do moves faster than the path. Each row asks of one such axis more than it bears at the
// command's own limits: the path runs slower there, every axis keeps its own, and the move still ends at its target.
TEST(GroupLine, RunsSlowerWhereAFurtherCoordinateWouldOutrunItsAxis) {
    struct Own {
        double velocity;
        double acceleration;
        double jerk;
    };
    constexpr Own kFree = {400, 4000, 0};
    constexpr How kAtHalfSpeed = {.velocity = 50, .acceleration = 200};
    const auto setupOf = [](int axes, int nLinear, const std::vector<Own>& own, const Params& group) {
        GroupSetup setup = {.axes = axes, .nLinear = nLinear, .groupChanges = group};
        for (const Own& axis : own)
            setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
        return setup;
    };
    const struct {
        const char* what;
        int axes;
        int nLinear;
        std::vector<Own> own;
        std::function<void(GroupModel&)> commands;
        Row end;
        Params group = {};
    } cases[] = {
        // The angle goes five times as far as the translations: 250 against 100, and an acceleration of 1000.
        {"a line from rest",
         4,
         3,
         {kFree, kFree, kFree, {100, 800, 0}},
         [&](GroupModel& model) {
             model.line("last", 1, {30, 40, 0, 250}, kAtHalfSpeed);
         },
         {30, 40, 0, 250}},
        {"a line with a jerk limit",
         4,
         3,
         {kFree, kFree, kFree, {100, 800, 6000}},
         [&](GroupModel& model) {
             model.line("last", 1, {30, 40, 0, 250}, {.velocity = 50, .jerk = 2000});
         },
         {30, 40, 0, 250}},
        // Half a circle of radius 10, 31.4 long, while the third coordinate rises by 150.
        {"a helix",
         3,
         2,
         {kFree, kFree, {100, 800, 0}},
         [&](GroupModel& model) {
             model.arc("last", 1, {AboutCentre, {-10, 0}, {-20, 0, 150}}, kAtHalfSpeed);
         },
         {-20, 0, 150}},
        // The line itself keeps the angle's acceleration, 1000; a halt at the group's 400 would ask 2000 of it.
        {"a halt",
         4,
         3,
         {kFree, kFree, kFree, {400, 1100, 0}},
         [&](GroupModel& model) {
             model.line("line", 1, {60, 80, 0, 500}, kAtHalfSpeed);
             model.groupHalt("last", model.from(1.0));
         },
         {}},
        // In ACS the corner measures its legs in all coordinates, the lines only in their translations. The third
        // axis goes twice as far as they do and bears 120, so the first line runs at 60 and enters the corner so.
        {"a corner in ACS",
         3,
         2,
         {kFree, kFree, {120, 4000, 0}},
         [&](GroupModel& model) {
             model.line("line", 1, {40, 0, 80}, {.velocity = 100, .acceleration = 200, .system = Acs});
             model.line("last", 1, {40, 40, 160},
                        {.velocity = 100,
                         .acceleration = 200,
                         .system = Acs,
                         .buffer = BlendsPrevious,
                         .transition = CornerDistance,
                         .parameter = 10});
         },
         {40, 40, 160}},
        // The translations go straight on while the angle goes on at twice its share of the way: passed at speed,
        // the junction would step the angle's velocity from 50 to 100. The corner takes it round instead.
        {"a corner straight on in the translations",
         4,
         3,
         {kFree, kFree, kFree, {150, 1500, 0}},
         [&](GroupModel& model) {
             model.line("line", 1, {40, 0, 0, 40}, kAtHalfSpeed);
             model.line("last", 1, {80, 0, 0, 120},
                        {.velocity = 50,
                         .acceleration = 200,
                         .buffer = BlendsLow,
                         .transition = CornerDistance,
                         .parameter = 5});
         },
         {80, 0, 0, 120}},
        // Handed over by superposition from a helix, the line's limits are bounded per unit of its own length, which
        // counts only its translations.
        {"a hand-over from a helix",
         4,
         2,
         {{115, 1250, 0}, {119, 1200, 0}, {128, 1134, 0}, {102, 1122, 0}},
         [&](GroupModel& model) {
             model.arc("arc", 1, {AboutCentre, {-30, 0}, {-60, 0, -139, 36}}, {.velocity = 65, .acceleration = 716});
             model.line("last", 1, {-76, -31, -42, 118},
                        {.velocity = 71.6,
                         .acceleration = 672,
                         .buffer = BlendsLow,
                         .transition = HandOver,
                         .parameter = 0.31});
         },
         {-76, -31, -42, 118},
         {{"groupMaxVelocity", 102}, {"groupMaxAcceleration", 1122}}},
        // The fourth axis cruises at its velocity, 146, and an Aborting line drives it on that way. From where the
        // braking rests the new way bears a little less than the velocity that the two shared their ramps for: run
        // up at its share, the line would reach its lower velocity before the braking has come to rest, and the sum
        // would pass 146 by 1.2e-4 of it.
        {"an abort beside an axis that cruises at its velocity",
         4,
         3,
         {{123.6, 1134, 0}, {94.6, 1052, 0}, {108.3, 1251, 0}, {146.1, 1031, 0}},
         [&](GroupModel& model) {
             model.line("line", 1, {32.612, -27.548, 15.157, -90.376},
                        {.velocity = 93, .acceleration = 680, .system = Acs});
             model.line("last", model.from(0.276), {43.447, -7.157, 15.987, -123.689},
                        {.velocity = 94.56, .acceleration = 372, .system = Acs, .buffer = Aborts});
         },
         {43.447, -7.157, 15.987, -123.689},
         {{"groupMaxVelocity", 94.56}, {"groupMaxAcceleration", 1031}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupModel model(6.0, setupOf(c.axes, c.nLinear, c.own, c.group));
        c.commands(model);
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, c.own);
        if (c.end.empty())
            EXPECT_TRUE(log.doneAt("last") != kNever) << log.console;
        else
            EXPECT_TRUE(arrives(log, "last", c.end));
    }
}

TEST(GroupDirect, RunsAtTheLimitsOfTheAxisThatGoesFurthest) {
    for (const int system : {Acs, Mcs, Pcs}) {
        GroupModel model(
            1.0,
            {.axisChanges = {{"MaxVelocityAppl", 100}, {"MaxAccelerationAppl", 500}, {"MaxDecelerationAppl", 1000}}});
        model.direct("move", 1, {-60, 30}, {.system = system});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 990));
        ASSERT_TRUE(arrives(log, "move", {-60, 30}));
        EXPECT_LT(strayFromSegment(log, {0, 0}, {-60, 30}), 1e-9);
        EXPECT_NEAR(largestMagnitude(log.axes[0].velocity), 99, 1e-9);
        EXPECT_NEAR(static_cast<double>(log.doneAt("move")) * kStep, 60.0 / 99 + 0.1 + 0.05, 2 * kStep);
    }
}

TEST(GroupClient, QueuedCommandsRunInOrderAndRelativeOnesAddUp) {
    GroupModel model(3.0);
    const Rows ends = {{5, 0}, {5, 0}, {5, 6}, {2, 6}, {3, 7}, {3, 2}};
    model.line("0", 1, {5}, {});  // a short array is padded with zeros
    model.line("1", 1, {0, 0}, {.relative = true});
    model.direct("2", 1, {0, 6}, {.system = Acs, .relative = true});
    model.line("3", 1, {2, 6}, {.ports = true});
    model.line("4", 1, {1, 1}, {.system = Pcs, .relative = true});
    model.line("5", 1, {3, 2});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 4000));
    for (size_t i = 0; i < ends.size(); ++i) {
        const std::string name = std::to_string(i);
        ASSERT_TRUE(arrives(log, name, ends[i])) << i;
        EXPECT_EQ(countSet(log.status(name).busy), log.doneAt(name));
        // "1" has nothing to do where "0" ends: it is Done with it, without ever being Active.
        if (i == 1) {
            EXPECT_EQ(log.doneAt("1"), log.doneAt("0"));
            EXPECT_EQ(countSet(log.status(name).active), 0U);
        } else if (i == 2) {
            EXPECT_GT(firstSet(log.status(name).active), log.doneAt("1"));
        } else {
            EXPECT_EQ(firstSet(log.status(name).active), i > 0 ? log.doneAt(std::to_string(i - 1)) : 0) << i;
        }
    }
    EXPECT_EQ(log.timesPrinted("attach axes"), 1U);
}

TEST(GroupClient, AFollowerMovesInWhicheverStepItArrives) {
    for (int step = 310; step < 325; ++step) {
        GroupModel model(1.0);
        model.line("first", 1, {5, 0});
        model.line("second", model.from(step * kStep), {5, 5});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log)) << step;
        EXPECT_TRUE(arrives(log, "first", {5, 0})) << step;
        EXPECT_TRUE(arrives(log, "second", {5, 5})) << step;
        const size_t planned = std::max<size_t>(step + 1, log.doneAt("first"));
        EXPECT_EQ(firstSet(log.axes[1].velocity), planned + 1) << step;
    }
}

// Where the group runs before its axes, they put out in each step the sample that it wrote for the next one: the whole
// motion comes a step sooner, and so must Done, in the step in which the axes show the command's end. At a halt's end
// they stand, and a follower moves only in the step after. A halt that comes while the group stands, or in the last
// step of a braking, is Done in the step after it in either order. A hand-over by superposition ends beside the
// follower, and the group lets go of a superimposed command two steps after its end.
TEST(GroupClient, IsDoneInTheStepInWhichTheAxesShowItsEndInEitherBlockOrder) {
    const Row kRest = {};
    const struct {
        const char* what;
        void (*commands)(GroupModel&);
        Row end;                // where the axes are at Done; kRest: standing still there
        bool judgesEnd = true;  // false: the two orders are only compared
    } cases[] = {
        {"a line before a buffered line",
         [](GroupModel& m) {
             m.line("a", m.from(0.01), {10, 5});
             m.line("b", m.from(0.01), {30, 30});
         },
         {10, 5}},
        {"the last line, with jerk",
         [](GroupModel& m) {
             m.line("a", m.from(0.01), {20, -10}, {.jerk = 2000});
         },
         {20, -10}},
        {"a line blending into a direct move",
         [](GroupModel& m) {
             m.line("a", m.from(0.01), {10, 5});
             m.direct("b", m.from(0.01), {-10, 20}, {.buffer = BlendsNext});
         },
         {10, 5}},
        {"an arc before a line",
         [](GroupModel& m) {
             m.arc("a", m.from(0.01), {.mode = AboutCentre, .aux = {10, 0}, .end = {10, 10}});
             m.line("b", m.from(0.01), {30, 30});
         },
         {10, 10}},
        {"a path before a line",
         [](GroupModel& m) {
             m.path("a", m.from(0.01),
                    {.points = {{0, 0}, {2, 0}, {4, 1}, {6, 2}, {8, 4}, {10, 5}},
                     .totalTime = 0,
                     .rampTime = 0,
                     .lawTimes = {0, 1}});
             m.line("b", m.from(0.01), {30, 30});
         },
         {10, 5}},
        // The path has hardly moved in its first sample: the stop finds nothing to brake, and the path stands.
        {"a stop in the first step of a path",
         [](GroupModel& m) {
             m.path("move", m.from(0.01),
                    {.points = {{0, 0}, {0.4, 0}, {0.8, 0.2}, {1.2, 0.4}, {1.6, 0.8}, {2, 1}},
                     .totalTime = 0,
                     .rampTime = 0,
                     .lawTimes = {0, 1}});
             m.groupStop("a", m.during(0.011, 0.05));
         },
         kRest},
        {"a halt on the way, before a line",
         [](GroupModel& m) {
             m.line("move", m.from(0.01), {40, 0});
             m.groupHalt("a", m.from(0.2));
             m.line("b", m.from(0.3), {0, 20});
         },
         kRest},
        {"a stop released while it brakes, before a line",
         [](GroupModel& m) {
             m.line("move", m.from(0.01), {40, 0});
             m.groupStop("a", m.during(0.2, 0.25));
             m.line("b", m.from(0.6), {0, 20});
         },
         kRest},
        {"a halt of a group at rest, before a line",
         [](GroupModel& m) {
             m.groupHalt("a", m.from(0.01));
             m.line("b", m.from(0.01), {0, 20});
         },
         kRest},
        // Nothing to do where the line ahead ends: it ends with that line, before it moves up in the queue.
        {"a buffered line with nothing to do, behind a line",
         [](GroupModel& m) {
             m.line("move", m.from(0.01), {12, 16}, {.velocity = 60, .acceleration = 400, .system = Pcs});
             m.line("a", m.from(0.43), {12, 16}, {.velocity = 40, .acceleration = 400});
         },
         {12, 16}},
        {"a blending line with nothing to do, behind a line",
         [](GroupModel& m) {
             m.line("move", m.from(0.01), {12, 16}, {.velocity = 60, .acceleration = 400, .system = Pcs});
             m.line("a", m.from(0.43), {12, 16}, {.velocity = 40, .acceleration = 400, .buffer = BlendsPrevious});
         },
         {12, 16}},
        {"a line whose plan ends on a sample",
         [](GroupModel& m) {
             m.line("a", m.from(0.01), {30, 40}, {.velocity = 40, .acceleration = 400});
         },
         {30, 40}},
        {"a line whose plan ends on a sample, before a buffered line",
         [](GroupModel& m) {
             m.line("a", m.from(0.01), {-30, 40}, {.velocity = 40, .acceleration = 400});
             m.line("b", m.from(0.01), {0, 0});
         },
         {-30, 40}},
        {"a halt whose braking ends on a sample",
         [](GroupModel& m) {
             m.line("move", m.from(0.01), {60, 0}, {.velocity = 40, .acceleration = 400});
             m.groupHalt("a", m.from(0.4), 400);
         },
         kRest},
        // Given while the halt ahead of it puts out its last braking sample: the axes stand in the next step.
        {"a halt given in the last braking step of a halt, before a line",
         [](GroupModel& m) {
             m.line("move", m.from(0.01), {40, 0});
             m.groupHalt("first", m.from(0.2));
             m.groupHalt("a", m.from(0.295));
             m.line("b", m.from(0.3), {0, 20});
         },
         kRest},
        {"a stop given in the last braking step of a halt, before a line",
         [](GroupModel& m) {
             m.line("move", m.from(0.01), {40, 0});
             m.groupHalt("first", m.from(0.2));
             m.groupStop("a", m.during(0.295, 0.35));
             m.line("b", m.from(0.4), {0, 20});
         },
         kRest},
        {"a halt of a group at rest, with a superimposed line given a step later",
         [](GroupModel& m) {
             m.groupHalt("a", m.from(0.3));
             m.line("b", m.from(0.301), {5, 5}, {.superimposed = true, .relative = true});
         },
         kRest},
        {"a line that hands over by superposition",
         [](GroupModel& m) {
             m.line("a", m.from(0.01), {30, 0});
             m.line("b", m.from(0.01), {30, 30}, {.buffer = BlendsPrevious, .transition = HandOver, .parameter = 0.5});
         },
         kRest, false},
        {"a superimposed line, released two steps after its end",
         [](GroupModel& m) {
             m.line("a", m.from(0.01), {5, 5}, {.superimposed = true, .relative = true});
         },
         kRest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<GroupLog> logs;
        for (const bool groupFirst : {false, true}) {
            GroupModel model(1.5, {.groupFirst = groupFirst});
            c.commands(model);
            logs.push_back(model.run());
            const GroupLog& log = logs.back();
            const size_t done = log.doneAt("a");
            ASSERT_NE(done, kNever) << log.console;
            if (!c.judgesEnd)
                continue;
            SCOPED_TRACE(groupFirst ? "group first" : "axes first");
            if (c.end == kRest) {
                EXPECT_TRUE(isAt(log.velocity(done), {0, 0}, 0)) << "moves in step " << done;
                // Unless the group stood when the command came, it still moved a step before.
                const bool soonest = done == firstSet(log.status("a").busy) + 1;
                EXPECT_TRUE(soonest || log.speed(done - 1) > 0) << "already at rest in step " << done - 1;
            } else {
                EXPECT_TRUE(isAt(log.position(done), c.end, 1e-9)) << "in step " << done;
                EXPECT_FALSE(isAt(log.position(done - 1), c.end, 1e-12)) << "already in step " << done - 1;
            }
        }
        const GroupLog& after = logs[0];
        const GroupLog& before = logs[1];
        // A command is Done in the step after its start at the soonest, which may be the first in which the axes show
        // its end in either order.
        const size_t soonest = firstSet(before.status("a").busy) + 1;
        EXPECT_EQ(before.doneAt("a"), std::max(after.doneAt("a") - 1, soonest));
        for (size_t k = 0; k + 1 < after.size(); ++k)
            ASSERT_TRUE(isAt(before.position(k), after.position(k + 1), 1e-12)) << "step " << k;
    }
}

TEST(GroupClient, AFirstCommandWithNothingToDoStillTakesTheAxes) {
    GroupModel model(0.5, {.start = {3, 4}});
    model.line("stay", 1, {3, 4});
    model.line("go", 1, {6, 4});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(arrives(log, "go", {6, 4}));
}

TEST(GroupClient, OnlyACommandInPcsThatWasAcceptedHoldsTheAxes) {
    for (const bool refused : {false, true}) {
        GroupModel model(0.02);
        if (refused)
            model.arc("move", 1, {AboutCentre, {0, 1}, {0, 5}}, {.system = Pcs});
        else
            model.line("move", 1, {0, 0}, {.system = Pcs});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log));
        EXPECT_EQ(log.groupState().back(), refused ? GroupStandby : GroupMoving);
        EXPECT_EQ(log.axes[0].state.back(), refused ? Standstill : InGroup);
    }
}

TEST(GroupClient, OutputsFollowExecute) {
    GroupModel model(1.0);
    model.line("pulse", model.during(0.01, 0.02), {2, 0});
    model.line("held", model.steps({0.3, 0.7, 0.8}, {1, 0, 1}), {1, 0}, {.relative = true});
    const GroupLog log = model.run();
    EXPECT_EQ(countSet(log.status("pulse").done), 1U);
    EXPECT_EQ(log.status("held").done[700], 1);
    EXPECT_EQ(log.status("held").done[701], 0);
    EXPECT_TRUE(isAt(log.end(), {4, 0}));
}

TEST(GroupClient, RefusesBadValuesWithoutMoving) {
    const struct {
        Row target;
        How how;
    } cases[] = {
        {{1, 1}, {.velocity = -1}},
        {{1, 1}, {.velocity = 101}},
        {{1, 1}, {.acceleration = 401}},
        {{1, 1}, {.velocity = kNaN}},
        {{1, 1}, {.jerk = -5}},
        {{1, 1}, {.jerk = 5001}},
        {{1, 1}, {.system = 0}},
        {{1, 1}, {.system = 4}},
        {{1, 1}, {.buffer = 0}},
        {{1, 1}, {.buffer = 7}},
        {{1, 1}, {.transition = 16}},
        {{1, 1}, {.parameter = kNaN}},
        {{1, kInfinity}, {.ports = true}},
        {{kNaN, 1}, {}},
        {{1e300, 1}, {}},
    };
    for (const auto& c : cases) {
        GroupModel model(0.02, {.groupChanges = {{"groupMaxJerk", 5000}}});
        model.line("move", 1, c.target, c.how);
        const GroupLog log = model.run();
        EXPECT_TRUE(failsWith(log, "move", -700)) << &c - cases;
        EXPECT_TRUE(neverMoves(log));
        EXPECT_EQ(firstEqual(log.groupState(), GroupMoving), kNever);
    }
}

TEST(GroupClient, WithoutAReferenceErrorFollowsExecute) {
    GroupModel model(0.01);
    model.add("number", "MC_MoveLinearAbsolute", {5, 2, model.array({1, 1})});
    model.add("axis", "MC_GroupStop", {"axis0:0", 2});
    model.add("noArray", "MC_MoveDirectAbsolute", {"enable:0", 2, 7, Mcs, Aborts});
    model.add("noAux", "MC_MoveCircularAbsolute", {"enable:0", 2, 1, 0, model.array({1, 1})});
    const GroupLog log = model.run();
    for (const char* name : {"number", "axis", "noArray", "noAux"}) {
        EXPECT_TRUE(failsWith(log, name, -720));
        EXPECT_EQ(log.status(name).error.back(), 2);
    }
}

// The arc's centre is not equally far from both of its ends.
TEST(GroupClient, ARefusedCommandFailsThoseBehindItButNotTheOneAhead) {
    for (const int system : {Mcs, Pcs}) {
        GroupModel model(1.0);
        model.line("ahead", 1, {4, 0}, {.system = system});
        model.arc("refused", 1, {AboutCentre, {4, 1}, {4, 5}});
        model.line("behind", 1, {9, 9});
        model.line("last", 1, {8, 8});
        model.line("waiting", 1, {7, 7});
        model.line("later", model.from(0.5), {4, 4});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log));
        EXPECT_TRUE(arrives(log, "ahead", {4, 0}));
        for (const char* name : {"refused", "behind", "last", "waiting"})
            EXPECT_TRUE(failsWith(log, name, -702));
        EXPECT_EQ(countSet(log.groupError()), 1U);
        EXPECT_EQ(log.groupState()[499], system == Pcs ? GroupMoving : GroupStandby);
        EXPECT_TRUE(arrives(log, "later", {4, 4}));
    }
}

TEST(GroupClient, TwinsGiveTheSameMotion) {
    const auto run = [](bool ports, bool relative) {
        const How how = {.velocity = 60, .acceleration = 300, .jerk = 9000, .relative = relative, .ports = ports};
        GroupModel model(4.0);
        model.path("path", 1, kBend, how);
        model.line("line", 1, {30, 10}, how);
        model.arc("arc", 1, {ThroughBorder, {25, 7}, {20, 10}}, how);
        model.direct("direct", 1, {3, 4}, how);
        return model.run();
    };
    for (const bool relative : {false, true}) {
        const GroupLog withPorts = run(true, relative);
        const GroupLog withParameters = run(false, relative);
        EXPECT_TRUE(arrives(withPorts, "line", relative ? Row{70, 25} : Row{30, 10}));
        for (const char* signal : {"axis0:1", "axis1:1", "axis1:3", "arc:1", "direct:4"})
            EXPECT_EQ(withPorts[signal], withParameters[signal]) << signal;
    }
}

TEST(GroupLine, AModuloAxisGoesOnAcrossItsWrapInAcs) {
    const Params modulo = {
        {"AxisKind", 3}, {"PositionMin", -10}, {"PositionMax", 10}, {"SWLimitNeg", -9}, {"SWLimitPos", 9}};
    GroupModel model(2.5, {.axisChanges = modulo});
    model.line("first", 1, {25, 0}, {.system = Acs});
    model.line("second", 1, {50, 5}, {.system = Acs});
    model.line("abort", model.from(1.2), {10, 0}, {.system = Acs, .buffer = Aborts, .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 400));
    EXPECT_TRUE(arrives(log, "abort", {log.position(1201)[0] + 10, log.position(1201)[1]}));
}

}  // namespace
}  // namespace qor::test
