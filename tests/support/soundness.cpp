/*
 * Judges a logged motion step by step. isSound clips the range to the log, has checksOfStep list
 * measured values with their bounds, and fails at the first magnitude beyond its bound. The first
 * step judged is checked alone, later ones also against the step before.
 */
#include "tests/support/soundness.hpp"

#include <algorithm>
#include <cmath>

namespace qor::test {
namespace {

constexpr double kMargin = 1.000001;

struct Check {
    const char* what;
    double value;
    double bound;
};

std::vector<Check> checksOfStep(const Motion& motion, const Bounds& bounds, size_t k) {
    const double deceleration = bounds.deceleration > 0 ? bounds.deceleration : bounds.acceleration;
    const double largest = std::max(bounds.acceleration, deceleration);
    const double v = motion.velocity[k];
    const double a = motion.acceleration[k];
    // Near zero the sign of v says little about whether the speed grows, so the larger limit
    // applies.
    const bool turning = std::abs(v) <= bounds.velocityTolerance;
    const double applicable = turning ? largest : (v * a > 0 ? bounds.acceleration : deceleration);
    // The position has no limit but the largest double, which infinity and NaN fail.
    std::vector<Check> checks = {{"position", motion.position[k], std::numeric_limits<double>::max()},
                                 {"velocity", v, kMargin * bounds.velocity},
                                 {"acceleration", a, kMargin * applicable}};
    // The step before lies outside the range, and at 0 there is none.
    if (k == bounds.begin)
        return checks;

    const double h = motion.step;
    const double rounding = 2 * bounds.velocityTolerance;
    const double way = motion.position[k] - motion.position[k - 1];
    // The shortest way round: with period 360, going from 359 to 1 gives -358, which becomes 2.
    const double travelled = bounds.period > 0 ? std::remainder(way, bounds.period) : way;
    const double velocityChange = v - motion.velocity[k - 1];
    // With the default bounds and a step of 0.001 the slack is 1.25e-4 + 2e-7.
    checks.push_back({"position's difference less the mean velocity's way",
                      travelled - h * (v + motion.velocity[k - 1]) / 2,
                      bounds.positionSlack * largest * h * h + bounds.velocityTolerance * h});
    checks.push_back({"velocity's change", velocityChange, kMargin * largest * h + rounding});
    if (bounds.jerk > 0) {
        const double before = motion.acceleration[k - 1];
        checks.push_back({"acceleration's change", a - before, kMargin * bounds.jerk * h + 4e-6 * largest});
        // Under a jerk limit j the acceleration can rise and fall between two equal ends, which
        // adds at most j * h² / 4 to the velocity.
        checks.push_back({"velocity's change less the mean acceleration's", velocityChange - h * (a + before) / 2,
                          kMargin * bounds.jerk * h * h / 4 + rounding});
    }
    return checks;
}

}  // namespace

testing::AssertionResult isSound(const Motion& motion, const Bounds& bounds) {
    const size_t end = std::min(bounds.end, motion.position.size());
    if (bounds.begin >= end)
        return testing::AssertionFailure() << "there is no step to judge";
    // The comparison is negated so that NaN fails too.
    for (size_t k = bounds.begin; k < end; ++k)
        for (const Check& check : checksOfStep(motion, bounds, k))
            if (!(std::abs(check.value) <= check.bound))
                return testing::AssertionFailure()
                       << "in step " << k << " the " << check.what << " is " << check.value << ", beyond "
                       << check.bound << " (at " << motion.position[k] << ", " << motion.velocity[k] << ", "
                       << motion.acceleration[k] << ')';
    return testing::AssertionSuccess();
}

}  // namespace qor::test
