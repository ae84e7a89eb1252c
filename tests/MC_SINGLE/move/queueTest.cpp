// Moves that wait for each other and blend.
#include <algorithm>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "tests/MC_SINGLE/move/moveRig.hpp"

namespace qor::test {
namespace {

TEST(MoveQueue, TheJunctionHasTheVelocityOfTheBufferMode) {
    const struct {
        double mode;
        double secondTarget, secondVelocity, junction;
    } cases[] = {
        {kBuffered, 80, 70, 0},      {kBlendingLow, 80, 70, 50},  {kBlendingLow, 80, 30, 30},
        {kBlendingHigh, 80, 70, 70}, {kBlendingHigh, 80, 30, 50}, {kBlendingPrevious, 80, 30, 50},
        {kBlendingNext, 80, 30, 30}, {kBlendingNext, 80, 70, 70}, {kBlendingHigh, 10, 70, 0},
    };
    const std::tuple<double, bool, double> variants[] = {
        {0, false, -1}, {4000, false, 1}, {0, true, 1}, {4000, true, -1}};
    for (const auto& c : cases) {
        for (const auto& [jerk, inChainOrder, sign] : variants) {
            const MoveValues first = {.target = sign * 40, .velocity = 50};
            MoveRig rig(3, {{"MaxJerk", jerk}});
            if (inChainOrder)
                rig.add("first", "Absolute", first);
            rig.add("second", "Absolute",
                    {.at = 0.3, .target = sign * c.secondTarget, .velocity = c.secondVelocity, .mode = c.mode});
            if (!inChainOrder)
                rig.add("first", "Absolute", first);

            SCOPED_TRACE(rig.model.toml());
            EXPECT_TRUE(isSound(rig.run(), {.jerk = jerk}));
            const size_t junction = rig.doneStep("first");
            ASSERT_NE(junction, kNever);
            EXPECT_NEAR(rig.motion.velocity[junction], sign * c.junction, 1e-9);
            EXPECT_NEAR(rig.motion.position[junction], sign * 40, c.junction * kStep + kArrival);
            EXPECT_EQ(firstSet(rig["second"].busy), 300u);
            EXPECT_EQ(firstSet(rig["second"].active), junction + !inChainOrder);
            EXPECT_TRUE(restsAt(rig, sign * c.secondTarget));
        }
    }
}

// The first move has gone farther than the others' ways are long when they come.
TEST(MoveQueue, ALongChainBlendsAtEveryJunction) {
    for (const std::string kind : {"Absolute", "Additive"}) {
        MoveRig rig(4, {{"MaxJerk", 8000}});
        rig.add("0", kind, {.target = 100, .velocity = 60});
        for (int k = 1; k <= 5; ++k)
            rig.add(std::to_string(k), kind,
                    {.at = 1.2,
                     .target = kind == "Additive" ? 12 : 100 + 12.0 * k,
                     .velocity = 60 - 4.0 * k,
                     .mode = kBlendingLow});
        EXPECT_TRUE(isSound(rig.run(), {.velocity = 60, .jerk = 8000}));
        for (int k = 0; k < 5; ++k) {
            const size_t junction = rig.doneStep(std::to_string(k));
            ASSERT_NE(junction, kNever);
            EXPECT_NEAR(rig.motion.velocity[junction], 56 - 4 * k, 1e-9) << kind << k;
            EXPECT_NEAR(rig.motion.position[junction], 100 + 12 * k, 0.06) << kind << k;
        }
        EXPECT_TRUE(restsAt(rig, 160));
    }
}

TEST(MoveQueue, AnAbortingMoveAbortsAllThatWait) {
    MoveRig rig(1);
    for (const char* name : {"a", "b", "c", "d"})
        rig.add(name, "Additive", {.target = 50, .mode = kBlendingHigh});
    rig.add("abort", "Absolute", {.at = 0.1, .target = -5});
    rig.run();
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_EQ(firstSet(rig[name].aborted), 101u) << name;
    EXPECT_TRUE(restsAt(rig, -5));
}

// At 0.2 s the first move is at 10, on its way to 50.
TEST(MoveQueue, EachKindCountsItsDistanceFromItsOwnOrigin) {
    const std::tuple<const char*, double, double> cases[] = {{"Relative", kBuffered, 17},
                                                             {"Relative", kAborting, 17},
                                                             {"Additive", kBuffered, 57},
                                                             {"Additive", kAborting, 17}};
    for (const auto& [kind, mode, end] : cases) {
        MoveRig rig(2);
        rig.add("first", "Absolute", {.target = 50});
        rig.add("second", kind, {.at = 0.2, .target = 7, .mode = mode});
        rig.run();
        EXPECT_TRUE(restsAt(rig, end)) << kind << mode;
    }
}

TEST(MoveQueue, AnAdditiveMoveIsValidatedAtTheTargetThatItWillHave) {
    const std::tuple<double, double, int> cases[] = {
        {kBuffered, 95, 0}, {kBuffered, 105, -700}, {kAborting, 700, -722}};
    for (const auto& [mode, distance, code] : cases) {
        MoveRig rig(0.1, {{"EnableLimitPos", true}});
        rig.add("first", "Absolute", {.target = 300});
        rig.add("second", "Absolute", {.target = 800, .mode = kBuffered});
        rig.add("third", "Additive", {.at = 0.05, .target = distance, .mode = mode});
        rig.run();
        EXPECT_EQ(rig[mode == kAborting ? "first" : "third"].errorId.back(), code);
    }
}

TEST(MoveQueue, ALateSuccessorGetsARunUpOrAWarning) {
    for (const double jerk : {4000, 0}) {
        MoveRig rig(4, {{"MaxJerk", jerk}});
        rig.add("first", "Absolute", {.target = 40});
        rig.add("second", "Absolute", {.at = 0.57, .target = 90, .mode = kBlendingNext});
        EXPECT_TRUE(isSound(rig.run(), {.jerk = jerk}));
        EXPECT_EQ(std::ranges::min(rig.motion.velocity) < 0, jerk > 0);
        EXPECT_EQ(rig["first"].errorId.back(), jerk > 0 ? 0 : -1);
        EXPECT_EQ(rig.log.printed("mcCheckMove: FinalPosition"), jerk == 0);
        EXPECT_NEAR(rig.motion.position.back(), 90, kArrival);
    }
}

TEST(MoveQueue, AnOverrideReachesTheRunningAndTheQueuedMove) {
    MoveRig rig(4, {{"MaxJerk", 4000}});
    rig.add("first", "Absolute", {.target = 60, .velocity = 80});
    rig.add("second", "Absolute", {.target = 90, .velocity = 60, .mode = kBlendingLow});
    rig.model.afterStep = [](size_t step, const Log& log) {
        AxisRecord& axis = *axisOf(log["axis:0"].front());
        if (step == 400) {
            axis.velocityFactor = 0.5;
            axis.axisFlags |= kReplanRequest;
        } else {
            axis.axisFlags &= ~kReplanRequest;
        }
    };
    EXPECT_TRUE(isSound(rig.run(), {.jerk = 4000}));
    EXPECT_NEAR(rig.motion.velocity[700], 40, 1e-9);
    EXPECT_NEAR(rig.motion.velocity.at(rig.doneStep("first")), 30, 1e-9);
    EXPECT_TRUE(restsAt(rig, 90));
}

}  // namespace
}  // namespace qor::test
