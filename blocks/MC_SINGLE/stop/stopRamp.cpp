// Planning and evaluation of the stop ramp.
#include "blocks/MC_SINGLE/stop/stopRamp.hpp"

#include <algorithm>
#include <cmath>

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

}  // namespace

void planStopRamp(MoveProfile& ramp, const KinematicState& start, double deceleration, double jerk) {
    // At a turning point the motion is about to go where its acceleration points.
    const double direction = directionOf(start.velocity != 0 ? start.velocity : start.acceleration);
    const KinematicState forward = direction > 0 ? start : mirrored(start);
    // The end of another ramp at the same jerk lies exactly on this border, and must keep its jerk limit.
    const bool wouldReverse =
        forward.acceleration < 0 && square(forward.acceleration) > 2 * jerk * forward.velocity * kLimitMargin;

    ramp.plan.count = 0;
    ramp.plan.append({0, start.acceleration});
    if (jerk > 0 && !wouldReverse) {
        appendJerkLimitedRamp(ramp.plan, forward, direction, deceleration, jerk);
    } else {
        appendConstantAcceleration(ramp.plan, forward.velocity / deceleration, -direction * deceleration);
        appendStepToZero(ramp.plan);
    }
    startProfile(ramp, start.position, start.velocity);
}

KinematicState evaluateStopRamp(MoveProfile& ramp, double time, double stepTime) {
    if (hasStopped(ramp, time, stepTime))
        return {evaluateProfile(ramp, durationOf(ramp.plan)).position};
    return evaluateProfile(ramp, time);
}

}  // namespace qor
