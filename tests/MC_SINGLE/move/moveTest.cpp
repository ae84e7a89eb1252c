// A move on its own: timing, variants, aborting, and what it refuses.
#include <algorithm>

#include "tests/MC_SINGLE/move/moveValues.hpp"

namespace qor::test {
namespace {

// From rest to rest. Each ramp covers half the peak velocity times its duration.
double shortestTime(const MoveValues& move) {
    // The time of one ramp between 0 and `peak`; a jerk of 0 means no jerk limit. If the jerk
    // leaves room to reach `limit`, the ramp has a flat part: a peak of 100 with limit 500 and
    // jerk 4000 takes 0.2 + 0.125 s. With jerk 1000 the limit is not reached, and the ramp takes 2
    // * sqrt(0.1) = 0.632 s.
    const auto rampTime = [&](double peak, double limit) {
        if (move.jerk == 0)
            return peak / limit;
        return peak * move.jerk > limit * limit ? peak / limit + limit / move.jerk : 2 * std::sqrt(peak / move.jerk);
    };
    const auto ramps = [&](double peak) {
        return rampTime(peak, move.acceleration) + rampTime(peak, move.deceleration);
    };
    // Bisects for the highest peak whose two ramps still fit into the distance, up to the
    // commanded velocity. `low` fits throughout, and 80 halvings use up the precision of a double.
    double low = 0;
    double high = move.velocity;
    for (int halving = 0; halving < 80; ++halving) {
        const double peak = (low + high) / 2;
        (peak * ramps(peak) / 2 <= std::abs(move.target) ? low : high) = peak;
    }
    // Ramps plus cruise, (distance - low * ramps / 2) / low, simplified. For 50 at velocity 100
    // and limits of 500 the ramps take 0.4 s, which gives 0.2 + 0.5 = 0.7 s. The move needs
    // nonzero velocity and limits, as shortestTime knows nothing of the axis's defaults.
    return ramps(low) / 2 + std::abs(move.target) / low;
}

TEST(Move, IsDoneInTheFirstStepAfterTheShortestTime) {
    Dice dice;
    for (int count = 0; count < 60; ++count) {
        // The exponent spreads the distances from 0.01 to about 50, so that some moves reach their
        // velocity and others turn to braking before. Each third move has no jerk limit.
        const MoveValues move = {.at = 0.01,
                                 .target = (count % 2 ? 1 : -1) * std::pow(10, dice.between(-2, 1.7)),
                                 .velocity = dice.between(20, 100),
                                 .acceleration = dice.between(50, 500),
                                 .deceleration = dice.between(50, 500),
                                 .jerk = count % 3 ? std::pow(10, dice.between(2.5, 8)) : 0};
        const double duration = shortestTime(move);
        CommandRig rig(duration + 0.05);
        addMove(rig, "move", "Absolute", move);
        SCOPED_TRACE(count);
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace, {move.velocity, move.acceleration, move.deceleration, move.jerk}));
        EXPECT_TRUE(restsAt(trace, move.target));

        // Execute rises in step 10. Done belongs to the first step after the duration: 0.2005 s
        // covers 200 whole steps, so Done would come in step 211.
        const size_t done = 10 + static_cast<size_t>(duration / kStep) + 1;
        EXPECT_EQ(trace.doneStep("move"), done);
        EXPECT_EQ(firstSet(trace.of("move").active), 10u);
        // Busy holds from step 10 up to the step before Done.
        EXPECT_EQ(countSet(trace.of("move").busy), done - 10);
        EXPECT_EQ(trace.state[done], Discrete);
        EXPECT_EQ(countSet(trace.of("move").errorId), 0u);
    }
}

TEST(Move, EveryVariantGoesTheSameWay) {
    Column expected;
    for (const std::string kind :
         {"Absolute", "Relative", "Additive", "ContinuousAbsolute", "ContinuousRelative", "Superimposed"}) {
        for (const std::string& prefix : kPrefixes) {
            CommandRig rig(1.2, {{"MaxJerk", 4000}}, {.position = 7});
            // Starting at 7, the position -33 and the distance -40 name the same target.
            // Acceleration is left to the axis and differs from the deceleration, so swapped
            // values would show.
            addMove(rig, "move", kind, {.target = kind.ends_with("Absolute") ? -33.0 : -40.0, .deceleration = 300},
                    prefix);
            const Trace trace = rig.run();
            // The first variant supplies the path with which the others are compared.
            if (expected.empty())
                expected = trace.position;
            EXPECT_LT(largestDifference(trace.position, expected), 1e-7) << prefix << kind;
            EXPECT_TRUE(restsAt(trace, -33)) << prefix << kind;
        }
    }
}

