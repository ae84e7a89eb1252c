// The planners of a move from one state to another, and the checks of their plans.
//
// A planner answers kOk, kWarning or an error code, after which the plan must not be used. kWarning means that there
// is nothing to do, or that the plan is a stop plan (vmax 0), or that a trapezoid misses its end velocity.
// A check integrates the plan, prints what it finds wrong and answers kOk, kErrErrorStop for an overshoot that the
// limits forbid, or kErrNoSolution for a broken limit or a missed end.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// Plans with a jerk limit when jmax exceeds `jerkTolerance`, else a trapezoid (which ignores both accelerations), and
// answers the planner's code. Unless vmax is 0 it then checks the plan and prints an assertion if it fails. A plan
// that breaks a limit or misses its end is refused with kErrNoSolution, except a trapezoid's that has warned that it
// gives up the end velocity; an overshoot that the limits forbid is only printed.
int planMove(const KinematicState& start, const KinematicState& end, const MoveLimits& limits, double jerkTolerance,
             BreakpointPlan& plan);

// Piecewise constant acceleration over the signed `distance`, from the velocity v0 to vf.
// kErrNotReachable: vf needs an overshoot that the limits forbid.
int mcPlanMove(double distance, double v0, double vf, const MoveLimits& limits, BreakpointPlan& plan);
int mcCheckMove(double distance, double v0, double vf, const MoveLimits& limits, const BreakpointPlan& plan);

// Piecewise constant jerk. Either state may lie beyond the limits. The plan is time-optimal when both lie within
// them and amax equals dmax, and from rest to rest with any amax and dmax.
int mcPlanMoveJerk(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                   BreakpointPlan& plan);
int mcCheckMoveJerk(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                    const BreakpointPlan& plan);

// The state in which the plan ends when it is run from `start`, integrated segment by segment as the check does.
KinematicState endOfPlan(const BreakpointPlan& plan, const KinematicState& start);

// Whether a state is close enough to the end asked for. The jerk planner keeps a candidate only if its plan ends so,
// and its check refuses one that does not: one rule for both.
bool hasArrived(const KinematicState& state, const KinematicState& end, const MoveLimits& limits);

}  // namespace qor
