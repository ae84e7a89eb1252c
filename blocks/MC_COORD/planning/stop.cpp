// Braking: along the tangent of any motion, or along the path that a plan follows.
#include "blocks/MC_COORD/planning/stop.hpp"

#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

namespace qor {
namespace {

PathPlan tangentOf(const Sample& sample, double speed, const MoveLimits& limits) {
    PathPlan path;
    for (int i = 0; i < sample.n; ++i)
        path.direction[i] = sample.velocity(i) / speed;
    path.limits = limits;
    return path;
}

// On an arc the path's acceleration runs along it, and the turning acceleration v² k across it. Braking takes what the
// two leave of the larger of the stop's deceleration and the arc's own, and never more than the stop's: so every axis
// keeps to its limits, which both of them do.
double brakingOnArc(const PathPlan& path, double speed, double deceleration) {
    const double turning = square(speed) * path.curvature;
    const double budget = std::max(deceleration, std::hypot(path.limits.dmax, turning));
    return std::min(deceleration, std::sqrt(square(budget) - square(turning)));
}

// The speed at which a braking under the jerk limit has taken back an acceleration that still speeds it up.
double peakSpeed(const KinematicState& from, const MoveLimits& limits) {
    if (from.acceleration <= 0 || !hasJerkLimit(limits))
        return from.velocity;
    return from.velocity + square(from.acceleration) / (2 * limits.jmax);
}

// While it takes back an acceleration a that still speeds it up, a braking under the jerk j adds a²/2j to the speed.
// Where that passes `fastest`, the least jerk that keeps within it is a²/2(fastest - v), which the motion's own jerk
// meets wherever that motion ran up towards `fastest`.
void keepJerkWhileSpeedingUp(const KinematicState& from, MoveLimits& limits, double fastest) {
    constexpr double kRoomToFastest = 1 + 1e-6;
    const double room = fastest - from.velocity;
    if (!jerkCarriesAway(from, limits, fastest) || from.acceleration <= 0)
        return;
    limits.jmax = room > 0 ? kRoomToFastest * square(from.acceleration) / (2 * room) : 0;
}

// The acceleration falls to 0 at `jerk` first, and the braking from the speed that this leaves keeps to the path's
// limits from there.
void planTakingBackFirst(const KinematicState& from, double jerk, PathPlan& path) {
    const KinematicState peak = {0, from.velocity + square(from.acceleration) / (2 * jerk), 0};
    const BreakpointPlan braking = mcProfileFromPhases(brakingPhases(peak, path.limits), 0, 0);
    BreakpointPlan& plan = path.profile.plan;
    plan = {};
    plan.append({0, from.acceleration, 0});
    appendSegment(plan, from.acceleration / jerk, 0);
    for (int i = 0; i < braking.count; ++i)
        if (i > 0 || braking[i].acceleration != 0)
            appendSegment(plan, braking[i].duration, braking[i].acceleration);
    startProfile(path.profile, from.position, from.velocity);
}

}  // namespace

int mcComputeStop(const GroupSettings& settings, const Sample& start, CoordSystem system, const GroupCommandSlot& stop,
                  GroupPlan& plan) {
    if (isAtRest(settings, start))
        return kNothingToDo;
    const KinematicState along = pathStateOf(settings, start, start.n);
    blkPrintf("\nmcComputeStop: v0=%lf, a0=%lf!!!!!\n", along.velocity, along.acceleration);
    beginPlan(plan, GroupCommandKind::Line, system, start.n);
    plan.stopping = true;
    plan.path = tangentOf(start, along.velocity, stopLimits(settings, stop));
    plan.path.origin = positionsOf(start);
    keepJerkWhileTakingBack(along, plan.path.limits, plan.path.limits.vmax);
    planBraking(along, plan.path);
    return kOk;
}

int mcComputeStopAndReturn(const GroupSettings& settings, const Sample& start, CoordSystem system,
                           const GroupCommandSlot& stop, double fastest, GroupPlan& plan) {
    if (isAtRest(settings, start))
        return kNothingToDo;
    const KinematicState along = pathStateOf(settings, start, start.n);
    PathPlan path = tangentOf(start, along.velocity, stopLimits(settings, stop));
    path.origin = positionsOf(start);
    path.limits.mayOvershoot = true;
    // A braking that passes through rest only comes back the sooner. One that still speeds up keeps its jerk as far
    // as the way bears the speed that this adds; back along the same line it goes no faster than that peak.
    if (along.acceleration > 0)
        keepJerkWhileSpeedingUp(along, path.limits, std::max(fastest, along.velocity));
    path.limits.vmax = peakSpeed(along, path.limits);
    if (const int code = planProfile(settings, along, 0, 0, path); isError(code))
        return code;
    beginPlan(plan, GroupCommandKind::Line, system, start.n);
    plan.path = path;
    return kOk;
}

void stopAlongPath(const GroupSettings& settings, double time, const GroupCommandSlot& stop, GroupPlan& plan) {
    PathPlan& path = plan.path;
    const MoveLimits braking = stopLimits(settings, stop);
    const KinematicState from = evaluateProfile(path.profile, time);
    path.limits.dmax = path.arcCoords > 0 ? brakingOnArc(path, from.velocity, braking.dmax) : braking.dmax;
    path.limits.jmax = braking.jmax;
    keepJerkWhileTakingBack(from, path.limits, path.limits.vmax);
    planBraking(from, path);
    plan.stopping = true;
}

// A motion that brakes and already takes back its acceleration, as at the end of a move, would turn back under a jerk
// below a²/2v. The stop takes that jerk then, the least that comes to rest without stepping the acceleration; only
// where none does (a speed that has to grow first) it brakes without a jerk limit.
void keepJerkWhileTakingBack(const KinematicState& from, MoveLimits& limits, double fastest) {
    constexpr double kRoomToRest = 1 + 1e-6;
    if (!jerkCarriesAway(from, limits, fastest))
        return;
    if (from.acceleration > 0)
        keepJerkWhileSpeedingUp(from, limits, fastest);
    else if (from.velocity > 0)
        limits.jmax = kRoomToRest * square(from.acceleration) / (2 * from.velocity);
    if (jerkCarriesAway(from, limits, fastest))
        limits.jmax = 0;
}

Coords planBrakingOffset(const GroupSettings& settings, const Sample& start, CoordSystem system,
                         const MoveLimits& limits, GroupPlan& plan, double takeBackJerk) {
    const KinematicState along = pathStateOf(settings, start, start.n);
    beginPlan(plan, GroupCommandKind::Line, system, start.n);
    plan.stopping = true;
    plan.path = tangentOf(start, along.velocity, limits);
    if (takeBackJerk > 0 && along.acceleration > 0)
        planTakingBackFirst(along, takeBackJerk, plan.path);
    else
        planBraking(along, plan.path);
    MoveProfile atRest = plan.path.profile;
    const double way = evaluateProfile(atRest, brakingTime(plan.path)).position;
    Coords rest{};
    for (int i = 0; i < start.n; ++i)
        rest[i] = way * plan.path.direction[i];
    return rest;
}

double brakingTime(const PathPlan& path) {
    const BreakpointPlan& plan = path.profile.plan;
    return plan.count > 0 ? plan.back().time : 0;
}

}  // namespace qor
