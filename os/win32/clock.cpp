// The wall clock on Windows.
#include "os/clock.hpp"

#include "os/win32/call.hpp"

namespace qor::os {

CalendarTime utcNow() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

void sleepFor(int milliseconds) {
    if (milliseconds > 0)
        Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace qor::os
