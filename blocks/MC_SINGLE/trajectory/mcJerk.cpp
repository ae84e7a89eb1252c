// The seven-phase solver. In its direct form the acceleration is a positive pulse, a cruise and a negative pulse:
//
//        W    ,------.
//       a0 ../        \                      a1       W <= A and M <= D, held only on their limits;
//        0             `--------.           /         a cruise only at V
//       -M                       \         /
//                                 `-------'
//
// The mirrored form is the direct form of the negated request. Between the pulses the velocity peaks. Continued to
// acceleration 0, the first ramp starts at the velocity w0 = v0 - a0^2/2J and the last one ends at w1 = v1 - a1^2/2J.
// Both pulses are then symmetric, so each covers its duration times its mean velocity. With x0 = J w0, x1 = J w1
// and P = J x the peak velocity, J^2 times the distance of the first pulse is
//
//       (2 x0 + W^2) W               with P = x0 + W^2, when it stays below A,
//       (P + x0)(P - x0 + A^2)/2A    when it holds A,
//
// and the same for the second with x1, M and D. The formulas also hold for a negative W or M, where the acceleration
// never passes 0. Together the pulses and the cruise must cover Q. For each choice of holds that is one polynomial.
#include "blocks/MC_SINGLE/trajectory/mcJerk.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "blocks/MC_SINGLE/trajectory/polynomialRoots.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// Each shape reaches this far past its bounds, so that rounding opens no gap between the shapes.
constexpr double kRounding = 1e-10;
constexpr double kOverlap = 1 + kRounding;

// One end of the request with its pulse. The far end is described backwards in time, which makes the two alike.
struct End {
    double acceleration;  // a0, or -a1
    double x;             // x0 or x1
    double limit;         // A or D
    double ceiling;       // the highest level of the pulse that keeps both its limit and V
};

struct Request {
    End first;
    End last;
    double K;  // x1 - x0
    double Q;  // J^2 times the distance, with what the continued ramps add
    double V;
    double J;
};

struct Pulse {
    double level = 0;  // W or M
    double hold = 0;   // J times its duration
};

// Durations are kept as J times themselves, that is, as accelerations.
struct Profile {
    Pulse first;
    double cruise = 0;
    Pulse last;
    double total = INFINITY;
};

bool isFound(const Profile& profile) {
    return std::isfinite(profile.total);
}

End endOf(double velocity, double acceleration, double limit, const MoveLimits& limits) {
    const double x = limits.jmax * velocity - square(acceleration) / 2;
    const double levelAtVmax = std::sqrt(std::max(kOverlap * limits.jmax * limits.vmax - x, 0.0));
    return {acceleration, x, limit, std::min(kOverlap * limit, levelAtVmax)};
}

Request requestOf(const KinematicState& start, const KinematicState& end, double A, double D,
                  const MoveLimits& limits) {
    const double J = limits.jmax;
    const double a0 = start.acceleration;
    const double a1 = end.acceleration;
    const End first = endOf(start.velocity, a0, A, limits);
    const End last = endOf(end.velocity, -a1, D, limits);
    const double K = J * (end.velocity - start.velocity) + (a0 - a1) * (a0 + a1) / 2;
    const double Q =
        square(J) * (end.position - start.position) + (first.x + square(a0) / 6) * a0 - (last.x + square(a1) / 6) * a1;
    return {first, last, K, Q, limits.vmax, J};
}

// The velocity peaks only where the acceleration passes 0 between the pulses.
bool mcJerkCheckVelocity(const Request& request, const Pulse& first, const Pulse& last) {
    if (first.level <= 0 || last.level <= 0)
        return true;
    return request.first.x + first.level * (first.level + first.hold) <= square(kOverlap) * request.J * request.V;
}

// Keeps the candidate if no phase of it is negative and it is the quickest so far.
void consider(const Request& request, const Pulse& first, double cruise, const Pulse& last, Profile& best) {
    const double rise = first.level - request.first.acceleration;
    const double fall = first.level + last.level;
    const double finish = last.level - request.last.acceleration;
    const double total = rise + first.hold + fall + cruise + last.hold + finish;
    const double shortest = std::min({rise, first.hold, fall, cruise, last.hold, finish});
    const double rounding = kRounding * (std::abs(first.level) + std::abs(last.level));
    if (total > 0 && total < best.total && shortest >= -rounding)
        best = {first, cruise, last, total};
}

