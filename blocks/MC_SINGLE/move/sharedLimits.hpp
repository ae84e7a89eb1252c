// What the main motion of an axis leaves of the axis's limits to a superimposed move beside it.
#pragma once

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// The axis bears the sum of its two channels, so a superimposed move keeps its own values only where that sum stays
// within the axis's limits. Where it does not, it runs slower; where no pace fits, it waits. `from` is the slot that
// its plan starts from, with the superimposed state `start` there, and `end` its way. Beside a main motion that goes on
// for ever at a steady velocity it takes the velocity that the axis leaves it, however small, and where that is none
// it can never run.
constexpr int kSlowestPace = 15;  // eight paces of the own limits, then eight of those beside a steady main velocity

struct SharedPace {
    bool fits = false;        // false: no pace keeps the sum within the limits now
    bool never = false;       // no pace ever will: the main motion goes on for ever with no room left beside it
    MoveLimits limits;        // the move's own, slowed by the pace that fits
    int rank = kSlowestPace;  // of that pace among those tried, the fastest first
};

// How the superimposed channel stands where the plan starts. In motion, each pace tried takes the jerk that it needs to
// take the channel's acceleration back within the velocity limits, and is judged with it.
enum class Start { AtRest, InMotion };

// Only the paces ranked before `fasterThan` are tried: a move that runs asks whether the room that the main motion
// leaves it has grown since it chose its pace.
SharedPace paceBesideMain(const AxisRecord& axis, const MoveLimits& own, int from, const KinematicState& start,
                          const KinematicState& end, int fasterThan = kSlowestPace + 1, Start channel = Start::AtRest);

// The other way round: a main move that starts beneath a superimposed move that has told its plan keeps the sum
// within the axis's limits by the same paces. Where none fits, it waits at the velocity it found, which is what the
// superimposed move was laid beside.
SharedPace paceBesideSuperimposed(const AxisRecord& axis, const MoveLimits& own, int from, const KinematicState& start,
                                  const KinematicState& end);

// Whether a superimposed channel's ramp to rest, from the slot `from` with the state `start`, keeps the sum within
// the axis's limits beside the main motion; also where that motion cannot be told.
bool rampFitsBesideMain(const AxisRecord& axis, const BreakpointPlan& ramp, int from, const KinematicState& start);

}  // namespace qor
