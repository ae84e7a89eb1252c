// Signals that carry the raw bits of an address. They are copied, never computed with.
#pragma once

#include <bit>
#include <cstdint>

namespace qor {

inline double signalOfAddress(const void* address) {
    return std::bit_cast<double>(address);
}

// Null unless the bits can be an address, which those of no ordinary number, NaN or infinity can.
template <class Target>
Target* addressInSignal(double signal) {
    constexpr uint64_t kLowestAddress = 65536;
    constexpr uint64_t kSignAndExponent = 0xFFFULL << 52;
    constexpr uint64_t kMisalignment = alignof(double) - 1;
    const auto bits = std::bit_cast<uint64_t>(signal);
    const bool plausible = (bits & (kSignAndExponent | kMisalignment)) == 0 && bits >= kLowestAddress;
    return plausible ? std::bit_cast<Target*>(signal) : nullptr;
}

}  // namespace qor