// The pulse that changes J times the velocity by `gain`.
Pulse pulseOf(const End& end, double gain) {
    if (gain > square(end.limit))
        return {end.limit, gain / end.limit - end.limit};
    return {std::max(std::sqrt(std::max(gain, 0.0)), end.acceleration), 0};
}

// What the pulses that meet at the peak P leave of Q.
double uncovered(const Request& request, const Pulse& first, double P, const Pulse& last) {
    return request.Q - (P + request.first.x) * (first.level + first.hold / 2) -
           (P + request.last.x) * (last.level + last.hold / 2);
}

void tryCruise(const Request& request, Profile& best) {
    const double P = request.J * request.V;
    const Pulse first = pulseOf(request.first, P - request.first.x);
    const Pulse last = pulseOf(request.last, P - request.last.x);
    const double cruiseWay = uncovered(request, first, P, last);
    if (cruiseWay >= 0)
        consider(request, first, cruiseWay / P, last, best);
}

// The unknown is the gain of the last pulse, P - x1.
void tryBothHolds(const Request& request, Profile& best) {
    const double A = request.first.limit;
    const double D = request.last.limit;
    const double x1 = request.last.x;
    const double K = request.K;
    const double lowest = std::max(square(D), square(A) - K);
    const double highest = kOverlap * request.J * request.V - x1;
    if (lowest > highest)
        return;
    const Polynomial distance{D * ((request.first.x + x1) * (K + square(A)) + 2 * A * (x1 * D - request.Q)),
                              (A + D) * (2 * x1 + A * D), A + D};
    for (const double gain : mcPolyRealRoots(distance, lowest, highest))
        consider(request, {A, std::max((gain + K) / A - A, 0.0)}, 0, {D, std::max(gain / D - D, 0.0)}, best);
}

enum class Held { First, Last };

// The unknown is the level of the other, free pulse.
void tryOneHold(const Request& request, Held which, Profile& best) {
    const End& held = which == Held::First ? request.first : request.last;
    const End& free = which == Held::First ? request.last : request.first;
    const double L = held.limit;
    // The hold lasts (level^2 - threshold) / L.
    const double threshold = square(L) + (which == Held::First ? -request.K : request.K);
    double lowest = free.acceleration - kRounding * std::abs(free.acceleration);
    if (square(lowest) < threshold) {
        if (square(free.ceiling) < threshold)
            return;
        lowest = std::sqrt(threshold);
    }

    const Polynomial distance{(free.x + held.x) * (2 * square(L) - threshold) - 2 * L * request.Q, 4 * L * free.x,
                              2 * free.x + square(L), 2 * L, 1};
    for (const double root : mcPolyRealRoots(distance, lowest, free.ceiling)) {
        const Pulse freePulse{std::max(root, free.acceleration), 0};
        const Pulse heldPulse{L, (square(freePulse.level) - threshold) / L};
        if (which == Held::First)
            consider(request, heldPulse, 0, freePulse, best);
        else
            consider(request, freePulse, 0, heldPulse, best);
    }
}

// The levels W = (u + K/u)/2 and M = (u - K/u)/2 keep their limits only for u between the roots of u^2 - 2 A u + K
// and between those of u^2 - 2 D u - K, each written so that it keeps its digits. Roots outside need not be sought;
// the interval is a little wider, and the levels are tested as before.
struct Interval {
    double lo;
    double hi;
};

Interval keepingTheLevels(const Request& request) {
    const double K = request.K;
    const double A = kOverlap * request.first.limit;
    const double D = kOverlap * request.last.limit;
    const double firstRoom = square(A) - K;
    const double lastRoom = square(D) + K;
    if (firstRoom < 0 || lastRoom < 0)
        return {1, 0};
    const double firstRoot = std::sqrt(firstRoom);
    const double lastRoot = std::sqrt(lastRoom);
    const double margin = kRounding * (A + D);
    return {std::max({K / (A + firstRoot), -K / (D + lastRoot), 0.0}) - margin,
            std::min(A + firstRoot, D + lastRoot) + margin};
}

