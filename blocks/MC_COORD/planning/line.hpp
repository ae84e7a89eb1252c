// Straight moves: lines in any coordinate system, and direct moves in axis coordinates.
#pragma once

#include <span>

#include "blocks/MC_COORD/planning/circle.hpp"

namespace qor {

// To the blend point if the follower allows one and it can be driven, else to the target at rest.
int mcComputeLine(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                  const GroupCommand& follower, const ArcAxes& axes, GroupPlan& plan);

// The first of these alone: an error code where the line has to end at rest.
int mcComputeBlendingLine(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                          const GroupCommand& follower, const ArcAxes& axes, GroupPlan& plan);

// To the target at rest, under the line's limits lowered where an axis that it moves bears less. An axis that bears
// no velocity makes it kErrNotReachable.
int mcComputeLineWithin(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                        const std::array<AxisLimits, kMaxCoords>& axes, GroupPlan& plan);

// As fast as the slowest axis allows, to rest; kErrNotReachable where an axis that it moves bears no velocity.
int mcComputeDirect(const GroupSettings& settings, const Sample& start, const Coords& target,
                    const std::array<AxisLimits, kMaxCoords>& axes, GroupPlan& plan);

// The limits lowered where an axis that the path moves by `direction` per unit (axis coordinates) bears less, either
// way of changing its speed; the velocity stays.
MoveLimits bearableAlong(MoveLimits limits, const double* direction, int n,
                         const std::array<AxisLimits, kMaxCoords>& axes);

// The highest speed along `direction` (axis coordinates, per unit of the way) that every axis bears, with the margin
// that the other limits keep.
double fastestAlong(const double* direction, int n, const std::array<AxisLimits, kMaxCoords>& axes);
// The highest speed along `direction` at which every axis keeps its own velocity: a direct move keeps to a share of
// it, a braking that takes back what still speeds it up may reach it.
double bearableSpeedAlong(const double* direction, int n, const std::array<AxisLimits, kMaxCoords>& axes);

// Whether a start so nearly at rest may be planned as one from rest beside another motion that leaves `left` of each
// axis: that plan makes one step of the remnant a jump of v/step + a in acceleration and, on an axis whose `own` limits
// hold a jerk, of v/step² + a/step in jerk, and each has to fit in what is left.
bool remnantFitsInAStep(const Sample& start, double step, const std::array<AxisLimits, kMaxCoords>& left,
                        const std::array<AxisLimits, kMaxCoords>& own);

// The most that a straight plan asks along its path from `time` on.
struct PathPeaks {
    double velocity = 0;
    double acceleration = 0;    // either way of changing the speed
    double jerk = 0;            // of the segments that change the acceleration over time
    double restsIn = kEndless;  // the time from then until the plan has come to rest; kEndless if it ends in motion
};

PathPeaks peaksFrom(const PathPlan& path, double time);

// A path moves each coordinate in proportion to its way, by `direction` per unit, from coordinate `first` on. Where
// its plan would ask an axis more than it bears, each limit that this passes comes down to what the axis bears, and
// the plan has to be made again: true then. Limits that no axis passes stay, so a path that fits keeps its timing.
bool keepProportionsWithinAxes(const GroupSettings& settings, PathPlan& path, int first, int n, const ArcAxes& axes);

// The same for a braking along the path: its deceleration and jerk come down to what every such axis bears. A braking
// that `turnsBack` through rest carries on the other way under the same acceleration, which each axis then bears as it
// speeds up: it keeps to the lower of the two.
void keepBrakingWithinAxes(const GroupSettings& settings, PathPlan& path, int first, int n, const ArcAxes& axes,
                           bool turnsBack = false);

// A plan from rest stands at its start for `time` first, so that another motion can finish what it needs alone.
void holdAtStart(PathPlan& path, double time);

// A stretch of a plan's way, from `from` to `to` along the path, that has to run at `pace` of the plan: its velocity
// times the pace, its acceleration times its square and its jerk times its cube.
struct SlowPassage {
    double from = 0;
    double to = 0;
    double pace = 1;
};

constexpr int kMostSlowPassages = 12;

// The plan's way again, from the same start to the same end velocity, but through each passage at its pace (in the
// order of the way, none overlapping the next). Between them it keeps its own limits. It enters a slower passage at
// that passage's velocity, braking to it before, and speeds up only behind the slower one, within the limits of the
// passage it is in. Where the pieces cannot be joined so, it answers kErrNoSolution and leaves the path as it was.
int planSlowPassages(const GroupSettings& settings, std::span<const SlowPassage> passages, PathPlan& path);

}  // namespace qor
