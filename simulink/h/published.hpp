// The references that blocks publish. A signal is read through only if it carries one of them: a number that merely
// looks like an address never reaches memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

enum class ReferenceKind : uint64_t {
    None,
    Axis,      // the SimStruct of a QM_Axis
    Group,     // the SimStruct of a QM_AxesGroup
    CamTable,  // the SimStruct of an MCK_CamTableSelect
    Array,     // the first element of an ArrayRecord
    Count,
};

// From now on `address` is a reference of that kind, until `owner` withdraws what it has published. Publishing an
// address again changes its kind and owner.
void publish(const void* address, ReferenceKind kind, const void* owner);

// Every reference that `owner` has published ends here.
void withdrawPublished(const void* owner);

// The process keeps one table of what is published, shared by all its modules. A reader looks a reference up in
// every step, and mostly finds the one it found in the step before; so each module remembers the last reference it
// found of each kind, which holds until any owner withdraws anything.
namespace published {

struct Memo {
    uint64_t bits = 0;
    uint64_t withdrawals = ~uint64_t{0};  // as counted when it was found; never a count at the start
};

extern Memo lastFound[static_cast<std::size_t>(ReferenceKind::Count)];  // by this module
extern const uint64_t* withdrawals;  // the process's count, once this module has seen its table

// The look-up in the table itself. It remembers what it finds.
bool lookUp(uint64_t bits, ReferenceKind kind);

}  // namespace published

// True only for a reference of that kind that its owner has published and not withdrawn.
inline bool isPublished(uint64_t bits, ReferenceKind kind) {
    const published::Memo& memo = published::lastFound[static_cast<std::size_t>(kind)];
    if (bits == memo.bits && memo.withdrawals == *published::withdrawals) [[likely]]
        return true;
    return published::lookUp(bits, kind);
}

}  // namespace qor
