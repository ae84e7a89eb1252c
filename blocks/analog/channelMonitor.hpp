// The diagnosis of one analog input, as anaguard and safe1oo2 make it. It counts steps; time plays no part.
#pragma once

#include <cstdint>

namespace qor::analog {

// Windows and delays are in steps, the rest is in the signal's unit.
struct MonitorSettings {
    double startupDelay;
    double frozenWindow;
    double resolution;  // one step of the converter; 0 when that is not known
    double noiseWindow;
    double noiseLimit;
    double rangeDelay;
    double rangeLow;
    double rangeHigh;
    double onePercent;  // of the range; also the most that the tracked value moves in a step
};

double converterStep(double range, double bits);

// Watches the extremes of a signal over a window.
struct WindowTest {
    std::int64_t samples = 0;
    double lowest = 0;
    double highest = 0;
    bool fault = false;
};

// Counts the steps in a row in which a condition is violated.
struct PersistenceTest {
    std::int64_t violations = 0;
    bool fault = false;
};

// The fault comes one step after `delay` violations, and stands until a reset. A delay <= 0 raises no new one.
void testPersistence(PersistenceTest& test, bool satisfied, double delay, bool reset);

struct ChannelMonitor {
    std::int64_t startupSteps = 0;
    bool testing = false;  // the start-up is over
    double tracked = 0;    // the signal, limited in its rate
    WindowTest frozen;
    WindowTest noise;
    PersistenceTest range;
};

void monitorChannel(ChannelMonitor& channel, const MonitorSettings& settings, double signal, bool reset);

// 0 for a healthy channel. An unreadable sample, one that is not finite, makes a range fault of its own step; the
// range test counts it like any other sample out of range.
int faultCodeOf(const ChannelMonitor& channel, bool externalFault, bool unreadable);

}  // namespace qor::analog
