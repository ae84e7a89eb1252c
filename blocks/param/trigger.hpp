// Command inputs as the parameter blocks and the external-program block read them.
#pragma once

#include <cstdint>

namespace qor {

// False for NaN too.
constexpr bool truncatesInto32Bits(double value) {
    return value > INT32_MIN - 1.0 && value < INT32_MAX + 1.0;
}

// Whether the low eight bits of the truncated value are not all 0. NaN and values beyond 32 bits have none.
constexpr bool hasLowBits(double value) {
    return truncatesInto32Bits(value) && static_cast<std::uint8_t>(static_cast<std::int32_t>(value)) != 0;
}

// Only the low eight bits of an input are remembered, so one that stays at 0.5 or 256 fires in every step.
struct Trigger {
    bool held = false;
};

constexpr bool fires(const Trigger& trigger, double input) {
    return input != 0 && !trigger.held;
}

constexpr void remember(Trigger& trigger, double input) {
    trigger.held = hasLowBits(input);
}

}  // namespace qor
