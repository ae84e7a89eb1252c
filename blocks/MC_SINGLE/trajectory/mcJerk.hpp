// The seven-phase solver: the quickest motion between two states within the limits.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// Appends seven phases, some of them empty, with the jerks +J 0 -J 0 -J 0 +J or their negatives. Unlike the planners,
// the solver bounds the acceleration by its sign: amax above 0, dmax below.
// kErrErrorStop: a state cannot avoid passing vmax. kErrNoSolution: no profile fits.
int mcJerkPlan(const KinematicState& start, const KinematicState& end, const MoveLimits& limits, PhaseList& phases);

// The same for valid limits that already include both states, vmax the speed that they imply, as the planner's do.
// That spares working it out again.
int mcJerkPlanWithinVmax(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                         PhaseList& phases);

// The highest speed that either state has or implies: the start until its acceleration can be 0, the end since it was.
double impliedSpeed(const KinematicState& start, const KinematicState& end, double jmax);

}  // namespace qor
