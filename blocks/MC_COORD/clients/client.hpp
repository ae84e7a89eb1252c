// How blocks command an axes group. `S` is always the client. Its step reads:
//
//     AxesGroupRecord* group = commandedGroup(S);
//     if (!group)
//         return;
//     superviseClient(client, *group, S);
//     if (startsNow(client, execute) && startClient(client, *group))
//         fill client.request and validate it, else failCommand
//     queueRequest(client, *group, S);
//     reportAndRearm(S, client, execute);
//
// The group runs before its clients, so it plans in its next step what they write in this one.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {

// The ports that a client has unless it says otherwise. Its outputs are CommandOut.
enum class ClientIn { AxesGroup, Execute, Count };
enum class ClientOut { AxesGroup };

// Pending until it is the current or the superimposed command; done when it has been that and is no longer.
struct GroupClient : Command {
    GroupCommand request;
    bool queued = false;      // the request has been written into the group
    int64_t ungroupings = 0;  // of the group, at the start
};

// In what the clients differ.
struct ClientRules {
    bool startShowsGroupError = false;  // a start in GroupErrorStop gives the group's code, not -703
    bool runShowsGroupError = true;     // likewise for a command that is under way
    bool runsInGroupStopping = false;   // the client brakes by itself under MC_GroupStop
    bool alwaysNotifies = false;        // an Aborting command raises its notice even if it displaces nobody
};

// Passes a group's reference from input 0 to output 0; anything else becomes 0.
inline AxesGroupRecord* passGroup(SimStruct* S) {
    const double reference = input(S, ClientIn::AxesGroup);
    AxesGroupRecord* group = groupOf(reference);
    setOutput(S, ClientOut::AxesGroup, group ? reference : 0.0);
    return group;
}

// How the step of a block with the usual ports begins. Null, with all outputs written, if there is no group or the
// block lacks one of its arrays.
template <class Out = CommandOut>
AxesGroupRecord* commandedGroup(SimStruct* S, bool hasArrays = true) {
    AxesGroupRecord* group = passGroup(S);
    if (group && hasArrays)
        return group;
    writeStatus<Out>(S, statusWithoutReference(input(S, ClientIn::Execute)));
    return nullptr;
}

// Follows a command that is under way: it withdraws the client's own notice, and ends the command as done, displaced
// or failed.
void superviseClient(GroupClient& client, AxesGroupRecord& group, const SimStruct* S, const ClientRules& rules = {});

// Makes the command pending, or fails it for the group's state. True if it is pending.
bool startClient(GroupClient& client, const AxesGroupRecord& group, const ClientRules& rules = {});

// Writes a pending request into the group as soon as its buffer mode finds it a place.
void queueRequest(GroupClient& client, AxesGroupRecord& group, const SimStruct* S, const ClientRules& rules = {});

// Makes `command`, with its owner, the current one, and displaces every other on both channels.
void abortWith(AxesGroupRecord& group, const GroupCommand& command, const ClientRules& rules = {});

// The sender of a notice calls this in its next step. A notice that a later block has raised again stays.
inline void withdrawAbortNotice(AxesGroupRecord& group, const void* sender) {
    GroupFlags& flags = group.groupFlags;
    if (flags.mainNoticeFrom == sender)
        flags.mainAborted = false;
    if (flags.superNoticeFrom == sender)
        flags.superAborted = false;
}

// Streams

// The samples that the client has to write, from the step in which the group has started its stream until its end.
// Null at all other times. Sample 1 is at first the start, moved on by one step.
StreamPlan* runningStream(AxesGroupRecord& group, const SimStruct* S, Channel channel);

}  // namespace qor
