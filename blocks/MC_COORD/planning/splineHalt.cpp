// A halt on a path: the way along the curve brakes as a line would, and the curve's parameter follows that way.
//
// The way s(t) is the braking profile of a line, so its deceleration and jerk hold at every instant, not only at the
// moments that a check samples. The curve's own parameter is found from the way through a table of s(u), interpolated
// smoothly to its second derivative; the points are always the curve's own.
#include "blocks/MC_COORD/planning/splineHalt.hpp"

#include <limits>

#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/stop.hpp"
#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kExtraReach = 1e-4;  // in u, beyond the reach that a guess gives the table
constexpr int kRoomSamples = 8;       // over the halt's time, where the acceleration across the curve is weighed
constexpr int kRefinements = 5;       // halvings of an interval between two of them
// Where a coordinate's acceleration changes by more than this share of the bound between two moments.
constexpr double kFastChange = 1.0 / 32;
constexpr double kSlowTurn = 0.998;  // the cosine of the angle by which the heading may turn between two moments
constexpr int kAttempts = 8;         // to find the deceleration that leaves room for the turning
constexpr double kAim = 0.995;       // of that room, for what lies between the samples
constexpr double kWayMargin = 0.25;  // the table reaches this share beyond the way that the halt needs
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
    keepJerkWhileTakingBack(along, braking, braking.vmax);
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

// The halt at one moment, as its set-points show it.
struct Moment {
    double time = 0;
    KinematicState way;
    double share = 0;  // of the speed that the set-points show, to the way's
    Coords heading{};  // of the curve
    Coords acceleration{};
};

// What the halt's samples leave of the room for braking.
struct Look {
    const SplinePathRecord& path;
    SplineHalt& halt;
    double bound = 0;
    double deceleration = 0;
    double room = 0;
    bool passesTheBound = false;  // at a moment, as the set-points show it with the pace as it stands
    SpanReciprocals known;
};

// Narrows the room by the moment at `time`, with the turning across the curve that the pace gives there: as the
// set-points show it and as the curve itself has it. False where the curve cannot be evaluated.
bool lookAt(Look& look, double time, Moment& moment) {
    moment.time = time;
    moment.way = evaluateProfile(look.halt.pace, time);
    const KinematicState& way = moment.way;
    const KinematicState u = parameterByWay(look.halt, way);
    Sample shown{look.path.dimension};
    Coords slopeOffset;
    if (sampleOfCurve(look.path, u, shown, &slopeOffset, &look.known))
        return false;
    for (int i = 0; i < shown.n; ++i) {
        const double slope = shown.velocity(i) / way.velocity;
        const double exact = shown.acceleration(i) + u.acceleration * slopeOffset[i];
        const double exactSlope = (u.velocity * slopeOffset[i] + shown.velocity(i)) / way.velocity;
        look.room = roomIn(shown.acceleration(i), slope, way.acceleration, look.bound, look.room);
        look.room = roomIn(exact, exactSlope, way.acceleration, look.bound, look.room);
        look.passesTheBound |= std::abs(shown.acceleration(i)) > look.bound;
        moment.acceleration[i] = shown.acceleration(i);
    }
    const double speed = speedOf(shown);
    for (int i = 0; i < shown.n; ++i)
        moment.heading[i] = shown.velocity(i) / speed;
    moment.share = speed / way.velocity;
    return true;
}

// The speed that the set-points' velocities show differs from that of the points by a share that changes along the
// curve; between two moments it falls at the deceleration at most too.
void narrowBetween(Look& look, const Moment& before, const Moment& after) {
    const double meanShare = (after.share + before.share) / 2;
    const double shareRise =
        (after.way.velocity + before.way.velocity) / 2 * (after.share - before.share) / (after.time - before.time);
    look.room = std::min(look.room, ((1 + kShownSlack) * look.deceleration + shareRise) / meanShare);
}

