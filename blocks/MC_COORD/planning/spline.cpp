// Paths: a rational B-spline, run through at the pace of its own time law.
#include "blocks/MC_COORD/planning/spline.hpp"

#include <limits>
#include <numeric>
#include <utility>

#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/splineHalt.hpp"
#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kReach = 0.001 + 1e-6;  // how far beyond 0 and 1 the curve is evaluated

using Basis = std::array<double, kSplineOrder>;

// The last knot not above u, among those that begin a piece of the curve.
int knotSpan(const SplinePathRecord& path, double u) {
    const auto inner = path.knots.subspan(kSplineOrder, path.weights.size() - kSplineOrder);
    return kSplineDegree + static_cast<int>(std::ranges::upper_bound(inner, u) - inner.begin());
}

const SpanReciprocals& reciprocalsOf(const SplinePathRecord& path, int span, SpanReciprocals& known) {
    if (known.span == span)
        return known;
    known.span = span;
    for (int degree = 1; degree <= kSplineDegree; ++degree)
        for (int k = 0; k < degree; ++k)
            known.byDegree[degree][k] = 1 / (path.knots[span + 1 + k] - path.knots[span + 1 - degree + k]);
    return known;
}

// The shares N(i, p-1) / (t(i+p) - t(i)) of the recurrence's last two steps, p = degree - 1 and degree: the
// derivatives of the basis functions are their differences.
using LastShares = std::array<Basis, 2>;

// One step of the Cox-de Boor recurrence, from the basis functions of the degree below to those of `degree`. The
// degree is a constant, so that the step unrolls.
template <int degree>
void raiseBasis(const SplinePathRecord& path, const SpanReciprocals& reciprocals, double u, Basis& basis, Basis& left,
                Basis& right, LastShares* shares) {
    const int span = reciprocals.span;
    left[degree] = u - path.knots[span + 1 - degree];
    right[degree] = path.knots[span + degree] - u;
    double carried = 0;
    for (int k = 0; k < degree; ++k) {
        const double share = basis[k] * reciprocals.byDegree[degree][k];
        if constexpr (degree >= kSplineDegree - 1) {
            if (shares)
                (*shares)[degree - (kSplineDegree - 1)][k] = share;
        }
        basis[k] = carried + right[k + 1] * share;
        carried = left[degree - k] * share;
    }
    basis[degree] = carried;
}

// The basis functions that are not 0 on the span, by the Cox-de Boor recurrence.
Basis basisAt(const SplinePathRecord& path, const SpanReciprocals& reciprocals, double u,
              LastShares* shares = nullptr) {
    Basis basis = {1};
    Basis left;
    Basis right;
    [&]<int... below>(std::integer_sequence<int, below...>) {
        (raiseBasis<below + 1>(path, reciprocals, u, basis, left, right, shares), ...);
    }
    (std::make_integer_sequence<int, kSplineDegree>{});
    return basis;
}

// N'(k, p) = p (share(k-1) - share(k)), where the shares are those of the step to degree p, or of the derivatives
// for the next derivative; a share beyond the ends is 0.
Basis slopeOf(const Basis& shares, int degree) {
    Basis slope{};
    for (int k = 0; k <= degree; ++k)
        slope[k] = degree * ((k > 0 ? shares[k - 1] : 0) - (k < degree ? shares[k] : 0));
    return slope;
}

int pointOn(const SplinePathRecord& path, double u, SpanReciprocals& known, double* point);

bool isInReach(double u) {
    return u >= -kReach && u <= 1 + kReach;
}

}  // namespace

