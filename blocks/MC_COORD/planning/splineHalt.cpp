// A halt on a path: the way along the curve brakes as a line would, and the curve's parameter follows that way.
//
// The way s(t) is the braking profile of a line, so its deceleration and jerk hold at every instant, not only at the
// moments that a check samples. The curve's own parameter is found from the way through a table of s(u), interpolated
// smoothly to its second derivative; the points are always the curve's own.
#include "blocks/MC_COORD/planning/splineHalt.hpp"

#include <limits>

#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kExtraReach = 1e-4;  // in u, beyond the reach that a guess gives the table
constexpr int kRoomSamples = 16;      // over the halt's time, where the acceleration across the curve is weighed
constexpr int kAttempts = 8;          // to find the deceleration that leaves room for the turning
constexpr double kAim = 0.995;        // of that room, for what lies between the samples
constexpr double kWayMargin = 0.25;   // the table reaches this share beyond the way that the halt needs
constexpr int kNewtonSteps = 8;
// The speed that the set-points' velocities show may brake this share beyond the deceleration at the samples: it
// differs from the way's speed by a share of about the thousandth of u from which it is differenced.
constexpr double kShownSlack = 1e-4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr double cube(double value) {
    return value * value * value;
}

double largestMagnitude(const double* values, int count) {
    double largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, std::abs(values[i]));
    return largest;
}

// The derivatives of the curve by u.
struct CurveState {
    int n = 0;
    Coords tangent{};  // dC/du
    Coords bend{};     // d²C/du²

    double speed() const { return length(tangent.data(), n); }  // ds/du
    double speedChange() const { return dot(tangent.data(), bend.data(), n) / speed(); }
};

bool curveAt(const SplinePathRecord& path, double u, CurveState& state, SpanReciprocals& known) {
    Coords point;
    state.n = path.dimension;
    return curveWithDerivatives(path, u, point.data(), state.tangent.data(), state.bend.data(), &known) == kOk &&
           state.speed() > 0;
}

double speedAt(const SplinePathRecord& path, double u, SpanReciprocals& known) {
    Coords point;
    Coords tangent;
    if (curveWithDerivatives(path, u, point.data(), tangent.data(), nullptr, &known))
        return kNaN;
    return length(tangent.data(), path.dimension);
}

// The way from `from` to `to`, where the curve's speed along u is known at both, by four-point Gauss-Lobatto: exact to
// the fifth degree in u, as three-point Gauss-Legendre would be, with two evaluations of the curve instead of three.
double wayBetween(const SplinePathRecord& path, double from, double to, double speedFrom, double speedTo,
                  SpanReciprocals& known) {
    constexpr double kOffset = 0.4472135954999579;  // sqrt(1/5)
    const double middle = (from + to) / 2;
    const double half = (to - from) / 2;
    const double inner = speedAt(path, middle - kOffset * half, known) + speedAt(path, middle + kOffset * half, known);
    return half * ((speedFrom + speedTo) / 6 + 5 * inner / 6);
}

bool tabulate(const SplinePathRecord& path, double from, double to, SplineHalt& halt) {
    if (!(to > from))
        return false;
    halt.nodes = kHaltNodes;
    SpanReciprocals known;
    for (int k = 0; k < kHaltNodes; ++k) {
        const double u = k + 1 == kHaltNodes ? to : from + (to - from) * k / (kHaltNodes - 1);
        CurveState state;
        if (!curveAt(path, u, state, known))
            return false;
        halt.parameter[k] = u;
        halt.speed[k] = state.speed();
        halt.way[k] = k == 0 ? 0
                             : halt.way[k - 1] +
                                   wayBetween(path, halt.parameter[k - 1], u, halt.speed[k - 1], halt.speed[k], known);
        halt.bend[k] = state.speedChange();
        if (!allFinite(halt.way[k], halt.bend[k]) || (k > 0 && !(halt.way[k] > halt.way[k - 1])))
            return false;
    }
    return true;
}

