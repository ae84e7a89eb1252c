// Joining commands by superposition: the rest of the old motion runs out as an offset while the new command starts
// from rest, so that their sum is continuous.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

// The current command, with none ahead of it. A coast of the axes that it cannot continue is treated like an aborted
// motion.
int startFromIdle(AxesGroupRecord& group);

// The current command has displaced whatever ran on both channels.
int startAborting(AxesGroupRecord& group);

// The way into the current command has ended. An arc that it left beside the point where the arc took over goes
// back there first, along a line; answers whether that way has begun.
bool comeBackToStart(AxesGroupRecord& group);

// Whether the next command asks for a hand-over, and the current one has slowed enough for it.
bool isHandOverDue(const AxesGroupRecord& group);

// The current command goes on in the superimposed channel, and the next one starts from its target.
void handOverToNext(AxesGroupRecord& group);

// The superimposed command has displaced one that still runs. If the offset has to brake before the new command can
// start from it, that begins now and the answer is true.
bool brakeDisplacedOffset(AxesGroupRecord& group);

// Whether the two brakings of a stop of the sum, along the tangent and across it, keep each axis within its velocity,
// acceleration and jerk together, seen finely enough over the time in which they run.
bool keepsEachAxis(const AxesGroupRecord& group, PathPlan tangent, PathPlan turning);

// Whether the offset runs a line or an arc of its own in MCS or PCS through a transform, which it can brake along.
bool brakesOnItsWay(const AxesGroupRecord& group);

// The offset at sample k brakes along its own way with the deceleration and the jerk of `stop`, and runs out as the
// group's own offset, which no command cuts short: a stop is done once it rests.
void brakeOffsetAlongItsWay(AxesGroupRecord& group, const GroupCommandSlot& stop, int k);

// Through a transform a planned superimposed line or arc in MCS or PCS over a main channel at rest keeps its joints
// within their limits, as its start walked them, and nothing that the group could plan from the moving sum has been.
// A main command that aborts it therefore waits until the offset rests: this brakes the offset as its own plan would
// where every joint takes that, and otherwise lets it run out on its plan, and fixes a relative line's or direct
// move's target where the command took over. True while the command has to wait.
bool brakeOffsetBeforeMainStarts(AxesGroupRecord& group);

}  // namespace qor
