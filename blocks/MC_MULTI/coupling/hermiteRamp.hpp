// The polynomial that is added to a coupling's law to take a slave from where it is onto that law.
#pragma once

#include <array>

#include "blocks/MC_SINGLE/trajectory/quintic.hpp"

namespace qor {

enum class RampOrder {
    Cubic,    // continuous in position and velocity
    Quintic,  // and in acceleration
};

// The slave's offset from the law, as a polynomial in u = time / duration.
struct HermiteRamp {
    double duration = 0;
    std::array<double, kQuinticCoefficients> coefficients{};  // in rising powers of u
};

// Starts at `offset` and comes to rest at 0 after `duration`.
HermiteRamp hermiteRamp(const KinematicState& offset, double duration, RampOrder order);

// Takes the offset's velocity and acceleration to 0 after `duration`, its velocity along a cubic Hermite curve, and
// stops where that leaves the position: `offset.position + duration × (velocity / 2 + duration × acceleration / 12)`.
HermiteRamp velocityRamp(const KinematicState& offset, double duration);

inline double endOf(const HermiteRamp& ramp) {
    double sum = 0;
    for (const double coefficient : ramp.coefficients)
        sum += coefficient;
    return sum;
}

// The largest magnitudes of the acceleration and the jerk that the ramp adds, over its whole duration.
struct RampPeaks {
    double acceleration = 0;
    double jerk = 0;
};

RampPeaks peaksOf(const HermiteRamp& ramp);

// A bound of the velocity that the ramp adds, which no point of it exceeds: the sum of its terms' largest slopes.
double velocityBound(const HermiteRamp& ramp);

// The offset at `time` since the start, which is 0 from the end on.
inline KinematicState rampOffset(const HermiteRamp& ramp, double time) {
    if (time >= ramp.duration)
        return {};
    const KinematicState perUnit = quinticAt(ramp.coefficients.data(), time / ramp.duration);
    return {perUnit.position, perUnit.velocity / ramp.duration, perUnit.acceleration / square(ramp.duration)};
}

}  // namespace qor
