// Taking an axis, queueing for it and handing it on.
#include "blocks/MC_SINGLE/axis/handOver.hpp"

#include <algorithm>
#include <utility>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/ownMotion.hpp"
#include "blocks/MC_SINGLE/track/trackLaw.hpp"

namespace qor {
namespace {

void setActiveMove(AxisRecord& axis, const QueuedMove& move) {
    axis.targetOffset = move.target;
    axis.endVelocity = move.endVelocity;
    axis.endAcceleration = move.endAcceleration;
    axis.activeLimits.velocity = move.velocity;
    axis.activeReachesTarget = move.reachesTarget;
}

void mergeSuperimposedMotion(AxisRecord& axis) {
    if (hasFlag(axis, kSuperimposedActive))
        for (size_t k = 0; k < axis.slots.size(); ++k)
            axis.slots[k] = axis.slots[k] + axis.superimposedSlots[k];
    axis.superimposedSlots = {};
    axis.superimposedCommand = nullptr;
    axis.axisFlags &= ~(kSuperimposedActive | kPhaseShiftActive);
    axis.superimposedTarget = 0;
}

// The velocity at the junction of two commands.
double blendedVelocity(const Claim& claim, double ahead) {
    const double next = claim.entryVelocity;
    const bool sameWay = (ahead > 0 && next > 0) || (ahead < 0 && next < 0);
    if (!sameWay && !(claim.restBlends && next == 0))
        return 0;
    switch (claim.mode) {
    case BufferMode::BlendingLow: return std::abs(ahead) <= std::abs(next) ? ahead : next;
    case BufferMode::BlendingHigh: return std::abs(next) <= std::abs(ahead) ? ahead : next;
    case BufferMode::BlendingPrevious: return ahead;
    case BufferMode::BlendingNext: return next;
    default: return 0;
    }
}

// Changes the end of the command ahead, and returns the end velocity that it had.
double blendWithAhead(const AxisRecord& axis, const Claim& claim, double speedLimit, double& endVelocity,
                      double& endAcceleration) {
    const double ahead = isAtRest(axis, endVelocity) ? directionOf(endVelocity) * speedLimit : endVelocity;
    const double junction = blendedVelocity(claim, ahead);
    if (claim.mode == BufferMode::BlendingNext && junction != 0)
        endAcceleration = 0;
    return std::exchange(endVelocity, junction);
}

// A move must not run into a junction at speed when nobody is there to take over.
void undoBlend(double& endVelocity, double unblended) {
    if (endVelocity != 0)
        endVelocity = unblended;
}

// Only a successor asks the command ahead for an end acceleration, so without it that is 0 again.
void leaveQueue(AxisRecord& axis, const SimStruct* block) {
    if (axis.nextBufferedCommand == block) {
        axis.nextBufferedCommand = nullptr;
        axis.nextBufferedMove = {};
        undoBlend(axis.bufferedMove.endVelocity, axis.unblendedBufferedEndVelocity);
        axis.bufferedMove.endAcceleration = 0;
    } else if (axis.bufferedCommand == block) {
        axis.bufferedCommand = std::exchange(axis.nextBufferedCommand, nullptr);
        axis.bufferedMove = std::exchange(axis.nextBufferedMove, {});
        undoBlend(axis.endVelocity, axis.unblendedEndVelocity);
        axis.endAcceleration = 0;
    }
}

// The velocities stay as the owner last wrote them, so the positions have to be their integral. A slot that a follower
// has read stays as it is.
void extrapolateSlots(AxisRecord& axis) {
    SetpointSlots& slots = axis.slots;
    for (size_t k = 1 + planStartSlot(axis); k < slots.size(); ++k)
        slots[k].displacement =
            slots[k - 1].displacement + axis.axisStepTime * (slots[k - 1].velocity + slots[k].velocity) / 2;
}

AxisState stateAfterHandOver(const AxisRecord& axis, StateAfter rule) {
    if (rule == StateAfter::Unchanged || axis.axisState == AxisState::Disabled ||
        axis.axisState == AxisState::ErrorStop)
        return axis.axisState;
    // The axis goes on at the velocity it has: a successor that runs ahead of the owner in the step plans only in the
    // next one, and a superimposed motion may still run. That must not read as standing still, and neither must a
    // junction at rest where the successor is to take over with an acceleration.
    const SetpointSlot next = wholeSetpoint(axis, 1);
    const bool movesOn = !isAtRest(axis, next.velocity) || std::abs(next.acceleration) >= accelerationTolerance(axis);
    const bool superimposed = hasFlag(axis, kSuperimposedActive) || axis.superimposedCommand;
    const bool succeeded = rule == StateAfter::BySuccessorToo && axis.activeCommand;
    if (movesOn)
        return AxisState::DiscreteMotion;
    return rule != StateAfter::Standstill && (superimposed || succeeded) ? AxisState::DiscreteMotion
                                                                         : AxisState::Standstill;
}

}  // namespace

void fold(AxisRecord& axis, double distance) {
    axis.basePosition += distance;
    for (SetpointSlot& slot : axis.slots)
        slot.displacement -= distance;
    axis.targetOffset -= distance;
    axis.bufferedMove.target -= distance;
    axis.nextBufferedMove.target -= distance;
    axis.handOverPoint -= distance;
}

double fold(AxisRecord& axis) {
    const double distance = axis.slots[0].displacement;
    fold(axis, distance);
    return distance;
}

void foldSuperimposed(AxisRecord& axis) {
    foldSuperimposed(axis, axis.superimposedSlots[0].displacement);
}

void foldSuperimposed(AxisRecord& axis, double distance) {
    axis.basePosition += distance;
    for (SetpointSlot& slot : axis.superimposedSlots)
        slot.displacement -= distance;
    axis.superimposedTarget -= distance;
    axis.superimposedShift += distance;
}

int foldToPlanStart(AxisRecord& axis) {
    const int slot = planStartSlot(axis);
    fold(axis, axis.slots[slot].displacement);
    return slot;
}

int foldSuperimposedToPlanStart(AxisRecord& axis) {
    const int slot = superimposedPlanStartSlot(axis);
    foldSuperimposed(axis, axis.superimposedSlots[slot].displacement);
    return slot;
}

void takeOverIdle(AxisRecord& axis, SimStruct* block, const QueuedMove& move) {
    axis.activeCommand = block;
    axis.axisFlags &= ~kOwnMotion;
    setActiveMove(axis, move);
    fold(axis);
    axis.bufferedMove = {};
    axis.nextBufferedMove = {};
    axis.handOverPoint = 0;
}

void takeOverAborting(AxisRecord& axis, SimStruct* block, const QueuedMove& move) {
    mergeSuperimposedMotion(axis);
    takeOverIdle(axis, block, move);
    axis.bufferedCommand = axis.nextBufferedCommand = nullptr;
    axis.axisFlags |= kMainChannelTaken | kSuperimposedChannelTaken | kPhasingChannelTaken;
    axis.mainNoticeBy = block;
    axis.superimposedNoticeBy = nullptr;
}

Placement claimAxis(AxisRecord& axis, SimStruct* block, const Claim& claim, bool& queuedSecond) {
    if (mustWait(axis, block, claim.mode, queuedSecond))
        return Placement::Waiting;
    if (axis.activeCommand == block) {
        if (std::exchange(queuedSecond, false))  // the queue has moved up twice since its last step
            setActiveMove(axis, claim.move);
        return Placement::Owner;
    }
    if (axis.bufferedCommand == block) {
        queuedSecond = false;
        axis.bufferedMove = claim.move;
        axis.unblendedBufferedEndVelocity = claim.move.endVelocity;
        return Placement::MovedUp;
    }

    if (claim.mode == BufferMode::Aborting) {
        takeOverAborting(axis, block, claim.move);
        return Placement::Owner;
    }
    if (!axis.activeCommand) {
        takeOverIdle(axis, block, claim.move);
        return Placement::Owner;
    }
    if (!axis.bufferedCommand) {
        axis.bufferedCommand = block;
        axis.bufferedMove = claim.move;
        axis.unblendedEndVelocity =
            blendWithAhead(axis, claim, axis.activeLimits.velocity, axis.endVelocity, axis.endAcceleration);
        return Placement::Queued;
    }
    QueuedMove& ahead = axis.bufferedMove;
    axis.nextBufferedCommand = block;
    axis.nextBufferedMove = claim.move;
    queuedSecond = true;
    axis.unblendedBufferedEndVelocity =
        blendWithAhead(axis, claim, ahead.velocity, ahead.endVelocity, ahead.endAcceleration);
    return Placement::QueuedSecond;
}

bool renewClaim(AxisRecord& axis, const SimStruct* block, const Claim& claim, double formerEntryVelocity) {
    const bool first = axis.bufferedCommand == block;
    if (!first && axis.nextBufferedCommand != block)
        return false;
    double& junction = first ? axis.endVelocity : axis.bufferedMove.endVelocity;
    if (isAtRest(axis, junction - formerEntryVelocity))
        junction = claim.entryVelocity;
    if (first) {
        axis.bufferedMove.velocity = claim.move.velocity;
        if (!axis.nextBufferedCommand)
            axis.bufferedMove.endVelocity = claim.move.endVelocity;
    }
    return true;
}

double startOfWay(const AxisRecord& axis, const SimStruct* block, BufferMode mode) {
    if (mode == BufferMode::Aborting)
        return wholeSetpoint(axis).displacement;
    if (!axis.activeCommand || axis.activeCommand == block)
        return axis.slots[0].displacement;
    if (!axis.bufferedCommand || axis.bufferedCommand == block)
        return axis.targetOffset;
    return !axis.nextBufferedCommand || axis.nextBufferedCommand == block ? axis.bufferedMove.target
                                                                          : axis.nextBufferedMove.target;
}

void beginMotion(AxisRecord& axis, AxisState state, const MotionLimits& limits) {
    fold(axis);
    axis.activeLimits = limits;
    axis.axisState = state;
    axis.stepsInCommand = 0;
}

namespace {

void passOn(AxisRecord& axis, double endPoint, StateAfter state) {
    axis.activeCommand = std::exchange(axis.bufferedCommand, std::exchange(axis.nextBufferedCommand, nullptr));
    axis.handOverPoint = endPoint;
    fold(axis);
    setActiveMove(axis, axis.activeCommand ? axis.bufferedMove : QueuedMove{});
    axis.unblendedEndVelocity = axis.unblendedBufferedEndVelocity;
    // The command that has moved up registers again in its next step; until then its end stays known.
    axis.bufferedMove = std::exchange(axis.nextBufferedMove, {});

    axis.axisFlags &= ~kOwnMotion;
    axis.stepsInCommand = 0;
    axis.axisState = stateAfterHandOver(axis, state);
}

}  // namespace

// With nobody to take over, a junction at rest that holds an acceleration for a successor that has gone would leave it
// standing.
void handOver(AxisRecord& axis, double endPoint, StateAfter state) {
    passOn(axis, endPoint, state);
    extrapolateSlots(axis);
    if (state != StateAfter::Unchanged)
        settleIfAccelerating(axis);
}

void handOverAlongPlan(AxisRecord& axis, StateAfter state) {
    fold(axis);
    const SetpointSlots planned = axis.slots;
    passOn(axis, 0, state);
    axis.slots = planned;
}

void releaseAxis(AxisRecord& axis, const SimStruct* block, StateAfter state) {
    if (axis.activeCommand == block)
        handOver(axis, axis.slots[0].displacement, state);
    else
        leaveQueue(axis, block);
}

void takeSuperimposedChannel(AxisRecord& axis, SimStruct* block, uint32_t notice) {
    axis.superimposedCommand = block;
    axis.superimposedNoticeBy = block;
    axis.axisFlags |= notice;
}

void endSuperimposedMotion(AxisRecord& axis) {
    foldSuperimposed(axis);
    axis.superimposedSlots = {};
    axis.superimposedTarget = 0;
    axis.superimposedCommand = nullptr;
    axis.axisFlags &= ~kSuperimposedActive;
}

namespace {

// Dropping a resting offset moves the slave in one step by its coupling's gain times the offset (by the offset itself
// where no coupling has told). That is no jump where it stays below what the slave's tolerances register in one step:
// a position, or a velocity over a step, or an acceleration over two. A remnant of rounding lies far below it, a
// share of the position range far above.
bool isUnnoticeable(const AxisRecord& axis, const SetpointSlot& offset) {
    const double step = axis.axisStepTime;
    const double gain = axis.phaseGain > 0 ? axis.phaseGain : 1;
    const double leastNoticed =
        std::min({positionTolerance(axis), velocityTolerance(axis) * step, accelerationTolerance(axis) * step * step});
    return gain * std::abs(offset.displacement) < leastNoticed && isAtRest(axis, offset.velocity) &&
           std::abs(offset.acceleration) < accelerationTolerance(axis);
}

}  // namespace

void endPhaseShift(AxisRecord& axis) {
    axis.superimposedCommand = nullptr;
    if (isUnnoticeable(axis, axis.superimposedSlots[0])) {
        axis.superimposedSlots = {};
        axis.axisFlags &= ~kPhaseShiftActive;
    }
}

}  // namespace qor

