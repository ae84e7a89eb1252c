// Three angles as a rotation and back, with their first and second time derivatives.
// The angles (alpha, beta, gamma) stand for R = Rz(alpha) Ry(beta) Rx(gamma): yaw, pitch and roll, in radians.
#pragma once

#include <cmath>
#include <numbers>

#include "blocks/MC_COORD/geometry/vector3.hpp"

namespace qor {

constexpr double kFullTurn = 2 * std::numbers::pi;

// The highest time derivative that a call reads and writes.
enum class Order { Position, Velocity, Acceleration };

// Each vector holds alpha, beta and gamma as its x, y and z.
struct AngleMotion {
    Vector3 angles;
    Vector3 rates;
    Vector3 accelerations;
};

struct RotationMotion {
    Matrix3 rotation;
    Vector3 angularVelocity;      // in the fixed, outer frame
    Vector3 angularAcceleration;  // likewise
};

// Derivatives beyond the order are 0.
RotationMotion mcAnglesToRotation(Order order, const AngleMotion& motion);

// Angles in their principal range. At a beta of 90 degrees either way only the sum or the difference of alpha and gamma
// is defined, and alpha is alphaHint.
AngleMotion mcRotationToAngles(Order order, const RotationMotion& motion, double alphaHint);

// The angles with the given alpha, which give the rotation back only where alpha is its own, or where the rotation
// tells alpha so poorly that the given one is as good.
AngleMotion anglesWithAlpha(Order order, const RotationMotion& motion, double alpha);

// The angle, shifted by whole turns to lie nearest to the reference.
inline double nearestTurn(double angle, double reference) {
    if (std::abs(reference - angle) < std::numbers::pi)
        return angle;
    return angle + kFullTurn * std::round((reference - angle) / kFullTurn);
}

}  // namespace qor
