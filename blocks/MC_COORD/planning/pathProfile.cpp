// The pace along a line or an arc, and the samples that follow from it.
#include "blocks/MC_COORD/planning/pathProfile.hpp"

#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kSampleTimeRounding = 1e-9;  // of a step

bool isFinite(const BreakpointPlan& plan) {
    return plan.count > 0 &&
           std::ranges::all_of(plan, [](const Breakpoint& point) { return allFinite(point.time, point.acceleration); });
}

double lowestVelocity(const BreakpointPlan& plan, double velocity) {
    double lowest = velocity;
    for (int i = 0; i + 1 < plan.count; ++i) {
        const double first = plan[i].acceleration;
        const double last = plan[i + 1].acceleration;
        if (first < 0 && last > 0) {
            const double timeToTurn = plan[i + 1].duration * first / (first - last);
            lowest = std::min(lowest, velocity + first * timeToTurn / 2);
        }
        velocity = acrossSegment(plan, i, 0, velocity).velocity;
        lowest = std::min(lowest, velocity);
    }
    return lowest;
}

void addArc(const PathPlan& path, const KinematicState& along, Sample& out) {
    const double angle = path.curvature * along.position;
    const double sine = std::sin(angle);
    const double cosine = std::cos(angle);
    const double rate = path.curvature * along.velocity;
    const Vector3 outward = cosine * path.radial + sine * path.tangential;
    const Vector3 forward = cosine * path.tangential - sine * path.radial;

    const auto add = [&](double* values, const Vector3& vector) {
        storeVector3(loadVector3(values, path.arcCoords) + vector, values, path.arcCoords);
    };
    add(&out.position(0), outward);
    add(&out.velocity(0), rate * forward);
    add(&out.acceleration(0), path.curvature * along.acceleration * forward - rate * rate * outward);
}

}  // namespace

MoveLimits pathLimits(const GroupSettings& settings, const GroupCommandSlot& slot) {
    const double acceleration = settings.groupAccelerationFactor * slot.acceleration;
    return {.range = pathRange(settings),
            .vmax = settings.groupVelocityFactor * slot.velocity,
            .amax = slot.runUpShare * acceleration,
            .dmax = slot.sharesDeceleration ? slot.runUpShare * acceleration : acceleration,
            .jmax = slot.runUpShare * settings.groupJerkFactor * slot.jerk,
            .dt = settings.groupStep,
            .mayOvershoot = false};
}

MoveLimits stopLimits(const GroupSettings& settings, const GroupCommandSlot& stop) {
    MoveLimits limits = pathLimits(settings, stop);
    limits.vmax = settings.groupMaxVelocity;
    return limits;
}

int measuredCoords(const GroupSettings& settings, const double* vector, int n, double least) {
    return settings.nLinear < n && length(vector, settings.nLinear) > least ? settings.nLinear : n;
}

KinematicState pathStateOf(const GroupSettings& settings, const Sample& sample, int count) {
    const double speed = length(sample.velocities(), count);
    if (speed < velocityTolerance(settings))
        return {0, speed, 0};
    return {0, speed, dot(sample.velocities(), sample.accelerations(), count) / speed};
}

int planProfile(const GroupSettings& settings, const KinematicState& start, double length, double endVelocity,
                PathPlan& path) {
    if (!std::isfinite(length))
        return kErrInvalidParameter;
    MoveLimits limits = path.limits;
    if (limits.jmax < jerkTolerance(settings) || !hasJerkLimit(limits))
        limits.jmax = 0;
    // The jerk-limited planner never refuses: it turns round for a run-up. That is no fault to print, but no blend.
    const bool endsInMotion = endVelocity > 0;
    limits.mayOvershoot = limits.mayOvershoot || (endsInMotion && limits.jmax > 0);

    BreakpointPlan& plan = path.profile.plan;
    const int code = planMove(start, {length, endVelocity, 0}, limits, 0, plan);
    if (isError(code))
        return code;
    if (!isFinite(plan))
        return kErrNoSolution;
    if (endsInMotion && lowestVelocity(plan, start.velocity) < -kRelativeTolerance * limits.vmax)
        return kErrNotReachable;
    startProfile(path.profile, 0, start.velocity);
    return kOk;
}

bool jerkCarriesAway(const KinematicState& from, const MoveLimits& limits, double fastest) {
    if (!hasJerkLimit(limits) || from.acceleration == 0)
        return false;
    const double swing = square(from.acceleration) / (2 * limits.jmax);
    if (from.acceleration > 0)
        return from.velocity + swing > (1 + kRelativeTolerance) * fastest;
    return swing > from.velocity;
}

PhaseList brakingPhases(const KinematicState& start, MoveLimits limits) {
    PhaseList phases;
    const double distance = GetDistance(start.velocity, 0, start.acceleration, 0, limits, &phases);
    if (distance == kNoDistance || !std::isfinite(distance)) {
        limits.jmax = 0;
        GetDistance(start.velocity, 0, start.acceleration, 0, limits, &phases);
    }
    return phases;
}

void planBraking(const KinematicState& start, PathPlan& path) {
    const PhaseList phases = brakingPhases(start, path.limits);
    if (path.arcCoords > 0 && hasJerkLimit(path.limits) && !phases.jerkForm)
        blkPrintf("AG Compute CIRCLE: jerk failed; stopping without jerk\n");
    path.profile.plan = mcProfileFromPhases(phases, start.acceleration, 0);
    startProfile(path.profile, start.position, phases.count > 0 ? start.velocity : 0);
}

int mcRealizePath(const GroupSettings& settings, double time, PathPlan& path, Sample& out) {
    // A direct move may be faster than the group's limit, and leaves a larger remainder of rounding then.
    const double restVelocity = std::max(velocityTolerance(settings), kRelativeTolerance * path.limits.vmax);
    // A plan whose last breakpoint falls on this sample ends in it, as one that ends between samples ends in the
    // first sample past it: the axes put out its end in this sample, and the command is over when they do. The sample
    // times and the breakpoints are sums of their own, which rounding may set a hair apart.
    // A plan without breakpoints (an offset that only runs out) has no end of its own to reach.
    const bool hasBreakpoints = path.profile.plan.count > 0;
    const double end = hasBreakpoints ? path.profile.plan.back().time : 0;
    bool reachesEnd = hasBreakpoints && time >= end - kSampleTimeRounding * settings.groupStep;
    // Less than a step before its end, a plan may already stand where it ends, within what the axes show: the rest of
    // it moves nothing.
    if (hasBreakpoints && !reachesEnd && end - time < settings.groupStep) {
        const KinematicState last = evaluateProfile(path.profile, end);
        const KinematicState now = evaluateProfile(path.profile, time);
        const double unseen = kRelativeTolerance * restVelocity * settings.groupStep;
        reachesEnd = std::abs(now.velocity) < restVelocity && std::abs(last.velocity) < restVelocity &&
                     std::abs(now.position - last.position) <= unseen;
    }
    const KinematicState along = evaluateProfile(path.profile, reachesEnd ? std::max(time, end) : time, restVelocity);
    for (int i = 0; i < out.n; ++i) {
        out.position(i) = path.origin[i] + along.position * path.direction[i];
        out.velocity(i) = along.velocity * path.direction[i];
        out.acceleration(i) = along.acceleration * path.direction[i];
        out.fourth(i) = 0;
    }
    if (path.arcCoords > 0)
        addArc(path, along, out);
    return reachesEnd || hasRunOut(path.profile) ? kPlanEnded : kOk;
}

}  // namespace qor
