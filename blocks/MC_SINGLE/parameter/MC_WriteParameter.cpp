// MC_WriteParameter: writes one limit into the dialog of an axis while the model runs.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "blocks/MC_SINGLE/axis/command.hpp"
#include "simulink/h/hostCall.hpp"

namespace qor {
namespace {

// Sets one limit of an axis through the host, once for each rising edge of Execute. The number at
// the input picks a row of a table, the new value is tried on a copy of the axis's parameters, and
// only a set that passes goes to the dialog as text. The axis record is only read here. The whole
// write falls within one step, and the block's work record carries nothing but the last Execute
// from step to step.
enum class In { Axis, Execute, ParameterNumber, Value, Count };
enum class Out { Axis, Done, Busy, Error, ErrorID, Count };

struct Work {
    bool executed = false;  // Execute was set in the last step
};

struct WritableParameter {
    int number;  // as PLCopen counts
    AxisParam param;
    // Must name the same limit as `param`: the check goes through this field, the write through
    // the name that `param` selects.
    double AxisParameters::*field;
};

constexpr WritableParameter kWritable[] = {
    {2, AxisParam::SWLimitPos, &AxisParameters::swLimitPos},
    {3, AxisParam::SWLimitNeg, &AxisParameters::swLimitNeg},
    {7, AxisParam::MaxPositionLag, &AxisParameters::maxPositionLag},
    {9, AxisParam::MaxVelocityAppl, &AxisParameters::maxVelocityAppl},
    {13, AxisParam::MaxAccelerationAppl, &AxisParameters::maxAccelerationAppl},
    {15, AxisParam::MaxDecelerationAppl, &AxisParameters::maxDecelerationAppl},
    {16, AxisParam::MaxJerk, &AxisParameters::maxJerk},
    {1001, AxisParam::MaxTorque, &AxisParameters::maxTorque},
};

// The dialog belongs to the masked subsystem around the axis's S-function.
std::string dialogPathOf(const AxisRecord& axis) {
    const std::string_view path = ssGetPath(axis.block);
    // "model/Axis/Core" gives "model/Axis"; a path without a slash stays whole.
    return std::string(path.substr(0, path.rfind('/')));
}

// The shortest text that reads back to the same double.
std::string exactText(double value) {
    std::array<char, 32> digits = {};
    // to_chars writes no terminating zero, so the end pointer that it returns bounds the string.
    // 0.1 becomes "0.1".
    return {digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr};
}

int writeParameter(SimStruct* S, const AxisRecord& axis, int number, double value) {
    const WritableParameter* writable = std::ranges::find(kWritable, number, &WritableParameter::number);
    if (writable == std::end(kWritable))
        return kErrInvalidParameter;
    // The limits are judged as a set with the one value replaced, and a refused value leaves the
    // axis as it was.
    AxisParameters changed = axis.params;
    changed.*writable->field = value;
    if (!std::isfinite(value) || !areValid(changed))
        return kErrErrorStop;

    const char* name = kAxisParams[static_cast<size_t>(writable->param)].name;
    const bool written = tellHostOrStop(S, "set_param", {dialogPathOf(axis), name, exactText(value)});
    return written ? kOk : kErrSystemCall;
}

void writeOutputs(SimStruct* S, const CommandStatus& status) {
    setOutput(S, Out::Done, status.done);
    setOutput(S, Out::Busy, false);
    setOutput(S, Out::Error, status.error);
    setOutput(S, Out::ErrorID, status.errorId);
}

// The result stands while Execute is set, and for one step more.
void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    const AxisRecord* axis = passAxis(S, In::Axis, Out::Axis);
    const bool execute = inputIsSet(S, In::Execute);
    if (!axis) {
        writeOutputs(S, statusWithoutReference(input(S, In::Execute)));
    } else if (!work.executed && !execute) {
        writeOutputs(S, {});
    } else if (!work.executed) {
        const int code = writeParameter(S, *axis, toInt(input(S, In::ParameterNumber)), input(S, In::Value));
        writeOutputs(S, statusOf({.phase = CommandPhase::Ended, .errorId = code}));
    }
    // Kept without an axis too, so an axis that appears while Execute stays set starts no write.
    // With Execute at 0, 1, 1, 0, 0 the second step writes, the next two leave the outputs alone,
    // and the fifth clears them.
    work.executed = execute;
}

constexpr InputDecl kInputs[] = {{"Axis"}, {"Execute"}, {"ParameterNumber"}, {"Value"}};

constexpr const char* kOutputNames[] = {"Axis", "Done", "Busy", "Error", "ErrorID"};

}  // namespace

// Without `extern` a const at namespace scope would be visible in this source alone.
extern const BlockType kWriteParameter = {
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
