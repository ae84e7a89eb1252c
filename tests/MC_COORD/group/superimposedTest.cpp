// The superimposed channel.
#include <array>
#include <optional>
#include <span>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

constexpr How kOffset = {.velocity = 20, .superimposed = true};

How offsetIn(int system, int buffer = Queues, bool relative = false) {
    return {.velocity = 20, .system = system, .buffer = buffer, .superimposed = true, .relative = relative};
}

// The product frame is turned by a quarter, so that x in PCS is y of the axes.
GroupLog runInTurnedFrame(int system, double mainTime, double offsetTime) {
    GroupModel model(1.8, {.axes = 3});
    model.setPosition("frame", 1, {0, 0, -std::acos(0.0)}, Pcs);
    model.line("main", model.from(mainTime), {20, 0, system == Pcs ? -std::acos(0.0) : 0}, {.system = system});
    model.line("offset", model.from(offsetTime), {-3, -8, 0}, offsetIn(system));
    return model.run();
}

TEST(GroupSuperimposed, TheMotionIsTheSumWhicheverEndsFirst) {
    constexpr double kNot = 9;
    for (const int system : {Acs, Mcs, Pcs}) {
        const GroupLog main = runInTurnedFrame(system, 0.01, kNot);
        for (const double time : {0.01, 0.129, 0.131, 0.133, 0.135, 0.3, 0.659, 0.660, 0.661, 0.662, 0.663, 1.0}) {
            SCOPED_TRACE(testing::Message() << system << ' ' << time);
            const GroupLog offset = runInTurnedFrame(system, kNot, time);
            const GroupLog both = runInTurnedFrame(system, 0.01, time);
            EXPECT_TRUE(runsSmoothly(both, 400));
            EXPECT_TRUE(arrives(offset, "offset", system == Pcs ? Row{8, -3, 0} : Row{-3, -8, 0}));
            for (size_t k = 0; k < both.size(); ++k) {
                const Row sum = {main.position(k)[0] + offset.position(k)[0],
                                 main.position(k)[1] + offset.position(k)[1], 0};
                ASSERT_TRUE(isAt(both.position(k), sum, 1e-9)) << k;
                ASSERT_TRUE(isAt(both.array("group:1", k), sum, 1e-9)) << k;
            }
            EXPECT_EQ(both.groupState().back(), system == Pcs ? GroupMoving : GroupStandby);
        }
    }
}

TEST(GroupSuperimposed, AnOffsetIsKeptThroughABlendButNotThroughRest) {
    GroupModel model(3.5);
    model.line("first", 1, {40, 0});
    model.line("second", 1, {40, 40}, {.buffer = BlendsLow, .transition = CornerDistance, .parameter = 8});
    model.line("third", 1, {0, 40});
    model.line("offset", 1, {0, -1}, kOffset);
    model.line("absolute", 1, {-2, -2}, kOffset);
    model.line("relative", 1, {0, -1}, offsetIn(Mcs, Queues, true));
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 600));
    EXPECT_TRUE(arrives(log, "second", {38, 37}));
    EXPECT_TRUE(arrives(log, "third", {0, 40}));
}

TEST(GroupSuperimposed, AnAbortingOneTakesOverFromTheRunningOffset) {
    for (const bool relative : {false, true}) {
        GroupModel model(2.0);
        model.line("old", 1, {30, 0}, kOffset);
        model.line("new", model.from(0.5), {0, 5}, offsetIn(Mcs, Aborts, relative));
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log));
        EXPECT_TRUE(failsWith(log, "old", -722));
        EXPECT_TRUE(arrives(log, "new", {relative ? log.position(501)[0] : 0, 5}));
    }
}

TEST(GroupSuperimposed, ABrakingHaltLeavesAnotherBlocksNoticeAlone) {
    GroupModel model(2.0);
    model.line("main", 1, {90, 0});
    model.line("old", model.from(0.55), {0, 30}, kOffset);
    model.line("new", model.from(0.7), {0, 1}, offsetIn(Mcs, Aborts));
    model.groupHalt("halt", model.from(0.5), 50);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "old", -722));
    EXPECT_NEAR(log.end()[1], 1, 1e-9);
}

// A halt and two Aborting offsets come in one step, in every order of their blocks: each offset that a later block
// displaces reports CommandAborted, also where the halt, ahead of both, withdraws its own notice before the first
// offset has seen the second's.
TEST(GroupSuperimposed, AnOffsetDisplacedInTheStepOfAHaltReportsCommandAborted) {
    const struct {
        const char* order;
        bool secondDisplaced;  // the halt comes after it
    } cases[] = {{"halt, first, second", false}, {"first, halt, second", false}, {"first, second, halt", true}};
    for (const auto& c : cases) {
        for (const bool groupFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.order) + (groupFirst ? ", group first" : ""));
            GroupModel model(2.0, {.groupFirst = groupFirst});
            model.line("running", 1, {0, 20}, kOffset);
            const Value together = model.from(0.3);
            const std::string order = c.order;
            for (size_t at = 0; at < order.size();) {
                const size_t end = std::min(order.find(", ", at), order.size());
                const std::string block = order.substr(at, end - at);
                if (block == "halt")
                    model.groupHalt("halt", together);
                else
                    model.line(block, together, {block == "first" ? 5.0 : -5.0, 0}, offsetIn(Mcs, Aborts, true));
                at = end + 2;
            }
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 400));
            EXPECT_TRUE(failsWith(log, "running", -722));
            EXPECT_TRUE(failsWith(log, "first", -722));
            if (c.secondDisplaced) {
                EXPECT_TRUE(failsWith(log, "second", -722));
            } else {
                EXPECT_NE(log.doneAt("second"), kNever) << log.console;
                EXPECT_EQ(countSet(log.status("second").aborted), 0U);
            }
        }
    }
}

TEST(GroupSuperimposed, AnAbortingMainMoveEndsItAndReachesItsOwnTarget) {
    for (const double time : {0.001, 0.3}) {
        GroupModel model(2.0);
        model.line("offset", 1, {30, 0}, offsetIn(Acs));
        model.line("main", model.from(time), {0, 5}, {.buffer = Aborts});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 400));
        EXPECT_TRUE(failsWith(log, "offset", -722));
        EXPECT_TRUE(arrives(log, "main", {0, 5}));
    }
}

TEST(GroupSuperimposed, AStopBrakesItAlsoWhenItRunsAlone) {
    GroupModel model(1.0);
    model.line("offset", 1, {30, 0}, offsetIn(Acs));
    model.groupStop("stop", model.from(0.5), 100);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "offset", -722));
    EXPECT_NEAR(static_cast<double>(log.doneAt("stop")), 701.5, 0.5);
    EXPECT_EQ(log.doneAt("stop"), restStep(log, 500));
}

TEST(GroupSuperimposed, ItOutlastsARefusalAndTheEndOfAHaltOnTheMainChannel) {
    GroupModel refused(1.0);
    refused.arc("main", 1, {AboutCentre, {0, 1}, {0, 5}});
    refused.line("offset", 1, {5, 0}, kOffset);
    const GroupLog first = refused.run();
    EXPECT_TRUE(failsWith(first, "main", -702));
    EXPECT_TRUE(arrives(first, "offset", {5, 0}));

    GroupModel halted(2.0);
    halted.direct("main", 1, {500, 0});
    halted.groupHalt("halt", halted.from(0.02));
    halted.line("offset", halted.from(0.03), {0, 20}, offsetIn(Acs));
    const GroupLog second = halted.run();
    EXPECT_TRUE(arrives(second, "offset", {second.end()[0], 20}));
}

TEST(GroupSuperimposed, TwoCoordinateSystemsDoNotMix) {
    GroupModel model(2.5);
    model.line("main", 1, {20, 0});
    model.line("misfit", model.from(0.1), {0, 5}, offsetIn(Pcs));
    model.line("offset", model.from(1.0), {0, 20}, kOffset);
    model.line("other", model.from(1.1), {0, 0}, {.system = Acs});
    model.direct("direct", model.from(1.2), {0, 0});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "misfit", -720));
    EXPECT_TRUE(arrives(log, "main", {20, 0}));
    EXPECT_TRUE(failsWith(log, "other", -716));
    EXPECT_TRUE(failsWith(log, "direct", -716));
    EXPECT_TRUE(arrives(log, "offset", {20, 20}));
}

