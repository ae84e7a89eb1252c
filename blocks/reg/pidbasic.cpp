// pidbasic: a PID controller with set-point weights, feedforward, tracking, manual mode and limits.
#include "blocks/reg/pidPorts.hpp"

namespace qor {
namespace {

using namespace reg;

// Runs a single PID controller whose gains are worked out apart from the control step.
// Initialization and parameter processing turn the held tuning and the step time into gains in the
// work record. Each output step then reads the inputs, forms the options from parameters and
// inputs together, and passes them to stepPid with the gains and the lasting state. The gains must
// therefore be valid before the first output step.
enum class Param { Highest = countOf<TuningParam>, Lowest, DeadBand, Mode, Count };

constexpr ParamDecl kParams[] = {{"type"}, {"reverse"}, {"K"},    {"Ti"},   {"Td"},       {"N"},      {"b"},
                                 {"c"},    {"Tt"},      {"uMax"}, {"uMin"}, {"deadBand"}, {"pidMode"}};

struct Work {
    HeldParams<countOf<Param>> params;
    PidGains gains;
    PidState state;
    HeldInputs<countOf<PidIn>> inputs;
};

void mdlProcessParameters(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    work.gains = pidGainsOf(heldTuning(work.params), blkStepTime(S));
}

void mdlInitializeConditions(SimStruct* S) {
    Work& work = workOf<Work>(S);
    // Comes first because the proportional state below is seeded from the gains that this call
    // computes.
    mdlProcessParameters(S);
    BLK_ASSERT(work.gains.terms.valid);
    work.state.proportional = work.gains.terms.proportional;
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    BLK_ASSERT(work.gains.terms.valid);
    takeInputs(S, work.inputs);
    const PidOptions options = pidOptionsOf<Param>(work.params, work.inputs);
    writePidOutputs(S, stepPid(work.state, work.gains, options, pidSignalsOf(work.inputs)));
}

constexpr const char* kOutputNames[] = {"u", "du", "e", "sat"};

}  // namespace

extern const BlockType kPidbasic = {
    .params = kParams,
    .inputs = countOf<PidIn>,
    .outputs = countOf<PidOut>,
    .inputNames = kPidInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlProcessParameters = mdlProcessParameters,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
