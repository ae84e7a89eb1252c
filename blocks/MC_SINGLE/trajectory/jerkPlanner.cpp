// The jerk-limited planner. It tries the plans that are made of velocity changes alone, and leaves the rest to the
// seven-phase solver.
#include <algorithm>
#include <cmath>
#include <utility>

#include "blocks/MC_SINGLE/trajectory/limitRepair.hpp"
#include "blocks/MC_SINGLE/trajectory/mcJerk.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/polynomialRoots.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kStandstill = 1e-9;     // of vmax: so slow a piece is neither speeding up nor braking
constexpr double kShortestRamp = 1e-12;  // of a step

bool isAlreadyThere(const KinematicState& start, const KinematicState& end, const MoveLimits& limits) {
    return std::abs(start.position - end.position) < positionToleranceOf(limits) &&
           std::abs(start.velocity - end.velocity) < kRelativeTolerance * limits.vmax &&
           std::abs(start.acceleration - end.acceleration) < kRelativeTolerance * limits.amax;
}

int planStop(const KinematicState& start, MoveLimits limits, BreakpointPlan& plan) {
    PhaseList phases;
    limits.vmax = std::abs(start.velocity);
    if (appendJerkLimitedChange(start.velocity, 0, start.acceleration, 0, limits, phases) == kNoDistance)
        return kErrInternal;
    mcProfileFromPhases(phases, start.acceleration, 0, plan);
    appendSegment(plan, kEndless, 0);
    return kWarning;
}

// The velocities at which full jerk brings the acceleration of a state to 0, ahead of it and behind it in time.
double crestAhead(const KinematicState& state, double jmax) {
    return state.velocity + state.acceleration * std::abs(state.acceleration) / (2 * jmax);
}

double crestBehind(const KinematicState& state, double jmax) {
    return state.velocity - state.acceleration * std::abs(state.acceleration) / (2 * jmax);
}

// A bare change of velocity between accelerations of at most `top` lasts no longer than ramps between them and holds
// at the lower limit that make up the change.
double longestChange(double change, double top, const MoveLimits& limits) {
    const double rampTime = top / limits.jmax;
    return 8 * rampTime + 2 * (std::abs(change) + 4 * top * rampTime) / std::min(limits.amax, limits.dmax);
}

double largestAcceleration(const KinematicState& start, const KinematicState& end, const MoveLimits& limits) {
    return std::max({limits.amax, limits.dmax, std::abs(start.acceleration), std::abs(end.acceleration)});
}

// What integrating a change of velocity may lose, of its way at its highest speed: far more than it does.
constexpr double kIntegrationRounding = 1e-13;

// With both accelerations within the lower limit, a bare change of velocity is no longer than one that ramps each to
// 0 at full jerk and turns the crest of the start into that of the end by a single pulse within that limit.
double longestBareChange(const KinematicState& start, const KinematicState& end, double startCrest, double endCrest,
                         double top, const MoveLimits& limits) {
    const double lower = std::min(limits.amax, limits.dmax);
    if (std::max(std::abs(start.acceleration), std::abs(end.acceleration)) > lower)
        return longestChange(end.velocity - start.velocity, top, limits);
    return (std::abs(start.acceleration) + std::abs(end.acceleration) + 2 * lower) / limits.jmax +
           std::abs(endCrest - startCrest) / lower;
}

// Whether the bare change of velocity surely misses the target by more than the position tolerance and rounding.
// Its acceleration passes 0 on its first and last ramps only, so its velocity stays between those of the ends and
// their crests. Where that keeps one sign, the change goes that way: at least as far as it takes to turn one speed
// into the other at the largest acceleration, at most as far as the highest speed for the longest time it can last.
bool missesTheTarget(const KinematicState& start, const KinematicState& end, const MoveLimits& limits) {
    const double startCrest = crestAhead(start, limits.jmax);
    const double endCrest = crestBehind(end, limits.jmax);
    const auto [lowest, highest] = std::minmax({start.velocity, end.velocity, startCrest, endCrest});
    const double top = largestAcceleration(start, end, limits);
    const double longest = longestBareChange(start, end, startCrest, endCrest, top, limits);
    const double highestSpeed = std::max(-lowest, highest);
    const double tolerance = positionToleranceOf(limits) + kIntegrationRounding * highestSpeed * longest;
    // A change that turns round goes no farther either way than its highest speed that way for its longest time.
    if (lowest < 0 && highest > 0) {
        const double distance = end.position - start.position;
        return distance > highest * longest + tolerance || distance < lowest * longest - tolerance;
    }
    const double way = (lowest >= 0 ? 1 : -1) * (end.position - start.position);  // in the direction of the change
    const double shortest = std::abs(square(end.velocity) - square(start.velocity)) / (2 * top);
    return way < shortest - tolerance || way > highestSpeed * longest + tolerance;
}