TEST(Move, WithNothingToDoIsDoneWithAWarning) {
    for (const double jerk : {0, 4000}) {
        CommandRig rig(0.01);
        // The distance is so small that the axis stays where it is. Execute falls after one step,
        // so Done shows in a single step, while the warning code remains.
        addMove(rig, "move", "Relative", {.target = 0.001, .jerk = jerk, .until = 0.001});
        const Trace trace = rig.run();
        EXPECT_EQ(trace.doneStep("move"), 1u);
        EXPECT_EQ(countSet(trace.of("move").done), 1u);
        EXPECT_EQ(trace.of("move").errorId.back(), -1);
        EXPECT_TRUE(restsAt(trace, 0));
    }
}

// The first start runs, or is refused because the drive is not ready.
TEST(Move, BoundDefaultsStayInTheParameters) {
    for (const bool refused : {false, true}) {
        CommandRig rig(2, {}, {.fault = "fault:0"});
        rig.add("fault", "Steps", {}, {{"Times", Row{0, 0.5}}, {"Values", Row{refused ? 1.0 : 0.0, 0}}});
        // Execute rises at 0 and again at 1. If the first start is refused, the axis covers 50
        // once, else twice.
        rig.add("move", "MCK_MoveRelative", {rig.lastReference, rig.steps({0, 0.9, 1}, {1, 0, 1})},
                {{"Distance", 50}, {"Velocity", 0}, {"A", 0}, {"D", 0}, {"J", 0}, {"BufferMode", 0}});
        rig.setParam(0.8, "axis", "MaxVelocityAppl", "150");
        const Trace trace = rig.run();
        // 50 is long enough to get beyond 100 once the limit is 150, as a peak of 158 would fit.
        // The second start stays at 100 because the first one put the limit of its time in place
        // of the 0, even when it was refused.
        EXPECT_NEAR(largestMagnitude(trace.velocity), 100, 1e-9);
        EXPECT_TRUE(restsAt(trace, refused ? 50 : 100));
    }
}

// The axis's limits are the commands' own, so it trips if a plan exceeds them.
TEST(Move, AnAbortingMoveArrivesFromAnyInstant) {
    Dice dice;
    for (int count = 0; count < 80; ++count) {
        const Bounds bounds = {100, dice.between(100, 500), dice.between(100, 500), count % 4 ? 3000.0 : 0.0};
        CommandRig rig(4.5, {{"MaxAccelerationAppl", bounds.acceleration},
                             {"MaxDecelerationAppl", bounds.deceleration},
                             {"MaxJerk", bounds.jerk}});
        const bool relative = count % 5 == 0;
        // Rounded to whole steps, so that the step of the takeover is exact. The first move to 60
        // takes at least 0.8 s and is thus still under way.
        const MoveValues second = {.at = std::round(dice.between(1, 700)) * kStep,
                                   .target = relative ? 0 : dice.between(-20, 70),
                                   .velocity = dice.between(40, 100)};
        // The chain is built in both orders: the aborted move stands ahead of the aborting one for
        // odd counts and behind it for even ones.
        if (count % 2)
            addMove(rig, "first", "Absolute", {.target = 60});
        addMove(rig, "second", relative ? "Relative" : "Absolute", second);
        if (count % 2 == 0)
            addMove(rig, "first", "Absolute", {.target = 60});

        SCOPED_TRACE(count);
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace, bounds));
        const size_t takeOver = trace.stepAt(second.at);
        // A relative move by 0 has to come back to the place at which it took over.
        EXPECT_TRUE(restsAt(trace, relative ? trace.position[takeOver] : second.target, 0.002));
        // A move that stands ahead has already run in the step of the takeover and notices it in
        // the next one. A move behind sees it in the same step.
        EXPECT_EQ(firstSet(trace.of("first").aborted), takeOver + count % 2);
        EXPECT_EQ(trace.of("first").errorId.back(), -722);
        EXPECT_EQ(trace.doneStep("first"), kNever);
    }
}