// The unknown is u = W + M. Then W - M = K/u, which keeps its digits even where the peak velocity is near 0.
void tryNoHold(const Request& request, Profile& best) {
    const double K = request.K;
    const Interval levels = keepingTheLevels(request);
    const double lo = std::max(levels.lo, 0.0);
    const double hi = std::min(levels.hi, request.first.ceiling + request.last.ceiling);
    if (lo > hi)
        return;
    const Polynomial distance{-square(K), -4 * request.Q, 4 * (request.first.x + request.last.x), 0, 1};
    for (const double u : mcPolyRealRoots(distance, lo, hi)) {
        if (u <= 0)
            continue;
        const Pulse first{(u + K / u) / 2, 0};
        const Pulse last{(u - K / u) / 2, 0};
        if (first.level <= kOverlap * request.first.limit && last.level <= kOverlap * request.last.limit &&
            mcJerkCheckVelocity(request, first, last))
            consider(request, first, 0, last, best);
    }
}

enum class Shape { Cruise, BothHolds, FirstHold, LastHold, NoHold, Unknown };

// What rounding may leave of the way that the pulses leave uncovered, of its terms.
constexpr double kWayRounding = 1e-12;

// The shapes reach a little past their boundaries in P, where a neighbour may meet Q as well, and near a level of 0
// the way changes with the root of P. A boundary is judged on both sides of a band this wide, of the scale of P.
constexpr double kBoundaryBand = 1e-8;

enum class Side { Short, Beyond, Unknown };

// Whether the profile that peaks at P falls short of Q or goes beyond it.
Side sideOfPeak(const Request& request, double P) {
    const Pulse first = pulseOf(request.first, P - request.first.x);
    const Pulse last = pulseOf(request.last, P - request.last.x);
    const double left = uncovered(request, first, P, last);
    const double terms = (std::abs(P) + std::abs(request.first.x)) * (first.level + first.hold / 2) +
                         (std::abs(P) + std::abs(request.last.x)) * (last.level + last.hold / 2) + std::abs(request.Q);
    if (std::abs(left) <= kWayRounding * terms)
        return Side::Unknown;
    return left > 0 ? Side::Short : Side::Beyond;
}

// Where neither pulse starts below 0, every profile of the form has both levels at least 0, and a peak velocity P
// between its pulses, at least the larger of x0 + a0^2 and x1 + a1^2. J^2 times the way of a pulse that reaches
// the level sqrt(P - x) is (P + x) sqrt(P - x), which grows with P from P = x/3 on; that of a pulse that holds L is
// (P + x)(P - x + L^2)/2L, which grows from P = -L^2/2 on. Where both grow over all P, only one profile meets Q,
// and the range of P in which it lies tells its shape: the first pulse holds from P = x0 + A^2 on, the last from
// x1 + D^2 on, and a cruise needs the way at P = JV to fall short of Q. Unknown where the way need not grow, or
// near a boundary.
Shape shapeByPeak(const Request& request) {
    const End& first = request.first;
    const End& last = request.last;
    if (first.acceleration < 0 || last.acceleration < 0)
        return Shape::Unknown;
    const double cruise = request.J * request.V;
    const double least = std::max(first.x + square(first.acceleration), last.x + square(last.acceleration));
    const bool wayGrows =
        3 * least >= std::max(first.x, last.x) && 2 * least + square(std::min(first.limit, last.limit)) >= 0;
    if (!wayGrows)
        return Shape::Unknown;
    const double band = kBoundaryBand * (std::abs(cruise) + square(first.limit) + square(last.limit));

    // The way grows with P, so the profile peaks above a boundary if it falls short just above it, and below if it
    // goes beyond just below it.
    const auto peaksAbove = [&](double boundary) { return sideOfPeak(request, boundary + band) == Side::Short; };
    const auto peaksBelow = [&](double boundary) {
        return sideOfPeak(request, std::max(boundary - band, least)) == Side::Beyond;
    };
    const double firstHolds = first.x + square(first.limit);
    const double lastHolds = last.x + square(last.limit);
    const Shape oneHold = firstHolds <= lastHolds ? Shape::FirstHold : Shape::LastHold;
    Shape below = Shape::NoHold;
    for (const auto& [boundary, above] : {std::pair{std::min(firstHolds, lastHolds), oneHold},
                                          std::pair{std::max(firstHolds, lastHolds), Shape::BothHolds}}) {
        if (boundary >= cruise)
            break;
        if (!peaksAbove(boundary))
            return peaksBelow(boundary) ? below : Shape::Unknown;
        below = above;
    }
    if (peaksAbove(cruise))
        return Shape::Cruise;
    return peaksBelow(cruise) ? below : Shape::Unknown;
}

