// The ramp by which the stops and halts come to rest. This header knows no host.
#pragma once

#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"

namespace qor {

// The quickest ramp to rest that never reverses the motion; a `jerk` of 0 is no limit. Where `jerk` is too low, the
// ramp takes the least jerk up to `jerkCeiling` (the axis's own limit; 0: none) that keeps it sound: an acceleration
// that would not be taken back before the velocity passes 0, or one that would carry the speed beyond
// `velocityCeiling`. Only an acceleration that even the ceiling cannot take back in time costs the ramp its jerk limit.
void planStopRamp(MoveProfile& ramp, const KinematicState& start, double deceleration, double jerk, double jerkCeiling,
                  double velocityCeiling);

// The same ramp begun `hold` later: until then the motion goes on at the velocity that it keeps once its acceleration
// is taken back with `jerk` (at once without one). False where taking the acceleration back would reverse the motion.
bool planHeldStopRamp(MoveProfile& ramp, const KinematicState& start, double hold, double deceleration, double jerk,
                      double jerkCeiling, double velocityCeiling);

// A ramp counts as ended from a hundredth of a step before its end.
inline bool hasStopped(const MoveProfile& ramp, double time, double stepTime) {
    return time > durationOf(ramp.plan) - stepTime / 100;
}

KinematicState evaluateStopRamp(MoveProfile& ramp, double time, double stepTime);

}  // namespace qor
