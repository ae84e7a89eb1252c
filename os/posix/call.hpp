// The conventions of a POSIX call, for the sources in this folder.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

#include "os/result.hpp"

namespace qor::os {

constexpr mode_t kReadAndWriteForAll = 0666;  // less the user's umask

inline Result lastFailure() {
    return failure(errno);
}

// For a call that answers -1 when it fails.
inline Result resultOf(int answer) {
    return answer == -1 ? lastFailure() : kDone;
}

// For a descriptor that does not block.
inline Result lastFailureOrWouldBlock() {
    return errno == EAGAIN || errno == EINPROGRESS ? kWouldBlock : lastFailure();
}

// For a read or a write on such a descriptor.
inline ResultOf<std::size_t> transferred(std::ptrdiff_t count) {
    if (count < 0)
        return {lastFailureOrWouldBlock()};
    return {kDone, static_cast<std::size_t>(count)};
}

// Repeats a call that a signal has interrupted.
template <class Call>
auto retried(Call call) {
    auto answer = call();
    while (answer == -1 && errno == EINTR)
        answer = call();
    return answer;
}

template <class AnyHandle>
int descriptorOf(const AnyHandle& handle) {
    return static_cast<int>(handle.native());
}

}  // namespace qor::os
