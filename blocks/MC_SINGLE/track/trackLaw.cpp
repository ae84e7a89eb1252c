// The laws by which a set-point follows a position or a velocity reference.
#include "blocks/MC_SINGLE/track/trackLaw.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kRounding = 1e-9;      // of vmax
constexpr double kTrailingSteps = 2;    // by which a set-point at the target's velocity may stay behind it
constexpr int kOutrunSteps = 3;         // in a row, in which a target outruns the limits before it is pursued
constexpr double kPursuitGain = 1;      // of the closing speed per distance, in units of the effort over vmax
constexpr double kPursuitSettling = 4;  // the pursuit velocity is settled on in vmax over this many times the effort
constexpr double kLateAccelerationShare = 0.5;  // of the target's acceleration, which a jerk limit lets come only late
constexpr double kSwingReach = 0.7;     // of each limit, which the swing of the aim may take; the rest closes on it
constexpr double kSwingFloor = 1e-3;    // of a limit, below which the target's derivative that it bounds is no swing
constexpr double kShareSettling = 0.5;  // the share of the swing changes by 1 in this many times vmax over the effort

// The quickest change to a velocity and an acceleration.
struct Ramp {
    PhaseList phases;
    double endVelocity = 0;
    double endAcceleration = 0;
    double distance = 0;
};

Ramp planRamp(const KinematicState& now, double velocity, double acceleration, const MoveLimits& limits,
              double* peak = nullptr) {
    Ramp ramp;
    ramp.endVelocity = velocity;
    ramp.endAcceleration = hasJerkLimit(limits) ? acceleration : 0;
    ramp.distance = GetDistance(now.velocity, velocity, now.acceleration, acceleration, limits, &ramp.phases, peak);
    return ramp;
}

// The sign of the velocity tells whether amax or dmax applies, so rounding must not give one to a standstill.
KinematicState withCleanZero(KinematicState state, const MoveLimits& limits) {
    if (std::abs(state.velocity) < kRounding * limits.vmax)
        state.velocity = 0;
    return state;
}

KinematicState stepAtAcceleration(const KinematicState& now, double acceleration, const MoveLimits& limits) {
    return withCleanZero(advanced({now.position, now.velocity, acceleration}, 0, limits.dt), limits);
}

// One step along the ramp. After its end the motion goes on at the end acceleration.
PhaseWalk stepAlong(const Ramp& ramp, const KinematicState& now, const MoveLimits& limits) {
    PhaseWalk walk = walkPhases(ramp.phases, now, limits.dt);
    if (walk.ended) {
        const double velocity = ramp.phases.count > 0 ? ramp.endVelocity : now.velocity;
        walk.state = advanced({walk.state.position, velocity, ramp.endAcceleration}, 0, walk.timeLeft);
    }
    walk.state = withCleanZero(walk.state, limits);
    return walk;
}

// The velocity that is left when the acceleration has been taken back at full jerk.
double settledVelocity(const KinematicState& state, const MoveLimits& limits) {
    if (!hasJerkLimit(limits))
        return state.velocity;
    return state.velocity + state.acceleration * std::abs(state.acceleration) / (2 * limits.jmax);
}

}  // namespace

MoveLimits keepingVelocity(const KinematicState& now, MoveLimits limits, double outerJerk) {
    // A step's worth of the acceleration beyond vmax is what the law rounds off onto vmax by itself.
    const double roundedOff = limits.vmax + std::abs(now.acceleration) * limits.dt;
    if (!hasJerkLimit(limits) || std::abs(settledVelocity(now, limits)) <= roundedOff || !(outerJerk > limits.jmax))
        return limits;
    // The velocity that is left in the way the acceleration pushes, less what a step gains, for the acceleration falls
    // step by step; it is taken back within a step where that leaves nothing.
    const double gain = std::abs(now.acceleration);
    const double room = limits.vmax - directionOf(now.acceleration) * now.velocity - gain * limits.dt;
    const double withinAStep = gain / limits.dt;
    const double least = room > 0 ? std::min(square(gain) / (2 * room), withinAStep) : withinAStep;
    limits.jmax = std::clamp(least, limits.jmax, outerJerk);
    return limits;
}