namespace qor {

namespace {

bool restsAt(const AxisRecord& axis, const KinematicState& state) {
    return isAtRest(axis, state.velocity) && std::abs(state.acceleration) < accelerationTolerance(axis);
}

bool superimposedRests(const AxisRecord& axis) {
    return restsAt(axis, stateOf(axis.superimposedSlots[0]));
}

// The law of one axis brakes with a jerk only where speeding up and slowing down are limited alike.
MoveLimits ownerlessBraking(const AxisRecord& axis) {
    const double step = axis.axisStepTime;
    const double deceleration = axis.params.maxDecelerationAppl;
    return {.range = positionRange(axis),
            .vmax = axis.params.maxVelocityAppl,
            .amax = deceleration,
            .dmax = deceleration,
            .jmax = hasJerkLimit(axis, step) ? axis.params.maxJerk : 0,
            .dt = step};
}

// Where the braking of the axis comes to rest, so that a command that starts meanwhile counts from there.
double ownerlessRestPoint(const AxisRecord& axis) {
    constexpr int kLongestBraking = 10'000'000;  // steps; a braking within the limits is far shorter
    const MoveLimits limits = ownerlessBraking(axis);
    KinematicState state = stateOf(axis.superimposedSlots[0]);
    for (int k = 0; k < kLongestBraking && !restsAt(axis, state); ++k)
        state = brakeToRest(state, limits);
    return state.position;
}

void endOwnerlessSuperimposed(AxisRecord& axis) {
    axis.superimposedCommand = nullptr;
    if (hasFlag(axis, kPhaseShiftActive))
        endPhaseShift(axis);
    else
        endSuperimposedMotion(axis);
}

}  // namespace

void letGoOf(AxisRecord& axis, const SimStruct* ending) {
    withdrawOwnNotice(axis, ending);
    if (axis.settlingLaw.coupling == ending)
        axis.settlingLaw = {};
    if (axis.activeCommand == ending || axis.bufferedCommand == ending || axis.nextBufferedCommand == ending)
        releaseAxis(axis, ending);
    if (axis.superimposedCommand != ending)
        return;
    axis.superimposedCommand = axis.block;
    if (superimposedRests(axis))
        endOwnerlessSuperimposed(axis);
    else if (!hasFlag(axis, kPhaseShiftActive))
        axis.superimposedTarget = ownerlessRestPoint(axis);
}

void brakeOwnerlessSuperimposed(AxisRecord& axis) {
    if (axis.superimposedCommand != axis.block || axis.axisState == AxisState::ErrorStop)
        return;
    if (superimposedRests(axis))
        return endOwnerlessSuperimposed(axis);
    const MoveLimits limits = ownerlessBraking(axis);
    SetpointSlots& slots = axis.superimposedSlots;
    KinematicState state = stateOf(slots[0]);
    for (size_t k = 1; k < slots.size(); ++k) {
        state = brakeToRest(state, limits);
        slots[k] = slotOf(state);
    }
}

}  // namespace qor
