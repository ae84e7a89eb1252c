// A halt on a path: the way along the curve brakes as a line would, and the curve's parameter follows that way.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// The curve's point at u, as the path is realised.
int GetSpinePoint(const SplinePathRecord& path, double u, double* point);

// From the parameter's state `u` (u, du/dt, d²u/dt²) on, the way brakes to rest within the limits' deceleration and
// jerk, and with what the turning across the curve leaves of the larger of that deceleration and the acceleration
// of `start`, so that the two together keep to what either did. False if the curve ends before the halt does.
bool planHalt(const SplinePathRecord& path, const KinematicState& u, const Sample& start, MoveLimits limits,
              SplineHalt& halt);

// The parameter's state at `time` since the halt began; from its end on, at rest there.
KinematicState parameterOnHalt(SplineHalt& halt, double time);

// When the halt comes to rest.
double endOfHalt(const SplineHalt& halt);

}  // namespace qor
