// Small numeric helpers that every kind of block needs.
#pragma once

#include <cmath>
#include <limits>

namespace qor {

constexpr double kRelativeTolerance = 1e-6;  // of a limit or a range: a smaller difference is none
constexpr double kLimitMargin = 1.000001;    // a limit is kept up to this factor

// Truncates toward zero, saturates and takes NaN as 0. A bare cast is undefined outside the range.
constexpr int toInt(double value) {
    constexpr int kLowest = std::numeric_limits<int>::min();
    constexpr int kHighest = std::numeric_limits<int>::max();
    if (value >= kHighest)
        return kHighest;
    if (value > kLowest)
        return static_cast<int>(value);
    return value <= kLowest ? kLowest : 0;
}

// False for NaN too.
constexpr bool truncatesInto32Bits(double value) {
    return value > std::numeric_limits<int>::min() - 1.0 && value < std::numeric_limits<int>::max() + 1.0;
}

// What is left of a value that is kept in one byte.
constexpr int lowByte(double value) {
    return toInt(value) & 0xFF;
}

constexpr double square(double value) {
    return value * value;
}

// 1 for a positive value, else -1: a way of length 0 counts as backwards.
constexpr double directionOf(double value) {
    return value > 0 ? 1.0 : -1.0;
}

template <class... Values>
bool allFinite(Values... values) {
    return (std::isfinite(values) && ...);
}

}  // namespace qor
