// Cubic and quintic Hermite polynomials from an offset to rest.
#include "blocks/MC_MULTI/coupling/hermiteRamp.hpp"

#include <algorithm>
#include <cmath>

#include "simulink/h/numeric.hpp"

namespace qor {

HermiteRamp hermiteRamp(const KinematicState& offset, double duration, RampOrder order) {
    // The low coefficients are the start conditions; the high ones make the value and its derivatives vanish at u = 1.
    const double c0 = offset.position;
    const double c1 = offset.velocity * duration;
    if (order == RampOrder::Cubic)
        return {duration, {c0, c1, -3 * c0 - 2 * c1, 2 * c0 + c1, 0, 0}};
    const double c2 = offset.acceleration * square(duration) / 2;
    return {duration, {c0, c1, c2, -3 * c2 - 6 * c1 - 10 * c0, 3 * c2 + 8 * c1 + 15 * c0, -c2 - 3 * c1 - 6 * c0}};
}

HermiteRamp velocityRamp(const KinematicState& offset, double duration) {
    // The position is the integral of v(u) = velocity (1 - 3u^2 + 2u^3) + acceleration duration (u - 2u^2 + u^3).
    const double byVelocity = offset.velocity * duration;
    const double byAcceleration = offset.acceleration * square(duration);
    return {duration,
            {offset.position, byVelocity, byAcceleration / 2, -byVelocity - 2 * byAcceleration / 3,
             byVelocity / 2 + byAcceleration / 4, 0}};
}

RampPeaks peaksOf(const HermiteRamp& ramp) {
    // In u the jerk is a quadratic, so each peak lies at an end or where the next derivative vanishes.
    const auto& c = ramp.coefficients;
    const auto acceleration = [&c](double u) { return ((20 * c[5] * u + 12 * c[4]) * u + 6 * c[3]) * u + 2 * c[2]; };
    const auto jerk = [&c](double u) { return (60 * c[5] * u + 24 * c[4]) * u + 6 * c[3]; };
    std::array<double, 4> candidates{0, 1, 0, 0};
    int count = 2;
    const double a = 60 * c[5];
    const double b = 24 * c[4];
    const double d = 6 * c[3];
    if (a != 0) {
        if (const double discriminant = b * b - 4 * a * d; discriminant >= 0) {
            const double root = std::sqrt(discriminant);
            candidates[count++] = (-b + root) / (2 * a);
            candidates[count++] = (-b - root) / (2 * a);
        }
    } else if (b != 0) {
        candidates[count++] = -d / b;
    }
    RampPeaks peaks;
    for (int i = 0; i < count; ++i)
        if (const double u = candidates[i]; u >= 0 && u <= 1)
            peaks.acceleration = std::max(peaks.acceleration, std::abs(acceleration(u)));
    const double vertex = b != 0 && a != 0 ? std::clamp(-b / (2 * a), 0.0, 1.0) : 0;
    for (const double u : {0.0, 1.0, vertex})
        peaks.jerk = std::max(peaks.jerk, std::abs(jerk(u)));
    const double duration = ramp.duration;
    return {peaks.acceleration / square(duration), peaks.jerk / (square(duration) * duration)};
}

double velocityBound(const HermiteRamp& ramp) {
    double bound = 0;
    for (size_t power = 1; power < ramp.coefficients.size(); ++power)
        bound += static_cast<double>(power) * std::abs(ramp.coefficients[power]);
    return bound / ramp.duration;
}

}  // namespace qor
