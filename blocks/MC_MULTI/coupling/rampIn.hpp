// How a cam or a combination takes up the difference between the slave and its law at the start. An `offset` is the
// slave's main slot 0 less the law: a superimposed motion stays on top of both.
#pragma once

#include "blocks/MC_MULTI/coupling/coupling.hpp"

namespace qor {

inline bool isValidRampInVelocity(const AxisRecord& slave, double rampInVelocity) {
    return rampInVelocity >= 0 && rampInVelocity <= slave.params.maxVelocityAppl;
}

inline RampOrder rampInOrder(const AxisRecord& slave) {
    return slave.params.maxJerk > 0 ? RampOrder::Quintic : RampOrder::Cubic;
}

enum class Start {
    Ramped,     // the record holds the ramp-in
    Direct,     // no ramp-in is wanted, and the slave is within one step's reach of the law
    Refused,    // it would jump: the coupling is done, and the slave is in ErrorStop
    Undefined,  // the law is not finite, or out of all reach: the coupling has failed
};

// The ramp is not held to the slave's limits; the axis supervises it.
Start planRampIn(Coupling& coupling, const KinematicState& offset, double rampInVelocity);

// What the ramp-in adds to a slot. One that is shorter than a step adds nothing.
inline KinematicState rampInOffset(const Coupling& coupling, int slot) {
    return rampOffset(coupling.record.ramp, rampTimeOf(coupling, slot));
}

inline bool isRampInOver(const Coupling& coupling) {
    const double duration = coupling.record.ramp.duration;
    return duration < coupling.stepTime || rampTimeOf(coupling, 0) > duration;
}

}  // namespace qor
