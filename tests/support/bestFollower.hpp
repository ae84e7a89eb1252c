// What the best motion within the limits makes of a reference that needs more.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "simulink/h/numeric.hpp"

namespace qor::test {

// The error of the best motion within an acceleration limit behind a wave A sin(wt) that needs more: one that
// accelerates at the limit against the wave's side, in phase with it, so that its positions are parabolas that meet at
// the wave's zero crossings, scaled down where that fits the wave better. Over a quarter of the period by symmetry.
inline double bangBangError(double amplitude, double rate, double acceleration) {
    const double peak = std::min(amplitude, acceleration * square(std::numbers::pi / rate) / 8);
    double best = amplitude;
    for (int share = 0; share <= 100; ++share) {
        double worst = 0;
        for (int k = 0; k <= 500; ++k) {
            const double angle = std::numbers::pi / 2 * k / 500;
            const double parabola = 4 * angle / std::numbers::pi * (1 - angle / std::numbers::pi);
            worst = std::max(worst, std::abs(amplitude * std::sin(angle) - share / 100.0 * peak * parabola));
        }
        best = std::min(best, worst);
    }
    return best;
}

struct WaveLimits {
    double velocity, acceleration, jerk;
};

// The error of a motion within the limits behind a wave A sin(wt) that needs more: the wave itself, scaled down about
// its centre until its velocity, acceleration and jerk keep them, in phase. No better bound is known under a jerk
// limit, but one that follows within it does as well.
inline double scaledWaveError(double amplitude, double rate, const WaveLimits& limits) {
    const double share =
        std::min({1.0, limits.velocity / (amplitude * rate), limits.acceleration / (amplitude * square(rate)),
                  limits.jerk / (amplitude * square(rate) * rate)});
    return (1 - share) * amplitude;
}

}  // namespace qor::test
