// MCK_CamTableSelect: holds a cam profile in its parameters, and publishes a reference to it while it is valid.
#include "blocks/MC_MULTI/cam/camTableRef.hpp"

namespace qor {
namespace {

using In = CamTableIn;
using Out = CamTableOut;
using Param = CamTableParam;

// Even the numbers are declared as arrays: an empty one makes the table invalid, and does not stop the model.
constexpr ParamDecl kParams[] = {
    {"camType", ParamKind::Array}, {"intervalCount", ParamKind::Array}, {"periodic", ParamKind::Array},
    {"mValues", ParamKind::Array}, {"sValues", ParamKind::Array},
};

// The block remembers a flag as the low eight bits of its whole part, so 0.5 and 256 are remembered as 0.
bool storedFlag(double value) {
    return lowByte(value) != 0;
}

// An edit cannot be seen in any other way than by checking the whole table again.
void checkAndPublish(SimStruct* S, CamTableRecord& record) {
    if (isError(record.checkCode))
        return;
    const bool printWarnings = record.checkCode == kOk;
    record.checkCode =
        paramArray(S, Param::Periodic).empty() ? kErrInvalidKind : camTableCheck(camTableOf(S), printWarnings);
    if (isError(record.checkCode))
        output(S, Out::CamTableID) = 0;
    else if (record.executeLast)
        output(S, Out::CamTableID) = referenceTo(S);
}

void select(SimStruct* S, CamTableRecord& record) {
    const std::span<const double> periodic = paramArray(S, Param::Periodic);
    record = {.periodicLatched = !periodic.empty() && storedFlag(periodic[0]), .executeLast = true};
    checkAndPublish(S, record);
}

// The check runs only for its messages, so that a faulty table shows at the model's start.
void mdlInitializeConditions(SimStruct* S) {
    CamTableRecord scratch;
    checkAndPublish(S, scratch);
    output(S, Out::CamTableID) = 0;
}

void mdlOutputs(SimStruct* S) {
    auto& record = workOf<CamTableRecord>(S);
    const bool execute = inputIsSet(S, In::Execute);
    checkAndPublish(S, record);
    if (execute && !record.executeLast)
        select(S, record);
    record.executeLast = storedFlag(input(S, In::Execute));

    setOutput(S, Out::Master, input(S, In::Master));
    setOutput(S, Out::Slave, input(S, In::Slave));
    setOutput(S, Out::Done, execute && !isError(record.checkCode));
    setOutput(S, Out::Busy, false);
    setOutput(S, Out::Error, execute && isError(record.checkCode));
    setOutput(S, Out::ErrorID, record.checkCode);
}

constexpr InputDecl kInputs[] = {{"Master"}, {"Slave"}, {"Execute"}};

constexpr const char* kOutputNames[] = {"Master", "Slave", "Done", "Busy", "Error", "ErrorID", "CamTableID"};

}  // namespace

extern const BlockType kCamTableSelect = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<CamTableRecord>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .publishes = ReferenceKind::CamTable,
};

}  // namespace qor
