// The output of whole lines on Windows.
#include "os/lineOutput.hpp"

#include "os/program.hpp"
#include "os/win32/call.hpp"

namespace qor::os {
namespace {

ResultOf<File> openStandardOutput() {
    const HANDLE self = GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(self, GetStdHandle(STD_OUTPUT_HANDLE), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return {lastFailure()};
    return {kDone, File(fromWindows(copy))};
}

// An interrupt cancels a blocked write, so a stream gets one line at a time.
Result writeToStream(const File& stream, std::string_view lines) {
    while (!lines.empty() && !wasInterrupted()) {
        const std::string_view line = lines.substr(0, lines.find('\n') + 1);
        if (const Result written = write(stream, line); !written.done())
            return wasInterrupted() ? kWouldBlock : written;
        lines.remove_prefix(line.size());
    }
    return lines.empty() ? kDone : kWouldBlock;
}

}  // namespace

ResultOf<LineOutput> openLineOutput(const std::string& name) {
    auto [opened, file] = name.empty() ? openStandardOutput() : openFile(name, Access::Overwrite);
    const bool isRegularFile = opened.done() && GetFileType(toWindows(file.native())) == FILE_TYPE_DISK;
    return {opened, {std::move(file), isRegularFile}};
}

Result writeLines(const LineOutput& output, std::string_view lines) {
    return output.isRegularFile ? write(output.file, lines) : writeToStream(output.file, lines);
}

}  // namespace qor::os
