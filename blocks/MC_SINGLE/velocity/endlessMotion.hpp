// What the velocity and the torque command have in common: a motion that has a direction but no target.
#pragma once

#include "blocks/MC_SINGLE/axis/handOver.hpp"

namespace qor {

// The software limit ahead stands in for the target, whether it is supervised or not.
inline Claim endlessClaim(const AxisRecord& axis, BufferMode mode, double velocity) {
    const double limit = velocity > 0 ? axis.params.swLimitPos : axis.params.swLimitNeg;
    return {.mode = mode,
            .move = {.target = limit - axis.basePosition, .endVelocity = velocity, .velocity = std::abs(velocity)},
            .entryVelocity = velocity};
}

}  // namespace qor