// The first attempt, as the follower, meets the offset; the second one, as the current command, no longer does.
TEST(GroupSuperimposed, ARelativeFollowerThatStartsAtTheSecondAttemptAddsItsWayOnce) {
    GroupModel model(1.0);
    model.line("main", model.from(0.002), {5, 0});
    model.line("follower", model.from(0.002), {2, 2}, {.system = Acs, .relative = true});
    model.line("offset", 1, {0, 5}, {.superimposed = true});
    const GroupLog log = model.run();
    EXPECT_EQ(log.timesPrinted("start main"), 2U);
    EXPECT_TRUE(arrives(log, "follower", {7, 7}));
}

// x bears a jerk of 20,000 and y one of 40,000; both bear a velocity of 100 and an acceleration of 1,000.
constexpr double kAxisJerks[] = {20000, 40000};

GroupSetup axesOfUnequalJerks() {
    const auto jerkOf = [](double jerk) { return Params{{"MaxJerk", jerk}}; };
    return {.groupChanges = {{"groupMaxVelocity", 100}, {"groupMaxAcceleration", 1000}, {"groupMaxJerk", 40000}},
            .axisChanges = {{"MaxVelocitySystem", 100},
                            {"MaxVelocityAppl", 100},
                            {"MaxAccelerationSystem", 1000},
                            {"MaxAccelerationAppl", 1000},
                            {"MaxDecelerationSystem", 1000},
                            {"MaxDecelerationAppl", 1000}},
            .eachAxisChanges = {jerkOf(kAxisJerks[0]), jerkOf(kAxisJerks[1])}};
}

// The differences of positions that follow a jerk of j step by j Ts in the acceleration, and by no more than rounding
// beyond it.
testing::AssertionResult keepsEachAxisWithinItsLimits(const GroupLog& log,
                                                      const Row& jerks = {kAxisJerks[0], kAxisJerks[1]},
                                                      double velocity = 100) {
    if (firstEqual(log.groupState(), GroupErrorStop) != kNever)
        return testing::AssertionFailure() << "the group stops on an error\n" << log.console;
    for (size_t i = 0; i < log.axes.size(); ++i) {
        const Bounds bounds = {
            .velocity = velocity, .acceleration = 1000, .jerk = jerks[i] * (1 + 1e-5), .velocityTolerance = 5e-4};
        if (testing::AssertionResult result = isSound(log.axes[i], bounds); !result)
            return result << " (axis " << i << ')';
    }
    return testing::AssertionSuccess();
}

// A direct move or an arc that takes over while the line along x still speeds up brakes it first: taking back the
// acceleration adds a²/2j to the speed, which its own lower jerk would carry past what the line ran up to. It takes the
// line's jerk there, and every axis keeps to its own.
TEST(GroupAbort, TheBrakingBeforeADirectMoveOrAnArcKeepsEachAxisWithinItsJerk) {
    const GroupSetup setup = axesOfUnequalJerks();
    for (const bool arc : {false, true}) {
        // In the run-up of the acceleration, at its top, in its run-down and at cruise.
        for (const double time : {0.02, 0.04, 0.07, 0.1, 0.13, 0.16, 0.5}) {
            SCOPED_TRACE(testing::Message() << (arc ? "arc" : "direct move") << " at " << time);
            GroupModel model(3.0, setup);
            model.line("old", 1, {90, 0}, {.velocity = 100, .acceleration = 1000, .jerk = 20000});
            if (arc)
                model.arc("new", model.from(time), {AboutCentre, {0, 15}, {0, 30}, 2},
                          {.velocity = 50, .acceleration = 1000, .jerk = 5000, .buffer = Aborts, .relative = true});
            else
                model.direct("new", model.from(time), {40, 30}, {.buffer = Aborts});
            const GroupLog log = model.run();
            EXPECT_TRUE(keepsEachAxisWithinItsLimits(log));
            const size_t took = static_cast<size_t>(std::lround(time / kStep)) + 1;
            EXPECT_TRUE(arrives(log, "new", arc ? Row{log.position(took)[0], 30} : Row{40, 30}));
        }
    }
}

// A direct move runs at its axes' limits, here faster than the group's velocity; it or an arc still speeds up when an
// Aborting direct move or arc takes over. Its braking may reach the speed that the old motion's own jerk would while it
// takes back the acceleration, though that passes the group's velocity, so that it needs no more jerk than the old
// motion had: every axis keeps to its own, on axes whose jerk lies far below the group's and near it.
TEST(GroupAbort, TheStopAndReturnBeneathADirectMoveOrAnArcKeepsEachAxisWithinItsJerk) {
    enum class Kind { Direct, Arc };
    struct Case {
        Kind old;
        Row target;  // of the old direct move, or the end of the old arc about its middle
        Kind next;
    };
    const Case cases[] = {{Kind::Direct, {12, 5}, Kind::Direct},
                          {Kind::Direct, {150, 60}, Kind::Direct},
                          {Kind::Direct, {150, 60}, Kind::Arc},
                          {Kind::Arc, {60, 0}, Kind::Direct},
                          {Kind::Arc, {60, 0}, Kind::Arc}};
    for (const Row& jerks : {Row{5000, 9000}, Row{30000, 45000}}) {
        GroupSetup setup = axesOfUnequalJerks();
        setup.axisChanges.push_back({"MaxVelocitySystem", 200});
        setup.axisChanges.push_back({"MaxVelocityAppl", 200});
        setup.eachAxisChanges = {{{"MaxJerk", jerks[0]}}, {{"MaxJerk", jerks[1]}}};
        for (const Case& c : cases) {
            for (const double time : {0.03, 0.08, 0.15}) {
                SCOPED_TRACE(testing::Message()
                             << "axes' jerks " << jerks[0] << ", old " << static_cast<int>(c.old) << " to "
                             << c.target[0] << ", next " << static_cast<int>(c.next) << " at " << time);
                GroupModel model(3.0, setup);
                if (c.old == Kind::Direct)
                    model.direct("old", 1, c.target, {.system = Acs});
                else
                    model.arc("old", 1, {AboutCentre, {c.target[0] / 2, 0}, c.target, 1},
                              {.velocity = 100, .acceleration = 1000, .jerk = jerks[0]});
                const Value start = model.from(time);
                if (c.next == Kind::Direct)
                    model.direct("new", start, {-20, 30}, {.system = Acs, .buffer = Aborts});
                else
                    model.arc(
                        "new", start, {AboutCentre, {0, 15}, {0, 30}, 1},
                        {.velocity = 50, .acceleration = 1000, .jerk = jerks[0], .buffer = Aborts, .relative = true});
                const GroupLog log = model.run();
                EXPECT_TRUE(keepsEachAxisWithinItsLimits(log, jerks, 200));
                const Row took = log.position(static_cast<size_t>(std::lround(time / kStep)) + 1);
                EXPECT_TRUE(arrives(log, "new", c.next == Kind::Arc ? Row{took[0], took[1] + 30} : Row{-20, 30}));
            }
        }
    }
}