// s over the interval from node k, in t = (u - u_k) / (u_k+1 - u_k), by its values and first two derivatives at both
// ends.
std::array<double, kQuinticCoefficients> intervalOf(const SplineHalt& halt, int k) {
    const double h = halt.parameter[k + 1] - halt.parameter[k];
    const double c1 = h * halt.speed[k];
    const double c2 = square(h) * halt.bend[k] / 2;
    const double rise = halt.way[k + 1] - halt.way[k] - c1 - c2;
    const double slope = h * halt.speed[k + 1] - c1 - 2 * c2;
    const double curving = square(h) * halt.bend[k + 1] - 2 * c2;
    return {halt.way[k],
            c1,
            c2,
            10 * rise - 4 * slope + curving / 2,
            -15 * rise + 7 * slope - curving,
            6 * rise - 3 * slope + curving / 2};
}

KinematicState parameterByWay(const SplineHalt& halt, const KinematicState& way) {
    const std::span<const double> ways(halt.way.data(), halt.nodes);
    const double s = std::clamp(way.position, 0.0, ways.back());
    const int k = std::clamp(static_cast<int>(std::ranges::upper_bound(ways, s) - ways.begin()) - 1, 0, halt.nodes - 2);
    const auto c = intervalOf(halt, k);
    double t = (s - ways[k]) / (ways[k + 1] - ways[k]);
    for (int i = 0; i < kNewtonSteps; ++i) {
        const KinematicState q = quinticAt(c.data(), t);
        const double next = std::clamp(t - (q.position - s) / q.velocity, 0.0, 1.0);
        const bool settled = std::abs(next - t) < 1e-15;
        t = next;
        if (settled)
            break;
    }
    const double h = halt.parameter[k + 1] - halt.parameter[k];
    const KinematicState q = quinticAt(c.data(), t);
    const double rate = h / q.velocity;                                  // du/ds
    const double rateChange = -q.acceleration / square(h) * cube(rate);  // d²u/ds²
    return {halt.parameter[k] + t * h, rate * way.velocity,
            rateChange * square(way.velocity) + rate * way.acceleration};
}
MoveProfile paceOf(const KinematicState& along, const MoveLimits& limits) {
    MoveLimits braking = limits;
    if (jerkCarriesAway(along, braking, braking.vmax))
        braking.jmax = 0;
    const PhaseList phases = brakingPhases(along, braking);
    MoveProfile pace;
    pace.plan = mcProfileFromPhases(phases, along.acceleration, 0);
    startProfile(pace, 0, phases.count > 0 ? along.velocity : 0);
    return pace;
}

// The table reaches a little beyond the halt's way, or to the curve's end. The first guess takes the speed along the
// curve at the start for all of it.
bool tabulateFor(const SplinePathRecord& path, double from, double way, double speed, SplineHalt& halt) {
    double reach = (1 + kWayMargin) * way / speed;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const double to = std::min(1.0, from + reach + kExtraReach);
        if (!tabulate(path, from, to, halt)) {
            halt.nodes = 0;
            return false;
        }
        const double tabulated = halt.way[halt.nodes - 1];
        if (tabulated >= way && tabulated <= 2 * (1 + kWayMargin) * way)
            return true;
        if (tabulated < way && to == 1.0) {
            halt.nodes = 0;
            return false;
        }
        reach = (to - from) * (1 + kWayMargin) * way / tabulated;
    }
    if (halt.way[halt.nodes - 1] < way)
        halt.nodes = 0;
    return halt.nodes > 0;
}

// How hard the way may brake if an acceleration `total` that holds `along` times the braking is to stay within
// `bound`; where the rest alone passes the bound, braking cannot help.
double roomIn(double total, double along, double braking, double bound, double room) {
    const double across = total - braking * along;
    const double left = bound + (along > 0 ? across : -across);
    return left >= 0 && std::abs(along) > 0 ? std::min(room, left / std::abs(along)) : room;
}

