// The wall clock.
#pragma once

namespace qor::os {

struct CalendarTime {
    int year;
    int month;    // 1 .. 12
    int day;      // of the month, from 1
    int weekday;  // 0 is Sunday
    int hour;
    int minute;
    int second;
    int millisecond;
};

CalendarTime utcNow();

// Holds up the calling thread. Returns at once for a time that is not positive.
void sleepFor(int milliseconds);

}  // namespace qor::os