// An Aborting direct move or arc in the last steps of an old motion's braking, under a group with a jerk limit: the
// braking beneath it would pass through rest to take back its deceleration, and back along its way no faster than the
// speed that it had, a crawl. Where the axes have no jerk limit, it comes to rest under the jerk that rest asks, which
// they bear; where they have one, the old motion's own jerk leaves it little to turn back. Either way the new command
// starts at once and reaches its target, and every axis keeps its limits.
TEST(GroupAbort, InTheLastStepsOfABrakingADirectMoveOrAnArcStartsAtOnce) {
    enum class Kind { Direct, Arc };
    const Row target = {30, 10};
    for (const auto& [axisJerk, groupJerk] : {std::pair{0.0, 20000.0}, {40000.0, 10000.0}}) {
        const GroupSetup setup = {.groupChanges = {{"groupMaxAcceleration", 2000}, {"groupMaxJerk", groupJerk}},
                                  .axisChanges = axesBearing(100, 1000, axisJerk)};
        for (const Kind old : {Kind::Direct, Kind::Arc}) {
            const auto addOld = [&](GroupModel& model) {
                if (old == Kind::Direct)
                    model.direct("old", 1, target);
                else
                    model.arc("old", 1, {AboutCentre, {15, 5}, target, 1}, {.acceleration = 1000, .jerk = groupJerk});
            };
            GroupModel alone(2.0, setup);
            addOld(alone);
            const size_t end = alone.run().doneAt("old");
            ASSERT_NE(end, kNever);
            for (const Kind next : {Kind::Direct, Kind::Arc}) {
                for (const size_t before : {2, 4, 6}) {
                    constexpr const char* kNames[] = {"direct move", "arc"};
                    SCOPED_TRACE(testing::Message()
                                 << "axes' jerk " << axisJerk << ", an " << kNames[static_cast<int>(next)]
                                 << " over an " << kNames[static_cast<int>(old)] << ", " << before
                                 << " steps before its end");
                    GroupModel model(2.0, setup);
                    addOld(model);
                    const Value start = model.from(static_cast<double>(end - before) * kStep);
                    if (next == Kind::Direct)
                        model.direct("new", start, {10, 30}, {.buffer = Aborts});
                    else
                        model.arc("new", start, {AboutCentre, {0, 10}, {0, 20}, 1},
                                  {.acceleration = 1000, .jerk = groupJerk, .buffer = Aborts, .relative = true});
                    const GroupLog log = model.run();
                    EXPECT_TRUE(runsSmoothly(log, 1000, axisJerk * (1 + 1e-5)));
                    const Row took = log.position(end - before + 1);
                    const Row goal = next == Kind::Arc ? Row{took[0], took[1] + 20} : Row{10, 30};
                    EXPECT_TRUE(arrives(log, "new", goal));
                }
            }
        }
    }
}

// The old motion runs a line along x or an arc through x and y; a line, a direct move or an arc takes over in its
// run-up or at cruise, under a group with a jerk limit or without one. A displaced arc brakes along itself, so that its
// turning v² k fades with its speed, and a braking that neither the group nor the command gives a jerk keeps the least
// that the axes bear along its way: every axis keeps to its own jerk, and the new command reaches its target.
TEST(GroupAbort, TheBrakingOfALineOrAnArcKeepsEachAxisWithinItsJerkWhateverTakesOver) {
    const How old = {.velocity = 60, .acceleration = 1000, .jerk = 20000};
    enum class Next { Line, Direct, Arc };
    for (const double groupJerk : {40000.0, 0.0}) {
        GroupSetup setup = axesOfUnequalJerks();
        setup.groupChanges.push_back({"groupMaxJerk", groupJerk});
        for (const bool fromArc : {false, true}) {
            for (const Next next : {Next::Line, Next::Direct, Next::Arc}) {
                for (const double time : {0.05, 0.5}) {
                    SCOPED_TRACE(testing::Message() << "group jerk " << groupJerk << (fromArc ? ", arc" : ", line")
                                                    << ", next " << static_cast<int>(next) << " at " << time);
                    GroupModel model(3.5, setup);
                    if (fromArc)
                        model.arc("old", 1, {AboutCentre, {20, 0}, {40, 0}, 1}, old);
                    else
                        model.line("old", 1, {60, 0}, old);
                    const Value start = model.from(time);
                    const How aborting = {.velocity = 50, .acceleration = 1000, .jerk = 10000, .buffer = Aborts};
                    How relativeArc = aborting;
                    relativeArc.relative = true;
                    if (next == Next::Line)
                        model.line("new", start, {10, 30}, aborting);
                    else if (next == Next::Direct)
                        model.direct("new", start, {10, 30}, {.buffer = Aborts});
                    else
                        model.arc("new", start, {AboutCentre, {0, 15}, {0, 30}, 1}, relativeArc);
                    const GroupLog log = model.run();
                    EXPECT_TRUE(keepsEachAxisWithinItsLimits(log));
                    const Row took = log.position(static_cast<size_t>(std::lround(time / kStep)) + 1);
                    EXPECT_TRUE(arrives(log, "new", next == Next::Arc ? Row{took[0], took[1] + 30} : Row{10, 30}));
                }
            }
        }
    }
}

// A tight arc (radius 2) turns at up to 800 of its 1,000 at 40; a line along x or y takes over while it still speeds up
// or at its top speed. The braking keeps turning: it takes its share of the arc's own acceleration, which its turning
// did not pass, and goes no faster than the arc's top speed, so that the sum keeps each axis's limits.
TEST(GroupAbort, ATightArcBrakesBeneathALineWithinItsOwnAccelerationAndSpeed) {
    const How old = {.velocity = 100, .acceleration = 1000, .jerk = 40000};
    for (const Row& way : {Row{30, 0}, Row{0, 30}, Row{-30, 0}}) {
        for (const double time : {0.01, 0.02, 0.03, 0.05, 0.2}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(way) << " at " << time);
            GroupModel model(3.0, axesOfUnequalJerks());
            model.arc("old", 1, {AboutCentre, {2, 0}, {4, 0}, 1}, old);
            const How line = {.velocity = 100, .acceleration = 1000, .jerk = 20000, .buffer = Aborts, .relative = true};
            model.line("new", model.from(time), way, line);
            const GroupLog log = model.run();
            EXPECT_TRUE(keepsEachAxisWithinItsLimits(log));
            EXPECT_NE(log.doneAt("new"), kNever);
        }
    }
}

// An S-shaped path along x, whose own law keeps each axis's limits, turns at up to a few hundred; a line, a direct move
// or a relative arc takes over in its run-up, at its top acceleration and at cruise, or a line takes over from it by a
// hand-over. The displaced path brakes along the circle that it osculates where it is taken over, so that its turning
// fades with its speed instead of falling away in one step: every axis keeps to its own jerk, and the new command
// reaches its target.
TEST(GroupAbort, TheBrakingOfAPathKeepsEachAxisWithinItsJerkWhateverTakesOver) {
    const GroupSetup setup = axesOfUnequalJerks();
    const SplinePath path = {
        .points = {{0, 0}, {7, 0}, {14, 4}, {21, 6}, {28, 4}, {34, 0}, {40, 0}}, .totalTime = 1.2, .rampTime = 0.3};
    GroupModel alone(2.0, setup);
    alone.path("old", 1, path);
    ASSERT_TRUE(keepsEachAxisWithinItsLimits(alone.run()));
    enum class Next { Line, Direct, Arc, HandOver };
    const How aborting = {.velocity = 50, .acceleration = 1000, .jerk = 10000, .buffer = Aborts};
    for (const Next next : {Next::Line, Next::Direct, Next::Arc, Next::HandOver}) {
        for (const double time : {0.05, 0.1, 0.2, 0.6}) {
            if (next == Next::HandOver && time > 0.05)
                continue;
            SCOPED_TRACE(testing::Message() << "next " << static_cast<int>(next) << " at " << time);
            GroupModel model(4.0, setup);
            model.path("old", 1, path);
            const Value start = model.from(time);
            How relativeArc = aborting;
            relativeArc.relative = true;
            How handOver = aborting;
            handOver.buffer = BlendsNext;
            handOver.transition = HandOver;
            handOver.parameter = 0.5;
            if (next == Next::Line)
                model.line("new", start, {10, 30}, aborting);
            else if (next == Next::Direct)
                model.direct("new", start, {10, 30}, {.buffer = Aborts});
            else if (next == Next::Arc)
                model.arc("new", start, {AboutCentre, {0, 15}, {0, 30}, 1}, relativeArc);
            else
                model.line("new", 1, {10, 30}, handOver);
            const GroupLog log = model.run();
            EXPECT_TRUE(keepsEachAxisWithinItsLimits(log));
            const Row took = log.position(static_cast<size_t>(std::lround(time / kStep)) + 1);
            EXPECT_TRUE(arrives(log, "new", next == Next::Arc ? Row{took[0], took[1] + 30} : Row{10, 30}));
        }
    }
}

