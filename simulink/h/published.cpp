// This module's way into the process's table of published references, which lives in a library of its own
// (publishedTable.cpp) that the loader keeps once for the process.
#include "simulink/h/published.hpp"

#include <bit>

#include "os/processWide.hpp"
#include "simulink/h/publishedTable.hpp"

namespace qor {
namespace published {
namespace {

const uint64_t kNoSlots[1] = {kFree};
const Keys kNoKeys = {.mask = 0, .slots = kNoSlots};

// The table's calls, once this module has found a library that answers with its layout.
struct TableCalls {
    decltype(&qorPublish) publish = nullptr;
    decltype(&qorWithdrawPublished) withdraw = nullptr;
    decltype(&qorLetGoEverywhere) letGoEverywhere = nullptr;
};
TableCalls calls;

template <class Function>
Function* callOf(os::Library library, const char* name) {
    return reinterpret_cast<Function*>(os::libraryFunction(library, name));
}

// A library of that name and another layout, or none at all, is passed by.
bool bindTo(os::Library library) {
    const auto layout = callOf<decltype(qorPublishedLayout)>(library, "qorPublishedLayout");
    const auto keys = callOf<decltype(qorPublishedKeys)>(library, "qorPublishedKeys");
    const TableCalls found = {.publish = callOf<decltype(qorPublish)>(library, "qorPublish"),
                              .withdraw = callOf<decltype(qorWithdrawPublished)>(library, "qorWithdrawPublished"),
                              .letGoEverywhere = callOf<decltype(qorLetGoEverywhere)>(library, "qorLetGoEverywhere")};
    if (!layout || !keys || !found.publish || !found.withdraw || !found.letGoEverywhere || layout() != kTableLayout)
        return false;
    calls = found;
    keysSeenHere = keys();
    return true;
}

uint64_t bitsOf(const void* address) {
    return std::bit_cast<uintptr_t>(address);
}

}  // namespace

const Keys* keysSeenHere = &kNoKeys;
const char* const kNoTable = "the library " QOR_TABLE_FILE " must lie beside the modules";

bool attach() {
    if (calls.publish)
        return true;
    return bindTo(os::loadedLibrary(QOR_TABLE_FILE)) || bindTo(os::libraryBeside(&calls, QOR_TABLE_FILE));
}

}  // namespace published

void publish(const void* address, ReferenceKind kind, const void* owner, LetGo letGo) {
    using namespace published;
    if (address && kind != ReferenceKind::None && attach())
        calls.publish(bitsOf(address), static_cast<uint64_t>(kind), bitsOf(owner), letGo);
}

void withdrawPublished(const void* owner) {
    using namespace published;
    if (attach())
        calls.withdraw(bitsOf(owner));
}

void letGoEverywhere(const void* ending) {
    if (published::attach())
        published::calls.letGoEverywhere(ending);
}

}  // namespace qor
