// The duration of a ramp-in, and the refusal of a start without one.
#include "blocks/MC_MULTI/coupling/rampIn.hpp"

#include <algorithm>

namespace qor {
namespace {

// The ramp-in may use the same share of the slave's acceleration as of its velocity.
double rampInDuration(const AxisParameters& limits, const KinematicState& offset, double rampInVelocity) {
    const double acceleration =
        std::min(limits.maxAccelerationAppl, limits.maxDecelerationAppl) * rampInVelocity / limits.maxVelocityAppl;
    return std::max({std::abs(offset.position) / rampInVelocity, std::abs(offset.velocity) / acceleration,
                     limits.maxJerk > 0 ? std::abs(offset.acceleration) / limits.maxJerk : 0});
}

bool wouldJump(const AxisParameters& limits, const KinematicState& offset, double stepTime) {
    return std::abs(offset.position) > stepTime * limits.maxVelocityAppl ||
           std::abs(offset.velocity) > stepTime * limits.maxAccelerationAppl;
}

}  // namespace

Start planRampIn(Coupling& coupling, const KinematicState& offset, double rampInVelocity) {
    AxisRecord& slave = coupling.slave;
    const bool ramps = rampInVelocity > velocityTolerance(slave);
    if (!allFinite(offset.position, offset.velocity, rampInVelocity) || (ramps && !canRampFrom(slave, offset))) {
        failCoupling(coupling, kErrInvalidParameter);
        return Start::Undefined;
    }
    if (ramps) {
        const double duration = rampInDuration(slave.params, offset, rampInVelocity);
        coupling.record.ramp = hermiteRamp(offset, duration, rampInOrder(slave));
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
