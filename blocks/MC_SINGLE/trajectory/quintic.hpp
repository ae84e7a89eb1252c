// A polynomial of up to the fifth degree, with its first two derivatives.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

constexpr int kQuinticCoefficients = 6;

// c[0] + c[1] u + ... + c[5] u^5 as the position, and its derivatives with respect to u as velocity and acceleration.
constexpr KinematicState quinticAt(const double* c, double u) {
    return {((((c[5] * u + c[4]) * u + c[3]) * u + c[2]) * u + c[1]) * u + c[0],
            (((5 * c[5] * u + 4 * c[4]) * u + 3 * c[3]) * u + 2 * c[2]) * u + c[1],
            ((20 * c[5] * u + 12 * c[4]) * u + 6 * c[3]) * u + 2 * c[2]};
}

}  // namespace qor
