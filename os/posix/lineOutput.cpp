// The output of whole lines on POSIX.
#include "os/lineOutput.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "os/posix/call.hpp"
#include "os/program.hpp"

namespace qor::os {
namespace {

// As many whole lines as a pipe takes in one piece, or one longer line.
std::string_view nextPortion(std::string_view lines) {
    const std::size_t end = lines.rfind('\n', PIPE_BUF - 1);
    return lines.substr(0, (end != std::string_view::npos ? end : lines.find('\n')) + 1);
}

// False once an interrupt has come.
bool waitForRoom(const File& stream) {
    constexpr int kInterruptCheckMilliseconds = 50;
    pollfd request = {descriptorOf(stream), POLLOUT, 0};
    bool hasRoom = false;
    while (!hasRoom && !wasInterrupted())
        hasRoom = ::poll(&request, 1, kInterruptCheckMilliseconds) > 0;
    return !wasInterrupted();
}

// False for a stream that is no pipe.
bool widenPipe(const File& stream, std::size_t bytes) {
    const int capacity = ::fcntl(descriptorOf(stream), F_GETPIPE_SZ);
    return capacity > 0 && ::fcntl(descriptorOf(stream), F_SETPIPE_SZ, capacity + static_cast<int>(bytes)) > 0;
}

Result writeToStream(const File& stream, std::string_view lines) {
    while (!lines.empty() && waitForRoom(stream)) {
        const std::string_view portion = nextPortion(lines);
        const ssize_t count = ::write(descriptorOf(stream), portion.data(), portion.size());
        if (count >= 0)
            lines.remove_prefix(static_cast<std::size_t>(count));
        else if (errno != EAGAIN && errno != EINTR && !wasInterrupted())
            return lastFailure();
    }
    // An interrupt may have cut a long line in two. A wider pipe takes the rest without the reader's help.
    const bool isComplete = lines.empty() || (widenPipe(stream, lines.size()) && write(stream, lines).done());
    return isComplete ? kDone : kWouldBlock;
}

// The half line that a full disk leaves is taken off again.
Result writeToRegularFile(const File& file, std::string_view lines) {
    const std::int64_t start = seek(file, 0, Origin::End).value;
    const Result written = write(file, lines);
    if (written.done())
        return kDone;
    const auto taken = static_cast<std::size_t>(seek(file, 0, Origin::End).value - start);
    const auto inWholeLines = static_cast<std::int64_t>(lines.substr(0, taken).rfind('\n') + 1);
    return ::ftruncate(descriptorOf(file), start + inWholeLines) == 0 ? written : lastFailure();
}

}  // namespace

ResultOf<LineOutput> openLineOutput(const std::string& name) {
    // Not through openFile, which would go on waiting for the reader of a named pipe after an interrupt.
    File file(name.empty() ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)
                           : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kReadAndWriteForAll));
    struct stat status {};
    if (!file.isOpen() || ::fstat(descriptorOf(file), &status) != 0)
        return {lastFailure()};
    return {kDone, {std::move(file), S_ISREG(status.st_mode)}};
}

Result writeLines(const LineOutput& output, std::string_view lines) {
    return output.isRegularFile ? writeToRegularFile(output.file, lines) : writeToStream(output.file, lines);
}

}  // namespace qor::os
