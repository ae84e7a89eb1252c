// The positioning moves: MoveAbsolute, MoveRelative, MoveAdditive, MoveContinuousAbsolute, MoveContinuousRelative and
// MoveSuperimposed, each as an MC_ block with inputs and an MCK_ block with dialog parameters.
#include <optional>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/move/moveMotion.hpp"
#include "blocks/MC_SINGLE/move/moveTarget.hpp"
#include "blocks/MC_SINGLE/move/sharedLimits.hpp"

namespace qor {
namespace {

// A move without a Direction has its EndVelocity in that place.
enum class Value { Target, Velocity, Acceleration, Deceleration, Jerk, BufferMode, Direction, EndVelocity, Count };

enum class Ending { AtRest, AtEndVelocity };

struct MoveKind {
    TargetRule rule;
    Ending ending;
    std::span<const ParamDecl> values;  // the first so many of Value
};

struct Move {
    const MoveKind* kind = nullptr;
    Command command;
    CommandValues<Value> values;
    BufferMode mode = BufferMode::Aborting;
    MoveTarget target;
    double entryVelocity = 0;         // as told to the queue
    double askedEndAcceleration = 0;  // of the axis, when the move planned
    Channel channel = Channel::Main;
    MoveLimits besideMain;  // a superimposed move's own limits, slowed to what the main motion leaves
    int paceRank = 0;       // of those limits among the paces beside the main motion, 0 for its own
    int64_t pacedInStep = -1;
    bool slowedBesideSuperimposed = false;  // a main move that took a slower pace beside a superimposed move
    MoveMotion motion;
};

bool isSuperimposed(const Move& move) {
    return move.kind->rule == TargetRule::Superimposed;
}

SetpointSlots& slotsOf(AxisRecord& axis, const Move& move) {
    return move.channel == Channel::Main ? axis.slots : axis.superimposedSlots;
}

// With the override factor; 0 for a discrete move.
double ownEndVelocity(SimStruct* S, const Move& move, const AxisRecord& axis) {
    if (move.kind->ending == Ending::AtRest)
        return 0;
    const Value place = move.kind->rule == TargetRule::Absolute ? Value::EndVelocity : Value::Direction;
    return axis.velocityFactor * valueOf(S, move.values, place);
}

// The start

// A mode or a direction, without its fraction. 0 is "not given".
template <class Choice>
Choice givenOr(double value, Choice standard) {
    return toInt(value) == 0 ? standard : static_cast<Choice>(toInt(value));
}

void latchCommand(SimStruct* S, Move& move, const AxisRecord& axis, Binding binding) {
    latchValues(S, move.values, binding);
    applyVelocityDefault(S, move.values, axis);
    applyRampDefaults(S, move.values, axis);

    const auto value = [&](Value which) { return valueOf(S, move.values, which); };
    move.channel = Channel::Main;
    move.slowedBesideSuperimposed = false;
    move.mode = isSuperimposed(move) ? BufferMode::Aborting : givenOr(value(Value::BufferMode), BufferMode::Aborting);
    if (move.kind->rule == TargetRule::Absolute)
        move.target =
            absoluteTarget(axis, value(Value::Target), givenOr(value(Value::Direction), Direction::ShortestWay));
    else
        move.target = targetAtDistance(axis, S, move.kind->rule, move.mode, value(Value::Target));
}

bool isValid(SimStruct* S, const Move& move, const AxisRecord& axis) {
    for (size_t index = 0; index < move.kind->values.size(); ++index)
        if (!std::isfinite(valueOf(S, move.values, static_cast<Value>(index))))
            return false;
    const MotionLimits limits = effectiveLimits(S, move.values, axis);
    return isValidVelocity(axis, limits) && isValidRamp(axis, limits, blkStepTime(S)) && isValid(move.mode) &&
           isValid(move.target.direction) && endsWithinLimits(axis, move.target, move.mode) &&
           std::abs(ownEndVelocity(S, move, axis)) <= axis.params.maxVelocityAppl;
}

// An MCK_ block gets its defaults even when the axis's state refuses the move.
void start(SimStruct* S, Move& move, const AxisRecord& axis, Binding binding) {
    const bool admitted = startCommand(move.command, axis, S);
    if (move.command.errorId == kErrStepMismatch)
        return;
    latchCommand(S, move, axis, binding);
    if (admitted && !isValid(S, move, axis))
        failCommand(move.command, kErrInvalidParameter);
}

// Planning

// A successor, such as a profile that starts with an acceleration, may ask for more than this move's own limits allow
// at its end. The move ends with what they allow, and the successor joins from there.
double reachableEndAcceleration(double velocity, double acceleration, const MoveLimits& limits) {
    const double forwards = velocity < 0   ? limits.dmax
                            : velocity > 0 ? limits.amax
                                           : std::min(limits.amax, limits.dmax);
    const double backwards = velocity < 0 ? limits.amax : velocity > 0 ? limits.dmax : forwards;
    return std::clamp(acceleration, -backwards, forwards);
}

// A superimposed move ends at rest on either channel, whatever a successor asks for.
KinematicState endOf(const Move& move, const AxisRecord& axis, double way, const MoveLimits& limits) {
    if (isSuperimposed(move))
        return {way, 0, 0};
    return {way, axis.endVelocity, reachableEndAcceleration(axis.endVelocity, axis.endAcceleration, limits)};
}

// The channel has been folded to the slot `from`, so `way` counts from there.
void mcMove_Plan(SimStruct* S, Move& move, AxisRecord& axis, const MoveLimits& limits, int from, double way) {
    if (move.channel == Channel::Main) {
        axis.targetOffset = way;
        if (isAtRest(axis, axis.endVelocity))
            axis.endVelocity = std::copysign(axis.endVelocity, directionOf(way));
    } else {
        axis.superimposedTarget = way;
    }
    move.askedEndAcceleration = axis.endAcceleration;
    const int code = planMotion(move.motion, axis, slotsOf(axis, move), from, endOf(move, axis, way, limits), limits);
    PublishedPlan& told = move.channel == Channel::Main ? axis.mainPlan : axis.superimposedPlan;
    if (isError(code)) {
        told = {};
        failCommand(move.command, code);
        return;
    }
    move.command.errorId = code;
    told = {S, &move.motion.profile, axis.stepCount + from};
}

// A main move that may not start yet beside a superimposed move holds the velocity that it found, as the superimposed
// move was laid beside it.
void holdVelocity(SetpointSlots& slots, int from, double stepTime) {
    for (int k = from + 1; k < static_cast<int>(slots.size()); ++k)
        slots[k] = {slots[k - 1].displacement + slots[k - 1].velocity * stepTime, slots[k - 1].velocity, 0, 0};
}

// The main channel's limits: its own, slowed where the sum with a superimposed move would not keep the axis's.
std::optional<MoveLimits> mainLimits(const AxisRecord& axis, const MoveLimits& own, int from,
                                     const KinematicState& start, const KinematicState& end) {
    const SharedPace share = paceBesideSuperimposed(axis, own, from, start, end);
    return share.fits ? std::optional(share.limits) : std::nullopt;
}

void planFirst(SimStruct* S, Move& move, AxisRecord& axis) {
    const MotionLimits ownLimits = effectiveLimits(S, move.values, axis);
    if (move.channel == Channel::Main)
        beginMotion(axis, AxisState::DiscreteMotion, ownLimits);
    const int slot = foldToPlanStart(axis, move.channel);

    MoveLimits limits = move.channel == Channel::Main ? moveLimitsOf(axis, ownLimits, blkStepTime(S)) : move.besideMain;
    const KinematicState from = startOf(slotsOf(axis, move), slot, limits);
    if (move.channel == Channel::Main)
        limits = withJerkToKeepVelocity(axis, from, limits);
    const KinematicState to = endOf(move, axis, wayFromHere(axis, move.target, from.velocity), limits);
    const double way = wayWithRoomToStop(axis, from, to, limits);
    if (move.channel == Channel::Main) {
        const std::optional<MoveLimits> beside =
            mainLimits(axis, limits, slot, from, {way, to.velocity, to.acceleration});
        if (!beside) {
            holdVelocity(axis.slots, slot, blkStepTime(S));
            return;
        }
        move.slowedBesideSuperimposed = beside->vmax < limits.vmax || beside->amax < limits.amax;
        limits = *beside;
    }
    move.command.phase = CommandPhase::Running;
    mcMove_Plan(S, move, axis, limits, slot, way);
}

bool needsReplan(const Move& move, const AxisRecord& axis) {
    const bool endChanged = !isSuperimposed(move) &&
                            (std::abs(move.motion.end.velocity - axis.endVelocity) > velocityTolerance(axis) ||
                             std::abs(move.askedEndAcceleration - axis.endAcceleration) > accelerationTolerance(axis));
    return (endChanged || hasFlag(axis, kReplanRequest)) && !hasRunOut(move.motion.profile);
}

// Once the slots hold the end of the plan, a change of the junction comes too late. But a successor that has left the
// queue then must not leave the axis resting at the junction with the acceleration that it was to take over with: the
// move keeps the junction's velocity and plans its way to an end without that acceleration.
bool mustShedEndAcceleration(const Move& move, const AxisRecord& axis) {
    const KinematicState& end = move.motion.end;
    return !isSuperimposed(move) && hasRunOut(move.motion.profile) && !axis.bufferedCommand &&
           isAtRest(axis, end.velocity) && std::abs(end.acceleration) >= accelerationTolerance(axis) &&
           std::abs(axis.endAcceleration) < accelerationTolerance(axis);
}

// An end velocity that came from one of the move's own values follows that value, which may have changed.
void refreshEndVelocity(SimStruct* S, const Move& move, AxisRecord& axis, double speedLimit) {
    const double oldSpeedLimit = axis.activeLimits.velocity;
    const double own = ownEndVelocity(S, move, axis);
    if (isAtRest(axis, std::abs(axis.endVelocity) - oldSpeedLimit) && !isAtRest(axis, oldSpeedLimit))
        axis.endVelocity = directionOf(axis.endVelocity) * speedLimit;
    else if (!isAtRest(axis, own) && !axis.bufferedCommand)
        axis.endVelocity = directionOf(axis.endVelocity) * std::abs(own);
}

enum class EndVelocity { Refreshed, AsPlanned };

// It goes by the remaining way, which neither a wrap nor a superimposed motion changes.
void replan(SimStruct* S, Move& move, AxisRecord& axis, EndVelocity endVelocity) {
    const MotionLimits ownLimits = effectiveLimits(S, move.values, axis);
    const int slot = planStartSlot(axis, move.channel);
    const double way = move.motion.end.position - slotsOf(axis, move)[slot].displacement;
    foldToPlanStart(axis, move.channel);
    if (move.channel == Channel::Main) {
        if (endVelocity == EndVelocity::Refreshed)
            refreshEndVelocity(S, move, axis, ownLimits.velocity);
        else
            axis.endVelocity = move.motion.end.velocity;
        axis.activeLimits = ownLimits;
    }
    MoveLimits limits = move.besideMain;
    if (move.channel == Channel::Main) {
        limits = moveLimitsOf(axis, ownLimits, blkStepTime(S));
        limits = withJerkToKeepVelocity(axis, startOf(axis.slots, slot, limits), limits);
    }
    mcMove_Plan(S, move, axis, limits, slot, way);
}

Start channelStart(const AxisRecord& axis, const KinematicState& start) {
    const bool moves = !isAtRest(axis, start.velocity) || std::abs(start.acceleration) >= accelerationTolerance(axis);
    return moves ? Start::InMotion : Start::AtRest;
}

// The room that the main motion leaves a superimposed move grows as that motion slows or ends. A move that runs slower
// than its own pace takes a faster one as soon as that fits beside what the main motion does from now on, and plans it
// from where it stands, so that its pace follows the main motion rather than the one it found at its start. Not in
// the step after it last did: the sum's last step is judged from its state, which is exact only where that step lay
// within one plan.
void quickenBesideMain(SimStruct* S, Move& move, AxisRecord& axis) {
    if (move.channel != Channel::Superimposed || move.paceRank == 0 || hasRunOut(move.motion.profile) ||
        move.pacedInStep + 1 >= axis.stepCount)
        return;
    const MoveLimits own = moveLimitsOf(axis, effectiveLimits(S, move.values, axis), blkStepTime(S));
    const int from = superimposedPlanStartSlot(axis);
    const double way = move.motion.end.position - axis.superimposedSlots[from].displacement;
    const KinematicState start = startOf(axis.superimposedSlots, from, own);
    const SharedPace share =
        paceBesideMain(axis, own, from, start, {way, 0, 0}, move.paceRank, channelStart(axis, start));
    if (share.rank >= move.paceRank)
        return;
    move.besideMain = share.limits;
    move.paceRank = share.rank;
    move.pacedInStep = axis.stepCount;
    replan(S, move, axis, EndVelocity::AsPlanned);
}

// A main move slowed beside a superimposed move takes its own pace back once that move has ended, from where it stands.
void resumeOwnPace(SimStruct* S, Move& move, AxisRecord& axis) {
    if (move.channel != Channel::Main || !move.slowedBesideSuperimposed || hasFlag(axis, kSuperimposedActive) ||
        hasRunOut(move.motion.profile))
        return;
    move.slowedBesideSuperimposed = false;
    replan(S, move, axis, EndVelocity::AsPlanned);
}

// Getting a channel

bool claimMainChannel(SimStruct* S, Move& move, AxisRecord& axis) {
    const double speedLimit = axis.velocityFactor * valueOf(S, move.values, Value::Velocity);
    const double from = startOfWay(axis, S, move.mode);
    const double way = expectedWay(axis, move.target, from);
    const double own = ownEndVelocity(S, move, axis);
    const Claim claim = {.mode = move.mode,
                         .move = {.target = from + way,
                                  .endVelocity = isAtRest(axis, own) ? stopAtTarget(speedLimit, way) : own,
                                  .velocity = speedLimit,
                                  .reachesTarget = true},
                         .entryVelocity = directionOf(way) * speedLimit};
    // What the axis has done since the start may have moved the target; the queue takes no move that it cannot end.
    const bool registers = !mustWait(axis, S, move.mode, move.command.queuedSecond);
    const double yetToCome = move.mode == BufferMode::Aborting ? 0 : superimposedEnd(axis);
    if (registers && !isWithinLimits(axis, axis.basePosition + claim.move.target + yetToCome)) {
        failCommand(move.command, kErrInvalidParameter);
        return false;
    }
    const Placement placement = claimAxis(axis, S, claim, move.command.queuedSecond);
    if (placement != Placement::Waiting ||
        (hasFlag(axis, kReplanRequest) && renewClaim(axis, S, claim, move.entryVelocity)))
        move.entryVelocity = claim.entryVelocity;
    return placement == Placement::Owner;
}

bool claimSuperimposedChannel(SimStruct* S, Move& move, AxisRecord& axis) {
    if (hasFlag(axis, kPhaseShiftActive)) {
        failCommand(move.command, kErrStateRefuses);
        return false;
    }
    // A move that would take over a channel in motion cannot wait; it runs at the slowest pace.
    const MoveLimits own = moveLimitsOf(axis, effectiveLimits(S, move.values, axis), blkStepTime(S));
    const bool running = hasFlag(axis, kSuperimposedActive);
    const int from = superimposedPlanStartSlot(axis);
    const KinematicState start = running ? startOf(axis.superimposedSlots, from, own) : KinematicState{};
    const bool channelMoves = running && channelStart(axis, start) == Start::InMotion;
    const SharedPace share = paceBesideMain(axis, own, from, start, {move.target.distance, 0, 0}, kSlowestPace + 1,
                                            channelMoves ? Start::InMotion : Start::AtRest);
    if (!share.fits && !channelMoves) {
        // A wait that would never end is a refusal: the distance cannot be added within the axis's limits.
        if (share.never)
            failCommand(move.command, kErrInvalidParameter);
        return false;
    }
    move.besideMain = share.limits;
    move.paceRank = share.rank;
    move.pacedInStep = axis.stepCount;
    if (running)
        foldSuperimposed(axis);
    else
        axis.superimposedSlots = {};
    takeSuperimposedChannel(axis, S, kSuperimposedChannelTaken);
    axis.axisFlags |= kSuperimposedActive;
    // The owner's state stays, but an axis that the move sets going does not stand still; nor does one whose owner has
    // just handed it on to a successor that has yet to plan.
    if (axis.axisState == AxisState::Standstill)
        axis.axisState = AxisState::DiscreteMotion;
    move.channel = Channel::Superimposed;
    return true;
}

// With nothing to be laid over, a superimposed move is an ordinary relative one.
bool claimChannel(SimStruct* S, Move& move, AxisRecord& axis) {
    const bool axisIsIdle = !axis.activeCommand && !axis.superimposedCommand && isAtRest(axis, axis.slots[0].velocity);
    return isSuperimposed(move) && !axisIsIdle ? claimSuperimposedChannel(S, move, axis)
                                               : claimMainChannel(S, move, axis);
}

// The end

void finish(Move& move, AxisRecord& axis) {
    finishCommand(move.command);
    if (move.channel == Channel::Main) {
        handOver(axis, move.motion.end.position);
        return;
    }
    BLK_ASSERT(isAtRest(axis, axis.superimposedSlots[0].velocity));
    endSuperimposedMotion(axis);
    if (axis.activeCommand)
        axis.axisState = AxisState::DiscreteMotion;
    else
        axis.axisState = isAtRest(axis, axis.slots[0].velocity) ? AxisState::Standstill : AxisState::ContinuousMotion;
}

// A superimposed move that fails in motion would leave a velocity standing on a frozen position. It gives up its
// channel, so that the axis stops.
void release(SimStruct* S, AxisRecord& axis) {
    releaseAxis(axis, S);
    if (ownsChannel(axis, S, Channel::Superimposed) && !isAtRest(axis, axis.superimposedSlots[2].velocity))
        axis.superimposedCommand = nullptr;
}

void step(SimStruct* S, const MoveKind& kind, Binding binding) {
    AxisRecord* axis = commandedAxis(S);
    if (!axis)
        return;
    Move& move = workOf<Move>(S);
    Command& command = move.command;
    const bool execute = inputIsSet(S, CommandIn::Execute);
    move.kind = &kind;

    superviseCommand(command, *axis, S, move.channel);
    if (startsNow(command, execute))
        start(S, move, *axis, binding);
    if (command.phase == CommandPhase::Running && needsReplan(move, *axis))
        replan(S, move, *axis, EndVelocity::Refreshed);
    else if (command.phase == CommandPhase::Running && mustShedEndAcceleration(move, *axis))
        replan(S, move, *axis, EndVelocity::AsPlanned);
    else if (command.phase == CommandPhase::Running && move.channel == Channel::Main)
        resumeOwnPace(S, move, *axis);
    else if (command.phase == CommandPhase::Running)
        quickenBesideMain(S, move, *axis);
    if (command.phase == CommandPhase::Pending && claimChannel(S, move, *axis))
        planFirst(S, move, *axis);
    if (command.phase == CommandPhase::Running &&
        continueMotion(move.motion, *axis, slotsOf(*axis, move), blkStepTime(S)))
        finish(move, *axis);
    if (hasEnded(command))
        release(S, *axis);
    reportAndRearm(S, command, execute);
}

// The family. A discrete move has the values of its continuous twin, without the last.

constexpr ParamDecl kAbsoluteValues[] = {{"Position"}, {"Velocity"},   {"Acceleration"}, {"Deceleration"},
                                         {"Jerk"},     {"BufferMode"}, {"Direction"},    {"EndVelocity"}};
constexpr ParamDecl kRelativeValues[] = {{"Distance"}, {"Velocity"},   {"Acceleration"}, {"Deceleration"},
                                         {"Jerk"},     {"BufferMode"}, {"EndVelocity"}};
constexpr ParamDecl kSuperimposedValues[] = {
    {"Distance"}, {"VelocityDiff"}, {"Acceleration"}, {"Deceleration"}, {"Jerk"}};

constexpr std::span<const ParamDecl> withoutLast(std::span<const ParamDecl> values) {
    return values.first(values.size() - 1);
}

constexpr MoveKind kAbsolute = {TargetRule::Absolute, Ending::AtRest, withoutLast(kAbsoluteValues)};
constexpr MoveKind kRelative = {TargetRule::Relative, Ending::AtRest, withoutLast(kRelativeValues)};
constexpr MoveKind kAdditive = {TargetRule::Additive, Ending::AtRest, withoutLast(kRelativeValues)};
constexpr MoveKind kContinuousAbsolute = {TargetRule::Absolute, Ending::AtEndVelocity, kAbsoluteValues};
constexpr MoveKind kContinuousRelative = {TargetRule::Relative, Ending::AtEndVelocity, kRelativeValues};
constexpr MoveKind kSuperimposed = {TargetRule::Superimposed, Ending::AtRest, kSuperimposedValues};

// Every MC_ block has all ten inputs, also those that it does not read. Only the target has no default.
template <const MoveKind& kind>
constexpr auto kInputs = inputsOf<inputCountOf<Value>(Binding::Ports)>(kCommandInputs, kind.values, 1);

template <const MoveKind& kind, Binding binding>
constexpr BlockType kMove = {
    .params = binding == Binding::Parameters ? kind.values : std::span<const ParamDecl>{},
    .inputs = inputCountOf<Value>(binding),
    .outputs = countOf<CommandOut>,
    .inputNames = std::span(kInputs<kind>).first(inputCountOf<Value>(binding)),
    .outputNames = kCommandOutputNames,
    .work = workRecord<Move>(),
    .mdlOutputs = [](SimStruct* S) { step(S, kind, binding); },
};

}  // namespace

extern const BlockType kMoveAbsolute = kMove<kAbsolute, Binding::Ports>;
extern const BlockType kMoveRelative = kMove<kRelative, Binding::Ports>;
extern const BlockType kMoveAdditive = kMove<kAdditive, Binding::Ports>;
extern const BlockType kMoveContinuousAbsolute = kMove<kContinuousAbsolute, Binding::Ports>;
extern const BlockType kMoveContinuousRelative = kMove<kContinuousRelative, Binding::Ports>;
extern const BlockType kMoveSuperimposed = kMove<kSuperimposed, Binding::Ports>;

extern const BlockType kBoundMoveAbsolute = kMove<kAbsolute, Binding::Parameters>;
extern const BlockType kBoundMoveRelative = kMove<kRelative, Binding::Parameters>;
extern const BlockType kBoundMoveAdditive = kMove<kAdditive, Binding::Parameters>;
extern const BlockType kBoundMoveContinuousAbsolute = kMove<kContinuousAbsolute, Binding::Parameters>;
extern const BlockType kBoundMoveContinuousRelative = kMove<kContinuousRelative, Binding::Parameters>;
extern const BlockType kBoundMoveSuperimposed = kMove<kSuperimposed, Binding::Parameters>;

}  // namespace qor
