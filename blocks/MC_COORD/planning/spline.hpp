// Paths: a rational B-spline, run through at the pace of its own time law.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// The curve has to begin where the group is, and with its velocity. The command's target becomes the curve's end.
int ComputeSpline(const GroupSettings& settings, const Sample& start, GroupCommand& command, GroupPlan& plan);

// The running path brakes along its curve from `start`, where it is at `time`, which becomes plan time 0.
// If the curve is too short for that, its own law runs on to the end. kNothingToDo at rest.
int stopAlongSpline(const GroupSettings& settings, const Sample& start, double time, const GroupCommandSlot& stop,
                    GroupPlan& plan);

// From the end of the time law on, which gives kPlanEnded, the sample is that of the end.
int RealizeSpline(double time, SplinePlan& spline, Sample& out);

}  // namespace qor