// The old line along x takes a jerk of 10,000, the line that follows it diagonally 28,000, of which x bears 20,000.
// Where the old motion brakes beneath the new line, the jerks of the two add up on x: in the old line's run-up, at its
// top, in its last steps (where the braking takes the old line's own jerk to come to rest) and in a hand-over late in
// its braking, each axis keeps to its own.
// Where the old line's jerk is all that x bears, its braking needs all of it in those last steps, and the new line
// waits until that braking has come to rest.
TEST(GroupAbort, TheOldMotionAndTheNewLineShareEachAxisJerk) {
    const GroupSetup setup = axesOfUnequalJerks();
    for (const double oldJerk : {10000.0, kAxisJerks[0]}) {
        const How old = {.velocity = 100, .acceleration = 700, .jerk = oldJerk};
        GroupModel alone(2.0, setup);
        alone.line("old", 1, {30, 0}, old);
        const size_t end = alone.run().doneAt("old");
        ASSERT_NE(end, kNever);
        std::vector<size_t> steps = {30, 70, 100};
        for (size_t before = 1; before <= 8; ++before)
            steps.push_back(end - before);
        for (const bool handOver : {false, true}) {
            for (const size_t step : handOver ? std::vector<size_t>{0} : steps) {
                SCOPED_TRACE(testing::Message()
                             << "old jerk " << oldJerk << (handOver ? ", hand-over" : ", Aborting at step ") << step);
                GroupModel model(3.0, setup);
                model.line("old", 1, {30, 0}, old);
                const How diagonal = {.velocity = 100, .acceleration = 1000, .jerk = 28000, .relative = true};
                How how = diagonal;
                if (handOver) {
                    how.buffer = BlendsNext;
                    how.transition = HandOver;
                    how.parameter = 0.9;
                } else {
                    how.buffer = Aborts;
                }
                model.line("new", handOver ? Value{1} : model.from(static_cast<double>(step) * kStep), {30, 30}, how);
                const GroupLog log = model.run();
                EXPECT_TRUE(keepsEachAxisWithinItsLimits(log));
                EXPECT_NE(log.doneAt("new"), kNever);
            }
        }
    }
}

// The group bears a jerk of 10,000, each axis one of 50,000 and a velocity of 100. The old line runs diagonally, the
// Aborting one almost along x at 100. Taken over in its run-up, the old line's braking first takes back its
// acceleration, which adds to its speed: at the group's jerk a tenth of that would have added 25 along the old way,
// while the new line already ran x up towards 100. It takes that back at the whole jerk, and the line waits for it.
TEST(GroupAbort, ALineThatTakesOverARunUpKeepsEachAxisWithinItsVelocity) {
    const GroupSetup setup = {
        .groupChanges = {{"groupMaxVelocity", 100}, {"groupMaxAcceleration", 2000}, {"groupMaxJerk", 10000}},
        .axisChanges = {{"MaxVelocitySystem", 100},
                        {"MaxVelocityAppl", 100},
                        {"MaxAccelerationSystem", 2000},
                        {"MaxAccelerationAppl", 2000},
                        {"MaxDecelerationSystem", 2000},
                        {"MaxDecelerationAppl", 2000},
                        {"MaxJerk", 50000}}};
    const How limits = {.velocity = 100, .acceleration = 2000, .jerk = 10000};
    for (const double time : {0.02, 0.03, 0.05, 0.09}) {
        SCOPED_TRACE(testing::Message() << "at " << time);
        GroupModel model(2.0, setup);
        model.line("old", 1, {-40, -40}, limits);
        How aborting = limits;
        aborting.buffer = Aborts;
        model.line("new", model.from(time), {-60, -3}, aborting);
        const GroupLog log = model.run();
        EXPECT_FALSE(firstEqual(log.groupState(), GroupErrorStop) != kNever) << log.console;
        for (size_t i = 0; i < log.axes.size(); ++i)
            EXPECT_TRUE(isSound(log.axes[i], {.velocity = 100, .acceleration = 2000, .jerk = 50000 * (1 + 1e-5)}))
                << "axis " << i;
        EXPECT_TRUE(arrives(log, "new", {-60, -3}));
    }
}

// Lines at cruise along x; the Aborting line runs far along y, so its own braking begins long after the old motion
// has come to rest, and takes the whole of its deceleration: from 100 at 1,000 it comes to rest in 0.1 s. Under a jerk
// limit the line keeps the half of the jerk that the braking beneath it left (it took over at its own speed), and
// takes 1,000 / 20,000 s more.
TEST(GroupAbort, ALongLineBrakesAtItsWholeDecelerationOnceTheOldMotionHasRunOut) {
    for (const double jerk : {0.0, 40000.0}) {
        SCOPED_TRACE(testing::Message() << "jerk " << jerk);
        GroupModel model(4.0, {.groupChanges = {{"groupMaxVelocity", 100}, {"groupMaxAcceleration", 1000}}});
        model.line("old", 1, {300, 0}, {.velocity = 100, .acceleration = 1000, .jerk = jerk});
        model.line("new", model.from(0.5), {60, 200},
                   {.velocity = 100, .acceleration = 1000, .jerk = jerk, .buffer = Aborts});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 1000));
        const size_t done = log.doneAt("new");
        ASSERT_NE(done, kNever);
        EXPECT_TRUE(isAt(log.position(done), {60, 200}));
        size_t cruiseEnd = done;
        while (cruiseEnd > 0 && log.speed(cruiseEnd) < 100 * (1 - 1e-9))
            --cruiseEnd;
        const double brakingTime = static_cast<double>(done - cruiseEnd) * kStep;
        const double expected = jerk > 0 ? 100.0 / 1000 + 1000 / (jerk / 2) : 100.0 / 1000;
        EXPECT_NEAR(brakingTime, expected, 3 * kStep);
    }
}

// An old line at cruise along x; an Aborting line turns off to a target 10 ahead and 40 aside, at the velocity, the
// acceleration and the jerk that y bears along the way from where the group stands as it takes over. The line starts
// where the braking beneath it comes to rest, about 10 further on, so that its way from there runs almost all along y,
// and a step later the way from the group has turned by a little too. The line keeps every axis within its limits all
// the same, with and without a jerk limit.
TEST(GroupAbort, ALineThatTurnsOffKeepsEachAxisWithinWhatItBearsAlongTheWayItRuns) {
    constexpr double kTakeOver = 0.5;
    constexpr double kAxisJerk = 40000;
    const Row aside = {10, -40};
    const double across = std::abs(aside[1]) / std::hypot(aside[0], aside[1]);
    for (const double jerk : {0.0, kAxisJerk}) {
        SCOPED_TRACE(testing::Message() << "jerk " << jerk);
        const GroupSetup setup = {
            .groupChanges = {{"groupMaxVelocity", 400}, {"groupMaxAcceleration", 5000}, {"groupMaxJerk", 4 * jerk}},
            .axisChanges = {{"MaxVelocitySystem", 100},
                            {"MaxVelocityAppl", 100},
                            {"MaxAccelerationSystem", 1000},
                            {"MaxAccelerationAppl", 1000},
                            {"MaxDecelerationSystem", 1000},
                            {"MaxDecelerationAppl", 1000},
                            {"MaxJerk", jerk}}};
        const How old = {.velocity = 100, .acceleration = 1000, .jerk = jerk};
        GroupModel alone(2.0, setup);
        alone.line("old", 1, {300, 0}, old);
        const Row from = alone.run().position(static_cast<size_t>(std::lround(kTakeOver / kStep)));
        const Row target = {from[0] + aside[0], from[1] + aside[1]};
        GroupModel model(2.0, setup);
        model.line("old", 1, {300, 0}, old);
        model.line("new", model.from(kTakeOver), target,
                   {.velocity = 100 / across, .acceleration = 1000 / across, .jerk = jerk / across, .buffer = Aborts});
        const GroupLog log = model.run();
        const bool stopsOnError = firstEqual(log.groupState(), GroupErrorStop) != kNever;
        EXPECT_FALSE(stopsOnError) << log.console;
        if (stopsOnError)
            continue;
        for (size_t i = 0; i < log.axes.size(); ++i) {
            const Bounds bounds = {.velocity = 100, .acceleration = 1000, .jerk = jerk * (1 + 1e-5)};
            EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
        }
        EXPECT_TRUE(arrives(log, "new", target));
    }
}

// An axis's limits, as x or y of a group.
// Every axis of the log keeps its own bounds, its jerk to the rounding of the plans.
void expectEachAxisWithin(const GroupLog& log, std::span<const AxisBounds> axes,
                          double velocityTolerance = Bounds{}.velocityTolerance) {
    EXPECT_EQ(log.axes.size(), axes.size());
    for (size_t i = 0; i < log.axes.size() && i < axes.size(); ++i) {
        const Bounds bounds = {.velocity = axes[i].velocity,
                               .acceleration = axes[i].acceleration,
                               .deceleration = axes[i].deceleration,
                               .jerk = axes[i].jerk * (1 + 1e-5),
                               .velocityTolerance = velocityTolerance};
        EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
    }
}