int curveWithDerivatives(const SplinePathRecord& path, double u, double* point, double* tangent, double* bend,
                         SpanReciprocals* known) {
    if (!isInReach(u))
        return kErrInvalidKind;
    const int span = knotSpan(path, u);
    const size_t first = span - kSplineDegree;
    SpanReciprocals ownSpan;
    const SpanReciprocals& reciprocals = reciprocalsOf(path, span, known ? *known : ownSpan);
    LastShares shares;
    Basis basis = basisAt(path, reciprocals, u, &shares);
    Basis slope = slopeOf(shares[1], kSplineDegree);
    Basis curving{};
    if (bend) {
        Basis bendShares = slopeOf(shares[0], kSplineDegree - 1);
        for (int k = 0; k < kSplineDegree; ++k)
            bendShares[k] *= reciprocals.byDegree[kSplineDegree][k];
        curving = slopeOf(bendShares, kSplineDegree);
    }
    // The curve is A / W, with A the weighted sum of the points and W that of the weights.
    double w0 = 0;
    double w1 = 0;
    double w2 = 0;
    for (int k = 0; k < kSplineOrder; ++k) {
        const double weight = path.weights[first + k];
        w0 += basis[k] *= weight;
        w1 += slope[k] *= weight;
        w2 += curving[k] *= weight;
    }
    const double perWeight = 1 / w0;
    for (int i = 0; i < path.dimension; ++i) {
        const double* points = &path.controlPoints[i * path.weights.size() + first];
        point[i] = dot(basis.data(), points, kSplineOrder) * perWeight;
        tangent[i] = (dot(slope.data(), points, kSplineOrder) - w1 * point[i]) * perWeight;
        if (bend)
            bend[i] = (dot(curving.data(), points, kSplineOrder) - 2 * w1 * tangent[i] - w2 * point[i]) * perWeight;
        if (!allFinite(point[i], tangent[i], bend ? bend[i] : 0))
            return kErrInvalidKind;
    }
    return kOk;
}

namespace {

int pointOn(const SplinePathRecord& path, double u, SpanReciprocals& known, double* point) {
    if (!isInReach(u))
        return kErrInvalidKind;
    const int span = knotSpan(path, u);
    const size_t first = span - kSplineDegree;
    Basis weighted = basisAt(path, reciprocalsOf(path, span, known), u);
    double total = 0;
    for (int k = 0; k < kSplineOrder; ++k) {
        weighted[k] *= path.weights[first + k];
        total += weighted[k];
    }
    for (int i = 0; i < path.dimension; ++i) {
        point[i] = dot(weighted.data(), &path.controlPoints[i * path.weights.size() + first], kSplineOrder) / total;
        if (!std::isfinite(point[i]))
            return kErrInvalidKind;
    }
    return kOk;
}

}  // namespace

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The weighted points w P and the weight w of the curve's homogeneous form, which is a polynomial on each span, or
// their derivatives by u.
struct Homogeneous {
    Coords weighted{};
    double weight = 0;
};

using Homogeneous4 = std::array<Homogeneous, kSplineOrder>;

// One step of de Boor's recurrence at `u`, from `level` - 1 to `level`, on the points of a span of a spline of
// `degree` on the curve's knots: the curve's own, or that of its derivatives.
void deBoorLevel(const SplinePathRecord& path, const SpanReciprocals& reciprocals, int degree, int level, double u,
                 int n, Homogeneous4& points) {
    const int span = reciprocals.span;
    for (int j = degree; j >= level; --j) {
        const double share = (u - path.knots[span - degree + j]) * reciprocals.byDegree[degree + 1 - level][j - level];
        Homogeneous& point = points[j];
        const Homogeneous& below = points[j - 1];
        for (int i = 0; i < n; ++i)
            point.weighted[i] = below.weighted[i] + share * (point.weighted[i] - below.weighted[i]);
        point.weight = below.weight + share * (point.weight - below.weight);
    }
}

