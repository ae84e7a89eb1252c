// The life of commands in the group: starting, finishing and moving up, on both channels.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

// One step's work. It breaks off when a command fails in motion, which requests the error stop.
void serveQueue(AxesGroupRecord& group);

// A block of any model that ends is gone from the record. A stop that it held is released, and a command of it that
// waits leaves the queue. One that runs goes on as the group's own, and a stream among them comes to rest within its
// owner's limits. A transform or an axis that it was leaves a group that moves nothing it cannot reach: a moving group
// lets go of its axes, each of which brakes by itself, and the transform is then the identity and the member place
// empty.
void letGoOf(AxesGroupRecord& group, const SimStruct* ending);

}  // namespace qor