// An old line that runs an axis at its whole velocity, the point and the time at which an Aborting line takes over.
struct OverAnAxisAtItsVelocity {
    std::array<AxisBounds, 2> axes;
    Row group;  // velocity, acceleration, jerk
    Row end;
    Row target;
    double takeOver;
};

// The Aborting line's limits are those that the axes bear along its way from where the group stands as it takes over
// and along the way from the old line's target: the least of the group's and of what x and y bear along either.
//  - The old line runs y at its velocity, and the Aborting line goes on almost the same way, to a point a little short
//    of the old line's target. The way from where the braking comes to rest turns by a little more, and the line's
//    acceleration and jerk come down in proportion to what y bears of it. Their ramps keep their shapes so, and y its
//    velocity while the velocity turns.
//  - The old line runs x at its velocity, and the Aborting line turns off by 100 degrees. From where the braking comes
//    to rest, its way asks more of x, and its velocity comes down to what x bears there. The braking shares the limits
//    by that velocity, or the velocity of the sum would run towards one that x does not bear, and at once past it.
TEST(GroupAbort, ALineOverAnAxisAtItsVelocityKeepsItWithinIt) {
    const OverAnAxisAtItsVelocity cases[] = {
        {{{{121, 735, 735, 17826}, {100, 1652, 1652, 34419}}},
         {400, 1298, 35451},
         {-15.4656, -34.5630},
         {-14.7463, -33.1054},
         0.208},
        {{{{86.2375, 1788.55, 831.91, 45592.7}, {147.887, 1000, 1000, 8520.98}}},
         {400, 1848.76, 0},
         {-32.8838, -20.2279},
         {-33.6731, -18.2048},
         0.197},
    };
    for (const OverAnAxisAtItsVelocity& over : cases) {
        SCOPED_TRACE(testing::Message() << "to " << testing::PrintToString(over.target));
        const GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", over.group[0]},
                                                   {"groupMaxAcceleration", over.group[1]},
                                                   {"groupMaxJerk", over.group[2]}},
                                  .eachAxisChanges = {axesBearing(over.axes[0]), axesBearing(over.axes[1])}};
        const auto limitsAlong = [&](const std::vector<Row>& ways) {
            How how = {.velocity = over.group[0], .acceleration = over.group[1], .jerk = over.group[2]};
            for (const Row& way : ways)
                for (size_t i = 0; i < way.size(); ++i) {
                    const double component = std::abs(way[i]) / std::hypot(way[0], way[1]);
                    const AxisBounds& bounds = over.axes[i];
                    how.velocity = std::min(how.velocity, bounds.velocity / component);
                    how.acceleration =
                        std::min(how.acceleration, std::min(bounds.acceleration, bounds.deceleration) / component);
                    const double jerk = bounds.jerk / component;
                    how.jerk = how.jerk > 0 ? std::min(how.jerk, jerk) : jerk;
                }
            return how;
        };
        const How old = limitsAlong({over.end});
        GroupModel alone(1.0, setup);
        alone.line("old", 1, over.end, old);
        const Row from = alone.run().position(static_cast<size_t>(std::lround(over.takeOver / kStep)));
        const auto wayTo = [&](const Row& point) { return Row{over.target[0] - point[0], over.target[1] - point[1]}; };
        How aborting = limitsAlong({wayTo(over.end), wayTo(from)});
        aborting.buffer = Aborts;
        GroupModel model(1.0, setup);
        model.line("old", 1, over.end, old);
        model.line("new", model.from(over.takeOver), over.target, aborting);
        const GroupLog log = model.run();
        EXPECT_FALSE(firstEqual(log.groupState(), GroupErrorStop) != kNever) << log.console;
        expectEachAxisWithin(log, over.axes, 5e-4);
        EXPECT_TRUE(arrives(log, "new", over.target));
    }
}

// A line queued behind a direct move brakes to its target at y's whole jerk. Some microseconds before it rests, its
// speed is below the group's tolerance while its acceleration is not yet 0: an Aborting line that takes over then goes
// on at y's jerk the same way, and it may only start once that braking has ended, or the two jerks add up on y.
TEST(GroupAbort, ALineInTheLastMicrosecondsOfABrakingStartsWhereItEnds) {
    const std::array<AxisBounds, 2> axes = {{{100, 1247.7213171091298, 1247.7213171091298, 49212.67068189064},
                                             {165.612561355462, 1000, 1000, 17656.201693286836}}};
    const GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", 400},
                                               {"groupMaxAcceleration", 1000},
                                               {"groupMaxJerk", 25447.86901727441}},
                              .eachAxisChanges = {axesBearing(axes[0]), axesBearing(axes[1])}};
    const Row end = {-30.530625714598084, 20.84748034095728};
    const auto addOld = [&](GroupModel& model) {
        model.direct("old", 1, {-29.44366872693724, 23.1524500536583}, {.system = Acs});
        model.line("queued", 1, end,
                   {.velocity = 119.51790216847297, .acceleration = 1000, .jerk = 19520.919331157733, .system = Acs});
    };
    GroupModel alone(1.0, setup);
    addOld(alone);
    const size_t rests = alone.run().doneAt("queued");
    ASSERT_NE(rests, kNever);
    for (const size_t before : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << before << " steps before the queued line is Done");
        GroupModel model(1.5, setup);
        addOld(model);
        const Row way = {6.252507594690896, -47.92506222978276};
        model.line("new", model.from(static_cast<double>(rests - before) * kStep), way,
                   {.velocity = 133.61284290144195,
                    .acceleration = 1000,
                    .jerk = 17805.83009354187,
                    .system = Acs,
                    .buffer = Aborts,
                    .relative = true});
        const GroupLog log = model.run();
        expectEachAxisWithin(log, axes);
        const Row took = log.position(rests - before + 1);
        EXPECT_TRUE(arrives(log, "new", {took[0] + way[0], took[1] + way[1]}));
    }
}

// An old arc or line, and an Aborting line with a corner's TransitionMode whose velocity, or whose acceleration, loads
// an axis beyond its own velocity or deceleration, along the way from where the group took over and from where the
// braking beneath the line comes to rest alike; the way from there asks less of that axis than the way from where the
// group took over.
struct OverAnotherWay {
    std::vector<AxisBounds> axes;
    Row group;  // velocity, acceleration, jerk
    std::optional<Arc> arc;
    Row end;  // of the old line, where there is no arc
    How old;
    Row target;  // counted from where the group took over, for a relative line
    How aborting;
    double takeOver;
};