// The span's polynomial of `degree` on [a, b] in Bernstein form: coefficient m is its blossom at a taken degree - m
// times and at b taken m times, so that the steps at a are shared. The range of the polynomial on [a, b] lies
// within that of its coefficients.
Homogeneous4 bernsteinOn(const SplinePathRecord& path, const SpanReciprocals& reciprocals, int degree, Homogeneous4 atA,
                         double a, double b) {
    Homogeneous4 form;
    for (int m = degree; m >= 0; --m) {
        Homogeneous4 atB = atA;
        for (int level = degree - m + 1; level <= degree; ++level)
            deBoorLevel(path, reciprocals, degree, level, b, path.dimension, atB);
        form[m] = atB[degree];
        if (m > 0)
            deBoorLevel(path, reciprocals, degree, degree - m + 1, a, path.dimension, atA);
    }
    return form;
}

// The points of the derivative of a spline of `degree` on a span: degree (P(j+1) - P(j)) / (t(j+degree+1) - t(j+1)).
Homogeneous4 derivativeOf(const SpanReciprocals& reciprocals, int degree, const Homogeneous4& points, int n) {
    Homogeneous4 slopes;
    for (int j = 0; j < degree; ++j) {
        const double factor = degree * reciprocals.byDegree[degree][j];
        for (int i = 0; i < n; ++i)
            slopes[j].weighted[i] = factor * (points[j + 1].weighted[i] - points[j].weighted[i]);
        slopes[j].weight = factor * (points[j + 1].weight - points[j].weight);
    }
    return slopes;
}

template <typename Coefficient>
Interval rangeOf(const Homogeneous4& form, int degree, Coefficient coefficient) {
    Interval range = {kInfinity, -kInfinity};
    for (int m = 0; m <= degree; ++m)
        range = hullOf(range, {coefficient(form[m]), coefficient(form[m])});
    return range;
}

// The derivatives of C = A / W on the part [a, b] of one span: C' = (A' - W' C) / W and C'' = (A'' - 2 W' C' - W'' C)
// / W, with C itself within the hull of the part's points, as its weights are positive.
bool boundPiece(const SplinePathRecord& path, const SpanReciprocals& reciprocals, double a, double b, bool wholeSpan,
                bool first, CurveBounds& bounds) {
    const int n = path.dimension;
    const size_t points = path.weights.size();
    const size_t firstPoint = reciprocals.span - kSplineDegree;
    Homogeneous4 control;
    for (int k = 0; k < kSplineOrder; ++k) {
        const double weight = path.weights[firstPoint + k];
        control[k].weight = weight;
        for (int i = 0; i < n; ++i)
            control[k].weighted[i] = weight * path.controlPoints[i * points + firstPoint + k];
    }
    const Homogeneous4 slopes = derivativeOf(reciprocals, kSplineDegree, control, n);
    const Homogeneous4 bends = derivativeOf(reciprocals, kSplineDegree - 1, slopes, n);
    // On the whole span a spline lies within the hull of its points there; on a part of it, within that of the part's
    // Bernstein coefficients, which is tighter.
    const Homogeneous4 value = wholeSpan ? control : bernsteinOn(path, reciprocals, kSplineDegree, control, a, b);
    const Homogeneous4 slope = wholeSpan ? slopes : bernsteinOn(path, reciprocals, kSplineDegree - 1, slopes, a, b);
    const Homogeneous4 bend = wholeSpan ? bends : bernsteinOn(path, reciprocals, kSplineDegree - 2, bends, a, b);
    const auto weightOf = [](const Homogeneous& h) { return h.weight; };
    const Interval weight = rangeOf(value, kSplineDegree, weightOf);
    const Interval weightSlope = rangeOf(slope, kSplineDegree - 1, weightOf);
    const Interval weightBend = rangeOf(bend, kSplineDegree - 2, weightOf);
    if (!(weight.low > 0))
        return false;
    for (int i = 0; i < n; ++i) {
        const auto weightedOf = [i](const Homogeneous& h) { return h.weighted[i]; };
        const Interval point =
            rangeOf(value, kSplineDegree, [i](const Homogeneous& h) { return h.weighted[i] / h.weight; });
        const Interval tangent = (rangeOf(slope, kSplineDegree - 1, weightedOf) - weightSlope * point) / weight;
        const Interval curving =
            (rangeOf(bend, kSplineDegree - 2, weightedOf) - 2.0 * (weightSlope * tangent) - weightBend * point) /
            weight;
        if (!allFinite(tangent.low, tangent.high, curving.low, curving.high))
            return false;
        bounds.tangent[i] = first ? tangent : hullOf(bounds.tangent[i], tangent);
        bounds.bend[i] = first ? curving : hullOf(bounds.bend[i], curving);
    }
    return true;
}

}  // namespace

