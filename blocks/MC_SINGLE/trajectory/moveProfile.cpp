// From phases to breakpoints, and the state at a given time along either.
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"

#include <algorithm>
#include <cmath>

namespace qor {
namespace {

// What a ramp back to 0 leaves of the largest acceleration before it. A long cruise would integrate that twice.
constexpr double kRoundingResidue = 1e-13;

// Each phase that takes time adds one breakpoint at its end, whose duration is that of the segment
// ending there. Jerk times duration gives the change of acceleration.
void convertJerks(const PhaseList& phases, double aStart, double aEnd, BreakpointPlan& plan) {
    // The plan needs one breakpoint more than there are phases.
    const bool fits = phases.count < BreakpointPlan::kCapacity;
    BLK_ASSERT(fits);
    // When the phases do not fit, only the first kCapacity - 1 are converted, so that the writes
    // through `next` stay inside the array.
    const int taken = fits ? phases.count : BreakpointPlan::kCapacity - 1;
    double time = 0;
    double acceleration = aStart;
    double largest = std::max(std::abs(aStart), std::abs(aEnd));
    Breakpoint* next = plan.begin();  // written in place, one after the other
    *next++ = {time, aStart, 0};
    for (const Phase* phase = phases.begin(); phase != phases.begin() + taken; ++phase) {
        if (phase->duration <= 0)
            continue;
        time += phase->duration;
        // An acceleration above the largest before it is no residue, so that largest is enough to judge by.
        const double residue = kRoundingResidue * largest;
        acceleration += phase->value * phase->duration;
        // If the largest acceleration was 2, a leftover of 4e-16 lies below 2e-13 and becomes 0.
        // Kept, it would add half of itself times the square of the cruise time to the position.
        if (std::abs(acceleration) < residue) [[unlikely]]
            acceleration = 0;
        largest = std::max(largest, std::abs(acceleration));
        *next++ = {time, acceleration, phase->duration};
    }
    plan.count = static_cast<int>(next - plan.begin());
    // The tolerance scales with the largest acceleration, as aEnd itself may be 0.
    BLK_ASSERT(std::abs(acceleration - aEnd) <= kRelativeTolerance * largest);
    // Sets the exact end value, so that the rounding of the summed phases does not reach whoever
    // holds the last acceleration.
    plan.back().acceleration = aEnd;
}

// Phases of 1 s at 2 and 0.5 s at -4 give the accelerations 2, 2, -4, -4, 0 at the times 0, 1, 1,
// 1.5, 1.5.
void convertAccelerations(const PhaseList& phases, BreakpointPlan& plan) {
    for (const Phase& phase : phases)
        appendConstantAcceleration(plan, phase.duration, phase.value);
    appendStepToZero(plan);
}

void appendStep(BreakpointPlan& plan, double acceleration) {
    plan.append({durationOf(plan), acceleration, 0});
}

void rewind(MoveProfile& profile) {
    profile.segmentIndex = 0;
    profile.planPosition = profile.startPosition;
    profile.planVelocity = profile.startVelocity;
}

// Position and velocity are kept only for the start of the current segment, so going back means
// integrating again from the start. A time equal to that start also goes back, because it belongs
// to the segment before.
void seekSegment(MoveProfile& profile, double time) {
    if (profile.segmentIndex > 0 && time <= profile.plan[profile.segmentIndex].time)
        rewind(profile);
    while (!hasRunOut(profile) && profile.plan[profile.segmentIndex + 1].time < time) {
        const KinematicState next =
            acrossSegment(profile.plan, profile.segmentIndex++, profile.planPosition, profile.planVelocity);
        profile.planPosition = next.position;
        profile.planVelocity = next.velocity;
    }
}

}  // namespace

void appendConstantAcceleration(BreakpointPlan& plan, double duration, double acceleration) {
    if (duration <= 0)
        return;
    appendStep(plan, acceleration);
    appendSegment(plan, duration, acceleration);
}

void appendStepToZero(BreakpointPlan& plan) {
    appendStep(plan, 0);
}

void mcProfileFromPhases(const PhaseList& phases, double aStart, double aEnd, BreakpointPlan& plan) {
    plan.count = 0;
    if (phases.jerkForm)
        convertJerks(phases, aStart, aEnd, plan);
    else
        convertAccelerations(phases, plan);
}

BreakpointPlan mcProfileFromPhases(const PhaseList& phases, double aStart, double aEnd) {
    BreakpointPlan plan;
    mcProfileFromPhases(phases, aStart, aEnd, plan);
    return plan;
}

void startProfile(MoveProfile& profile, double position, double velocity) {
    profile.startPosition = position;
    profile.startVelocity = velocity;
    rewind(profile);
}

KinematicState evaluateProfile(MoveProfile& profile, double time, double velocityTolerance) {
    seekSegment(profile, time);
    const Breakpoint& from = profile.plan[profile.segmentIndex];
    const double elapsed = time - from.time;
    if (hasRunOut(profile)) {
        // With the default tolerance of 0 the velocity is kept as it is. A larger one stops a
        // rounding remainder from making the position drift after the end.
        const double velocity = std::abs(profile.planVelocity) < velocityTolerance ? 0 : profile.planVelocity;
        return {profile.planPosition + velocity * elapsed, velocity, from.acceleration};
    }
    const Breakpoint& to = profile.plan[profile.segmentIndex + 1];
    const double jerk = to.duration > 0 ? (to.acceleration - from.acceleration) / to.duration : 0;
    // Breakpoint times are rounded sums, so the elapsed time can exceed the segment's duration by
    // a rounding error.
    return advanced({profile.planPosition, profile.planVelocity, from.acceleration}, jerk,
                    std::min(elapsed, to.duration));
}

PhaseWalk walkPhases(const PhaseList& phases, const KinematicState& start, double time) {
    KinematicState state = start;
    for (const Phase& phase : phases) {
        if (!phases.jerkForm)
            state.acceleration = phase.value;
        state = advanced(state, phases.jerkForm ? phase.value : 0, std::min(phase.duration, time));
        // A time exactly on a boundary enters the next phase with 0 left. For accelerations 2 and
        // then -4 the state there shows -4, where evaluateProfile still gives 2.
        if (phase.duration > time)
            return {.state = state};
        time -= phase.duration;
    }
    return {.state = state, .ended = true, .timeLeft = time};
}

}  // namespace qor
