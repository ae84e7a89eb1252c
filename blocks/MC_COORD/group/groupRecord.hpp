// The record of one axes group, which the group block owns and every block on its reference works on.
//
// Like an axis, the group keeps three samples: 0 for this step, 1 for the next, 2 for the one after. The motion is the
// sum of two channels: the main one, fed by a queue of three commands, and a superimposed offset.
#pragma once

#include "blocks/MC_COORD/geometry/frame.hpp"
#include "blocks/MC_COORD/geometry/kinTransform.hpp"
#include "blocks/MC_COORD/planning/plan.hpp"
#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "simulink/h/array.hpp"

namespace qor {

enum class GroupParam { NCoords, NAxes, NLinear, MaxVelocity, MaxAcceleration, MaxJerk, Count };
enum class GroupOut { AxesGroup, Setpoints, State, ErrorID, Count };

enum class GroupState { Disabled = 0, Standby = 1, Homing = 2, Moving = 6, Stopping = 7, ErrorStop = 8 };

// The negative values are those that messages show.
enum class MainState {
    Running = 0,
    Idle = -1,
    Ended = -2,         // the next command is due. The owner of a stream or of a held stop may set this.
    Failed = -3,        // the current command was refused, and leaves the queue in the next step
    HoldingPoint = -4,  // idle after a command in PCS, whose end point stays with the product
    HoldingStop = -5,   // at rest in GroupStopping, until the stop is released
};

enum class SuperState { Running = 0, Idle = -1, Ended = -2, Failed = -3 };

struct GroupFlags {
    // Requests to the group
    bool overrideChanged = false;  // no block of this library raises it
    bool stopRequested = false;
    bool nextAdded = false;

    // Notices to the clients. Each stands until its sender's next step, so every client sees it once. Blocks that
    // raise one in the same step each displace what was there before them: only the last of them withdraws it, so that
    // a client placed between two senders still sees the notice of the second.
    bool mainAborted = false;
    bool superAborted = false;
    const void* mainNoticeFrom = nullptr;
    const void* superNoticeFrom = nullptr;
    int64_t mainNoticeCycle = 0;  // the group's step in which it was raised
    int64_t superNoticeCycle = 0;
    int64_t superAbortedUntil = 0;  // 0, or the group's step after which it withdraws a notice whose sender has ended
    const void* haltedBy = nullptr;

