// Straight moves: lines in any coordinate system, and direct moves in axis coordinates.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// To the blend point if the follower allows one and it can be driven, else to the target at rest.
int mcComputeLine(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                  const GroupCommand& follower, GroupPlan& plan);

// The first of these alone: an error code where the line has to end at rest.
int mcComputeBlendingLine(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                          const GroupCommand& follower, GroupPlan& plan);

// As fast as the slowest axis allows, to rest.
int mcComputeDirect(const GroupSettings& settings, const Sample& start, const Coords& target,
                    const std::array<AxisLimits, kMaxCoords>& axes, GroupPlan& plan);

// The limits lowered where an axis that the path moves by `direction` per unit (axis coordinates) bears less, either
// way of changing its speed; the velocity stays.
MoveLimits bearableAlong(MoveLimits limits, const double* direction, int n,
                         const std::array<AxisLimits, kMaxCoords>& axes);

// The highest speed along `direction` (axis coordinates, per unit of the way) that every axis bears, with the margin
// that the other limits keep.
double fastestAlong(const double* direction, int n, const std::array<AxisLimits, kMaxCoords>& axes);

// A plan from rest stands at its start for `time` first, so that another motion can finish what it needs alone.
void holdAtStart(PathPlan& path, double time);

}  // namespace qor
