// Process-wide memory and numbers on Windows: virtual memory and the process's environment block, which the kernel
// keeps for every module alike, not each C runtime's copy of it.
#include "os/processWide.hpp"

#include <charconv>

#include "os/win32/call.hpp"

namespace qor::os {

void* takePages(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void returnPages(void* pages, std::size_t) {
    if (pages)
        VirtualFree(pages, 0, MEM_RELEASE);
}

std::optional<uint64_t> processNumber(const char* name) {
    char text[2 * sizeof(uint64_t) + 2] = {};
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    if (length == 0 || length >= sizeof text)
        return std::nullopt;
    uint64_t number = 0;
    const auto [stop, error] = std::from_chars(text, text + length, number, 16);
    if (error != std::errc{} || stop != text + length)
        return std::nullopt;
    return number;
}

void setProcessNumber(const char* name, uint64_t number) {
    char text[2 * sizeof number + 1] = {};
    std::to_chars(text, text + sizeof text - 1, number, 16);
    SetEnvironmentVariableA(name, text);
}

uint64_t processId() {
    return GetCurrentProcessId();
}

}  // namespace qor::os
