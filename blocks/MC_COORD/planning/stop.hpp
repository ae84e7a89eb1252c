// Braking: along the tangent of any motion, or along the path that a plan follows.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// Along the tangent, with the slot's acceleration and jerk. It never fails.
int mcComputeStop(const GroupSettings& settings, const Sample& start, CoordSystem system, const GroupCommandSlot& stop,
                  GroupPlan& plan);

// Along the tangent too, but back to where it began, so that a command may start from that point. `fastest` is the
// speed that the way bears.
int mcComputeStopAndReturn(const GroupSettings& settings, const Sample& start, CoordSystem system,
                           const GroupCommandSlot& stop, double fastest, GroupPlan& plan);

// A running line or arc keeps its path, and brakes from where it is at `time`, which becomes plan time 0.
void stopAlongPath(const GroupSettings& settings, double time, const GroupCommandSlot& stop, GroupPlan& plan);

// Where the jerk limit would carry a braking that takes back its acceleration back through rest, the least jerk that
// comes to rest; where it would carry the speed past `fastest` first, the least jerk that keeps within it. Only a
// motion at `fastest` that still speeds up brakes without a jerk limit.
void keepJerkWhileTakingBack(const KinematicState& from, MoveLimits& limits, double fastest);

// An offset that starts at 0 with the velocity of `start` and brakes to rest along its tangent within the limits.
// Given a `takeBackJerk`, an acceleration that still speeds it up falls to 0 at that jerk first, and the braking
// within the limits begins from there. Answers the point where it comes to rest.
Coords planBrakingOffset(const GroupSettings& settings, const Sample& start, CoordSystem system,
                         const MoveLimits& limits, GroupPlan& plan, double takeBackJerk = 0);

// How long the plan of a stop takes to come to rest.
double brakingTime(const PathPlan& path);

}  // namespace qor
