// The rising edge of a command input outside motion control. This header knows no host.
#pragma once

#include "simulink/h/numeric.hpp"

namespace qor {

// Whether the low eight bits of the truncated value are not all 0. NaN and values beyond 32 bits have none.
constexpr bool hasLowBits(double value) {
    return truncatesInto32Bits(value) && lowByte(value) != 0;
}

// What a block keeps of the previous step's input. A level that leaves 0 there is a new edge in every step:
// 0.5 with all three, 256 with the low byte.
enum class EdgeMemory { IntegerPart, LowByte, LowByteWithin32Bits };

template <EdgeMemory Memory>
struct RisingEdge {
    bool wasSet = false;

    bool fires(double level) const { return level != 0 && !wasSet; }

    void remember(double level) {
        if constexpr (Memory == EdgeMemory::LowByteWithin32Bits)
            wasSet = hasLowBits(level);
        else
            wasSet = (Memory == EdgeMemory::LowByte ? lowByte(level) : toInt(level)) != 0;
    }

    // Both, for a block that looks at the input once in every step.
    bool risesWith(double level) {
        const bool rises = fires(level);
        remember(level);
        return rises;
    }
};

// As the parameter blocks read their commands.
using Trigger = RisingEdge<EdgeMemory::LowByteWithin32Bits>;

}  // namespace qor
