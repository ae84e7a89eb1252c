// Moves that wait for each other and blend.
#include <algorithm>

#include "tests/MC_SINGLE/move/moveValues.hpp"

namespace qor::test {
namespace {

// Runs chains of move blocks on a simulated axis and checks how a move hands over to the one
// queued behind it. Each test fills a CommandRig through addMove, runs it once and judges the
// recorded Trace. The order of the addMove calls is the order of the blocks within a step, so it
// decides whether a block sees a change in the same step or in the next. The step at which a move
// reports done is taken as the junction, where velocity and position are compared with the buffer
// mode. Two helpers check the trace step by step: the state against the velocity, and the way
// against the velocities.
testing::AssertionResult standsOnlyAtRest(const Trace& trace) {
    for (size_t k = 0; k < trace.size(); ++k)
        if (trace.state[k] == int{Standstill} && trace.velocity[k] != 0)
            return testing::AssertionFailure()
                   << "Standstill at a velocity of " << trace.velocity[k] << " in step " << k;
    return testing::AssertionSuccess();
}

// Where the axis goes on by itself until a successor has planned, each step goes the way that its velocities make.
// Where the acceleration changes within a step, the way may differ from that by what the change makes.
testing::AssertionResult goesByItsVelocities(const Trace& trace, size_t first, size_t last) {
    // Both ends are included and step k - 1 is read, so first must be at least 1 and last must lie
    // within the trace.
    for (size_t k = first; k <= last; ++k) {
        const double way = trace.position[k] - trace.position[k - 1];
        const double expected = kStep * (trace.velocity[k] + trace.velocity[k - 1]) / 2;
        // If the acceleration jumps by d at time s within a step of length T, the velocity leaves
        // the straight line between its two ends by a triangle of area d * s * (T - s) / 2. That
        // is largest at s = T / 2, which gives T * T * d / 8. A jump of 500 in a 1 ms step thus
        // allows 6.25e-5.
        const double change = kStep * kStep * std::abs(trace.acceleration[k] - trace.acceleration[k - 1]) / 8;
        if (std::abs(way - expected) > change + 1e-9)
            return testing::AssertionFailure() << "step " << k << " goes " << way << " instead of " << expected;
    }
    return testing::AssertionSuccess();
}

// Whichever runs first in the step, the axis's state agrees with its motion at the junction.
TEST(MoveQueue, TheJunctionHasTheVelocityOfTheBufferMode) {
    const struct {
        double mode;
        // The first move runs at 50 to 40, so BlendingLow with 70 meets at 50 and with 30 at 30.
        // The last case turns back to 10, which needs a velocity of 0 at the junction whatever the
        // mode says.
        double secondTarget, secondVelocity, junction;
    } cases[] = {
        {Buffered, 80, 70, 0},      {BlendingLow, 80, 70, 50},  {BlendingLow, 80, 30, 30},
        {BlendingHigh, 80, 70, 70}, {BlendingHigh, 80, 30, 50}, {BlendingPrevious, 80, 30, 50},
        {BlendingNext, 80, 30, 30}, {BlendingNext, 80, 70, 70}, {BlendingHigh, 10, 70, 0},
    };
    // Jerk, block order and direction: four of the eight combinations, chosen so that any two of
    // the three still meet in all their pairings.
    const std::tuple<double, bool, double> variants[] = {
        {0, false, -1}, {4000, false, 1}, {0, true, 1}, {4000, true, -1}};
    for (const auto& c : cases) {
        for (const auto& [jerk, inChainOrder, sign] : variants) {
            const MoveValues first = {.target = sign * 40, .velocity = 50};
            CommandRig rig(3, {{"MaxJerk", jerk}});
            if (inChainOrder)
                addMove(rig, "first", "Absolute", first);
            addMove(rig, "second", "Absolute",
                    {.at = 0.3, .target = sign * c.secondTarget, .velocity = c.secondVelocity, .mode = c.mode});
            if (!inChainOrder)
                addMove(rig, "first", "Absolute", first);

            SCOPED_TRACE(rig.toml());
            const Trace trace = rig.run();
            EXPECT_TRUE(isSound(trace, {.jerk = jerk}));
            const size_t junction = trace.doneStep("first");
            // Stops here if the first move never finishes, as the junction is an index into the
            // trace below.
            ASSERT_NE(junction, kNever);
            EXPECT_NEAR(trace.velocity[junction], sign * c.junction, 1e-9);
            // Done comes with the first step at or past the target, so the axis may be up to one
            // step's way from it: 0.07 at a velocity of 70, nothing but kArrival at rest.
            EXPECT_NEAR(trace.position[junction], sign * 40, c.junction * kStep + kArrival);
            EXPECT_EQ(firstSet(trace.of("second").busy), 300u);
            // A second block that runs ahead of the first has already had its turn when the first
            // reports done, so it becomes active one step later.
            EXPECT_EQ(firstSet(trace.of("second").active), junction + !inChainOrder);
            EXPECT_TRUE(restsAt(trace, sign * c.secondTarget));
            EXPECT_TRUE(standsOnlyAtRest(trace));
            EXPECT_TRUE(goesByItsVelocities(trace, junction - 2, junction + 3));
        }
    }
}

// The first move has gone farther than the others' ways are long when they come.
TEST(MoveQueue, ALongChainBlendsAtEveryJunction) {
    for (const std::string kind : {"Absolute", "Additive"}) {
        CommandRig rig(4, {{"MaxJerk", 8000}});
        addMove(rig, "0", kind, {.target = 100, .velocity = 60});
        // Five moves arrive in the same step. An additive one counts from the target of the one
        // before it, so both kinds have the targets 112, 124 and so on to 160.
        for (int k = 1; k <= 5; ++k)
            addMove(rig, std::to_string(k), kind,
                    {.at = 1.2,
                     .target = kind == "Additive" ? 12 : 100 + 12.0 * k,
                     .velocity = 60 - 4.0 * k,
                     .mode = BlendingLow});
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace, {.velocity = 60, .jerk = 8000}));
        for (int k = 0; k < 5; ++k) {
            const size_t junction = trace.doneStep(std::to_string(k));
            ASSERT_NE(junction, kNever);
            // Move k runs at 60 - 4k and its successor 4 slower, and BlendingLow takes the lower:
            // 56 at the first junction, 40 at the last.
            EXPECT_NEAR(trace.velocity[junction], 56 - 4 * k, 1e-9) << kind << k;
            // 0.06 is the way of one step at the highest velocity, 60.
            EXPECT_NEAR(trace.position[junction], 100 + 12 * k, 0.06) << kind << k;
        }
        EXPECT_TRUE(restsAt(trace, 160));
    }
}

