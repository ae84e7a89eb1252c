// From phases to breakpoints, and the state at a given time along either.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// A plan that is being run. It remembers the segment evaluated last, so that a step costs the same however long the
// plan is.
struct MoveProfile {
    BreakpointPlan plan;
    double startPosition = 0;
    double startVelocity = 0;
    int segmentIndex = 0;     // the current segment starts at this breakpoint
    double planPosition = 0;  // at the start of the current segment
    double planVelocity = 0;
};

// Puts the profile at the start of its plan. Call it after every planning into `profile.plan`.
void startProfile(MoveProfile& profile, double position, double velocity);

// The state at `time` since the start of the plan; a time on a breakpoint belongs to the segment that ends there.
// Past the end the motion goes on at its final velocity, which counts as 0 below `velocityTolerance`, and the
// acceleration is the last breakpoint's. Times may come in any order; rising ones are the cheap case.
KinematicState evaluateProfile(MoveProfile& profile, double time, double velocityTolerance = 0);

// Whether the time evaluated last lay past the last breakpoint.
inline bool hasRunOut(const MoveProfile& profile) {
    return profile.segmentIndex >= profile.plan.count - 1;
}

// The phases as a plan, which always has a breakpoint. In jerk form they must lead from the acceleration aStart to
// aEnd; otherwise neither is used, and the plan ends with acceleration 0.
BreakpointPlan mcProfileFromPhases(const PhaseList& phases, double aStart, double aEnd);

// The same, in place of what `plan` held.
void mcProfileFromPhases(const PhaseList& phases, double aStart, double aEnd, BreakpointPlan& plan);

struct PhaseWalk {
    KinematicState state;  // at the time asked for, or at the end of the phases if that comes first
    bool ended = false;    // every phase ends at or before that time
    double timeLeft = 0;   // from the end of the phases to that time
};

// Runs the phases from `start` for `time`. In acceleration form the state shows that of the phase entered last.
PhaseWalk walkPhases(const PhaseList& phases, const KinematicState& start, double time);

// The state at the end of the segment from breakpoint `index` to the next, given position and velocity at its start.
inline KinematicState acrossSegment(const BreakpointPlan& plan, int index, double position, double velocity) {
    const double duration = plan[index + 1].duration;
    const double first = plan[index].acceleration;
    const double last = plan[index + 1].acceleration;
    return {position + (velocity + (2 * first + last) * (1.0 / 6) * duration) * duration,
            velocity + (first + last) / 2 * duration, last};
}

// Appends a segment over which the acceleration changes linearly to `acceleration`. The plan must have a breakpoint.
inline void appendSegment(BreakpointPlan& plan, double duration, double acceleration) {
    plan.append({plan.back().time + duration, acceleration, duration});
}

// Appends a step to `acceleration`, which is then held. A duration of 0 or less appends nothing.
void appendConstantAcceleration(BreakpointPlan& plan, double duration, double acceleration);

// Ends a plan of constant accelerations with a step to 0.
void appendStepToZero(BreakpointPlan& plan);

}  // namespace qor
