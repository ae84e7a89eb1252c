// The axis's watch over the set-point that it is about to put out.
#pragma once

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"

namespace qor {

// Puts the axis into ErrorStop if a check fails. Of two failed checks the later gives the code.
void supervise(AxisRecord& axis);

}  // namespace qor
