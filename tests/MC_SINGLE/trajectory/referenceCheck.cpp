// The check of a jerk-limited plan written plainly: every segment is searched for the times at which its velocity
// passes 0.
#include "tests/MC_SINGLE/trajectory/referenceCheck.hpp"

#include <algorithm>
#include <cmath>

#include "blocks/MC_SINGLE/trajectory/mcJerk.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/polynomialRoots.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::test {
namespace {

// The excess is measured along the direction of the move, so for a target at -10 a position of
// -10.5 is 0.5 too far and -9.5 is not. A distance of 0 has no direction, hence nothing counts as
// overshoot then.
bool isForbiddenOvershoot(double covered, double distance, const MoveLimits& limits) {
    return !limits.mayOvershoot && distance != 0 &&
           directionOf(distance) * (covered - distance) > positionToleranceOf(limits);
}

// Acceleration that shares the sign of the velocity speeds the axis up and is held to amax,
// otherwise to dmax: -3 at velocity -2 falls under amax. Near standstill the side is undecided, so
// the larger limit applies here and breaksLimitWhereItTurns tells the sides apart.
double accelerationLimitOf(const KinematicState& state, const MoveLimits& limits) {
    if (std::abs(state.velocity) <= kRelativeTolerance * limits.vmax)
        return std::max(limits.amax, limits.dmax);
    return state.velocity * state.acceleration > 0 ? limits.amax : limits.dmax;
}

// What full jerk cannot yet have brought back of the accelerations of the ends at `time`.
double unavoidableAt(double time, double total, const KinematicState& start, const KinematicState& end,
                     const MoveLimits& limits) {
    // With jmax 20, a start at acceleration 6 still has 4 left after 0.1 s. A negative result
    // excuses nothing, because callers take the maximum with the ordinary limit.
    return std::max(std::abs(start.acceleration) - limits.jmax * time,
                    std::abs(end.acceleration) - limits.jmax * (total - time));
}

// Whether the acceleration where the velocity passes 0 inside the segment breaks the limit of a side that moves.
bool breaksLimitWhereItTurns(const BreakpointPlan& plan, int index, const KinematicState& from,
                             const KinematicState& start, const KinematicState& end, const MoveLimits& limits) {
    const double duration = plan[index + 1].duration;
    // An empty segment has no inside, and the division below needs a duration above 0.
    if (duration <= 0)
        return false;
    const double jerk = (plan[index + 1].acceleration - from.acceleration) / duration;
    const Roots turns = mcPolyRealRoots({from.velocity, from.acceleration, jerk / 2}, 0, duration);
    for (std::size_t turn = 0; turn < turns.count; ++turn) {
        const double time = turns.values[turn];
        const double acceleration = from.acceleration + jerk * time;
        const double before = turn > 0 ? turns.values[turn - 1] : 0;
        const double after = turn + 1 < turns.count ? turns.values[turn + 1] : duration;
        const double unavoidable = unavoidableAt(plan[index].time + time, durationOf(plan), start, end, limits);
        // The velocity keeps its sign between neighbouring turns, so one sample halfway tells the
        // direction on each side. Turning from negative to positive at acceleration 5, with amax 4
        // and dmax 5, passes as braking before the turn but fails as speeding up after it.
        for (const double side : {(before + time) / 2, (time + after) / 2}) {
            const double velocity = advanced(from, jerk, side).velocity;
            if (std::abs(velocity) <= kRelativeTolerance * limits.vmax)
                continue;
            const double limit = velocity * acceleration > 0 ? limits.amax : limits.dmax;
            if (std::abs(acceleration) > kLimitMargin * std::max(limit, unavoidable))
                return true;
        }
    }
    return false;
}

}  // namespace

int referenceCheckMoveJerk(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                           const BreakpointPlan& plan) {
    if (std::abs(plan[0].acceleration - start.acceleration) > kRelativeTolerance * limits.amax)
        return kErrNoSolution;
    const double speedBound = kLimitMargin * std::max(limits.vmax, impliedSpeed(start, end, limits.jmax));
    const double total = durationOf(plan);
    KinematicState state = start;
    int code = kOk;
    for (int index = 1; index < plan.count; ++index) {
        // This needs the state at the beginning of the segment, so it must run before the state is
        // advanced.
        if (breaksLimitWhereItTurns(plan, index - 1, state, start, end, limits))
            return kErrNoSolution;
        state = acrossSegment(plan, index - 1, state.position, state.velocity);
        if (std::abs(state.velocity) > speedBound)
            return kErrNoSolution;
        const double unavoidable = unavoidableAt(plan[index].time, total, start, end, limits);
        if (std::abs(state.acceleration) > kLimitMargin * std::max(accelerationLimitOf(state, limits), unavoidable))
            return kErrNoSolution;
        // An overshoot is only remembered, so that a broken limit further on or a missed target
        // still answers kErrNoSolution.
        if (isForbiddenOvershoot(state.position - start.position, end.position - start.position, limits))
            code = kErrErrorStop;
    }
    // Position and velocity were carried from segment to segment since the start, so this tests
    // where the motion really leads.
    if (!hasArrived(state, end, limits))
        return kErrNoSolution;
    return code;
}

}  // namespace qor::test
