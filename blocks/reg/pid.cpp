// The constants of the PID laws, derived from a tuning.
#include "blocks/reg/pid.hpp"

namespace qor::reg {
namespace {

constexpr int kProportionalTerm = 4;
constexpr int kIntegralTerm = 2;
constexpr int kDerivativeTerm = 1;

constexpr double kFallbackIntegralSteps = 5;
constexpr double kManualTrackingSteps = 2.6;

}  // namespace

PidTerms termsOf(const PidTuning& tuning, double stepTime) {
    PidTerms terms;
    terms.valid = tuning.type >= 1 && tuning.type <= kProportionalTerm + kIntegralTerm + kDerivativeTerm;
    const int selected = terms.valid ? tuning.type : 0;
    terms.sign = tuning.reverse ? -1 : 1;
    terms.integrates = (selected & kIntegralTerm) != 0;
    terms.filters = tuning.derivativeTime > 0 && tuning.filterRatio > 0;

    const double gain = terms.sign * tuning.gain;
    terms.proportional = {(selected & kProportionalTerm) != 0 ? gain : 0, tuning.proportionalWeight};
    terms.derivativeWeight = tuning.derivativeWeight;
    if (terms.integrates) {
        terms.integralGain = tuning.integralTime > 0 ? gain / tuning.integralTime : 0;
        terms.halfStep = stepTime / 2;
    }
    if (terms.filters) {
        terms.filterPole = std::exp(-tuning.filterRatio * stepTime / tuning.derivativeTime);
        terms.derivativeGain = (selected & kDerivativeTerm) != 0 ? gain * tuning.filterRatio : 0;
    }
    return terms;
}

double trackingGainOf(const PidTuning& tuning, double stepTime, double perIntegralTime) {
    if (tuning.trackingTime >= stepTime)
        return 1 / tuning.trackingTime;
    return perIntegralTime / (tuning.integralTime > 0 ? tuning.integralTime : kFallbackIntegralSteps * stepTime);
}

PidGains pidGainsOf(const PidTuning& tuning, double stepTime) {
    PidGains gains{termsOf(tuning, stepTime)};
    if (gains.terms.integrates) {
        gains.trackingGain = trackingGainOf(tuning, stepTime, 2);
        gains.manualTrackingGain = 1 / (kManualTrackingSteps * stepTime);
    }
    return gains;
}

}  // namespace qor::reg
