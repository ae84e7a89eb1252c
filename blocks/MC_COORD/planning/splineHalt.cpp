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
constexpr int kRoomSamples = 4;       // over the halt's time, where the acceleration across the curve is weighed
constexpr int kRefinements = 10;      // halvings of an interval between two of them, where its bound cannot decide
constexpr int kAttempts = 8;          // to find the deceleration that leaves room for the turning
constexpr int kHarderHalvings = 12;   // of the ratio between the deceleration and the group's acceleration
constexpr double kAim = 0.995;        // of that room, for what lies between the samples
constexpr double kWayMargin = 0.25;   // the table reaches this share beyond the way that the halt needs
constexpr int kNewtonSteps = 8;
constexpr int kFirstNodes = 9;        // of the table, evenly; it takes more where it misses the curve
constexpr double kTableShare = 1e-4;  // of the deceleration, that the table may add to the braking where it misses
constexpr int kJerkPasses = 3;        // to find the jerk along the curve that keeps each coordinate's
constexpr double kJerkAim = 0.9995;   // of that room, for what lies between the moments weighed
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

bool nodeAt(const SplinePathRecord& path, double u, SplineHalt& halt, int k, SpanReciprocals& known) {
    CurveState state;
    if (!curveAt(path, u, state, known))
        return false;
    halt.parameter[k] = u;
    halt.speed[k] = state.speed();
    halt.bend[k] = state.speedChange();
    return allFinite(halt.speed[k], halt.bend[k]);
}

