// The control law of pidbasic and pidsched, and what pidalt shares with it.
// The step is inline, because calls would be a good part of its cost.
#pragma once

#include <algorithm>
#include <cmath>

namespace qor::reg {

// One set of gains, as the dialog gives it.
struct PidTuning {
    int type = 0;  // the sum of 4 (P), 2 (I) and 1 (D)
    bool reverse = false;
    double gain = 0;                // K
    double integralTime = 0;        // Ti
    double derivativeTime = 0;      // Td
    double filterRatio = 0;         // N
    double proportionalWeight = 0;  // b
    double derivativeWeight = 0;    // c
    double trackingTime = 0;        // Tt
};

struct OutputLimits {
    double lowest;
    double highest;  // wins when the two cross
};

inline double limited(double value, OutputLimits limits) {
    return std::min(std::max(value, limits.lowest), limits.highest);
}

struct PidSignals {
    double feedforward;
    double setpoint;
    double processValue;
    double tracked;  // what really reaches the process
    double manualValue;
    bool manual;
};

struct Proportional {
    double gain = 0;
    double setpointWeight = 0;

    double of(const PidSignals& signals) const {
        return gain * (setpointWeight * signals.setpoint - signals.processValue);
    }
};

// What the integral must gain so that a new gain or weight does not move the output. Remembers the new ones.
inline double absorbRetuning(Proportional& inUse, Proportional now, const PidSignals& signals) {
    const double correction = inUse.of(signals) - now.of(signals);
    inUse = now;
    return correction;
}

// What both laws derive from a tuning. The gains carry the action sign, and are 0 for a term that is switched off.
struct PidTerms {
    bool valid = false;  // with a type that is not, all terms are off
    double sign = 1;
    Proportional proportional;
    bool integrates = false;
    double integralGain = 0;
    double derivativeGain = 0;
    double derivativeWeight = 0;  // of the set-point
    bool filters = false;         // Td and N are positive
    double filterPole = 0;        // of the derivative's first-order filter
    double halfStep = 0;          // the trapezoid's factor
};

PidTerms termsOf(const PidTuning& tuning, double stepTime);

// 1/Tt. A tracking time shorter than the step could not be followed: the given share of Ti then takes its place.
double trackingGainOf(const PidTuning& tuning, double stepTime, double fallbackShare);

struct PidGains {
    PidTerms terms;
    double trackingGain = 0;
    double manualTrackingGain = 0;
};

PidGains pidGainsOf(const PidTuning& tuning, double stepTime);

struct PidOptions {
    OutputLimits limits;
    double deadBand;
    bool incremental;  // the integral action leaves as increments, and the output has no limits
    bool holdIntegration;
};

struct PidState {
    bool started = false;
    Proportional proportional;
    double filteredSetpoint = 0;
    double filteredProcessValue = 0;
    double integral = 0;
    // Of the previous step:
    double integrand = 0;
    double incrementRate = 0;
    double unlimited = 0;
    double output = 0;
};

struct PidOutputs {
    double output;
    double change;
    double error;
    bool saturated;
};

// Step-invariant: the filters act on the output only from the next step on. They start at rest on the first signals.
inline double stepDerivative(PidState& state, const PidGains& gains, const PidSignals& signals) {
    if (!state.started) {
        state.filteredSetpoint = signals.setpoint;
        state.filteredProcessValue = signals.processValue;
        state.started = true;
    }
    const double lead = gains.terms.derivativeWeight * (signals.setpoint - state.filteredSetpoint) -
                        (signals.processValue - state.filteredProcessValue);
    const double pole = gains.terms.filterPole;
    state.filteredSetpoint = (1 - pole) * signals.setpoint + pole * state.filteredSetpoint;
    state.filteredProcessValue = (1 - pole) * signals.processValue + pole * state.filteredProcessValue;
    return gains.terms.derivativeGain * lead;
}

// Integrates the rate and the tracking error, and returns the unlimited output.
inline double stepIntegral(PidState& state, const PidGains& gains, const PidSignals& signals, double rate,
                           double otherTerms) {
    const double trackingGain = signals.manual ? gains.manualTrackingGain : gains.trackingGain;
    const double integrand = (signals.tracked - state.unlimited) * trackingGain + rate;
    const double correction = absorbRetuning(state.proportional, gains.terms.proportional, signals);
    if (signals.manual)
        state.integral = signals.tracked - otherTerms;
    else if (gains.terms.integrates)
        state.integral += (integrand + state.integrand) * gains.terms.halfStep + correction;
    else
        state.integral = 0;
    state.integrand = integrand;
    state.unlimited = state.integral + otherTerms;
    return state.unlimited;
}

[[gnu::always_inline]] inline PidOutputs stepPid(PidState& state, const PidGains& gains, const PidOptions& options,
                                                 const PidSignals& signals) {
    const double otherTerms =
        gains.terms.proportional.of(signals) + stepDerivative(state, gains, signals) + signals.feedforward;
    const double error = signals.setpoint - signals.processValue;
    const bool inDeadBand = std::abs(error) < options.deadBand;
    const double rate = inDeadBand || options.holdIntegration ? 0 : gains.terms.integralGain * error;
    const double unlimited = stepIntegral(state, gains, signals, options.incremental ? 0 : rate, otherTerms);

    PidOutputs outputs{signals.manual ? signals.manualValue : unlimited, 0, error, false};
    if (options.incremental) {
        outputs.change = signals.manual ? 0 : (rate + state.incrementRate) * gains.terms.halfStep;
        outputs.saturated = inDeadBand && !signals.manual;
        state.incrementRate = rate;
    } else {
        outputs.saturated = outputs.output < options.limits.lowest || outputs.output > options.limits.highest;
        outputs.output = limited(outputs.output, options.limits);
        outputs.change = outputs.output - state.output;
    }
    state.output = outputs.output;
    return outputs;
}

}  // namespace qor::reg
