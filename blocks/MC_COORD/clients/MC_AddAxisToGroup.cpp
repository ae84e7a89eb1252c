// MC_AddAxisToGroup: makes an axis a member of a disabled group.
#include <algorithm>
#include <cmath>

#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_SINGLE/axis/oneShot.hpp"

namespace qor {
namespace {

// Enters an axis at a numbered place of a group that is still disabled. Every step passes both
// references on to the outputs; when the one-shot is due, addAxis runs and its code goes into the
// block's Command record, from which the status outputs are written. The command ends in the step
// in which it starts.
enum class In { AxesGroup, Axis, Execute, IdentInGroup, Count };
enum class Out { AxesGroup, Axis, Done, Error, ErrorID, Count };

// A member's place is a whole number, and holds one axis; an axis holds one place. Adding it again is no change.
int addAxis(AxesGroupRecord& group, AxisRecord& axis, double ident) {
    if (group.groupState != GroupState::Disabled)
        return kErrStateRefuses;
    // Written as a negated range so that NaN is refused as well. With 6 axes, 0 to 5 pass, while 6
    // and 2.5 do not.
    if (!(ident >= 0 && ident < group.settings.nAxes) || ident != std::trunc(ident))
        return kErrInvalidParameter;
    // A reference to the pointer in the group, so the assignment at the end changes the group
    // itself.
    AxisRecord*& entry = group.groupAxes[toInt(ident)];
    // Refuses a place that holds another axis, and an axis that already stands at another place.
    if (entry != &axis && (entry || std::ranges::count(group.groupAxes, &axis) > 0))
        return kErrInvalidParameter;
    if (!stepsAgree(group.settings.groupStep, axis.axisStepTime))
        return kErrStepMismatch;
    // Nothing is written before all checks have passed, so a refusal leaves the group as it was.
    entry = &axis;
    return kOk;
}

void mdlOutputs(SimStruct* S) {
    AxesGroupRecord* group = passGroup(S);
    AxisRecord* axis = passAxis(S, In::Axis, Out::Axis);
    if (!group || !axis)
        return writeOneShotStatus<Out>(S, statusWithoutReference(input(S, In::Execute)));
    auto& command = workOf<Command>(S);
    if (isOneShotDue(command, inputIsSet(S, In::Execute)))
        command = {.phase = CommandPhase::Ended, .errorId = addAxis(*group, *axis, input(S, In::IdentInGroup))};
    writeOneShotStatus<Out>(S, statusOf(command));
}

constexpr InputDecl kInputs[] = {{"AxesGroup"}, {"Axis"}, {"Execute"}, {"IdentInGroup", kOption}};

constexpr const char* kOutputNames[] = {"AxesGroup", "Axis", "Done", "Error", "ErrorID"};

}  // namespace

extern const BlockType kAddAxisToGroup = {
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Command>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