// The line keeps each axis within what it bears along the way that the line runs; its limits come down to that,
// whatever the way from where the group took over bore.
TEST(GroupAbort, ALineWhoseLimitsAnAxisDoesNotBearAlongItsWayKeepsItWithinThem) {
    const OverAnotherWay cases[] = {
        {{{117.25436559, 996.90196888, 996.90196888, 51838.922530},
          {100, 1000, 852.29010673, 11939.801157},
          {66.208615701, 1000, 955.35972182, 34618.247971}},
         {100, 1737.8675195, 45819.024093},
         Arc{AboutCentre,
             {-0.89685376847622, -17.977200865849845, 18.598626419160432},
             {-10.128350739861371, -1.0663231264243898, 35.88141207663319},
             1},
         {},
         {.velocity = 54.542180, .acceleration = 852.29010673, .jerk = 11939.801157, .system = Acs, .buffer = Aborts},
         {-10.879101677, -26.836647196, 60.696175920},
         {.velocity = 78.650762,
          .acceleration = 1183.4452097,
          .jerk = 16578.979825,
          .system = Acs,
          .buffer = Aborts,
          .transition = CornerDistance,
          .parameter = 1e-6},
         0.091},
        {{{400, 1000, 1000, 40000}, {60, 1000, 1000, 40000}},
         {400, 2000, 40000},
         std::nullopt,
         {300, 0},
         {.velocity = 100, .acceleration = 1000, .jerk = 40000},
         {-20, 40},
         {.velocity = 100,
          .acceleration = 1000,
          .jerk = 40000,
          .buffer = Aborts,
          .transition = CornerDistance,
          .parameter = 1,
          .relative = true},
         0.5},
        {{{400, 1000, 1000, 0}, {100, 1000, 300, 0}},
         {400, 2000, 0},
         std::nullopt,
         {300, 0},
         {.velocity = 100, .acceleration = 1000},
         {-20, 40},
         {.velocity = 100, .acceleration = 1000, .buffer = Aborts, .transition = CornerDeviation, .parameter = 1},
         0.5},
    };
    for (const OverAnotherWay& over : cases) {
        SCOPED_TRACE(testing::Message() << (over.arc ? "over an arc" : "over a line") << " to "
                                        << testing::PrintToString(over.target) << ", jerk " << over.aborting.jerk
                                        << ", y decelerating at " << over.axes[1].deceleration);
        GroupSetup setup = {.axes = static_cast<int>(over.axes.size()),
                            .nLinear = static_cast<int>(over.axes.size()),
                            .groupChanges = {{"groupMaxVelocity", over.group[0]},
                                             {"groupMaxAcceleration", over.group[1]},
                                             {"groupMaxJerk", over.group[2]}}};
        for (const AxisBounds& bounds : over.axes)
            setup.eachAxisChanges.push_back(axesBearing(bounds));
        const auto addOld = [&](GroupModel& model) {
            if (over.arc)
                model.arc("old", model.from(0.01), *over.arc, over.old);
            else
                model.line("old", 1, over.end, over.old);
        };
        Row target = over.target;
        if (over.aborting.relative) {
            GroupModel alone(1.0, setup);
            addOld(alone);
            // The line takes over in the step after its Execute rises.
            const Row from = alone.run().position(static_cast<size_t>(std::lround(over.takeOver / kStep)) + 1);
            for (size_t i = 0; i < target.size(); ++i)
                target[i] += from[i];
        }
        GroupModel model(2.5, setup);
        addOld(model);
        model.line("new", model.from(over.takeOver), over.target, over.aborting);
        const GroupLog log = model.run();
        EXPECT_FALSE(firstEqual(log.groupState(), GroupErrorStop) != kNever) << log.console;
        expectEachAxisWithin(log, over.axes);
        EXPECT_TRUE(arrives(log, "new", target));
    }
}

// Near the end of its run-up the old line has y close to its velocity; the Aborting line goes on almost the same way,
// to a point a little short of the old line's target. From where the braking comes to rest, its way asks a little
// more of y than from where it took over, and its velocity comes down to what y bears there, with the margin that a
// direct move keeps: at exactly y's velocity, the rounding of its plan would carry y past it.
TEST(GroupAbort, ALineThatGoesOnFromARunUpKeepsAMarginBelowAnAxisVelocity) {
    const GroupSetup setup = {
        .groupChanges = {{"groupMaxVelocity", 107.3}, {"groupMaxAcceleration", 1000}, {"groupMaxJerk", 55089}},
        .eachAxisChanges = {axesBearing(158, 1000, 14685), axesBearing(77, 1142, 34069)}};
    GroupModel model(1.5, setup);
    model.line("old", 1, {39.5222, 41.1514}, {.velocity = 106.1848, .acceleration = 1000, .jerk = 21200.44});
    model.line("new", model.from(0.083), {37.3662, 40.7678},
               {.velocity = 103.8352, .acceleration = 1000, .jerk = 14915.94, .buffer = Aborts});
    const GroupLog log = model.run();
    EXPECT_FALSE(firstEqual(log.groupState(), GroupErrorStop) != kNever) << log.console;
    const Row velocities = {158, 77};
    for (size_t i = 0; i < log.axes.size(); ++i)
        EXPECT_TRUE(isSound(log.axes[i], {.velocity = velocities[i], .acceleration = 1000})) << "axis " << i;
    EXPECT_TRUE(arrives(log, "new", {37.3662, 40.7678}));
}

// A direct move runs at the limits of its axes, so a superimposed line or arc within the group's limits that starts
// beneath it, or a direct move that starts beneath one, keeps to what the motion that runs leaves of each axis: it
// shares them, or waits for that motion to come to rest. Whichever of the two starts first and however far into the
// other, on axes of 100 and 400 under a group of half that, both end Done at the sum of their targets, no axis leaves
// its limits and the group never stops on an error.
TEST(GroupSuperimposed, AMotionAtTheGroupsLimitsFitsBesideADirectMove) {
    struct Case {
        double direct;  // the start of the direct move
        double offset;  // and of the superimposed motion
        bool arc;
    };
    constexpr Case kCases[] = {{0.01, 0.01, false}, {0.01, 0.08, false}, {0.01, 0.4, false}, {0.08, 0.01, false},
                               {0.3, 0.01, false},  {0.01, 0.2, true},   {0.08, 0.01, true}, {0.3, 0.01, true}};
    for (const double jerk : {0.0, 20000.0}) {
        const GroupSetup setup = {
            .groupChanges = {{"groupMaxVelocity", 50}, {"groupMaxAcceleration", 200}, {"groupMaxJerk", jerk / 2}},
            .axisChanges = axesBearing(100, 400, jerk)};
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << ", direct move at " << c.direct << ", "
                                            << (c.arc ? "arc" : "line") << " at " << c.offset);
            GroupModel model(3.0, setup);
            model.direct("direct", model.from(c.direct), {30, 20}, {.system = Acs});
            const How offset = {.velocity = 50,
                                .acceleration = 200,
                                .jerk = jerk / 2,
                                .system = Acs,
                                .superimposed = true,
                                .relative = c.arc};
            if (c.arc)
                model.arc("offset", model.from(c.offset), {ThroughBorder, {5, 10}, {20, 10}}, offset);
            else
                model.line("offset", model.from(c.offset), {20, 10}, offset);
            const GroupLog log = model.run();
            ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
            for (size_t i = 0; i < log.axes.size(); ++i) {
                const Bounds bounds = {.velocity = 100, .acceleration = 400, .jerk = jerk, .velocityTolerance = 5e-4};
                EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
            }
            EXPECT_NE(log.doneAt("direct"), kNever);
            EXPECT_NE(log.doneAt("offset"), kNever);
            EXPECT_TRUE(isAt(log.end(), {50, 30}));
        }
    }
}

// Under a frame that tilts the machine's angles, a product translation moves all three translation axes, as under a
// turn about z it moves two. An Aborting direct move or line brakes a main line, and a superimposed line given two
// steps later starts beside that braking: the two share what the tilt leaves of each axis's limits to each
// coordinate, so that their sum keeps every axis within its own.
TEST(GroupSuperimposed, BesideABrakingUnderATiltedFrameSharesEachAxis) {
    struct Own {
        double velocity;
        double acceleration;
        double jerk;
    };
    // Braking, the first two bear half as much again as speeding up.
    const std::vector<Own> axes = {{59.29, 1933, 0}, {91.08, 2422, 0}, {105.1, 4481, 0},
                                   {79.47, 3929, 0}, {60.97, 1800, 0}, {118.3, 4938, 0}};
    const double brakingFactor[] = {1.5, 1.5, 1, 1, 1, 1};
    GroupSetup setup = {.axes = 6,
                        .nLinear = 3,
                        .start = {-12.04, -4.83, 11.56, 0.1134, -0.7696, 0.4504},
                        .groupChanges = {{"groupMaxVelocity", 59.29}, {"groupMaxAcceleration", 1800}},
                        .axisChanges = {{"AxisKind", 0}},
                        .groupFirst = true};
    for (size_t i = 0; i < axes.size(); ++i) {
        Params own = axesBearing(axes[i].velocity, axes[i].acceleration, axes[i].jerk);
        own.push_back({"MaxDecelerationSystem", 2 * brakingFactor[i] * axes[i].acceleration});
        own.push_back({"MaxDecelerationAppl", brakingFactor[i] * axes[i].acceleration});
        setup.eachAxisChanges.push_back(own);
    }
    constexpr double kAbortAt = 0.17;
    constexpr double kOffsetAt = kAbortAt + 2 * kStep;  // two steps later
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "an Aborting direct move" : "an Aborting line");
        GroupModel model(2.0, setup);
        model.setPosition("frame", 1, {-22.39, 6.84, -2.73, 0, 0, 0}, Pcs);
        model.line("main", model.from(0.02), {4.16, 27.58, -24.54, 0, 0, 0},
                   {.velocity = 57.8, .acceleration = 1667, .system = Pcs});
        const Row way = {13.55, -4.92, 16.66, 0, 0, 0};
        if (direct)
            model.direct("abort", model.from(kAbortAt), way, {.system = Pcs, .buffer = Aborts, .relative = true});
        else
            model.line("abort", model.from(kAbortAt), way,
                       {.velocity = 57.8, .acceleration = 1667, .system = Pcs, .buffer = Aborts, .relative = true});
        model.line("offset", model.from(kOffsetAt), {-7.19, -9.94, 4.73, 0, 0, 0},
                   {.velocity = 41,
                    .acceleration = 1650,
                    .system = Pcs,
                    .buffer = Aborts,
                    .superimposed = true,
                    .relative = true});
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, axes);
        EXPECT_NE(log.doneAt("offset"), kNever) << "the offset ends with " << log.codeOf("offset");
    }
}