namespace {

bool exceedsLimit(double velocity, const MoveLimits& limits) {
    return std::abs(velocity) > (1 + kRounding) * limits.vmax;
}

// `next`, unless it passes vmax or the jerk limit would then carry it there: then a step that rounds off onto vmax.
KinematicState heldToVelocityLimit(const KinematicState& now, const KinematicState& next, const MoveLimits& limits) {
    const bool passes = exceedsLimit(next.velocity, limits) && !exceedsLimit(now.velocity, limits);
    const double peak = passes ? next.velocity : settledVelocity(next, limits);
    if (!hasJerkLimit(limits) || !exceedsLimit(peak, limits))
        return next;
    return stepAlong(planRamp(now, std::copysign(limits.vmax, peak), 0, limits), now, limits).state;
}

// Around standstill both the bounds of a forward and those of a backward motion apply.
bool countsAsForward(double velocity, const MoveLimits& limits) {
    return velocity > -kRelativeTolerance * limits.vmax;
}

bool countsAsBackward(double velocity, const MoveLimits& limits) {
    return countsAsForward(-velocity, limits);
}

bool liesInBounds(double acceleration, double velocity, const MoveLimits& limits) {
    return (countsAsForward(velocity, limits) && -limits.dmax < acceleration && acceleration < limits.amax) ||
           (countsAsBackward(velocity, limits) && -limits.amax < acceleration && acceleration < limits.dmax);
}

double clampedToBounds(double acceleration, double velocity, const MoveLimits& limits) {
    if (countsAsForward(velocity, limits))
        acceleration = std::clamp(acceleration, -limits.dmax, limits.amax);
    if (countsAsBackward(velocity, limits))
        acceleration = std::clamp(acceleration, -limits.amax, limits.dmax);
    return acceleration;
}

bool keepsLimits(const KinematicState& state, const MoveLimits& limits) {
    const double speedingUp = state.acceleration * directionOf(state.velocity);
    const bool inBounds = state.velocity == 0 || (-limits.dmax <= speedingUp && speedingUp <= limits.amax);
    return inBounds && !exceedsLimit(settledVelocity(state, limits), limits);
}

// Whether the jerk limit allows each of these changes of the acceleration within one step.
template <class... Changes>
bool jerkAllows(const MoveLimits& limits, Changes... changes) {
    return !hasJerkLimit(limits) || ((std::abs(changes) < limits.jmax * limits.dt) && ...);
}

constexpr double kStepRounding = 1e-9;       // of a step, by which the time of a plan may differ from it
constexpr double kLandingRounding = 1e-9;    // of the way of a step from rest at full jerk or acceleration
constexpr double kPositionRounding = 1e-15;  // of the positions

// The planners count a target as reached within a part of the axis's range. A set-point that jumped that far at the
// end would break the jerk limit in the differenced positions, so a landing is planned to far less than a step at
// full jerk moves, or to the rounding of the positions where that is more.
MoveLimits arrivingClosely(const KinematicState& now, const KinematicState& end, MoveLimits limits) {
    const double scale = std::abs(now.position) + std::abs(end.position) + limits.vmax * limits.dt;
    const double stepWay = hasJerkLimit(limits) ? limits.jmax * square(limits.dt) * limits.dt
                                                : std::min(limits.amax, limits.dmax) * square(limits.dt);
    limits.range = std::max(kLandingRounding * stepWay, kPositionRounding * scale) / kRelativeTolerance;
    return limits;
}

struct Landing {
    KinematicState next;
    bool arrives = false;  // within this step
};

// The first step of the quickest motion that comes to rest on a standing target under a jerk limit. Each step of it
// lies on one motion of bounded jerk, so that the set-points differenced keep the limits; a one-step choice between a
// push and a ramp would leave a remainder that no later step can close so. A moving target is steered after instead.
std::optional<Landing> landingStep(const KinematicState& now, double target, double targetVelocity,
                                   const MoveLimits& limits) {
    if (targetVelocity != 0)
        return std::nullopt;
    const KinematicState end = {target, 0, 0};
    if (now.position == target && now.velocity == 0 && now.acceleration == 0)
        return Landing{end, true};  // the common case in track, which needs no planner
    const MoveLimits closely = arrivingClosely(now, end, limits);
    MoveProfile profile;
    const int code = hasJerkLimit(limits) ? mcPlanMoveJerk(now, end, closely, profile.plan)
                                          : mcPlanMove(target - now.position, now.velocity, 0, closely, profile.plan);
    if (isError(code) || !hasArrived(endOfPlan(profile.plan, now), end, closely))
        return std::nullopt;
    if (durationOf(profile.plan) <= (1 + kStepRounding) * limits.dt)
        return Landing{end, true};
    startProfile(profile, now.position, now.velocity);
    return Landing{withCleanZero(evaluateProfile(profile, limits.dt), limits)};
}

// The first step of the quickest motion that brings the set-point onto a moving target, planned in the frame of the
// target, which is taken to keep its velocity and acceleration. The target's own motion takes its share of the
// limits, so that the positions keep them; a target that needs all of them is steered after.
std::optional<Landing> closingStep(const KinematicState& now, double target, double targetVelocity,
                                   double targetAcceleration, const MoveLimits& limits) {
    if (targetVelocity == 0)
        return std::nullopt;
    const double dt = limits.dt;
    const double startVelocity = targetVelocity - targetAcceleration * dt;  // the target's at the start of the step
    const double effort = std::min(limits.amax, limits.dmax);
    MoveLimits relative = limits;
    relative.amax = relative.dmax = effort - std::abs(targetAcceleration);
    relative.vmax = limits.vmax - std::max(std::abs(targetVelocity), std::abs(startVelocity));
    if (relative.amax <= kRounding * effort || relative.vmax <= kRounding * limits.vmax)
        return std::nullopt;

    // The way from the set-point to where the target stood at the start of the step, and the rate at which it closes.
    const double gap = target - (targetVelocity - targetAcceleration * dt / 2) * dt - now.position;
    const bool smooth = hasJerkLimit(limits);
    const KinematicState start = {0, now.velocity - startVelocity, smooth ? now.acceleration - targetAcceleration : 0};
    const KinematicState end = {gap, 0, 0};
    const MoveLimits closely = arrivingClosely(now, {target, 0, 0}, relative);
    MoveProfile profile;
    const int code = smooth ? mcPlanMoveJerk(start, end, closely, profile.plan)
                            : mcPlanMove(gap, start.velocity, 0, closely, profile.plan);
    if (isError(code) || !hasArrived(endOfPlan(profile.plan, start), end, closely))
        return std::nullopt;
    const KinematicState onTarget = {target, targetVelocity, targetAcceleration};
    if (durationOf(profile.plan) <= (1 + kStepRounding) * dt)
        return Landing{onTarget, true};
    startProfile(profile, start.position, start.velocity);
    const KinematicState behind = evaluateProfile(profile, dt);
    const KinematicState next = {target + behind.position - gap, targetVelocity + behind.velocity,
                                 targetAcceleration + behind.acceleration};
    // A target that turns harder than the frame takes it to may leave no room below vmax in this step, or, under a
    // jerk limit, in the steps that take back the acceleration.
    if (!keepsLimits(next, limits))
        return std::nullopt;
    return Landing{withCleanZero(next, limits)};
}

// The set-points up to `now`, the newest first.
std::array<double, 3> setpointsUpTo(const KinematicState& now, const TrackPast& past, double dt) {
    std::array<double, 3> setpoints = {now.position};
    for (int back = 1; back < 3; ++back) {
        const double time = back * dt;
        setpoints[back] = back <= past.setpointsKnown
                              ? past.setpoints[back - 1]
                              : now.position - now.velocity * time + now.acceleration * square(time) / 2;
    }
    return setpoints;
}

// The motion that the set-points show where the next one lies at `position`: their differences, and the state of the
// parabola through the last three at its end. A motion that goes on from that state keeps with the set-points before
// it the limits that it keeps itself.
struct ShownMotion {
    KinematicState end;
    double velocity;        // the first difference
    double velocityBefore;  // the first difference a step earlier
    double jerk;            // the third difference
};

ShownMotion shownMotion(const std::array<double, 3>& setpoints, double position, double dt) {
    const auto& [p0, p1, p2] = setpoints;
    const double velocity = (position - p0) / dt;
    const double acceleration = (position - 2 * p0 + p1) / square(dt);
    return {.end = {position, velocity + acceleration * dt / 2, acceleration},
            .velocity = velocity,
            .velocityBefore = (p0 - p1) / dt,
            .jerk = (position - 3 * p0 + 3 * p1 - p2) / (square(dt) * dt)};
}

// `before` is the state that the set-point had a step earlier, whose velocity and acceleration have to change to
// those of `shown` within the limits too.
bool keepsShownLimits(const ShownMotion& shown, const KinematicState& before, const MoveLimits& limits) {
    const double acceleration = shown.end.acceleration;
    const double velocityChange = (shown.end.velocity - before.velocity) / limits.dt;
    return std::abs(shown.velocity) <= limits.vmax && liesInBounds(acceleration, shown.velocity, limits) &&
           liesInBounds(acceleration, shown.velocityBefore, limits) &&
           liesInBounds(velocityChange, before.velocity, limits) &&
           liesInBounds(velocityChange, shown.end.velocity, limits) &&
           (!hasJerkLimit(limits) || std::abs(shown.jerk) <= limits.jmax) &&
           jerkAllows(limits, acceleration - before.acceleration) && keepsLimits(shown.end, limits);
}

// Whether `next` can follow `now` within a step on a motion whose jerk stays within the limit: an acceleration that
// changes by at most the jerk times the step moves the velocity by the mean of its two ends within a quarter of the
// jerk times the step squared, and the position by the mean of the two velocities within a twelfth of the jerk times
// the step cubed.
bool movesAsOneMotion(const KinematicState& now, const KinematicState& next, const MoveLimits& limits) {
    if (!hasJerkLimit(limits))
        return true;
    const double dt = limits.dt;
    const double rounding = kRounding * limits.vmax;
    const double velocityGap = next.velocity - now.velocity - (now.acceleration + next.acceleration) * dt / 2;
    const double positionGap = next.position - now.position - (now.velocity + next.velocity) * dt / 2;
    return std::abs(next.acceleration - now.acceleration) <= limits.jmax * dt &&
           std::abs(velocityGap) <= limits.jmax * square(dt) / 4 + rounding &&
           std::abs(positionGap) <= limits.jmax * square(dt) * dt / 12 + rounding * dt;
}

// Where the target will be in the next step if it goes on as it has moved.
double nextTarget(double target, const TrackPast& past) {
    if (past.targetsKnown >= 2)
        return 3 * target - 3 * past.targets[0] + past.targets[1];
    return past.targetsKnown == 1 ? 2 * target - past.targets[0] : target;
}

// How the target has moved over its last positions: their first and second differences, where they are known.
struct TargetMotion {
    double velocity = 0;
    double acceleration = 0;
};

TargetMotion targetMotionOf(double target, const TrackPast& past, double dt) {
    TargetMotion motion;
    if (past.targetsKnown >= 1)
        motion.velocity = (target - past.targets[0]) / dt;
    if (past.targetsKnown >= 2)
        motion.acceleration = (target - 2 * past.targets[0] + past.targets[1]) / square(dt);
    return motion;
}

// Whether the set-point has come within what a step at the effort moves of a target, in the target's frame: from there
// a plan meets it.
bool isNear(const KinematicState& now, double target, const TargetMotion& motion, const MoveLimits& limits) {
    const double effort = std::min(limits.amax, limits.dmax);
    const double gap = target - now.position - motion.velocity * limits.dt;
    return std::abs(gap) + std::abs(now.velocity - motion.velocity) * limits.dt <= effort * square(limits.dt);
}

// The direction in which a target moves faster or turns harder than the limits let the set-point, or 0. No plan can
// meet such a target, and one that takes it to go on as it moves overshoots it at every turn.
double outrunDirection(const TargetMotion& motion, const Swing& swing, const MoveLimits& limits) {
    if (std::abs(motion.velocity) > limits.vmax)
        return directionOf(motion.velocity);
    if (std::abs(motion.acceleration) > std::min(limits.amax, limits.dmax))
        return directionOf(motion.acceleration);
    if (hasJerkLimit(limits) && swing.stepsKnown >= 2 && std::abs(swing.differences[3]) > limits.jmax)
        return directionOf(swing.differences[3]);
    return 0;
}

// A target outruns the limits where it does so in some steps in a row the same way. A jump of the target outruns them
// either way, and a kink between two samples for two steps at most: both are landed on as before. The pursuit lasts
// while the target moves and the set-point has not come near it, through the turns of a wave in which the target keeps
// the limits, but not for longer than the set-point takes to brake from vmax: a target that has come within the limits
// for good is then closed on by a plan.
Chase chaseOf(const KinematicState& now, double target, const TargetMotion& motion, const Swing& swing,
              const TrackPast& past, const MoveLimits& limits) {
    const double direction = outrunDirection(motion, swing, limits);
    const bool sameWay = direction != 0 && direction == past.chase.outrunDirection;
    const int steps = direction == 0 ? 0 : (sameWay ? std::min(past.chase.outrunSteps, kOutrunSteps) : 0) + 1;
    const double brakingTime = limits.vmax / std::min(limits.amax, limits.dmax);
    const bool isCalm = direction == 0 && swing.need <= 1;
    const double calm = isCalm ? std::min(past.chase.calmTime + limits.dt, brakingTime) : 0;
    const bool goesOn =
        past.chase.isPursuing && motion.velocity != 0 && calm < brakingTime && !isNear(now, target, motion, limits);
    return {.outrunDirection = direction,
            .outrunSteps = steps,
            .calmTime = calm,
            .isPursuing = steps >= kOutrunSteps || goesOn,
            .swing = swing};
}

constexpr double kWindowShare = 1 - 1e-6;  // of the room that one motion of bounded jerk leaves, against rounding

// The state nearest to `shown` at its position that one motion within the jerk reaches from `now` in a step: its
// velocity moves the position by the mean of the two velocities within a twelfth of the jerk times the step cubed, and
// its acceleration the velocity by the mean of the two accelerations within a quarter of the jerk times the step
// squared, and changes by at most the jerk times the step. The parabola's own velocity and acceleration would be off
// by the change of its acceleration times the step. None where no such state is left.
std::optional<KinematicState> asOneMotion(const KinematicState& now, const KinematicState& shown,
                                          const MoveLimits& limits) {
    const double dt = limits.dt;
    const double room = kWindowShare * limits.jmax * dt;
    // The velocity that the way of the step asks, and the accelerations at which the velocity that they carry to
    // lies within reach of it: a twelfth of the jerk times the step cubed around the way gives a sixth of the jerk
    // times the step squared around this velocity.
    const double wayVelocity = 2 * (shown.position - now.position) / dt - now.velocity;
    const double reachingAcceleration = 2 * (wayVelocity - now.velocity) / dt - now.acceleration;
    const double lowestAcceleration = std::max(now.acceleration - room, reachingAcceleration - room * 5 / 6);
    const double highestAcceleration = std::min(now.acceleration + room, reachingAcceleration + room * 5 / 6);
    if (lowestAcceleration > highestAcceleration)
        return std::nullopt;
    const double acceleration = std::clamp(shown.acceleration, lowestAcceleration, highestAcceleration);
    const double carried = now.velocity + (now.acceleration + acceleration) * dt / 2;
    const double lowest = std::max(wayVelocity - room * dt / 6, carried - room * dt / 4);
    const double highest = std::min(wayVelocity + room * dt / 6, carried + room * dt / 4);
    return KinematicState{shown.position, std::clamp(shown.velocity, lowest, std::max(lowest, highest)), acceleration};
}

// The set-point on the target, where the set-points differenced keep the limits, and would keep them in the next step
// too if the target goes on as it has moved: so a set-point does not run through a target that stands and come back.
// Under a jerk limit its velocity and acceleration are those of one motion within the jerk from `now`, where its
// positions leave one; where they leave none, as where the set-point comes onto the target out of a plan, they are
// those that the positions show.
std::optional<KinematicState> followedExactly(const KinematicState& now, const TrackPast& past, double target,
                                              const MoveLimits& limits) {
    const std::array<double, 3> setpoints = setpointsUpTo(now, past, limits.dt);
    const ShownMotion shown = shownMotion(setpoints, target, limits.dt);
    const ShownMotion after = shownMotion({target, setpoints[0], setpoints[1]}, nextTarget(target, past), limits.dt);
    if (!keepsShownLimits(shown, now, limits) || !keepsShownLimits(after, shown.end, limits))
        return std::nullopt;
    if (!hasJerkLimit(limits))
        return shown.end;
    // A set-point that goes onto a target that stands rests there, where a motion within the jerk takes it to rest
    // there in this step: the parabola's velocity and acceleration, which its positions do not show, would carry it on
    // past the target and back.
    if (nextTarget(target, past) == target) {
        const KinematicState rest = {target, 0, 0};
        return movesAsOneMotion(now, rest, limits) ? std::optional(rest) : std::nullopt;
    }
    const std::optional<KinematicState> end = asOneMotion(now, shown.end, limits);
    return end && keepsLimits(*end, limits) ? *end : shown.end;
}

// A landing or a closing motion goes onto the target only in the step in which it ends there; a set-point that follows
// or meets the target otherwise goes onto it where the differences allow.
TrackStep stepOntoPosition(const KinematicState& now, const TrackPast& past, double target, double targetVelocity,
                           double targetAcceleration, const MoveLimits& limits) {
    std::optional<Landing> landing = landingStep(now, target, targetVelocity, limits);
    if (!landing)
        landing = closingStep(now, target, targetVelocity, targetAcceleration, limits);
    if (landing && landing->arrives)
        return {landing->next, true, {}};
    if (const std::optional<KinematicState> exact = followedExactly(now, past, target, limits))
        return {*exact, true, {}};
    return {};
}

// Without a jerk limit the set-point's velocity goes onto the target by a constant acceleration, so that its position
// and velocity agree. Under a jerk limit it goes there only where the ramp to the target's velocity and acceleration
// ends within the step: the set-point is then the state of that ramp, carried on at the target's acceleration, so
// that its position, velocity and acceleration are those of one motion within the jerk. An acceleration that
// reached the target velocity in a step but stood at the end of it would be dropped in the next, a jolt that its
// positions do not show.
TrackStep stepOntoVelocity(const KinematicState& now, const TrackPast& past, double target, double targetAcceleration,
                           const MoveLimits& limits) {
    const double dt = limits.dt;
    const double needed = (target - now.velocity) / dt;
    KinematicState next = {now.position + (now.velocity + target) * dt / 2, target, needed};
    bool withinAStep = liesInBounds(needed, now.velocity, limits);
    if (hasJerkLimit(limits)) {
        const Ramp ramp = planRamp(now, target, targetAcceleration, limits);
        withinAStep = ramp.distance < kNoDistance && durationOf(ramp.phases) <= (1 + kStepRounding) * dt;
        next = stepAlong(ramp, now, limits).state;
    }
    const ShownMotion shown = shownMotion(setpointsUpTo(now, past, dt), next.position, dt);
    const bool reaches = std::abs(target) < limits.vmax && withinAStep && keepsLimits(next, limits) &&
                         keepsShownLimits(shown, now, limits);
    return {next, reaches, {}};
}

// `wanted`, reduced so that the step ends within vmax. A start beyond vmax brakes.
double accelerationWithinVelocityLimit(double wanted, double velocity, const MoveLimits& limits) {
    const double reached = velocity + wanted * limits.dt;
    if (std::abs(reached) <= limits.vmax)
        return wanted;
    const double side = directionOf(reached);
    return side * std::max((limits.vmax - side * velocity) / limits.dt, -limits.dmax);
}

KinematicState pushedWithoutJerk(const KinematicState& now, double direction, const MoveLimits& limits) {
    const bool brakes = (now.velocity >= 0) != (direction > 0);
    double effort = brakes ? limits.dmax : limits.amax;
    // Beyond standstill the speed grows again, so a step that brakes harder than amax ends there.
    const double effortToRest = -direction * now.velocity / limits.dt;
    effort = std::min(effort, std::max(limits.amax, effortToRest));
    return stepAtAcceleration(now, accelerationWithinVelocityLimit(direction * effort, now.velocity, limits), limits);
}

KinematicState pushedWithJerk(const KinematicState& now, double direction, const MoveLimits& limits) {
    const double jerkToBound = (direction * limits.amax - now.acceleration) / limits.dt;
    const double jerk = std::clamp(jerkToBound, -limits.jmax, limits.jmax);
    return heldToVelocityLimit(now, advanced(now, jerk, limits.dt), limits);
}

// One step that pushes in `direction` as hard as the limits allow.
KinematicState pushedStep(const KinematicState& now, double direction, const MoveLimits& limits) {
    return hasJerkLimit(limits) ? pushedWithJerk(now, direction, limits) : pushedWithoutJerk(now, direction, limits);
}

bool opensWithLongPush(const Ramp& ramp, double direction, const MoveLimits& limits) {
    return ramp.phases.count > 0 && ramp.phases[0].duration > limits.dt && direction * ramp.phases[0].value > 0;
}

// Closing in at what a ramp has left over could take thousands of steps, where a step onto the target needs two.
bool isWorthCruising(double closingSpeed, const MoveLimits& limits) {
    return !hasJerkLimit(limits) && closingSpeed > std::min(limits.amax, limits.dmax) * limits.dt / 4;
}

// Without a jerk limit the step is reckoned at the further reaching of its two velocities, which leaves a margin.
double travelOf(const KinematicState& now, const KinematicState& next, double direction, const MoveLimits& limits) {
    if (hasJerkLimit(limits))
        return next.position - now.position;
    return direction * std::max(direction * now.velocity, direction * next.velocity) * limits.dt;
}

// The ramp to the target's velocity would end short of the target or beyond it. Push toward the target for as long
// as the ramp can be put off by a step, and follow the ramp otherwise.
KinematicState steerToward(const KinematicState& now, double target, double targetVelocity, double targetAcceleration,
                           const MoveLimits& limits, Pursuit pursuit) {
    if (const std::optional<Landing> closing = closingStep(now, target, targetVelocity, targetAcceleration, limits))
        return closing->next;
    // Distances count in a frame that moves with this velocity. `target` holds for the end of this step.
    const double drift = pursuit == Pursuit::RelativeToTarget ? targetVelocity : 0;
    const auto distanceOf = [drift](const Ramp& ramp) { return ramp.distance - drift * durationOf(ramp.phases); };
    const Ramp ramp = planRamp(now, targetVelocity, 0, limits);
    const double gap = target - now.position;
    const double direction = directionOf(gap - drift * limits.dt - distanceOf(ramp));
    const auto leavesRoom = [&](double travel, const Ramp& after) {
        return direction * (gap - (travel + distanceOf(after))) > 0;
    };

    PhaseWalk walk = stepAlong(ramp, now, limits);
    if (!opensWithLongPush(ramp, direction, limits)) {
        const KinematicState pushed = pushedStep(now, direction, limits);
        // A push takes the whole step to reach the limit of the acceleration, where the ramp may be there sooner.
        const bool rampIsHarder = direction * (walk.state.velocity - pushed.velocity) > kRounding * limits.vmax;
        if (!rampIsHarder &&
            leavesRoom(travelOf(now, pushed, direction, limits), planRamp(pushed, targetVelocity, 0, limits)))
            return pushed;

        const bool trails = pursuit == Pursuit::OnTheGround && ramp.phases.count == 0 &&
                            std::abs(gap) <= kTrailingSteps * std::abs(targetVelocity) * limits.dt;
        const bool mayCruise = trails || isWorthCruising(direction * (now.velocity - targetVelocity), limits);
        if (mayCruise && leavesRoom(now.velocity * limits.dt, ramp))
            return stepAtAcceleration(now, accelerationWithinVelocityLimit(0, now.velocity, limits), limits);
    }

    if (const std::optional<Landing> landing = landingStep(now, target, targetVelocity, limits))
        return landing->next;
    return walk.state;
}

// The speed from which a braking at half the effort, and under a jerk limit at the jerk, comes to rest within `way`.
double brakingSpeedWithin(double way, const MoveLimits& limits) {
    const double braking = std::min(limits.amax, limits.dmax) / 2;
    if (!hasJerkLimit(limits))
        return std::sqrt(2 * braking * way);
    // v^2 / 2b + v b / 2j = way: the acceleration is built and taken back at the jerk.
    const double lag = square(braking) / (2 * limits.jmax);
    return std::sqrt(square(lag) + 2 * braking * way) - lag;
}

// The velocity at which the set-point pursues a target that outruns its limits: the target's, as far as vmax bears it,
// and on top a closing speed that grows with the distance, linearly near the target and as from a braking at half the
// effort further off, so that the set-point neither creeps nor passes the target at speed.
double pursuitVelocity(const KinematicState& now, double target, const TargetMotion& motion, const MoveLimits& limits) {
    const double effort = std::min(limits.amax, limits.dmax);
    const double gap = target - now.position - motion.velocity * limits.dt;
    const double closing =
        std::min(kPursuitGain * effort / limits.vmax * std::abs(gap), brakingSpeedWithin(std::abs(gap), limits));
    const double velocity = std::clamp(motion.velocity, -limits.vmax, limits.vmax) + directionOf(gap) * closing;
    return std::clamp(velocity, -limits.vmax, limits.vmax);
}

// A target's first to fourth differences in a step, where they are known.
struct Differences {
    std::array<double, 5> values{};  // the target itself (of a velocity), then its first to fourth differences
    bool known = false;              // all four
    bool holds = true;               // those of this step that the next one differences
};

// The differences of a velocity, from those of the step before.
Differences differencesOfVelocity(double velocity, const Swing& before, double dt) {
    Differences differences = {.values = {velocity}, .known = before.stepsKnown >= 4};
    for (int order = 1; order <= std::min(before.stepsKnown, 4); ++order)
        differences.values[order] = (differences.values[order - 1] - before.differences[order - 1]) / dt;
    return differences;
}

// The differences of a position, whose first two the targets before give in their own frame.
Differences differencesOfPosition(const TargetMotion& motion, const TrackPast& past, const Swing& before, double dt) {
    if (past.targetsKnown < 2)
        return {.holds = false};
    Differences differences = {.values = {0, motion.velocity, motion.acceleration}, .known = before.stepsKnown >= 2};
    for (int order = 3; order <= std::min(before.stepsKnown + 2, 4); ++order)
        differences.values[order] = (differences.values[order - 1] - before.differences[order - 1]) / dt;
    return differences;
}

// The swing of a target about a centre, as a sine's, and the share of it that the limits carry.
struct SwingReading {
    double offset = 0;                   // of the target from the centre, at the end of the step
    double need = 0;                     // of the limits, by the swing's amplitudes of the orders that they bound
    std::array<double, 4> amplitudes{};  // of the swing of the target and of its first three derivatives
};

// For a sine of any centre and phase, with d1 to d4 its first to fourth derivatives, d2^2 - d1 d3 and d3^2 - d2 d4 are
// the squares of the amplitudes of d2 and of d3, their ratio is the square of its rate, and -d2 / rate^2 is its offset
// from the centre. `floor` is the amplitude of d2 below which the differences are rounding, whose ratio means nothing.
SwingReading swingOf(const Differences& differences, double floor, double dt) {
    if (!differences.known)
        return {};
    const auto& [value, d1, d2, d3, d4] = differences.values;
    const double secondSquared = std::max(square(d2), square(d2) - d1 * d3);
    const double thirdSquared = std::max(square(d3), square(d3) - d2 * d4);
    const double rateSquared = secondSquared > square(floor) ? thirdSquared / secondSquared : 0;
    if (!(rateSquared > 0) || !std::isfinite(rateSquared))
        return {};
    const double firstSquared = square(d1) + secondSquared / rateSquared;
    return {.offset = -(d2 + d3 * dt) / rateSquared,  // d2 is that of the step before
            .amplitudes = {std::sqrt(firstSquared / rateSquared), std::sqrt(firstSquared), std::sqrt(secondSquared),
                           std::sqrt(thirdSquared)}};
}

// What the set-point aims at: the target less the share of its offset that the limits do not carry.
struct Aim {
    double target = 0;
    Swing swing;  // to be handed on
};

// `order` is that of the target's derivative that vmax bounds: 1 for a position, 0 for a velocity.
Aim aimOf(double target, const Differences& differences, int order, const Swing& before, const MoveLimits& limits) {
    const double effort = std::min(limits.amax, limits.dmax);
    const std::array<double, 3> bounds = {limits.vmax, effort, limits.jmax};
    SwingReading reading = swingOf(differences, kSwingFloor * bounds[2 - order], limits.dt);
    for (int bound = 0; bound < 3; ++bound)
        reading.need = std::max(reading.need, reading.amplitudes[order + bound] / bounds[bound]);

    Aim aim = {
        .target = target,
        .swing = {.stepsKnown = differences.holds ? std::min(before.stepsKnown + 1, 4) : 0, .need = reading.need}};
    Swing& swing = aim.swing;
    std::copy_n(differences.values.begin(), 4, swing.differences.begin());
    const double wanted = reading.need > kSwingReach ? kSwingReach / reading.need : 1;
    // The share moves at a bounded rate, so that the aim does not jump, and comes back to the whole target for good.
    const double change = limits.dt / (kShareSettling * limits.vmax / effort);
    swing.share = before.share + std::clamp(wanted - before.share, -change, change);
    aim.target = target - (1 - swing.share) * reading.offset;
    swing.aimOffsets = {aim.target - target, before.aimOffsets[0]};
    swing.aimsKnown = std::min(before.aimsKnown + 1, 2);
    return aim;
}

// The motion of the aims, in the frame of the present target, where the targets before are `targets`; the target's
// own where the aims are not known.
TargetMotion aimMotionOf(const Aim& aim, const TargetMotion& motion, const std::array<double, 2>& targets,
                         int targetsKnown, const Swing& before, double dt) {
    TargetMotion aimMotion = motion;
    const double aimBefore = targets[0] + before.aimOffsets[0];
    if (before.aimsKnown >= 1 && targetsKnown >= 1)
        aimMotion.velocity = (aim.target - aimBefore) / dt;
    if (before.aimsKnown >= 2 && targetsKnown >= 2)
        aimMotion.acceleration = (aim.target - 2 * aimBefore + targets[1] + before.aimOffsets[1]) / square(dt);
    return aimMotion;
}

// The acceleration of a step that stays within the bounds of its velocity's sign, also where that velocity turns in the
// step: beyond standstill the speed grows again, so a braking harder than amax ends at rest.
double boundedAcceleration(double wanted, const KinematicState& now, const MoveLimits& limits) {
    double acceleration = clampedToBounds(wanted, now.velocity, limits);
    if (acceleration * now.velocity < 0 && std::abs(acceleration) > limits.amax)
        acceleration = directionOf(acceleration) * std::max(limits.amax, std::abs(now.velocity) / limits.dt);
    return accelerationWithinVelocityLimit(clampedToBounds(acceleration, now.velocity, limits), now.velocity, limits);
}

// The set-point takes the target's acceleration, as far as the limits bear it, and settles on the pursuit velocity over
// a time that lets the acceleration follow, so that it keeps in phase with a target that turns harder than it can: a
// plan toward a target that cannot be met would take it ever further past each turn. Under a jerk limit the
// acceleration comes late, and all of the target's would swing the set-point past it.
KinematicState pursuedStep(const KinematicState& now, double target, const TargetMotion& motion,
                           const MoveLimits& limits, double lateShare = kLateAccelerationShare) {
    const double effort = std::min(limits.amax, limits.dmax);
    const bool smooth = hasJerkLimit(limits);
    const double settling = std::max(limits.dt, limits.vmax / (kPursuitSettling * effort));
    const double feedForward = (smooth ? lateShare : 1) * motion.acceleration;
    const double difference = pursuitVelocity(now, target, motion, limits) - now.velocity;
    // Under a jerk limit no faster than an acceleration that can be taken back at the jerk by the time the velocity has
    // settled, so that it does not swing past.
    const double settlingRate =
        smooth ? std::min(1 / settling, std::sqrt(limits.jmax / std::abs(difference))) : 1 / settling;
    const double wanted = feedForward + difference * settlingRate;
    if (!smooth)
        return stepAtAcceleration(now, boundedAcceleration(wanted, now, limits), limits);
    const double acceleration = std::clamp(wanted, -effort, effort);
    const double jerk = std::clamp((acceleration - now.acceleration) / limits.dt, -limits.jmax, limits.jmax);
    return withCleanZero(heldToVelocityLimit(now, advanced(now, jerk, limits.dt), limits), limits);
}

KinematicState rampToward(const KinematicState& now, double velocity, double acceleration, const MoveLimits& limits) {
    double peak = 0;
    const Ramp ramp = planRamp(now, velocity, acceleration, limits, &peak);
    const double unavoidable = std::max(std::abs(now.velocity), std::abs(settledVelocity(now, limits)));
    if (peak > kLimitMargin * std::max(limits.vmax, unavoidable))
        blkPrintf("QM_TRACK: GetDistance failed (vm=%lf)\n", peak);
    return heldToVelocityLimit(now, stepAlong(ramp, now, limits).state, limits);
}

}  // namespace

