// Arcs in the plane (two translations) and in space (three). Further coordinates keep in proportion: a helix.
#pragma once

#include <optional>

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// The axes that an arc's coordinates drive.
struct ArcAxes {
    std::array<AxisLimits, kMaxCoords> limits{};  // all 0 where a transform lies between: nothing is known of them
    bool followPlane = true;  // each coordinate is its axis; else a frame may turn the plane onto any of them
    // Where a product frame without a transform lies between: column j is how the axes move while coordinate j alone
    // moves at unit speed, where the group stands now.
    std::optional<std::array<Coords, kMaxCoords>> throughFrame;
};

// Whether each axis's part of a motion of the coordinates is known: as one of them, or turned through the frame.
bool knowsEachAxis(const ArcAxes& axes);

// The part that axis i takes of a vector of the n coordinates: a velocity, an acceleration or a direction.
double onAxis(const ArcAxes& axes, const double* vector, int n, int i);

// To the target, at rest, within what the axes bear of its turning. An arc that still has its CircMode is resolved
// first, from this start: the command then holds centre, normal and sense.
int mcComputeCircle(const GroupSettings& settings, const Sample& start, GroupCommand& arc, const ArcAxes& axes,
                    GroupPlan& plan);

// The most jerk, or of another of the axes' limits, in the arc's plane that keeps every axis within its own.
double bearableInPlane(const PathPlan& path, const ArcAxes& axes, double AxisLimits::*limit);
double bearableJerk(const PathPlan& path, const ArcAxes& axes);

// On a circle of curvature k the jerk of the path is j - v³ k² along it and 3 v a k across it. Lowers the limits until
// both keep within `bearable` together, at the limits' top speed and acceleration or at those of `start`: the jerk
// first, down to a share, then speed and acceleration alike.
void keepJerkWithin(MoveLimits& limits, double curvature, const KinematicState& start, double bearable);

}  // namespace qor
