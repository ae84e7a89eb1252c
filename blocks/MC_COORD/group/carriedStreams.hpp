// The group's step carries a stream on where its owner no longer does: one whose owner has gone, and one that ramps to
// rest before the command that aborted it.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

// A command that aborts a stream moving in the axes' own coordinates waits until the stream has ramped to rest, each
// coordinate by itself, as its owner's ramp brings it there. The coordinates of a stream run at their limits each on
// its own, so a braking of the whole along its way, or along a circle that it osculates, would turn the velocity onto
// single axes beyond what they bear. The sample a step ahead is the owner's last; the group carries the ramp on from
// there.
bool rampsBeforeCommand(const AxesGroupRecord& group);
// The same, whatever runs on the superimposed channel beside the stream.
bool streamRampsInAxes(const AxesGroupRecord& group);
void rampBeforeCommand(AxesGroupRecord& group);

// The main channel runs a stream that the group carries on for a command other than the stream's own: one that waits
// for its ramp, or a stop. A stop that comes meanwhile brakes it as its owner would have, each coordinate by itself
// with the stop's deceleration and jerk, and holds where it rests.
bool carriesStream(const AxesGroupRecord& group);
void stopCarriedStream(AxesGroupRecord& group);

// A stream whose owner is gone, or that leads into the command that aborted it: the group brakes it as the owner would
// have, and ends it at rest.
void carryOwnerlessStreams(AxesGroupRecord& group);

}  // namespace qor
