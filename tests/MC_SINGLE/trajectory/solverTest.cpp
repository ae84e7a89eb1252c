// The parts of the jerk-limited planner: polynomial roots, the seven-phase solver and the repair of states.
#include <cmath>

#include "blocks/MC_SINGLE/trajectory/limitRepair.hpp"
#include "blocks/MC_SINGLE/trajectory/mcJerk.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/polynomialRoots.hpp"
#include "simulink/h/errors.hpp"
#include "tests/MC_SINGLE/trajectory/planMatch.hpp"

namespace qor::test {
namespace {

// In order: range, vmax, amax, dmax, jmax and dt. As amax and dmax differ, a full ramp takes 4/20
// = 0.2 s or 5/20 = 0.25 s, which shows in the expected phases which limit was used.
constexpr MoveLimits kLimits{100, 5, 4, 5, 20, 0.001};

// Multiplies by (x - root) in place, lowest power first: roots 1 and 2 give {-1, 1}, then {2, -3,
// 1}. Powers are visited downwards because each needs the old value of the one below.
Polynomial withRoots(const std::vector<double>& roots) {
    Polynomial polynomial{1};
    for (const double root : roots)
        for (size_t power = polynomial.size(); power-- > 0;)
            polynomial[power] = (power > 0 ? polynomial[power - 1] : 0) - root * polynomial[power];
    return polynomial;
}

TEST(PolynomialRoots, FindsEveryRootInTheIntervalOnce) {
    const struct {
        Polynomial polynomial;
        double lo, hi;
        std::vector<double> roots;
    } cases[] = {
        {{-1, 0, 1}, 0, 5, {1}},
        {{3, -2}, 0, 5, {1.5}},
        {withRoots({1, 2, 3, 4}), 0, 2.5, {1, 2}},
        {withRoots({1, 2, 3, 4}), 1, 4, {1, 2, 3, 4}},
        {withRoots({-7, 0.1, 0.1}), -9, 9, {-7, 0.1}},
        {withRoots({2, 2, 2, 2}), 0, 5, {2}},
        {withRoots({1e-9, 1e-3, 1e3, 1e9}), 0, 1e10, {1e-9, 1e-3, 1e3, 1e9}},
        {{1, 0, 2, 0, 1}, -5, 5, {}},
        {{}, -5, 5, {}},
    };
    for (const auto& c : cases) {
        const Roots roots = mcPolyRealRoots(c.polynomial, c.lo, c.hi);
        ASSERT_EQ(roots.count, c.roots.size()) << testing::PrintToString(c.polynomial);
        // The roots span 1e-9 to 1e9, so the error is taken relative to each; an expected root of
        // 0 would not work here.
        for (size_t k = 0; k < roots.count; ++k)
            EXPECT_NEAR(roots.values[k] / c.roots[k], 1, 1e-14) << testing::PrintToString(c.polynomial);
    }
}

// Positive acceleration is held to amax and negative to dmax, whatever the direction of motion, so
// the plan for -30 is the one for 30 in reverse order, not its mirror image. For 30, speeding up
// covers 3.625 and braking 3.125, which leaves 23.25 at speed 5, or 4.65 s.
TEST(JerkSolver, BoundsTheAccelerationByItsSign) {
    const std::pair<double, Pairs> cases[] = {
        {30, {{0.2, 20}, {1.05, 0}, {0.2, -20}, {4.65, 0}, {0.25, -20}, {0.75, 0}, {0.25, 20}}},
        {-30, {{0.25, -20}, {0.75, 0}, {0.25, 20}, {4.65, 0}, {0.2, 20}, {1.05, 0}, {0.2, -20}}},
        {1, {{0.2, 20}, {13.0 / 60, 0}, {0.2, -20}, {0, 0}, {0.25, -20}, {1.0 / 12, 0}, {0.25, 20}}},
        // Peaking at 1 m/s, where only amax is held, and at 0.2 m/s, where neither limit is.
        {0.225 + std::sqrt(20.0) / 20,
         {{0.2, 20}, {0.05, 0}, {0.2, -20}, {0, 0}, {std::sqrt(0.05), -20}, {0, 0}, {std::sqrt(0.05), 20}}},
        {0.04, {{0.1, 20}, {0, 0}, {0.1, -20}, {0, 0}, {0.1, -20}, {0, 0}, {0.1, 20}}},
    };
    for (const auto& [distance, expected] : cases) {
        PhaseList phases;
        EXPECT_EQ(mcJerkPlan({}, {distance}, kLimits, phases), kOk);
        EXPECT_TRUE(consistsOf(phases, expected)) << distance;
    }
}

TEST(JerkSolver, RefusesAStateThatMustPassVmax) {
    PhaseList phases;
    // Easing acceleration 3 off at full jerk still adds 9/40 = 0.225, so 4.9 becomes 5.125. The
    // second request has the same excess before its end, at -5.125.
    EXPECT_EQ(mcJerkPlan({0, 4.9, 3}, {9}, kLimits, phases), kErrErrorStop);
    EXPECT_EQ(mcJerkPlan({}, {9, -4.9, 3}, kLimits, phases), kErrErrorStop);
    EXPECT_EQ(phases.count, 0);
}

TEST(LimitRepair, BrakesToVmaxAsHardAsItMay) {
    const MoveLimits slow{100, 0.1, 4, 5, 20, 0.001};
    const struct {
        KinematicState start;
        MoveLimits limits;
        Pairs phases;
    } cases[] = {
        {{0, 5, 0}, kLimits, {}},
        {{0, 4.6, 4}, kLimits, {}},
        {{0, 1, 6}, kLimits, {{0.1, -20}}},
        {{0, 5.1, 0}, kLimits, {{0.1, -20}}},
        {{0, -5.1, 0}, kLimits, {{0.1, 20}}},
        {{0, 7.625, 0}, kLimits, {{0.25, -20}, {0.4, 0}}},
        // The braking has to ease off before V, or it would carry on past -V.
        {{0, 0.7, 0}, slow, {{0.2, -20}, {0.2 - std::sqrt(0.02), 20}}},
        {{0, 2.15, 0}, slow, {{0.25, -20}, {0.2, 0}, {0.25 - std::sqrt(0.02), 20}}},
    };
    // Each case is copied because the repair moves the start, and the last expectation judges the
    // moved one.
    for (auto c : cases) {
        SCOPED_TRACE(c.start.velocity);
        PhaseList phases;
        mcJerkLimitStart(c.start, c.limits, phases);
        EXPECT_TRUE(consistsOf(phases, c.phases));
        EXPECT_LE(impliedSpeed(c.start, {}, c.limits.jmax), c.limits.vmax + 1e-12);
    }
}

TEST(LimitRepair, LeadsOutToAnEndBeyondVmax) {
    KinematicState end{50, 8, 1};
    PhaseList phases;
    mcJerkLimitEnd(end, kLimits, phases);
    EXPECT_NEAR(end.velocity, 5, 1e-12);
    EXPECT_NEAR(end.acceleration, 4, 1e-12);

    // The phases must lead from the moved end back to the requested one: 0.65625 s at acceleration
    // 4 gains 2.625, and easing to 1 in 0.15 s gains 0.375, together the 3 from 5 to 8.
    const KinematicState reached = walkPhases(phases, end, 99).state;
    EXPECT_NEAR(std::hypot(reached.position - 50, reached.velocity - 8, reached.acceleration - 1), 0, 1e-12);
}

}  // namespace
}  // namespace qor::test
