// Moves on a modulo axis. Its output is not wrapped here, so that it shows the way covered.
#include "tests/MC_SINGLE/move/moveValues.hpp"

namespace qor::test {
namespace {

// One turn is 360. The software limits at 1 and 359 lie inside the range, and moves across the
// wrap have to pass them unhindered.
CommandRig rotaryRig(double stop, double position, int kind = 3) {
    return CommandRig(
        stop, {{"AxisKind", kind}, {"PositionMin", 0}, {"PositionMax", 360}, {"SWLimitNeg", 1}, {"SWLimitPos", 359}},
        {.position = position});
}

TEST(ModuloMove, GoesTheWayThatDirectionNames) {
    // `way` is signed and adds to `from`. The target 730 lies outside the range and is reached by
    // 720 forwards even though the direction is negative, while -10 by the shortest way is the
    // same place as 350. A target 1e-11 behind the start counts as reached and must not cost a
    // full turn.
    const struct {
        double from, to;
        double direction;
        double way;
    } cases[] = {
        {350, 10, kShortestWay, 20},
        {10, 350, 0, -20},
        {350, 10, kPositiveDirection, 20},
        {10, 350, kPositiveDirection, 340},
        {350, 10, kNegativeDirection, -340},
        {10, 350, kNegativeDirection, -20},
        {10, 350, kCurrentDirection, -20},
        {10, 730, kNegativeDirection, 720},
        {90, 90 - 1e-11, kPositiveDirection, 0},
        {90, 90 + 1e-11, kNegativeDirection, 0},
        {0, 180, kShortestWay, 180},  // half a turn goes the way as it is
        {350, 170, kShortestWay, -180},
        {350, -10, kShortestWay, 0},
    };
    for (const auto& c : cases) {
        CommandRig rig = rotaryRig(8, c.from);
        addMove(rig, "move", "Absolute", {.target = c.to, .direction = c.direction});
        EXPECT_TRUE(restsAt(rig.run(), c.from + c.way)) << c.direction;
    }
}

TEST(ModuloMove, CurrentDirectionKeepsGoing) {
    CommandRig rig = rotaryRig(5, 100);
    addMove(rig, "first", "Relative", {.target = -90});
    // At 0.3 s the axis is moving backwards, so it has to reach 100 a turn lower, at 100 - 360 =
    // -260.
    addMove(rig, "second", "Absolute", {.at = 0.3, .target = 100, .direction = kCurrentDirection});
    EXPECT_TRUE(restsAt(rig.run(), -260));
}

// At 100 a deceleration of 10 needs a way of 500.
TEST(ModuloMove, GoesOnByWholePeriodsWhenItCannotStop) {
    CommandRig rig = rotaryRig(18, 0);
    addMove(rig, "first", "Relative", {.target = 900});
    // By 0.3 s the axis is at 20 with velocity 100, so it can stop at 520 at the earliest. 180 is
    // out of reach, and the next place of that name is 540.
    addMove(rig, "second", "Absolute", {.at = 0.3, .target = 180, .deceleration = 10});
    EXPECT_TRUE(restsAt(rig.run(), 540));
}

TEST(ModuloMove, AWrapChangesNoWay) {
    CommandRig replanned = rotaryRig(4, 340);
    addMove(replanned, "first", "Absolute", {.target = 100});
    // The first move ends at 460, and at 0.8 s the axis is near 410, past the wrap at 360. The new
    // plan must still add 50 to 460 and not to a wrapped value.
    addMove(replanned, "second", "Additive", {.at = 0.8, .target = 50, .mode = BlendingLow});
    const Trace replannedTrace = replanned.run();
    EXPECT_TRUE(isSound(replannedTrace));
    EXPECT_TRUE(restsAt(replannedTrace, 510));

    CommandRig waiting = rotaryRig(4, 340);
    addMove(waiting, "first", "Relative", {.target = 50});
    addMove(waiting, "second", "Relative", {.target = 80, .mode = Buffered});
    const Trace waitingTrace = waiting.run();
    // The buffered distance counts from 340, where the axis stood when Execute rose, and not from
    // 390, where the first move ends. The wrap in between must not shift the result.
    EXPECT_TRUE(restsAt(waitingTrace, 420));
}

// The blended move ahead has passed its target by more than the distance.
TEST(ModuloMove, AShortAdditiveMoveComesBackInsteadOfGoingRound) {
    CommandRig rig = rotaryRig(2, 0);
    addMove(rig, "first", "Additive", {.target = 50.01});
    addMove(rig, "second", "Additive", {.target = 0.005, .mode = BlendingLow});
    const Trace trace = rig.run();
    EXPECT_TRUE(isSound(trace));
    // At velocity 100 a step covers 0.1, so the first step after 50.01 can lie well past the new
    // target of 50.015. The axis then goes back a little.
    EXPECT_GT(trace.position.at(trace.doneStep("first")), 50.05);
    EXPECT_TRUE(restsAt(trace, 50.015));
}

TEST(ModuloMove, BlendsByTheWayThatTheSuccessorWillGo) {
    // The columns are both targets, the velocity at the junction and the unwrapped end. From 300
    // to 10 and on to 50 is one direction, so the blend runs at 100. From 10 back to 340 reverses,
    // so the junction has to be at rest.
    const std::tuple<double, double, double, double> cases[] = {
        {350, 20, 100, 380},  // on across the wrap
        {10, 50, 100, 410},   // on, after it
        {10, 340, 0, 340},    // back across it
    };
    for (const auto& [first, second, junction, end] : cases) {
        CommandRig rig = rotaryRig(3, 300);
        addMove(rig, "first", "Absolute", {.target = first});
        addMove(rig, "second", "Absolute", {.target = second, .mode = BlendingLow});
        const Trace trace = rig.run();
        EXPECT_NEAR(trace.velocity.at(trace.doneStep("first")), junction, 1e-9) << second;
        EXPECT_TRUE(restsAt(trace, end));
    }
}

TEST(ModuloMove, ArrivesOnTheEdgeOfTheRangeWithoutWrapping) {
    for (int count = 1; count <= 20; ++count) {
        CommandRig rig = rotaryRig(1, 1.7 * count, 2);
        addMove(rig, "move", "Absolute", {.jerk = count % 2 * 4000.0});
        // Compared exactly, since a position a hair below 0 would already belong to the other end
        // of the range. Odd counts arrive with a jerk limit, even ones without.
        EXPECT_EQ(rig.run().position.back(), 0) << count;
    }
}

}  // namespace
}  // namespace qor::test
