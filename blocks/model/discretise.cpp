// The matrix exponential and its integral by Padé approximation, scaling and squaring.
//
// With the scaled step h and X = A·h/2 the approximant is e^(A·h) = D⁻¹·N, where D(X) = N(-X). It is carried as its
// distance from the identity, E = D⁻¹·(N - D): over a short step that distance is tiny, and adding the identity
// before the squarings would round away digits that every squaring then doubles.
#include "blocks/model/discretise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::model {
namespace {

struct Approximant {
    double errorDivisor;  // the error of order q on a step z is z^(2q+1) / errorDivisor
    double second;        // coefficients of X², X³ and X⁴ in N; those of I and X are 1
    double third;
    double fourth;
};

constexpr std::array<Approximant, kHighestPadeOrder> kApproximants = {{
    {12, 0, 0, 0},
    {720, 1.0 / 3, 0, 0},
    {100800, 0.4, 1.0 / 15, 0},
    {25401600, 3.0 / 7, 2.0 / 21, 1.0 / 105},
}};

constexpr double kFinestAccuracy = 1e-16;

// Three matrices of n rows; each has room for n columns, and for as many as there are inputs.
struct Scratch {
    Matrix first;
    Matrix second;
    Matrix third;
};

Scratch divide(std::span<double> storage, int states, int inputs) {
    const std::ptrdiff_t size = discretiseScratchSize(states, inputs) / 3;
    const auto part = [&](int index) { return Matrix{storage.data() + index * size, states, states}; };
    return {part(0), part(1), part(2)};
}

PadePlan padeScalingOrder(int order, double duration, double norm, double accuracy) {
    const double bound = std::pow(accuracy * kApproximants[order - 1].errorDivisor, 1.0 / (2 * order + 1));
    const double longestStep = std::min(bound, 1.0) / norm;
    if (!std::isfinite(duration * norm) || duration < longestStep)
        return {order, 0};
    const double excess = std::min(duration / longestStep, std::numeric_limits<double>::max());
    return {order, toInt(std::log(excess) * std::numbers::log2e + 1)};
}

// Multiplications, in units of states².
std::int64_t costOf(PadePlan plan, std::int64_t states, std::int64_t inputs) {
    const std::int64_t order = plan.order;
    const std::int64_t squarings = plan.squarings;
    return inputs * (squarings + 2) + 3 * order + states * (3 * squarings + 3 * order + 1) / 3;
}

// An even power goes into both polynomials with a positive coefficient, an odd one is passed with a negative one.
void mAddScaledPair(Matrix numerator, Matrix denominator, ConstMatrix power, double coefficient) {
    for (int column = 0; column < power.columns; ++column) {
        for (int row = 0; row < power.rows; ++row) {
            numerator(row, column) += std::abs(coefficient) * power(row, column);
            denominator(row, column) += coefficient * power(row, column);
        }
    }
}

void subtract(Matrix minuend, ConstMatrix subtrahend) {
    for (int column = 0; column < minuend.columns; ++column) {
        for (int row = 0; row < minuend.rows; ++row)
            minuend(row, column) -= subtrahend(row, column);
    }
}

// Leaves E and Bd of the scaled step.
void approximate(int& status, Matrix distance, Matrix bd, ConstMatrix a, ConstMatrix b, double step, int order,
                 const Scratch& scratch) {
    const Approximant& pade = kApproximants[order - 1];
    const Matrix numerator = distance;
    const auto [denominator, squared, power] = scratch;

    mConstMul(status, numerator, a, step / 2);
    mConstMul(status, denominator, numerator, -1);
    if (order >= 2)
        mMulAB(status, squared, numerator, numerator);
    if (order >= 3)
        mMulAB(status, power, squared, numerator);
    if (order >= 2)
        mAddScaledPair(numerator, denominator, squared, pade.second);
    if (order >= 3)
        mAddScaledPair(numerator, denominator, power, -pade.third);
    if (order >= 4) {
        mMulAB(status, power, squared, squared);
        mAddScaledPair(numerator, denominator, power, pade.fourth);
    }

    // D·Bd = A⁻¹·(N - D)·B, which is h·(I + third·X²)·B and needs no inverse of A.
    if (order >= 3) {
        mConstMul(status, power, squared, pade.third);
        mAddConstToDiag(status, power, 1);
        mMulAB(status, bd, power, b);
    } else {
        mCopy(status, bd, b);
    }
    mConstMul(status, bd, bd, step);

    subtract(numerator, denominator);
    mAddConstToDiag(status, denominator, 1);
    mGauss2(status, denominator, distance, bd, numerator, bd, Pivoting::Off);
}

// Over twice the step both E and Bd are multiplied by Ad + I, which is E + 2·I.
void doubleStep(int& status, Matrix distance, Matrix bd, const Scratch& scratch) {
    const Matrix factor = scratch.first;
    mCopy(status, factor, distance);
    mAddConstToDiag(status, factor, 2);
    for (const Matrix& result : {distance, bd}) {
        const Matrix before{scratch.second.data, result.rows, result.columns};
        mCopy(status, before, result);
        mMulAB(status, result, factor, before);
    }
}

}  // namespace

PadePlan planPade(PadeRequest request, double duration, double norm, int states, int inputs) {
    const double accuracy = request.accuracy >= kFinestAccuracy ? request.accuracy : kFinestAccuracy;
    if (request.order >= 1)
        return padeScalingOrder(std::min(request.order, kHighestPadeOrder), duration, norm, accuracy);

    PadePlan cheapest = padeScalingOrder(1, duration, norm, accuracy);
    for (int order = 2; order <= kHighestPadeOrder; ++order) {
        const PadePlan plan = padeScalingOrder(order, duration, norm, accuracy);
        if (costOf(plan, states, inputs) <= costOf(cheapest, states, inputs))
            cheapest = plan;
    }
    return cheapest;
}

void mContToDiscrete(int& status, Matrix ad, Matrix bd, ConstMatrix a, ConstMatrix b, double duration,
                     PadeRequest request, std::span<double> scratch) {
    const double norm = mNorm(status, a, Norm::Frobenius);
    if (status != kOk)
        return;
    const PadePlan plan = planPade(request, duration, norm == 0 ? 1 : norm, a.rows, b.columns);
    const Scratch matrices = divide(scratch, a.rows, b.columns);

    approximate(status, ad, bd, a, b, std::ldexp(duration, -plan.squarings), plan.order, matrices);
    for (int squaring = 0; squaring < plan.squarings; ++squaring)
        doubleStep(status, ad, bd, matrices);
    mAddConstToDiag(status, ad, 1);
}

}  // namespace qor::model