    // The group's own sequencing
    bool mainFinishing = false;  // the current command's plan is over; the queue moves up in the next step
    int mainEndSample = 1;       // while mainFinishing: the sample that holds the end of the current command's plan
    bool superFinishing = false;
    bool leadIn = false;             // the main plan leads up to a command: a corner, or the braking after an abort
    bool abortsAfterStream = false;  // an Aborting main command waits while its owner ramps a superimposed stream
    bool sampleRefused = false;      // in this step an axis could not take the group's sample within its acceleration
};

// The latest sample of the main channel alone. Without a running plan the channel goes on from here at its velocity.
struct MainPoint {
    Sample sample;
    CoordSystem system = CoordSystem::None;
    int64_t cycle = 0;  // the step for which it holds
};

constexpr int kSampleCount = 3;
constexpr int kNoSample = -1;
constexpr int64_t kNoCycle = -1;
constexpr int kHistoryCapacity = 200;
static_assert(kSampleCount * kSampleBlocks * kMaxCoords <= kHistoryCapacity);

struct WalkedBeside;

// A stop that slows both channels together: the plan time of each runs at the pace of one clock, from 1 down to rest,
// so that their sum stays on the way on which its joints were walked, and every joint's rates scale with the pace's.
struct SharedClock {
    bool runs = false;
    int64_t fromCycle = 0;  // the group's step in which the clock's time is 0
    // mainStep and superStep less groupCycle, of the plans that it slows: a plan started since has other ones.
    int64_t mainOrigin = 0;
    int64_t superOrigin = 0;
    double mainFrom = 0;  // the plans' times at the clock's time 0
    double superFrom = 0;
    MoveProfile pace;  // plan time over the clock's time
    double duration = 0;
    double lead = 0;        // of the clock's time at its start, in which plan time still runs at its own pace
    bool evenOnly = false;  // the pace falls evenly, not shaped by the way of the sum
    bool shaped = false;    // the pace is shaped by the way of the sum
};

// The pace at the clock's time `time`: the plan time gained since its start, the rate at which plan time runs, and that
// rate's change. From the clock's end on the plans stand.
inline KinematicState paceAt(MoveProfile& pace, double duration, double time) {
    KinematicState state = evaluateProfile(pace, std::min(time, duration));
    if (time >= duration)
        state.velocity = state.acceleration = 0;
    return state;
}

// A sample of a plan, taken at the plan time that the pace gives, as it moves on the clock: its velocity scales with
// the pace, and its acceleration with the square of it, plus the velocity by the pace's change.
inline void paceSample(Sample& sample, const KinematicState& pace) {
    for (int i = 0; i < sample.n; ++i) {
        const double velocity = sample.velocity(i);
        sample.velocity(i) = velocity * pace.velocity;
        sample.acceleration(i) = sample.acceleration(i) * pace.velocity * pace.velocity + velocity * pace.acceleration;
    }
}

struct AxesGroupRecord {
    SimStruct* block = nullptr;
    GroupSettings settings;  // with the last valid parameters; the group reads its dialog in every step
    GroupState groupState = GroupState::Disabled;
    GroupFlags groupFlags;
    int groupErrorID = kOk;  // lasts one step, except in GroupErrorStop
    int64_t groupCycle = 0;
    // The simulation time of the group's last step, if it ran before its members then: once they have run too, they
    // put out its sample 1.
    double ranAheadOfAxesAt = -INFINITY;

    std::array<AxisRecord*, kMaxCoords> groupAxes{};
    int64_t ungroupings = 0;    // by this count a client learns of one that was undone within the step
    bool axesAttached = false;  // the group owns its members and writes their slots
    void* kinBlock = nullptr;
    KinTransformFn kinCallback = nullptr;  // null: the identity
    ProductFrame pcsFrame;

    ArrayRecord<kHistoryCapacity> mcsSetpoints = {.count = kHistoryCapacity};  // the three samples, one after another
    Coords axesAsRead{};         // the axis positions that mcsSetpoints stands for, while the group is idle
    bool historyIsStale = true;  // it has to be read from the axes even if they have not moved
    int historyError = kOk;      // the transform's code, if it could not tell where the machine is

    GroupCommand mainCommand;
    GroupCommand nextCommand;
    GroupCommand nextNextCommand;
    MainState mainState = MainState::Idle;
    int64_t mainStep = 0;             // sample k lies at plan time (mainStep + k) Ts
    int64_t mainEndCycle = kNoCycle;  // the step for which the main plan's last sample holds, once it has run out
    GroupPlan mainPlan;
    MainPoint mainPoint;
    bool endsInPcs = false;        // of the command started last
    bool nextSampleIsDue = false;  // sample 1 belongs to a plan that has been replaced

