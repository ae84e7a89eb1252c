// spgen: plays a set-point program.
#include "blocks/reg/setpointProgram.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace reg;

// Plays a set-point program as a block. Each output call refreshes the held parameters and inputs,
// views the two array parameters as a curve, and lets stepProgram advance the stored program only
// if isPlayable accepts that curve. The program's outputs are written either way, followed by a
// flag for a rejected curve. The enumerators serve as indices, so their order must match the
// declaration tables.
enum class Param { Segments, TimeUnit, Times, Values };
// The index of the first array parameter is also the number of scalars before it, here 2. A new
// scalar must therefore stand before Times.
constexpr int kScalarParams = static_cast<int>(Param::Times);
enum class In { Run, Hold, HoldValue, JumpRequest, JumpConfirm, JumpPoint, JumpTime, Restart, Count };
enum class Out { Value, Segment, SegmentTime, Elapsed, Remaining, InRun, InvalidTimes, Count };

constexpr ParamDecl kParams[] = {{"segments"}, {"timeUnit"}, {"times", ParamKind::Array}, {"values", ParamKind::Array}};

// Settings of timeUnit. Every other value leaves the program in seconds.
constexpr double kMinutes = 2;
constexpr double kHours = 3;

using Scalars = HeldParams<kScalarParams>;

// Simulation time stays in seconds; only the tick is converted. With minutes selected, a step of
// 0.6 s gives a tick of 0.6 / 60 = 0.01.
ProgramClock clockOf(SimStruct* S, const Scalars& scalars) {
    const double unit = scalars[Param::TimeUnit];
    const double unitsPerSecond = unit == kMinutes ? 1.0 / 60 : unit == kHours ? 1.0 / 3600 : 1;
    return {simulationTime(S), unitsPerSecond, blkStepTime(S) * unitsPerSecond};
}

using Inputs = HeldInputs<countOf<In>>;

// mdlOutputs unpacks this record by position, so a change in the order of members must be made
// there too.
struct Work {
    Scalars scalars;
    SetpointProgram program;
    Inputs inputs;
};

ProgramInputs programInputsOf(const Inputs& inputs) {
    return {.run = inputs.isSet(In::Run),
            .hold = inputs.isSet(In::Hold),
            .holdValue = inputs[In::HoldValue],
            .jumpRequested = inputs.isSet(In::JumpRequest),
            .jumpConfirmed = inputs.isSet(In::JumpConfirm),
            .jumpPoint = inputs[In::JumpPoint],
            .jumpTime = inputs[In::JumpTime],
            .restart = inputs.isSet(In::Restart)};
}

void writeOutputs(SimStruct* S, const ProgramOutputs& outputs) {
    setOutput(S, Out::Value, outputs.value);
    setOutput(S, Out::Segment, outputs.segment);
    setOutput(S, Out::SegmentTime, outputs.segmentTime);
    setOutput(S, Out::Elapsed, outputs.elapsed);
    setOutput(S, Out::Remaining, outputs.remaining);
    setOutput(S, Out::InRun, outputs.inRun);
}

void mdlOutputs(SimStruct* S) {
    auto& [scalars, program, inputs] = workOf<Work>(S);
    takeParams(S, scalars);
    takeInputs(S, inputs);
    const ProgramCurve curve{toInt(scalars[Param::Segments]), paramArray(S, Param::Times),
                             paramArray(S, Param::Values)};
    // stepProgram requires a playable curve, so this test has to come first. While it fails, the
    // program keeps its position and the block repeats the last outputs.
    const bool playable = isPlayable(curve);
    if (playable)
        stepProgram(program, curve, programInputsOf(inputs), clockOf(S, scalars));
    writeOutputs(S, program.outputs);
    setOutput(S, Out::InvalidTimes, !playable);
}

constexpr InputDecl kInputNames[] = {{"runLevel"},
                                     {"holdMode", kOption},
                                     {"holdValue", kOption},
                                     {"jumpRequest", kOption},
                                     {"jumpConfirm", kOption},
                                     {"jumpPoint", kOption},
                                     {"jumpTime", kOption},
                                     {"restart", kOption}};

// In the order of Out, as kInputNames is in the order of In.
constexpr const char* kOutputNames[] = {"programValue", "segment", "segmentTime", "elapsed",
                                        "remaining",    "inRun",   "invalidTimes"};

}  // namespace

extern const BlockType kSpgen = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
