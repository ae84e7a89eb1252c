// For fuzzers whose input is a text, and which check more than that nothing crashes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace qor::fuzz {

inline std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace qor::fuzz
