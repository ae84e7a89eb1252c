// Pages on Windows: virtual memory.
#include "os/pages.hpp"

#include "os/win32/call.hpp"

namespace qor::os {

void* takePages(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void sealPages(void* pages, std::size_t bytes) {
    DWORD former = 0;
    VirtualProtect(pages, bytes, PAGE_READONLY, &former);
}

void returnPages(void* pages, std::size_t) {
    if (pages)
        VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace qor::os
