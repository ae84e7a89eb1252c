// The response of a continuous linear system, worked out by its Taylor series in extended precision, as a yardstick
// for the blocks that sample one.
#pragma once

#include <cstdint>

#include "tests/support/model.hpp"

namespace qor::test {

// x' = a·x + b·u, y = c·x
struct LinearSystem {
    Rows a;
    Rows b;
    Rows c;
    Row x0;
};

// One column for each output. Every input is held over its step, and is 0 before the first. The dead time is in
// steps, and a multiple of a quarter.
std::vector<Column> exactResponse(const LinearSystem& system, const std::vector<Column>& inputs, double step,
                                  double deadTime = 0);

// numerator(s) / denominator(s), the lowest power first. The denominator's highest coefficient is 1 and left out.
LinearSystem companionForm(Row numerator, const Row& denominator);

// Even in [-1, 1), and the same on every platform.
Column randomColumn(size_t size, uint32_t seed);

// Relative to the largest expected value.
double relativeError(const Column& actual, const Column& expected);

}  // namespace qor::test
