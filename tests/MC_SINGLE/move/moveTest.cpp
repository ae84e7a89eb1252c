// A move on its own: timing, variants, aborting, and what it refuses.
#include <algorithm>

#include "tests/MC_SINGLE/move/moveRig.hpp"

namespace qor::test {
namespace {

// From rest to rest. Each ramp covers half the peak velocity times its duration.
double shortestTime(const MoveValues& move) {
    const auto rampTime = [&](double peak, double limit) {
        if (move.jerk == 0)
            return peak / limit;
        return peak * move.jerk > limit * limit ? peak / limit + limit / move.jerk : 2 * std::sqrt(peak / move.jerk);
    };
    const auto ramps = [&](double peak) {
        return rampTime(peak, move.acceleration) + rampTime(peak, move.deceleration);
    };
    double low = 0;
    double high = move.velocity;
    for (int halving = 0; halving < 80; ++halving) {
        const double peak = (low + high) / 2;
        (peak * ramps(peak) / 2 <= std::abs(move.target) ? low : high) = peak;
    }
    return ramps(low) / 2 + std::abs(move.target) / low;
}

TEST(Move, IsDoneInTheFirstStepAfterTheShortestTime) {
    Dice dice;
    for (int count = 0; count < 60; ++count) {
        const MoveValues move = {.at = 0.01,
                                 .target = (count % 2 ? 1 : -1) * std::pow(10, dice.between(-2, 1.7)),
                                 .velocity = dice.between(20, 100),
                                 .acceleration = dice.between(50, 500),
                                 .deceleration = dice.between(50, 500),
                                 .jerk = count % 3 ? std::pow(10, dice.between(2.5, 8)) : 0};
        const double duration = shortestTime(move);
        MoveRig rig(duration + 0.05);
        rig.add("move", "Absolute", move);
        SCOPED_TRACE(count);
        EXPECT_TRUE(isSound(rig.run(), {move.velocity, move.acceleration, move.deceleration, move.jerk}));
        EXPECT_TRUE(restsAt(rig, move.target));

        const size_t done = 10 + static_cast<size_t>(duration / kStep) + 1;
        EXPECT_EQ(rig.doneStep("move"), done);
        EXPECT_EQ(firstSet(rig["move"].active), 10u);
        EXPECT_EQ(countSet(rig["move"].busy), done - 10);
        EXPECT_EQ(rig.motion.state[done], int{Discrete});
        EXPECT_EQ(countSet(rig["move"].errorId), 0u);
    }
}

TEST(Move, EveryVariantGoesTheSameWay) {
    Column expected;
    for (const std::string kind :
         {"Absolute", "Relative", "Additive", "ContinuousAbsolute", "ContinuousRelative", "Superimposed"}) {
        for (const bool bound : {false, true}) {
            MoveRig rig(1.2, {{"MaxJerk", 4000}}, {.position = 7});
            rig.add("move", kind, {.target = kind.ends_with("Absolute") ? -33.0 : -40.0, .deceleration = 300}, bound);
            if (rig.run(); expected.empty())
                expected = rig.motion.position;
            EXPECT_LT(largestDifference(rig.motion.position, expected), 1e-7) << kind << bound;
            EXPECT_TRUE(restsAt(rig, -33)) << kind << bound;
        }
    }
}

TEST(Move, WithNothingToDoIsDoneWithAWarning) {
    for (const double jerk : {0, 4000}) {
        MoveRig rig(0.01);
        rig.add("move", "Relative", {.target = 0.001, .jerk = jerk, .until = 0.001});
        rig.run();
        EXPECT_EQ(rig.doneStep("move"), 1u);
        EXPECT_EQ(countSet(rig["move"].done), 1u);
        EXPECT_EQ(rig["move"].errorId.back(), -1);
        EXPECT_TRUE(restsAt(rig, 0));
    }
}

// The first start runs, or is refused because the drive is not ready.
TEST(Move, BoundDefaultsStayInTheParameters) {
    for (const bool refused : {false, true}) {
        MoveRig rig(2, {}, {.fault = "fault:0"});
        rig.model.add("fault", "Steps", {}, {{"Times", Row{0, 0.5}}, {"Values", Row{refused ? 1.0 : 0.0, 0}}});
        rig.model.add("move", "MCK_MoveRelative", {rig.chain, rig.model.steps({0, 0.9, 1}, {1, 0, 1})},
                      {{"Distance", 50}, {"Velocity", 0}, {"A", 0}, {"D", 0}, {"J", 0}, {"BufferMode", 0}});
        rig.model.setParam(0.8, "axis", "MaxVelocityAppl", "150");
        EXPECT_NEAR(largestMagnitude(rig.run().velocity), 100, 1e-9);
        EXPECT_TRUE(restsAt(rig, refused ? 50 : 100));
    }
}

// The axis's limits are the commands' own, so it trips if a plan exceeds them.
TEST(Move, AnAbortingMoveArrivesFromAnyInstant) {
    Dice dice;
    for (int count = 0; count < 80; ++count) {
        const Bounds bounds = {100, dice.between(100, 500), dice.between(100, 500), count % 4 ? 3000.0 : 0.0};
        MoveRig rig(4.5, {{"MaxAccelerationAppl", bounds.acceleration},
                          {"MaxDecelerationAppl", bounds.deceleration},
                          {"MaxJerk", bounds.jerk}});
        const bool relative = count % 5 == 0;
        const MoveValues second = {.at = std::round(dice.between(1, 700)) * kStep,
                                   .target = relative ? 0 : dice.between(-20, 70),
                                   .velocity = dice.between(40, 100)};
        if (count % 2)
            rig.add("first", "Absolute", {.target = 60});
        rig.add("second", relative ? "Relative" : "Absolute", second);
        if (count % 2 == 0)
            rig.add("first", "Absolute", {.target = 60});

        SCOPED_TRACE(count);
        EXPECT_TRUE(isSound(rig.run(), bounds));
        const size_t takeOver = rig.log.stepAt(second.at);
        EXPECT_TRUE(restsAt(rig, relative ? rig.motion.position[takeOver] : second.target, 0.002));
        EXPECT_EQ(firstSet(rig["first"].aborted), takeOver + count % 2);
        EXPECT_EQ(rig["first"].errorId.back(), -722);
        EXPECT_EQ(rig.doneStep("first"), kNever);
    }
}

TEST(Move, BrakingThatEndsOnAStepIsNotTakenForSpeedingUp) {
    for (int tenths = 1; tenths < 40; ++tenths) {
        const double deceleration = 100.1 + tenths / 10.0;
        MoveRig rig(0.3, {{"MaxAccelerationAppl", 50}});
        rig.add("creep", "Absolute", {.target = 9, .velocity = deceleration / 1000});
        rig.add("back", "Absolute", {.at = 0.01, .target = -0.1, .deceleration = deceleration});
        rig.run();
        EXPECT_TRUE(restsAt(rig, -0.1));
    }
}

// The plan takes 0.2005 s, and the set-points run two steps ahead of it.
TEST(Move, IsSupervisedUntilItsLastStep) {
    const MoveValues move = {.target = 125 * 0.2005 * 0.2005};
    MoveRig aborted(0.5);
    aborted.add("second", "Relative", {.at = 0.2, .target = 1});
    aborted.add("move", "Absolute", move);
    aborted.run();
    EXPECT_EQ(firstSet(aborted["move"].aborted), 200u);
    EXPECT_EQ(aborted.doneStep("move"), kNever);

    MoveRig faulted(0.5, {}, {.fault = "fault:0"});
    faulted.model.add("fault", "Steps", {}, {{"Times", Row{0.2}}, {"Values", Row{1}}});
    faulted.add("move", "Absolute", move);
    faulted.run();
    EXPECT_EQ(firstEqual(faulted["move"].errorId, -703), 200u);
    EXPECT_EQ(faulted.doneStep("move"), kNever);
}

TEST(Move, RefusesInvalidValues) {
    const Params limited = {{"MaxJerk", 1000}, {"EnableLimitPos", true}};
    const Params unbounded = {{"AxisKind", 0}};
    const struct {
        const char* kind;
        MoveValues move;
        Params axis = {};
    } cases[] = {
        {"Absolute", {.target = 5, .velocity = -1}},
        {"Absolute", {.target = 5, .velocity = 101}},
        {"Absolute", {.target = 5, .acceleration = 501}},
        {"Absolute", {.target = 5, .deceleration = -1}},
        {"Absolute", {.target = 5, .jerk = -1}},
        {"Absolute", {.target = 5, .jerk = kInfinity}},
        {"Absolute", {.target = 5, .jerk = 1001}, limited},
        {"Absolute", {.target = 5, .mode = 7}},
        {"Absolute", {.target = 5, .mode = kNaN}},
        {"Absolute", {.target = 5, .direction = 5}},
        {"Absolute", {.target = 5, .direction = kNaN}},
        {"Absolute", {.target = -1001}},
        {"Absolute", {.target = 901}, limited},
        {"Absolute", {.target = -901}, {{"EnableLimitNeg", true}}},
        {"Absolute", {.target = kNaN}, unbounded},
        {"Relative", {.target = kInfinity}, unbounded},
        {"Relative", {.target = 801}, limited},
        {"Additive", {.target = 801}, limited},
        {"Superimposed", {.target = 801}, limited},
        {"ContinuousAbsolute", {.target = 5, .endVelocity = -101}},
        {"ContinuousRelative", {.target = 5, .endVelocity = kNaN}},
    };
    for (auto c : cases) {
        for (const bool bound : {false, true}) {
            MoveRig rig(0.01, c.axis, {.position = 100});
            c.move.until = 0.005;
            rig.add("move", c.kind, c.move, bound);
            rig.run();
            SCOPED_TRACE(rig.model.toml());
            EXPECT_EQ(rig["move"].error[0], 1);
            EXPECT_EQ(rig["move"].error.back(), 0);
            EXPECT_EQ(rig["move"].errorId.back(), -700);
            EXPECT_EQ(countSet(rig["move"].busy), 0u);
            EXPECT_TRUE(restsAt(rig, 100));
        }
    }
}

TEST(Move, NeedsAnAxisThatCanMove) {
    MoveRig rig(0.5, {}, {.positiveSwitch = 1});
    rig.model.add("noAxis", "MC_MoveAbsolute", {5, 1, 10});
    rig.model.add("slow", "MC_MoveAbsolute", {rig.chain, 1, 10}, {}, 2 * kStep);
    rig.model.add("unpowered", "MC_MoveAbsolute", {rig.model.add("other", "QM_Axis", {}, axisParams()), 1, 10});
    rig.add("tripping", "Absolute", {.target = 10});
    rig.add("late", "Absolute", {.at = 0.1, .target = -10});
    rig.run();
    for (const auto& [name, code] : std::map<std::string, int>{
             {"noAxis", -720}, {"slow", -723}, {"unpowered", -703}, {"tripping", -713}, {"late", -713}}) {
        EXPECT_EQ(rig[name].errorId.back(), code) << name;
        EXPECT_EQ(rig[name].error.back(), 1) << name;
    }
}

TEST(ContinuousMove, PassesItsTargetAndLeavesTheAxisCoasting) {
    for (const double sign : {1, -1}) {
        for (const double mode : {kAborting, kBuffered}) {
            for (const double jerk : {0, 4000}) {
                MoveRig rig(4, {{"MaxJerk", jerk}});
                rig.add("ahead", "Absolute", {.target = sign * 10});
                rig.add("move", "ContinuousAbsolute",
                        {.at = 0.1, .target = sign * 50, .velocity = 60, .mode = mode, .endVelocity = sign * 70});
                rig.add("back", "Absolute", {.at = 1.7, .mode = mode});
                SCOPED_TRACE(rig.model.toml());
                const Motion& motion = rig.run();
                EXPECT_TRUE(isSound(motion, {.jerk = jerk}));

                const size_t done = rig.doneStep("move");
                ASSERT_LT(done, 1690u);
                EXPECT_NEAR(sign * motion.position[done], 50.035, 0.035);
                EXPECT_NEAR(motion.velocity[1700], sign * 70, 1e-9);
                EXPECT_EQ(motion.state[1700], int{Continuous});
                EXPECT_TRUE(restsAt(rig, 0));
            }
        }
    }
}

}  // namespace
}  // namespace qor::test
