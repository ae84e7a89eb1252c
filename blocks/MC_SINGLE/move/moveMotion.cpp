// The motion of a positioning move on one channel of an axis.
#include "blocks/MC_SINGLE/move/moveMotion.hpp"

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

namespace qor {
namespace {

constexpr double kVelocityNoise = 1e-8;   // of the speed limit; it includes the stop-at-target velocity
constexpr double kPositionNoise = 1e-12;  // of the range

SetpointSlot mcMove_Evaluate(MoveMotion& motion, const AxisRecord& axis, int slot, double stepTime) {
    const double time = timeOfSlot(motion.planStep, slot, stepTime);
    KinematicState state = evaluateProfile(motion.profile, time, velocityTolerance(axis));
    if (std::abs(state.velocity) >= kVelocityNoise * motion.speedLimit)
        return slotOf(state);

    // At a turn, a velocity of the wrong sign would have the axis take braking for speeding up. And a target on the
    // edge of a modulo range must not be missed by a hair, which would put it at the other edge.
    state.velocity = 0;
    if (hasRunOut(motion.profile) &&
        std::abs(state.position - motion.end.position) < kPositionNoise * positionRange(axis))
        state.position = motion.end.position;
    return slotOf(state);
}

}  // namespace

KinematicState startOf(const SetpointSlots& slots, int from, const MoveLimits& limits) {
    const SetpointSlot& now = slots[from];
    return {0, std::abs(now.velocity) < kRelativeTolerance * limits.vmax ? 0 : now.velocity, now.acceleration};
}

MoveLimits withJerkToKeepVelocity(const AxisRecord& axis, const KinematicState& start, MoveLimits limits) {
    const double axisJerk = axis.params.maxJerk;
    const double direction = directionOf(start.velocity != 0 ? start.velocity : start.acceleration);
    const double speedGain = direction * start.acceleration;
    if (limits.jmax <= 0 || limits.jmax >= axisJerk || speedGain == 0)
        return limits;
    double least = 0;
    if (speedGain > 0) {
        const double room = axis.params.maxVelocityAppl - std::abs(start.velocity);
        least = room > 0 ? square(start.acceleration) / (2 * room) : axisJerk;
    } else {
        // A braking harder than the axis may speed up goes on through rest, where it speeds the axis up the other
        // way: it is taken back to the axis's acceleration by the time the velocity reaches 0.
        const double excess = square(start.acceleration) - square(axis.params.maxAccelerationAppl);
        if (excess <= 0)
            return limits;
        least = excess / (2 * std::abs(start.velocity));
    }
    limits.jmax = std::max(limits.jmax, std::min(least, axisJerk));
    return limits;
}

MoveLimits withJerkToTakeOver(const AxisRecord& axis, const KinematicState& own, int from, MoveLimits limits) {
    const SetpointSlot sum = wholeSetpoint(axis, from);
    limits = withJerkToKeepVelocity(axis, {0, sum.velocity, sum.acceleration}, limits);
    const double speedGain = directionOf(own.velocity != 0 ? own.velocity : own.acceleration) * own.acceleration;
    if (limits.jmax <= 0 || limits.jmax >= axis.params.maxJerk || speedGain == 0)
        return limits;
    double least = 0;
    if (speedGain > 0) {
        const double room = limits.vmax - std::abs(own.velocity);
        least = room > 0 ? square(own.acceleration) / (2 * room) : axis.params.maxJerk;
    } else {
        // A braking harder than the move may speed up is taken back to that by the time the channel rests, rather
        // than carried through rest into speeding up the other way.
        const double excess = square(own.acceleration) - square(limits.amax);
        if (excess <= 0)
            return limits;
        least = excess / (2 * std::abs(own.velocity));
    }
    limits.jmax = std::max(limits.jmax, std::min(least, axis.params.maxJerk));
    return limits;
}

double wayWithRoomToStop(const AxisRecord& axis, const KinematicState& start, const KinematicState& end,
                         const MoveLimits& limits) {
    if (!isModulo(axis))
        return end.position;
    const double needed = GetDistance(start.velocity, end.velocity, start.acceleration, end.acceleration, limits);
    if (needed == kNoDistance || std::abs(end.position) >= std::abs(needed))
        return end.position;
    return end.position + std::trunc(needed / positionRange(axis)) * positionRange(axis);
}

int planMotion(MoveMotion& motion, const AxisRecord& axis, SetpointSlots& slots, int from, const KinematicState& end,
               const MoveLimits& limits) {
    const KinematicState start = startOf(slots, from, limits);
    const int code = planMove(start, end, limits, jerkTolerance(axis, limits.dt), motion.profile.plan);
    if (isError(code))
        return code;
    motion.end = end;
    motion.speedLimit = limits.vmax;
    motion.planStep = -from;
    startProfile(motion.profile, 0, start.velocity);
    if (from == 0)
        slots[1] = mcMove_Evaluate(motion, axis, 1, limits.dt);
    return code;
}

bool continueMotion(MoveMotion& motion, const AxisRecord& axis, SetpointSlots& slots, double stepTime) {
    slots[2] = mcMove_Evaluate(motion, axis, 2, stepTime);
    return timeOfSlot(motion.planStep++, 0, stepTime) > durationOf(motion.profile.plan);
}

}  // namespace qor