// A sharp bend between two moments turns the curve's heading, though the accelerations at both may be alike.
bool changesFast(const Look& look, const Moment& before, const Moment& after) {
    const int n = look.path.dimension;
    if (dot(before.heading.data(), after.heading.data(), n) < kSlowTurn)
        return true;
    for (int i = 0; i < n; ++i)
        if (std::abs(after.acceleration[i] - before.acceleration[i]) > kFastChange * look.bound)
            return true;
    return false;
}

// Where the curve turns or a coordinate's acceleration changes fast between two moments, a peak may lie between them:
// the halt looks at the moment between them too, as finely as the depth allows.
bool lookBetween(Look& look, const Moment& before, const Moment& after, int depth) {
    if (depth == 0 || !changesFast(look, before, after)) {
        narrowBetween(look, before, after);
        return true;
    }
    Moment middle;
    return lookAt(look, (before.time + after.time) / 2, middle) && lookBetween(look, before, middle, depth - 1) &&
           lookBetween(look, middle, after, depth - 1);
}

// The hardest braking along the curve, up to `braking`, that keeps every coordinate's acceleration within `bound`
// over the halt, and lets the speed that the set-points show brake at `deceleration` at most; 0 where the halt as
// planned passes the bound.
double roomForBraking(const SplinePathRecord& path, SplineHalt& halt, double bound, double deceleration,
                      double braking) {
    Look look{path, halt, bound, deceleration, braking, false, {}};
    const double end = endOfHalt(halt);
    // At its end the halt is at rest, where nothing turns and nothing brakes: the last moment lies half an interval
    // before it.
    const auto momentAt = [&](int j) {
        return j < kRoomSamples ? end * j / kRoomSamples : end * (1 - 0.5 / kRoomSamples);
    };
    Moment before;
    for (int j = 0; j <= kRoomSamples; ++j) {
        Moment moment;
        if (!lookAt(look, momentAt(j), moment))
            return 0;
        if (j > 0 && !lookBetween(look, before, moment, kRefinements))
            return 0;
        before = moment;
    }
    return look.passesTheBound ? 0 : look.room;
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
    const double hardest = std::max(limits.dmax, groupAcceleration);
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
    // The softest braking between a softer one and a harder one for which `fits` holds.
    const auto softestBetween = [&](double tooSoft, double hard, const auto& fits) {
        for (int i = 0; i < kAttempts; ++i) {
            const double middle = (tooSoft + hard) / 2;
            (fits(middle) ? hard : tooSoft) = middle;
        }
        return hard;
    };
    // Planned at `braking`, the halt keeps the bound, and the speed that the set-points show brakes at `shown` at most.
    const auto keepsTheBound = [&](double braking, double shown) {
        return planAt(braking) && roomForBraking(path, halt, bound, shown, braking) >= braking;
    };
    // Where the curve ahead turns so sharply that no braking within the deceleration keeps the bound, a harder one up
    // to the group's own acceleration passes the bend slower; its speed may then brake as hard as that too. Where
    // none does, the path's own law, which keeps the bound, runs on to its end.
    const auto brakeHarder = [&] {
        const auto fits = [&](double braking) { return keepsTheBound(braking, hardest); };
        return hardest > limits.dmax && fits(hardest) && planAt(softestBetween(limits.dmax, hardest, fits));
    };
    // A softer braking leaves more room for the turning, but passes the bends faster, and needs more of the curve.
    double deceleration = limits.dmax;
    double room = roomForBraking(path, halt, bound, limits.dmax, deceleration);
    for (int attempt = 0; attempt < kAttempts && room < deceleration; ++attempt) {
        const double softer = kAim * room;
        if (!(softer > 0))
            return brakeHarder();
        if (!planAt(softer))
            return keepsTheBound(softestBetween(softer, deceleration, planAt), limits.dmax) || brakeHarder();
        deceleration = softer;
        room = roomForBraking(path, halt, bound, limits.dmax, deceleration);
    }
    return room >= deceleration || brakeHarder();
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
