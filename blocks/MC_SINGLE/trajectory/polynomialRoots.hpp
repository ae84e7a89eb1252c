// The real roots of small polynomials.
#pragma once

#include <array>
#include <cstddef>

namespace qor {

// Element k is the coefficient of x^k. A lower degree leaves the last ones 0.
using Polynomial = std::array<double, 5>;

struct Roots {
    std::size_t count = 0;
    std::array<double, 4> values;  // the first `count` of them

    const double* begin() const { return values.data(); }
    const double* end() const { return values.data() + count; }
};

// Every real root in [lo, hi] in rising order, to full precision. An end of the interval or a stationary point counts
// as a root when the terms cancel there to 1e-13 of their magnitudes, so a multiple root is found, and found once.
Roots mcPolyRealRoots(const Polynomial& polynomial, double lo, double hi);

}  // namespace qor
