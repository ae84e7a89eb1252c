// What rampseq and bins share: times as whole steps, and the edge that starts a sequence.
#pragma once

#include "simulink/h/edge.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::analog {

constexpr int nearestStep(double time, double stepTime) {
    return toInt(time / stepTime + 0.5);
}

using StartEdge = RisingEdge<EdgeMemory::IntegerPart>;

}  // namespace qor::analog
