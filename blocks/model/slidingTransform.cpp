// The choice of a sliding transform's window.
#include "blocks/model/slidingTransform.hpp"

#include <numbers>

#include "simulink/h/numeric.hpp"

namespace qor::model {

AnalysisWindow windowFor(double anglePerStep, double periods) {
    constexpr double kFullTurn = 2 * std::numbers::pi;
    const bool belowNyquist = anglePerStep <= std::numbers::pi;
    const bool onePeriodFits = kLongestWindow * anglePerStep >= kFullTurn;
    if (!belowNyquist || !onePeriodFits)
        return {};

    const auto samplesIn = [&](double count) { return toInt(count * kFullTurn / anglePerStep + 0.5); };
    int length = samplesIn(periods);
    if (length > kLongestWindow)
        length = samplesIn(std::trunc(kLongestWindow * anglePerStep / kFullTurn));
    if (length < 1)
        return {};
    return {length, std::polar(1.0, anglePerStep), std::polar(1.0, -length * anglePerStep)};
}

}  // namespace qor::model
