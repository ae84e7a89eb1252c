// Signals that carry the raw bits of an address. They are copied, never computed with, and read through only once
// the table of published references knows them.
#pragma once

#include <bit>
#include <cstdint>

#include "simulink/h/published.hpp"

namespace qor {

inline double signalOfAddress(const void* address) {
    return std::bit_cast<double>(address);
}

// Null unless the signal is a reference of that kind that lives.
template <class Target>
Target* publishedAddress(double signal, ReferenceKind kind) {
    const auto bits = std::bit_cast<uint64_t>(signal);
    return isPublished(bits, kind) ? std::bit_cast<Target*>(static_cast<uintptr_t>(bits)) : nullptr;
}

}  // namespace qor