// An Aborting main line and an Aborting superimposed line given in the same step over an arc: the offset waits for the
// arc's braking, then starts beside the line and shares what it leaves of each axis. In PCS under a frame turned about
// z, each product coordinate moves several axes: the two share the part of every axis's limits that the turn leaves
// to each coordinate, so that their sum keeps every axis within its own.
TEST(GroupSuperimposed, OneGivenWithAnAbortingLineUnderATurnedFrameSharesEachAxis) {
    struct Own {
        double velocity;
        double acceleration;
        double jerk;
    };
    const std::vector<Own> axes = {{110, 1730, 0}, {98, 4600, 0}, {300, 3900, 0}};  // the third turns the product
    GroupSetup setup = {.axes = 3,
                        .start = {18.6, -8.1, -2.58},
                        .groupChanges = {{"groupMaxVelocity", 88}, {"groupMaxAcceleration", 1730}},
                        .axisChanges = {{"AxisKind", 0}},
                        .groupFirst = true};
    for (const Own& own : axes)
        setup.eachAxisChanges.push_back(axesBearing(own.velocity, own.acceleration, own.jerk));
    for (const int system : {Pcs, Mcs}) {
        for (const bool lineFirst : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "offset " << (lineFirst ? "after" : "before") << " the line, system " << system);
            GroupModel model(4.0, setup);
            model.setPosition("frame", 1, {20.8, -15.3, 0}, Pcs);
            model.arc("arc", model.from(0.02), {ThroughBorder, {-7.1, 34.7}, {22.2, 54.5}},
                      {.velocity = 65.7, .acceleration = 977, .system = system, .relative = true});
            const auto addLine = [&] {
                model.line(
                    "line", model.from(0.303), {46.4, -15.5, 0},
                    {.velocity = 57.8, .acceleration = 573, .system = system, .buffer = Aborts, .relative = true});
            };
            const auto addOffset = [&] {
                model.line("offset", model.from(0.303), {5.4, -0.8, 0},
                           {.velocity = 61.7,
                            .acceleration = 1660,
                            .system = system,
                            .buffer = Aborts,
                            .superimposed = true,
                            .relative = true});
            };
            if (lineFirst) {
                addLine();
                addOffset();
            } else {
                addOffset();
                addLine();
            }
            const GroupLog log = model.run();
            expectEachAxisWithinItsOwn(log, axes);
            EXPECT_NE(log.doneAt("line"), kNever) << "the line ends with " << log.codeOf("line");
            // A main command that aborts after it displaces the offset; one after it runs beside the line.
            if (lineFirst)
                EXPECT_NE(log.doneAt("offset"), kNever) << "the offset ends with " << log.codeOf("offset");
            else
                EXPECT_EQ(log.codeOf("offset"), -722);
            EXPECT_EQ(log.speed(log.size() - 1), 0);
        }
    }
}

// An Aborting superimposed line displaces an offset that runs on a half circle, alone or beside a main line. Braked
// along its tangent, the offset would drop its turning acceleration at once, by several times an axis's jerk; braked
// along its arc, the turning fades with its speed. The line's relative target counts from where the arc was displaced.
TEST(GroupSuperimposed, AnOffsetDisplacedOnItsArcBrakesAlongItWithinEachAxisJerk) {
    constexpr double kJerk = 10000;
    const Params groupLimits = {{"groupMaxAcceleration", 400}, {"groupMaxJerk", kJerk}};
    const GroupSetup setup = {.groupChanges = groupLimits, .axisChanges = axesBearing(100, 400, kJerk)};
    const Row mainTarget = {30, 0};
    const Row shift = {5, 0};
    for (const bool withMain : {false, true}) {
        for (const double at : {0.2, 0.3, 0.4, 0.5}) {
            SCOPED_TRACE(testing::Message() << (withMain ? "beside a main line" : "alone") << ", displaced at " << at);
            GroupModel model(4.0, setup);
            if (withMain)
                model.line("main", model.from(0.01), mainTarget,
                           {.velocity = 30, .acceleration = 150, .jerk = kJerk / 2, .system = Acs});
            const How arc = {.velocity = 40,
                             .acceleration = 200,
                             .jerk = kJerk / 2,
                             .system = Acs,
                             .superimposed = true,
                             .relative = true};
            model.arc("arc", model.from(0.01), {AboutCentre, {0, 5}, {0, 10}}, arc);
            model.line("offset", model.from(at), shift,
                       {.velocity = 40,
                        .acceleration = 200,
                        .jerk = kJerk / 2,
                        .system = Acs,
                        .buffer = Aborts,
                        .superimposed = true,
                        .relative = true});
            const GroupLog log = model.run();
            ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
            for (size_t i = 0; i < log.axes.size(); ++i) {
                const Bounds bounds = {.velocity = 100, .acceleration = 400, .jerk = kJerk, .velocityTolerance = 5e-4};
                EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
            }
            EXPECT_TRUE(failsWith(log, "arc", -722));
            ASSERT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
            if (withMain) {
                EXPECT_NE(log.doneAt("main"), kNever);
            } else {
                const size_t tookOver = static_cast<size_t>(std::lround(at / log.step)) + 1;
                const Row from = log.position(tookOver);
                EXPECT_TRUE(isAt(log.end(), {from[0] + shift[0], from[1] + shift[1]}, 1e-9));
            }
        }
    }
}

// An Aborting relative line over a main line and a superimposed direct move that runs at its axes' limits. The sum
// turns, but no plan keeps it on the circle that it osculates: braked along that circle, its turning would be carried
// round onto axis 1 beyond what that bears, and the group would error-stop. Without any jerk limit the turning falls
// away at once and the sum brakes along its tangent; with the commands' jerk, the sum brakes as a stop of both
// channels does, which takes the turning back at right angles to the tangent.
struct TurningOntoAnAxis {
    const char* what;
    std::array<double, 2> velocities;  // of the axes, the group the lowest
    std::array<double, 2> accelerations;
    Row mainTarget;  // absolute
    How main;
    Row offsetTarget;
    bool offsetRelative;
    double offsetAt;
    Row shift;  // of the aborting line
    How aborting;
    Row abortsAt;
};

