#include "os/lineOutput.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "os/program.hpp"

namespace qor::os {
namespace {

// As many whole lines as a pipe takes in one piece, or one longer line.
std::string_view nextPortion(std::string_view lines) {
    const size_t end = lines.rfind('\n', PIPE_BUF - 1);
    return lines.substr(0, (end != std::string_view::npos ? end : lines.find('\n')) + 1);
}

bool isNearlyDrained(int descriptor) {
    int unread = 0;
    return ioctl(descriptor, FIONREAD, &unread) != 0 || unread <= 2 * PIPE_BUF;
}

// Waits until `size` bytes can be written without blocking half way. False if an interrupt comes first.
bool waitForRoom(int descriptor, size_t size) {
    constexpr int kInterruptCheckMs = 50;
    for (;;) {
        const bool interrupted = wasInterrupted();
        pollfd request = {descriptor, POLLOUT, 0};
        const bool ready = poll(&request, 1, interrupted ? 0 : kInterruptCheckMs) > 0;
        if (ready && (request.revents != POLLOUT || size <= PIPE_BUF || isNearlyDrained(descriptor)))
            return true;
        if (interrupted)
            return false;
        if (ready)
            poll(nullptr, 0, 1);
    }
}

// Returns how much was written.
size_t writeAll(const LineOutput& output, std::string_view text) {
    const int descriptor = static_cast<int>(output.handle);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
        if (count >= 0)
            done += static_cast<size_t>(count);
        else if ((errno != EINTR && errno != EAGAIN) || !waitForRoom(descriptor, 1))
            break;
    }
    return done;
}

LinesWritten writeToFile(const LineOutput& output, std::string_view lines) {
    const size_t done = writeAll(output, lines);
    if (done == lines.size())
        return LinesWritten::All;
    const int cause = errno;
    const int descriptor = static_cast<int>(output.handle);
    const auto halfLine = static_cast<off_t>(done - (lines.substr(0, done).rfind('\n') + 1));
    if (halfLine == 0 || ftruncate(descriptor, lseek(descriptor, 0, SEEK_CUR) - halfLine) == 0)
        errno = cause;
    return LinesWritten::Failed;
}

}  // namespace

std::optional<LineOutput> openLineOutput(const std::string& name) {
    const int descriptor =
        name.empty() ? STDOUT_FILENO : open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat status = {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return std::nullopt;
    return LineOutput{descriptor, S_ISREG(status.st_mode), !name.empty()};
}

LinesWritten writeLines(const LineOutput& output, std::string_view lines) {
    if (output.isFile)
        return writeToFile(output, lines);
    while (!lines.empty()) {
        const std::string_view portion = nextPortion(lines);
        if (!waitForRoom(static_cast<int>(output.handle), portion.size()))
            return LinesWritten::Interrupted;
        if (writeAll(output, portion) < portion.size())
            return wasInterrupted() ? LinesWritten::Interrupted : LinesWritten::Failed;
        lines.remove_prefix(portion.size());
    }
    return LinesWritten::All;
}

bool closeLineOutput(const LineOutput& output) {
    return !output.isOwned || close(static_cast<int>(output.handle)) == 0;
}

std::string lineOutputFailure() {
    return std::strerror(errno);
}

}  // namespace qor::os
