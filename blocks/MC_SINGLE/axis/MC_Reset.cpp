// MC_Reset: clears an axis's error code and takes it from ErrorStop to Standstill.
#include "blocks/MC_SINGLE/axis/oneShot.hpp"

namespace qor {
namespace {

enum class Out { Axis, Done, Busy, Error, ErrorID, Count };

bool isBraking(const AxisRecord& axis) {
    return axis.axisState == AxisState::ErrorStop && (!axis.stopRampBegun || hasFlag(axis, kOwnMotion));
}

void reset(AxisRecord& axis) {
    axis.axisErrorID = kOk;
    if (axis.axisState == AxisState::ErrorStop) {
        axis.axisState = AxisState::Standstill;
        axis.superimposedSlots = {};     // a velocity left there would stop the axis again
        axis.slots[0].acceleration = 0;  // the ramp's last step still shows the braking, which no plan may start from
    }
}

void mdlOutputs(SimStruct* S) {
    AxisRecord* axis = passAxis(S, CommandIn::Axis, Out::Axis);
    if (!axis) {
        writeOneShotStatus<Out>(S, statusWithoutReference(input(S, CommandIn::Execute)));
        return;
    }
    auto& command = workOf<Command>(S);
    const bool execute = inputIsSet(S, CommandIn::Execute);
    if (isOneShotDue(command, execute)) {
        if (hasDriveFault(*axis)) {
            failCommand(command, kErrDriveFault);
        } else if (!isBraking(*axis)) {
            reset(*axis);
            finishCommand(command);
        }
    }
    writeOneShotStatus<Out>(S, statusOf(command));
    rearm(command, execute);  // Execute may have fallen while the axis was braking
}

constexpr InputDecl kInputs[] = {{"Axis"}, {"Execute"}};

constexpr const char* kOutputNames[] = {"Axis", "Done", "Busy", "Error", "ErrorID"};

}  // namespace

extern const BlockType kReset = {
    .inputs = countOf<CommandIn>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Command>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
