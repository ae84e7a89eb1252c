// The frozen-signal, noise and range tests of an analog input.
#include "blocks/analog/channelMonitor.hpp"

#include <cmath>

#include "simulink/h/numeric.hpp"

namespace qor::analog {
namespace {

constexpr int kRangeFault = 1;
constexpr int kNoiseFault = 2;
constexpr int kFrozenFault = 4;
constexpr int kExternalFault = 8;  // shown alone

constexpr double kFewestBits = 8;
constexpr double kMostBits = 16;

// A sample that is not finite does not count: the window then starts with the next one.
void restartWindow(WindowTest& test, double value) {
    test = {.samples = std::isfinite(value) ? 1 : 0, .lowest = value, .highest = value, .fault = false};
}

// Returns the width of the window. A sample that is not a number does not widen it, and does not stick in it.
double widenWindow(WindowTest& test, double value) {
    const bool first = test.samples++ == 0;
    test.lowest = first ? value : std::fmin(test.lowest, value);
    test.highest = first ? value : std::fmax(test.highest, value);
    return test.highest - test.lowest;
}

bool isFull(const WindowTest& test, double window) {
    return static_cast<double>(test.samples) >= window + 1;
}

// A test that is switched off or holds a fault takes no sample.
bool takesSample(WindowTest& test, double value, double window, bool reset) {
    if (window == 0) {
        test.fault = false;
        return false;
    }
    if (!test.fault)
        return true;
    if (reset)
        restartWindow(test, value);
    return false;
}

// A sample that is not finite tells nothing of whether the signal moves: it is passed over, so that a signal that
// cannot be read is never taken for a frozen one.
void frozenSignalTest(WindowTest& test, double value, double window, double resolution, bool reset) {
    if (!takesSample(test, value, window, reset) || !std::isfinite(value))
        return;
    if (isFull(test, window))
        test.fault = true;
    else if (widenWindow(test, value) >= resolution)
        restartWindow(test, value);
}

void noiseSignalTest(WindowTest& test, double value, double window, double limit, bool reset) {
    if (!takesSample(test, value, window, reset))
        return;
    if (isFull(test, window))
        restartWindow(test, value);
    else
        test.fault = widenWindow(test, value) > limit;
}

// A value that is not finite could never be left at a limited rate, and would blind the noise test for good: the
// tracked value waits for a finite signal, and leaves one that it started from at once.
double trackTowards(double tracked, double signal, double stride) {
    if (!std::isfinite(signal))
        return tracked;
    if (std::abs(tracked - signal) < stride || !std::isfinite(tracked))
        return signal;
    return tracked + directionOf(signal - tracked) * stride;
}

}  // namespace

double converterStep(double range, double bits) {
    return bits >= kFewestBits && bits <= kMostBits ? range / (1 << toInt(bits)) : 0;
}

void testPersistence(PersistenceTest& test, bool satisfied, double delay, bool reset) {
    if (test.fault && !reset)
        return;
    if (test.fault || delay <= 0)
        test = {};
    else if (static_cast<double>(test.violations) >= delay)
        test.fault = true;
    else
        test.violations = satisfied ? 0 : test.violations + 1;
}

void monitorChannel(ChannelMonitor& channel, const MonitorSettings& settings, double signal, bool reset) {
    channel.tracked = channel.startupSteps == 0 ? signal : trackTowards(channel.tracked, signal, settings.onePercent);
    channel.testing = !(static_cast<double>(channel.startupSteps) < settings.startupDelay);
    if (!channel.testing) {
        ++channel.startupSteps;
        return;
    }
    const bool inRange = signal >= settings.rangeLow && signal <= settings.rangeHigh;
    frozenSignalTest(channel.frozen, signal, settings.frozenWindow, settings.resolution, reset);
    noiseSignalTest(channel.noise, channel.tracked, settings.noiseWindow, settings.noiseLimit, reset);
    testPersistence(channel.range, inRange, settings.rangeDelay, reset);
}

int faultCodeOf(const ChannelMonitor& channel, bool externalFault, bool unreadable) {
    if (externalFault)
        return kExternalFault;
    return (channel.frozen.fault ? kFrozenFault : 0) + (channel.noise.fault ? kNoiseFault : 0) +
           (channel.range.fault || unreadable ? kRangeFault : 0);
}

}  // namespace qor::analog
