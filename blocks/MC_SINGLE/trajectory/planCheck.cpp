// The checks of a finished plan, and planning and checking in one call.
#include <algorithm>
#include <cmath>

#include "blocks/MC_SINGLE/trajectory/mcJerk.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/polynomialRoots.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

bool isForbiddenOvershoot(double covered, double distance, const MoveLimits& limits) {
    return !limits.mayOvershoot && distance != 0 &&
           directionOf(distance) * (covered - distance) > positionToleranceOf(limits);
}

bool isAtPositionAndVelocity(const KinematicState& state, double position, double velocity, const MoveLimits& limits) {
    return std::abs(state.position - position) <= positionToleranceOf(limits) &&
           std::abs(state.velocity - velocity) <= kRelativeTolerance * limits.vmax;
}

double accelerationLimitOf(const KinematicState& state, const MoveLimits& limits) {
    if (std::abs(state.velocity) <= kRelativeTolerance * limits.vmax)
        return std::max(limits.amax, limits.dmax);
    return state.velocity * state.acceleration > 0 ? limits.amax : limits.dmax;
}

// The acceleration that the ends of the request excuse at `time`: what full jerk cannot yet have brought back.
double unavoidableAt(double time, double total, const KinematicState& start, const KinematicState& end,
                     const MoveLimits& limits) {
    return std::max(std::abs(start.acceleration) - limits.jmax * time,
                    std::abs(end.acceleration) - limits.jmax * (total - time));
}

// What rounding may leave of the terms of a segment's velocity where they cancel, of their magnitude.
constexpr double kCancellation = 1e-12;

// Whether the velocity of the segment from `from` to `to` may pass 0 or come near it. Elsewhere the segment keeps to
// one side, braking or speeding up, whose limit its breakpoints show. Its velocity is extreme at its ends or where its
// acceleration passes 0.
bool mayTurn(const KinematicState& from, const KinematicState& to, double duration, const MoveLimits& limits) {
    const double change = to.acceleration - from.acceleration;
    double lowest = std::min(from.velocity, to.velocity);
    double highest = std::max(from.velocity, to.velocity);
    if (from.acceleration * to.acceleration < 0) {
        const double crest = from.velocity - square(from.acceleration) * duration / (2 * change);
        lowest = std::min(lowest, crest);
        highest = std::max(highest, crest);
    }
    const double magnitude = std::abs(from.velocity) + (std::abs(from.acceleration) + std::abs(change) / 2) * duration;
    const double nearRest = 2 * kRelativeTolerance * limits.vmax + kCancellation * magnitude;
    return lowest < nearRest && highest > -nearRest;
}

// Where the velocity passes 0 inside a segment, braking and speeding up meet, and the acceleration there must keep the
// limit of each side that moves. The breakpoints see only the side on which they lie. Answers the first acceleration
// that breaks a limit, or 0.
double accelerationBrokenWhereItTurns(const BreakpointPlan& plan, int index, const KinematicState& from,
                                      const KinematicState& start, const KinematicState& end,
                                      const MoveLimits& limits) {
    const double duration = plan[index + 1].duration;
    if (duration <= 0)
        return 0;
    const double jerk = (plan[index + 1].acceleration - from.acceleration) / duration;
    const Roots turns = mcPolyRealRoots({from.velocity, from.acceleration, jerk / 2}, 0, duration);
    for (std::size_t turn = 0; turn < turns.count; ++turn) {
        const double time = turns.values[turn];
        const double acceleration = from.acceleration + jerk * time;
        const double before = turn > 0 ? turns.values[turn - 1] : 0;
        const double after = turn + 1 < turns.count ? turns.values[turn + 1] : duration;
        const double unavoidable = unavoidableAt(plan[index].time + time, durationOf(plan), start, end, limits);
        for (const double side : {(before + time) / 2, (time + after) / 2}) {
            const double velocity = advanced(from, jerk, side).velocity;
            if (std::abs(velocity) <= kRelativeTolerance * limits.vmax)
                continue;
            const double limit = velocity * acceleration > 0 ? limits.amax : limits.dmax;
            if (std::abs(acceleration) > kLimitMargin * std::max(limit, unavoidable))
                return acceleration;
        }
    }
    return 0;
}

