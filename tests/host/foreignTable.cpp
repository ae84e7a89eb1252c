// A library under the name of the table of references, of another layout, as another build might bring it: it answers
// with another number, and its keys lie where nothing is mapped.
#include <cstdint>

#define QOR_FOREIGN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct ForeignKeys {
    uint64_t mask = 0xffff;
    const uint64_t* slots = reinterpret_cast<const uint64_t*>(uintptr_t{16});
};
const ForeignKeys kKeys;

}  // namespace

QOR_FOREIGN_EXPORT uint64_t qorPublishedLayout() {
    return 4;
}

QOR_FOREIGN_EXPORT const void* qorPublishedKeys() {
    return &kKeys;
}

QOR_FOREIGN_EXPORT bool qorPublish(uint64_t, uint64_t, uint64_t, void*) {
    return true;
}

QOR_FOREIGN_EXPORT void qorWithdrawPublished(uint64_t) {}

QOR_FOREIGN_EXPORT void qorLetGoEverywhere(const void*) {}
