// The rising edge of a control or signal block's command input. This header knows no host.
#pragma once

#include "simulink/h/numeric.hpp"

namespace qor {

// What a block keeps of the previous step's input. A level that leaves 0 there is a new edge in every step:
// 0.5 with both, 256 with the low byte.
enum class EdgeMemory { IntegerPart, LowByte };

template <EdgeMemory Memory>
struct RisingEdge {
    bool wasSet = false;

    // To be called once in every step.
    bool risesWith(double level) {
        const bool rises = level != 0 && !wasSet;
        wasSet = (Memory == EdgeMemory::LowByte ? lowByte(level) : toInt(level)) != 0;
        return rises;
    }
};

}  // namespace qor
