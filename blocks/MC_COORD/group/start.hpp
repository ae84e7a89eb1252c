// Starting commands: the checks, the start state, the planner of each kind, and taking the axes.
// A start answers kOk or an error code. One that fails leaves both channels running as they were.
#pragma once

#include <optional>

#include "blocks/MC_COORD/group/groupRecord.hpp"
#include "blocks/MC_COORD/planning/circle.hpp"
#include "blocks/MC_COORD/planning/line.hpp"

namespace qor {

// The application limits of the member axes, in the order of their places.
std::array<AxisLimits, kMaxCoords> limitsOfAxes(const AxesGroupRecord& group);

// Limits for each coordinate of `system` within which any motion keeps every axis within its own: the axes' limits
// where the coordinates are the axes, and in PCS without a transform the share that the product frame leaves to each
// coordinate, turned about z or tilted. Empty where a transform lies between.
std::optional<std::array<AxisLimits, kMaxCoords>> limitsOfCoordinates(const AxesGroupRecord& group, CoordSystem system);

// Whether a command in `system` is walked through the axes before it moves: through a transform, and in PCS where a
// tilted frame may carry the product's turns to the machine's angle axes out of proportion.
bool walksJointsIn(const AxesGroupRecord& group, CoordSystem system);

// What is known of the axes that an arc in `system` drives.
ArcAxes arcAxesOf(const AxesGroupRecord& group, CoordSystem system);
// How the axes move while each product coordinate alone moves at unit speed, where no transform lies between.
std::optional<std::array<Coords, kMaxCoords>> frameColumnsOf(const AxesGroupRecord& group, CoordSystem system);

// The current command, from sample 0 or 1, which becomes plan time 0. A sample that a follower has read is not planned
// again: the command then starts from sample 1.
int startMain(AxesGroupRecord& group, int k);

// The current command, at rest at `origin` from sample k, while an offset carries the rest of the present motion.
int startMainAt(AxesGroupRecord& group, const Coords& origin, int k);

// `way` runs from sample k in place of the current command's plan, which stays current and is planned when it ends.
int startWayInto(AxesGroupRecord& group, GroupCommand way, int k);

// A plan of either channel, `planStep` of it, made now from sample k (planStartSample), which becomes its time 0.
// Sample 1 is written afresh only where the plan begins at sample 0.
void beginPlanAtSample(AxesGroupRecord& group, int64_t& planStep, int k);

// Only the checks and the axes, for a current command that has to brake before it can be planned.
int takeAxesForMain(AxesGroupRecord& group);

// The next command behind one whose last sample is k, or the corner that leads to it.
int startNext(AxesGroupRecord& group, int k);

// A superimposed command that could not share what the main motion leaves now, and would run alone: it is to be tried
// again in the next step.
constexpr int kNotYet = -2;

// The superimposed command, from the offset in sample 0, or in sample 1 where a follower has read that; or kNotYet.
int startSuperimposed(AxesGroupRecord& group);

// The running line once more, if it can blend into the command that has been added behind it.
void replanForBlending(AxesGroupRecord& group);

// The offset stops counting, and becomes part of where the main channel stands.
void dropOffset(AxesGroupRecord& group);

// What was the whole motion is the main motion from now on. The caller has to plan that afresh.
void endSuperimposedMotion(AxesGroupRecord& group);

// The current command is refused at rest. Those behind it leave the queue, and their clients take the code too.
void refuseMain(AxesGroupRecord& group, int code);

}  // namespace qor
