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

// What a law may ask of the slave beside a ramp: its jerk at the start, and the largest acceleration and jerk that it
// can reach while its masters keep their limits (0 where that is not known).
struct LawReach {
    double jerk = 0;
    double largestAcceleration = 0;
    double largestJerk = 0;
};

// A ramp lasts as long as `rampInVelocity` asks, or longer where the slave would pass its limits on the law with the
// ramp added. Where the slave must make up way that it loses while it comes up to the law's velocity, one polynomial
// runs past that velocity by a share of the gap that no length changes (about half of it); where that passes the
// slave's velocity, the ramp comes in two pieces: the velocity first, then the way, slowly enough.
Start planRampIn(Coupling& coupling, const KinematicState& offset, double rampInVelocity, const LawReach& reach = {});

// What the ramp-in adds to a slot. One that is shorter than a step adds nothing.
inline KinematicState rampInOffset(const Coupling& coupling, int slot) {
    const HermiteRamp& ramp = coupling.record.ramp;
    const double time = rampTimeOf(coupling, slot);
    return time < ramp.duration ? rampOffset(ramp, time) : rampOffset(coupling.record.rampTail, time - ramp.duration);
}

inline double wholeRampDuration(const CouplingRecord& record) {
    return record.ramp.duration + record.rampTail.duration;
}

inline bool isRampInOver(const Coupling& coupling) {
    const double duration = wholeRampDuration(coupling.record);
    return duration < coupling.stepTime || rampTimeOf(coupling, 0) > duration;
}

}  // namespace qor
