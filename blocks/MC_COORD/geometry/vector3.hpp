// Vectors and matrices of space.
#pragma once

#include <cmath>

namespace qor {

constexpr int kPlaneCoords = 2;
constexpr int kSpaceCoords = 3;

struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;

    constexpr bool operator==(const Vector3&) const = default;
};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

constexpr Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

constexpr Vector3 operator-(const Vector3& a) {
    return {-a.x, -a.y, -a.z};
}

constexpr Vector3 operator*(double factor, const Vector3& a) {
    return {factor * a.x, factor * a.y, factor * a.z};
}

constexpr Vector3 operator/(const Vector3& a, double divisor) {
    return {a.x / divisor, a.y / divisor, a.z / divisor};
}

constexpr double dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double length(const Vector3& a) {
    return std::sqrt(dot(a, a));
}

// The first count (at most 3) values as a vector; the components that are missing are 0.
constexpr Vector3 loadVector3(const double* values, int count = 3) {
    return {count > 0 ? values[0] : 0, count > 1 ? values[1] : 0, count > 2 ? values[2] : 0};
}

// Writes the first count (at most 3) components.
constexpr void storeVector3(const Vector3& vector, double* values, int count = 3) {
    if (count > 0)
        values[0] = vector.x;
    if (count > 1)
        values[1] = vector.y;
    if (count > 2)
        values[2] = vector.z;
}

// A matrix by its columns. Those of a rotation are the axes of the turned frame, so R20 is x.z.
struct Matrix3 {
    Vector3 x{1, 0, 0};
    Vector3 y{0, 1, 0};
    Vector3 z{0, 0, 1};
};

constexpr Vector3 operator*(const Matrix3& matrix, const Vector3& a) {
    return a.x * matrix.x + a.y * matrix.y + a.z * matrix.z;
}

constexpr Matrix3 operator*(const Matrix3& left, const Matrix3& right) {
    return {left * right.x, left * right.y, left * right.z};
}

constexpr Matrix3 transposed(const Matrix3& matrix) {
    const auto& [x, y, z] = matrix;
    return {{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}};
}

}  // namespace qor
