// Moves on a modulo axis. Its output is not wrapped here, so that it shows the way covered.
#include "tests/MC_SINGLE/move/moveRig.hpp"

namespace qor::test {
namespace {

MoveRig rotaryRig(double stop, double position, int kind = 3) {
    return MoveRig(
        stop, {{"AxisKind", kind}, {"PositionMin", 0}, {"PositionMax", 360}, {"SWLimitNeg", 1}, {"SWLimitPos", 359}},
        {.position = position});
}

TEST(ModuloMove, GoesTheWayThatDirectionNames) {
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
    };
    for (const auto& c : cases) {
        MoveRig rig = rotaryRig(8, c.from);
        rig.add("move", "Absolute", {.target = c.to, .direction = c.direction});
        rig.run();
        EXPECT_TRUE(restsAt(rig, c.from + c.way)) << c.direction;
    }
}

TEST(ModuloMove, CurrentDirectionKeepsGoing) {
    MoveRig rig = rotaryRig(5, 100);
    rig.add("first", "Relative", {.target = -90});
    rig.add("second", "Absolute", {.at = 0.3, .target = 100, .direction = kCurrentDirection});
    rig.run();
    EXPECT_TRUE(restsAt(rig, -260));
}

// At 100 a deceleration of 10 needs a way of 500.
TEST(ModuloMove, GoesOnByWholePeriodsWhenItCannotStop) {
    MoveRig rig = rotaryRig(18, 0);
    rig.add("first", "Relative", {.target = 900});
    rig.add("second", "Absolute", {.at = 0.3, .target = 180, .deceleration = 10});
    rig.run();
    EXPECT_TRUE(restsAt(rig, 540));
}

TEST(ModuloMove, AWrapChangesNoWay) {
    MoveRig replanned = rotaryRig(4, 340);
    replanned.add("first", "Absolute", {.target = 100});
    replanned.add("second", "Additive", {.at = 0.8, .target = 50, .mode = kBlendingLow});
    EXPECT_TRUE(isSound(replanned.run()));
    EXPECT_TRUE(restsAt(replanned, 510));

    MoveRig waiting = rotaryRig(4, 340);
    waiting.add("first", "Relative", {.target = 50});
    waiting.add("second", "Relative", {.target = 80, .mode = kBuffered});
    waiting.run();
    EXPECT_TRUE(restsAt(waiting, 420));
}

// The blended move ahead has passed its target by more than the distance.
TEST(ModuloMove, AShortAdditiveMoveComesBackInsteadOfGoingRound) {
    MoveRig rig = rotaryRig(2, 0);
    rig.add("first", "Additive", {.target = 50.01});
    rig.add("second", "Additive", {.target = 0.005, .mode = kBlendingLow});
    EXPECT_TRUE(isSound(rig.run()));
    EXPECT_GT(rig.motion.position.at(rig.doneStep("first")), 50.05);
    EXPECT_TRUE(restsAt(rig, 50.015));
}

TEST(ModuloMove, BlendsByTheWayThatTheSuccessorWillGo) {
    const std::tuple<double, double, double, double> cases[] = {
        {350, 20, 100, 380},  // on across the wrap
        {10, 50, 100, 410},   // on, after it
        {10, 340, 0, 340},    // back across it
    };
    for (const auto& [first, second, junction, end] : cases) {
        MoveRig rig = rotaryRig(3, 300);
        rig.add("first", "Absolute", {.target = first});
        rig.add("second", "Absolute", {.target = second, .mode = kBlendingLow});
        rig.run();
        EXPECT_NEAR(rig.motion.velocity.at(rig.doneStep("first")), junction, 1e-9) << second;
        EXPECT_TRUE(restsAt(rig, end));
    }
}

TEST(ModuloMove, ArrivesOnTheEdgeOfTheRangeWithoutWrapping) {
    for (int count = 1; count <= 20; ++count) {
        MoveRig rig = rotaryRig(1, 1.7 * count, 2);
        rig.add("move", "Absolute", {.jerk = count % 2 * 4000.0});
        EXPECT_EQ(rig.run().position.back(), 0) << count;
    }
}

}  // namespace
}  // namespace qor::test