bool waysRise(const SplineHalt& halt) {
    for (int k = 1; k < halt.nodes; ++k)
        if (!(std::isfinite(halt.way[k]) && halt.way[k] > halt.way[k - 1]))
            return false;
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

// What a table of s(u) may cost the braking where it misses the curve's own way. With the points at the curve's
// speed along u, S' = ds/du of the curve, and the table's T', they run at r s' for the way's speed s', r = S' / T', and
// brake at r s'' + s'² r' / T': a thousandth of r' over a short interval of u is a large share of the braking.
struct TableTolerance {
    double fastest = 0;       // the way's highest speed
    double deceleration = 0;  // the braking asked for
};

// How much harder than the way the points brake at t of the table's interval k, where the curve is `curve`.
double missAt(const SplineHalt& halt, int k, double t, const CurveState& curve, const TableTolerance& tolerance) {
    const double h = halt.parameter[k + 1] - halt.parameter[k];
    const KinematicState table = quinticAt(intervalOf(halt, k).data(), t);
    const double slope = table.velocity / h;
    if (!(slope > 0))
        return std::numeric_limits<double>::infinity();
    const double bend = table.acceleration / square(h);
    const double ratio = curve.speed() / slope;
    const double ratioChange = (curve.speedChange() * slope - curve.speed() * bend) / square(slope);
    return std::abs(ratio - 1) * tolerance.deceleration + square(tolerance.fastest) * std::abs(ratioChange) / slope;
}

// The table misses the curve by an error that rises towards the middle of an interval in its value and bend, and a
// quarter in from either end in its slope: it is weighed there.
bool fitsTheCurve(const SplinePathRecord& path, const SplineHalt& halt, int k, const TableTolerance& tolerance,
                  SpanReciprocals& known, bool& fits) {
    constexpr double kWeighed[] = {0.25, 0.5, 0.75};
    const double allowed = kTableShare * tolerance.deceleration;
    fits = true;
    for (const double t : kWeighed) {
        CurveState curve;
        if (!curveAt(path, std::lerp(halt.parameter[k], halt.parameter[k + 1], t), curve, known))
            return false;
        fits = fits && missAt(halt, k, t, curve, tolerance) <= allowed;
    }
    return true;
}

// A node in the middle of interval k: the ways beyond it move by what the two halves measure beyond the whole.
bool split(const SplinePathRecord& path, SplineHalt& halt, int k, SpanReciprocals& known) {
    const auto shift = [&](auto& values) {
        std::copy_backward(values.begin() + k + 1, values.begin() + halt.nodes, values.begin() + halt.nodes + 1);
    };
    shift(halt.parameter);
    shift(halt.way);
    shift(halt.speed);
    shift(halt.bend);
    ++halt.nodes;
    if (!nodeAt(path, (halt.parameter[k] + halt.parameter[k + 2]) / 2, halt, k + 1, known))
        return false;
    const double whole = halt.way[k + 2] - halt.way[k];
    const auto partOf = [&](int j) {
        return wayBetween(path, halt.parameter[j], halt.parameter[j + 1], halt.speed[j], halt.speed[j + 1], known);
    };
    const double first = partOf(k);
    const double moved = first + partOf(k + 1) - whole;
    halt.way[k + 1] = halt.way[k] + first;
    for (int j = k + 2; j < halt.nodes; ++j)
        halt.way[j] += moved;
    return true;
}

// The table of s(u) from `from` to `to`: evenly at first, then finer wherever it misses the curve by more than the
// tolerance, as far as its nodes reach.
bool tabulate(const SplinePathRecord& path, double from, double to, const TableTolerance& tolerance, SplineHalt& halt) {
    if (!(to > from))
        return false;
    SpanReciprocals known;
    halt.nodes = kFirstNodes;
    for (int k = 0; k < kFirstNodes; ++k) {
        const double u = k + 1 == kFirstNodes ? to : from + (to - from) * k / (kFirstNodes - 1);
        if (!nodeAt(path, u, halt, k, known))
            return false;
        halt.way[k] = k == 0 ? 0
                             : halt.way[k - 1] +
                                   wayBetween(path, halt.parameter[k - 1], u, halt.speed[k - 1], halt.speed[k], known);
    }
    if (!waysRise(halt))
        return false;
    for (int k = 0; k + 1 < halt.nodes;) {
        bool fits = true;
        if (!fitsTheCurve(path, halt, k, tolerance, known, fits))
            return false;
        if (fits || halt.nodes == kHaltNodes)
            ++k;
        else if (!split(path, halt, k, known) || !waysRise(halt))
            return false;
    }
    return true;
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

// The highest speed of a pace: at a breakpoint, or where its acceleration turns from speeding up to braking.
double topSpeedOf(MoveProfile& pace) {
    const BreakpointPlan& plan = pace.plan;
    double top = 0;
    for (int i = 0; i < plan.count; ++i) {
        const double speed = evaluateProfile(pace, plan[i].time).velocity;
        top = std::max(top, speed);
        if (i + 1 < plan.count && plan[i].acceleration > 0 && plan[i + 1].acceleration < 0) {
            const double turning =
                plan[i + 1].duration * plan[i].acceleration / (plan[i].acceleration - plan[i + 1].acceleration);
            top = std::max(top, speed + plan[i].acceleration * turning / 2);
        }
    }
    return top;
}

// Each coordinate's acceleration, a = s'' g + s'² k with g and k of the curve at u(s), changes by the pace's jerk times
// g and by what s' and s'' do to the rest, which adds the turning: the largest jerk along the curve that keeps every
// coordinate within `jerk`, weighed through each interval of the pace where its acceleration changes; at most `jerk`,
// at least a tenth of it. 0 where the curve cannot be evaluated.
double jerkRoomOf(const SplinePathRecord& path, SplineHalt& halt, double jerk) {
    constexpr double kWeighed[] = {0, 0.25, 0.5, 0.75, 1};  // of an interval
    constexpr double kInstant = 1e-6;                       // of an interval, over which the change is taken
    const int n = path.dimension;
    SpanReciprocals known;
    const auto shownAt = [&](double time, Sample& shown, Coords* alongShare) {
        const KinematicState way = evaluateProfile(halt.pace, time);
        if (sampleOfCurve(path, parameterByWay(halt, way), shown, &known))
            return false;
        if (!alongShare)
            return true;
        Sample slope{n};
        if (sampleOfCurve(path, parameterByWay(halt, {way.position, 1, 0}), slope, &known))
            return false;
        for (int i = 0; i < n; ++i)
            (*alongShare)[i] = slope.velocity(i);
        return true;
    };
    double room = jerk;
    const BreakpointPlan& plan = halt.pace.plan;
    for (int j = 1; j < plan.count; ++j) {
        const double duration = plan[j].duration;
        if (!(duration > 0) || plan[j].acceleration == plan[j - 1].acceleration)
            continue;
        const double paceJerk = (plan[j].acceleration - plan[j - 1].acceleration) / duration;
        const double instant = kInstant * duration;
        for (const double share : kWeighed) {
            const double time = plan[j - 1].time + instant + share * (duration - 2 * instant);
            Sample now{n};
            Sample next{n};
            Coords along{};
            if (!shownAt(time, now, &along) || !shownAt(time + instant, next, nullptr))
                return 0;
            for (int i = 0; i < n; ++i) {
                const double rest = (next.acceleration(i) - now.acceleration(i)) / instant - paceJerk * along[i];
                if (std::abs(along[i]) > 0)
                    room = std::min(room, (jerk - std::abs(rest)) / std::abs(along[i]));
            }
        }
    }
    return std::max(room, jerk / 10);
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
bool tabulateFor(const SplinePathRecord& path, double from, double way, double speed, const TableTolerance& tolerance,
                 SplineHalt& halt) {
    double reach = (1 + kWayMargin) * way / speed;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const double to = std::min(1.0, from + reach + kExtraReach);
        if (!tabulate(path, from, to, tolerance, halt)) {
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
    double u = 0;
};

// ds/du and d²s/du² of the table over a range of u.
struct TableBounds {
    Interval slope;
    Interval bend;
};

// What the halt's samples leave of the room for braking.
struct Look {
    const SplinePathRecord& path;
    SplineHalt& halt;
    double bound = 0;
    double room = 0;
    bool passesTheBound = false;  // at a moment, as the set-points show it with the pace as it stands
    bool unproven = false;        // between two moments, even at the finest interval
    KnownSpans& spans;
    SpanReciprocals known;
    // The table's bounds over each whole interval of it, once needed.
    std::array<TableBounds, kHaltNodes - 1> intervals{};
    std::array<bool, kHaltNodes - 1> bounded{};
};

// Narrows the room by the moment at `time`, with the turning across the curve that the pace gives there: as the
// set-points show it and as the curve itself has it. False where the curve cannot be evaluated.
bool lookAt(Look& look, double time, Moment& moment) {
    moment.time = time;
    moment.way = evaluateProfile(look.halt.pace, time);
    const KinematicState& way = moment.way;
    const KinematicState u = parameterByWay(look.halt, way);
    moment.u = u.position;
    Sample shown{look.path.dimension};
    if (sampleOfCurve(look.path, u, shown, &look.known))
        return false;
    for (int i = 0; i < shown.n; ++i) {
        const double slope = shown.velocity(i) / way.velocity;
        look.room = roomIn(shown.acceleration(i), slope, way.acceleration, look.bound, look.room);
        look.passesTheBound |= std::abs(shown.acceleration(i)) > look.bound;
    }
    return true;
}

// The halt at its end, where it stands.
Moment restOf(SplineHalt& halt) {
    Moment rest;
    rest.time = endOfHalt(halt);
    rest.way = evaluateProfile(halt.pace, rest.time);
    rest.u = parameterByWay(halt, rest.way).position;
    return rest;
}

Interval squareOf(const Interval& positive) {
    return {square(positive.low), square(positive.high)};
}

Interval cubeOf(const Interval& positive) {
    return {cube(positive.low), cube(positive.high)};
}

// The way's speed and acceleration between two moments. The acceleration is linear between the pace's breakpoints,
// so the speed is monotone wherever the acceleration keeps its sign.
struct PaceBounds {
    Interval speed;
    Interval acceleration;
};

PaceBounds paceBetween(const SplineHalt& halt, const Moment& before, const Moment& after) {
    Interval acceleration =
        hullOf({before.way.acceleration, before.way.acceleration}, {after.way.acceleration, after.way.acceleration});
    for (const Breakpoint& breakpoint : halt.pace.plan)
        if (breakpoint.time >= before.time && breakpoint.time <= after.time)
            acceleration = hullOf(acceleration, {breakpoint.acceleration, breakpoint.acceleration});
    Interval speed = hullOf({before.way.velocity, before.way.velocity}, {after.way.velocity, after.way.velocity});
    if (acceleration.low < 0 && acceleration.high > 0) {
        const double duration = after.time - before.time;
        speed = {speed.low + acceleration.low * duration, speed.high + acceleration.high * duration};
    }
    speed.low = std::max(speed.low, 0.0);
    return {speed, acceleration};
}

// The range of a polynomial of `degree` (given lowest power first) for x from a to b: that of its Bernstein
// coefficients after the substitution x = a + (b - a) y.
template <int degree>
Interval polynomialRange(std::array<double, degree + 1> power, double a, double b) {
    // Bernstein coefficient m is the sum over j <= m of C(m, j) / C(degree, j) times power j.
    constexpr auto kShares = [] {
        std::array<std::array<double, degree + 1>, degree + 1> shares{};
        for (int m = 0; m <= degree; ++m) {
            double share = 1;
            for (int j = 0; j <= m; ++j) {
                shares[m][j] = share;
                if (j < m)
                    share = share * (m - j) / (degree - j);
            }
        }
        return shares;
    }();
    if (a != 0)
        for (int i = 0; i < degree; ++i)
            for (int j = degree - 1; j >= i; --j)
                power[j] += a * power[j + 1];
    if (b - a != 1) {
        double scale = b - a;
        for (int j = 1; j <= degree; ++j, scale *= b - a)
            power[j] *= scale;
    }
    Interval range = {power[0], power[0]};
    for (int m = 1; m <= degree; ++m) {
        double coefficient = 0;
        for (int j = 0; j <= m; ++j)
            coefficient += kShares[m][j] * power[j];
        range = hullOf(range, {coefficient, coefficient});
    }
    return range;
}

// ds/du and d²s/du² of the table on the part [a, b] of its interval k, where s is a quintic in t = (u - u_k) / h.
TableBounds tableOn(const SplineHalt& halt, int k, double a, double b) {
    const double h = halt.parameter[k + 1] - halt.parameter[k];
    const auto c = intervalOf(halt, k);
    return {(1 / h) * polynomialRange<4>({c[1], 2 * c[2], 3 * c[3], 4 * c[4], 5 * c[5]}, a, b),
            (1 / square(h)) * polynomialRange<3>({2 * c[2], 6 * c[3], 12 * c[4], 20 * c[5]}, a, b)};
}

// The same between two parameters; with `whole`, over the whole intervals that the range touches, which are bounded
// once.
bool tableBetween(Look& look, double from, double to, bool whole, TableBounds& bounds) {
    const SplineHalt& halt = look.halt;
    const std::span<const double> parameters(halt.parameter.data(), halt.nodes);
    const auto intervalAt = [&](double u) {
        const auto above = std::ranges::upper_bound(parameters, u) - parameters.begin();
        return std::clamp(static_cast<int>(above) - 1, 0, halt.nodes - 2);
    };
    const int first = intervalAt(from);
    const int last = intervalAt(to);
    for (int k = first; k <= last; ++k) {
        TableBounds part;
        if (whole) {
            if (!look.bounded[k])
                look.intervals[k] = tableOn(halt, k, 0, 1);
            look.bounded[k] = true;
            part = look.intervals[k];
        } else {
            const double h = halt.parameter[k + 1] - halt.parameter[k];
            const double a = std::clamp((from - halt.parameter[k]) / h, 0.0, 1.0);
            const double b = k == last ? std::clamp((to - halt.parameter[k]) / h, a, 1.0) : 1.0;
            part = tableOn(halt, k, a, b);
        }
        bounds.slope = k == first ? part.slope : hullOf(bounds.slope, part.slope);
        bounds.bend = k == first ? part.bend : hullOf(bounds.bend, part.bend);
    }
    return bounds.slope.low > 0 && allFinite(bounds.slope.high, bounds.bend.low, bounds.bend.high);
}

// How hard a way may brake at a constant deceleration b if an acceleration b `along` + `across` is to stay within
// `bound` for every value of the two ranges.
double roomWithin(const Interval& along, const Interval& across, double bound, double room) {
    if (along.high > 0)
        room = std::min(room, std::max((bound + across.low) / along.high, 0.0));
    if (along.low < 0)
        room = std::min(room, std::max((bound - across.high) / -along.low, 0.0));
    return room;
}

// Whether every coordinate's acceleration keeps the bound at every time between two moments. With the way s(t) and the
// table's s(u), the parameter runs at u' = s' / S' and u'' = s'' / S' - S'' s'² / S'³, so that the acceleration
// C' u'' + C'' u'² is s'' C' / S' + s'² (C'' / S'² - S'' C' / S'³): the braking along the curve and the turning across
// it. Where the bound cannot decide, `room` gets the braking that it would allow.
bool keepsTheBoundBetween(Look& look, const Moment& before, const Moment& after, bool tight, double& room) {
    const PaceBounds pace = paceBetween(look.halt, before, after);
    TableBounds table;
    CurveBounds curve;
    if (!tableBetween(look, before.u, after.u, !tight, table) ||
        !boundDerivatives(look.path, before.u, after.u, curve, tight ? nullptr : &look.spans)) {
        room = 0;
        return false;
    }
    bool keeps = true;
    for (int i = 0; i < look.path.dimension; ++i) {
        const Interval along = curve.tangent[i] / table.slope;
        const Interval across = squareOf(pace.speed) * (curve.bend[i] / squareOf(table.slope) -
                                                        table.bend * curve.tangent[i] / cubeOf(table.slope));
        if ((pace.acceleration * along + across).magnitude() > look.bound) {
            keeps = false;
            room = roomWithin(along, across, look.bound, room);
        }
    }
    return keeps;
}

// Between two moments the halt is bounded; where the bound cannot decide, it looks at the moment between them, as
// finely as the depth allows. What the finest bound still cannot decide counts as beyond the bound.
bool lookBetween(Look& look, const Moment& before, const Moment& after, int depth) {
    if (look.passesTheBound)
        return true;
    // The room that the cheap bound leaves is too narrow where only the tight one decides.
    double cheapRoom = look.room;
    double room = look.room;
    const bool keeps = keepsTheBoundBetween(look, before, after, false, cheapRoom) ||
                       keepsTheBoundBetween(look, before, after, true, room);
    if (keeps || depth == 0) {
        if (!keeps) {
            look.unproven = true;
            look.room = room;
        }
        return true;
    }
    Moment middle;
    return lookAt(look, (before.time + after.time) / 2, middle) && lookBetween(look, before, middle, depth - 1) &&
           lookBetween(look, middle, after, depth - 1);
}

// The hardest braking along the curve, up to `braking`, that keeps every coordinate's acceleration within `bound`
// over the halt; 0 where the halt as planned passes the bound.
double roomForBraking(const SplinePathRecord& path, SplineHalt& halt, double bound, double braking, KnownSpans& spans) {
    Look look{path, halt, bound, braking, false, false, spans, {}, {}, {}};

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
    if (!lookBetween(look, before, restOf(halt), kRefinements) || look.passesTheBound)
        return 0;
    // A halt that its bound cannot prove is refused, though the room at its moments may be enough.
    return look.unproven ? std::min(look.room, kAim * braking) : look.room;
}

}  // namespace

bool planHalt(const SplinePathRecord& path, const KinematicState& u, const Sample& start, const MoveLimits& limits,
              double groupAcceleration, SplineHalt& halt) {
    CurveState state;
    SpanReciprocals known;
    if (!curveAt(path, u.position, state, known))
        return false;
    KnownSpans spans;
    const KinematicState along = {0, state.speed() * u.velocity,
                                  state.speedChange() * square(u.velocity) + state.speed() * u.acceleration};
    const double bound = std::max({limits.dmax, groupAcceleration, largestMagnitude(start.accelerations(), start.n)});
    const double hardest = std::max(limits.dmax, groupAcceleration);
    // The table is kept while it reaches far enough.
    const auto tabulated = [&] {
        const double way = evaluateProfile(halt.pace, endOfHalt(halt)).position;
        return (halt.nodes > 0 && halt.way[halt.nodes - 1] >= way) ||
               tabulateFor(path, u.position, way, state.speed(), {topSpeedOf(halt.pace), limits.dmax}, halt);
    };
    // The jerk along the curve leaves room for what the curve adds to each coordinate's; that changes a little with
    // the pace.
    const auto planAt = [&](double deceleration) {
        MoveLimits braking = limits;
        braking.dmax = deceleration;
        halt.pace = paceOf(along, braking);
        if (!tabulated())
            return false;
        for (int pass = 0; pass < kJerkPasses && hasJerkLimit(braking); ++pass) {
            const double room = jerkRoomOf(path, halt, limits.jmax);
            if (!(room > 0))
                return false;
            if (room >= braking.jmax)
                break;
            braking.jmax = kJerkAim * room;
            halt.pace = paceOf(along, braking);
            if (!tabulated())
                return false;
        }
        return true;
    };
    if (!planAt(limits.dmax))
        return false;
    // The softest braking between a softer one and a harder one for which `fits` holds, to a share of itself: the two
    // may lie orders of magnitude apart.
    const auto softestBetween = [&](double tooSoft, double hard, int halvings, const auto& fits) {
        for (int i = 0; i < halvings; ++i) {
            const double middle = std::sqrt(tooSoft * hard);
            (fits(middle) ? hard : tooSoft) = middle;
        }
        return hard;
    };
    // Planned at `braking`, the halt keeps the bound.
    const auto keepsTheBound = [&](double braking) {
        return planAt(braking) && roomForBraking(path, halt, bound, braking, spans) >= braking;
    };
    // Where the curve ahead turns so sharply that no braking within the deceleration keeps the bound, a harder one up
    // to the group's own acceleration passes the bend slower. Where none does, the path's own law, which keeps the
    // bound, runs on to its end.
    const auto brakeHarder = [&] {
        return hardest > limits.dmax && keepsTheBound(hardest) &&
               planAt(softestBetween(limits.dmax, hardest, kHarderHalvings, keepsTheBound));
    };
    // A softer braking leaves more room for the turning, but passes the bends faster, and needs more of the curve.
    const auto softened = [&] {
        double deceleration = limits.dmax;
        double room = planAt(deceleration) ? roomForBraking(path, halt, bound, deceleration, spans) : 0;
        for (int attempt = 0; attempt < kAttempts && room < deceleration; ++attempt) {
            const double softer = kAim * room;
            if (!(softer > 0))
                return false;
            if (!planAt(softer))
                return keepsTheBound(softestBetween(softer, deceleration, kAttempts, planAt));
            deceleration = softer;
            room = roomForBraking(path, halt, bound, deceleration, spans);
        }
        return room >= deceleration;
    };
    return softened() || brakeHarder();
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
