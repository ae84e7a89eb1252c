// MC_GroupStop, MC_GroupHalt and their MCK_ twins: brake the group to rest. A stop then holds it until Execute is 0.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "blocks/MC_COORD/clients/clientValues.hpp"
#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"

namespace qor {
namespace {

enum class Kind { Stop, Halt };

constexpr ParamDecl kParams[] = {{"Deceleration"}, {"Jerk"}};
constexpr Place kDeceleration = {.port = 2, .param = 0};
constexpr Place kJerk = {.port = 3, .param = 1};
constexpr auto kInputNames = clientInputs<kJerk.port + 1>(kParams, {{kDeceleration}, {kJerk}}, countOf<ClientIn>);

struct Work {
    Command command;
    bool justQueued = false;
};

bool isQueued(const AxesGroupRecord& group, const SimStruct* S) {
    return group.mainCommand.owner == S || group.nextCommand.owner == S;
}

bool hasOtherStop(const AxesGroupRecord& group, const SimStruct* S) {
    const auto isOtherStop = [S](const GroupCommand& command) { return command.word.isStop() && command.owner != S; };
    return isOtherStop(group.mainCommand) || isOtherStop(group.nextCommand);
}

// Two positions of one axis that differ only by the rounding of evaluating a path there, such as the last sample of a
// braking along an arc and the end that its plan puts out a sample later. The axis shows base plus displacement.
bool differsByRoundingOnly(const AxisRecord* axis, double a, double b) {
    constexpr double kRoundingUnits = 16;
    const double base = axis ? std::abs(axis->basePosition) : 0;
    const double scale = 1 + base + std::max(std::abs(a), std::abs(b));
    return std::abs(a - b) <= kRoundingUnits * std::numeric_limits<double>::epsilon() * scale;
}

// The slot of the axes that they put out in this step. The axes shift their slots as they run, so once they have run
// after the group, the slot that they put out is their first again.
int slotShownNow(const AxesGroupRecord& group) {
    return sampleOfThisStep(group) - sampleShownNow(group);
}

// The samples that the axes are still to put out move them no further: the last ones of a braking may move them by
// less than a rest's tolerance, though not by more than rounding.
bool staysWhereItIsShown(const AxesGroupRecord& group) {
    const int shown = slotShownNow(group);
    const Coords there = positionsOf(axesSample(group, shown));
    for (int k = shown + 1; k < kSampleCount; ++k) {
        const Coords later = positionsOf(axesSample(group, k));
        for (int i = 0; i < group.settings.nAxes; ++i)
            if (!differsByRoundingOnly(group.groupAxes[i], there[i], later[i]))
                return false;
    }
    return true;
}

bool showsNoVelocity(const AxesGroupRecord& group) {
    const Sample axes = axesSample(group, slotShownNow(group));
    for (int i = 0; i < axes.n; ++i)
        if (axes.velocity(i) != 0)
            return false;
    return true;
}

// At rest in the sample that the axes put out in this step. Where the group runs before them that is its sample 1, and
// the command that has braked ahead of the stop may have put out its last sample: the stop's plan follows it.
bool hasComeToRest(const AxesGroupRecord& group, const SimStruct* S) {
    const int shown = sampleOfThisStep(group);
    // The braking ahead, once the group has planned it, may end a hair after a sample, which it then puts out a
    // rounding away from its end: the axes already stand there.
    const bool waitsBehindBraking = group.nextCommand.owner == S && group.mainCommand.owner &&
                                    !group.groupFlags.stopRequested && !group.superCommand.owner;
    if (waitsBehindBraking && showsNoVelocity(group) && staysWhereItIsShown(group))
        return true;
    const bool followsEnd = group.nextCommand.owner == S && showsEndOf(group, group.mainCommand.owner);
    if (group.mainCommand.owner == S || followsEnd) {
        // The group lets go of its own offset two steps after the offset's plan has run out; from then on, once the
        // samples still to be put out stand where the axes are shown, it moves them no further.
        const bool ownOffsetRests = group.superCommand.owner == &group && group.superState == SuperState::Ended &&
                                    standsStill(group, shown) && staysWhereItIsShown(group);
        const bool superIsOver = !group.superCommand.owner || superPlanEndsBy(group, shown) || ownOffsetRests;
        // The rest of a motion that runs out as the group's own offset belongs to the stop's braking, whose last
        // samples may move the axes by less than a rest's tolerance.
        if (group.superRunsOut && group.superCommand.owner == &group && !superIsOver)
            return false;
        const bool planIsOver =
            group.mainState == MainState::Ended || (group.mainState == MainState::HoldingStop && superIsOver);
        // The offset that the group brakes itself is part of what the stop brings to rest.
        const bool ownBrakingIsOver = group.superCommand.owner != &group || superIsOver;
        // A superimposed command given after the stop moves the axes on in samples that are no part of its braking:
        // then the main channel, which the stop has braked, is what has to stand.
        const bool brakingAlone = !group.superCommand.owner || group.superCommand.owner == &group;
        const bool stands = brakingAlone ? standsStill(group, shown) && staysWhereItIsShown(group)
                                         : isAtRest(group.settings, group.mainPoint.sample);
        return (planIsOver && stands) || (showsEndOf(group, S) && ownBrakingIsOver);
    }
    // A stop that another one has replaced is done when that has done the braking.
    return group.nextCommand.owner != S && (!hasOtherStop(group, S) || standsStill(group, shown));
}

void followStop(Command& command, const AxesGroupRecord& group, const SimStruct* S, Kind kind) {
    const GroupState state = group.groupState;
    if (state == GroupState::Disabled)
        return failCommand(command, kErrStateRefuses);
    if (state == GroupState::ErrorStop || (group.mainCommand.owner == S && isError(group.groupErrorID)))
        return failCommand(command, group.groupErrorID);
    const bool expected = state == GroupState::Stopping || (kind == Kind::Halt && state == GroupState::Moving);
    if (!expected && isQueued(group, S)) {
        blkPrintf("MC_GroupStop: unexpect group state %i\n", static_cast<int>(state));
        BLK_ASSERT(false);
        finishCommand(command);
    } else if (hasComeToRest(group, S)) {
        finishCommand(command);
    }
}

// In the step after the start the stop withdraws its notice, and is done if the axes already show the group standing
// in that step, in either block order: after a braking that ended as the stop came, or where the group stood.
void superviseStop(Work& work, AxesGroupRecord& group, const SimStruct* S, Kind kind) {
    GroupFlags& flags = group.groupFlags;
    Command& command = work.command;
    const bool justQueued = std::exchange(work.justQueued, false);
    if (flags.haltedBy == S)
        flags.haltedBy = nullptr;
    if (!isUnderWay(command))
        return;
    command.errorId = kOk;  // the warning lasts one step
    if (justQueued)
        withdrawAbortNotice(group, S);
    if (justQueued && isQueued(group, S)) {
        if (isError(group.groupErrorID))
            failCommand(command, group.groupErrorID);
        else
            followStop(command, group, S, kind);
    } else if (flags.mainAborted) {
        failCommand(command, kErrCommandAborted);
    } else {
        followStop(command, group, S, kind);
    }
}

bool admits(GroupState state, Kind kind) {
    return state == GroupState::Standby || state == GroupState::Moving ||
           (state == GroupState::Stopping && kind == Kind::Stop);
}

// Answers kOk, the warning that the group's limits have replaced the block's, or an error code.
int readStop(const ClientValues& values, const GroupSettings& settings, GroupCommand& stop) {
    const double deceleration =
        orIfNotGiven(values.number(kDeceleration), accelerationTolerance(settings), settings.groupMaxAcceleration);
    const double jerk = orIfNotGiven(values.number(kJerk), jerkTolerance(settings), settings.groupMaxJerk);
    if (!allFinite(deceleration, jerk) || deceleration < 0 || jerk < -jerkTolerance(settings))
        return kErrInvalidParameter;
    if (deceleration > settings.groupMaxAcceleration || (hasJerkLimit(settings) && jerk > settings.groupMaxJerk)) {
        stop = stopCommand(CoordSystem::Mcs, settings.groupMaxAcceleration, settings.groupMaxJerk);
        return kWarnLimitsReplaced;
    }
    stop = stopCommand(CoordSystem::Mcs, deceleration, jerk);
    return kOk;
}

// Behind the current command, which brakes along its path; everything else leaves the group.
void queueStop(AxesGroupRecord& group, GroupCommand stop, Kind kind) {
    group.groupState = kind == Kind::Stop ? GroupState::Stopping : GroupState::Moving;
    const bool intoFreeChannel = !group.mainCommand.owner;
    if (!intoFreeChannel) {
        stop.word.coordSystem = group.mainCommand.word.coordSystem;
        group.nextCommand = stop;
        group.groupFlags.stopRequested = true;
    } else {
        group.mainCommand = stop;
    }
    group.nextNextCommand = {};
    // A superimposed stream that its owner ramps to rest within the joints keeps its place until it has ended.
    if (!(intoFreeChannel && rampsBeneathMain(group)))
        group.superCommand = {};
    raiseSuperNotice(group, stop.owner);
    if (kind == Kind::Halt)
        group.groupFlags.haltedBy = stop.owner;
}

void startStop(Work& work, AxesGroupRecord& group, const ClientValues& values, Kind kind) {
    GroupCommand stop;
    const int code = admits(group.groupState, kind) ? readStop(values, group.settings, stop) : kErrStateRefuses;
    work.command = {.phase = isError(code) ? CommandPhase::Ended : CommandPhase::Running, .errorId = code};
    if (isError(code))
        return;
    stop.owner = values.S;
    queueStop(group, stop, kind);
    work.justQueued = true;
}

// The stop's plan may already be the main plan while the command that braked ahead of it has yet to leave the queue.
void releaseGroup(AxesGroupRecord& group, const SimStruct* S) {
    const bool plansNext = group.nextCommand.owner == S && group.nextCommand.started && group.groupFlags.mainFinishing;
    if ((group.mainCommand.owner == S || plansNext) && group.mainState == MainState::HoldingStop)
        group.mainState = MainState::Ended;
    if (group.groupState == GroupState::Stopping && !hasOtherStop(group, S))
        group.groupState = GroupState::Moving;
}

template <Binding kBinding, Kind kKind>
void mdlOutputs(SimStruct* S) {
    AxesGroupRecord* group = commandedGroup(S);
    if (!group)
        return;
    auto& work = workOf<Work>(S);
    Command& command = work.command;
    const bool execute = inputIsSet(S, ClientIn::Execute);
    superviseStop(work, *group, S, kKind);
    if (startsNow(command, execute))
        startStop(work, *group, {S, kBinding}, kKind);
    if (kKind == Kind::Stop && !execute && hasEnded(command))
        releaseGroup(*group, S);
    reportAndRearm(S, command, execute);
}

template <Binding kBinding, Kind kKind>
constexpr BlockType kMember = clientBlock<Work>(kBinding, kInputNames, kParams, mdlOutputs<kBinding, kKind>);

}  // namespace

extern const BlockType kGroupStop = kMember<Binding::Ports, Kind::Stop>;
extern const BlockType kGroupHalt = kMember<Binding::Ports, Kind::Halt>;
extern const BlockType kBoundGroupStop = kMember<Binding::Parameters, Kind::Stop>;
extern const BlockType kBoundGroupHalt = kMember<Binding::Parameters, Kind::Halt>;

}  // namespace qor
