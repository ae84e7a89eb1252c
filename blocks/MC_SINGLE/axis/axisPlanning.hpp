// Between an axis and the trajectory library.
#pragma once

#include <algorithm>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// A command's limits for the planners, with the ramps held to the axis's application limits. jmax is 0 where the
// axis counts the jerk as not given.
inline MoveLimits moveLimitsOf(const AxisRecord& axis, const MotionLimits& limits, double stepTime) {
    const double jerk = hasJerkLimit(axis, stepTime) ? std::min(limits.jerk, axis.params.maxJerk) : limits.jerk;
    return {.range = positionRange(axis),
            .vmax = limits.velocity,
            .amax = std::min(limits.acceleration, axis.params.maxAccelerationAppl),
            .dmax = std::min(limits.deceleration, axis.params.maxDecelerationAppl),
            .jmax = jerk > jerkTolerance(axis, stepTime) ? jerk : 0,
            .dt = stepTime};
}

inline SetpointSlot slotOf(const KinematicState& state) {
    return {state.position, state.velocity, state.acceleration};
}

inline KinematicState stateOf(const SetpointSlot& slot) {
    return {slot.displacement, slot.velocity, slot.acceleration};
}

// The time of a slot in a motion that began `steps` ago.
inline double timeOfSlot(int64_t steps, int slot, double stepTime) {
    return static_cast<double>(steps + slot) * stepTime;
}

}  // namespace qor