TrackStep trackPosition(const KinematicState& now, const TrackPast& past, double target, double targetVelocity,
                        const MoveLimits& limits, Pursuit pursuit, double targetAcceleration) {
    targetVelocity = std::clamp(targetVelocity, -limits.vmax, limits.vmax);
    const TrackStep direct = stepOntoPosition(now, past, target, targetVelocity, targetAcceleration, limits);
    if (direct.inTrack)
        return {direct.next, true, {}};
    const TargetMotion motion = targetMotionOf(target, past, limits.dt);
    const Swing& before = past.chase.swing;
    const Aim aim = hasJerkLimit(limits)
                        ? aimOf(target, differencesOfPosition(motion, past, before, limits.dt), 1, before, limits)
                        : Aim{target, {}};
    const Chase chase = chaseOf(now, target, motion, aim.swing, past, limits);
    if (chase.isPursuing && aim.swing.share < 1) {
        const TargetMotion aimMotion = aimMotionOf(aim, motion, past.targets, past.targetsKnown, before, limits.dt);
        return {pursuedStep(now, aim.target, aimMotion, limits, 1), false, chase};
    }
    if (chase.isPursuing)
        return {pursuedStep(now, target, motion, limits), false, chase};
    return {steerToward(now, target, targetVelocity, targetAcceleration, limits, pursuit), false, chase};
}

