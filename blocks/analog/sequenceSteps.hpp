// What rampseq and bins share: times as whole steps, and the edge that starts a sequence.
#pragma once

#include "simulink/h/numeric.hpp"

namespace qor::analog {

constexpr int nearestStep(double time, double stepTime) {
    return toInt(time / stepTime + 0.5);
}

// Only the integer part is remembered, so 0.5 is a new edge in every step.
struct StartEdge {
    bool seen = false;

    bool risesWith(double level) {
        const bool rises = level != 0 && !seen;
        seen = toInt(level) != 0;
        return rises;
    }
};

}  // namespace qor::analog
