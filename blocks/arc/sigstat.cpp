// sigstat: reduces up to four signals over windows of samples, and keeps the last results as a trend.
#include <algorithm>
#include <array>
#include <cstdint>

#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/fifo.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

constexpr int kMostSignals = 4;
constexpr int kTrendLength = 100;

// The values are positions in kParams: the processing types are at 3 to 6, the window at 7 and the
// trend cycle at 8. The unused entries 1 and 2 keep these places and must stay in the table.
enum class Param { Signals, FirstProcessing = 3, Window = FirstProcessing + kMostSignals, TrendCycle, Count };
enum class In { FirstSignal, Sample = FirstSignal + kMostSignals, Reset, Count };
enum class Out { FirstResult, StatusWord = FirstResult + kMostSignals, Count };

constexpr ParamKind kUnused = ParamKind::Any;
constexpr ParamDecl kParams[] = {
    {"signals"},    {"unused1", kUnused}, {"unused2", kUnused},  {"procType1"},
    {"procType2"},  {"procType3"},        {"procType4"},         {"window"},
    {"trendCycle"}, {"unused9", kUnused}, {"unused10", kUnused}, {"unused11", kUnused},
};

// The numbers are those the procType parameters carry, so the order must not change.
enum class Processing { Last = 1, Minimum, Maximum, Sum, Mean, StandardDeviation, Variance };

struct Channel {
    double value = 0;    // the running value; at the end of a window, its result
    // Used by the variance and the standard deviation alone.
    double squares = 0;  // of the distances from the mean
    DoubleFifo<kTrendLength> trend;
};

// A sample's place in its window.
struct Place {
    double count;   // with this sample
    // A window of 2.5 ends with the third sample, the first whose count reaches it. At a length of
    // 1 or less, each sample is both first and last.
    double length;  // need not be whole

    bool isFirst() const { return count == 1; }
    bool isLast() const { return count >= length; }
};

struct Work {
    HeldParams<countOf<Param>> params;
    // Taken so far in the present window; 0 makes the next sample a first one.
    std::int64_t samples = 0;
    std::int64_t windowsInCycle = 0;
    std::array<Channel, kMostSignals> channels{};
    HeldInputs<countOf<In>> inputs;
};

// Welford's update, which keeps its digits when the mean is large against the spread.
void addToVariance(Channel& channel, double sample, Place place) {
    if (place.isFirst())
        channel.value = channel.squares = 0;
    // The samples 2, 4 and 6 move the mean to 2, 3 and 4 and the squares to 0, 2 and 8, which
    // gives a variance of 8 / 2 = 4.
    const double distance = sample - channel.value;
    channel.value += distance / place.count;
    // Needs the mean from before this sample in one factor and the mean after it in the other, so
    // it must follow the update above.
    channel.squares += distance * (sample - channel.value);
    // Divides by one less than the count, so a window of a single sample is given 0 to avoid 0 /
    // 0. The result replaces the mean, which the next window clears anyway.
    if (place.isLast())
        channel.value = place.isFirst() ? 0 : channel.squares / (place.count - 1);
}

void addSample(Channel& channel, Processing processing, double sample, Place place) {
    double& value = channel.value;
    switch (processing) {
    case Processing::Last:
        if (place.count == place.length)
            value = sample;
        return;
    case Processing::Minimum: value = place.isFirst() ? sample : std::min(value, sample); return;
    case Processing::Maximum: value = place.isFirst() ? sample : std::max(value, sample); return;
    case Processing::Sum:
    case Processing::Mean:
        // For the mean, the value is a plain sum until the last sample divides it. That does not
        // show outside, as results are put out at the end of a window.
        value = place.isFirst() ? sample : value + sample;
        if (processing == Processing::Mean && place.isLast())
            value /= place.count;
        return;
    case Processing::StandardDeviation:
    case Processing::Variance:
        addToVariance(channel, sample, place);
        // The value is a variance only after the last sample. Before that it is the running mean,
        // which must not be touched.
        if (processing == Processing::StandardDeviation && place.isLast())
            value = std::sqrt(value);
        return;
    }
    // Reached by a type outside 1 to 7, since each case returns. The channel's value stays as it
    // was.
    blkPrintf("SIGSTAT: Invalid processing type #%i\n", static_cast<int>(processing));
    blkAssertionFailed(__FILE__, __LINE__);
}

void finishWindow(SimStruct* S, Work& work, int signals) {
    for (int index = 0; index < signals; ++index) {
        Channel& channel = work.channels[index];
        // The value is final here, because addSample has already seen the last sample of the
        // window. It is not cleared, as the next window's first sample starts it afresh.
        blkFifoPush(channel.trend, channel.value);
        setOutput(S, static_cast<int>(Out::FirstResult) + index, channel.value);
    }
    setOutput(S, Out::StatusWord, 0);  // its bits would tell of a trend that cannot be written
    work.samples = 0;
    const double cycle = work.params[Param::TrendCycle];
    // The count goes up only when the cycle is positive. With a cycle of 3 it runs 1, 2, 0.
    if (cycle > 0 && static_cast<double>(++work.windowsInCycle) >= cycle)
        work.windowsInCycle = 0;
}

void takeSample(SimStruct* S, Work& work, int signals) {
    // Counted before use, so the first sample has count 1. The window length is read anew with
    // each sample: if it drops below the count in mid-window, the next sample ends the window.
    const Place place{static_cast<double>(++work.samples), work.params[Param::Window]};
    for (int index = 0; index < signals; ++index) {
        const int processing = toInt(work.params.values[static_cast<int>(Param::FirstProcessing) + index]);
        const double sample = work.inputs[static_cast<int>(In::FirstSignal) + index];
        addSample(work.channels[index], static_cast<Processing>(processing), sample, place);
    }
    if (place.isLast())
        finishWindow(S, work, signals);
}

void reset(Work& work, int signals) {
    work.samples = work.windowsInCycle = 0;
    // Channels beyond the signals in use keep their values and trends.
    for (Channel& channel : std::span(work.channels).first(signals)) {
        channel.value = channel.squares = 0;
        blkFifoClear(channel.trend);
    }
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    takeInputs(S, work.inputs);
    // The limit keeps the loops inside the channel array, and the results clear of the status word
    // that follows them.
    const int signals = std::clamp(toInt(work.params[Param::Signals]), 0, kMostSignals);
    // Reset wins over a sample in the same step, which is then dropped. The outputs are not
    // written on a reset.
    if (work.inputs.isSet(In::Reset))
        reset(work, signals);
    else if (work.inputs.isSet(In::Sample))
        takeSample(S, work, signals);
}

// Only the signals that `signals` counts are read, but a sample needs its input.
constexpr InputDecl kInputNames[] = {{"signal1"},          {"signal2", kOption}, {"signal3", kOption},
                                     {"signal4", kOption}, {"sample"},           {"reset", kOption}};

constexpr const char* kOutputNames[] = {"result1", "result2", "result3", "result4", "statusWord"};

}  // namespace

extern const BlockType kSigstat = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