TEST(MoveQueue, AnAbortingMoveAbortsAllThatWait) {
    CommandRig rig(1);
    for (const char* name : {"a", "b", "c", "d"})
        addMove(rig, name, "Additive", {.target = 50, .mode = BlendingHigh});
    addMove(rig, "abort", "Absolute", {.at = 0.1, .target = -5});
    const Trace trace = rig.run();
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_EQ(firstSet(trace.of(name).aborted), 101u) << name;
    EXPECT_TRUE(restsAt(trace, -5));
}

// At 0.2 s the first move is at 10, on its way to 50.
TEST(MoveQueue, EachKindCountsItsDistanceFromItsOwnOrigin) {
    // A relative move counts from the position at which it was commanded, even if it starts later:
    // 10 + 7, so the buffered one comes back from 50. A buffered additive move counts from the
    // pending target, 50 + 7, an aborting one from the position, 10 + 7.
    const std::tuple<const char*, double, double> cases[] = {
        {"Relative", Buffered, 17}, {"Relative", Aborting, 17}, {"Additive", Buffered, 57}, {"Additive", Aborting, 17}};
    for (const auto& [kind, mode, end] : cases) {
        CommandRig rig(2);
        addMove(rig, "first", "Absolute", {.target = 50});
        addMove(rig, "second", kind, {.at = 0.2, .target = 7, .mode = mode});
        EXPECT_TRUE(restsAt(rig.run(), end)) << kind << mode;
    }
}

