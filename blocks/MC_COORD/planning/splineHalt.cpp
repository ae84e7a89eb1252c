// A halt on a path: the way along the curve brakes as a line would, and the curve's parameter follows that way.
//
// The way s(t) is the braking profile of a line, so its deceleration and jerk hold at every instant, not only where
// someone looks. The curve's own parameter is found from the way through a table of s(u), which is interpolated
// smoothly to its second derivative; the points are always the curve's own.
#include "blocks/MC_COORD/planning/splineHalt.hpp"

#include <limits>

#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kSpacing = 1e-4;     // in u, of the central differences
constexpr int kTurningSamples = 64;   // over the halt's time, where the turning across the curve is weighed
constexpr int kAttempts = 8;          // to find the deceleration that leaves room for the turning
constexpr double kAim = 0.995;        // of that room, for the turning between the samples
constexpr double kWayMargin = 0.1;    // the table reaches this share beyond the way that the halt needs
constexpr int kNewtonSteps = 8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

constexpr double cube(double value) {
    return value * value * value;
}

// The curve at u with its derivatives by u.
struct CurveState {
    int n = 0;
    Coords tangent{};  // dC/du
    Coords bend{};     // d²C/du²

    double speed() const { return length(tangent.data(), n); }  // ds/du
    double speedChange() const { return dot(tangent.data(), bend.data(), n) / speed(); }
    double curvature() const {
        const double along = dot(tangent.data(), bend.data(), n);
        const double area = square(speed()) * dot(bend.data(), bend.data(), n) - square(along);
        return std::sqrt(std::max(area, 0.0)) / cube(speed());
    }
};

bool curveAt(const SplinePathRecord& path, double u, CurveState& state) {
    Coords point;
    Coords before;
    Coords after;
    if (GetSpinePoint(path, u, point.data()) || GetSpinePoint(path, u - kSpacing, before.data()) ||
        GetSpinePoint(path, u + kSpacing, after.data()))
        return false;
    state.n = path.dimension;
    for (int i = 0; i < state.n; ++i) {
        state.tangent[i] = (after[i] - before[i]) / (2 * kSpacing);
        state.bend[i] = (after[i] + before[i] - 2 * point[i]) / square(kSpacing);
    }
    return std::isfinite(state.speed());
}

// The way from `from` to `to`, by three-point Gauss-Legendre: exact to the fifth degree in u.
double wayBetween(const SplinePathRecord& path, double from, double to) {
    constexpr double kOffset = 0.7745966692414834;  // sqrt(3/5)
    constexpr std::array<std::pair<double, double>, 3> kNodes = {
        {{-kOffset, 5.0 / 9}, {0, 8.0 / 9}, {kOffset, 5.0 / 9}}};
    const double middle = (from + to) / 2;
    const double half = (to - from) / 2;
    double way = 0;
    for (const auto& [offset, weight] : kNodes) {
        CurveState state;
        if (!curveAt(path, middle + offset * half, state))
            return kNaN;
        way += weight * state.speed();
    }
    return way * half;
}

bool tabulate(const SplinePathRecord& path, double from, double to, SplineHalt& halt) {
    if (!(to > from))
        return false;
    halt.nodes = kHaltNodes;
    for (int k = 0; k < kHaltNodes; ++k) {
        const double u = k + 1 == kHaltNodes ? to : from + (to - from) * k / (kHaltNodes - 1);
        CurveState state;
        if (!curveAt(path, u, state) || !(state.speed() > 0))
            return false;
        halt.parameter[k] = u;
        halt.way[k] = k == 0 ? 0 : halt.way[k - 1] + wayBetween(path, halt.parameter[k - 1], u);
        halt.speed[k] = state.speed();
        halt.bend[k] = state.speedChange();
        if (!std::isfinite(halt.way[k]) || !std::isfinite(halt.bend[k]) || (k > 0 && !(halt.way[k] > halt.way[k - 1])))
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
    const double rate = h / q.velocity;                         // du/ds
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

// The table reaches a little beyond the halt's way, or to the curve's end.
bool tabulateFor(const SplinePathRecord& path, double from, double way, SplineHalt& halt) {
    if (!tabulate(path, from, 1, halt) || halt.way[halt.nodes - 1] < way)
        return false;
    const double reach = parameterByWay(halt, {way}).position;
    return tabulate(path, from, std::min(1.0, reach + kWayMargin * (reach - from) + kSpacing), halt) &&
           halt.way[halt.nodes - 1] >= way;
}

// The strongest turning acceleration v² k across the curve while the halt runs.
double hardestTurning(const SplinePathRecord& path, SplineHalt& halt) {
    const double end = endOfHalt(halt);
    double hardest = 0;
    for (int j = 0; j <= kTurningSamples; ++j) {
        const KinematicState way = evaluateProfile(halt.pace, end * j / kTurningSamples);
        CurveState state;
        if (!curveAt(path, parameterByWay(halt, way).position, state))
            return kInfinity;
        hardest = std::max(hardest, square(way.velocity) * state.curvature());
    }
    return hardest;
}

}  // namespace

bool planHalt(const SplinePathRecord& path, const KinematicState& u, const Sample& start, MoveLimits limits,
              SplineHalt& halt) {
    CurveState state;
    if (!curveAt(path, u.position, state))
        return false;
    const KinematicState along = {0, state.speed() * u.velocity,
                                  state.speedChange() * square(u.velocity) + state.speed() * u.acceleration};
    const double budget = std::max(limits.dmax, length(start.accelerations(), start.n));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        halt.pace = paceOf(along, limits);
        const double way = evaluateProfile(halt.pace, endOfHalt(halt)).position;
        if (!tabulateFor(path, u.position, way, halt))
            return false;
        const double turning = hardestTurning(path, halt);
        const double room = turning < budget ? std::sqrt(square(budget) - square(turning)) : 0;
        // Where the turning alone takes all, braking as hard as allowed lowers it soonest.
        if (limits.dmax <= room || !(room > 0) || attempt + 1 == kAttempts)
            break;
        limits.dmax = kAim * room;
    }
    return true;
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
