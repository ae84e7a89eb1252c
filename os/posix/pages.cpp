// Pages on POSIX: anonymous mappings.
#include "os/pages.hpp"

#include <sys/mman.h>

namespace qor::os {

void* takePages(std::size_t bytes) {
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void sealPages(void* pages, std::size_t bytes) {
    ::mprotect(pages, bytes, PROT_READ);
}

void returnPages(void* pages, std::size_t bytes) {
    if (pages)
        ::munmap(pages, bytes);
}

}  // namespace qor::os
