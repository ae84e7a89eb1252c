// The constants of the PID laws, derived from a tuning.
#include "blocks/reg/pid.hpp"

namespace qor::reg {
namespace {

constexpr int kProportionalTerm = 4;
constexpr int kIntegralTerm = 2;
constexpr int kDerivativeTerm = 1;

constexpr double kFallbackTrackingShare = 0.5;  // of Ti
constexpr double kFallbackIntegralSteps = 5;    // in place of a Ti that is not positive
constexpr double kManualTrackingSteps = 2.6;    // the tracking time in manual mode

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

double trackingGainOf(const PidTuning& tuning, double stepTime, double fallbackShare) {
    if (tuning.trackingTime >= stepTime)
        return 1 / tuning.trackingTime;
    const double integralTime = tuning.integralTime > 0 ? tuning.integralTime : kFallbackIntegralSteps * stepTime;
    return 1 / (fallbackShare * integralTime);
}

PidGains pidGainsOf(const PidTuning& tuning, double stepTime) {
    PidGains gains{termsOf(tuning, stepTime)};
    if (gains.terms.integrates) {
        gains.trackingGain = trackingGainOf(tuning, stepTime, kFallbackTrackingShare);
        gains.manualTrackingGain = 1 / (kManualTrackingSteps * stepTime);
    }
    return gains;
}

}  // namespace qor::reg
