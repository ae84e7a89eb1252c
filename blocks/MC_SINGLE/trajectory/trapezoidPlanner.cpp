// The planner for moves without a jerk limit: a ramp, a cruise and a ramp, with a turn before or after as needed.
//
// V, A, D are the limits. A ramp at the acceleration a from the velocity v to w covers (w^2 - v^2) / 2a.
#include <algorithm>
#include <cmath>

#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// What remains to be planned, seen in the direction in which the distance is positive.
struct Leg {
    double sign;
    double distance;
    double v0;
    double vf;
};

double rampWay(double from, double to, double acceleration) {
    return (to - from) * (to + from) / (2 * acceleration);
}

double accelerationBetween(double from, double to, const MoveLimits& limits) {
    return to > from ? limits.amax : -limits.dmax;
}

double rampWay(double from, double to, const MoveLimits& limits) {
    return rampWay(from, to, accelerationBetween(from, to, limits));
}

void appendRamp(BreakpointPlan& plan, const Leg& leg, double from, double to, double acceleration) {
    appendConstantAcceleration(plan, (to - from) / acceleration, leg.sign * acceleration);
}

// The velocity between the two ramps of a leg that is too short to reach V: a peak below V, or a dip above it.
double turningVelocity(const Leg& leg, const MoveLimits& limits) {
    const double V = limits.vmax;
    const double A = limits.amax;
    const double D = limits.dmax;
    const auto [slower, faster] = std::minmax(leg.v0, leg.vf);
    if (faster < V) {
        const double peak = std::sqrt((square(leg.vf) * A + square(leg.v0) * D + 2 * leg.distance * A * D) / (A + D));
        return std::max(peak, faster);
    }
    if (slower > V) {
        const double dipSquared = (square(leg.vf) * D + square(leg.v0) * A - 2 * leg.distance * A * D) / (A + D);
        return std::min(std::sqrt(std::max(dipSquared, 0.0)), slower);
    }
    return V;
}

void appendTrapezoid(BreakpointPlan& plan, const Leg& leg, const MoveLimits& limits) {
    const double V = limits.vmax;
    const double cruiseWay = leg.distance - rampWay(leg.v0, V, limits) - rampWay(V, leg.vf, limits);
    const double middle = cruiseWay >= 0 ? V : turningVelocity(leg, limits);
    appendRamp(plan, leg, leg.v0, middle, accelerationBetween(leg.v0, middle, limits));
    appendConstantAcceleration(plan, cruiseWay / V, 0);
    appendRamp(plan, leg, middle, leg.vf, accelerationBetween(middle, leg.vf, limits));
}

// One ramp towards vf that is cut off at the target.
void appendUnfinishedRamp(BreakpointPlan& plan, const Leg& leg, const MoveLimits& limits) {
    const double acceleration = accelerationBetween(leg.v0, leg.vf, limits);
    appendRamp(plan, leg, leg.v0, std::sqrt(square(leg.v0) + 2 * acceleration * leg.distance), acceleration);
}

int planLeg(Leg leg, const MoveLimits& limits, BreakpointPlan& plan) {
    const double atRest = kRelativeTolerance * limits.vmax;
    if (leg.v0 < -atRest) {  // moving away from the target
        appendRamp(plan, leg, leg.v0, 0, limits.dmax);
        leg.distance -= rampWay(leg.v0, 0, limits.dmax);
        leg.v0 = 0;
    }

    // An end velocity that points back needs a run-up from a stop beyond the target.
    double returnSpeed = leg.vf < -atRest ? -leg.vf : 0;
    const double runUp = rampWay(0, returnSpeed, limits.amax);
    if (returnSpeed > 0) {
        leg.distance += runUp;
        leg.vf = 0;
    }

    const bool tooShort = rampWay(leg.v0, leg.vf, limits) > leg.distance + positionToleranceOf(limits);
    if ((tooShort || returnSpeed > 0) && !limits.mayOvershoot)
        return kErrNotReachable;
    if (tooShort && (leg.vf > leg.v0 || leg.vf > atRest)) {
        appendUnfinishedRamp(plan, leg, limits);
        return kWarning;
    }
    if (tooShort) {  // stop beyond the target and come back
        appendRamp(plan, leg, leg.v0, 0, -limits.dmax);
        leg = {-leg.sign, rampWay(leg.v0, 0, -limits.dmax) - leg.distance + runUp, 0, returnSpeed - leg.vf};
        returnSpeed = 0;
    }
    appendTrapezoid(plan, leg, limits);
    appendRamp(plan, leg, 0, -returnSpeed, -limits.amax);
    return kOk;
}

}  // namespace

int mcPlanMove(double distance, double v0, double vf, const MoveLimits& limits, BreakpointPlan& plan) {
    const bool validLimits = limits.amax > 0 && limits.dmax > 0 && limits.vmax >= 0;
    BLK_ASSERT(validLimits && limits.dt > 0 && limits.range > 0);
    plan.count = 0;
    if (!validLimits || !allFinite(distance, v0, vf))
        return kErrInvalidParameter;
    if (std::abs(distance) < positionToleranceOf(limits) && std::abs(v0 - vf) <= kRelativeTolerance * limits.vmax) {
        appendStepToZero(plan);
        return kWarning;
    }
    if (limits.vmax == 0) {
        appendConstantAcceleration(plan, std::abs(v0) / limits.dmax, -directionOf(v0) * limits.dmax);
        appendConstantAcceleration(plan, kEndless, 0);
        return kWarning;
    }

    const double sign = distance < 0 ? -1 : 1;
    const int code = planLeg({sign, sign * distance, sign * v0, sign * vf}, limits, plan);
    appendStepToZero(plan);
    return code;
}

}  // namespace qor