// Whether the ways to the cruise velocity V in the direction `sign` and back from it surely cover more than the
// distance, by more than rounding. While the speed rises from its least value m to V at an acceleration of at most
// `top`, the motion covers at least (V^2 - m^2) / 2 top; the way out is the same run backwards. Between the end and
// V the speed is least at the end or at its crest, as in a bare change of velocity.
bool leavesNoRoomToCruise(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                          double sign) {
    const double V = limits.vmax;
    const double startCrest = sign * crestAhead(start, limits.jmax);
    const double endCrest = sign * crestBehind(end, limits.jmax);
    const double leastIn = std::min(sign * start.velocity, startCrest);
    const double leastOut = std::min(sign * end.velocity, endCrest);
    if (leastIn < 0 || leastOut < 0 || startCrest > V || endCrest > V)
        return false;
    const double top = largestAcceleration(start, end, limits);
    const double shortestWays = (2 * square(V) - square(leastIn) - square(leastOut)) / (2 * top);
    const double way = sign * (end.position - start.position);
    if (way >= shortestWays)
        return false;
    const double longest =
        longestChange(V - sign * start.velocity, top, limits) + longestChange(V - sign * end.velocity, top, limits);
    return way < shortestWays - kIntegrationRounding * V * longest;
}

// Each of the try functions appends its phases, or leaves the list as it was and answers false.

bool tryVelocityChange(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                       PhaseList& phases) {
    // Between two equal states at constant velocity the change covers no way, and the way asked for is not 0.
    if (start.velocity == end.velocity && start.acceleration == 0 && end.acceleration == 0 &&
        !isAlreadyThere(start, end, limits))
        return false;
    if (missesTheTarget(start, end, limits))
        return false;
    const int first = phases.count;
    const double covered =
        appendJerkLimitedChange(start.velocity, end.velocity, start.acceleration, end.acceleration, limits, phases);
    if (std::abs(covered - (end.position - start.position)) < positionToleranceOf(limits))
        return true;
    phases.count = first;
    return false;
}

bool tryCruise(const KinematicState& start, const KinematicState& end, const MoveLimits& limits, PhaseList& phases) {
    const double distance = end.position - start.position;
    const double sign = directionOf(distance);
    if (distance == 0 || std::min(sign * start.velocity, sign * end.velocity) <= -kRelativeTolerance * limits.vmax)
        return false;
    if (leavesNoRoomToCruise(start, end, limits, sign))
        return false;

    const int first = phases.count;
    const double cruiseVelocity = sign * limits.vmax;
    const double wayIn = appendJerkLimitedChange(start.velocity, cruiseVelocity, start.acceleration, 0, limits, phases);
    // The way out cannot be negative while the velocity stays on this side of 0, down to where the last ramp of the
    // acceleration starts; then nothing is left for a cruise.
    const bool wayOutAhead = sign * end.velocity >= square(end.acceleration) / (2 * limits.jmax);
    if (wayOutAhead && sign * (distance - wayIn) <= 0) {
        phases.count = first;
        return false;
    }
    const int cruise = phases.count;
    phases.append({});
    const double wayOut = appendJerkLimitedChange(cruiseVelocity, end.velocity, 0, end.acceleration, limits, phases);
    phases[cruise].duration = (distance - wayIn - wayOut) / cruiseVelocity;
    if (wayOut != kNoDistance && phases[cruise].duration > 0)
        return true;
    phases.count = first;
    return false;
}

// Whether the phase keeps amax while the speed grows and dmax while it falls. It is cut where the velocity passes 0.
bool keepsAccelerationLimits(const KinematicState& start, const Phase& phase, const MoveLimits& limits) {
    double from = 0;
    const auto keepsUpTo = [&](double to) {
        const double velocity = advanced(start, phase.value, (from + to) / 2).velocity;
        const double first = directionOf(velocity) * (start.acceleration + phase.value * from);
        const double last = directionOf(velocity) * (start.acceleration + phase.value * to);
        from = to;
        return std::abs(velocity) <= kStandstill * limits.vmax ||
               (std::max(first, last) <= kLimitMargin * limits.amax &&
                std::min(first, last) >= -kLimitMargin * limits.dmax);
    };
    for (const double turn :
         mcPolyRealRoots({start.velocity, start.acceleration, phase.value / 2}, 0, phase.duration)) {
        if (!keepsUpTo(turn))
            return false;
    }
    return keepsUpTo(phase.duration);
}

// A request whose ends have been brought within the limits. Its phases lie in the caller's list: first those from
// the caller's start to `start`, then those from `end` to the caller's end, and the solver's behind them.
struct Repaired {
    KinematicState start;
    KinematicState end;
    int leadOut;  // the first phase from `end` to the caller's end
    int solved;   // the first phase that the solver appends
};

// Starts `phases` afresh with the phases of both repairs.
Repaired repair(const KinematicState& start, const KinematicState& end, const MoveLimits& limits, PhaseList& phases) {
    Repaired repaired{start, end, 0, 0};
    phases.count = 0;
    mcJerkLimitStart(repaired.start, limits, phases);
    repaired.leadOut = phases.count;
    mcJerkLimitEnd(repaired.end, limits, phases);
    repaired.solved = phases.count;
    return repaired;
}

