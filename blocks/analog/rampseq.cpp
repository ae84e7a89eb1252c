// rampseq: ramps from a start value through up to four points while its input is set.
#include <algorithm>
#include <array>
#include <cstdint>

#include "blocks/analog/sequenceSteps.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace analog;

constexpr int kPoints = 4;
constexpr int kParamsPerPoint = 2;

enum class Param { StartValue, FirstTime, FirstValue, Repeat = FirstTime + kParamsPerPoint * kPoints, Count };
enum class In { Run, Count };
enum class Out { Value, Segment, Count };

constexpr ParamDecl kParams[] = {{"startValue"}, {"time1"},  {"value1"}, {"time2"},  {"value2"},
                                 {"time3"},      {"value3"}, {"time4"},  {"value4"}, {"repeat"}};

// A segment that begins and ends in one step is a jump.
struct Segment {
    int begin;
    int end;
    double rise;
};

// The segments up to the first point that lies before its predecessor.
struct Sequence {
    double startValue = 0;
    std::array<Segment, kPoints> segments{};
    int count = 0;
    int length = 0;  // in steps
};

// The value is summed up step by step, so a point that is changed during the run makes no jump.
struct Work {
    HeldParams<countOf<Param>> params;
    StartEdge edge;
    std::int64_t step = 0;
    double value = 0;
    int segment = 0;
    HeldInputs<countOf<In>> inputs;
};

void addRamp(Work& work, const Sequence& sequence) {
    for (int index = 0; index < sequence.count; ++index) {
        const auto [begin, end, rise] = sequence.segments[index];
        if (begin < work.step && work.step <= end) {
            work.value += rise / (end - begin);
            work.segment = index;
        }
    }
}

// A jump at the very start shows the segment that follows it.
void addJumps(Work& work, const Sequence& sequence) {
    for (int index = 0; index < sequence.count; ++index) {
        const auto [begin, end, rise] = sequence.segments[index];
        if (begin == work.step && end == work.step) {
            work.value += rise;
            work.segment = std::max(index, 1);
        }
    }
}

void rewind(Work& work, const Sequence& sequence) {
    work.step = 0;
    work.value = sequence.startValue;
}

// The last step of a sequence that repeats is also the first of the next round.
void play(Work& work, const Sequence& sequence, bool repeats) {
    addRamp(work, sequence);
    addJumps(work, sequence);
    if (repeats && work.step == sequence.length) {
        rewind(work, sequence);
        addJumps(work, sequence);
        work.segment = 0;
    }
    work.step = std::min(work.step + 1, std::int64_t{sequence.length} + 2);
}

Sequence readSequence(SimStruct* S, const HeldParams<countOf<Param>>& params) {
    const double stepTime = blkStepTime(S);
    Sequence sequence{.startValue = params[Param::StartValue]};
    double lastValue = sequence.startValue;
    for (; sequence.count < kPoints; ++sequence.count) {
        const int offset = kParamsPerPoint * sequence.count;
        const int end = nearestStep(params.values[static_cast<int>(Param::FirstTime) + offset], stepTime);
        const double value = params.values[static_cast<int>(Param::FirstValue) + offset];
        if (end < sequence.length)
            break;
        sequence.segments[sequence.count] = {sequence.length, end, value - lastValue};
        sequence.length = end;
        lastValue = value;
    }
    return sequence;
}

void mdlInitializeConditions(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    setOutput(S, Out::Value, work.params[Param::StartValue]);
    setOutput(S, Out::Segment, 0);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    takeInputs(S, work.inputs);
    const Sequence sequence = readSequence(S, work.params);
    const bool runs = work.inputs.isSet(In::Run);
    if (work.edge.risesWith(work.inputs[In::Run]) || !runs)
        rewind(work, sequence);
    if (runs)
        play(work, sequence, work.params[Param::Repeat] != 0);
    else
        work.segment = 0;
    setOutput(S, Out::Value, work.value);
    setOutput(S, Out::Segment, work.segment);
}

constexpr InputDecl kInputNames[] = {{"runLevel"}};

constexpr const char* kOutputNames[] = {"rampValue", "segment"};

}  // namespace

extern const BlockType kRampseq = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
