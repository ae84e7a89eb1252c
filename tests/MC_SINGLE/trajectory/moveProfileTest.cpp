// Evaluating plans and walking along phases.
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"

#include "tests/MC_SINGLE/trajectory/planMatch.hpp"

namespace qor::test {
namespace {

void expectState(const KinematicState& state, const KinematicState& expected) {
    EXPECT_NEAR(state.position, expected.position, 1e-12);
    EXPECT_NEAR(state.velocity, expected.velocity, 1e-12);
    EXPECT_NEAR(state.acceleration, expected.acceleration, 1e-12);
}

// The second number of each pair is a jerk if jerkForm is true, and an acceleration otherwise.
PhaseList phasesOf(bool jerkForm, const Pairs& pairs) {
    PhaseList phases;
    phases.jerkForm = jerkForm;
    for (const auto& [duration, value] : pairs)
        phases.append({duration, value});
    return phases;
}

TEST(MoveProfile, StepsOfTheAccelerationInAnyOrderOfTimes) {
    MoveProfile profile{mcProfileFromPhases(phasesOf(false, {{0.5, 4}, {0.2, -5}}), 9, 9)};
    ASSERT_TRUE(consistsOf(profile.plan, {{0, 4}, {0.5, 4}, {0.5, -5}, {0.7, -5}, {0.7, 0}}));
    startProfile(profile, 10, 1);

    // By 0.5 s the state is 11, 3; 0.1 s at -5 adds 0.3 - 0.025 to the position.
    expectState(evaluateProfile(profile, 0.6), {11.275, 2.5, -5});
    // Going back in time must work, and at the step itself the earlier acceleration still holds.
    expectState(evaluateProfile(profile, 0.5), {11, 3, 4});
    EXPECT_FALSE(hasRunOut(profile));
    expectState(evaluateProfile(profile, 1.7), {13.5, 2, 0});
    EXPECT_TRUE(hasRunOut(profile));
    // With 2.1 as the third argument, above the end velocity of 2, the position stays where the
    // plan ended.
    expectState(evaluateProfile(profile, 1.7, 2.1), {11.5, 0, 0});
}

TEST(MoveProfile, AShortPhaseCountsEvenAfterALongOne) {
    // A double near 1e9 cannot hold a step of 1e-9, so only the durations keep the last two
    // phases. Together they change the velocity by -1e9 * 1e-9 = -1.
    MoveProfile profile{mcProfileFromPhases(phasesOf(true, {{1e9, 0}, {1e-9, -1e18}, {1e-9, 1e18}}), 0, 0)};
    startProfile(profile, 0, 1);
    EXPECT_NEAR(evaluateProfile(profile, 2e9).velocity, 0, 1e-15);
}

TEST(MoveProfile, APlanWithoutPhasesGoesOnAtItsVelocity) {
    for (const bool jerkForm : {true, false}) {
        MoveProfile profile{mcProfileFromPhases(phasesOf(jerkForm, {}), 0, 0)};
        startProfile(profile, 1, 2);
        expectState(evaluateProfile(profile, 3), {7, 2, 0});
    }
}

TEST(WalkPhases, StopsWithinAPhaseOrAtTheEnd) {
    // The phase of no duration must add nothing, whatever its jerk.
    const PhaseList phases = phasesOf(true, {{1, 6}, {0, 99}, {1, -6}});
    const PhaseWalk within = walkPhases(phases, {}, 1.5);
    expectState(within.state, {3.125, 5.25, 3});
    EXPECT_FALSE(within.ended);

    // The state is that at 2 s, not carried on through the 0.25 s left.
    const PhaseWalk beyond = walkPhases(phases, {}, 2.25);
    expectState(beyond.state, {6, 6, 0});
    EXPECT_TRUE(beyond.ended);
    EXPECT_EQ(beyond.timeLeft, 0.25);

    // In this form the phase's acceleration replaces the 7 of the start.
    expectState(walkPhases(phasesOf(false, {{1, 2}, {1, -1}}), {0, 1, 7}, 1.5).state, {3.375, 2.5, -1});
}

}  // namespace
}  // namespace qor::test
