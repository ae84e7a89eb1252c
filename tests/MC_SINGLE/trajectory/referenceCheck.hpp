// The check of a jerk-limited plan written plainly, segment by segment, to judge the library's quicker one by: both
// must give the same verdict on every plan. It prints nothing.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor::test {

int referenceCheckMoveJerk(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                           const BreakpointPlan& plan);

}  // namespace qor::test
