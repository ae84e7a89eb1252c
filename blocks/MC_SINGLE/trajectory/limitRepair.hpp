// The solver needs states from which the limits can be kept. These functions bridge the gap, in at most three
// phases of full jerk, and leave a state alone that needs nothing.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// Appends the phases that lead from `start` into the limits, and moves `start` to their end.
void mcJerkLimitStart(KinematicState& start, const MoveLimits& limits, PhaseList& phases);

// Appends the phases that lead from within the limits to `end`, and moves `end` back to their start.
void mcJerkLimitEnd(KinematicState& end, const MoveLimits& limits, PhaseList& phases);

}  // namespace qor
