// The quickest change from one velocity and acceleration to another: stopping distances and velocity ramps.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

constexpr double kNoDistance = 1e37;  // the end acceleration lies outside the limits

// The signed distance that the change from (v0, a0) to (v1, a1) covers, or kNoDistance with an assertion message.
// It keeps amax while the speed grows and dmax while it falls; vmax only scales the velocity tolerance.
//
// With a jerk limit (hasJerkLimit) `phases` gets 1 to 6 phases in jerk form, of which the first may last 0.
// Without one a0 and a1 are ignored and it gets up to 2 accelerations: none when the velocities are equal within
// the tolerance. `peak` gets the highest speed on the way, and is left alone when there is no phase.
double GetDistance(double v0, double v1, double a0, double a1, const MoveLimits& limits, PhaseList* phases = nullptr,
                   double* peak = nullptr);

// GetDistance for any jmax above 0, however small. It appends to `phases`.
double appendJerkLimitedChange(double v0, double v1, double a0, double a1, const MoveLimits& limits, PhaseList& phases);

}  // namespace qor
