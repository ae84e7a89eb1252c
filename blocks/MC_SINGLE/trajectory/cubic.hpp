// The cubic that joins two values with given slopes.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// A cubic in time, given as a motion at constant jerk. `position` stands for its value, whatever that measures.
struct Cubic {
    KinematicState start;
    double jerk = 0;
};

constexpr Cubic hermiteCubic(double startValue, double startSlope, double endValue, double endSlope, double duration) {
    const double rate = 1 / duration;
    const double secant = (endValue - startValue) * rate;
    return {{startValue, startSlope, 2 * (3 * secant - 2 * startSlope - endSlope) * rate},
            6 * (startSlope + endSlope - 2 * secant) * rate * rate};
}

// The value and its first two derivatives.
constexpr KinematicState evaluateCubic(const Cubic& cubic, double time) {
    return advanced(cubic.start, cubic.jerk, time);
}

}  // namespace qor
