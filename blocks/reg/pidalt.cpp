// pidalt: a PID controller with droop, one derivative filter, and a manual mode that only switches the output.
#include "blocks/reg/pidPorts.hpp"

namespace qor {
namespace {

using namespace reg;

enum class Param { Droop = countOf<TuningParam>, Highest, Lowest, Count };
enum class Out { Output, SignedError, Saturated, Count };

constexpr int kInputs = static_cast<int>(PidIn::HoldIntegration);
constexpr double kFallbackTrackingShare = 1;  // of Ti

constexpr ParamDecl kParams[] = {{"type"}, {"reverse"}, {"K"},  {"Ti"},    {"Td"},   {"N"},
                                 {"b"},    {"c"},       {"Tt"}, {"droop"}, {"uMax"}, {"uMin"}};

// With droop the integrator leaks: it is a first-order lag, and the whole controller has the static gain 100 / droop.
struct LeakyIntegrator {
    bool active = false;
    double pole = 0;
    double gain = 0;  // with the action sign
};

struct Gains {
    PidTerms terms;
    double trackingGain = 0;
    LeakyIntegrator leaky;
};

struct State {
    Proportional proportional;
    double integral = 0;
    double filtered = 0;  // the derivative's input
    // Of the previous step:
    double integrand = 0;
    double unlimited = 0;
};

LeakyIntegrator leakyIntegratorOf(const PidTuning& tuning, double sign, double droop, double stepTime) {
    const double share = droop / 100 * tuning.gain;  // of the static gain that the proportional term gives
    if (!(droop > 0 && share > 0 && share < 1))
        return {};
    if (!(tuning.integralTime > 0))
        return {.active = true};
    const double leak = share / (1 - share);
    const double exponent = -leak * stepTime / tuning.integralTime;
    return {.active = true, .pole = std::exp(exponent), .gain = -sign * tuning.gain * std::expm1(exponent) / leak};
}

Gains gainsOf(const PidTuning& tuning, double droop, double stepTime) {
    const PidTerms terms = termsOf(tuning, stepTime);
    const double trackingGain = terms.integrates ? trackingGainOf(tuning, stepTime, kFallbackTrackingShare) : 0;
    return {terms, trackingGain, leakyIntegratorOf(tuning, terms.sign, droop, stepTime)};
}

// The tracking term never takes the action sign: it draws the output towards the tracked value either way.
void integrate(State& state, const Gains& gains, const PidSignals& signals, double error) {
    const double tracking = (signals.tracked - state.unlimited) * gains.trackingGain;
    const double correction = absorbRetuning(state.proportional, gains.terms.proportional, signals);
    const LeakyIntegrator& leaky = gains.leaky;
    const double integrand = leaky.active ? 0 : tracking + gains.terms.integralGain * error;
    if (!gains.terms.integrates)
        state.integral = 0;
    else if (leaky.active)
        state.integral =
            leaky.pole * state.integral + leaky.gain * error + std::abs(leaky.gain) * tracking + correction;
    else
        state.integral += (integrand + state.integrand) * gains.terms.halfStep + correction;
    state.integrand = integrand;
}

// The filter starts at 0, and takes this step's input before it is subtracted.
double differentiate(State& state, const Gains& gains, const PidSignals& signals) {
    const double weighted = gains.terms.derivativeWeight * signals.setpoint - signals.processValue;
    const double pole = gains.terms.filterPole;
    state.filtered = gains.terms.filters ? pole * state.filtered + (1 - pole) * weighted : 0;
    return gains.terms.derivativeGain * (weighted - state.filtered);
}

struct Work {
    HeldParams<countOf<Param>> params;
    Gains gains;
    State state;
    HeldInputs<kInputs> inputs;
};

void mdlProcessParameters(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    work.gains = gainsOf(heldTuning(work.params), work.params[Param::Droop], blkStepTime(S));
}

void mdlInitializeConditions(SimStruct* S) {
    Work& work = workOf<Work>(S);
    mdlProcessParameters(S);
    BLK_ASSERT(work.gains.terms.valid);
    work.state.proportional = work.gains.terms.proportional;
}

void mdlOutputs(SimStruct* S) {
    auto& [params, gains, state, held] = workOf<Work>(S);
    BLK_ASSERT(gains.terms.valid);
    takeInputs(S, held);
    const PidSignals signals = pidSignalsOf(held);
    const double error = signals.setpoint - signals.processValue;
    integrate(state, gains, signals, error);
    state.unlimited = state.integral + gains.terms.proportional.of(signals) + differentiate(state, gains, signals) +
                      signals.feedforward;

    const double wanted = signals.manual ? signals.manualValue : state.unlimited;
    const OutputLimits limits{params[Param::Lowest], params[Param::Highest]};
    setOutput(S, Out::Output, limited(wanted, limits));
    setOutput(S, Out::SignedError, gains.terms.sign * error);
    setOutput(S, Out::Saturated, wanted <= limits.lowest || wanted >= limits.highest);
}

constexpr const char* kOutputNames[] = {"u", "e", "sat"};

}  // namespace

extern const BlockType kPidalt = {
    .params = kParams,
    .inputs = kInputs,
    .outputs = countOf<Out>,
    .inputNames = std::span(kPidInputNames).first(kInputs),
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlProcessParameters = mdlProcessParameters,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