// Moves the phases that lead out to the caller's end behind the solver's.
void appendLeadOut(const Repaired& repaired, PhaseList& phases) {
    if (repaired.solved > repaired.leadOut)
        std::rotate(phases.begin() + repaired.leadOut, phases.begin() + repaired.solved, phases.end());
}

// The repairs end on the limits only up to rounding, so the solver's limits are stretched to include both states.
MoveLimits including(const Repaired& repaired, MoveLimits limits) {
    const auto [lowest, highest] = std::minmax(repaired.start.acceleration, repaired.end.acceleration);
    limits.amax = std::max(limits.amax, highest);
    limits.dmax = std::max(limits.dmax, -lowest);
    limits.vmax = std::max(limits.vmax, impliedSpeed(repaired.start, repaired.end, limits.jmax));
    return limits;
}

// The solver bounds the acceleration by its sign. That equals speeding up and braking as long as the motion keeps
// its direction; a plan that turns round may break the lower limit, and is then refused.
bool trySolvingWithBothLimits(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                              PhaseList& phases) {
    const Repaired repaired = repair(start, end, limits, phases);
    MoveLimits bySign = limits;
    if (repaired.start.position > repaired.end.position)
        std::swap(bySign.amax, bySign.dmax);
    const MoveLimits stretched = including(repaired, bySign);
    if (stretched.amax > kLimitMargin * bySign.amax || stretched.dmax > kLimitMargin * bySign.dmax)
        return false;

    if (isError(mcJerkPlanWithinVmax(repaired.start, repaired.end, stretched, phases)))
        return false;
    KinematicState state = repaired.start;
    for (int index = repaired.solved; index < phases.count; ++index) {
        if (phases[index].duration > 0 && !keepsAccelerationLimits(state, phases[index], limits))
            return false;
        state = advanced(state, phases[index].value, phases[index].duration);
    }
    appendLeadOut(repaired, phases);
    return true;
}

int solveWithLowerLimit(const KinematicState& start, const KinematicState& end, MoveLimits limits, PhaseList& phases) {
    limits.amax = limits.dmax = std::min(limits.amax, limits.dmax);
    const Repaired repaired = repair(start, end, limits, phases);
    const int code = mcJerkPlanWithinVmax(repaired.start, repaired.end, including(repaired, limits), phases);
    // The answer may be a single hold, which is a multiple root to the solver.
    if (isError(code) && !tryVelocityChange(repaired.start, repaired.end, limits, phases))
        return code;
    appendLeadOut(repaired, phases);
    return kOk;
}

int solve(const KinematicState& start, const KinematicState& end, MoveLimits limits, PhaseList& phases) {
    // A move that starts and ends too fast in one direction need not slow down in between.
    const auto [slower, faster] = std::minmax(start.velocity, end.velocity);
    if (slower > kLimitMargin * limits.vmax || faster < -kLimitMargin * limits.vmax)
        limits.vmax = std::max(faster, -slower);

    if (limits.amax != limits.dmax && trySolvingWithBothLimits(start, end, limits, phases))
        return kOk;
    return solveWithLowerLimit(start, end, limits, phases);
}

// Whether the phases, as the breakpoints that are run and checked, end where they should. The phases' own sum may
// round to the other side of the position tolerance.
bool arrives(const PhaseList& phases, const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
             BreakpointPlan& plan) {
    mcProfileFromPhases(phases, start.acceleration, end.acceleration, plan);
    return hasArrived(endOfPlan(plan, start), end, limits);
}

// The cheap candidates are taken only where their plans arrive; the solver is the last resort.
int planWithCandidates(const KinematicState& start, const KinematicState& end, MoveLimits limits,
                       BreakpointPlan& plan) {
    // The solver squares the jerk, which must not overflow.
    limits.jmax = std::min(limits.jmax, std::max(limits.amax, limits.dmax) / (kShortestRamp * limits.dt));
    PhaseList phases;
    if (tryVelocityChange(start, end, limits, phases) && arrives(phases, start, end, limits, plan))
        return kOk;
    phases.count = 0;
    if (tryCruise(start, end, limits, phases) && arrives(phases, start, end, limits, plan))
        return kOk;
    phases.count = 0;
    if (const int code = solve(start, end, limits, phases); isError(code))
        return code;
    mcProfileFromPhases(phases, start.acceleration, end.acceleration, plan);
    return kOk;
}

}  // namespace

int mcPlanMoveJerk(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                   BreakpointPlan& plan) {
    const bool validLimits = limits.jmax > 0 && limits.amax > 0 && limits.dmax > 0 && limits.vmax >= 0;
    BLK_ASSERT(validLimits && limits.dt > 0 && limits.range > 0);
    plan.count = 0;
    if (!validLimits || !isFinite(start) || !isFinite(end))
        return kErrInvalidParameter;
    if (isAlreadyThere(start, end, limits)) {
        plan.append({0, end.acceleration, 0});
        return kWarning;
    }
    if (limits.vmax == 0)
        return planStop(start, limits, plan);

    const int code = planWithCandidates(start, end, limits, plan);
    if (isError(code))
        plan.count = 0;
    return code;
}

}  // namespace qor
