// The quickest change from one velocity and acceleration to another.
//
// In the formulas (v0, a0) is the start, (v1, a1) the end, and A, D, J are amax, dmax, jmax. A ramp of the
// acceleration from a up to b changes the velocity by (b^2 - a^2) / 2J.
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

#include <algorithm>
#include <cmath>

#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kRounding = 1e-12;

double velocityToleranceOf(const MoveLimits& limits) {
    return (10 * limits.dt * limits.amax + limits.vmax) * kRelativeTolerance;
}

double changeWithoutJerkLimit(double v0, double v1, const MoveLimits& limits, PhaseList& phases) {
    const double tolerance = velocityToleranceOf(limits);
    if (std::abs(v0 - v1) < tolerance)
        return 0;

    const bool fromRest = std::abs(v0) <= tolerance;
    const double sign = directionOf(fromRest ? v1 : v0);
    double distance = 0;
    const auto ramp = [&](double from, double to, double acceleration) {
        const double duration = (to - from) / acceleration;
        phases.append({duration, acceleration});
        distance += (from + to) / 2 * duration;
    };
    if (fromRest) {
        ramp(0, v1, sign * limits.amax);
    } else if (sign * v1 > sign * v0) {
        ramp(v0, v1, sign * limits.amax);
    } else if (sign * v1 > -tolerance) {
        ramp(v0, v1, -sign * limits.dmax);
    } else {
        ramp(v0, 0, -sign * limits.dmax);
        ramp(0, v1, -sign * limits.amax);
    }
    return distance;
}

// At v1 = 0 both limits apply in both directions.
bool isEndWithinLimits(double v1, double a1, const MoveLimits& limits) {
    const auto breaksLimit = [&](double velocity, double acceleration) {
        return velocity >= 0 &&
               (acceleration > kLimitMargin * limits.amax || acceleration < -kLimitMargin * limits.dmax);
    };
    return !breaksLimit(v1, a1) && !breaksLimit(-v1, -a1);
}

// The value to which a start acceleration a0 >= 0 must first fall; a0 itself when it may stay. The limit that counts
// is the one for the sign that the velocity has by then.
double allowedStartAcceleration(double v0, double a0, const MoveLimits& limits) {
    const double A = limits.amax;
    const double D = limits.dmax;
    if (a0 <= std::min(A, D))
        return a0;
    const double squareAtRest = square(a0) + 2 * limits.jmax * v0;  // of the falling acceleration, where v passes 0
    if (A < D)
        return squareAtRest > square(A) ? A : std::min(a0, D);
    if (squareAtRest < square(D))
        return D;
    return std::min(a0, squareAtRest >= square(A) ? A : std::sqrt(squareAtRest));
}

// The acceleration of a change that starts upwards: it ramps to a first level and holds it, ramps to a second level
// and holds that, and falls to a1. The levels differ where the velocity passes 0 and the limit changes from D to A.
struct Pulse {
    double firstLevel;
    double firstHold;
    double secondLevel;
    double secondHold;
};

struct Change {
    double v0;
    double v1;
    double a0;
    double a1;
};

// The top of the triangle that makes the change without any limit on the acceleration.
double unlimitedTop(const Change& change, double J) {
    const auto [v0, v1, a0, a1] = change;
    const double topSquared = (square(a0) + square(a1)) / 2 + J * (v1 - v0);
    const double higherEnd = std::max(a0, a1);
    // One ramp from a0 to a1 may be all that is left of a running plan. The root of a rounding error would lengthen it,
    // and between two negative accelerations, where the top may stay negative, even turn it into a wide detour.
    if (std::abs(topSquared - square(higherEnd)) <= kRounding * (J * std::abs(v0) + square(a0) + square(a1)))
        return higherEnd;
    const double top = std::sqrt(std::max(topSquared, 0.0));
    return higherEnd < -top ? -top : std::max(top, higherEnd);
}

Pulse clippedAt(double limit, double top, const Change& change, double J) {
    if (top <= limit)
        return {top, 0, top, 0};
    const double ramps = (2 * square(limit) - square(change.a0) - square(change.a1)) / (2 * J);
    return {limit, (change.v1 - change.v0 - ramps) / limit, limit, 0};
}

// A < D: the acceleration is back down at A when the velocity passes 0.
Pulse crossingToLowerLimit(const Change& change, double A, double D, double J) {
    const auto [v0, v1, a0, a1] = change;
    const double top = std::sqrt((square(A) + square(a0)) / 2 - J * v0);
    const double brakingHold = top > D ? -(v0 + (2 * square(D) - square(A) - square(a0)) / (2 * J)) / D : 0;
    return {std::min(top, D), brakingHold, A, (v1 - (square(A) - square(a1)) / (2 * J)) / A};
}

// A >= D: the acceleration stays at D until the velocity passes 0, unless a1 calls for an earlier rise.
Pulse crossingToHigherLimit(const Change& change, double A, double D, double J) {
    const auto [v0, v1, a0, a1] = change;
    const double top = std::sqrt((square(a1) + square(D)) / 2 + J * v1);
    if (top < a1)
        return {D, (v1 - v0 - (square(a1) - square(a0)) / (2 * J)) / D, a1, 0};
    const double brakingHold = -(v0 + (square(D) - square(a0)) / (2 * J)) / D;
    const double speedingHold = top > A ? (v1 - (2 * square(A) - square(D) - square(a1)) / (2 * J)) / A : 0;
    return {D, brakingHold, std::min(top, A), speedingHold};
}

