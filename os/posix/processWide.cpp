// Process-wide memory and numbers on POSIX: anonymous mappings and the environment.
#include "os/processWide.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace qor::os {

void* takePages(std::size_t bytes) {
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void returnPages(void* pages, std::size_t bytes) {
    if (pages)
        ::munmap(pages, bytes);
}

std::optional<uint64_t> processNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text)
        return std::nullopt;
    uint64_t number = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, number, 16);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return number;
}

void setProcessNumber(const char* name, uint64_t number) {
    char text[2 * sizeof number + 1] = {};
    std::to_chars(text, text + sizeof text - 1, number, 16);
    ::setenv(name, text, 1);
}

uint64_t processId() {
    return static_cast<uint64_t>(::getpid());
}

}  // namespace qor::os