// A velocity that swings beyond the limits is steered after through its aim, and the set-point is then not on it.
TrackStep trackVelocity(const KinematicState& now, const TrackPast& past, double target, double targetAcceleration,
                        const MoveLimits& limits) {
    Chase chase;
    if (hasJerkLimit(limits)) {
        const Swing& before = past.chase.swing;
        const Aim aim = aimOf(target, differencesOfVelocity(target, before, limits.dt), 0, before, limits);
        chase.swing = aim.swing;
        if (aim.swing.share < 1) {
            const double slope =
                aimMotionOf(aim, {}, {before.differences[0]}, std::min(before.stepsKnown, 1), before, limits.dt)
                    .velocity;
            target = aim.target;
            targetAcceleration = slope;
        }
    }
    const bool aims = chase.swing.share < 1;
    targetAcceleration = clampedToBounds(targetAcceleration, now.velocity, limits);
    const TrackStep direct = stepOntoVelocity(now, past, target, targetAcceleration, limits);
    if (direct.inTrack)
        return {direct.next, !aims, aims ? chase : Chase{}};
    return {rampToward(now, target, targetAcceleration, limits), false, chase};
}

KinematicState brakeToRest(const KinematicState& now, const MoveLimits& limits) {
    if (hasJerkLimit(limits))
        return stepAlong(planRamp(now, 0, 0, limits), now, limits).state;
    return stepAtAcceleration(now, std::clamp(-now.velocity / limits.dt, -limits.dmax, limits.dmax), limits);
}

double stoppingReach(const KinematicState& now, const MoveLimits& limits) {
    double acceleration = now.velocity < 0 ? std::max(limits.amax, limits.dmax) : limits.amax;
    if (hasJerkLimit(limits))
        acceleration = std::min(now.acceleration + limits.jmax * limits.dt, std::max(now.acceleration, acceleration));
    const double velocity = now.velocity + std::max(acceleration, 0.0) * limits.dt;
    return velocity * limits.dt + GetDistance(velocity, 0, acceleration, 0, limits);
}

}  // namespace qor
