// Braking: along the tangent of any motion, or along the path that a plan follows.
#pragma once

#include <optional>

#include "blocks/MC_COORD/planning/circle.hpp"

namespace qor {

// The arc that the group runs, from the point that it has reached: its way counts from there, and `along` is its
// pace there.
struct ArcUnderway {
    PathPlan path;
    KinematicState along;
    bool osculatesSum = false;  // the circle of a motion that no plan of its own keeps on it
};

// The arc of `plan` at plan time `time`, where the group stands on it and moves with it as `now` shows, or the circle
// that a path osculates there, within what `axes` bear in its plane. A braking from there follows it, so that its
// turning fades with its speed instead of falling away at once.
std::optional<ArcUnderway> arcUnderway(const GroupSettings& settings, const GroupPlan& plan, double time,
                                       const Sample& now, const ArcAxes& axes);

// The circle that a motion osculates where it turns, as two motions together may, within what `axes` bear in its
// plane: a braking along it lets the turning fade with its speed. A motion that runs straight has none.
std::optional<ArcUnderway> circleOfMotion(const GroupSettings& settings, const Sample& now, const ArcAxes& axes);

// Its acceleration across the way, v² k.
inline double turningOf(const ArcUnderway& arc) {
    return square(arc.along.velocity) * arc.path.curvature;
}

// The acceleration that an arc's own limits let its path and its turning take together at its top speed.
inline double accelerationOf(const PathPlan& arc) {
    return std::hypot(arc.limits.dmax, square(arc.limits.vmax) * arc.curvature);
}

// Along the tangent, with the slot's acceleration and jerk. Taking back an acceleration that still speeds it up may
// carry it up to the group's velocity, or up to `fastest` where that is higher. It never fails.
int mcComputeStop(const GroupSettings& settings, const Sample& start, CoordSystem system, const GroupCommandSlot& stop,
                  GroupPlan& plan, double fastest = 0);

// The stop of a motion that the two channels make together. Along the tangent of the sum, whose taking back of an
// acceleration that still speeds it up may carry it up to `fastest`; and, under a jerk limit, an offset from rest into
// `turning` that takes back the part of the acceleration across the tangent, which would otherwise fall away at once.
// The two keep to the stop's deceleration, or to the acceleration that the motion has if that is larger, and to its
// jerk together, each of the `axes` to what it bears, and the tangent's braking stands until the offset
// has come to rest. Answers whether there is such an
// offset; a motion at rest gets no plan. A braking that would have to pass through rest and turn back to take its
// acceleration back under the group's jerk, where the `axes` would not bear that, comes to rest under a higher jerk.
bool mcComputeStopOfSum(const GroupSettings& settings, const Sample& start, CoordSystem system,
                        const GroupCommandSlot& stop, double fastest, const ArcAxes& axes, GroupPlan& plan,
                        GroupPlan& turning);

// Along the tangent too, or along the arc underway, but back to where it began, so that a command may start from that
// point. `fastest` is the speed that the way bears. A braking that would pass through rest where the `axes` would not
// bear being turned back comes to rest under a higher jerk.
int mcComputeStopAndReturn(const GroupSettings& settings, const Sample& start, CoordSystem system,
                           const GroupCommandSlot& stop, double fastest, const ArcUnderway* arc, const ArcAxes& axes,
                           GroupPlan& plan);

// A running line or arc keeps its path, and brakes from where it is at `time`, which becomes plan time 0.
// Where the `axes` would not bear being turned back through rest by the group's jerk, it comes to rest under a higher.
void stopAlongPath(const GroupSettings& settings, double time, const GroupCommandSlot& stop, const ArcAxes& axes,
                   GroupPlan& plan);

// Where the jerk limit would carry a braking that takes back its acceleration back through rest, the least jerk that
// comes to rest, up to `highestJerk`, beyond which it turns back a little first; where it would carry the speed past
// `fastest` first, the least jerk that keeps within it. Only a motion at `fastest` that still speeds up brakes without
// a jerk limit.
void keepJerkWhileTakingBack(const KinematicState& from, MoveLimits& limits, double fastest,
                             double highestJerk = kEndless);

// The most jerk that the group gives its commands, after the override.
double highestJerk(const GroupSettings& settings);

// An offset that starts at 0 with the velocity of `start` and brakes to rest within the limits, along its tangent or
// along the arc underway; there its jerk and the turning's keep within `jerkShare` of what the arc's axes bear.
// Given a `takeBackJerk`, an acceleration that still speeds it up falls to 0 at that jerk first, and the braking
// within the limits begins from there. Answers the point where it comes to rest.
Coords planBrakingOffset(const GroupSettings& settings, const Sample& start, CoordSystem system,
                         const MoveLimits& limits, const ArcUnderway* arc, double jerkShare, GroupPlan& plan,
                         double takeBackJerk = 0);

// The hardest jerk that the axes feel in the plane of the way along which a planned braking runs: along an arc of
// curvature k, at speed v, acceleration a and jerk j along it, j - v³ k² along the path and 3 v a k across it; seen
// finely enough to catch where the turning peaks.
double hardestJerkOfBraking(PathPlan braking);

// How long the plan of a stop takes to come to rest.
double brakingTime(const PathPlan& path);

}  // namespace qor