// The hardest braking along the curve that keeps every coordinate's acceleration within `bound` at the halt's
// samples, with the turning across the curve that the pace gives there: as the set-points show it and as the curve
// itself has it. The speed that the set-points' velocities show differs from that of the points by a share r that
// changes along the curve; between two samples it falls at `deceleration` at most too.
double roomForBraking(const SplinePathRecord& path, SplineHalt& halt, double bound, double deceleration,
                      double braking) {
    const double end = endOfHalt(halt);
    double room = braking;
    KinematicState before;
    double shareBefore = 0;
    SpanReciprocals known;
    for (int j = 0; j <= kRoomSamples; ++j) {
        const KinematicState way = evaluateProfile(halt.pace, end * j / kRoomSamples);
        const KinematicState u = parameterByWay(halt, way);
        Sample shown{path.dimension};
        Coords slopeOffset;
        if (sampleOfCurve(path, u, shown, &slopeOffset, &known))
            return 0;
        const double speed = speedOf(shown);
        for (int i = 0; i < shown.n; ++i) {
            const double slope = shown.velocity(i) / way.velocity;
            const double exact = shown.acceleration(i) + u.acceleration * slopeOffset[i];
            const double exactSlope = (u.velocity * slopeOffset[i] + shown.velocity(i)) / way.velocity;
            if (way.velocity > 0) {
                room = roomIn(shown.acceleration(i), slope, way.acceleration, bound, room);
                room = roomIn(exact, exactSlope, way.acceleration, bound, room);
            }
        }
        if (!(way.velocity > 0))
            break;
        const double share = speed / way.velocity;
        if (j > 0) {
            const double interval = end / kRoomSamples;
            const double meanShare = (share + shareBefore) / 2;
            const double shareRise = (way.velocity + before.velocity) / 2 * (share - shareBefore) / interval;
            room = std::min(room, ((1 + kShownSlack) * deceleration + shareRise) / meanShare);
        }
        before = way;
        shareBefore = share;
    }
    return room;
}

}  // namespace

bool planHalt(const SplinePathRecord& path, const KinematicState& u, const Sample& start, const MoveLimits& limits,
              double groupAcceleration, SplineHalt& halt) {
    CurveState state;
    SpanReciprocals known;
    if (!curveAt(path, u.position, state, known))
        return false;
    const KinematicState along = {0, state.speed() * u.velocity,
                                  state.speedChange() * square(u.velocity) + state.speed() * u.acceleration};
    const double bound = std::max({limits.dmax, groupAcceleration, largestMagnitude(start.accelerations(), start.n)});
    // The table is kept while it reaches far enough.
    const auto planAt = [&](double deceleration) {
        MoveLimits braking = limits;
        braking.dmax = deceleration;
        halt.pace = paceOf(along, braking);
        const double way = evaluateProfile(halt.pace, endOfHalt(halt)).position;
        return (halt.nodes > 0 && halt.way[halt.nodes - 1] >= way) ||
               tabulateFor(path, u.position, way, state.speed(), halt);
    };
    if (!planAt(limits.dmax))
        return false;
    // The softest braking between the two that the curve's end leaves room for.
    const auto planOnCurve = [&](double tooSoft, double fits) {
        for (int i = 0; i < kAttempts; ++i) {
            const double middle = (tooSoft + fits) / 2;
            (planAt(middle) ? fits : tooSoft) = middle;
        }
        return planAt(fits);
    };
    // A softer braking leaves more room for the turning, but passes the bends faster, and needs more of the curve.
    // Where no softer one fits, braking as hard as allowed lowers the turning soonest.
    double deceleration = limits.dmax;
    double room = roomForBraking(path, halt, bound, limits.dmax, deceleration);
    for (int attempt = 0; attempt < kAttempts && room < deceleration; ++attempt) {
        const double softer = kAim * room;
        if (!(softer > 0))
            return planAt(limits.dmax);
        if (!planAt(softer))
            return planOnCurve(softer, deceleration);
        deceleration = softer;
        room = roomForBraking(path, halt, bound, limits.dmax, deceleration);
    }
    return room >= deceleration || planAt(limits.dmax);
}

KinematicState parameterOnHalt(SplineHalt& halt, double time) {
    const double end = endOfHalt(halt);
    if (time >= end)
        return {parameterByWay(halt, evaluateProfile(halt.pace, end)).position, 0, 0};
    return parameterByWay(halt, evaluateProfile(halt.pace, std::max(time, 0.0)));
}

double endOfHalt(const SplineHalt& halt) {
    const BreakpointPlan& plan = halt.pace.plan;
    return plan.count > 0 ? plan.back().time : 0;
}

}  // namespace qor
