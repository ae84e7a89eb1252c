// GetDistance: the quickest change of velocity.
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

#include <random>

#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "tests/MC_SINGLE/trajectory/planJudge.hpp"
#include "tests/MC_SINGLE/trajectory/planMatch.hpp"
#include "tests/support/console.hpp"

namespace qor::test {
namespace {

// Asks GetDistance for the change from one velocity and acceleration to another, and checks the
// distance, phases and peak speed it gives back. The first tests compare with phases worked out by
// hand and with walkPhases, which integrates the same phases from position 0. The last one turns
// random changes into moves that end at the returned distance and leaves the verdict to faultOf. A
// Console made before the calls shows whether an assertion was printed.
TEST(GetDistance, GivesTheKnownPhasesInBothDirections) {
    // Falling from 4.5 to 0 under jerk 20 gains 4.5 * 4.5 / 40 of velocity. The dip to -top and
    // back must lose as much, 2 * top * top / 40, hence the root of 2.
    const double top = 4.5 / std::sqrt(2.0);
    const struct {
        double v0, v1, a0, amax, dmax, jmax;
        // Each pair is a duration with an acceleration if jmax is 0, otherwise with a jerk. From 2
        // to -3 the axis slows for 2 / 5 = 0.4 s and speeds up for 3 / 4 = 0.75 s, because the
        // limit changes at 0.
        Pairs phases;
        double peak;
    } cases[] = {
        {2, 6, 9, 4, 5, 0, {{1, 4}}, 6},
        {6, 2, 0, 4, 5, 0, {{0.8, -5}}, 6},
        {0, 2, 0, 4, 5, 0, {{0.5, 4}}, 2},
        {2, -3, 0, 4, 5, 0, {{0.4, -5}, {0.75, -4}}, 3},
        {0, 5, 0, 5, 4, 20, {{0.25, 20}, {0.75, 0}, {0.25, -20}}, 5},
        {0, 5, 0, 4, 5, 20, {{0.2, 20}, {1.05, 0}, {0.2, -20}}, 5},
        {8, -3, 0, 5, 4, 20, {{0.2, -20}, {1.9, 0}, {0.05, -20}, {0.43, 0}, {0.25, 20}}, 8},
        {2, -5, -1, 4, 5, 20, {{0.2, -20}, {0.235, 0}, {0.05, 20}, {1.15, 0}, {0.2, 20}}, 5},
        {0, 0, 4.5, 4, 5, 20, {{0.025, -20}, {(4 + top) / 20, -20}, {top / 20, 20}}, 4.5 * 4.5 / 40},
        {0.50625, 5, 4.5, 5, 4, 20, {{0.025, 20}, {0.75, 0}, {0.25, -20}}, 5},  // a point of the ramp from rest
    };
    for (const auto& c : cases) {
        for (const double sign : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << sign * c.v0 << " to " << sign * c.v1);
            Pairs expected = c.phases;
            for (auto& phase : expected)
                phase.second *= sign;
            PhaseList phases;
            double peak = 0;
            const double distance = GetDistance(sign * c.v0, sign * c.v1, sign * c.a0, 0,
                                                {100, 10, c.amax, c.dmax, c.jmax, 0.001}, &phases, &peak);
            EXPECT_TRUE(consistsOf(phases, expected));
            EXPECT_NEAR(peak, c.peak, 1e-12);
            EXPECT_NEAR(distance, walkPhases(phases, {0, sign * c.v0, sign * c.a0}, 99).state.position, 1e-12);
        }
    }
}

TEST(GetDistance, NothingToChange) {
    PhaseList phases;
    double peak = -1;
    // Within the velocity tolerance and without a jerk limit, no phase is made and peak is not
    // written, so it keeps its -1.
    EXPECT_EQ(GetDistance(3, 3 + 1e-6, 0, 0, {100, 10, 4, 5, 0, 0.001}, &phases, &peak), 0);
    EXPECT_EQ(phases.count, 0);
    EXPECT_EQ(peak, -1);

    EXPECT_EQ(GetDistance(-3, -3, 0, 0, {100, 10, 4, 5, 20, 0.001}, &phases, &peak), 0);
    // With a jerk limit there is one phase of no duration instead, and peak becomes the speed, 3,
    // without the sign.
    EXPECT_TRUE(consistsOf(phases, {{0, 20}}));
    EXPECT_EQ(peak, 3);
}

// Just above the velocity tolerance the end counts as moving, and a change towards it must not pass 0 on the way.
TEST(GetDistance, WithoutJerkLimitEndsOnEitherSideOfRestWithoutTurning) {
    const MoveLimits limits{100, 10, 4, 5, 0, 0.001};
    const double tolerance = (10 * limits.dt * limits.amax + limits.vmax) * 1e-6;
    for (const double v0 : {5.0, -5.0}) {
        for (const double v1 : {tolerance / 2, -tolerance / 2}) {
            SCOPED_TRACE(testing::Message() << v0 << " to " << v1);
            PhaseList phases;
            const double distance = GetDistance(v0, v1, 0, 0, limits, &phases);
            // An end of the opposite sign must not add a second phase for speeding up beyond 0, as
            // a change from 2 to -3 does.
            ASSERT_EQ(phases.count, 1);
            EXPECT_GT(phases[0].duration, 0);
            const KinematicState reached = walkPhases(phases, {0, v0, 0}, 99).state;
            EXPECT_NEAR(reached.velocity, v1, 1e-12);
            EXPECT_NEAR(distance, reached.position, 1e-12);
        }
    }
}

TEST(GetDistance, RefusesAnEndAccelerationBeyondItsLimit) {
    const Console console;
    const MoveLimits limits{100, 10, 4, 5, 20, 0.001};
    EXPECT_NE(GetDistance(0, 5, 0, -5, limits), kNoDistance);
    EXPECT_EQ(console.text, "");
    EXPECT_EQ(GetDistance(0, 5, 0, 5, limits), kNoDistance);
    // At rest the deceleration limit of 5 does not help: -5 is refused here, though it was
    // accepted at velocity 5.
    EXPECT_EQ(GetDistance(1, 0, 0, -5, limits), kNoDistance);
    EXPECT_NE(console.text.find("assertion failed"), std::string::npos);
}

// Small velocities, so that most changes pass 0, where the limit changes; accelerations up to and beyond both limits.
TEST(GetDistance, KeepsBothLimitsFromAnyState) {
    const Console console;
    std::mt19937 random(1);
    // Gives multiples of bound / 1000 from -bound to bound, so that exactly 0 and both ends occur
    // too.
    const auto within = [&](double bound) { return bound * (static_cast<double>(random() % 2001) / 1000 - 1); };
    for (int count = 0; count < 20000; ++count) {
        PlanRequest request{
            {0, within(3), within(8)}, {0, within(3), 0}, {1, 3, 4 + within(3), 4 + within(3), 10, 1e-3}};
        auto& [start, end, limits, known] = request;
        end.acceleration = within(1);
        // Speeding up is bounded by amax and slowing down by dmax. At rest the value stays within
        // 1, the least that either limit can be, so no end is refused.
        if (end.velocity != 0)
            end.acceleration *= end.acceleration * end.velocity > 0 ? limits.amax : limits.dmax;

        PhaseList phases;
        // The start lies at 0, so the distance is the end position. It is written through the
        // reference into request, which faultOf reads next.
        end.position = GetDistance(start.velocity, end.velocity, start.acceleration, end.acceleration, limits, &phases);
        ASSERT_EQ(faultOf(request, mcProfileFromPhases(phases, start.acceleration, end.acceleration)), "")
            << describe(request);
    }
    EXPECT_EQ(console.text, "");
}

}  // namespace
}  // namespace qor::test
