// The torque ramp, and the motion that yields to a load. This header knows no host.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// The torque on its way from `origin` to `target` at `rate`, `time` after it set out.
double rampedTorque(double origin, double target, double rate, double time);

// The room in which a torque command moves its axis. All limits are magnitudes.
struct VelocityBand {
    double direction;  // 1 or -1: the velocity stays between 0 and direction * speed
    double speed;
    double acceleration;
    double deceleration;
    double counterAcceleration;  // these two hold while the axis still moves against the direction
    double counterDeceleration;
};

// One step from `now`, in which the acceleration changes by `demand` as far as the band allows.
KinematicState stepWithinBand(const KinematicState& now, double demand, const VelocityBand& band, double stepTime);

}  // namespace qor
