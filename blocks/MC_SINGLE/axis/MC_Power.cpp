// MC_Power: switches an axis on and off.
#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {
namespace {

enum class In { Axis, Enable, Count };
enum class Out { Axis, Status, Error, ErrorID, Count };

// What keeps a Disabled axis from being switched on.
int faultOf(const AxisRecord& axis) {
    // The axis's own code goes first, and it keeps a Disabled axis off until it is cleared, as
    // MC_Reset does.
    if (isError(axis.axisErrorID))
        return axis.axisErrorID;
    return axis.axisState == AxisState::Disabled && hasDriveFault(axis) ? kErrDriveFault : kOk;
}

void writeOutputs(SimStruct* S, bool status, double error, int errorId) {
    setOutput(S, Out::Status, status);
    setOutput(S, Out::Error, error);
    setOutput(S, Out::ErrorID, errorId);
}

void mdlOutputs(SimStruct* S) {
    AxisRecord* axis = passAxis(S, In::Axis, Out::Axis);
    if (!axis) {
        // Enable itself serves as the Error output, so a missing reference shows as an error only
        // while Enable is set.
        writeOutputs(S, false, input(S, In::Enable), kErrNoReference);
        return;
    }
    // Switches off from any state, ErrorStop included. It precedes faultOf, which reports a drive
    // fault only for a Disabled axis.
    if (!inputIsSet(S, In::Enable))
        axis->axisState = AxisState::Disabled;
    const int fault = faultOf(*axis);
    // Only a Disabled axis moves to Standstill, so an Enable that stays set never overwrites a
    // motion state or ErrorStop.
    if (inputIsSet(S, In::Enable) && axis->axisState == AxisState::Disabled && fault == kOk)
        axis->axisState = AxisState::Standstill;
    writeOutputs(S, axis->axisState != AxisState::Disabled, isError(fault), fault);
}

constexpr InputDecl kInputs[] = {{"Axis"}, {"Enable"}};
constexpr const char* kOutputNames[] = {"Axis", "Status", "Error", "ErrorID"};

}  // namespace

extern const BlockType kPower = {.inputs = countOf<In>,
                                 .outputs = countOf<Out>,
                                 .inputNames = kInputs,
                                 .outputNames = kOutputNames,
                                 .mdlOutputs = mdlOutputs};

}  // namespace qor
