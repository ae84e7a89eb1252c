// Bringing a state back within the limits.
//
// V, A, D, J are the limits. A ramp of full jerk between the accelerations 0 and a changes the velocity by a^2/2J.
// Every comparison is exact: a tolerance would ask a state on a limit for a phase of negative length.
#include "blocks/MC_SINGLE/trajectory/limitRepair.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

double rootOf(double radicand) {
    return std::sqrt(std::max(radicand, 0.0));
}

// The least acceleration that a braking state may keep. `settled` is the velocity at which it could come to 0.
double allowedBraking(double v, double a, double settled, const MoveLimits& limits) {
    const double J = limits.jmax;
    if (settled < -square(limits.amax) / (2 * J))
        return -limits.amax;  // it will be speeding up backwards
    if (settled < -square(limits.dmax) / (2 * J))
        return v > 0 ? -rootOf(square(a) - 2 * J * v) : a;  // eased until the velocity passes 0
    return -limits.dmax;
}

// For a state that is too fast, or will be, in the positive direction: brakes as hard as allowed until the velocity
// is V. It eases off before that where the braking would otherwise carry on beyond -V, or past 0 with more than A.
void brakeToVmax(double v, double a, const MoveLimits& limits, PhaseList& phases) {
    const double V = limits.vmax;
    const double D = limits.dmax;
    const double J = limits.jmax;
    const double lowestSettled = -std::min(square(limits.amax) / (2 * J), V);
    const double brakingAtVmax = rootOf(2 * J * (V - lowestSettled));  // the most that still settles there

    // On the falling ramp through the state, v + a^2/2J stays the same; on the rising one v - a^2/2J does.
    const double crest = v + square(a) / (2 * J);
    const double unlimited = std::min(rootOf(2 * J * (crest - V)), rootOf(J * (crest - lowestSettled)));
    const double braking = a < -D ? D : std::min(unlimited, D);
    const double jerk = a < -D ? J : -J;
    const double rampTime = std::max((-braking - a) / jerk, 0.0);
    appendPhase(phases, rampTime, jerk);
    if (a < -D || unlimited > D) {
        const double reached = advanced({0, v, a}, jerk, rampTime).velocity;
        appendPhase(phases, (reached - std::max(V, lowestSettled + square(D) / (2 * J))) / D, 0);
    }
    appendPhase(phases, (braking - brakingAtVmax) / J, J);
}

void mcJerkLimitVelocity(double v, double a, const MoveLimits& limits, PhaseList& phases) {
    const double J = limits.jmax;
    const double settled = v - square(a) / (2 * J);
    const bool brakesEnough =
        a < 0 && (settled < limits.vmax - square(limits.dmax) / (2 * J) || settled < -square(limits.amax) / (2 * J));
    if (brakesEnough)
        appendPhase(phases, (allowedBraking(v, a, settled, limits) - a) / J, J);
    else if (a > 0 || v > limits.vmax)
        brakeToVmax(v, a, limits, phases);
    else if (a < -limits.dmax)  // at vmax, where rounding decides between the two above
        appendPhase(phases, (-limits.dmax - a) / J, J);
}

// The common cases, which the general one leaves alone too: a state at constant velocity within vmax, and one within
// amax that keeps vmax until its acceleration is 0. Unless amax exceeds dmax: then braking that passes 0 may have to
// be eased.
bool needsNoRepair(double v, double a, double amax, double dmax, const MoveLimits& limits) {
    if (a == 0)
        return std::abs(v) <= limits.vmax;
    const double settled = v + a * std::abs(a) / (2 * limits.jmax);
    return amax <= dmax && std::abs(a) <= amax && std::abs(v) <= limits.vmax && std::abs(settled) <= limits.vmax;
}

}  // namespace

void mcJerkLimitStart(KinematicState& start, const MoveLimits& limits, PhaseList& phases) {
    if (needsNoRepair(start.velocity, start.acceleration, limits.amax, limits.dmax, limits))
        return;
    const double a = start.acceleration;
    const double settled = start.velocity + a * std::abs(a) / (2 * limits.jmax);
    const bool forwards = (a >= 0 && settled > limits.vmax) || (a <= 0 && settled >= -limits.vmax);
    const double sign = forwards ? 1 : -1;

    const int first = phases.count;
    mcJerkLimitVelocity(sign * start.velocity, sign * a, limits, phases);
    for (int index = first; index < phases.count; ++index) {
        phases[index].value *= sign;
        start = advanced(start, phases[index].value, phases[index].duration);
    }
}

// The end is the start of the motion run backwards in time, where speeding up and braking change places.
void mcJerkLimitEnd(KinematicState& end, const MoveLimits& limits, PhaseList& phases) {
    if (needsNoRepair(end.velocity, -end.acceleration, limits.dmax, limits.amax, limits))
        return;
    MoveLimits reversedLimits = limits;
    std::swap(reversedLimits.amax, reversedLimits.dmax);
    KinematicState reversed{0, end.velocity, -end.acceleration};

    const int first = phases.count;
    mcJerkLimitStart(reversed, reversedLimits, phases);
    if (phases.count == first)
        return;
    std::reverse(phases.begin() + first, phases.end());
    end = {end.position - reversed.position, reversed.velocity, -reversed.acceleration};
}

}  // namespace qor