TEST(Move, BrakingThatEndsOnAStepIsNotTakenForSpeedingUp) {
    for (int tenths = 1; tenths < 40; ++tenths) {
        // The creeping velocity is a thousandth of this, so braking takes exactly one step: 0.1002
        // at a deceleration of 100.2. The many values vary how the division rounds.
        const double deceleration = 100.1 + tenths / 10.0;
        // The limit for speeding up is half the deceleration or less, so a braking step judged as
        // speeding up would exceed it.
        CommandRig rig(0.3, {{"MaxAccelerationAppl", 50}});
        addMove(rig, "creep", "Absolute", {.target = 9, .velocity = deceleration / 1000});
        addMove(rig, "back", "Absolute", {.at = 0.01, .target = -0.1, .deceleration = deceleration});
        EXPECT_TRUE(restsAt(rig.run(), -0.1));
    }
}

// The plan takes 0.2005 s, and the set-points run two steps ahead of it.
TEST(Move, IsSupervisedUntilItsLastStep) {
    // Half the time speeding up at 500 and half braking cover 500 * t * t / 4, which is 125 * t *
    // t. The plan therefore ends between steps 200 and 201.
    const MoveValues move = {.target = 125 * 0.2005 * 0.2005};
    CommandRig aborted(0.5);
    addMove(aborted, "second", "Relative", {.at = 0.2, .target = 1});
    addMove(aborted, "move", "Absolute", move);
    const Trace abortedTrace = aborted.run();
    // The aborting move stands ahead in the chain, so it takes effect in step 200 itself, half a
    // step before the plan ends.
    EXPECT_EQ(firstSet(abortedTrace.of("move").aborted), 200u);
    EXPECT_EQ(abortedTrace.doneStep("move"), kNever);

    CommandRig faulted(0.5, {}, {.fault = "fault:0"});
    faulted.add("fault", "Steps", {}, {{"Times", Row{0.2}}, {"Values", Row{1}}});
    addMove(faulted, "move", "Absolute", move);
    const Trace faultedTrace = faulted.run();
    // Likewise a fault in step 200 must still win over the Done that is due in step 201.
    EXPECT_EQ(firstEqual(faultedTrace.of("move").errorId, -703), 200u);
    EXPECT_EQ(faultedTrace.doneStep("move"), kNever);
}

TEST(Move, RefusesInvalidValues) {
    // `limited` turns on a jerk limit and the positive software limit. `unbounded` is an axis
    // without a range, so NaN and infinity have to be refused for themselves.
    const Params limited = {{"MaxJerk", 1000}, {"EnableLimitPos", true}};
    const Params unbounded = {{"AxisKind", 0}};
    // Most values lie just past a limit, such as 101 for the velocity. The axis starts at 100, so
    // a distance of 801 leads to 901, the same place that the absolute move is refused.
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
    // A copy, since each case gets its own `until` below.
    for (auto c : cases) {
        for (const std::string& prefix : kPrefixes) {
            CommandRig rig(0.01, c.axis, {.position = 100});
            c.move.until = 0.005;
            addMove(rig, "move", c.kind, c.move, prefix);
            const Trace trace = rig.run();
            SCOPED_TRACE(rig.toml());
            EXPECT_EQ(trace.of("move").error[0], 1);
            // Execute falls at 0.005 s and takes Error with it, but the code stays readable.
            EXPECT_EQ(trace.of("move").error.back(), 0);
            EXPECT_EQ(trace.of("move").errorId.back(), -700);
            EXPECT_EQ(countSet(trace.of("move").busy), 0u);
            EXPECT_TRUE(restsAt(trace, 100));
        }
    }
}

TEST(Move, NeedsAnAxisThatCanMove) {
    CommandRig rig(0.5, {}, {.positiveSwitch = 1});
    // These three are added beside the chain, so the reference handed to the next move stays that
    // of the axis. They have a plain number for a reference, a step twice as long, and an axis
    // without power.
    rig.add("noAxis", "MC_MoveAbsolute", {5, 1, 10});
    rig.add("slow", "MC_MoveAbsolute", {rig.lastReference, 1, 10}, {}, 2 * kStep);
    rig.add("unpowered", "MC_MoveAbsolute", {rig.add("other", "QM_Axis", {}, axisParams()), 1, 10});
    addMove(rig, "tripping", "Absolute", {.target = 10});
    // Leads away from the active limit switch and is refused all the same, because the axis has
    // tripped by then.
    addMove(rig, "late", "Absolute", {.at = 0.1, .target = -10});
    const Trace trace = rig.run();
    for (const auto& [name, code] : std::map<std::string, int>{
             {"noAxis", -720}, {"slow", -723}, {"unpowered", -703}, {"tripping", -713}, {"late", -713}}) {
        EXPECT_EQ(trace.of(name).errorId.back(), code) << name;
        EXPECT_EQ(trace.of(name).error.back(), 1) << name;
    }
}

