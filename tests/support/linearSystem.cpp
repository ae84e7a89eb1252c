/*
 * Integrates a linear system from its initial state and samples its outputs at the start of each
 * step. exactResponse() cuts every step into substeps over which the input is constant, and flow()
 * advances the state over one of them by a Taylor series in long double. companionForm() supplies
 * such systems from transfer functions, and relativeError() measures a block's result against the
 * response.
 */
#include "tests/support/linearSystem.hpp"

#include <cmath>
#include <random>

namespace qor::test {
namespace {

using State = std::vector<long double>;

// Also the grid of the dead time, which is rounded to quarters of a step.
constexpr int kSubsteps = 4;
constexpr int kTaylorTerms = 18;  // enough while a substep is no longer than the shortest time constant

State product(const Rows& matrix, const State& x) {
    State result(matrix.size());
    for (size_t row = 0; row < matrix.size(); ++row)
        for (size_t column = 0; column < x.size(); ++column)
            result[row] += matrix[row][column] * x[column];
    return result;
}

// Under constant input, the forcing enters the first derivative only; each higher one is a times
// the one before. `factor` runs through duration^n / n!.
void flow(State& x, const LinearSystem& system, const State& input, long double duration) {
    State derivative = product(system.a, x);
    const State forcing = product(system.b, input);
    for (size_t i = 0; i < x.size(); ++i)
        derivative[i] += forcing[i];
    long double factor = 1;
    for (int term = 1; term <= kTaylorTerms; ++term) {
        factor *= duration / term;
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += factor * derivative[i];
        derivative = product(system.a, derivative);
    }
}

}  // namespace

std::vector<Column> exactResponse(const LinearSystem& system, const std::vector<Column>& inputs, double step,
                                  double deadTime) {
    State x(system.x0.begin(), system.x0.end());
    std::vector<Column> outputs(system.c.size());
    const long long delay = std::llround(deadTime * kSubsteps);
    for (long long substep = 0; substep < std::ssize(inputs[0]) * kSubsteps; ++substep) {
        // Sampled before the substep moves the state, so output k reflects inputs up to step k - 1
        // only, and output 0 comes from x0.
        if (substep % kSubsteps == 0) {
            const State y = product(system.c, x);
            for (size_t i = 0; i < y.size(); ++i)
                outputs[i].push_back(static_cast<double>(y[i]));
        }
        // With a dead time of 0.75 steps, substeps 0 to 2 see 0 and substep 3 is the first to see
        // column[0].
        State input;
        for (const Column& column : inputs)
            input.push_back(substep < delay ? 0 : column[(substep - delay) / kSubsteps]);
        flow(x, system, input, step / kSubsteps);
    }
    return outputs;
}

// 1 / (s² + 3s + 2) is given as {1} and {2, 3}, and yields a = {{0, 1}, {-2, -3}}, b = {{0}, {1}},
// c = {{1, 0}}.
LinearSystem companionForm(Row numerator, const Row& denominator) {
    const size_t order = denominator.size();
    numerator.resize(order);
    LinearSystem system{Rows(order, Row(order)), Rows(order, Row(1)), {numerator}, Row(order)};
    for (size_t i = 0; i < order; ++i) {
        system.a.back()[i] = -denominator[i];
        if (i + 1 < order)
            system.a[i][i + 1] = 1;
    }
    system.b.back()[0] = 1;
    return system;
}

// The standard fixes the generator's numbers but not those of its distributions, hence the scaling
// by hand: 0 becomes -1, and 2^31 becomes 0.
Column randomColumn(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Column column(size);
    for (double& value : column)
        value = std::ldexp(static_cast<double>(random()), -31) - 1;
    return column;
}

double relativeError(const Column& actual, const Column& expected) {
    return largestDifference(actual, expected) / largestMagnitude(expected);
}

}  // namespace qor::test
