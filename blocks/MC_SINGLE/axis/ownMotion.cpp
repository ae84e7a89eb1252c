// The axis's stop ramp and its coast.
#include "blocks/MC_SINGLE/axis/ownMotion.hpp"

#include "blocks/MC_SINGLE/axis/handOver.hpp"

namespace qor {
namespace {

SetpointSlot slotAfter(const AxisRecord& axis, int64_t steps) {
    const OwnMotion& start = axis.ownMotion;
    const double t = static_cast<double>(steps) * axis.axisStepTime;
    return {(start.velocity + (start.acceleration / 2 + start.jerk / 6 * t) * t) * t,
            start.velocity + (start.acceleration + start.jerk / 2 * t) * t, start.acceleration + start.jerk * t};
}

SetpointSlot stopSlotAfter(const AxisRecord& axis, int64_t steps) {
    const OwnMotion& start = axis.ownMotion;
    const SetpointSlot slot = slotAfter(axis, steps);
    if (directionOf(start.velocity) * slot.velocity >= 0)
        return slot;
    return {.displacement = -square(start.velocity) / (2 * start.acceleration)};
}

void beginStopRamp(AxisRecord& axis) {
    const double velocity = wholeSetpoint(axis).velocity;
    axis.basePosition = commandedPosition(axis);
    dropAllCommands(axis);
    axis.stopRampBegun = true;
    axis.stepsInCommand = 0;
    if (isAtRest(axis, velocity)) {
        axis.slots = {};
        return;
    }

    axis.axisFlags = kOwnMotion;
    axis.ownMotion = {.velocity = velocity,
                      .acceleration = -directionOf(velocity) * axis.params.maxDecelerationSystem,
                      .stepsOfLastSlot = 2};
    axis.slots[0].displacement = 0;
    axis.slots[0].velocity = velocity;
    axis.slots[1] = stopSlotAfter(axis, 1);
    axis.slots[2] = stopSlotAfter(axis, 2);
    if (axis.slots[1].acceleration == 0)  // at rest within one step
        axis.slots[1].acceleration = -velocity / axis.axisStepTime;
}

void continueStopRamp(AxisRecord& axis) {
    axis.slots[2] = stopSlotAfter(axis, ++axis.ownMotion.stepsOfLastSlot);
    if (isAtRest(axis, axis.slots[0].velocity)) {
        fold(axis);
        axis.slots[0].velocity = 0;
        axis.slots[1] = axis.slots[2] = {};
        axis.axisFlags = 0;
        axis.stepsInCommand = 0;
    }
}

void beginCoast(AxisRecord& axis) {
    fold(axis);
    axis.axisState = AxisState::ContinuousMotion;
    axis.axisFlags |= kOwnMotion;

    SetpointSlot& now = axis.slots[0];
    const double maxJerk = axis.params.maxJerk;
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

void continueCoast(AxisRecord& axis) {
    OwnMotion& coast = axis.ownMotion;
    const double time = static_cast<double>(++coast.stepsOfLastSlot) * axis.axisStepTime;
    if (coast.jerk != 0 && time >= -coast.acceleration / coast.jerk) {
        // The acceleration has run out: the constant velocity counts from slot 1.
        const double velocity = axis.slots[1].velocity;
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

void dropAllCommands(AxisRecord& axis) {
    axis.activeCommand = axis.bufferedCommand = axis.nextBufferedCommand = axis.superimposedCommand = nullptr;
    axis.mainNoticeBy = axis.superimposedNoticeBy = nullptr;
    axis.axisFlags = 0;
}

}  // namespace qor
