// The polynomials that fill one step of an axis. This header knows no host.
#pragma once

#include "blocks/MC_SINGLE/trajectory/cubic.hpp"

namespace qor {

struct SplineSample {
    double position = 0;
    double velocity = 0;
    double acceleration = 0;
    double torque = 0;
};

// The velocity is a cubic of its own, not the derivative of the position, so that it meets both accelerations.
struct SplineFit {
    double startTime = 0;  // within the interval
    Cubic position;
    Cubic velocity;
    double torque = 0;
    double torqueRate = 0;
};

constexpr SplineFit fitSpline(const SplineSample& from, double startTime, const SplineSample& to, double endTime) {
    const double duration = endTime - startTime;
    return {startTime, hermiteCubic(from.position, from.velocity, to.position, to.velocity, duration),
            hermiteCubic(from.velocity, from.acceleration, to.velocity, to.acceleration, duration), from.torque,
            (to.torque - from.torque) / duration};
}

// Goes on from a sample at its velocity and its torque.
constexpr SplineFit extrapolateSpline(const SplineSample& from) {
    return {0, {{from.position, from.velocity}}, {{from.velocity}}, from.torque};
}

constexpr SplineSample evaluateSpline(const SplineFit& fit, double time) {
    const double elapsed = time - fit.startTime;
    const KinematicState velocity = evaluateCubic(fit.velocity, elapsed);
    return {evaluateCubic(fit.position, elapsed).position, velocity.position, velocity.velocity,
            fit.torque + fit.torqueRate * elapsed};
}

}  // namespace qor
