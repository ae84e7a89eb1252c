// A Butterworth filter that gives a smoothed signal and its derivatives, exact for an input held over each step.
//
// The filter is the sum of its modes. Each mode is a complex first-order lag of the input, and is kept as its
// distance from the input. At rest that distance is 0, so the derivatives are 0 there however large their weights.
#pragma once

#include <array>
#include <complex>

namespace qor::analog {

constexpr int kLowestFilterOrder = 2;
constexpr int kHighestFilterOrder = 10;
constexpr int kFilterOutputs = 6;  // the value and its derivatives 1 to 5

using FilterOutputs = std::array<double, kFilterOutputs>;

// A real pole, or a complex one that also stands for its conjugate.
struct FilterMode {
    std::complex<double> decay;  // over one step
    std::array<std::complex<double>, kFilterOutputs> weights{};
    std::complex<double> distance;
};

struct DerivativeFilter {
    std::array<FilterMode, kHighestFilterOrder / 2> modes{};
    int modeCount = 0;
    double lastInput = 0;
};

// A filter at rest on the given value. The bandwidth is in rad/s.
DerivativeFilter designFilter(int order, double bandwidth, double stepTime, double restValue);

// The value is that of this step, the derivatives are those of the next. Those of the filter's order and above are 0.
FilterOutputs stepFilter(DerivativeFilter& filter, double input);

}  // namespace qor::analog
