// The axis's watch over the set-point that it is about to put out.
#pragma once

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"

namespace qor {

// Puts the axis into ErrorStop if a check fails. Of two failed checks the later gives the code.
void supervise(AxisRecord& axis);

// The same for the acceleration alone, the one value that the axis's own motion may change after supervise().
void superviseAcceleration(AxisRecord& axis);

}  // namespace qor
