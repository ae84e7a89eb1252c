#include "os/lineOutput.hpp"

#include <windows.h>

#include "os/program.hpp"

namespace qor::os {
namespace {

HANDLE handleOf(const LineOutput& output) {
    return reinterpret_cast<HANDLE>(output.handle);
}

}  // namespace

std::optional<LineOutput> openLineOutput(const std::string& name) {
    const HANDLE handle = name.empty() ? GetStdHandle(STD_OUTPUT_HANDLE)
                                       : CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return LineOutput{reinterpret_cast<intptr_t>(handle), GetFileType(handle) == FILE_TYPE_DISK, !name.empty()};
}

// An interrupt cancels a blocked write, so a pipe gets one line at a time.
LinesWritten writeLines(const LineOutput& output, std::string_view lines) {
    while (!lines.empty()) {
        if (!output.isFile && wasInterrupted())
            return LinesWritten::Interrupted;
        const size_t size = output.isFile ? lines.size() : lines.find('\n') + 1;
        DWORD written = 0;
        if (!WriteFile(handleOf(output), lines.data(), static_cast<DWORD>(size), &written, nullptr) || written < size)
            return wasInterrupted() ? LinesWritten::Interrupted : LinesWritten::Failed;
        lines.remove_prefix(size);
    }
    return LinesWritten::All;
}

bool closeLineOutput(const LineOutput& output) {
    return !output.isOwned || CloseHandle(handleOf(output));
}

std::string lineOutputFailure() {
    return "system error " + std::to_string(GetLastError());
}

}  // namespace qor::os
