// Three angles as a rotation and back.
#include "blocks/MC_COORD/geometry/rotation.hpp"

#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kRotationTolerance = 1e-6;
// Below this cosine of beta the first column no longer tells alpha to rounding, and alpha is the hint. Where the
// hint is not the true alpha, the angles miss the rotation by at most this much.
constexpr double kUprightCosine = 1e-12;

// The axes about which alpha and beta leave gamma to turn follow from these four values.
struct Heading {
    double sinAlpha;
    double cosAlpha;
    double sinBeta;
    double cosBeta;  // exactly 0 when upright
};

constexpr Vector3 kAlphaAxis{0, 0, 1};

Vector3 betaAxis(const Heading& heading) {
    return {-heading.sinAlpha, heading.cosAlpha, 0};
}

Vector3 gammaAxis(const Heading& heading) {
    return {heading.cosAlpha * heading.cosBeta, heading.sinAlpha * heading.cosBeta, -heading.sinBeta};
}

// The angular velocity that angle rates give; the same map takes second derivatives.
Vector3 aboutFixedAxes(const Heading& heading, const Vector3& rates) {
    return rates.x * kAlphaAxis + rates.y * betaAxis(heading) + rates.z * gammaAxis(heading);
}

// The inverse of aboutFixedAxes. Upright, alpha and gamma turn about one axis, and alpha takes all of it.
Vector3 aboutAngleAxes(const Heading& heading, const Vector3& angular) {
    const auto [sinAlpha, cosAlpha, sinBeta, cosBeta] = heading;
    if (cosBeta == 0)
        return {angular.z, std::abs(cosAlpha) <= std::abs(sinAlpha) ? -angular.x / sinAlpha : angular.y / cosAlpha, 0};
    const double gammaRate = (cosAlpha * angular.x + sinAlpha * angular.y) / cosBeta;
    return {angular.z + sinBeta * gammaRate, dot(betaAxis(heading), angular), gammaRate};
}

// The angular acceleration at constant angle rates: each inner axis is swung round by the outer ones.
Vector3 gyroscopicTerm(const Heading& heading, const Vector3& rates) {
    const Vector3 yawing = rates.x * kAlphaAxis;
    const Vector3 pitching = rates.y * betaAxis(heading);
    const Vector3 rolling = rates.z * gammaAxis(heading);
    return cross(yawing, pitching) + cross(yawing + pitching, rolling);
}

bool isRotation(const Matrix3& matrix) {
    const auto isUnit = [](const Vector3& axis) { return std::abs(dot(axis, axis) - 1) < 2 * kRotationTolerance; };
    const Vector3 skew = cross(matrix.x, matrix.y) - matrix.z;
    return isUnit(matrix.x) && isUnit(matrix.y) && isUnit(matrix.z) && dot(skew, skew) < square(kRotationTolerance);
}

}  // namespace

RotationMotion mcAnglesToRotation(Order order, const AngleMotion& motion) {
    const auto [alpha, beta, gamma] = motion.angles;
    const Heading heading{std::sin(alpha), std::cos(alpha), std::sin(beta), std::cos(beta)};
    const double sinGamma = std::sin(gamma);
    const double cosGamma = std::cos(gamma);
    // The y and z axes before gamma rolls them.
    const Vector3 left = betaAxis(heading);
    const Vector3 up{heading.sinBeta * heading.cosAlpha, heading.sinBeta * heading.sinAlpha, heading.cosBeta};

    RotationMotion result;
    result.rotation = {gammaAxis(heading), cosGamma * left + sinGamma * up, cosGamma * up - sinGamma * left};
    if (order >= Order::Velocity)
        result.angularVelocity = aboutFixedAxes(heading, motion.rates);
    if (order >= Order::Acceleration)
        result.angularAcceleration =
            aboutFixedAxes(heading, motion.accelerations) + gyroscopicTerm(heading, motion.rates);
    return result;
}

namespace {

// Beta and gamma come from the rotation turned back by alpha, so that the angles give the rotation to rounding also a
// hair short of upright.
AngleMotion anglesAfterAlpha(Order order, const RotationMotion& motion, double alpha, bool upright) {
    const auto& [x, y, z] = motion.rotation;
    const double sinBeta = -x.z;
    const double cosBeta = std::sqrt(square(x.x) + square(x.y));
    const double sinAlpha = std::sin(alpha);
    const double cosAlpha = std::cos(alpha);
    AngleMotion result;
    result.angles = {alpha, std::atan2(sinBeta, cosAlpha * x.x + sinAlpha * x.y),
                     std::atan2(sinAlpha * z.x - cosAlpha * z.y, cosAlpha * y.y - sinAlpha * y.x)};
    const Heading heading{sinAlpha, cosAlpha, sinBeta, upright ? 0 : cosBeta};
    if (order >= Order::Velocity)
        result.rates = aboutAngleAxes(heading, motion.angularVelocity);
    if (order >= Order::Acceleration)
        result.accelerations =
            aboutAngleAxes(heading, motion.angularAcceleration - gyroscopicTerm(heading, result.rates));
    return result;
}

bool isUpright(const Matrix3& rotation) {
    return std::sqrt(square(rotation.x.x) + square(rotation.x.y)) <= kUprightCosine;
}

}  // namespace

AngleMotion mcRotationToAngles(Order order, const RotationMotion& motion, double alphaHint) {
    BLK_ASSERT(isRotation(motion.rotation));
    const Vector3& x = motion.rotation.x;
    // Alpha is read off the first column while that still tells it to rounding.
    const bool upright = isUpright(motion.rotation);
    return anglesAfterAlpha(order, motion, upright ? alphaHint : std::atan2(x.y, x.x), upright);
}

AngleMotion anglesWithAlpha(Order order, const RotationMotion& motion, double alpha) {
    return anglesAfterAlpha(order, motion, alpha, isUpright(motion.rotation));
}

}  // namespace qor
