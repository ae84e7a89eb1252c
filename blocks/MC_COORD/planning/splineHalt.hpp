// A halt on a path: the way along the curve brakes as a line would, and the curve's parameter follows that way.
#pragma once

#include "blocks/MC_COORD/planning/plan.hpp"

namespace qor {

// For each step of the recurrence to `degree` on a span of the curve, 1 / (t(span+1+k) - t(span+1-degree+k)): the
// knot intervals that it divides by do not depend on u, so points on one span share them. A caller that evaluates
// many points may keep them; a span of -1 has none.
struct SpanReciprocals {
    int span = -1;
    std::array<std::array<double, kSplineOrder>, kSplineOrder> byDegree;
};

// The curve's point at u.
int GetSpinePoint(const SplinePathRecord& path, double u, double* point);

// The point at u with dC/du into `tangent` and, if `bend` is given, d²C/du² into it: exactly, from the derivatives
// of the basis functions.
int curveWithDerivatives(const SplinePathRecord& path, double u, double* point, double* tangent, double* bend,
                         SpanReciprocals* known = nullptr);

// A closed range of values, with the arithmetic that keeps every value of its operands' ranges within the result.
struct Interval {
    double low = 0;
    double high = 0;

    double magnitude() const { return std::max(-low, high); }
};

inline Interval hullOf(const Interval& a, const Interval& b) {
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

inline Interval operator+(const Interval& a, const Interval& b) {
    return {a.low + b.low, a.high + b.high};
}

inline Interval operator-(const Interval& a, const Interval& b) {
    return {a.low - b.high, a.high - b.low};
}

inline Interval operator*(const Interval& a, const Interval& b) {
    const double ends[] = {a.low * b.low, a.low * b.high, a.high * b.low, a.high * b.high};
    return {std::min({ends[0], ends[1], ends[2], ends[3]}), std::max({ends[0], ends[1], ends[2], ends[3]})};
}

inline Interval operator*(double factor, const Interval& a) {
    return factor >= 0 ? Interval{factor * a.low, factor * a.high} : Interval{factor * a.high, factor * a.low};
}

// By a range that lies above 0.
inline Interval operator/(const Interval& a, const Interval& positive) {
    return a * Interval{1 / positive.high, 1 / positive.low};
}

// What dC/du and d²C/du² of each coordinate take over a range of u.
struct CurveBounds {
    std::array<Interval, kMaxCoords> tangent;
    std::array<Interval, kMaxCoords> bend;
};

// The bounds of the last few whole knot spans: a halt's planning bounds many ranges on the same few spans.
struct KnownSpans {
    static constexpr int kKept = 4;
    std::array<int, kKept> span = {-1, -1, -1, -1};
    std::array<CurveBounds, kKept> bounds;
    int next = 0;
};

// Bounds of the curve's derivatives for every u from `from` to `to`: with `wholeSpans`, cheaply from the points of
// each knot span that the range touches (within the curve's ends); else from the curve's pieces in Bernstein form on
// the part of each span that the range covers, the tighter the narrower the range. False where the curve cannot be
// bounded there (a weight that is not positive, a value that is no number).
bool boundDerivatives(const SplinePathRecord& path, double from, double to, CurveBounds& bounds,
                      KnownSpans* wholeSpans = nullptr);

// The sample at the parameter's state `u` (u, du/dt, d²u/dt²): the curve's point with its exact rates, so that the
// velocity is the derivative of the position and the acceleration that of the velocity.
int sampleOfCurve(const SplinePathRecord& path, const KinematicState& u, Sample& out, SpanReciprocals* known = nullptr);

// From the parameter's state `u` (u, du/dt, d²u/dt²) on, the way brakes to rest within the limits' deceleration and
// jerk. Braking along the curve and turning across it together keep every coordinate's acceleration within the
// group's, or within what `start` or the deceleration asks if that is more. Where the curve ahead turns too sharply
// for that, the way brakes harder, up to the group's acceleration. False if the curve ends before the halt, or if no
// braking keeps the coordinates within the bound: the path's own law runs on then.
bool planHalt(const SplinePathRecord& path, const KinematicState& u, const Sample& start, const MoveLimits& limits,
              double groupAcceleration, SplineHalt& halt);

// The parameter's state at `time` since the halt began; from its end on, at rest there.
KinematicState parameterOnHalt(SplineHalt& halt, double time);

// When the halt comes to rest.
double endOfHalt(const SplineHalt& halt);

}  // namespace qor
