// anaguard and safe1oo2: supervise one analog input or two redundant ones, and replace a faulty value.
#include <algorithm>
#include <array>

#include "blocks/analog/channelMonitor.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace analog;

// anaguard has those before DiffDelay.
enum class Param {
    StartupDelay,
    FrozenWindow,
    AdcBits,
    NoiseWindow,
    NoiseLimit,
    RangeDelay,
    RangeLow,
    RangeHigh,
    DiffDelay,
    DiffLimit,
    CombineMode,
    Count,
};
// The enumerators count from 0, so this is 8. A parameter meant for both blocks has to go before
// DiffDelay, here and in kParams alike, and one for safe1oo2 alone after it.
constexpr int kGuardParams = static_cast<int>(Param::DiffDelay);

constexpr ParamDecl kParams[] = {{"startupDelay"}, {"frozenWindow"}, {"adcBits"},    {"noiseWindow"},
                                 {"noiseLimit"},   {"rangeDelay"},   {"rangeLow"},   {"rangeHigh"},
                                 {"diffDelay"},    {"diffLimit"},    {"combineMode"}};

// Serves both blocks, whose parameter sets have different sizes but begin with the same eight. It
// must not read DiffDelay or what follows, which the smaller set does not hold.
template <int Params>
MonitorSettings settingsOf(const HeldParams<Params>& p) {
    const double range = p[Param::RangeHigh] - p[Param::RangeLow];
    // The noise and difference limits are given in percent of the range. With a range from 4 to 20
    // this is 0.16, so a noiseLimit of 5 becomes 0.8 in units of the signal.
    const double onePercent = range / 100;
    return {.startupDelay = p[Param::StartupDelay],
            .frozenWindow = p[Param::FrozenWindow],
            .resolution = converterStep(range, p[Param::AdcBits]),
            .noiseWindow = p[Param::NoiseWindow],
            .noiseLimit = onePercent * p[Param::NoiseLimit],
            .rangeDelay = p[Param::RangeDelay],
            .rangeLow = p[Param::RangeLow],
            .rangeHigh = p[Param::RangeHigh],
            .onePercent = onePercent};
}

// anaguard

enum class GuardIn { Signal, Substitute, ExternalFault, Reset, Count };
enum class GuardOut { Value, Tracked, Fault, FaultCode, Count };

struct GuardWork {
    HeldParams<kGuardParams> params;
    ChannelMonitor channel;
    HeldInputs<countOf<GuardIn>> inputs;
};

// The tests see the signal as it comes: a sample that is not finite is out of range and does not move. What goes out
// is finite: the substitute stands in for such a sample. An external fault that is not finite counts as one.
void guardOneInput(SimStruct* S) {
    // The names bind by position, so they must keep the order of the members of GuardWork. The
    // reference makes changes to them last until the next step.
    auto& [params, channel, inputs] = workOf<GuardWork>(S);
    takeParams(S, params);
    takeInputs(S, inputs);
    const double signal = inputs[GuardIn::Signal];
    const double substitute = inputs[GuardIn::Substitute];
    // Runs before faultCodeOf and before the tracked value is read, so that both see the channel
    // as this sample leaves it.
    monitorChannel(channel, settingsOf(params), input(S, GuardIn::Signal), inputs.isSet(GuardIn::Reset));
    const int code = faultCodeOf(channel, inputIsSet(S, GuardIn::ExternalFault), inputs.wasMissed(GuardIn::Signal));

    // One code decides both outputs, so value and tracked value switch to the substitute in the
    // same step. Nothing is latched here: they switch back as soon as the code is 0.
    setOutput(S, GuardOut::Value, code != 0 ? substitute : signal);
    setOutput(S, GuardOut::Tracked, code != 0 ? substitute : channel.tracked);
    setOutput(S, GuardOut::Fault, code != 0);
    setOutput(S, GuardOut::FaultCode, code);
}

// safe1oo2

enum class PairIn { SignalA, SignalB, Substitute, ExternalFaultA, ExternalFaultB, Reset, Count };
enum class PairOut { Value, Substituted, FaultA, FaultB, FaultCodeA, FaultCodeB, AnyFault, Count };

// The mode is compared as a double without rounding, so 1.5 matches none of the three.
constexpr double kCombineMean = 1;
constexpr double kCombineMinimum = 2;
constexpr double kCombineMaximum = 3;

struct PairWork {
    HeldParams<countOf<Param>> params;
    ChannelMonitor a;
    ChannelMonitor b;
    // The verdict on the two signals together. It is kept apart from the channels because a
    // disagreement does not tell which of them is wrong.
    PersistenceTest difference;
    // Set when neither channel can be preferred, and held from then on even if both recover, until
    // a reset releases it.
    bool substituted = false;
    // Kept between steps for two cases: a combine mode that matches none of the three, and a
    // running substitution, which goes on showing the substitute as it was when the substitution
    // began.
    double value = 0;
    HeldInputs<countOf<PairIn>> inputs;
};

