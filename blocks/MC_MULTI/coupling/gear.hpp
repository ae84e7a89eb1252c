// What MC_GearIn and MC_GearInPos share beyond the frame. `Value` names the ratio, the three limits and BufferMode.
#pragma once

#include "blocks/MC_MULTI/coupling/couplingValues.hpp"
#include "blocks/MC_MULTI/coupling/samples.hpp"

namespace qor {

template <class Value>
double gearRatio(SimStruct* S, const CommandValues<Value>& values) {
    return valueOf(S, values, Value::RatioNumerator) / valueOf(S, values, Value::RatioDenominator);
}

// A negative jerk is accepted, and means that there is no jerk limit.
template <class Value>
bool isValidGear(const Coupling& coupling, const CommandValues<Value>& values) {
    SimStruct* S = coupling.block;
    MotionLimits limits = effectiveLimits(S, values, coupling.slave);
    limits.jerk = std::max(limits.jerk, 0.0);
    return valueOf(S, values, Value::RatioNumerator) != 0 && valueOf(S, values, Value::RatioDenominator) >= 1 &&
           isValid(bufferModeFrom(valueOf(S, values, Value::BufferMode))) &&
           isValidRamp(coupling.slave, limits, coupling.stepTime);
}

template <class Value>
Junction gearJunction(const Coupling& coupling, const CommandValues<Value>& values) {
    SimStruct* S = coupling.block;
    return junctionAt(coupling, bufferModeFrom(valueOf(S, values, Value::BufferMode)),
                      gearRatio(S, values) * shiftedMasterSample(coupling, 0).velocity);
}

// 0 for a jerk that the slave does not count as a limit. The planners' own threshold is lower.
inline double jerkLimitOrNone(const Coupling& coupling, double jerk) {
    return jerk <= jerkTolerance(coupling.slave, coupling.stepTime) ? 0 : jerk;
}

// Parameters are validated only at the start, and may have been edited since.
inline bool canPlanWith(const MoveLimits& limits) {
    return allFinite(limits.vmax, limits.amax, limits.dmax, limits.jmax) && limits.vmax >= 0 && limits.amax > 0 &&
           limits.dmax > 0;
}

// Sample 2 of the law as the end of a plan. An acceleration that is only forecast must not make the planning fail.
inline KinematicState asPlanEnd(const Coupling& coupling, KinematicState sample, const MoveLimits& limits) {
    if (lastKnownSample(coupling) < 2 && std::abs(sample.acceleration) > std::min(limits.amax, limits.dmax))
        sample.acceleration = 0;
    return sample;
}

// The in-sync output waits until the axis puts out the first set-point on the law.
inline void countDownToInSync(CouplingRecord& record) {
    record.state = record.state == CouplingState::SyncLag2 ? CouplingState::SyncLag1 : CouplingState::InSync;
}

inline bool isGearInSync(const Coupling& coupling) {
    return coupling.record.state == CouplingState::InSync;
}

}  // namespace qor