namespace {

// The bounds of a whole span, from the points that it takes.
const CurveBounds* boundsOfSpan(const SplinePathRecord& path, int span, KnownSpans& known) {
    for (int k = 0; k < KnownSpans::kKept; ++k)
        if (known.span[k] == span)
            return &known.bounds[k];
    const int k = known.next;
    SpanReciprocals reciprocals;
    if (!boundPiece(path, reciprocalsOf(path, span, reciprocals), 0, 0, true, true, known.bounds[k]))
        return nullptr;
    known.span[k] = span;
    known.next = (k + 1) % KnownSpans::kKept;
    return &known.bounds[k];
}

}  // namespace

bool boundDerivatives(const SplinePathRecord& path, double from, double to, CurveBounds& bounds,
                      KnownSpans* wholeSpans) {
    from = std::max(from, -kReach);
    to = std::min(to, 1 + kReach);
    if (!(to >= from))
        return false;
    // Beyond the curve's ends the end spans go on as polynomials, which their points do not hold.
    const bool whole = wholeSpans && from >= 0 && to <= 1;
    const int first = knotSpan(path, from);
    const int last = knotSpan(path, to);
    SpanReciprocals known;
    for (int span = first; span <= last; ++span) {
        if (whole) {
            const CurveBounds* spanBounds = boundsOfSpan(path, span, *wholeSpans);
            if (!spanBounds)
                return false;
            for (int i = 0; i < path.dimension; ++i) {
                bounds.tangent[i] =
                    span == first ? spanBounds->tangent[i] : hullOf(bounds.tangent[i], spanBounds->tangent[i]);
                bounds.bend[i] = span == first ? spanBounds->bend[i] : hullOf(bounds.bend[i], spanBounds->bend[i]);
            }
            continue;
        }
        const double a = span == first ? from : path.knots[span];
        const double b = span == last ? to : path.knots[span + 1];
        if (!boundPiece(path, reciprocalsOf(path, span, known), a, b, false, span == first, bounds))
            return false;
    }
    return true;
}

int GetSpinePoint(const SplinePathRecord& path, double u, double* point) {
    SpanReciprocals known;
    return pointOn(path, u, known, point);
}

namespace {

// u and its time derivatives, `elapsed` into an interval.
KinematicState polynomialAt(std::span<const double> coefficients, double elapsed, double duration) {
    static_assert(kSplineOrder == kQuinticCoefficients);
    const auto [value, slope, bend] = quinticAt(coefficients.data(), elapsed / duration);
    return {value, slope / duration, bend / square(duration)};
}

bool halts(const SplinePlan& spline) {
    return spline.halt.nodes > 0;
}

double endOfLaw(const SplinePlan& spline) {
    return halts(spline) ? endOfHalt(spline.halt) : spline.path.breakpoints.back();
}

KinematicState parameterAt(SplinePlan& spline, double time) {
    if (halts(spline))
        return parameterOnHalt(spline.halt, spline.startTime + time);
    const double x = std::min(spline.startTime + time, endOfLaw(spline));
    const std::span<const double> times = spline.path.breakpoints;
    const auto inner = times.subspan(1, times.size() - 2);
    const size_t interval = std::ranges::lower_bound(inner, x) - inner.begin();
    return polynomialAt(spline.path.coefficients.subspan(interval * kSplineOrder, kSplineOrder),
                        std::max(x - times[interval], 0.0), times[interval + 1] - times[interval]);
}

bool differs(const double* a, const double* b, int i, double tolerance) {
    return !(std::abs(a[i] - b[i]) <= tolerance);
}

int refuseJump(const char* quantity, const double* curve, const double* start, int n) {
    const Vector3 wanted = loadVector3(curve, n);
    const Vector3 present = loadVector3(start, n);
    blkPrintf("mcComputeSpline step %s sva=[%lf %lf %lf] start=[%lf %lf %lf]\n", quantity, wanted.x, wanted.y, wanted.z,
              present.x, present.y, present.z);
    return kErrWouldJump;
}

int checkJoint(const GroupSettings& settings, const Sample& curve, const Sample& start) {
    for (int i = 0; i < start.n; ++i) {
        if (differs(curve.positions(), start.positions(), i, settings.groupStep * settings.groupMaxVelocity))
            return refuseJump("position", curve.positions(), start.positions(), start.n);
        if (differs(curve.velocities(), start.velocities(), i, settings.groupStep * settings.groupMaxAcceleration))
            return refuseJump("velocity", curve.velocities(), start.velocities(), start.n);
    }
    return kOk;
}

}  // namespace

