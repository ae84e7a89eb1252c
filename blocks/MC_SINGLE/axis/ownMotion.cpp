// The axis's stop ramp and its coast.
#include "blocks/MC_SINGLE/axis/ownMotion.hpp"

#include "blocks/MC_SINGLE/axis/handOver.hpp"

namespace qor {
namespace {

SetpointSlot alongCubic(double velocity, double acceleration, double jerk, double t) {
    return {(velocity + (acceleration / 2 + jerk / 6 * t) * t) * t, velocity + (acceleration + jerk / 2 * t) * t,
            acceleration + jerk * t};
}

// Works from the start values in ownMotion and the whole time since then, not from the slot
// before, so rounding errors do not add up. An endTime of 0 marks a motion with one jerk
// throughout; only a settling has a second part.
SetpointSlot slotAfter(const AxisRecord& axis, int64_t steps) {
    const OwnMotion& start = axis.ownMotion;
    const double t = static_cast<double>(steps) * axis.axisStepTime;
    if (start.endTime == 0 || t <= start.turnTime)
        return alongCubic(start.velocity, start.acceleration, start.jerk, t);
    // A settling: the jerk turns round, and the acceleration reaches 0 together with the velocity.
    const SetpointSlot turn = alongCubic(start.velocity, start.acceleration, start.jerk, start.turnTime);
    // The second part starts at the turn, so its time and displacement count from there. Capping t
    // at endTime keeps the displacement constant afterwards.
    SetpointSlot slot =
        alongCubic(turn.velocity, turn.acceleration, -start.jerk, std::min(t, start.endTime) - start.turnTime);
    slot.displacement += turn.displacement;
    // Exact zeros, since the cubic may leave a rounding remainder at its end.
    if (t >= start.endTime)
        slot.velocity = slot.acceleration = 0;
    return slot;
}

// A constant deceleration would drive the axis backwards once it has stopped. A velocity of
// opposite sign to the start shows this, and the slot then rests at the stopping distance: from 2
// with -4 that is -4 / -8 = 0.5.
SetpointSlot stopSlotAfter(const AxisRecord& axis, int64_t steps) {
    const OwnMotion& start = axis.ownMotion;
    const SetpointSlot slot = slotAfter(axis, steps);
    if (directionOf(start.velocity) * slot.velocity >= 0)
        return slot;
    return {.displacement = -square(start.velocity) / (2 * start.acceleration)};
}

void beginStopRamp(AxisRecord& axis) {
    // Velocity and position have to be read before dropAllCommands clears the flags and commands.
    const double velocity = wholeSetpoint(axis).velocity;
    axis.basePosition = commandedPosition(axis);
    dropAllCommands(axis);
    axis.stopRampBegun = true;
    axis.stepsInCommand = 0;
    if (isAtRest(axis, velocity)) {
        axis.slots = {};
        return;
    }

    // Set only after dropAllCommands, which zeroes all flags. An axis at rest has returned without
    // it, so runStopRamp leaves that axis alone from then on.
    axis.axisFlags = kOwnMotion;
    axis.ownMotion = {.velocity = velocity,
                      .acceleration = -directionOf(velocity) * axis.params.maxDecelerationSystem,
                      .stepsOfLastSlot = 2};
    axis.slots[0].displacement = 0;
    axis.slots[0].velocity = velocity;
    axis.slots[1] = stopSlotAfter(axis, 1);
    axis.slots[2] = stopSlotAfter(axis, 2);
    // A velocity of 0.01 with a step of 0.001 gives -10, the mean deceleration that ends the
    // motion in this step.
    if (axis.slots[1].acceleration == 0)  // at rest within one step
        axis.slots[1].acceleration = -velocity / axis.axisStepTime;
}

void continueStopRamp(AxisRecord& axis) {
    axis.slots[2] = stopSlotAfter(axis, ++axis.ownMotion.stepsOfLastSlot);
    // The ramp is over only when slot 0 has come to rest. Until then basePosition stays put,
    // because the ramp's displacements count from its start.
    if (isAtRest(axis, axis.slots[0].velocity)) {
        fold(axis);
        axis.slots[0].velocity = 0;
        axis.slots[1] = axis.slots[2] = {};
        axis.axisFlags = 0;
        axis.stepsInCommand = 0;
    }
}

// Folding first makes the displacements count from slot 0, as slotAfter assumes.
void beginCoast(AxisRecord& axis) {
    fold(axis);
    axis.axisState = AxisState::ContinuousMotion;
    axis.axisFlags |= kOwnMotion;

    SetpointSlot& now = axis.slots[0];
    const double maxJerk = axis.params.maxJerk;
    // Slots 1 and 2 come from one cubic, so the acceleration must not run out within two steps.
    // With 10, a jerk of 1000 and a step of 0.001 it lasts 0.01, and the ramp is used; a shorter
    // one is cut to 0 at once.
    const bool ramps = maxJerk > 0 && std::abs(now.acceleration) / maxJerk > 2 * axis.axisStepTime;
    now.torque = 0;
    now.acceleration = ramps ? now.acceleration : 0;
    axis.ownMotion = {.velocity = now.velocity,
                      .acceleration = now.acceleration,
                      .jerk = ramps ? -directionOf(now.acceleration) * maxJerk : 0,
                      .stepsOfLastSlot = 2};
    axis.slots[1] = slotAfter(axis, 1);
    axis.slots[2] = slotAfter(axis, 2);
}

void continueSettling(AxisRecord& axis) {
    OwnMotion& settling = axis.ownMotion;
    axis.slots[2] = slotAfter(axis, ++settling.stepsOfLastSlot);
    // stepsOfLastSlot belongs to slot 2, and slot 0 lies two steps earlier. Ending on slot 0 lets
    // the whole settling be put out first.
    const double timeOfSlot0 = static_cast<double>(settling.stepsOfLastSlot - 2) * axis.axisStepTime;
    if (timeOfSlot0 >= settling.endTime) {
        axis.axisFlags &= ~kOwnMotion;
        axis.axisState = AxisState::Standstill;
    }
}

void continueCoast(AxisRecord& axis) {
    OwnMotion& coast = axis.ownMotion;
    if (coast.endTime > 0) {
        continueSettling(axis);
        return;
    }
    const double time = static_cast<double>(++coast.stepsOfLastSlot) * axis.axisStepTime;
    // The jerk opposes the acceleration, so the quotient is positive: 10 and -1000 give 0.01. The
    // new coast has no jerk, so this happens once.
    if (coast.jerk != 0 && time >= -coast.acceleration / coast.jerk) {
        // The acceleration has run out: the constant velocity counts from slot 1.
        const double velocity = axis.slots[1].velocity;
        // Slot 1 becomes the new origin with displacement 0, and slot 2 lies one step after it.
        fold(axis, axis.slots[1].displacement);
        coast = {.velocity = isAtRest(axis, velocity) ? 0 : velocity, .stepsOfLastSlot = 1};
    }
    axis.slots[2] = slotAfter(axis, coast.stepsOfLastSlot);
}

}  // namespace

void runStopRamp(AxisRecord& axis) {
    if (!isError(axis.axisErrorID)) {
        blkAssertionFailed(__FILE__, __LINE__);  // whoever sets ErrorStop has to say why
        axis.axisErrorID = kErrNoSolution;
    }
    if (!axis.stopRampBegun)
        beginStopRamp(axis);
    else if (hasFlag(axis, kOwnMotion))
        continueStopRamp(axis);
}

void runCoast(AxisRecord& axis) {
    if (hasFlag(axis, kOwnMotion))
        continueCoast(axis);
    else if (!isAtRest(axis, axis.slots[0].velocity))
        beginCoast(axis);
}

// From rest with an acceleration a, the jerk -J sign(a) takes the acceleration through 0 to -a / sqrt 2, and the
// opposite jerk then back to 0: the velocity that the first part gains, the second takes away again.
void settleIfAccelerating(AxisRecord& axis) {
    // Nothing is folded here: slots 1 and 2 are counted from slot 0, whose displacement must
    // already be 0.
    SetpointSlot& now = axis.slots[0];
    const double acceleration = now.acceleration;
    if (axis.activeCommand || !isAtRest(axis, now.velocity) || std::abs(acceleration) < accelerationTolerance(axis))
        return;
    for (SetpointSlot& slot : axis.slots)
        slot.torque = 0;
    const double jerk = axis.params.maxJerk;
    const double duration = std::abs(acceleration) / jerk * (1 + std::sqrt(2.0));
    // Too short to be shaped within a step, the acceleration is simply dropped after slot 0.
    if (!hasJerkLimit(axis, axis.axisStepTime) || duration <= axis.axisStepTime) {
        axis.slots[1].acceleration = axis.slots[2].acceleration = 0;
        return;
    }
    axis.axisFlags |= kOwnMotion;
    axis.axisState = AxisState::ContinuousMotion;
    // An acceleration of 1 with a jerk of 10 turns at about 0.171 and ends at about 0.241.
    axis.ownMotion = {.velocity = now.velocity,
                      .acceleration = acceleration,
                      .jerk = -directionOf(acceleration) * jerk,
                      .stepsOfLastSlot = 2,
                      .turnTime = std::abs(acceleration) / jerk * (1 + 1 / std::sqrt(2.0)),
                      .endTime = duration};
    axis.slots[1] = slotAfter(axis, 1);
    axis.slots[2] = slotAfter(axis, 2);
}

// Clears kOwnMotion as well, but leaves slots and basePosition to the caller.
void dropAllCommands(AxisRecord& axis) {
    axis.activeCommand = axis.bufferedCommand = axis.nextBufferedCommand = axis.superimposedCommand = nullptr;
    axis.mainNoticeBy = axis.superimposedNoticeBy = nullptr;
    axis.axisFlags = 0;
}

}  // namespace qor
