// A value together with its first two time derivatives. Arithmetic on jets follows the chain rule, so a formula that is
// written for positions gives the exact velocities and accelerations as well.
#pragma once

#include <cmath>

namespace qor::kin {

struct Jet {
    double value = 0;
    double rate = 0;
    double acceleration = 0;
};

constexpr Jet operator+(const Jet& a, const Jet& b) {
    return {a.value + b.value, a.rate + b.rate, a.acceleration + b.acceleration};
}

constexpr Jet operator-(const Jet& a, const Jet& b) {
    return {a.value - b.value, a.rate - b.rate, a.acceleration - b.acceleration};
}

constexpr Jet operator-(const Jet& a) {
    return {-a.value, -a.rate, -a.acceleration};
}

constexpr Jet operator+(const Jet& a, double constant) {
    return {a.value + constant, a.rate, a.acceleration};
}

constexpr Jet operator-(const Jet& a, double constant) {
    return a + -constant;
}

constexpr Jet operator-(double constant, const Jet& a) {
    return -a + constant;
}

constexpr Jet operator*(double factor, const Jet& a) {
    return {factor * a.value, factor * a.rate, factor * a.acceleration};
}

constexpr Jet operator/(const Jet& a, double divisor) {
    return {a.value / divisor, a.rate / divisor, a.acceleration / divisor};
}

constexpr Jet operator*(const Jet& a, const Jet& b) {
    return {a.value * b.value, a.rate * b.value + a.value * b.rate,
            a.acceleration * b.value + 2 * a.rate * b.rate + a.value * b.acceleration};
}

constexpr Jet operator/(const Jet& a, const Jet& b) {
    const double value = a.value / b.value;
    const double rate = (a.rate - value * b.rate) / b.value;
    return {value, rate, (a.acceleration - 2 * rate * b.rate - value * b.acceleration) / b.value};
}

constexpr Jet squared(const Jet& a) {
    return a * a;
}

// Outside its domain each function gives NaN, and where it has no derivative, derivatives that are not finite.

inline Jet sqrt(const Jet& a) {
    const double root = std::sqrt(a.value);
    const double rate = a.rate / (2 * root);
    return {root, rate, (a.acceleration / 2 - rate * rate) / root};
}

inline Jet acos(const Jet& a) {
    const double sine = std::sqrt(1 - a.value * a.value);
    const double rate = -a.rate / sine;
    return {std::acos(a.value), rate, -(a.acceleration + a.value * rate * rate) / sine};
}

// A moving vector in a plane.
struct Jet2 {
    Jet x;
    Jet y;
};

constexpr Jet2 operator+(const Jet2& a, const Jet2& b) {
    return {a.x + b.x, a.y + b.y};
}

constexpr Jet2 operator-(const Jet2& a, const Jet2& b) {
    return {a.x - b.x, a.y - b.y};
}

constexpr Jet2 operator*(double factor, const Jet2& a) {
    return {factor * a.x, factor * a.y};
}

constexpr Jet squaredLength(const Jet2& a) {
    return squared(a.x) + squared(a.y);
}

// (cos, sin) of the angle.
inline Jet2 unitVector(const Jet& angle) {
    const double cosine = std::cos(angle.value);
    const double sine = std::sin(angle.value);
    const double spin = angle.rate * angle.rate;
    return {{cosine, -sine * angle.rate, -sine * angle.acceleration - cosine * spin},
            {sine, cosine * angle.rate, cosine * angle.acceleration - sine * spin}};
}

// atan2(y, x).
inline Jet angleOf(const Jet2& a) {
    const auto& [x, y] = a;
    const double radiusSquared = x.value * x.value + y.value * y.value;
    const double rate = (x.value * y.rate - y.value * x.rate) / radiusSquared;
    const double widening = 2 * (x.value * x.rate + y.value * y.rate);
    return {std::atan2(y.value, x.value), rate,
            (x.value * y.acceleration - y.value * x.acceleration - rate * widening) / radiusSquared};
}

}  // namespace qor::kin
