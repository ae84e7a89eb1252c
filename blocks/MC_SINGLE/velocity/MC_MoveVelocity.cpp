// MC_MoveVelocity and MCK_MoveVelocity: one ramp to a velocity, which the axis keeps until another command takes it.
#include <optional>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"
#include "blocks/MC_SINGLE/velocity/endlessMotion.hpp"

namespace qor {
namespace {

// The enumerators index the values bound to the block, so they must stay in the same order as the
// names in kBoundParams. Count supplies the number of values.
enum class Value { Velocity, Acceleration, Deceleration, Jerk, Direction, BufferMode, Count };

constexpr ParamDecl kBoundParams[] = {{"Velocity"}, {"Acceleration"}, {"Deceleration"},
                                      {"Jerk"},     {"Direction"},    {"BufferMode"}};
// BufferMode has no default, so none of the values may be left out.
constexpr auto kInputs = inputsOf<inputCountOf<Value>(Binding::Ports)>(kCommandInputs, kBoundParams, countOf<Value>);

struct Settings {
    MotionLimits limits;  // before the override factors
    Direction direction = Direction::PositiveDirection;
    BufferMode mode = BufferMode::Aborting;
};

// velocity, ramp and rampWay belong together: planRamp computes the last two for the first. Once
// the ramp runs, a new velocity needs a new plan, or the setpoint would jump where the ramp ends.
struct Work {
    Command command;
    CommandValues<Value> values;
    Settings settings;    // the last valid ones
    double velocity = 0;  // signed, as last told to the axis; a command queued behind cannot change this one
    MoveProfile ramp;
    double rampWay = 0;
};

// The limits are checked with the override factors applied but returned without them, because
// planRamp and commandedVelocity apply the factors themselves.
std::optional<Settings> readSettings(SimStruct* S, const Work& work, const AxisRecord& axis) {
    const MotionLimits effective = effectiveLimits(S, work.values, axis);
    const Settings settings = {givenLimits(S, work.values), directionFrom(choiceOf(S, work.values, Value::Direction)),
                               bufferModeFrom(choiceOf(S, work.values, Value::BufferMode))};
    // An endless motion has no target, so there is no shortest way to choose.
    const bool hasSign = isValid(settings.direction) && settings.direction != Direction::ShortestWay;
    if (isValidVelocity(axis, effective) && isValidRamp(axis, effective, blkStepTime(S)) && hasSign &&
        isValid(settings.mode))
        return settings;
    return std::nullopt;
}

// Values that have become invalid are passed over, and the command goes on with the last valid
// set.
void refreshSettings(SimStruct* S, Work& work, const AxisRecord& axis) {
    work.settings = readSettings(S, work, axis).value_or(work.settings);
}

// The sign comes from the direction. With a velocity of 50, a factor of 0.5 and NegativeDirection
// the result is -25. CurrentDirection follows slot 0 at each call, and standstill counts as
// forwards.
double commandedVelocity(const Settings& settings, const AxisRecord& axis) {
    const bool backwards = settings.direction == Direction::NegativeDirection ||
                           (settings.direction == Direction::CurrentDirection && axis.slots[0].velocity < 0);
    return (backwards ? -1 : 1) * axis.velocityFactor * settings.limits.velocity;
}

void start(SimStruct* S, Work& work, AxisRecord& axis, Binding binding) {
    if (!startCommand(work.command, axis, S))
        return;
    latchValues(S, work.values, binding);
    applyRampDefaults(S, work.values, axis);
    // Direction 0 must be replaced before readSettings checks it.
    if (choiceOf(S, work.values, Value::Direction) == 0)
        replaceValue(S, work.values, Value::Direction, static_cast<int>(Direction::CurrentDirection));

    if (const std::optional<Settings> settings = readSettings(S, work, axis))
        work.settings = *settings;
    else
        failCommand(work.command, kErrInvalidParameter);
}

void writeSlot(SimStruct* S, Work& work, AxisRecord& axis, int slot) {
    const double time = timeOfSlot(axis.stepsInCommand, slot, blkStepTime(S));
    // After the ramp the position goes on in a straight line. With a ramp of 0.5 s over 10 units
    // and a velocity of 20, the slot at 0.7 s gets 10 + 20 * 0.2 = 14.
    const double pastRamp = time - durationOf(work.ramp.plan);
    axis.slots[slot] = pastRamp > 0 ? SetpointSlot{work.rampWay + work.velocity * pastRamp, work.velocity}
                                    : slotOf(evaluateProfile(work.ramp, time));
}

void planRamp(SimStruct* S, Work& work, AxisRecord& axis) {
    const MotionLimits limits = overridden(work.settings.limits, axis);
    beginMotion(axis, AxisState::ContinuousMotion, limits);
    const int slot = foldToPlanStart(axis);
    // Time counts from the slot where the plan starts, so a start in slot 1 makes the count begin
    // at -1.
    axis.stepsInCommand = -slot;

    const SetpointSlot& now = axis.slots[slot];
    PhaseList phases;
    work.rampWay = GetDistance(now.velocity, work.velocity, now.acceleration, 0,
                               moveLimitsOf(axis, limits, blkStepTime(S)), &phases);
    // The negated comparison also catches NaN, for which every ordered comparison is false. The
    // return comes before the axis is pointed to a new plan.
    if (!(std::abs(work.rampWay) < kNoDistance)) {
        failCommand(work.command, kErrErrorStop);
        return;
    }
    mcProfileFromPhases(phases, now.acceleration, 0, work.ramp.plan);
    // The profile starts at position 0, as rampWay does, so both parts of writeSlot measure from
    // the start of the plan.
    startProfile(work.ramp, 0, now.velocity);
    // The axis keeps a pointer into this block's work record, so the ramp must stay in place while
    // the plan is in use.
    axis.mainPlan = {S, &work.ramp, axis.stepCount + slot, true};
    // mdlOutputs writes slot 2 only, so a plan that starts in slot 0 must fill slot 1 here.
    if (slot == 0)
        writeSlot(S, work, axis, 1);
}

void claim(SimStruct* S, Work& work, AxisRecord& axis) {
    refreshSettings(S, work, axis);
    const Claim claim = endlessClaim(axis, work.settings.mode, commandedVelocity(work.settings, axis));
    // This is read before claimAxis, which can change the ownership. A command that already had
    // the axis keeps the velocity it announced, even if its settings have changed since.
    const bool wasHandedAxis = ownsChannel(axis, S) && !work.command.queuedSecond;
    const Placement placement = claimAxis(axis, S, claim, work.command.queuedSecond);
    if (placement != Placement::Waiting && !wasHandedAxis)
        work.velocity = claim.entryVelocity;

    if (placement == Placement::Owner) {
        work.command.phase = CommandPhase::Running;
        planRamp(S, work, axis);
    } else if (hasFlag(axis, kReplanRequest) && renewClaim(axis, S, claim, work.velocity)) {
        // The velocity follows the new settings only if the renewed claim was accepted.
        work.velocity = claim.entryVelocity;
    }
}

// The new ramp starts from the present velocity and acceleration. The velocity must be set first,
// since planRamp reads it.
void replan(SimStruct* S, Work& work, AxisRecord& axis) {
    refreshSettings(S, work, axis);
    axis.endVelocity = work.velocity = commandedVelocity(work.settings, axis);
    planRamp(S, work, axis);
}

// This goes by the planned time, not by a measured velocity. It is still false at the exact end of
// the ramp, and a replan starts the count again.
bool isInVelocity(SimStruct* S, const Work& work, const AxisRecord& axis) {
    return work.command.phase == CommandPhase::Running &&
           durationOf(work.ramp.plan) < timeOfSlot(axis.stepsInCommand, 0, blkStepTime(S));
}

template <Binding binding>
void mdlOutputs(SimStruct* S) {
    AxisRecord* axis = commandedAxis(S);
    if (!axis)
        return;
    Work& work = workOf<Work>(S);
    Command& command = work.command;
    const bool execute = inputIsSet(S, CommandIn::Execute);

    superviseCommand(command, *axis, S);
    if (startsNow(command, execute))
        start(S, work, *axis, binding);
    // This follows the start, so a new command can claim the axis in the same step. The else keeps
    // a ramp that was planned just now from being planned twice.
    if (command.phase == CommandPhase::Pending)
        claim(S, work, *axis);
    else if (command.phase == CommandPhase::Running && hasFlag(*axis, kReplanRequest))
        replan(S, work, *axis);
    // The phase is tested again because claim may have just set it to Running.
    if (command.phase == CommandPhase::Running)
        writeSlot(S, work, *axis, 2);
    if (hasEnded(command))
        releaseAxis(*axis, S);

    CommandStatus status = statusOf(command);
    status.done = isInVelocity(S, work, *axis);
    writeStatus(S, status);
    rearm(command, execute);
}

constexpr const char* kOutputNames[] = {"Axis", "InVelocity", "CommandAborted", "Busy", "Active", "Error", "ErrorID"};
// Only the number of names is checked here, not their order.
static_assert(std::size(kOutputNames) == countOf<CommandOut>);

template <Binding binding>
constexpr BlockType velocityBlock() {
    return commandBlock<Value, Work>(binding, mdlOutputs<binding>, kBoundParams, {}, kInputs, kOutputNames);
}

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes it visible to
// other source files.
extern const BlockType kMoveVelocity = velocityBlock<Binding::Ports>();
extern const BlockType kBoundMoveVelocity = velocityBlock<Binding::Parameters>();

}  // namespace qor