// As in anaguard; two samples that cannot be compared disagree.
void monitorPair(SimStruct* S, PairWork& work) {
    const MonitorSettings settings = settingsOf(work.params);
    const double a = input(S, PairIn::SignalA);
    const double b = input(S, PairIn::SignalB);
    const bool reset = work.inputs.isSet(PairIn::Reset);
    monitorChannel(work.a, settings, a, reset);
    monitorChannel(work.b, settings, b, reset);
    // The flag of channel a speaks for the pair, as both channels get the same settings and the
    // same reset. While it is off, the difference test is not run and keeps its state.
    if (work.a.testing) {
        // With a range from 0 to 200 and a diffLimit of 3, signals up to 6 apart agree.
        const bool agree = std::abs(a - b) <= settings.onePercent * work.params[Param::DiffLimit];
        testPersistence(work.difference, agree, work.params[Param::DiffDelay], reset);
    }
}

double combined(double a, double b, double mode, double previous) {
    if (mode == kCombineMean)
        return (a + b) / 2;
    if (mode == kCombineMinimum)
        return std::min(a, b);
    // For an unlisted mode the output holds still, at the last value that was selected.
    return mode == kCombineMaximum ? std::max(a, b) : previous;
}

// The step that releases the substitution still shows the substitute, and does not look at the channels.
void selectValue(PairWork& work, bool faultA, bool faultB) {
    const double a = work.inputs[PairIn::SignalA];
    const double b = work.inputs[PairIn::SignalB];
    if (work.substituted) {
        // Needs an input of exactly 1. The channels are looked at again from the next step on, and
        // if the reason still holds then, the substitution starts anew.
        work.substituted = work.inputs[PairIn::Reset] != 1;
    } else if (faultA != faultB) {
        // A single faulty channel leaves the other one in charge. This is asked before the
        // difference, which a faulty channel may well have caused, so that the sound signal is not
        // given up for the substitute.
        work.value = faultA ? b : a;
    } else if (faultA || work.difference.fault) {
        // The two flags are equal here, so faultA means that both channels are faulty. Otherwise
        // both are sound, but the difference test has failed.
        work.value = work.inputs[PairIn::Substitute];
        work.substituted = true;
    } else {
        work.value = combined(a, b, work.params[Param::CombineMode], work.value);
    }
}

void guardTwoInputs(SimStruct* S) {
    auto& work = workOf<PairWork>(S);
    takeParams(S, work.params);
    takeInputs(S, work.inputs);
    // Comes before the fault codes and selectValue, which work on the channel states and the
    // difference verdict that it updates.
    monitorPair(S, work);
    const int codeA =
        faultCodeOf(work.a, inputIsSet(S, PairIn::ExternalFaultA), work.inputs.wasMissed(PairIn::SignalA));
    const int codeB =
        faultCodeOf(work.b, inputIsSet(S, PairIn::ExternalFaultB), work.inputs.wasMissed(PairIn::SignalB));
    selectValue(work, codeA != 0, codeB != 0);

    setOutput(S, PairOut::Value, work.value);
    setOutput(S, PairOut::Substituted, work.substituted);
    setOutput(S, PairOut::FaultA, codeA != 0);
    setOutput(S, PairOut::FaultB, codeB != 0);
    setOutput(S, PairOut::FaultCodeA, codeA);
    setOutput(S, PairOut::FaultCodeB, codeB);
    // Covers the channel faults alone. When two sound channels disagree, this stays 0 and the
    // substituted output tells of it.
    setOutput(S, PairOut::AnyFault, codeA != 0 || codeB != 0);
}

// In the order of GuardIn, by which the block addresses its inputs. The pair's names below follow
// PairIn in the same way.
constexpr InputDecl kGuardInputNames[] = {
    {"signal"}, {"substitute", kOption}, {"extFault", kOption}, {"reset", kOption}};
constexpr InputDecl kPairInputNames[] = {
    {"signalA"},       {"signalB"}, {"substitute", kOption}, {"extFaultA", kOption}, {"extFaultB", kOption},
    {"reset", kOption}};

constexpr const char* kGuardOutputNames[] = {"valueOut", "tracked", "fault", "faultCode"};
constexpr const char* kPairOutputNames[] = {"valueOut",   "substituted", "faultA",  "faultB",
                                            "faultCodeA", "faultCodeB",  "anyFault"};

}  // namespace

// Hands out the first eight entries of the shared table, as many as GuardWork holds.
extern const BlockType kAnaguard = {
    .params = std::span(kParams).first(static_cast<int>(Param::DiffDelay)),
    .inputs = countOf<GuardIn>,
    .outputs = countOf<GuardOut>,
    .inputNames = kGuardInputNames,
    .outputNames = kGuardOutputNames,
    .work = workRecord<GuardWork>(),
    .mdlOutputs = guardOneInput,
};

extern const BlockType kSafe1oo2 = {
    .params = kParams,
    .inputs = countOf<PairIn>,
    .outputs = countOf<PairOut>,
    .inputNames = kPairInputNames,
    .outputNames = kPairOutputNames,
    .work = workRecord<PairWork>(),
    .mdlOutputs = guardTwoInputs,
};

}  // namespace qor