// The end of a walk over a plan, with the largest speed and acceleration at its breakpoints, the start's included.
struct WalkSummary {
    KinematicState end;
    double fastest = 0;
    double steepest = 0;
};

// What rounding may add to an acceleration between two breakpoints, of the larger of theirs: far more than it does.
constexpr double kInterpolationRounding = 1e-12;

// Integrates the plan as the check does, and does no more. Where every breakpoint keeps vmax and the lower limit, up
// to the margin of both, and no overshoot matters, none of the check's closer looks can find anything, and the end
// decides: an acceleration between two breakpoints lies between theirs, up to rounding.
WalkSummary summaryOf(const BreakpointPlan& plan, const KinematicState& start) {
    double position = start.position;
    double velocity = start.velocity;
    double steepest = std::abs(start.acceleration);
    double fastest = 0;
    double acceleration = start.acceleration;
    for (int index = 1; index < plan.count; ++index) {
        const KinematicState next = acrossSegment(plan, index - 1, position, velocity);
        position = next.position;
        velocity = next.velocity;
        acceleration = next.acceleration;
        fastest = std::max(fastest, std::abs(velocity));
        steepest = std::max(steepest, std::abs(acceleration));
    }
    return {{position, velocity, acceleration}, fastest, steepest};
}

int verdictOnArrival(const KinematicState& state, const KinematicState& end, const MoveLimits& limits, int code) {
    if (!hasArrived(state, end, limits)) {
        blkPrintf("mcCheckMoveJerk: final(%lf %lf %lf)\n", state.position, state.velocity, state.acceleration);
        return kErrNoSolution;
    }
    return code;
}

// Every closer look, segment by segment, in the order in which the plan runs.
int checkEverySegment(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                      const BreakpointPlan& plan) {
    // A state beyond the limits excuses what full jerk cannot avoid; that is worked out only for a speed beyond vmax.
    const double surelySlowEnough = kLimitMargin * limits.vmax;
    const auto isTooFast = [&](double velocity) {
        return std::abs(velocity) > surelySlowEnough &&
               std::abs(velocity) > kLimitMargin * std::max(limits.vmax, impliedSpeed(start, end, limits.jmax));
    };
    // No limit is lower, whichever way the motion goes: an acceleration within it needs no closer look.
    const double lowerLimit = std::min(limits.amax, limits.dmax);
    const double surelyKept = kLimitMargin * lowerLimit;
    const bool overshootMatters = !limits.mayOvershoot;
    const double total = durationOf(plan);
    // Kept apart rather than as a record, so that the walk keeps them in registers.
    double position = start.position;
    double velocity = start.velocity;
    double acceleration = start.acceleration;
    int code = kOk;
    for (int index = 1; index < plan.count; ++index) {
        const KinematicState next = acrossSegment(plan, index - 1, position, velocity);
        if (std::max(std::abs(acceleration), std::abs(next.acceleration)) > lowerLimit) [[unlikely]] {
            const KinematicState from{position, velocity, acceleration};
            if (mayTurn(from, next, plan[index].duration, limits)) {
                if (const double broken = accelerationBrokenWhereItTurns(plan, index - 1, from, start, end, limits)) {
                    blkPrintf("mcCheckMoveJerk: a%i(%20.10lf)\n", index, broken);
                    return kErrNoSolution;
                }
            }
        }
        position = next.position;
        velocity = next.velocity;
        acceleration = next.acceleration;
        if (isTooFast(velocity)) [[unlikely]] {
            blkPrintf("mcCheckMoveJerk: v%i(%lf)\n", index, velocity);
            return kErrNoSolution;
        }
        if (std::abs(acceleration) > surelyKept &&
            std::abs(acceleration) >
                kLimitMargin * std::max(accelerationLimitOf(next, limits),
                                        unavoidableAt(plan[index].time, total, start, end, limits))) [[unlikely]] {
            blkPrintf("mcCheckMoveJerk: a%i(%20.10lf)\n", index, acceleration);
            return kErrNoSolution;
        }
        if (overshootMatters &&
            isForbiddenOvershoot(position - start.position, end.position - start.position, limits)) {
            blkPrintf("mcCheckMoveJerk: s%i(%lf)\n", index, position);
            code = kErrErrorStop;
        }
    }
    return verdictOnArrival({position, velocity, acceleration}, end, limits, code);
}

}  // namespace

