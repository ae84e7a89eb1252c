// The pace along a line or an arc, and the samples that follow from it.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// The slot's limits under the override factors.
MoveLimits pathLimits(const GroupSettings& settings, const GroupCommandSlot& slot);

// Those of a stop, which has no velocity of its own.
MoveLimits stopLimits(const GroupSettings& settings, const GroupCommandSlot& stop);

// How many leading coordinates of a vector measure it: the translations if they exceed `least`, else all.
int measuredCoords(const GroupSettings& settings, const double* vector, int n, double least);

// Speed and acceleration along the velocity, over the first `count` coordinates, at path position 0.
KinematicState pathStateOf(const GroupSettings& settings, const Sample& sample, int count);

// Fills the profile, under path.limits. A way that ends in motion is refused unless it runs forwards throughout.
int planProfile(const GroupSettings& settings, const KinematicState& start, double length, double endVelocity,
                PathPlan& path);

// Whether braking under the jerk limit, while it takes back the acceleration, would first carry the speed past
// `fastest`, or through rest. A stop then gives up its jerk limit.
bool jerkCarriesAway(const KinematicState& from, const MoveLimits& limits, double fastest);

// The quickest way to rest. It never fails: a jerk that cannot be planned with is dropped.
PhaseList brakingPhases(const KinematicState& start, MoveLimits limits);

// Fills the profile with that way, under path.limits.
void planBraking(const KinematicState& start, PathPlan& path);

// For every plan of lines and arcs. Past the end, which gives kPlanEnded, the motion goes on at its end velocity.
int mcRealizePath(const GroupSettings& settings, double time, PathPlan& path, Sample& out);

}  // namespace qor