void tryShape(const Request& request, Shape shape, Profile& best) {
    switch (shape) {
    case Shape::Cruise: return tryCruise(request, best);
    case Shape::BothHolds: return tryBothHolds(request, best);
    case Shape::FirstHold: return tryOneHold(request, Held::First, best);
    case Shape::LastHold: return tryOneHold(request, Held::Last, best);
    case Shape::NoHold: return tryNoHold(request, best);
    case Shape::Unknown: return;
    }
}

// The quickest profile of the direct form, if there is one. Where the shape of the one profile is known, only that
// shape is solved; otherwise, or where it finds nothing, every shape is.
Profile mcJerkProfile(const Request& request) {
    Profile best;
    tryShape(request, shapeByPeak(request), best);
    if (isFound(best))
        return best;
    tryCruise(request, best);
    tryBothHolds(request, best);
    tryOneHold(request, Held::First, best);
    tryOneHold(request, Held::Last, best);
    tryNoHold(request, best);
    return best;
}

// Whether the target lies beyond the way of the bare velocity change, which is the direct form without its first or
// without its last ramp. For accelerations that do not share a sign.
bool liesBeyondVelocityChange(const Request& request) {
    const End& first = request.first;
    const End& last = request.last;
    const double firstGain = square(first.acceleration);
    const double lastGain = square(last.acceleration);
    if (request.K >= (first.acceleration > 0 || last.acceleration > 0 ? firstGain - lastGain : 0))
        return uncovered(request, pulseOf(first, lastGain + request.K), last.x + lastGain, {last.acceleration}) > 0;
    return uncovered(request, {first.acceleration}, first.x + firstGain, pulseOf(last, firstGain - request.K)) > 0;
}

void appendPhases(const Request& request, const Profile& profile, double sign, PhaseList& phases) {
    const double W = std::max(profile.first.level, request.first.acceleration);
    const double M = std::max(profile.last.level, request.last.acceleration);
    const double afterZero = W >= 0 && M >= 0 ? M : 0;
    const double timePerAcceleration = 1 / request.J;
    const double jerk = sign * request.J;
    const auto phase = [&](double scaledDuration, double value) {
        return Phase{std::max(scaledDuration, 0.0) * timePerAcceleration, value};
    };
    phases.append(std::array{phase(W - request.first.acceleration, jerk), phase(profile.first.hold, 0),
                             phase(W + (M - afterZero), -jerk), phase(profile.cruise, 0), phase(afterZero, -jerk),
                             phase(profile.last.hold, 0), phase(M - request.last.acceleration, jerk)});
}

bool isWithinAccelerationLimits(const KinematicState& state, const MoveLimits& limits) {
    return state.acceleration < kLimitMargin * limits.amax && state.acceleration > -kLimitMargin * limits.dmax;
}

int solve(const KinematicState& start, const KinematicState& end, const MoveLimits& limits, PhaseList& phases) {
    const Request direct = requestOf(start, end, limits.amax, limits.dmax, limits);
    Request mirror;  // formed only when it is solved

    // For every duration the direct form goes farthest and the mirrored form least far, and the two part from the bare
    // velocity change. So the side of it on which the target lies picks the form. Only between accelerations of one
    // sign are some longer durations impossible, beyond which either form may come first.
    const bool eitherForm = start.acceleration * end.acceleration > 0;
    const bool directFirst = eitherForm || liesBeyondVelocityChange(direct);
    Profile directProfile;
    Profile mirrorProfile;
    if (directFirst)
        directProfile = mcJerkProfile(direct);
    if (eitherForm || !isFound(directProfile)) {
        mirror = requestOf(mirrored(start), mirrored(end), limits.dmax, limits.amax, limits);
        mirrorProfile = mcJerkProfile(mirror);
    }
    if (!directFirst && !isFound(mirrorProfile))
        directProfile = mcJerkProfile(direct);

    if (directProfile.total < mirrorProfile.total)
        appendPhases(direct, directProfile, 1, phases);
    else if (isFound(mirrorProfile))
        appendPhases(mirror, mirrorProfile, -1, phases);
    else
        return kErrNoSolution;
    return kOk;
}

