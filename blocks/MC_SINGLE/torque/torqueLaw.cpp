// The torque ramp and the motion of a torque command.
#include "blocks/MC_SINGLE/torque/torqueLaw.hpp"

#include <algorithm>
#include <cmath>

namespace qor {
namespace {

// A step that would leave the band at `bound`, or come into it there, stays on that bound from the moment it meets it.
KinematicState stepOntoBound(const KinematicState& now, double bound, double stepTime) {
    const double timeToBound = std::clamp((bound - now.velocity) / now.acceleration, 0.0, stepTime);
    return {advanced(now, 0, timeToBound).position + bound * (stepTime - timeToBound), bound, 0};
}

// An axis that was taken over on its way backwards gains no speed beyond the band's there either.
double accelerationWithinLimits(double wanted, double velocity, const VelocityBand& band, double stepTime) {
    if (velocity >= 0)
        return std::clamp(wanted, -band.deceleration, band.acceleration);
    const double upToSpeed = (band.speed + velocity) / stepTime;
    return std::clamp(wanted, -std::clamp(upToSpeed, 0.0, band.counterAcceleration), band.counterDeceleration);
}

KinematicState stepForward(KinematicState now, double demand, const VelocityBand& band, double stepTime) {
    const double wanted = accelerationWithinLimits(now.acceleration + demand, now.velocity, band, stepTime);
    now.acceleration = now.velocity > band.speed ? -band.deceleration : wanted;

    const KinematicState next = advanced(now, 0, stepTime);
    const double from = now.velocity;
    const double to = next.velocity;
    const bool crossesSpeed = (from <= band.speed && band.speed < to) || (to <= band.speed && band.speed < from);
    const bool crossesRest = (to < 0 && 0 <= from) || (from < 0 && 0 < to);
    // Braking down to the speed from above ends on it, whatever the torque asks: the braking was the band's, so its
    // acceleration must not carry on below the speed.
    if (crossesSpeed)
        return stepOntoBound(now, band.speed, stepTime);
    return crossesRest ? stepOntoBound(now, 0, stepTime) : next;
}

}  // namespace

double rampedTorque(double origin, double target, double rate, double time) {
    return time < std::abs(target - origin) / rate ? origin + std::copysign(rate * time, target - origin) : target;
}

KinematicState stepWithinBand(const KinematicState& now, double demand, const VelocityBand& band, double stepTime) {
    if (band.direction > 0)
        return stepForward(now, demand, band, stepTime);
    return mirrored(stepForward(mirrored(now), -demand, band, stepTime));
}

}  // namespace qor
