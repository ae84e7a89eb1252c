// The references that blocks publish. A signal is read through only if it carries one of them: a number that merely
// looks like an address never reaches memory.
#pragma once

#include <cstdint>

namespace qor {

enum class ReferenceKind : uint64_t {
    None,
    Axis,      // the SimStruct of a QM_Axis
    Group,     // the SimStruct of a QM_AxesGroup
    CamTable,  // the SimStruct of an MCK_CamTableSelect
    Array,     // the first element of an ArrayRecord
};

// From now on `address` is a reference of that kind, until `owner` withdraws what it has published. Publishing an
// address again changes its kind and owner.
void publish(const void* address, ReferenceKind kind, const void* owner);

// Every reference that `owner` has published ends here.
void withdrawPublished(const void* owner);

// The process keeps one table of what is published, shared by all its modules: a hash table of keys, each an address
// with its kind in the three lowest bits, which an address, a multiple of 8, leaves free. It has a fixed capacity and
// a fixed place, so that the look-up that blocks make in every step is inlined here: a multiplication and, as a rule,
// one compare.
namespace published {

constexpr uint64_t kKindBits = 7;
constexpr uint64_t kFree = 0;                      // never used: ends a search
constexpr uint64_t kCapacity = uint64_t{1} << 16;  // at most half of it live, which no model comes near

// The keys as this module sees them: one free slot until `attach` has found the process's table.
extern const uint64_t* keysSeenHere;
extern uint64_t maskSeenHere;  // the number of those slots, less one

// Makes this module see the process's table, found or made. The skeleton calls it whenever a block starts.
void attach();

inline uint64_t slotOf(uint64_t key, uint64_t mask) {
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15;  // spreads keys that differ only in their high bits
    return ((key * kGolden) >> 32) & mask;
}

inline bool holds(uint64_t key) {
    const uint64_t* keys = keysSeenHere;
    const uint64_t mask = maskSeenHere;
    uint64_t slot = slotOf(key, mask);
    for (uint64_t found = keys[slot]; found != key; found = keys[slot]) {
        if (found == kFree)
            return false;
        slot = (slot + 1) & mask;
    }
    return true;
}

}  // namespace published

// True only for a reference of that kind that its owner has published and not withdrawn.
inline bool isPublished(uint64_t bits, ReferenceKind kind) {
    return (bits & published::kKindBits) == 0 && kind != ReferenceKind::None &&
           published::holds(bits | static_cast<uint64_t>(kind));
}

}  // namespace qor
