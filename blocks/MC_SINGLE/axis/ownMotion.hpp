// What the axis does when no command writes its slots.
#pragma once

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"

namespace qor {

// In ErrorStop: takes the axis from every block and brakes at MaxDecelerationSystem, without a jerk limit.
void runStopRamp(AxisRecord& axis);

// Without an owner: a moving axis goes on at constant velocity, after ramping its acceleration to 0.
void runCoast(AxisRecord& axis);

// For an owner that hands on to nobody at rest, where an acceleration still stands in slot 0: the axis takes it back
// within MaxJerk and comes to rest again, from slot 1 on. It is what runCoast then goes on with.
void settleIfAccelerating(AxisRecord& axis);

void dropAllCommands(AxisRecord& axis);

}  // namespace qor