// The solver's terms reach the fourth power of an acceleration. They would overflow or underflow for a request whose
// values are each finite, such as a distance of 1e300, so it solves in units in which vmax and jmax are near 1.
// The units are powers of 2, which change no digit.
struct Units {
    int position;  // binary exponents of the units of position and time
    int time;
};

constexpr int kBias = 1023;
constexpr int kMantissaBits = 52;

// 2^exponent, kept to the range of normal numbers.
double powerOfTwo(int exponent) {
    const int biased = std::clamp(exponent + kBias, 1, 2 * kBias);
    return std::bit_cast<double>(static_cast<std::uint64_t>(biased) << kMantissaBits);
}

// The binary exponent of a positive normal number.
int exponentOf(double value) {
    return static_cast<int>(std::bit_cast<std::uint64_t>(value) >> kMantissaBits) - kBias;
}

Units unitsOf(const MoveLimits& limits) {
    const int velocity = exponentOf(limits.vmax);
    const int time = (velocity - exponentOf(limits.jmax)) / 2;
    return {time + velocity, time};
}

// Units near the caller's, and a distance far from overflow together with jmax: the solver's terms stay far within the
// range of doubles without a conversion, which would change no digit anyway.
bool needsNoUnits(const Units& units, const KinematicState& start, const KinematicState& end) {
    constexpr int kNear = 8;
    constexpr int kFarFromOverflow = 400;
    return std::abs(units.position) <= kNear && std::abs(units.time) <= kNear &&
           std::abs(end.position - start.position) < powerOfTwo(kFarFromOverflow);
}

// The factor by which a quantity of dimension position^p time^t is multiplied to be expressed in the units.
double perUnit(const Units& units, int p, int t) {
    return powerOfTwo(-p * units.position - t * units.time);
}

KinematicState inUnits(const KinematicState& state, const Units& units) {
    return {state.position * perUnit(units, 1, 0), state.velocity * perUnit(units, 1, -1),
            state.acceleration * perUnit(units, 1, -2)};
}

// The solver reads neither the range nor the step.
MoveLimits inUnits(MoveLimits limits, const Units& units) {
    const double perAcceleration = perUnit(units, 1, -2);
    limits.vmax *= perUnit(units, 1, -1);
    limits.amax *= perAcceleration;
    limits.dmax *= perAcceleration;
    limits.jmax *= perUnit(units, 1, -3);
    return limits;
}

}  // namespace

double impliedSpeed(const KinematicState& start, const KinematicState& end, double jmax) {
    const auto rampGain = [jmax](double acceleration) { return acceleration * std::abs(acceleration) / (2 * jmax); };
    return std::max({std::abs(start.velocity), std::abs(start.velocity + rampGain(start.acceleration)),
                     std::abs(end.velocity), std::abs(end.velocity - rampGain(end.acceleration))});
}

int mcJerkPlan(const KinematicState& start, const KinematicState& end, const MoveLimits& limits, PhaseList& phases) {
    BLK_ASSERT(limits.jmax > 0 && limits.amax > 0 && limits.dmax > 0 && limits.vmax > 0 && limits.dt > 0);
    BLK_ASSERT(isWithinAccelerationLimits(start, limits) && isWithinAccelerationLimits(end, limits));
    if (impliedSpeed(start, end, limits.jmax) > kLimitMargin * limits.vmax)
        return kErrErrorStop;
    return mcJerkPlanWithinVmax(start, end, limits, phases);
}

// The planner's limits are valid and stretched to include both states, as the solver needs them.
int mcJerkPlanWithinVmax(const KinematicState& start, const KinematicState& end, const MoveLimits& limits,
                         PhaseList& phases) {
    const Units units = unitsOf(limits);
    if (needsNoUnits(units, start, end))
        return solve(start, end, limits, phases);
    const int first = phases.count;
    const int code = solve(inUnits(start, units), inUnits(end, units), inUnits(limits, units), phases);
    const double time = perUnit(units, 0, -1);  // a second in the units, inverted
    const double jerk = perUnit(units, -1, 3);
    for (int index = first; index < phases.count; ++index) {
        phases[index].duration *= time;
        phases[index].value *= jerk;
    }
    return code;
}

}  // namespace qor