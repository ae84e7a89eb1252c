// MC_GroupEnable: takes a group that has all its members from GroupDisabled to GroupStandby.
#include <algorithm>

#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_SINGLE/axis/oneShot.hpp"

namespace qor {
namespace {

enum class Out { AxesGroup, Done, Error, ErrorID, Count };

// A member that is switched off or has failed could take no command of the group.
bool isOperational(const AxisRecord* axis) {
    return axis->axisState != AxisState::Disabled && axis->axisState != AxisState::ErrorStop;
}

// If the transform fails here, the group reports that when it reads its axes again.
int enable(AxesGroupRecord& group) {
    if (group.groupState == GroupState::Standby)
        return kOk;
    if (group.groupState != GroupState::Disabled)
        return kErrStateRefuses;
    if (std::ranges::count(membersOf(group), nullptr) > 0)
        return kErrNoReference;
    if (!std::ranges::all_of(membersOf(group), isOperational))
        return kErrStateRefuses;
    group.groupState = GroupState::Standby;
    group.groupErrorID = kOk;
    readHistoryFromAxes(group);
    markAxesRebased(group);
    return kOk;
}

void mdlOutputs(SimStruct* S) {
    AxesGroupRecord* group = passGroup(S);
    if (!group)
        return writeOneShotStatus<Out>(S, statusWithoutReference(input(S, ClientIn::Execute)));
    auto& command = workOf<Command>(S);
    if (isOneShotDue(command, inputIsSet(S, ClientIn::Execute)))
        command = {.phase = CommandPhase::Ended, .errorId = enable(*group)};
    writeOneShotStatus<Out>(S, statusOf(command));
}

constexpr InputDecl kInputs[] = {{"AxesGroup"}, {"Execute"}};

constexpr const char* kOutputNames[] = {"AxesGroup", "Done", "Error", "ErrorID"};

}  // namespace

extern const BlockType kGroupEnable = {
    .inputs = countOf<ClientIn>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Command>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
