// The line that the command window shows for every record that is passed on.
#pragma once

#include "blocks/MC_COORD/gcode/record.hpp"

namespace qor::gcode {

void traceRecord(const NcRecord& record, bool isCornerArc);

}  // namespace qor::gcode
