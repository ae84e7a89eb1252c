// Cubic and quintic Hermite polynomials from an offset to rest.
#include "blocks/MC_MULTI/coupling/hermiteRamp.hpp"

#include "simulink/h/numeric.hpp"

namespace qor {

HermiteRamp hermiteRamp(const KinematicState& offset, double duration, RampOrder order) {
    // The low coefficients are the start conditions; the high ones make the value and its derivatives vanish at u = 1.
    const double c0 = offset.position;
    const double c1 = offset.velocity * duration;
    if (order == RampOrder::Cubic)
        return {duration, {c0, c1, -3 * c0 - 2 * c1, 2 * c0 + c1, 0, 0}};
    const double c2 = offset.acceleration * square(duration) / 2;
    return {duration, {c0, c1, c2, -3 * c2 - 6 * c1 - 10 * c0, 3 * c2 + 8 * c1 + 15 * c0, -c2 - 3 * c1 - 6 * c0}};
}

}  // namespace qor