// Also when it waits outside a full queue: it adds to the last command in the queue.
TEST(MoveQueue, AnAdditiveMoveIsValidatedAtTheTargetThatItWillHave) {
    // The last queued target is 800 in either arrangement, so 95 leads to 895, which is accepted,
    // and 105 to 905, which is refused. With a full queue, counting from the move at 100 instead
    // would let 105 pass.
    const std::tuple<double, double, bool, int> cases[] = {{Buffered, 95, false, 0},
                                                           {Buffered, 105, false, -700},
                                                           {Aborting, 700, false, -722},
                                                           {Buffered, 95, true, 0},
                                                           {Buffered, 105, true, -700}};
    for (const auto& [mode, distance, queueIsFull, code] : cases) {
        // After 0.1 s the first move is still far from 300, so a code seen by then comes from the
        // check of the command and not from reaching a limit.
        CommandRig rig(0.1, {{"EnableLimitPos", true}});
        addMove(rig, "first", "Absolute", {.target = 300});
        addMove(rig, "second", "Absolute", {.target = queueIsFull ? 100.0 : 800.0, .mode = Buffered});
        if (queueIsFull)
            addMove(rig, "full", "Absolute", {.target = 800, .mode = Buffered});
        addMove(rig, "third", "Additive", {.at = 0.05, .target = distance, .mode = mode});
        const Trace trace = rig.run();
        // In the aborting case the code is expected at the move that was running, in the others at
        // the new one.
        EXPECT_EQ(trace.of(code == -722 ? "first" : "third").errorId.back(), code) << distance << queueIsFull;
    }
}

TEST(MoveQueue, ALateSuccessorGetsARunUpOrAWarning) {
    for (const double jerk : {4000, 0}) {
        CommandRig rig(4, {{"MaxJerk", jerk}});
        addMove(rig, "first", "Absolute", {.target = 40});
        addMove(rig, "second", "Absolute", {.at = 0.57, .target = 90, .mode = BlendingNext});
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace, {.jerk = jerk}));
        // Both targets lie ahead, so a negative velocity can only be the axis backing up to gain
        // room for the junction velocity. It is expected with jerk and must be absent without.
        EXPECT_EQ(std::ranges::min(trace.velocity) < 0, jerk > 0);
        EXPECT_EQ(trace.of("first").errorId.back(), jerk > 0 ? 0 : -1);
        EXPECT_EQ(trace.printed("mcCheckMove: FinalPosition"), jerk == 0);
        // The warning prints to the console, which restsAt does not accept, so only the position
        // is compared.
        EXPECT_NEAR(trace.position.back(), 90, kArrival);
    }
}

TEST(MoveQueue, AnOverrideReachesTheRunningAndTheQueuedMove) {
    CommandRig rig(4, {{"MaxJerk", 4000}});
    addMove(rig, "first", "Absolute", {.target = 60, .velocity = 80});
    addMove(rig, "second", "Absolute", {.target = 90, .velocity = 60, .mode = BlendingLow});
    rig.overrideAt(0.401, 0.5);
    const Trace trace = rig.run();
    EXPECT_TRUE(isSound(trace, {.jerk = 4000}));
    // By 0.7 s the axis has settled at half of 80 and is still on its first move.
    EXPECT_NEAR(trace.velocity[700], 40, 1e-9);
    // The override scales the blending velocity too: the lower of 80 and 60, halved. The targets
    // stay as they are.
    EXPECT_NEAR(trace.velocity.at(trace.doneStep("first")), 30, 1e-9);
    EXPECT_TRUE(restsAt(trace, 90));
}

}  // namespace
}  // namespace qor::test
