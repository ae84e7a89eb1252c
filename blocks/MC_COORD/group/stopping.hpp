// Stopping the group, for a client or for an error.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

// The group brakes by itself, from this step on. In GroupErrorStop it keeps its first code.
void requestErrorStop(AxesGroupRecord& group, int code);

// The group cannot brake: it lets go of its axes, each of which brakes by itself with the code.
void abandonMotion(AxesGroupRecord& group, int code);

// A request lapses when its stop has left the queue.
inline bool isStopRequested(const AxesGroupRecord& group) {
    return group.groupFlags.stopRequested &&
           (group.nextCommand.word.isStop() || group.groupState == GroupState::ErrorStop);
}

// Along the path of the current command if that alone moves the group, else along the tangent of the whole motion.
void startStopping(AxesGroupRecord& group);

// A stop that has just been planned from the sum of both channels as the main one's brakes that along its tangent
// again, as fast as the axes bear there, and the part of its acceleration across the tangent comes to rest beside it.
// A stop planned from rest, or not from the sum, is left as it is.
void brakeTheSum(AxesGroupRecord& group);

// How a stop comes about: by braking with the `stop` slot that it reads, or by letting the channels run out on the
// plans that they were walked with, which answers kNothingToDo where they cannot.
// Where given, `slowTogether` slows the channels' plans together on one clock instead, with the stop's deceleration and
// jerk, and answers kNothingToDo where it cannot.
struct StopWays {
    int (*brake)(AxesGroupRecord&);
    int (*runOut)(AxesGroupRecord&);
    int (*slowTogether)(AxesGroupRecord&) = nullptr;
};

// Brakes with `stop`, and where the joints would not bear that braking under a transform, plans it again more gently
// until they do. At each deceleration two moving channels first slow together on one clock, from the stop's sample or
// a few samples later, and then brake each on its own way; a channel alone the other way round. Where none of the tries
// fits, the channels run out on their plans, and where they cannot, it brakes as asked. A stop with no jerk limit of
// its own keeps that of the axes. A stop may take longer there than without a transform. Plans that a clock slows
// already go on slowing on it.
int brakeWithinJoints(AxesGroupRecord& group, GroupCommandSlot& stop, StopWays ways);

// Whether the offset runs out on a line or an arc of its own through a transform: no command cuts it short, and a stop
// is done once it rests. Marks it so.
bool runOutOffsetOnItsPlan(AxesGroupRecord& group);

// The turning of a sum that a stop brakes along the tangent runs out as an offset of the group's own, from sample k.
void runOutTurning(AxesGroupRecord& group, const GroupPlan& turning, int k);

}  // namespace qor
