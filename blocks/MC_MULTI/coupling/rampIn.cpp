// The duration of a ramp-in, and the refusal of a start without one.
#include "blocks/MC_MULTI/coupling/rampIn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qor {
namespace {

// The ramp-in may use the same share of the slave's acceleration as of its velocity.
double rampInDuration(const AxisParameters& limits, const KinematicState& offset, double rampInVelocity) {
    const double acceleration =
        std::min(limits.maxAccelerationAppl, limits.maxDecelerationAppl) * rampInVelocity / limits.maxVelocityAppl;
    return std::max({std::abs(offset.position) / rampInVelocity, std::abs(offset.velocity) / acceleration,
                     limits.maxJerk > 0 ? std::abs(offset.acceleration) / limits.maxJerk : 0});
}

// The law goes on with the velocity and acceleration that it has at the start; the ramp is added to it.
struct LawAtStart {
    double velocity;
    double acceleration;
    LawReach reach;
};

// Whether the slave, on the law with the ramp added, keeps its limits over the whole ramp. The law's acceleration may
// drift from where it starts by its jerk over the time since (at once where the slave has no jerk limit, nor the law
// then), within the largest that the law can reach, or within its present magnitude where that is not known: the
// master may come to rest. Finite differences of the positions are averages of these derivatives, so they keep the
// limits too.
bool keepsLimits(const HermiteRamp& ramp, const LawAtStart& law, const AxisParameters& limits) {
    constexpr int kSamples = 256;
    const auto& c = ramp.coefficients;
    const double duration = ramp.duration;
    const double lawJerk = std::max(std::abs(law.reach.jerk), law.reach.largestJerk);
    const double reach = std::max(law.reach.largestAcceleration, std::abs(law.acceleration));
    for (int i = 1; i <= kSamples; ++i) {  // at u = 0 the slave is where it stands
        const double u = static_cast<double>(i) / kSamples;
        const KinematicState perUnit = quinticAt(c.data(), u);
        const double velocity = law.velocity + perUnit.velocity / duration;
        const double rampAcceleration = perUnit.acceleration / square(duration);
        const double jerk = ((60 * c[5] * u + 24 * c[4]) * u + 6 * c[3]) / (square(duration) * duration);
        const double drift = limits.maxJerk > 0 ? lawJerk * u * duration : std::numeric_limits<double>::infinity();
        const double lowest = std::max(-reach, law.acceleration - drift);
        const double highest = std::min(reach, law.acceleration + drift);
        const double acceleration = std::abs(lowest + rampAcceleration) > std::abs(highest + rampAcceleration)
                                        ? lowest + rampAcceleration
                                        : highest + rampAcceleration;
        const double accelerationLimit =
            acceleration * velocity > 0 ? limits.maxAccelerationAppl : limits.maxDecelerationAppl;
        if (std::abs(velocity) > limits.maxVelocityAppl || std::abs(acceleration) > accelerationLimit ||
            (limits.maxJerk > 0 && std::abs(jerk) + lawJerk > limits.maxJerk))
            return false;
    }
    return true;
}

// The ramp of the given duration, lengthened until the slave keeps its limits on it. The law's own changes during the
// ramp are not known ahead. Where no length fits (the law or the slave's start leaves no room), the ramp keeps the
// duration that was asked for.
HermiteRamp rampWithinLimits(const KinematicState& offset, double duration, const LawAtStart& law,
                             const AxisParameters& limits, RampOrder order) {
    constexpr int kLongestTry = 100;  // lengthenings by 10 %: the last is 13,780 times the first
    constexpr double kLengthening = 1.1;
    HermiteRamp ramp = hermiteRamp(offset, duration, order);
    for (int i = 0; i < kLongestTry && ramp.duration > 0; ++i) {
        if (keepsLimits(ramp, law, limits))
            return ramp;
        ramp = hermiteRamp(offset, ramp.duration * kLengthening, order);
    }
    return hermiteRamp(offset, duration, order);
}

bool wouldJump(const AxisParameters& limits, const KinematicState& offset, double stepTime) {
    return std::abs(offset.position) > stepTime * limits.maxVelocityAppl ||
           std::abs(offset.velocity) > stepTime * limits.maxAccelerationAppl;
}

}  // namespace

Start planRampIn(Coupling& coupling, const KinematicState& offset, double rampInVelocity, const LawReach& reach) {
    AxisRecord& slave = coupling.slave;
    const bool ramps = rampInVelocity > velocityTolerance(slave);
    if (!allFinite(offset.position, offset.velocity, rampInVelocity) || (ramps && !canRampFrom(slave, offset))) {
        failCoupling(coupling, kErrInvalidParameter);
        return Start::Undefined;
    }
    if (ramps) {
        const SetpointSlot& now = slave.slots[lawStartSlot(coupling)];
        const bool known = allFinite(reach.jerk, reach.largestAcceleration, reach.largestJerk);
        const LawAtStart law = {now.velocity - offset.velocity, now.acceleration - offset.acceleration,
                                known ? reach : LawReach{}};
        const double duration = rampInDuration(slave.params, offset, rampInVelocity);
        coupling.record.ramp = rampWithinLimits(offset, duration, law, slave.params, rampInOrder(slave));
        return Start::Ramped;
    }
    if (!wouldJump(slave.params, offset, coupling.stepTime))
        return Start::Direct;

    enterErrorStop(slave, kErrWouldJump);
    coupling.record.errorId = kErrWouldJump;
    coupling.record.state = CouplingState::Done;
    return Start::Refused;
}

}  // namespace qor
