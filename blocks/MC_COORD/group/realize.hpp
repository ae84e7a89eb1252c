// From the plans of both channels to one sample of the axes.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

// Sample 1 or 2 of the whole motion, for a group that owns its axes. A plan that runs out there ends its channel's
// state. After an error the sample has not been sent.
int realizeSample(AxesGroupRecord& group, int k);

// The main plan has run out, or never had anything to do. The stop of MC_GroupStop then holds the group.
// `k`: the sample that holds the plan's last state, where the plan has run out in one.
void endMainPlan(AxesGroupRecord& group, int k = kNoSample);

}  // namespace qor
