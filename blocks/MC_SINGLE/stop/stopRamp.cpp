// Planning and evaluation of the stop ramp.
#include "blocks/MC_SINGLE/stop/stopRamp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// Builds the deceleration up to its peak, holds it and takes it back. `forward` is the start as seen in `direction`.
void appendJerkLimitedRamp(BreakpointPlan& plan, const KinematicState& forward, double direction, double deceleration,
                           double jerk) {
    const double peakWithoutHold = std::sqrt(forward.velocity * jerk + square(forward.acceleration) / 2);
    const double peak = std::min(peakWithoutHold, deceleration);
    const double buildUp = std::abs(peak + forward.acceleration) / jerk;
    const double release = peak / jerk;
    const double velocityForHold = forward.velocity + (forward.acceleration - peak) / 2 * buildUp - peak / 2 * release;

    appendSegment(plan, buildUp, -direction * peak);
    if (peakWithoutHold > deceleration && velocityForHold > 0)
        appendSegment(plan, velocityForHold / peak, -direction * peak);
    appendSegment(plan, release, 0);
}

// The jerk at which taking the acceleration back just ends at rest: a^2 = 2 j v.
double leastJerkToRest(const KinematicState& forward) {
    return square(forward.acceleration) / (2 * forward.velocity);
}

// The end of another ramp at the same jerk lies exactly on this border, and must keep its jerk limit.
bool wouldReverse(const KinematicState& forward, double jerk) {
    return forward.acceleration < 0 && square(forward.acceleration) > 2 * jerk * forward.velocity * kLimitMargin;
}

// A motion that still speeds up gains a^2 / 2j before its acceleration is taken back.
bool overshoots(const KinematicState& forward, double jerk, double velocityCeiling) {
    return forward.acceleration > 0 &&
           forward.velocity + square(forward.acceleration) / (2 * jerk) > velocityCeiling * kLimitMargin;
}

// The jerk with which that gain just reaches the ceiling; a motion already at it takes the acceleration back at once.
double leastJerkWithin(const KinematicState& forward, double velocityCeiling) {
    const double room = velocityCeiling - forward.velocity;
    return room > 0 ? square(forward.acceleration) / (2 * room) : std::numeric_limits<double>::infinity();
}

}  // namespace

void planStopRamp(MoveProfile& ramp, const KinematicState& start, double deceleration, double jerk, double jerkCeiling,
                  double velocityCeiling) {
    // At a turning point the motion is about to go where its acceleration points.
    const double direction = directionOf(start.velocity != 0 ? start.velocity : start.acceleration);
    const KinematicState forward = direction > 0 ? start : mirrored(start);
    // An axis without a jerk limit of its own lets a given jerk rise as far as the ramp needs to end soundly.
    const double ceiling = jerkCeiling > 0 ? jerkCeiling : std::numeric_limits<double>::infinity();
    if (jerk > 0 && wouldReverse(forward, jerk) && !wouldReverse(forward, ceiling))
        jerk = std::min(leastJerkToRest(forward), ceiling);
    if (jerk > 0 && overshoots(forward, jerk, velocityCeiling))
        jerk = std::max(jerk, std::min(leastJerkWithin(forward, velocityCeiling), ceiling));
    if (std::isinf(jerk))
        jerk = 0;

    ramp.plan.count = 0;
    ramp.plan.append({0, start.acceleration});
    if (jerk > 0 && !wouldReverse(forward, jerk)) {
        appendJerkLimitedRamp(ramp.plan, forward, direction, deceleration, jerk);
    } else {
        appendConstantAcceleration(ramp.plan, forward.velocity / deceleration, -direction * deceleration);
        appendStepToZero(ramp.plan);
    }
    startProfile(ramp, start.position, start.velocity);
}

bool planHeldStopRamp(MoveProfile& ramp, const KinematicState& start, double hold, double deceleration, double jerk,
                      double jerkCeiling, double velocityCeiling) {
    BreakpointPlan& plan = ramp.plan;
    plan.count = 0;
    plan.append({0, start.acceleration});
    double heldVelocity = start.velocity;
    if (start.acceleration != 0) {
        const double release = jerk > 0 ? std::abs(start.acceleration) / jerk : 0;
        heldVelocity += start.acceleration * release / 2;
        if (heldVelocity * start.velocity < 0)
            return false;
        plan.append({release, 0, release});
    }
    plan.append({plan.back().time + hold, 0, hold});

    MoveProfile braking;
    planStopRamp(braking, {0, heldVelocity, 0}, deceleration, jerk, jerkCeiling, velocityCeiling);
    const double braked = plan.back().time;
    for (int i = 1; i < braking.plan.count; ++i) {
        Breakpoint next = braking.plan[i];
        next.time += braked;
        plan.append(next);
    }
    startProfile(ramp, start.position, start.velocity);
    return true;
}

KinematicState evaluateStopRamp(MoveProfile& ramp, double time, double stepTime) {
    if (hasStopped(ramp, time, stepTime))
        return {evaluateProfile(ramp, durationOf(ramp.plan)).position};
    return evaluateProfile(ramp, time);
}

}  // namespace qor
