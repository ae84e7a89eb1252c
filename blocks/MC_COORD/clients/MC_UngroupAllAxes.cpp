// MC_UngroupAllAxes: takes all axes and the transform from a group, and leaves it in GroupDisabled.
#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_SINGLE/axis/oneShot.hpp"

namespace qor {
namespace {

// Dissolves an axes group, at once or after a wait, depending on its state when Execute starts the
// command. A disabled or standby group is emptied in the start step. In ErrorStop the command
// stays running, and each later step tests whether the group has come to rest; every other state
// refuses it. The group's ungrouping counter links the blocks: a changed count tells a waiting
// command that the work is done.
enum class Out { AxesGroup, Done, Busy, Error, ErrorID, Count };

struct Work : Command {
    int64_t ungroupings = 0;  // of the group, at the start
};

// Both channels must have left Running as well, since resting samples alone do not show that a
// plan has ended.
bool hasStopped(const AxesGroupRecord& group) {
    for (int k = 0; k < kSampleCount; ++k)
        if (!axesAreAtRest(group, k))
            return false;
    return group.mainState != MainState::Running && group.superState != SuperState::Running;
}

void ungroup(AxesGroupRecord& group) {
    // Comes before the next line, which empties the list of axes.
    releaseAxes(group);
    group.groupAxes = {};
    // Clients compare this count with the one saved at their start, so superviseClient fails their
    // commands even if the group is enabled again by then.
    ++group.ungroupings;
    installTransform(group, nullptr, nullptr);
    group.historyError = kOk;
    group.groupState = GroupState::Disabled;
    group.groupFlags = {};
    group.mainCommand = group.nextCommand = group.nextNextCommand = group.superCommand = {};
    group.mainState = MainState::Idle;
    group.superState = SuperState::Idle;
    group.hasOffset = group.superRunsOut = group.endsInPcs = false;
}

void start(Work& command, AxesGroupRecord& group) {
    // Saves the count before ungroup can raise it. In ErrorStop no branch below acts, and the
    // command stays Running for mdlOutputs to follow.
    command = {{.phase = CommandPhase::Running}, group.ungroupings};
    if (group.groupState == GroupState::Disabled || group.groupState == GroupState::Standby) {
        ungroup(group);
        finishCommand(command);
    } else if (group.groupState != GroupState::ErrorStop) {
        failCommand(command, kErrStateRefuses);
    }
}

void mdlOutputs(SimStruct* S) {
    AxesGroupRecord* group = passGroup(S);
    if (!group)
        return writeOneShotStatus<Out>(S, statusWithoutReference(input(S, ClientIn::Execute)));
    auto& command = workOf<Work>(S);
    const bool execute = inputIsSet(S, ClientIn::Execute);
    rearm(command, execute);
    // The count is tested ahead of hasStopped: if it went from 4 to 5, a newly built group at rest
    // would otherwise be emptied too.
    if (startsNow(command, execute)) {
        start(command, *group);
    } else if (isUnderWay(command) && command.ungroupings != group->ungroupings) {
        finishCommand(command);  // another block has done it, and the group may be at work again
    } else if (isUnderWay(command) && hasStopped(*group)) {
        ungroup(*group);
        finishCommand(command);
    }
    writeOneShotStatus<Out>(S, statusOf(command));
}

constexpr InputDecl kInputs[] = {{"AxesGroup"}, {"Execute"}};

constexpr const char* kOutputNames[] = {"AxesGroup", "Done", "Busy", "Error", "ErrorID"};

}  // namespace

extern const BlockType kUngroupAllAxes = {
    .inputs = countOf<ClientIn>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