// Turning towards a target 1e300 away is planned exactly; a plan that does not check out is an error, never Done, and
// the axis goes on by the extrapolation that the aborted move left.
TEST(Move, ThatCannotBePlannedIsAnError) {
    const struct {
        Params axis;
        double velocity;
        bool planned;
    } cases[] = {
        {{{"MaxJerk", 2e4}}, 100, true},
        {{{"MaxJerk", 1e12},
          {"MaxVelocitySystem", 1e-3},
          {"MaxVelocityAppl", 1e-4},
          {"MaxAccelerationAppl", 1},
          {"MaxDecelerationAppl", 1}},
         1e-4,
         false},
    };
    for (auto [axis, velocity, planned] : cases) {
        // The range has to hold the huge targets, or they would be refused before any planning.
        // The structured binding is a copy, so the table stays as it is.
        axis.insert(axis.end(), {{"PositionMax", 2e300}, {"PositionMin", -2e300}});
        CommandRig rig(1.2, axis);
        addMove(rig, "away", "Absolute", {.target = -1e300});
        addMove(rig, "back", "Absolute", {.at = 0.5, .target = 1e300});
        const Trace trace = rig.run();
        SCOPED_TRACE(rig.toml());
        // Holds for both cases: one move is still on its way to 1e300, the other has failed.
        EXPECT_EQ(trace.doneStep("back"), kNever);
        EXPECT_EQ(trace.of("away").errorId.back(), -722);
        EXPECT_EQ(trace.of("back").error.back(), planned ? 0 : 1);
        EXPECT_EQ(trace.of("back").errorId.back(), planned ? 0 : -720);
        // A planned move has turned round and runs forwards. Without a plan the axis goes on
        // backwards as before.
        EXPECT_EQ(trace.velocity.back(), planned ? velocity : -velocity);
        EXPECT_EQ(trace.console.find("mcCheckMoveJerk: final(") == std::string::npos, planned);
    }
}

TEST(ContinuousMove, PassesItsTargetAndLeavesTheAxisCoasting) {
    for (const double sign : {1, -1}) {
        for (const double mode : {Aborting, Buffered}) {
            for (const double jerk : {0, 4000}) {
                CommandRig rig(4, {{"MaxJerk", jerk}});
                addMove(rig, "ahead", "Absolute", {.target = sign * 10});
                // The end velocity exceeds the cruising velocity, so the move has to speed up
                // again before its target.
                addMove(rig, "move", "ContinuousAbsolute",
                        {.at = 0.1, .target = sign * 50, .velocity = 60, .mode = mode, .endVelocity = sign * 70});
                addMove(rig, "back", "Absolute", {.at = 1.7, .mode = mode});
                SCOPED_TRACE(rig.toml());
                const Trace trace = rig.run();
                EXPECT_TRUE(isSound(trace, {.jerk = jerk}));

                const size_t done = trace.doneStep("move");
                // Leaves at least ten steps of coasting before "back" starts at 1.7 s.
                ASSERT_LT(done, 1690u);
                // At velocity 70 a step covers 0.07, so the first step past 50 lies between 50 and
                // 50.07, whose middle is 50.035.
                EXPECT_NEAR(sign * trace.position[done], 50.035, 0.035);
                EXPECT_NEAR(trace.velocity[1700], sign * 70, 1e-9);
                EXPECT_EQ(trace.state[1700], Continuous);
                EXPECT_TRUE(restsAt(trace, 0));
            }
        }
    }
}

TEST(ContinuousMove, MayEndAtTheVelocityLimitOfTheAxis) {
    for (const double sign : {1, -1}) {
        for (const std::string& prefix : kPrefixes) {
            CommandRig rig(1);
            // Reaching 100 takes 0.2 s and 10 of way, and the other 40 take 0.4 s, so the last
            // step shows the axis coasting.
            addMove(rig, "move", "ContinuousRelative", {.target = sign * 50, .endVelocity = sign * 100}, prefix);
            const Trace trace = rig.run();
            EXPECT_EQ(trace.of("move").done.back(), 1) << prefix << sign;
            // Compared exactly: a velocity that rounding lifts above 100 would exceed the limit of
            // the axis.
            EXPECT_EQ(trace.velocity.back(), sign * 100) << prefix << sign;
            EXPECT_EQ(trace.state.back(), Continuous) << prefix << sign;
        }
    }
}

}  // namespace
}  // namespace qor::test
