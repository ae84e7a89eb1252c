// shaper4: shapes a command so that it does not excite one vibration mode.
#include "blocks/analog/shaperDesign.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/fifo.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace analog;

enum class Param { Frequency, Damping, Design, TableEntry, Phase, FirstRatio, SecondRatio, Count };
enum class In { Signal, Count };
enum class Out { Shaped, TooLong, Count };

constexpr ParamDecl kParams[] = {{"omega"}, {"zeta"}, {"design"}, {"shaperType"}, {"phase"}, {"ratio1"}, {"ratio2"}};

using DelayLine = DoubleFifo<kLongestShaper + 2>;

struct Work {
    HeldParams<countOf<Param>> params;
    bool entryExists = true;
    // Empty when no shaper could be designed for the present parameters.
    std::optional<Shaper> shaper;
    DelayLine samples;
    HeldInputs<countOf<In>> inputs;
};

// Replaces the design but leaves the samples alone, so a shaper changed in mid-run goes on with
// the signal's real past.
void mdlProcessParameters(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    const HeldParams<countOf<Param>>& p = work.params;
    const ShaperSettings settings{.frequency = p[Param::Frequency],
                                  .damping = p[Param::Damping],
                                  .fromTable = p[Param::Design] == 1,
                                  .tableEntry = toInt(p[Param::TableEntry]),
                                  .phase = p[Param::Phase],
                                  .firstRatio = p[Param::FirstRatio],
                                  .secondRatio = p[Param::SecondRatio]};
    // The entry matters only for a design from the table. An unknown one still gets a fallback
    // pattern from designShaper, so this flag is what reveals it.
    work.entryExists = !settings.fromTable || isTableEntry(settings.tableEntry);
    work.shaper = designShaper(settings, blkStepTime(S));
}

double shape(const Shaper& shaper, const DelayLine& samples) {
    // The newest sample is at -1. The last delay is below kLongestShaper, so the oldest read is
    // 10000 steps back, at -10001, and the line has room for 10002.
    const auto stepsAgo = [&](int steps) { return blkFifoPeek(samples, -steps - 1); };
    double sum = shaper[0].amplitude * stepsAgo(0);
    // A delay between two steps is interpolated: 12.25 steps take 0.75 of the sample 12 steps ago
    // and 0.25 of the one 13 steps ago.
    for (const auto& [amplitude, wholeSteps, fraction] : std::span(shaper).subspan(1))
        sum += amplitude * ((1 - fraction) * stepsAgo(wholeSteps) + fraction * stepsAgo(wholeSteps + 1));
    return sum;
}

void mdlInitializeConditions(SimStruct* S) {
    Work& work = workOf<Work>(S);
    // The past before the first step counts as 0, so the delayed impulses have something to read
    // from the start.
    blkFifoFill(work.samples, 0);
    mdlProcessParameters(S);
    BLK_ASSERT(work.entryExists);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeInputs(S, work.inputs);
    BLK_ASSERT(work.entryExists);
    // Pushed before shaping, because the first impulse needs the present sample. It is pushed
    // without a shaper too, so that a later design finds a complete past.
    blkFifoPush(work.samples, work.inputs[In::Signal]);
    if (work.shaper)
        setOutput(S, Out::Shaped, shape(*work.shaper, work.samples));
    // Also set when the mode does not oscillate, for instance at a frequency of 0, as designShaper
    // returns nothing then either.
    setOutput(S, Out::TooLong, !work.shaper);
}

constexpr InputDecl kInputNames[] = {{"signal"}};

constexpr const char* kOutputNames[] = {"shaped", "tooLong"};

}  // namespace

extern const BlockType kShaper4 = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlProcessParameters = mdlProcessParameters,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
