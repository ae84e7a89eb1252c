// Arcs in the plane (two translations) and in space (three). Further coordinates keep in proportion: a helix.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// To the target, at rest. An arc that still has its CircMode is resolved first, from this start: the command then
// holds centre, normal and sense.
int mcComputeCircle(const GroupSettings& settings, const Sample& start, GroupCommand& arc, GroupPlan& plan);

}  // namespace qor
