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

// The process keeps one table of what is published, shared by all its modules. Blocks look references up in every
// step, so the look-up is laid out here to be inlined: a multiplication and, as a rule, one compare.
namespace published {

constexpr uint64_t kKindBits = 7;  // an address is a multiple of 8, so a key is the address with its kind in these
constexpr uint64_t kFree = 0;      // never used: ends a search

// Open addressing with linear probing, at most half full. A withdrawn key stays until the table is rebuilt.
struct Table {
    uint64_t magic = 0;
    uint64_t processId = 0;
    uint64_t mask = 0;  // the capacity, a power of two, less one
    uint64_t* keys = nullptr;
    uint64_t* owners = nullptr;  // beside their keys: whose withdrawal ends them
    uint64_t live = 0;
    uint64_t used = 0;  // live and withdrawn
};

// The table as this module sees it: an empty one until the module has found the process's table.
extern const Table* tableSeenHere;

// What a look-up that found nothing answers: false, unless this module had not yet seen the process's table.
[[gnu::cold]] bool holdsOnceSeen(uint64_t key);

inline uint64_t slotOf(uint64_t key, uint64_t mask) {
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15;  // spreads keys that differ only in their high bits
    return ((key * kGolden) >> 32) & mask;
}

inline bool holds(uint64_t key) {
    const Table& table = *tableSeenHere;
    uint64_t slot = slotOf(key, table.mask);
    for (uint64_t found = table.keys[slot]; found != key; found = table.keys[slot]) {
        if (found == kFree) [[unlikely]]
            return holdsOnceSeen(key);
        slot = (slot + 1) & table.mask;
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