TEST(GroupSuperimposed, TheBrakingOfASumThatTurnsOntoAnAxisKeepsIt) {
    const TurningOntoAnAxis cases[] = {
        {"without a jerk limit",
         {113.748, 81.053},
         {548.15, 324.395},
         {18.221, -5.962},
         {.velocity = 55.588, .acceleration = 195.095, .system = Acs},
         {-3.587, -3.115},
         false,
         0.165,
         {-16.18, 25.935},
         {.velocity = 53.611, .acceleration = 124.6, .system = Acs, .buffer = Aborts, .relative = true},
         {0.3, 0.36, 0.38}},
        {"with the commands' jerk on axes without one",
         {117.797, 112.76},
         {474.108, 318.86},
         {-24.415, -3.097},
         {.velocity = 54.867, .acceleration = 178.158, .jerk = 6574.973, .system = Acs},
         {3.423, 2.411},
         true,
         0.07,
         {-20.127, 5.662},
         {.velocity = 37.532,
          .acceleration = 240.526,
          .jerk = 15865.789,
          .system = Acs,
          .buffer = Aborts,
          .relative = true},
         {0.2, 0.22, 0.24}},
    };
    for (const TurningOntoAnAxis& sum : cases) {
        const double lowest[] = {std::min(sum.velocities[0], sum.velocities[1]),
                                 std::min(sum.accelerations[0], sum.accelerations[1])};
        const GroupSetup setup = {
            .groupChanges = {{"groupMaxVelocity", lowest[0]}, {"groupMaxAcceleration", lowest[1]}, {"groupMaxJerk", 0}},
            .eachAxisChanges = {axesBearing(sum.velocities[0], sum.accelerations[0], 0),
                                axesBearing(sum.velocities[1], sum.accelerations[1], 0)}};
        for (const double at : sum.abortsAt) {
            SCOPED_TRACE(testing::Message() << sum.what << ", the line aborts at " << at);
            GroupModel model(3.0, setup);
            model.line("main", model.from(0.035), sum.mainTarget, sum.main);
            model.direct("offset", model.from(sum.offsetAt), sum.offsetTarget,
                         {.system = Acs, .buffer = Aborts, .superimposed = true, .relative = sum.offsetRelative});
            model.line("aborting", model.from(at), sum.shift, sum.aborting);
            const GroupLog log = model.run();
            ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
            for (size_t i = 0; i < log.axes.size(); ++i) {
                const Bounds bounds = {
                    .velocity = sum.velocities[i], .acceleration = sum.accelerations[i], .velocityTolerance = 5e-4};
                EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
            }
            const size_t tookOver = static_cast<size_t>(std::lround(at / log.step)) + 1;
            const Row from = log.position(tookOver);
            EXPECT_TRUE(arrives(log, "aborting", {from[0] + sum.shift[0], from[1] + sum.shift[1]}));
        }
    }
}

// A superimposed move of 20 along x runs at what axis 0 bears, so a main line along x beside it waits until the plan
// of that move would have come to rest, and then runs at all that the axis bears. A slow Aborting offset along y
// displaces the move, before the line starts or in its step: braked with that offset's gentle deceleration, the move
// would still run when the line speeds up, and axis 0 would pass its velocity. It brakes as its own plan would.
TEST(GroupSuperimposed, AnOffsetDisplacedBesideAWaitingLineBrakesAsItsOwnPlan) {
    const GroupSetup setup = {.axisChanges = axesBearing(100, 400, 0)};
    const How gentle = {
        .velocity = 20, .acceleration = 50, .system = Acs, .buffer = Aborts, .superimposed = true, .relative = true};
    for (const bool direct : {true, false}) {
        for (const double mainAt : {0.15, 0.2}) {
            SCOPED_TRACE(testing::Message() << (direct ? "a direct move" : "a line") << " displaced at 0.2, the main "
                                            << "line given at " << mainAt);
            GroupModel model(3.0, setup);
            const How first = {.velocity = 100,
                               .acceleration = 400,
                               .system = Acs,
                               .buffer = Aborts,
                               .superimposed = true,
                               .relative = true};
            if (direct)
                model.direct("first", model.from(0.01), {20, 0}, first);
            else
                model.line("first", model.from(0.01), {20, 0}, first);
            model.line("main", model.from(mainAt), {30, 0}, {.velocity = 100, .acceleration = 400, .system = Acs});
            model.line("offset", model.from(0.2), {0, 5}, gentle);
            const GroupLog log = model.run();
            ASSERT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
            for (size_t i = 0; i < log.axes.size(); ++i) {
                const Bounds bounds = {.velocity = 100, .acceleration = 400, .velocityTolerance = 5e-4};
                EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
            }
            EXPECT_TRUE(failsWith(log, "first", -722));
            EXPECT_NE(log.doneAt("main"), kNever) << log.codeOf("main");
            EXPECT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
            EXPECT_EQ(log.speed(log.size() - 1), 0);
        }
    }
}

// A superimposed arc runs alone at nearly all that the axes bear, so a main line given just after it stands at its
// start until the arc's plan would have come to rest, and then takes all the axes bear. An Aborting superimposed direct
// move displaces the arc while it brakes: braked along its arc, where its turning leaves it less to brake with, the
// arc comes to rest a few steps after its plan would have, and the line, running up beside that braking, would pass
// axis 0's deceleration. The line stands on until the braking has come to rest. A line given before the arc runs
// beside it from the start, within what the arc leaves, and goes on as it was planned.
TEST(GroupSuperimposed, ALineThatWaitsForAnOffsetWaitsForItsBrakingWhenItIsDisplaced) {
    const GroupSetup setup = {
        .groupChanges = {{"groupMaxVelocity", 88.644}, {"groupMaxAcceleration", 581.849}, {"groupMaxJerk", 0}},
        .eachAxisChanges = {axesBearing(88.644, 598.538, 0), axesBearing(101.851, 581.849, 0)}};
    const std::vector<AxisBounds> axes = {{88.644, 598.538, 598.538, 0}, {101.851, 581.849, 581.849, 0}};
    const How arc = {.velocity = 72.907,
                     .acceleration = 459.327,
                     .jerk = 8149.655,
                     .system = Acs,
                     .buffer = Aborts,
                     .superimposed = true,
                     .relative = true};
    const Row lineTarget = {-22.846, -5.249};
    const Row offsetTarget = {-9.077, -0.524};
    const How fast = {.velocity = 85.828, .acceleration = 574.168, .system = Acs};
    const How slow = {.velocity = 20, .acceleration = 100, .system = Acs};
    struct Times {
        double lineAt;
        double displacedAt;
        How line;
    };
    for (const Times& times :
         {Times{0.055, 0.3, fast}, Times{0.055, 0.32, fast}, Times{0.055, 0.34, fast}, Times{0.01, 0.3, slow}}) {
        SCOPED_TRACE(testing::Message() << "the line given at " << times.lineAt << ", the arc displaced at "
                                        << times.displacedAt);
        GroupModel model(2.0, setup, 0.005);
        model.arc("arc", model.from(0.045), {ThroughBorder, {-3.930167, 1.459}, {-4.095, 5.648}}, arc);
        model.line("main", model.from(times.lineAt), lineTarget, times.line);
        model.direct("offset", model.from(times.displacedAt), offsetTarget,
                     {.system = Acs, .buffer = Aborts, .superimposed = true});
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, axes);
        EXPECT_TRUE(failsWith(log, "arc", -722));
        EXPECT_NE(log.doneAt("main"), kNever) << log.codeOf("main");
        EXPECT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
        EXPECT_TRUE(isAt(log.end(), {lineTarget[0] + offsetTarget[0], lineTarget[1] + offsetTarget[1]}));
    }
}

// A superimposed direct move along the diagonal runs at what each axis bears, faster than the group's velocity along
// its way. An Aborting superimposed line displaces it while it still speeds up: its braking, bound to the group's
// velocity, would give up its jerk to take back that acceleration, and step it away by twice an axis's jerk. It may
// run on as fast as the move's own plan would have, and keeps its jerk, alone and beside a main line. The line's
// relative target counts from where it took over, so it comes back a long way.
TEST(GroupSuperimposed, AnOffsetDisplacedAboveTheGroupsVelocityKeepsEachAxisJerk) {
    constexpr double kJerk = 10000;
    const GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", 100}, {"groupMaxJerk", kJerk}},
                              .axisChanges = axesBearing(100, 400, kJerk)};
    const std::vector<AxisBounds> axes(2, {100, 400, 400, kJerk});
    const How shift = {.velocity = 20,
                       .acceleration = 200,
                       .jerk = kJerk / 2,
                       .system = Acs,
                       .buffer = Aborts,
                       .superimposed = true,
                       .relative = true};
    for (const bool withMain : {false, true}) {
        for (const double at : {0.2, 0.24, 0.28, 0.32}) {
            SCOPED_TRACE(testing::Message() << (withMain ? "beside a main line" : "alone") << ", displaced at " << at);
            GroupModel model(6.0, setup, 0.01);
            if (withMain)
                model.line("main", model.from(0.005), {10, -10},
                           {.velocity = 20, .acceleration = 100, .jerk = kJerk / 2, .system = Acs});
            model.direct("move", model.from(0.01), {30, 30},
                         {.system = Acs, .buffer = Aborts, .superimposed = true, .relative = true});
            model.line("offset", model.from(at), {0, 5}, shift);
            const GroupLog log = model.run();
            expectEachAxisWithinItsOwn(log, axes);
            EXPECT_TRUE(failsWith(log, "move", -722));
            EXPECT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
            EXPECT_EQ(log.speed(log.size() - 1), 0);
        }
    }
}

}  // namespace
}  // namespace qor::test
