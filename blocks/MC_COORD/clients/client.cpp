// How blocks command an axes group.
#include "blocks/MC_COORD/clients/client.hpp"

namespace qor {
namespace {

int refusalOf(const AxesGroupRecord& group, bool showsGroupError, bool admitsStopping) {
    switch (group.groupState) {
    case GroupState::Standby:
    case GroupState::Moving: return kOk;
    case GroupState::Stopping: return admitsStopping ? kOk : kErrStateRefuses;
    case GroupState::ErrorStop: return showsGroupError ? group.groupErrorID : kErrStateRefuses;
    default: return kErrStateRefuses;
    }
}

// A main command that has handed over by superposition runs out in the superimposed channel.
bool isActive(const GroupClient& client, const AxesGroupRecord& group, const SimStruct* S) {
    return group.superCommand.owner == S || (!client.request.word.superimposed && group.mainCommand.owner == S);
}

bool ownsAnyPlace(const AxesGroupRecord& group, const SimStruct* S) {
    return group.mainCommand.owner == S || group.nextCommand.owner == S || group.nextNextCommand.owner == S ||
           group.superCommand.owner == S;
}

bool seesNotice(const GroupClient& client, const AxesGroupRecord& group) {
    return group.groupFlags.mainAborted || (group.groupFlags.superAborted && client.request.word.superimposed);
}

// Done in the step in which the axes put out the command's last sample, in either block order. A command that the
// group has planned behind the current one and that has nothing to do there ends with it, before it moves up.
void followProgress(GroupClient& client, const AxesGroupRecord& group, const SimStruct* S) {
    const auto isPlanned = [S](const GroupCommand& command) { return command.owner == S && command.endsAtItsStart; };
    const bool endsBehind =
        client.phase == CommandPhase::Pending && (isPlanned(group.nextCommand) || isPlanned(group.mainCommand));
    const bool running = client.phase == CommandPhase::Running;
    if (endsBehind && showsEndOf(group, S))
        return finishCommand(client);
    if (group.superCommand.owner == S) {
        if (group.superState == SuperState::Failed)
            failCommand(client, kErrNoSolution);
        else if (running && showsEndOf(group, S))
            finishCommand(client);
    } else if (running && !isActive(client, group, S)) {
        finishCommand(client);
    } else if (!client.request.word.superimposed && isError(group.groupErrorID)) {
        failCommand(client, group.groupErrorID);
    } else if (running && showsEndOf(group, S)) {
        finishCommand(client);
    }
}

// The first free place behind the commands that are there. Null if there is none.
GroupCommand* freePlace(AxesGroupRecord& group, bool superimposed) {
    if (superimposed)
        return group.superCommand.owner ? nullptr : &group.superCommand;
    for (GroupCommand* place : {&group.mainCommand, &group.nextCommand, &group.nextNextCommand})
        if (!place->owner)
            return place;
    return nullptr;
}

bool writeRequest(const GroupCommand& request, AxesGroupRecord& group, const SimStruct* S, const ClientRules& rules) {
    const bool aborting = request.word.bufferMode == BufferMode::Aborting;
    if (aborting && !request.word.superimposed) {
        abortWith(group, request, rules);
    } else if (aborting) {
        if (group.superCommand.owner || rules.alwaysNotifies)
            raiseSuperNotice(group, request.owner);
        group.superCommand = request;
    } else {
        // The block's earlier command may still be braking under a halt, and would be taken for this one.
        GroupCommand* place = ownsAnyPlace(group, S) ? nullptr : freePlace(group, request.word.superimposed);
        if (!place)
            return false;
        *place = request;
        // The command ahead has been planned without this one if it is the current command, or about to be.
        if (place == &group.nextCommand || (place == &group.nextNextCommand && group.groupFlags.mainFinishing))
            group.groupFlags.nextAdded = true;
    }
    return true;
}

}  // namespace

void superviseClient(GroupClient& client, AxesGroupRecord& group, const SimStruct* S, const ClientRules& rules) {
    if (!isUnderWay(client))
        return;
    withdrawAbortNotice(group, S);
    if (seesNotice(client, group))
        failCommand(client, kErrCommandAborted);
    else if (const int refusal = refusalOf(group, rules.runShowsGroupError, rules.runsInGroupStopping))
        failCommand(client, refusal);
    else if (client.ungroupings != group.ungroupings)
        failCommand(client, kErrStateRefuses);
    else if (group.groupFlags.haltedBy)
        failCommand(client, kErrCommandAborted);
    else
        followProgress(client, group, S);
}

bool startClient(GroupClient& client, const AxesGroupRecord& group, const ClientRules& rules) {
    client = {};
    client.phase = CommandPhase::Pending;
    client.ungroupings = group.ungroupings;
    if (const int refusal = refusalOf(group, rules.startShowsGroupError, false))
        failCommand(client, refusal);
    return isUnderWay(client);
}

void queueRequest(GroupClient& client, AxesGroupRecord& group, const SimStruct* S, const ClientRules& rules) {
    if (client.phase != CommandPhase::Pending)
        return;
    if (!client.queued || !ownsAnyPlace(group, S)) {
        client.request.owner = S;
        client.queued = writeRequest(client.request, group, S, rules);
    }
    if (client.queued && isActive(client, group, S))
        client.phase = CommandPhase::Running;
}

void abortWith(AxesGroupRecord& group, const GroupCommand& command, const ClientRules& rules) {
    if (group.mainCommand.owner || group.superCommand.owner || rules.alwaysNotifies)
        raiseMainNotice(group, command.owner);
    // A stream that its owner still ramps to rest keeps its place until it has ended.
    const bool streamRamps = rampsBeneathMain(group);
    group.mainCommand = command;
    group.nextCommand = {};
    group.nextNextCommand = {};
    if (!streamRamps)
        group.superCommand = {};
}

StreamPlan* runningStream(AxesGroupRecord& group, const SimStruct* S, Channel channel) {
    const bool onMain = channel == Channel::Main;
    const GroupCommand& command = onMain ? group.mainCommand : group.superCommand;
    const bool runs = onMain ? ownPlanRuns(group) : command.started && group.superState == SuperState::Running;
    if (!runs || command.owner != S || command.word.kind != GroupCommandKind::Stream)
        return nullptr;
    return onMain ? &group.mainPlan.stream : &group.superPlan.stream;
}

}  // namespace qor
