// The wall clock on POSIX.
#include "os/clock.hpp"

#include <ctime>

#include "os/posix/call.hpp"

namespace qor::os {
namespace {

constexpr int kMillisecondsPerSecond = 1000;
constexpr int kNanosecondsPerMillisecond = 1'000'000;
constexpr int kFirstYear = 1900;

}  // namespace

CalendarTime utcNow() {
    timespec now{};
    std::tm date{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::gmtime_r(&now.tv_sec, &date);
    return {.year = kFirstYear + date.tm_year,
            .month = date.tm_mon + 1,
            .day = date.tm_mday,
            .weekday = date.tm_wday,
            .hour = date.tm_hour,
            .minute = date.tm_min,
            .second = date.tm_sec,
            .millisecond = static_cast<int>(now.tv_nsec / kNanosecondsPerMillisecond)};
}

void sleepFor(int milliseconds) {
    if (milliseconds <= 0)
        return;
    timespec rest{};
    rest.tv_sec = milliseconds / kMillisecondsPerSecond;
    rest.tv_nsec = milliseconds % kMillisecondsPerSecond * kNanosecondsPerMillisecond;
    retried([&] { return ::nanosleep(&rest, &rest); });
}

}  // namespace qor::os
