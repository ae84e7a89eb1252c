// The life of commands in the group: starting, finishing and moving up, on both channels.
//
// A plan ends in sample 2. In the next step that end is sample 1, and the next command is planned from it. In the step
// after that the axes put it out, and the queue moves up: that is when a client is done.
#include "blocks/MC_COORD/group/queue.hpp"

#include <algorithm>
#include <utility>

#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/group/start.hpp"
#include "blocks/MC_COORD/group/stopping.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_COORD/group/transitions.hpp"
#include "blocks/MC_COORD/planning/line.hpp"

namespace qor {
namespace {

constexpr int kSuperimposedLead = 2;  // steps from the end of a superimposed plan to its release

// A channel's state in one number, for messages: the plan's kind and system, and in the low bits how it has ended.
unsigned stateWord(int state, const GroupPlan& plan, bool showsPlan) {
    constexpr int kStateBits = 12;
    constexpr unsigned kLowBits = (1U << kStateBits) - 1;
    const GroupCommandWord word = {.kind = plan.kind, .coordSystem = plan.system};
    return showsPlan ? word.bits() << kStateBits | (state & kLowBits) : state;
}

bool mainIsAtRest(const AxesGroupRecord& group) {
    return group.mainState != MainState::Running && isAtRest(group.settings, group.mainPoint.sample);
}

// Where the main channel waits for its next command.
void holdMainPoint(AxesGroupRecord& group) {
    const bool inPcs = group.mainState == MainState::HoldingPoint;
    standStill(group, group.hasOffset ? group.superPlan.system : inPcs ? CoordSystem::Pcs : CoordSystem::Acs);
}

// For a start from sample 0 that was to replace the whole motion.
void failToReplace(AxesGroupRecord& group, int code) {
    if (!standsStill(group, 0))
        return requestErrorStop(group, code);
    refuseMain(group, code);
    holdMainPoint(group);
}

// Under a transform a stop's braking was walked through the joints as it began, often more gently than asked beside
// a wrist or an elbow that stands nearly straight, and an offset beside it runs out on its own walked way. A command
// that took over would brake the motion again beneath it, on a way that no walk has seen, where the joints bear
// little more: it waits until the braking rests.
bool brakesOnItsWalkedWay(const AxesGroupRecord& group) {
    return group.kinCallback && group.axesAttached && group.mainState == MainState::Running &&
           group.mainPlan.stopping && group.mainPlan.system != CoordSystem::Acs;
}

// The braking of a sum as a stop of both channels, the turning run out by the group beside the tangent, was planned
// within every axis from the motion that it found; at its end it barely moves and still has an acceleration. A direct
// move, which begins at rest in any case, would brake that again beneath it: taking back so little speed with that
// acceleration asks far more jerk than an axis bears, and a braking along the circle that the sum osculates drops the
// acceleration of a further coordinate. It waits until both channels rest. Once it waits, the part still running is
// enough to go on waiting for.
bool sumBrakesAsAStop(const AxesGroupRecord& group) {
    if (group.mainCommand.word.kind != GroupCommandKind::Direct)
        return false;
    const bool mainBrakes = group.mainState == MainState::Running && group.mainPlan.stopping;
    const bool turningRunsOut =
        group.hasOffset && group.superState == SuperState::Running && group.superRunsOut && group.superPlan.stopping;
    if (group.groupFlags.abortsAfterStream)
        return mainBrakes || turningRunsOut;
    return mainBrakes && turningRunsOut;
}

// Plans that a shared clock slows come to rest on it, on the way that their joints were walked on, and nothing of a
// plan's own future says where they stand on that clock: a command that takes over waits until they rest, as it does
// over any other braking of a stop through a transform. A line or a direct move still counts from where it took over.
bool waitsForTheBraking(AxesGroupRecord& group) {
    if (!slowsOnTheClock(group) && !brakesOnItsWalkedWay(group) && !sumBrakesAsAStop(group))
        return false;
    GroupCommand& command = group.mainCommand;
    if (command.word.isLine() || command.word.kind == GroupCommandKind::Direct)
        makeAbsolute(command, positionsOf(sampleIn(group, command.word.coordSystem, planStartSample(group))));
    return true;
}

void abortMain(AxesGroupRecord& group) {
    // It still takes the group from the sum once the stream or the offset has come to rest, after its notice is gone.
    group.groupFlags.abortsAfterStream =
        rampsBeneathMain(group) || waitsForTheBraking(group) || brakeOffsetBeforeMainStarts(group);
    if (group.groupFlags.abortsAfterStream)
        return;
    blkPrintf("AG(%lf): start abort\n", timeOf(group));
    GroupFlags& flags = group.groupFlags;
    flags.overrideChanged = flags.nextAdded = flags.mainFinishing = flags.leadIn = false;
    if (const int code = startAborting(group))
        failToReplace(group, code);
}

// A follower that fails at rest is tried again as the current command, so that the code reaches the right client.
void startNextCommand(AxesGroupRecord& group) {
    blkPrintf("AG(%lf): start next\n", timeOf(group));
    const bool atRest = mainIsAtRest(group);
    const bool offsetIsOver =
        group.superState == SuperState::Idle ||
        (group.superState == SuperState::Ended && group.superRunsOut && group.superCommand.started);
    if (atRest && offsetIsOver)
        dropOffset(group);

    int code = kOk;
    if (std::exchange(group.groupFlags.leadIn, false)) {
        if (comeBackToStart(group))
            return;
        code = startMain(group, 1);
        if (isError(code) && atRest)
            refuseMain(group, code);
    } else {
        group.groupFlags.mainFinishing = true;
        // A stop that has braked up to sample 1 leaves no room in this step for the next command's first sample.
        const bool standsAlready = group.mainCommand.word.isStop() && standsStill(group, 0);
        const int nextStartsAt = standsAlready && group.nextCommand.owner ? 0 : 1;
        // A plan that ended in the last step's sample 1 shows its end in this step's sample 0.
        const bool endedBefore = group.mainEndCycle == group.groupCycle;
        group.groupFlags.mainEndSample = endedBefore ? 0 : nextStartsAt;
        if (group.nextCommand.owner)
            code = startNext(group, nextStartsAt);
    }
    if (isError(code) && !atRest)
        requestErrorStop(group, code);
}

void moveQueueUp(AxesGroupRecord& group) {
    const bool running = group.mainState == MainState::Running;
    blkPrintf("AG(%lf): finishing main(mcState=%i, cmdState=0x%X)\n", timeOf(group), static_cast<int>(group.groupState),
              stateWord(static_cast<int>(group.mainState), group.mainPlan, running));
    group.groupFlags.mainFinishing = false;
    shiftQueue(group);
    if (group.mainCommand.started)
        return;
    if (group.superState == SuperState::Idle)
        dropOffset(group);
    const bool staysWithProduct = group.axesAttached && group.endsInPcs && !group.historyError;
    BLK_ASSERT(!staysWithProduct || group.mainCommand.owner || mainIsAtRest(group));
    group.mainState = staysWithProduct ? MainState::HoldingPoint : MainState::Idle;
    holdMainPoint(group);
}

void finishMain(AxesGroupRecord& group) {
    if (group.groupFlags.mainFinishing || group.mainState == MainState::Failed) {
        moveQueueUp(group);
        // A plan of less than a step that ends at speed cannot wait for its follower.
        if (mainIsAtRest(group))
            return;
    }
    // The machine is not at the target before the rest of an earlier motion has run out.
    const bool awaitsOffset = group.superRunsOut && group.superState == SuperState::Running && mainIsAtRest(group);
    if (group.mainState == MainState::Ended && !awaitsOffset)
        startNextCommand(group);
}

// The notice of a stop that the group has put in place of an ending block's command has stood for the step in which
// the stop started; that of an ending block's superimposed command, for the clients' step after the block ended.
void withdrawOwnNotice(AxesGroupRecord& group) {
    GroupFlags& flags = group.groupFlags;
    if (flags.mainAborted && group.mainCommand.owner == &group && group.mainCommand.started)
        flags.mainAborted = flags.superAborted = false;
    if (flags.superAbortedUntil && group.groupCycle > flags.superAbortedUntil) {
        flags.superAborted = false;
        flags.superAbortedUntil = 0;
    }
    // Every client has run once since a notice was raised; one whose sender has left the group without withdrawing it
    // would displace every command after it.
    if (group.groupCycle > flags.mainNoticeCycle + 1)
        flags.mainAborted = false;
    if (!flags.superAbortedUntil && group.groupCycle > flags.superNoticeCycle + 1)
        flags.superAborted = false;
}

void abortOrFinishMain(AxesGroupRecord& group) {
    const bool waits = group.mainCommand.owner && !group.mainCommand.started;
    if (!waits)
        group.groupFlags.abortsAfterStream = false;
    if ((group.groupFlags.mainAborted || group.groupFlags.abortsAfterStream) && waits)
        abortMain(group);
    else
        finishMain(group);
}

bool hasNotableOffset(const AxesGroupRecord& group) {
    const Sample& offset = group.superOffsets[0];
    const double least = velocityTolerance(group.settings) * group.settings.groupStep;
    return group.hasOffset && std::any_of(offset.positions(), offset.positions() + offset.n,
                                          [least](double position) { return std::abs(position) > least; });
}

// The offset stays for a main motion that goes on, and for a superimposed command that has waited to start from it.
void releaseSuperimposed(AxesGroupRecord& group) {
    group.superState = SuperState::Idle;
    group.superRunsOut = false;
    group.groupFlags.superFinishing = false;
    if (group.superCommand.started)
        group.superCommand = {};
    if (hasNotableOffset(group) && (group.superCommand.owner || !mainIsAtRest(group)))
        return;
    dropOffset(group);
    if (group.mainState == MainState::HoldingPoint)
        holdMainPoint(group);
}

void finishSuperimposed(AxesGroupRecord& group) {
    if (group.groupFlags.superFinishing || group.superState == SuperState::Failed) {
        blkPrintf("AG(%lf): finishing superimposed(mcState=%i, cmdState=0x%X)\n", timeOf(group),
                  static_cast<int>(group.groupState),
                  stateWord(static_cast<int>(group.superState), group.superPlan, group.hasOffset));
        if (group.superStep >= 0)
            releaseSuperimposed(group);
    } else if (group.superState == SuperState::Ended) {
        blkPrintf("AG(%lf): start superimposed next\n", timeOf(group));
        group.groupFlags.superFinishing = true;
        group.superStep = -kSuperimposedLead;
    }
}

// A plan that was made in this step is up to date, and one that stops is never made again.
bool mayReplanMain(const AxesGroupRecord& group) {
    return ownPlanRuns(group) && !group.mainPlan.stopping && group.mainStep >= 0 && !group.nextSampleIsDue;
}

// Paths and streams keep their own time, whatever the factors.
bool obeysOverride(const GroupCommand& command) {
    return command.word.kind != GroupCommandKind::Path && command.word.kind != GroupCommandKind::Stream;
}

void applyOverride(AxesGroupRecord& group) {
    if (!std::exchange(group.groupFlags.overrideChanged, false))
        return;
    int code = kOk;
    if (group.mainCommand.owner && !group.groupFlags.mainFinishing) {
        blkPrintf("AG(%lf): set override (recount)\n", timeOf(group));
        if (mayReplanMain(group) && obeysOverride(group.mainCommand))
            code = startMain(group, 0);
    }
    if (!isError(code) && group.superCommand.owner && !group.groupFlags.superFinishing) {
        blkPrintf("AG(%lf): set override superimposed (recount)\n", timeOf(group));
        const bool runs = group.superState == SuperState::Running && group.superCommand.started && !group.superRunsOut;
        if (runs && obeysOverride(group.superCommand))
            code = startSuperimposed(group);
    }
    BLK_ASSERT(!isError(code));
    if (isError(code))
        requestErrorStop(group, code);
}

void blendIntoAddedCommand(AxesGroupRecord& group) {
    if (!std::exchange(group.groupFlags.nextAdded, false))
        return;
    blkPrintf("AG(%lf): add next (recount blending)\n", timeOf(group));
    if (mayReplanMain(group) && group.mainCommand.word.isLine())
        replanForBlending(group);
}

void logOutIfIdle(AxesGroupRecord& group) {
    const bool idle = group.mainState == MainState::Idle && group.superState == SuperState::Idle &&
                      !group.mainCommand.owner && !group.superCommand.owner;
    const bool busy = group.groupState == GroupState::Moving || group.groupState == GroupState::Homing;
    if (!idle || !(busy || group.axesAttached))
        return;
    if (busy)
        group.groupState = GroupState::Standby;
    blkPrintf("AG(%lf): logout axes\n", timeOf(group));
    if (!group.axesAttached)
        return;
    for (int k = 1; k < kSampleCount; ++k)
        repeatSample(group, k);
    group.axesAsRead = positionsOf(axesSample(group, 0));
    releaseAxes(group);
}

// Through a transform an offset that runs a way of its own brakes along it, and the stop waits for it to rest.
int brakeTheSumFromIdle(AxesGroupRecord& group) {
    if (brakesOnItsWay(group)) {
        brakeOffsetAlongItsWay(group, group.mainCommand.slot, planStartSample(group));
        return startFromIdle(group);
    }
    endSuperimposedMotion(group);
    const int code = startFromIdle(group);
    if (!isError(code))
        brakeTheSum(group);
    return code;
}

// Where no braking of it fits the joints, an offset of its own plan runs out on it, and the stop waits for it to rest.
int runOutTheOffsetFromIdle(AxesGroupRecord& group) {
    return runOutOffsetOnItsPlan(group) ? startFromIdle(group) : kNothingToDo;
}

// A stop that finds the main channel idle may still find a superimposed motion, which can run faster than the group's
// velocity and at what its axes bear: it brakes that as it would brake the sum of both. Through a transform a command
// waits while the owner of a superimposed stream ramps it within the joints, and an Aborting one while the offset that
// it displaced comes to rest.
void startWaitingMain(AxesGroupRecord& group) {
    const bool idle = group.mainState == MainState::Idle || group.mainState == MainState::HoldingPoint;
    const bool waitsBeneath = rampsBeneathMain(group) || group.groupFlags.abortsAfterStream;
    if (!idle || !group.mainCommand.owner || group.groupState == GroupState::ErrorStop || waitsBeneath)
        return;
    blkPrintf("AG(%lf): start main\n", timeOf(group));
    if (!group.mainCommand.word.isStop()) {
        if (const int code = startFromIdle(group); isError(code))
            refuseMain(group, code);
        return;
    }
    if (const int code =
            brakeWithinJoints(group, group.mainCommand.slot, {brakeTheSumFromIdle, runOutTheOffsetFromIdle});
        isError(code))
        failToReplace(group, code);
}

// A failure is the client's, not the group's.
void startWaitingSuperimposed(AxesGroupRecord& group) {
    if (!group.superCommand.owner || group.superCommand.started)
        return;
    const bool displaces = group.superState == SuperState::Running && !group.superRunsOut;
    if (!displaces && group.superState != SuperState::Idle)
        return;
    if (displaces && brakeDisplacedOffset(group))
        return;
    group.superCommand.started = true;
    const int code = startSuperimposed(group);
    if (code == kNotYet) {
        group.superCommand.started = false;
        return;
    }
    blkPrintf("AG(%lf): start superimposed\n", timeOf(group));
    if (isError(code)) {
        group.superState = SuperState::Failed;
        group.superStep = 0;
        if (displaces) {
            group.superOffsets.fill(group.superOffsets[0]);
            group.nextSampleIsDue = true;
        }
    }
}

}  // namespace

void serveQueue(AxesGroupRecord& group) {
    for (const auto stage : {withdrawOwnNotice, abortOrFinishMain, finishSuperimposed, applyOverride,
                             blendIntoAddedCommand, logOutIfIdle, startWaitingMain, startWaitingSuperimposed}) {
        if (isStopRequested(group))
            return;
        stage(group);
    }
}

namespace {

bool liesInWorkOf(const SimStruct* block, const void* address) {
    auto* S = const_cast<SimStruct*>(block);  // the host's accessors take no const
    const real_T* first = ssGetRWork(S);
    const auto* byte = static_cast<const real_T*>(address);
    return first && byte >= first && byte < first + ssGetNumRWork(S);
}

bool isOperating(const AxesGroupRecord& group) {
    return group.groupState != GroupState::Disabled && group.groupState != GroupState::ErrorStop;
}

// A command that has started keeps its plan in the record and runs on as the group's own; a stream among them is
// braked by the group as its owner would have done. One that waits leaves the queue.
void letGoOfCommand(AxesGroupRecord& group, GroupCommand& command, const SimStruct* ending) {
    if (command.owner != ending)
        return;
    if (command.started)
        command.owner = &group;
    else
        command = {};
}

// As at the stop's own release; a stop that still brakes goes on braking as the group's.
void releaseHeldStop(AxesGroupRecord& group, const SimStruct* ending) {
    const auto isStopOf = [](const GroupCommand& command, auto isOwner) {
        return command.word.isStop() && isOwner(command.owner);
    };
    const auto isEnding = [ending](const void* owner) { return owner == ending; };
    const auto isOther = [ending](const void* owner) { return owner && owner != ending; };
    if (isStopOf(group.mainCommand, isEnding) && group.mainState == MainState::HoldingStop)
        group.mainState = MainState::Ended;
    const bool heldByEnding = isStopOf(group.mainCommand, isEnding) || isStopOf(group.nextCommand, isEnding);
    const bool heldByOther = isStopOf(group.mainCommand, isOther) || isStopOf(group.nextCommand, isOther);
    if (group.groupState == GroupState::Stopping && heldByEnding && !heldByOther)
        group.groupState = GroupState::Moving;
}

// An Aborting command that the group has not yet taken has displaced the motion that runs, and its clients have yet
// to see the notice: the group stops that motion itself instead, and withdraws the notice in its step after.
void stopInPlaceOf(AxesGroupRecord& group) {
    const bool inAcs = group.mainCommand.word.coordSystem == CoordSystem::Acs;
    const GroupSettings& settings = group.settings;
    group.mainCommand =
        stopCommand(inAcs ? CoordSystem::Acs : CoordSystem::Mcs, settings.groupMaxAcceleration, settings.groupMaxJerk);
    group.mainCommand.owner = &group;
}

// Other notices stand until the block that raised them withdraws them, which an ending block never does.
void letGoOfCommands(AxesGroupRecord& group, const SimStruct* ending) {
    releaseHeldStop(group, ending);
    GroupFlags& flags = group.groupFlags;
    const bool displaces = group.mainCommand.owner == ending && !group.mainCommand.started && flags.mainAborted;
    if (displaces)
        stopInPlaceOf(group);
    else if (group.mainCommand.owner == ending)
        flags.mainAborted = flags.superAborted = false;
    if (group.mainCommand.owner == ending)
        flags.abortsAfterStream = false;
    // A superimposed command that the group has not yet taken has displaced the one that runs: that motion runs on to
    // its end without an owner, and its client has yet to see the notice.
    const bool displacesSuper = group.superCommand.owner == ending && !group.superCommand.started && flags.superAborted;
    if (displacesSuper)
        flags.superAbortedUntil = group.groupCycle + 1;
    else if (group.superCommand.owner == ending)
        flags.superAborted = false;
    for (GroupCommand* place : {&group.mainCommand, &group.nextCommand, &group.nextNextCommand, &group.superCommand})
        letGoOfCommand(group, *place, ending);
    // The queue has no gaps: the command behind one that has left moves up.
    if (!group.mainCommand.owner && group.nextCommand.owner)
        shiftQueue(group);
    if (!group.nextCommand.owner && group.nextNextCommand.owner)
        std::swap(group.nextCommand, group.nextNextCommand);
}

}  // namespace

void letGoOf(AxesGroupRecord& group, const SimStruct* ending) {
    if (group.groupFlags.haltedBy == ending)
        group.groupFlags.haltedBy = nullptr;
    letGoOfCommands(group, ending);
    const bool transformEnds = group.kinBlock && liesInWorkOf(ending, group.kinBlock);
    const auto member = std::ranges::find_if(
        membersOf(group), [&](const AxisRecord* axis) { return axis && liesInWorkOf(ending, axis); });
    const bool memberEnds = member != membersOf(group).end();
    if (!transformEnds && !memberEnds)
        return;
    if (isOperating(group))
        abandonMotion(group, kErrAxisFailed);
    if (transformEnds)
        installTransform(group, nullptr, nullptr);
    if (memberEnds)
        group.groupAxes[member - membersOf(group).begin()] = nullptr;
}

}  // namespace qor
