// The motion of the masters and of the phase offset, as a coupling's law sees it. Sample k is for t + k Ts.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "blocks/MC_MULTI/coupling/coupling.hpp"

namespace qor {

constexpr KinematicState operator+(const KinematicState& a, const KinematicState& b) {
    return {a.position + b.position, a.velocity + b.velocity, a.acceleration + b.acceleration};
}

constexpr KinematicState operator*(double factor, const KinematicState& state) {
    return {factor * state.position, factor * state.velocity, factor * state.acceleration};
}

constexpr KinematicState operator-(const KinematicState& a, const KinematicState& b) {
    return a + mirrored(b);
}

// One step further on at constant velocity.
inline KinematicState coasted(const KinematicState& state, double stepTime) {
    return {state.position + stepTime * state.velocity, state.velocity, 0};
}

// One step further on, with the acceleration taken back towards 0 at `jerk` (within the step where that is 0 or the
// acceleration is small enough), so that a coast can follow without a jump.
inline KinematicState easedOff(const KinematicState& state, double jerk, double stepTime) {
    const double most = jerk > 0 ? jerk * stepTime : std::numeric_limits<double>::infinity();
    const double acceleration = state.acceleration - std::clamp(state.acceleration, -most, most);
    const double change = (acceleration - state.acceleration) / stepTime;
    return {state.position + (state.velocity + (state.acceleration / 2 + change * stepTime / 6) * stepTime) * stepTime,
            state.velocity + (state.acceleration + change * stepTime / 2) * stepTime, acceleration};
}

// The velocity that easing `acceleration` off to 0 at `jerk` adds over whole steps of `stepTime`, the last of which
// takes back what is left.
inline double velocityGainedEasingOff(double acceleration, double jerk, double stepTime) {
    const double perStep = jerk * stepTime;
    const double steps = std::floor(acceleration / perStep);
    const double left = acceleration - steps * perStep;
    return (steps * (acceleration - perStep * steps / 2) + left / 2) * stepTime;
}

// The jerk at which a slave takes its acceleration back before it coasts: its MaxJerk (0: at once), or harder where
// an acceleration that still speeds it up would carry it past MaxVelocityAppl on the way: then in as many whole steps
// as the room to that limit leaves, each taking back an equal share.
inline double runOutJerk(const KinematicState& state, const AxisParameters& limits, double stepTime) {
    const double jerk = limits.maxJerk;
    const double acceleration = std::abs(state.acceleration);
    if (jerk <= 0 || state.acceleration * state.velocity <= 0)
        return jerk;
    const double room = limits.maxVelocityAppl - std::abs(state.velocity);
    if (velocityGainedEasingOff(acceleration, jerk, stepTime) <= room)
        return jerk;
    const double steps = std::floor(2 * room / (acceleration * stepTime));
    return steps >= 1 ? std::max(jerk, acceleration / (steps * stepTime)) : 0;
}

// Until the owner of a channel has run in this step, its slot 2 is only a copy of slot 1: moving, yet on the same spot.
// That is the rule for the phase, whose block comes after the coupling. A slot 1 that speeds up moves too, though its
// velocity may still be below the axis's tolerance, which the axis puts out as 0.
inline bool awaitsOwner(const SetpointSlots& slots) {
    return slots[2].displacement == slots[1].displacement && slots[2].velocity == slots[1].velocity &&
           (slots[1].velocity != 0 || slots[1].acceleration != 0);
}

// A slot 2 that is not written yet is forecast. The slave's own slot 2 is written afresh in the next step, but it is
// what the slave goes on with if the coupling ends first.
inline KinematicState sampleOf(const SetpointSlots& slots, int k, double stepTime) {
    return k == 2 && awaitsOwner(slots) ? advanced(stateOf(slots[1]), 0, stepTime) : stateOf(slots[k]);
}

// From now until the coupling is done, a modulo master counts by the way that it has travelled.
inline void beginUnwrapping(Coupling& coupling) {
    if (coupling.record.unwrapsMasters)
        return;
    coupling.record.unwrapsMasters = true;
    for (size_t index = 0; index < coupling.masters.size(); ++index)
        coupling.record.wrapOffsets[index] = coupling.masters[index]->wrapOffset;
}

// The master's whole commanded motion. As a call, it would double the cost of MC_CombineAxes.
[[gnu::always_inline]] inline KinematicState masterSample(const Coupling& coupling, int k,
                                                          size_t index = kFirstMaster) {
    const AxisRecord& master = *coupling.masters[index];
    const CouplingRecord& record = coupling.record;
    KinematicState sample = sampleOf(master.slots, k, coupling.stepTime);
    if (hasFlag(master, kSuperimposedActive))
        sample = sample + sampleOf(master.superimposedSlots, k, coupling.stepTime);
    const double wrapped = record.unwrapsMasters ? master.wrapOffset - record.wrapOffsets[index] : 0;
    sample.position += master.basePosition - wrapped;
    return sample;
}

inline KinematicState phaseSample(const Coupling& coupling, int k) {
    const AxisRecord& slave = coupling.slave;
    return hasFlag(slave, kPhaseShiftActive) ? sampleOf(slave.superimposedSlots, k, coupling.stepTime)
                                             : KinematicState{};
}

// Master plus phase.
inline KinematicState shiftedMasterSample(const Coupling& coupling, int k) {
    return masterSample(coupling, k) + phaseSample(coupling, k);
}

// The last sample of the shifted master that is not a forecast.
inline int lastKnownSample(const Coupling& coupling) {
    const AxisRecord& master = *coupling.masters[kFirstMaster];
    const bool forecast = awaitsOwner(master.slots) ||
                          (hasFlag(master, kSuperimposedActive) && awaitsOwner(master.superimposedSlots)) ||
                          (hasFlag(coupling.slave, kPhaseShiftActive) && awaitsOwner(coupling.slave.superimposedSlots));
    return forecast ? 1 : 2;
}

// Only behind steady masters can a waiting coupling tell at which velocity it will want the slave.
inline bool areMastersSteady(const Coupling& coupling) {
    const auto isSteady = [](const AxisRecord* master) {
        return std::abs(master->slots[0].acceleration) + std::abs(master->superimposedSlots[0].acceleration) <
               accelerationTolerance(*master);
    };
    return std::all_of(coupling.masters.begin(), coupling.masters.end(), isSteady) &&
           std::abs(coupling.slave.superimposedSlots[0].acceleration) < accelerationTolerance(coupling.slave);
}

// For a law that would have the slave at `velocity` now.
inline Junction junctionAt(const Coupling& coupling, BufferMode mode, double velocity) {
    const double takeOverVelocity = areMastersSteady(coupling) ? velocity : 0;
    return {.mode = mode, .entryVelocity = takeOverVelocity, .endVelocity = takeOverVelocity};
}

}  // namespace qor
