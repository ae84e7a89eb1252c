// Input shapers of up to four evenly spaced impulses that leave one vibration mode unexcited.
#pragma once

#include <array>
#include <optional>

namespace qor::analog {

constexpr int kShaperImpulses = 4;
constexpr int kLongestShaper = 10000;  // steps; the last impulse must come earlier

struct ShaperSettings {
    double frequency = 0;  // of the mode, rad/s
    double damping = 0;
    bool fromTable = false;
    int tableEntry = 0;
    double phase = 0;  // this and the ratios describe a shaper that is not from the table
    double firstRatio = 0;
    double secondRatio = 0;
};

struct Impulse {
    double amplitude;
    int wholeSteps;  // of its delay
    double fraction;
};

// The amplitudes sum to 1, and the first impulse is not delayed.
using Shaper = std::array<Impulse, kShaperImpulses>;

bool isTableEntry(int entry);

// Nothing when the mode does not oscillate, or when the shaper would be too long.
std::optional<Shaper> designShaper(const ShaperSettings& settings, double stepTime);

}  // namespace qor::analog