KinematicState endOfPlan(const BreakpointPlan& plan, const KinematicState& start) {
    KinematicState state = start;
    for (int index = 1; index < plan.count; ++index)
        state = acrossSegment(plan, index - 1, state.position, state.velocity);
    return state;
}

bool hasArrived(const KinematicState& state, const KinematicState& end, const MoveLimits& limits) {
    return isAtPositionAndVelocity(state, end.position, end.velocity, limits) &&
           std::abs(state.acceleration - end.acceleration) <= kRelativeTolerance * limits.amax;
}

int mcCheckMove(double distance, double v0, double vf, const MoveLimits& limits, const BreakpointPlan& plan) {
    const double speedBound = kLimitMargin * limits.vmax;
    KinematicState state{0, v0, 0};
    int code = kOk;
    for (int index = 1; index < plan.count; ++index) {
        if (plan[index].duration <= 0)
            continue;
        state = acrossSegment(plan, index - 1, state.position, state.velocity);
        if (std::abs(vf) < speedBound && std::abs(state.velocity) > speedBound) {
            blkPrintf("mcCheckMove: CheckVelocity %lf(v0=%lf,vf=%lf,vm=%lf)\n", state.velocity, v0, vf, limits.vmax);
            return kErrNoSolution;
        }
        if (isForbiddenOvershoot(state.position, distance, limits)) {
            blkPrintf("mcCheckMove: CheckPosition %lf(sf=%lf)\n", state.position, distance);
            code = kErrErrorStop;
        }
    }
    if (!isAtPositionAndVelocity(state, distance, vf, limits)) {
        blkPrintf("mcCheckMove: FinalPosition %lf,%lf(sf=%lf,vf=%lf)\n", state.position, state.velocity, distance, vf);
        return kErrNoSolution;
    }
    return code;
}

int mcCheckMoveJerk(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                    const BreakpointPlan& plan) {
    BLK_ASSERT(limits.amax > 0 && limits.dmax > 0 && limits.vmax > 0 && limits.dt > 0 && limits.range > 0);
    if (std::abs(plan[0].acceleration - start.acceleration) > kRelativeTolerance * limits.amax) {
        blkPrintf("mcCheckMoveJerk: start a(%lf %lf)\n", start.acceleration, plan[0].acceleration);
        return kErrNoSolution;
    }
    // Most plans keep every limit at their breakpoints, where only their end needs judging.
    if (limits.mayOvershoot) {
        const WalkSummary summary = summaryOf(plan, start);
        const double surelyKept = kLimitMargin * std::min(limits.amax, limits.dmax);
        if (summary.fastest <= kLimitMargin * limits.vmax &&
            summary.steepest <= (1 - kInterpolationRounding) * surelyKept)
            return verdictOnArrival(summary.end, end, limits, kOk);
    }
    return checkEverySegment(start, end, limits, plan);
}

int planMove(const KinematicState& start, const KinematicState& end, const MoveLimits& limits, double jerkTolerance,
             BreakpointPlan& plan) {
    const bool jerkLimited = limits.jmax > jerkTolerance;
    const double distance = end.position - start.position;
    const int code = jerkLimited ? mcPlanMoveJerk(start, end, limits, plan)
                                 : mcPlanMove(distance, start.velocity, end.velocity, limits, plan);
    if (isError(code) || limits.vmax == 0)
        return code;

    const int verdict = jerkLimited ? mcCheckMoveJerk(start, end, limits, plan)
                                    : mcCheckMove(distance, start.velocity, end.velocity, limits, plan);
    BLK_ASSERT(verdict == kOk);
    // A trapezoid that has said it gives up the end velocity misses it on purpose. An overshoot that the limits forbid
    // still ends at the target. Any other plan that fails is not run: it would end somewhere else, or break a limit.
    const bool givesUpEndVelocity = !jerkLimited && code == kWarning;
    if (verdict == kErrNoSolution && !givesUpEndVelocity)
        return kErrNoSolution;
    return code;
}

}  // namespace qor
