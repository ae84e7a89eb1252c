// Counting allocations, descriptors and children on Linux.
#include <sys/wait.h>

#include <atomic>
#include <filesystem>

#include "tests/library/resources.hpp"

namespace {

std::atomic<int64_t> allocationCount = 0;
std::atomic<int64_t> allocatedBytes = 0;
std::atomic<int64_t> releaseCount = 0;

void noteAllocation(const volatile void* memory, size_t bytes) {
    allocationCount += memory != nullptr;
    allocatedBytes += static_cast<int64_t>(bytes);
}

void noteRelease(const volatile void* memory) {
    releaseCount += memory != nullptr;
}

}  // namespace

// The sanitizer owns the allocator and offers hooks. Without it the program stands in front of the C library's, for
// the modules too.
#ifdef __SANITIZE_ADDRESS__

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
[[maybe_unused]] const int kHooks = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease);

// A run allocates far less than this. The default quarantine and stack depth would take most of the sweep's time.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() {
    return "quarantine_size_mb=8:malloc_context_size=3";
}

#else

namespace {

void* noted(void* memory, size_t bytes) {
    noteAllocation(memory, bytes);
    return memory;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t bytes) noexcept {
    return noted(__libc_malloc(bytes), bytes);
}

void* calloc(size_t count, size_t size) noexcept {
    return noted(__libc_calloc(count, size), count * size);
}

void* realloc(void* memory, size_t bytes) noexcept {
    noteRelease(memory);
    return noted(__libc_realloc(memory, bytes), bytes);
}

void* aligned_alloc(size_t alignment, size_t bytes) noexcept {
    return noted(__libc_memalign(alignment, bytes), bytes);
}

void free(void* memory) noexcept {
    noteRelease(memory);
    __libc_free(memory);
}
}
#pragma GCC visibility pop

#endif

namespace qor::test {

bool areAllocationsCounted() {
    return true;
}

Allocations allocationsSoFar() {
    return {allocationCount, allocatedBytes};
}

int64_t heapBlocksInUse() {
    return allocationCount - releaseCount;
}

int openDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

bool hasChildProcess() {
    siginfo_t child = {};
    return waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace qor::test
