// The life of commands in the group: starting, finishing and moving up, on both channels.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

// One step's work. It breaks off when a command fails in motion, which requests the error stop.
void serveQueue(AxesGroupRecord& group);

}  // namespace qor
