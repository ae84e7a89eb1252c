// The design of the derivative filter by partial fractions, and its step.
//
// With the Butterworth polynomial D(s) of order n, derivative a has the prototype G_a(s) = N_a(s) / D(s), where N_a is
// s^a·D(s) without its terms of degree n and above. The filter is ω^a·G_a(s/ω).
#include "blocks/analog/derivativeFilter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qor::analog {
namespace {

using Complex = std::complex<double>;
using Polynomial = std::array<double, kHighestFilterOrder + 1>;  // the lowest power first

Polynomial butterworthPolynomial(int order) {
    const double angle = std::numbers::pi / (2 * order);
    Polynomial coefficients{1};
    for (int power = 1; power <= order; ++power)
        coefficients[power] = coefficients[power - 1] * std::cos((power - 1) * angle) / std::sin(power * angle);
    return coefficients;
}

// The poles lie evenly on the left half of the unit circle, counted from the top.
Complex butterworthPole(int order, int index) {
    const double aboveRealAxis = std::numbers::pi * (order - 1 - 2 * index) / (2 * order);
    return {-std::cos(aboveRealAxis), std::sin(aboveRealAxis)};
}

Complex distancesToOtherPoles(int order, int index) {
    Complex product = 1;
    for (int other = 0; other < order; ++other) {
        if (other != index)
            product *= butterworthPole(order, index) - butterworthPole(order, other);
    }
    return product;
}

Complex numeratorAt(Complex s, const Polynomial& denominator, int order, int derivative) {
    Complex value = 0;
    for (int power = order - 1; power >= 0; --power)
        value = value * s + (power >= derivative ? denominator[power - derivative] : 0.0);
    return value;
}

FilterMode designMode(int order, int index, double bandwidth, double stepTime) {
    const Complex pole = butterworthPole(order, index);
    const double magnitude = std::exp(pole.real() * bandwidth * stepTime);
    FilterMode mode;
    if (magnitude == 0)
        return mode;  // it settles within a step, and its weights could overflow
    mode.decay = std::polar(magnitude, pole.imag() * bandwidth * stepTime);

    // The term residue / (s - pole) is a lag with the static gain -residue / pole.
    const Polynomial denominator = butterworthPolynomial(order);
    const double polesRepresented = pole.imag() == 0 ? 1 : 2;
    for (int derivative = 0; derivative < std::min(order, kFilterOutputs); ++derivative) {
        const Complex residue = numeratorAt(pole, denominator, order, derivative) / distancesToOtherPoles(order, index);
        mode.weights[derivative] = -polesRepresented * std::pow(bandwidth, derivative) * residue / pole;
    }
    return mode;
}

double contribution(const FilterMode& mode, int output) {
    const Complex weight = mode.weights[output];
    return weight.real() * mode.distance.real() - weight.imag() * mode.distance.imag();
}

// Under a constant input a distance would end among the denormal numbers, with which processors are slow.
Complex zeroIfVanishing(Complex distance) {
    constexpr double kVanishing = 1e-280;
    return std::abs(distance.real()) + std::abs(distance.imag()) < kVanishing ? 0 : distance;
}

}  // namespace

DerivativeFilter designFilter(int order, double bandwidth, double stepTime, double restValue) {
    DerivativeFilter filter;
    filter.modeCount = (order + 1) / 2;
    filter.lastInput = restValue;
    for (int index = 0; index < filter.modeCount; ++index)
        filter.modes[index] = designMode(order, index, bandwidth, stepTime);
    return filter;
}

FilterOutputs stepFilter(DerivativeFilter& filter, double input) {
    FilterOutputs outputs{filter.lastInput};
    for (int index = 0; index < filter.modeCount; ++index) {
        FilterMode& mode = filter.modes[index];
        outputs[0] += contribution(mode, 0);
        mode.distance = zeroIfVanishing(mode.decay * (mode.distance + (filter.lastInput - input)));
        for (int derivative = 1; derivative < kFilterOutputs; ++derivative)
            outputs[derivative] += contribution(mode, derivative);
    }
    filter.lastInput = input;
    return outputs;
}

}  // namespace qor::analog
