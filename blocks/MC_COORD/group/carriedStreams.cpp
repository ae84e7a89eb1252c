// The group's own ramp of a stream.
#include "blocks/MC_COORD/group/carriedStreams.hpp"

#include "blocks/MC_COORD/group/realize.hpp"
#include "blocks/MC_COORD/group/start.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_SINGLE/track/trackLaw.hpp"

namespace qor {
namespace {

bool streamRuns(const AxesGroupRecord& group, Channel channel) {
    if (channel == Channel::Main)
        return ownPlanRuns(group);
    return group.superCommand.started && group.superState == SuperState::Running;
}

// What the owner would have done in its last step.
void carryOwnerless(AxesGroupRecord& group, Channel channel) {
    const GroupCommand& command = commandOf(group, channel);
    StreamPlan& stream = streamOf(group, channel);
    const bool isOwnerless = command.owner == &group && command.word.kind == GroupCommandKind::Stream;
    const bool isCarried = channel == Channel::Main && carriesStream(group);
    if (!(isCarried || (isOwnerless && streamRuns(group, channel))) || stream.forCycle == group.groupCycle)
        return;
    // Unlike its owner, the group does not hand a moving stream to a command that waits: that one starts from rest.
    // A stream that leads into a command ramps with its own limits, one that a stop brakes with the stop's.
    const GroupCommand* stop = isCarried ? &command : waitingCommand(group, channel);
    const MoveLimits& own = stream.limits;
    if (restsAt(stream.oneStepAhead, own)) {
        if (isCarried && command.word.isStop())
            endMainPlan(group);
        else
            endStream(group, channel);
        return;
    }
    brakeStream(stream, stop && stop->word.isStop()
                            ? sharedLimits(group, channel, brakingLimits(own, *stop, group.settings))
                            : own);
    stream.forCycle = group.groupCycle;
}

}  // namespace

bool streamRampsInAxes(const AxesGroupRecord& group) {
    const StreamPlan& stream = group.mainPlan.stream;
    const bool coordsAreAxes =
        group.mainPlan.system == CoordSystem::Acs || (group.mainPlan.system == CoordSystem::Mcs && !group.kinCallback);
    return group.axesAttached && group.mainState == MainState::Running &&
           group.mainPlan.kind == GroupCommandKind::Stream && coordsAreAxes &&
           !restsAt(stream.oneStepAhead, stream.limits);
}

bool rampsBeforeCommand(const AxesGroupRecord& group) {
    return streamRampsInAxes(group) && !group.hasOffset;
}

void rampBeforeCommand(AxesGroupRecord& group) {
    StreamPlan& stream = group.mainPlan.stream;
    // A command that aborts the group's own ramp comes in a step in which the ramp has not been carried on yet, for
    // the command it led into is no longer the current one: its samples are still those of the last step.
    if (stream.forCycle != group.groupCycle)
        brakeStream(stream, stream.limits);
    for (int i = 0; i < stream.oneStepAhead.n; ++i)
        setState(stream.twoStepsAhead, i, brakeToRest(stateOf(stream.oneStepAhead, i), stream.limits));
    stream.forCycle = group.groupCycle;
    group.mainCommand.started = true;
    group.groupFlags.leadIn = true;
}

// While the queue moves up, the plan is already that of the next command, whose own stream (a dwell) it may be.
bool carriesStream(const AxesGroupRecord& group) {
    const bool leadsInOrStops = group.groupFlags.leadIn || group.mainCommand.word.isStop();
    return leadsInOrStops && !group.groupFlags.mainFinishing && group.mainState == MainState::Running &&
           group.mainPlan.kind == GroupCommandKind::Stream && group.mainCommand.started;
}

void stopCarriedStream(AxesGroupRecord& group) {
    shiftQueue(group);
    group.groupFlags.mainFinishing = false;
    group.groupFlags.leadIn = false;
    // An offset that the group brakes beside the ramp brakes on along its own way, within its share of each axis.
    const bool offsetBrakes = group.superRunsOut && group.superState == SuperState::Running;
    if (!offsetBrakes)
        endSuperimposedMotion(group);
    group.mainCommand.started = true;
}

void carryOwnerlessStreams(AxesGroupRecord& group) {
    carryOwnerless(group, Channel::Main);
    carryOwnerless(group, Channel::Superimposed);
}

}  // namespace qor
