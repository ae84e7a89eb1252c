// The motion of a positioning move on one channel of an axis: its plan, and the set-points along it.
#pragma once

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"

namespace qor {

struct MoveMotion {
    KinematicState end;  // as planned for; its position counts from the start of the plan
    double speedLimit = 0;
    int64_t planStep = 0;  // steps since the plan began: -1 in its first step where it begins at slot 1
    MoveProfile profile;
};

// What a channel plans from: the slot `from`, which has been folded.
KinematicState startOf(const SetpointSlots& slots, int from, const MoveLimits& limits);

// A start that still speeds up gains a^2 / 2j before its acceleration is taken back. Where the move's own jerk would
// carry the speed past the axis's velocity limit that way (an Aborting move with a low jerk over a motion that speeds
// up), the move takes the least jerk that keeps the limit, up to the axis's own. A start that brakes harder than the
// axis may speed up takes that braking back to the axis's acceleration before it comes to rest, the same way.
MoveLimits withJerkToKeepVelocity(const AxisRecord& axis, const KinematicState& start, MoveLimits limits);

// A superimposed move that takes over its channel in motion, with the channel's state `own` at the slot `from`, first
// takes that motion's acceleration back. Where its jerk would carry the sum past the axis's velocity limit that way, or
// its own motion past its own speed limit, it takes the least jerk that keeps both, up to the axis's MaxJerk.
MoveLimits withJerkToTakeOver(const AxisRecord& axis, const KinematicState& own, int from, MoveLimits limits);

// On a modulo axis a move that cannot stop in time goes on by whole periods.
double wayWithRoomToStop(const AxisRecord& axis, const KinematicState& start, const KinematicState& end,
                         const MoveLimits& limits);

// Plans from the slot `from`, and writes the slots after it but slot 2 unless the planner's code, which it returns, is
// an error.
int planMotion(MoveMotion& motion, const AxisRecord& axis, SetpointSlots& slots, int from, const KinematicState& end,
               const MoveLimits& limits);

// Writes slot 2 and counts the step. True once slot 0 lies past the end of the plan.
bool continueMotion(MoveMotion& motion, const AxisRecord& axis, SetpointSlots& slots, double stepTime);

}  // namespace qor
