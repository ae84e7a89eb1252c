// MC_MoveSuperimposed.
#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "tests/MC_SINGLE/move/moveRig.hpp"

namespace qor::test {
namespace {

constexpr MoveValues kExtra = {.at = 0.5, .target = -10, .velocity = 30, .acceleration = 200, .deceleration = 200};

TEST(SuperimposedMove, AddsToAMoveOrACoast) {
    const struct {
        const char* kind;
        MoveValues move;
        int afterwards;
    } cases[] = {
        {"Absolute", {.target = 100, .velocity = 50}, Discrete},
        {"Absolute", {.target = 25, .velocity = 50, .deceleration = 250}, Standstill},
        {"ContinuousRelative", {.target = 5, .endVelocity = 40}, Continuous},
    };
    for (const auto& c : cases) {
        const auto rigWith = [&](bool main, bool extra) {
            MoveRig rig(2.5, {{"MaxJerk", 4000}});
            if (main)
                rig.add("main", c.kind, c.move);
            if (extra)
                rig.add("extra", "Superimposed", kExtra);
            rig.run();
            return rig;
        };
        const MoveRig both = rigWith(true, true);
        const MoveRig extra = rigWith(false, true);
        Motion sum = rigWith(true, false).motion;
        for (size_t k = 0; k < sum.position.size(); ++k) {
            sum.position[k] += extra.motion.position[k];
            sum.velocity[k] += extra.motion.velocity[k];
        }
        EXPECT_LT(largestDifference(both.motion.position, sum.position), 1e-7);
        EXPECT_LT(largestDifference(both.motion.velocity, sum.velocity), 1e-7);
        ASSERT_EQ(both.doneStep("extra"), extra.doneStep("extra"));
        EXPECT_EQ(both.motion.state.at(both.doneStep("extra") + 1), c.afterwards);
        EXPECT_EQ(both.log.console, "");
    }
}

TEST(SuperimposedMove, ASecondOneAddsToWhatTheFirstHasCovered) {
    MoveRig rig(2.5);
    rig.add("main", "Absolute", {.target = 100, .velocity = 50});
    rig.add("first", "Superimposed", kExtra);
    rig.add("second", "Superimposed", {.at = 0.6, .target = 4, .velocity = 30});
    EXPECT_TRUE(isSound(rig.run()));
    EXPECT_EQ(firstSet(rig["first"].aborted), 601u);
    EXPECT_TRUE(restsAt(rig, 100 - 1 + 4));
}

TEST(SuperimposedMove, AnAbortingMoveEndsAtItsOwnTarget) {
    for (const std::string kind : {"Absolute", "Relative"}) {
        MoveRig rig(2.5);
        rig.add("main", "Absolute", {.target = 100, .velocity = 50});
        rig.add("extra", "Superimposed", kExtra);
        rig.add("abort", kind, {.at = 0.7, .target = 20});
        EXPECT_TRUE(isSound(rig.run()));
        EXPECT_EQ(firstSet(rig["extra"].aborted), 701u);
        EXPECT_TRUE(restsAt(rig, 20 + (kind == "Relative" ? rig.motion.position[700] : 0)));
    }
}

TEST(SuperimposedMove, AReplanDoesNotUndoIt) {
    MoveRig rig(3.5);
    rig.add("main", "Absolute", {.target = 100, .velocity = 50});
    rig.add("extra", "Superimposed", kExtra);
    rig.add("next", "Additive", {.at = 1.5, .target = 20, .mode = kBlendingLow});
    EXPECT_TRUE(isSound(rig.run()));
    EXPECT_TRUE(restsAt(rig, 110));
}

TEST(SuperimposedMove, OnTheMainChannelItEndsAtRestForAnySuccessor) {
    MoveRig rig(2);
    rig.add("extra", "Superimposed", kExtra);
    rig.add("next", "Absolute", {.at = 0.6, .target = -30, .mode = kBlendingHigh});
    EXPECT_TRUE(isSound(rig.run()));
    EXPECT_EQ(rig.motion.velocity.at(rig.doneStep("extra")), 0);
    EXPECT_NEAR(rig.motion.position.at(rig.doneStep("extra")), -10, kArrival);
    EXPECT_TRUE(restsAt(rig, -30));
}

// No plan exists for the second move, whose duration overflows. The first has just begun, or is at full speed.
TEST(SuperimposedMove, OneThatFailsInMotionStopsTheAxis) {
    for (const double at : {kExtra.at, 0.7}) {
        MoveRig rig(1, {{"AxisKind", 0}});
        rig.add("main", "Absolute", {.target = 100, .velocity = 50});
        rig.add("first", "Superimposed", kExtra);
        rig.add("second", "Superimposed", {.at = at, .target = 1e308, .velocity = 0.01, .until = at + kStep});
        EXPECT_TRUE(isSound(rig.run(), {.acceleration = 1000}));
        EXPECT_EQ(rig["second"].errorId.back(), -720);
        EXPECT_EQ(rig["main"].errorId.back(), -101);
        EXPECT_EQ(rig.motion.velocity.back(), 0);
    }
}

TEST(SuperimposedMove, YieldsToAPhaseShift) {
    MoveRig rig(0.6);
    rig.add("main", "Absolute", {.target = 100});
    rig.add("extra", "Superimposed", kExtra);
    rig.model.afterStep = [](size_t, const Log& log) { axisOf(log["axis:0"].front())->axisFlags |= kPhaseShiftActive; };
    rig.run();
    EXPECT_EQ(rig["extra"].errorId.back(), -703);
    EXPECT_EQ(rig["main"].active.back(), 1);
}

}  // namespace
}  // namespace qor::test