Pulse upwardPulse(const Change& change, const MoveLimits& limits) {
    const auto [v0, v1, a0, a1] = change;
    const double A = limits.amax;
    const double D = limits.dmax;
    const double J = limits.jmax;
    const double top = unlimitedTop(change, J);
    const double lower = std::min(A, D);
    if (A == D || top <= lower)
        return clippedAt(lower, top, change, J);

    // What counts is the sign of the velocity where the acceleration rises above the lower limit and falls below it.
    const bool startsSpeedingUp = 2 * J * v0 > square(a0) - square(lower) || (A > D && a0 > D);
    if (startsSpeedingUp)
        return clippedAt(A, top, change, J);
    const bool endsBraking = 2 * J * v1 < square(lower) - square(a1) || (A < D && a1 > A && v1 < 0);
    if (endsBraking)
        return clippedAt(D, top, change, J);
    return A < D ? crossingToLowerLimit(change, A, D, J) : crossingToHigherLimit(change, A, D, J);
}

// Whether one ramp from a0 to a1 would gain no more velocity than is asked for.
bool startsUpwards(const Change& change, double J) {
    return std::abs(change.a1 - change.a0) * (change.a0 + change.a1) <= 2 * J * (change.v1 - change.v0);
}

// The highest speed along the phases from `first` on, which start in `state`.
double peakSpeed(KinematicState state, const PhaseList& phases, int first) {
    double peak = std::abs(state.velocity);
    for (int index = first; index < phases.count; ++index) {
        const Phase& phase = phases[index];
        const KinematicState next = advanced(state, phase.value, phase.duration);
        if (state.acceleration * next.acceleration < 0)
            peak = std::max(peak, std::abs(state.velocity - square(state.acceleration) / (2 * phase.value)));
        peak = std::max(peak, std::abs(next.velocity));
        state = next;
    }
    return peak;
}

double changeWithJerkLimit(const Change& asked, const MoveLimits& limits, PhaseList& phases, double* peak) {
    const bool endWithinLimits = isEndWithinLimits(asked.v1, asked.a1, limits);
    BLK_ASSERT(endWithinLimits);
    if (!endWithinLimits)
        return kNoDistance;

    const double J = limits.jmax;
    KinematicState state{0, asked.v0, asked.a0};
    const auto run = [&](double duration, double jerk) {
        if (duration > 0) {
            phases.append({duration, jerk});
            state = advanced(state, jerk, duration);
        }
    };

    const double side = directionOf(asked.a0);
    const double allowed = allowedStartAcceleration(side * asked.v0, side * asked.a0, limits);
    run((side * asked.a0 - allowed) / J, -side * J);
    state.acceleration = side * allowed;
    const KinematicState corrected = state;
    const int firstRamp = phases.count;

    const double sign = startsUpwards({state.velocity, asked.v1, state.acceleration, asked.a1}, J) ? 1 : -1;
    const Change change{sign * state.velocity, sign * asked.v1, sign * state.acceleration, sign * asked.a1};
    const Pulse pulse = upwardPulse(change, limits);
    run((pulse.firstLevel - change.a0) / J, sign * J);
    if (phases.count == firstRamp)
        phases.append({0, sign * J});  // tracking blocks read the direction from it
    run(pulse.firstHold, 0);
    run(std::abs(pulse.secondLevel - pulse.firstLevel) / J,
        pulse.secondLevel > pulse.firstLevel ? sign * J : -sign * J);
    run(pulse.secondHold, 0);
    run((pulse.secondLevel - change.a1) / J, -sign * J);

    BLK_ASSERT(std::abs(state.velocity - asked.v1) < velocityToleranceOf(limits));
    BLK_ASSERT(std::abs(state.acceleration - asked.a1) <= kRelativeTolerance * std::max(limits.amax, limits.dmax));
    if (peak)
        *peak = peakSpeed(corrected, phases, firstRamp);
    return state.position;
}

}  // namespace

double GetDistance(double v0, double v1, double a0, double a1, const MoveLimits& limits, PhaseList* phases,
                   double* peak) {
    if (!phases) {
        PhaseList unused;
        return GetDistance(v0, v1, a0, a1, limits, &unused, peak);
    }
    BLK_ASSERT(limits.amax > 0 && limits.dmax > 0 && limits.vmax >= 0 && limits.dt > 0);
    phases->count = 0;
    phases->jerkForm = hasJerkLimit(limits);
    if (phases->jerkForm)
        return changeWithJerkLimit({v0, v1, a0, a1}, limits, *phases, peak);

    const double distance = changeWithoutJerkLimit(v0, v1, limits, *phases);
    if (peak && phases->count > 0)
        *peak = std::max(std::abs(v0), std::abs(v1));
    return distance;
}

double appendJerkLimitedChange(double v0, double v1, double a0, double a1, const MoveLimits& limits,
                               PhaseList& phases) {
    return changeWithJerkLimit({v0, v1, a0, a1}, limits, phases, nullptr);
}

}  // namespace qor
