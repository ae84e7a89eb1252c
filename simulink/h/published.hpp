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

// What a published record does when a block ends, in any model of the process: it lets go of that block wherever it
// names it, as its owner or in a queue, so that no pointer to the block outlives it. Not called for the record's own
// owner, whose references have ended by then.
using LetGo = void (*)(void* published, const void* ending);

// From now on `address` is a reference of that kind, until `owner` withdraws what it has published. Publishing an
// address again changes its kind, owner and LetGo.
void publish(const void* address, ReferenceKind kind, const void* owner, LetGo letGo = nullptr);

// Every reference that `owner` has published ends here.
void withdrawPublished(const void* owner);

// The skeleton calls this for every block that terminates, after withdrawing what it published.
void letGoEverywhere(const void* ending);

// The process keeps one table of what is published, shared by all its modules: a hash table of keys, each an address
// with its kind in the three lowest bits, which an address, a multiple of 8, leaves free. Blocks look references up in
// every step, so the look-up is inlined here: a multiplication and, as a rule, one compare.
namespace published {

constexpr uint64_t kKindBits = 7;
constexpr uint64_t kFree = 0;  // never used: ends a search

// Where the keys are now. It lies in the process's table, which a module finds once; the keys move when they are laid
// out anew, which only a publication does. The table's library reads and writes this record too: a change of it is a
// new layout of the table.
struct Keys {
    uint64_t mask = 0;  // their number, a power of two, less one
    const uint64_t* slots = nullptr;
};

// One free slot until `attach` has found the process's table.
extern const Keys* keysSeenHere;

// Makes this module see the process's table: the one that another module of this layout has loaded already, else the
// library beside this module (or program). False while there is none; then every reference is refused. The skeleton
// calls it whenever a block starts.
bool attach();

// What a block that cannot find the table says.
extern const char* const kNoTable;

inline uint64_t slotOf(uint64_t key, uint64_t mask) {
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15;  // spreads keys that differ only in their high bits
    return ((key * kGolden) >> 32) & mask;
}

inline bool holds(uint64_t key) {
    const Keys& keys = *keysSeenHere;
    uint64_t slot = slotOf(key, keys.mask);
    for (uint64_t found = keys.slots[slot]; found != key; found = keys.slots[slot]) {
        if (found == kFree)
            return false;
        slot = (slot + 1) & keys.mask;
    }
    return true;
}

}  // namespace published

// True only for a reference of that kind that its owner has published and not withdrawn.
inline bool isPublished(uint64_t bits, ReferenceKind kind) {
    return bits != 0 && (bits & published::kKindBits) == 0 && kind != ReferenceKind::None &&
           published::holds(bits | static_cast<uint64_t>(kind));
}

}  // namespace qor
