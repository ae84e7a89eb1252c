// How blocks share an axis: taking it, queueing for it and handing it on. `block` is always the caller.
#pragma once

#include <algorithm>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "blocks/MC_SINGLE/axis/bufferMode.hpp"

namespace qor {

// Folding moves a distance from the displacements into basePosition; no position changes.

void fold(AxisRecord& axis, double distance);

// Folds slot 0's displacement and returns it.
double fold(AxisRecord& axis);

// The main motion's target moves along with this fold.
void foldSuperimposed(AxisRecord& axis);
void foldSuperimposed(AxisRecord& axis, double distance);

// Followers. A coupling that has read a channel of its master puts its slave for t + Ts on that channel's slot 1, and
// the slave's axis puts it out in the next step, before anything could mend it. From then until the end of the step
// slot 1 is no longer the owner's to change, whichever block comes first: a plan made meanwhile keeps it and begins
// there, one step later. Slot 2 stays free, for the coupling writes its slave's slot 1 afresh in the next step, but
// where a follower of the slave runs before the coupling, as the lower coupling of a chain may: it reads what the
// coupling wrote as slot 2 before the coupling can write it anew. The master's slot 2 that this came from is then held
// as slot 1 of the next step, from that step's start, so that a plan made then keeps it too. In the step itself it is
// not held, for an owner that runs after the coupling could never change its motion then. What the coupling read of
// that slot 2 may not be what its owner leaves there: an owner that runs after the coupling writes it, where the
// coupling has read a forecast at constant acceleration, and one that takes the master replans it. So a follower that
// reads the slave in the next step before the coupling runs has the coupling write the slave's slot 1 afresh first,
// from its masters' slot 1 as they then stand and are held, and reads what the coupling itself writes there later in
// the step. Where the coupling plans a way of its own rather than following its law, slot 1 stays as it was.

// `passedOn`: a follower of the coupling's slave has read its slot 1 before the coupling wrote it.
inline void markFollowed(AxisRecord& axis, bool passedOn = false) {
    const int64_t heldUntil = axis.stepCount + (passedOn ? 1 : 0);
    axis.mainHeldUntilStep = std::max(axis.mainHeldUntilStep, heldUntil);
    axis.superimposedHeldUntilStep = std::max(axis.superimposedHeldUntilStep, heldUntil);
}

inline void markPhaseFollowed(AxisRecord& slave) {
    slave.phaseFollowedInStep = slave.stepCount;
}

// For a follower, before it reads the axis's slot 1: once in the step, and only before the coupling has run in it.
inline void settleSlotOne(AxisRecord& axis) {
    const SettlingLaw law = axis.settlingLaw;
    if (law.step != axis.stepCount || axis.activeCommand != law.coupling || !law.settle)
        return;
    axis.settlingLaw.step = -1;
    law.settle(law.coupling);
}

// The slot from which a new plan of the channel begins: 1 where it is held in this step, else 0.
inline int planStartSlot(const AxisRecord& axis) {
    return axis.mainHeldUntilStep >= axis.stepCount ? 1 : 0;
}

inline int superimposedPlanStartSlot(const AxisRecord& axis) {
    return axis.superimposedHeldUntilStep >= axis.stepCount ? 1 : 0;
}

inline int phasePlanStartSlot(const AxisRecord& slave) {
    return slave.phaseFollowedInStep == slave.stepCount ? 1 : 0;
}

// Folds the displacement of the slot from which a new plan of the channel begins, and returns that slot.
int foldToPlanStart(AxisRecord& axis);
int foldSuperimposedToPlanStart(AxisRecord& axis);

// Notices. One stands from a take-over to the taker's next step, so every displaced block sees it once, whatever the
// order. A block that takes channels calls this first in every step, whatever has become of its command.
inline void withdrawOwnNotice(AxisRecord& axis, const SimStruct* block) {
    if (axis.mainNoticeBy == block) {
        axis.axisFlags &= ~(kMainChannelTaken | kSuperimposedChannelTaken | kPhasingChannelTaken);
        axis.mainNoticeBy = nullptr;
    }
    if (axis.superimposedNoticeBy == block) {
        axis.axisFlags &= ~(kSuperimposedChannelTaken | kPhasingChannelTaken);
        axis.superimposedNoticeBy = nullptr;
    }
}

// The main channel. Both take-overs fold; `move.target` counts from basePosition as it was before.

// Displaces the owners of all channels and everything queued. A superimposed motion becomes part of the main one.
void takeOverAborting(AxisRecord& axis, SimStruct* block, const QueuedMove& move = {});

// For an axis without an owner.
void takeOverIdle(AxisRecord& axis, SimStruct* block, const QueuedMove& move = {});

// What a pending command tells the axis and the command ahead of it.
struct Claim {
    BufferMode mode;
    QueuedMove move;
    double entryVelocity = 0;  // signed: how it would like to find the axis
    bool restBlends = false;   // an entry velocity of 0 counts as the direction of the command ahead
};

enum class Placement {
    Owner,         // by a take-over, or because the command ahead has handed on
    Queued,        // it has just become bufferedCommand
    QueuedSecond,  // it has just become nextBufferedCommand
    MovedUp,       // it has just registered again, as bufferedCommand
    Waiting,       // nothing has changed
};

// Takes the axis or queues for it, and sets the end velocity of the command ahead. A pending command calls this in
// every step. `queuedSecond` is the command's own memory, false at its start.
Placement claimAxis(AxisRecord& axis, SimStruct* block, const Claim& claim, bool& queuedSecond);

// Whether claimAxis would answer Waiting, for a command whose claim is costly to work out.
inline bool mustWait(const AxisRecord& axis, const SimStruct* block, BufferMode mode, bool queuedSecond) {
    if (axis.activeCommand == block)
        return false;
    if (axis.bufferedCommand == block)
        return !queuedSecond;
    const bool queueIsFull = axis.activeCommand && axis.bufferedCommand && axis.nextBufferedCommand;
    return axis.nextBufferedCommand == block || (mode != BufferMode::Aborting && queueIsFull);
}

// A queued command's answer to the replan request: where the command ahead was to end at `formerEntryVelocity`, it now
// ends at the claim's. False, and nothing changes, for a command that is not in the queue.
bool renewClaim(AxisRecord& axis, const SimStruct* block, const Claim& claim, double formerEntryVelocity);

// Where the way of a pending command would begin, from basePosition: here, or at the target of the command ahead.
double startOfWay(const AxisRecord& axis, const SimStruct* block, BufferMode mode);

// Where each command ends. A waiting command's end counts from basePosition, so it follows every fold of a superimposed
// way, just as the active command's target does.

// How far a superimposed motion will yet have moved the main motion's targets when it ends; a phase offset does not.
inline double superimposedEnd(const AxisRecord& axis) {
    return hasFlag(axis, kSuperimposedActive) && !hasFlag(axis, kPhaseShiftActive) ? axis.superimposedTarget : 0;
}

// The ends of the commands on the main channel that run to a target, in queue order, from basePosition.
template <class Visit>
void forEachMainEnd(const AxisRecord& axis, Visit visit) {
    if (axis.activeCommand && axis.activeReachesTarget)
        visit(axis.targetOffset);
    if (axis.bufferedCommand && axis.bufferedMove.reachesTarget)
        visit(axis.bufferedMove.target);
    if (axis.nextBufferedCommand && axis.nextBufferedMove.reachesTarget)
        visit(axis.nextBufferedMove.target);
}

// The end velocity that means standstill and still tells the direction of approach.
inline double stopAtTarget(double velocityLimit, double way) {
    return directionOf(way) * velocityLimit * 1e-9;
}

// The owner starts its motion, however it came by the axis. It then plans from slot 0, or from the slot that
// foldToPlanStart gives, and writes the slots after it.
void beginMotion(AxisRecord& axis, AxisState state, const MotionLimits& limits = {});

// Disabled and ErrorStop always stay as they are.
enum class StateAfter {
    ByChannels,      // Standstill, or DiscreteMotion under a superimposed motion
    BySuccessorToo,  // DiscreteMotion also when a command takes over
    Standstill,
    Unchanged,
};

// The owner's end: the queue moves up, and the axis goes on at its velocities until the next owner has planned.
// `endPoint` is where the command ended, from basePosition.
void handOver(AxisRecord& axis, double endPoint, StateAfter state = StateAfter::ByChannels);

// The hand-over of an owner that has written slots 1 and 2 in this step: they stand until the next owner has planned.
void handOverAlongPlan(AxisRecord& axis, StateAfter state);

// For a command that has ended: it hands on from slot 0 if it is the owner, and leaves the queue if it waits there.
void releaseAxis(AxisRecord& axis, const SimStruct* block, StateAfter state = StateAfter::ByChannels);

// The superimposed channel

// `notice` is kSuperimposedChannelTaken, kPhasingChannelTaken or both. Nothing is folded.
void takeSuperimposedChannel(AxisRecord& axis, SimStruct* block, uint32_t notice);

// The way that a superimposed motion has covered goes into basePosition, and its channel is free and empty.
void endSuperimposedMotion(AxisRecord& axis);

// Frees the channel. The phase offset stays in its slots, unless it rests at 0.
void endPhaseShift(AxisRecord& axis);

// A block that ends

// A block of any model that ends is gone from every place of the record: an owner hands on from slot 0 as one that has
// finished, a queued command leaves the queue, and a superimposed motion still under way becomes the axis's own.
void letGoOf(AxisRecord& axis, const SimStruct* ending);

// In every step, after the shift: the axis brakes a superimposed motion whose owner has gone to rest within its
// application deceleration and its jerk, and then ends it as its owner would have. The main motion goes on beneath.
void brakeOwnerlessSuperimposed(AxisRecord& axis);

}  // namespace qor
