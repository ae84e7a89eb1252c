// A polynomial is monotonic between the roots of its derivative, so those bracket its own roots. No coefficient is
// ever judged by its size, which would depend on the units.
#include "blocks/MC_SINGLE/trajectory/polynomialRoots.hpp"

#include <algorithm>
#include <cmath>

namespace qor {
namespace {

constexpr double kCancellation = 1e-13;
constexpr double kLastStep = 1e-6;  // the error after a step this small is its cube
constexpr int kMaxIterations = 100;

template <std::size_t Degree>
Polynomial derivativeOf(const Polynomial& polynomial) {
    Polynomial derivative{};
    for (std::size_t power = 1; power <= Degree; ++power)
        derivative[power - 1] = static_cast<double>(power) * polynomial[power];
    return derivative;
}

template <std::size_t Degree>
double valueAt(const Polynomial& polynomial, double x) {
    double value = polynomial[Degree];
#pragma GCC unroll 4
    for (std::size_t power = Degree; power > 0; --power)
        value = value * x + polynomial[power - 1];
    return value;
}

struct Sample {
    double x;
    double value;  // exactly 0 where x counts as a root
};

template <std::size_t Degree>
inline Sample sampleAt(const Polynomial& polynomial, double x) {
    double magnitude = std::abs(polynomial[Degree]);
#pragma GCC unroll 4
    for (std::size_t power = Degree; power > 0; --power)
        magnitude = magnitude * std::abs(x) + std::abs(polynomial[power - 1]);
    const double value = valueAt<Degree>(polynomial, x);
    return {x, std::abs(value) <= kCancellation * magnitude ? 0 : value};
}

// The one root between two samples of opposite sign, by Laguerre's method: it converges cubically, and is exact for
// a quadratic. A step that would leave the bracket halves it instead.
template <std::size_t Degree>
double mcLaguerre(const Polynomial& polynomial, const Sample& left, const Sample& right) {
    constexpr double n = Degree;
    const Polynomial first = derivativeOf<Degree>(polynomial);
    const Polynomial second = derivativeOf<Degree - 1>(first);
    const double rising = right.value > 0 ? 1 : -1;
    double lo = left.x;
    double hi = right.x;
    double x = (lo + hi) / 2;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const double value = valueAt<Degree>(polynomial, x);
        const double slope = valueAt<Degree - 1>(first, x);
        const double bend = valueAt<Degree - 2>(second, x);
        const double radicand = (n - 1) * ((n - 1) * slope * slope - n * value * bend);
        const double step = n * value / (slope + rising * std::sqrt(std::max(radicand, 0.0)));
        if (std::abs(step) <= kLastStep * std::abs(x) && std::abs(bend * step) <= kLastStep * std::abs(slope))
            return std::clamp(x - step, lo, hi);

        const bool beyond = rising * value > 0;
        lo = beyond ? lo : x;
        hi = beyond ? x : hi;
        const double next = x - step > lo && x - step < hi ? x - step : (lo + hi) / 2;
        if (next == x)
            break;
        x = next;
    }
    return x;
}

// The one root of a quadratic between two samples of opposite sign, from the form of the roots that keeps its
// digits, polished by a step of Newton's method against the cancellation in the discriminant.
double rootOfQuadratic(const Polynomial& polynomial, const Sample& left, const Sample& right) {
    const double b = polynomial[1];
    const double discriminant = b * b - 4 * polynomial[2] * polynomial[0];
    const double q = -(b + std::copysign(std::sqrt(std::max(discriminant, 0.0)), b)) / 2;
    const double first = q / polynomial[2];
    const double second = q != 0 ? polynomial[0] / q : first;
    const auto outside = [&](double x) { return std::max({left.x - x, x - right.x, 0.0}); };
    double x = std::clamp(outside(first) <= outside(second) ? first : second, left.x, right.x);
    const double slope = b + 2 * polynomial[2] * x;
    if (slope != 0)
        x = std::clamp(x - valueAt<2>(polynomial, x) / slope, left.x, right.x);
    return x;
}

// Descartes' rule: the roots above `lo` are no more than the changes of sign in the coefficients about that point.
template <std::size_t Degree>
bool hasAtMostOneRootAbove(Polynomial polynomial, double lo) {
    int changes = 0;
#pragma GCC unroll 4
    for (std::size_t done = 0; done < Degree; ++done) {
#pragma GCC unroll 4
        for (std::size_t power = Degree; power > done; --power)
            polynomial[power - 1] += lo * polynomial[power];
    }
#pragma GCC unroll 4
    for (std::size_t power = 0; power < Degree; ++power)
        changes += (polynomial[power] < 0) != (polynomial[power + 1] < 0);
    return changes <= 1;
}

template <std::size_t Degree>
Roots rootsOf(const Polynomial& polynomial, double lo, double hi) {
    Roots roots;
    const auto found = [&roots](double root) {
        if (roots.count < Degree)
            roots.values[roots.count++] = root;
    };
    Sample left = sampleAt<Degree>(polynomial, lo);
    if (left.value == 0)
        found(lo);

    const auto searchUpTo = [&](double x) {
        if (x <= left.x)
            return;
        const Sample right = sampleAt<Degree>(polynomial, x);
        if (right.value == 0) {
            found(x);
        } else if (left.value != 0 && (left.value < 0) != (right.value < 0)) {
            if constexpr (Degree == 1)
                found(std::clamp(-polynomial[0] / polynomial[1], lo, hi));
            else if constexpr (Degree == 2)
                found(rootOfQuadratic(polynomial, left, right));
            else
                found(mcLaguerre<Degree>(polynomial, left, right));
        }
        left = right;
    };
    if constexpr (Degree > 1) {
        if (left.value == 0 || !hasAtMostOneRootAbove<Degree>(polynomial, lo)) {
            for (const double stationary : rootsOf<Degree - 1>(derivativeOf<Degree>(polynomial), lo, hi))
                searchUpTo(stationary);
        }
    }
    searchUpTo(hi);
    return roots;
}

}  // namespace

Roots mcPolyRealRoots(const Polynomial& polynomial, double lo, double hi) {
    if (!(lo <= hi))
        return {};
    if (polynomial[4] != 0)
        return rootsOf<4>(polynomial, lo, hi);
    if (polynomial[3] != 0)
        return rootsOf<3>(polynomial, lo, hi);
    if (polynomial[2] != 0)
        return rootsOf<2>(polynomial, lo, hi);
    if (polynomial[1] != 0)
        return rootsOf<1>(polynomial, lo, hi);
    return {};
}

}  // namespace qor