    GroupCommand superCommand;
    SuperState superState = SuperState::Idle;
    int64_t superStep = 0;
    GroupPlan superPlan;
    bool superRunsOut = false;  // the plan is the rest of an earlier motion, which no new command may cut short
    bool hasOffset = false;     // superOffsets count, in superPlan's system; they may outlast the plan
    std::array<Sample, kSampleCount> superOffsets;
    Coords superBase{};  // what superPlan's positions exceed the offsets by
    // While a line is planned beside the braking of the motion that it takes over from, before that braking becomes
    // the offset: what the line's joints are walked beside.
    const WalkedBeside* brakingBeside = nullptr;
    SharedClock stopClock;
};

// Whether the shared clock paces the main plan, or the superimposed one.
inline bool clockPacesMain(const AxesGroupRecord& group) {
    const SharedClock& clock = group.stopClock;
    return clock.runs && group.mainStep - group.groupCycle == clock.mainOrigin;
}

inline bool clockPacesSuper(const AxesGroupRecord& group) {
    const SharedClock& clock = group.stopClock;
    return clock.runs && group.superStep - group.groupCycle == clock.superOrigin;
}

// Whether a plan that the shared clock paces still moves the group.
inline bool slowsOnTheClock(const AxesGroupRecord& group) {
    return (clockPacesMain(group) && group.mainState == MainState::Running) ||
           (clockPacesSuper(group) && group.superState == SuperState::Running);
}

// `sender` has displaced whatever ran on either channel, or on the superimposed one.
inline void raiseMainNotice(AxesGroupRecord& group, const void* sender) {
    GroupFlags& flags = group.groupFlags;
    flags.mainAborted = flags.superAborted = true;
    flags.mainNoticeFrom = flags.superNoticeFrom = sender;
    flags.mainNoticeCycle = flags.superNoticeCycle = group.groupCycle;
}

inline void raiseSuperNotice(AxesGroupRecord& group, const void* sender) {
    GroupFlags& flags = group.groupFlags;
    flags.superAborted = true;
    flags.superNoticeFrom = sender;
    flags.superNoticeCycle = group.groupCycle;
}

// Null unless the signal is the reference of a group.
inline AxesGroupRecord* groupOf(double signal) {
    SimStruct* block = referencedBlock(signal, ReferenceKind::Group);
    return block ? &workOf<AxesGroupRecord>(block) : nullptr;
}

// An entry is null until its axis is added.
inline std::span<AxisRecord* const> membersOf(const AxesGroupRecord& group) {
    return {group.groupAxes.data(), static_cast<size_t>(group.settings.nAxes)};
}

// For messages.
inline double timeOf(const AxesGroupRecord& group) {
    return simulationTime(group.block);
}

// The sample that the members put out at this moment of the step: 1 where the group ran before them and they have
// run since, 0 otherwise.
inline int sampleShownNow(const AxesGroupRecord& group) {
    const AxisRecord* first = group.groupAxes[0];
    const double now = simulationTime(group.block);
    return group.axesAttached && first && group.ranAheadOfAxesAt == now && first->lastStepTime == now ? 1 : 0;
}

// Whether the members put out in this step the sample that the group wrote for the next one: it ran before them, and
// they run after it, whether or not they have yet.
inline bool runsAheadOfAxesNow(const AxesGroupRecord& group) {
    return group.axesAttached && group.ranAheadOfAxesAt == simulationTime(group.block);
}

// The sample of the group that its members put out in this step.
inline int sampleOfThisStep(const AxesGroupRecord& group) {
    return runsAheadOfAxesNow(group) ? 1 : 0;
}

// Whether sample k lies at or past the end of the main plan, which the group lets go of in its next step, once the
// next command has been planned from its last sample. A plan that ends within its first sample has put out its end as
// sample 1 of the step in which it ended, which is what the axes show then where the group runs before them; the rest
// of an earlier motion that still runs out keeps the machine from the end, and a plan that only leads up to the
// command is not its own.
inline bool mainPlanEndsBy(const AxesGroupRecord& group, int k) {
    if (group.mainState == MainState::Failed)
        return false;
    if (group.groupFlags.mainFinishing)
        return k >= group.groupFlags.mainEndSample;
    const bool ownPlanEnded = group.mainState == MainState::Ended && !group.groupFlags.leadIn && !group.superRunsOut;
    return ownPlanEnded && group.mainEndCycle >= group.groupCycle && group.groupCycle + k >= group.mainEndCycle;
}

// Whether sample k lies at or past the end of the command ahead and of the next one too, which has been planned from
// that end and found nothing to do there: its end is where the command ahead ends, and it is shown with it. A stop
// there may be the braking that leads up to a command of the same owner, and is not that command's end.
inline bool nextPlanEndsBy(const AxesGroupRecord& group, int k) {
    const GroupFlags& flags = group.groupFlags;
    const GroupCommand& next = group.nextCommand;
    const bool isOwnCommand = !next.word.isStop() && !next.word.keepsOwner;
    const bool nextHasEnded = flags.mainFinishing && next.endsAtItsStart && isOwnCommand &&
                              group.mainState == MainState::Ended && !flags.leadIn && !group.superRunsOut;
    return nextHasEnded && k >= flags.mainEndSample && group.mainEndCycle != kNoCycle &&
           group.groupCycle + k >= group.mainEndCycle;
}

// The same for the superimposed plan, which the group lets go of two steps after its end: sample 1 lies past it.
inline bool superPlanEndsBy(const AxesGroupRecord& group, int k) {
    return group.groupFlags.superFinishing && group.superStep + 1 >= 0 && group.superState != SuperState::Failed &&
           k >= 1;
}

// Whether sample k lies at or past the ends of every command that `owner` has in the group, on either channel. The
// owner has one of them, and none waits behind. A plan that runs out an earlier motion is not the command's own.
inline bool endsBySample(const AxesGroupRecord& group, const void* owner, int k) {
    const bool ownsMain = group.mainCommand.owner == owner;
    const bool ownsSuper = group.superCommand.owner == owner;
    const bool mainLeaves = group.mainCommand.started && mainPlanEndsBy(group, k);
    const bool superLeaves = group.superCommand.started && superPlanEndsBy(group, k);
    const bool waits = group.nextCommand.owner == owner || group.nextNextCommand.owner == owner;
    if (group.nextCommand.owner == owner && !ownsMain && !ownsSuper && group.nextNextCommand.owner != owner)
        return nextPlanEndsBy(group, k);
    return (ownsMain || ownsSuper) && (!ownsMain || mainLeaves) && (!ownsSuper || superLeaves) && !waits;
}

// Whether the members put out, in this step, the last sample of every command that `owner` has in the group, before
// the group lets go of them. That is so where the group runs before its axes, and after a stop that stood already.
inline bool showsEndOf(const AxesGroupRecord& group, const void* owner) {
    return endsBySample(group, owner, sampleOfThisStep(group));
}

inline void shiftQueue(AxesGroupRecord& group) {
    group.mainCommand = group.nextCommand;
    group.nextCommand = group.nextNextCommand;
    group.nextNextCommand = {};
    if (group.nextCommand.word.keepsOwner)
        group.nextNextCommand.owner = group.nextCommand.owner;
}

// Whether the main plan is that of the current command itself, and still running.
inline bool ownPlanRuns(const AxesGroupRecord& group) {
    return group.mainState == MainState::Running && group.mainCommand.started && !group.mainCommand.word.isStop() &&
           !group.groupFlags.mainFinishing && !group.groupFlags.leadIn;
}

// Whether a motion in that system runs, or is about to, on either channel.
inline bool runsCommandIn(const AxesGroupRecord& group, CoordSystem system) {
    const auto isIn = [system](const GroupCommand& command) {
        return command.owner && command.word.coordSystem == system;
    };
    return isIn(group.mainCommand) || isIn(group.superCommand) ||
           (isIn(group.nextCommand) && group.nextCommand.started) ||
           (group.hasOffset && group.superPlan.system == system);
}

// Whether the axes' set-points come through the transform, so that another one would make them jump.
inline bool worksFromMachineCoordinates(const AxesGroupRecord& group) {
    return group.mainState == MainState::HoldingPoint || runsCommandIn(group, CoordSystem::Mcs) ||
           runsCommandIn(group, CoordSystem::Pcs);
}

// The group reads its axes through the transform in its next step, before it starts any command.
inline void markAxesRebased(AxesGroupRecord& group) {
    group.historyIsStale = true;
    for (AxisRecord* axis : membersOf(group))
        if (axis)
            axis->axisFlags |= kPositionRebased;
}

inline void installTransform(AxesGroupRecord& group, void* kinBlock, KinTransformFn kinCallback) {
    group.kinBlock = kinBlock;
    group.kinCallback = kinCallback;
    markAxesRebased(group);
}

}  // namespace qor