int sampleOfCurve(const SplinePathRecord& path, const KinematicState& u, Sample& out, SpanReciprocals* known) {
    Coords tangent;
    Coords bend;
    if (const int code = curveWithDerivatives(path, u.position, out.data(), tangent.data(), bend.data(), known))
        return code;
    for (int i = 0; i < out.n; ++i) {
        out.velocity(i) = u.velocity * tangent[i];
        out.acceleration(i) = square(u.velocity) * bend[i] + u.acceleration * tangent[i];
        out.fourth(i) = 0;
    }
    return kOk;
}

int RealizeSpline(double time, SplinePlan& spline, Sample& out) {
    if (const int code = sampleOfCurve(spline.path, parameterAt(spline, time), out, nullptr)) {
        blkPrintf("RealizeSpline: GetSpinePoint() FAILED (code=%i)\n", code);
        return code;
    }
    return spline.startTime + time >= endOfLaw(spline) ? kPlanEnded : kOk;
}

int ComputeSpline(const GroupSettings& settings, const Sample& start, GroupCommand& command, GroupPlan& plan) {
    SplinePlan spline;
    spline.path = command.slot.path;
    if (spline.path.dimension != start.n)
        return kErrInvalidParameter;
    Sample first{start.n};
    if (const int code = RealizeSpline(0, spline, first); isError(code)) {
        blkPrintf("ComputeSpline: RealizeSpline() FAILED (code=%i)\n", code);
        return kErrNoSolution;
    }
    if (const int code = checkJoint(settings, first, start))
        return code;

    const auto lastInterval = spline.path.coefficients.last(kSplineOrder);
    const double end = std::accumulate(lastInterval.begin(), lastInterval.end(), 0.0);
    const bool endsOnCurve = GetSpinePoint(spline.path, end, command.slot.target.data()) == kOk;
    BLK_ASSERT(endsOnCurve);
    if (!endsOnCurve)
        command.slot.target = positionsOf(start);
    beginPlan(plan, GroupCommandKind::Path, command.word.coordSystem, start.n);
    plan.spline = spline;
    return kOk;
}

int stopAlongSpline(const GroupSettings& settings, const Sample& start, double time, const GroupCommandSlot& stop,
                    GroupPlan& plan) {
    if (isAtRest(settings, start))
        return kNothingToDo;
    SplinePlan& spline = plan.spline;
    plan.stopping = true;
    SplineHalt halt;
    const double groupAcceleration = settings.groupAccelerationFactor * settings.groupMaxAcceleration;
    if (planHalt(spline.path, parameterAt(spline, time), start, stopLimits(settings, stop), groupAcceleration, halt)) {
        spline.halt = halt;
        spline.startTime = 0;
    } else {
        spline.startTime += time;  // the curve is too short for it: the running law goes on to its end
    }
    return kOk;
}

}  // namespace qor
