// Arcs in the plane (two translations) and in space (three). Further coordinates keep in proportion: a helix.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// The axes that an arc's coordinates drive.
struct ArcAxes {
    std::array<AxisLimits, kMaxCoords> limits{};  // all 0 where a transform lies between: nothing is known of them
    bool followPlane = true;  // each coordinate is its axis; else a frame may turn the plane onto any of them
};

// To the target, at rest, within what the axes bear of its turning. An arc that still has its CircMode is resolved
// first, from this start: the command then holds centre, normal and sense.
int mcComputeCircle(const GroupSettings& settings, const Sample& start, GroupCommand& arc, const ArcAxes& axes,
                    GroupPlan& plan);

// The highest speed at which the arc may be left for a straight way: its turning acceleration v² k then falls away in
// one step, which keeps to a share of what its axes' jerk gives over a step. Endless for any other plan, and where no
// jerk counts.
double speedToLeaveArc(const GroupPlan& plan, double step);

}  // namespace qor
