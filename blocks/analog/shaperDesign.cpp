// The table of standard shapers, the parametrised design, and their impulses for a given mode.
#include "blocks/analog/shaperDesign.hpp"

#include <cmath>
#include <numbers>

#include "simulink/h/numeric.hpp"

namespace qor::analog {
namespace {

using std::numbers::pi;

// Whether the weights fall from impulse to impulse as the mode's vibration does.
enum class Decay { None, WithTheMode };

// A shaper for any mode.
struct Pattern {
    std::array<double, kShaperImpulses> weights;
    Decay decay;
    double angle;  // between two impulses the mode turns by π - angle
};

// Leaves this share of the vibration at the design frequency, and gains a wider band for it.
constexpr Pattern extraInsensitive(double vibration) {
    return {{1, 2 * (1 - vibration) / (1 + vibration), 1, 0}, Decay::None, 0};
}

constexpr Pattern twoHumps(double innerWeight) {
    return {{1, innerWeight, innerWeight, 1}, Decay::None, 0};
}

constexpr std::array<Pattern, 10> kTable = {{
    {{1, 1, 0, 0}, Decay::WithTheMode, 0},       // zero vibration
    {{1, 2, 1, 0}, Decay::WithTheMode, 0},       // and zero derivative
    {{1, 3, 3, 1}, Decay::WithTheMode, 0},       // and zero second derivative
    {{1, 1, 1, 1}, Decay::WithTheMode, pi / 2},  // a quarter period apart
    extraInsensitive(0.01),
    extraInsensitive(0.02),
    extraInsensitive(0.05),
    twoHumps(2.1276),
    twoHumps(2.4919),
    twoHumps(2.6682),
}};
constexpr Pattern kUnknownEntry = twoHumps(3);

constexpr double kFallbackWeight = 0.5;    // for a ratio outside [0, 1)
constexpr double kRightAnglePhase = 0.75;  // the phase that makes the angle π/2

bool isRatio(double value) {
    return value >= 0 && value < 1;
}

// Spreads the ratios over all weights from 0 upwards.
double oddsOf(double ratio) {
    return ratio / (1 - ratio);
}

// Half a period apart the impulses cancel when their alternating sum is 0, which leaves two weights free.
Pattern halfPeriodPattern(double firstRatio, double secondRatio) {
    const double second = isRatio(firstRatio) ? oddsOf(firstRatio) : kFallbackWeight;
    const bool usable = isRatio(secondRatio) && oddsOf(secondRatio) >= second - 1;
    const double third = usable ? oddsOf(secondRatio) : kFallbackWeight;
    return {{1, second, third, 1 - second + third}, Decay::WithTheMode, 0};
}

// At any other spacing one weight is free. The ratio picks it from the range in which no weight is negative.
Pattern turnedPattern(double phase, double ratio) {
    const double angle = 2 * pi * phase / 3;
    const double once = std::sin(angle);
    const double twice = std::sin(2 * angle);
    const double thrice = std::sin(3 * angle);
    double second = kFallbackWeight;
    if (isRatio(ratio))
        second = std::abs(phase) > kRightAnglePhase ? ratio * thrice / twice : oddsOf(ratio) + twice / once;
    return {{1, second, (second * twice - thrice) / once, (second * once - twice) / once}, Decay::WithTheMode, angle};
}

Pattern patternOf(const ShaperSettings& settings) {
    if (settings.fromTable)
        return isTableEntry(settings.tableEntry) ? kTable[settings.tableEntry - 1] : kUnknownEntry;
    if (settings.phase != 0 && std::abs(settings.phase) <= 1)
        return turnedPattern(settings.phase, settings.firstRatio);
    return halfPeriodPattern(settings.firstRatio, settings.secondRatio);
}

}  // namespace

bool isTableEntry(int entry) {
    return entry >= 1 && entry <= static_cast<int>(kTable.size());
}

std::optional<Shaper> designShaper(const ShaperSettings& settings, double stepTime) {
    const Pattern pattern = patternOf(settings);
    const double slowing = std::sqrt(1 - square(settings.damping));
    const double dampedFrequency = settings.frequency * slowing;
    const double turn = pi - pattern.angle;
    const auto delayOf = [&](int impulse) { return impulse * (turn / dampedFrequency) / stepTime; };
    if (!(dampedFrequency > 0 && delayOf(kShaperImpulses - 1) < kLongestShaper))
        return std::nullopt;

    // From impulse to impulse.
    const double decayExponent = pattern.decay == Decay::WithTheMode ? settings.damping * turn / slowing : 0;
    Shaper shaper{};
    double sum = 0;
    for (int impulse = 0; impulse < kShaperImpulses; ++impulse) {
        const double delay = delayOf(impulse);
        const double weight = pattern.weights[impulse] * std::exp(-decayExponent * impulse);
        shaper[impulse] = {weight, toInt(delay), delay - std::trunc(delay)};
        sum += weight;
    }
    if (!allFinite(sum, 1 / sum))
        return std::nullopt;
    for (Impulse& impulse : shaper)
        impulse.amplitude /= sum;
    return shaper;
}

}  // namespace qor::analog
