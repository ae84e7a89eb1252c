// MC_TorqueControl and MCK_TorqueControl: a torque ramp, and a motion that integrates what the drive's torque lacks.
#include <algorithm>
#include <optional>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/torque/torqueLaw.hpp"
#include "blocks/MC_SINGLE/velocity/endlessMotion.hpp"

namespace qor {
namespace {

enum class Param { TorqueDivisor, Count };  // the twin's values follow
enum class Value { Torque, TorqueRamp, Velocity, Acceleration, Deceleration, Jerk, Direction, BufferMode, Count };

constexpr ParamDecl kParams[] = {{"TorqueDivisor"}};
constexpr ParamDecl kBoundParams[] = {{"TorqueDivisor"}, {"Torque"}, {"TorqueRamp"}, {"Velocity"},  {"Acceleration"},
                                      {"Deceleration"},  {"Jerk"},   {"Direction"},  {"BufferMode"}};
// Behind the divisor, the values of the ports. BufferMode has no default, so none of them may be left out.
constexpr auto kInputs = inputsOf<inputCountOf<Value>(Binding::Ports)>(
    kCommandInputs, std::span(kBoundParams).subspan(std::size(kParams)), countOf<Value>);

constexpr double kTorqueTolerance = 1e-6;

struct Settings {
    double torque = 0;  // signed
    double torqueRamp = 0;
    double torqueDivisor = 0;  // the lack of torque that adds one unit of acceleration in a step
    MotionLimits limits;       // the jerk has no effect
    BufferMode mode = BufferMode::Aborting;
};

struct Work {
    Command command;
    CommandValues<Value> values;
    Settings settings;        // the last valid ones
    double torqueOrigin = 0;  // where the ramp began; the commanded torque once that is reached
};

std::optional<Settings> readSettings(SimStruct* S, const Work& work, const AxisRecord& axis) {
    const double torque = valueOf(S, work.values, Value::Torque);
    const Direction direction = directionFrom(choiceOf(S, work.values, Value::Direction));
    const Settings settings = {.torque = direction == Direction::NegativeDirection ? -torque : torque,
                               .torqueRamp = valueOf(S, work.values, Value::TorqueRamp),
                               .torqueDivisor = param(S, Param::TorqueDivisor),
                               .limits = givenLimits(S, work.values),
                               .mode = bufferModeFrom(choiceOf(S, work.values, Value::BufferMode))};

    const MotionLimits effective = overridden(settings.limits, axis);
    const bool validTorque = allFinite(torque, settings.torqueRamp, settings.torqueDivisor) && torque > 0 &&
                             settings.torqueRamp > 0 && settings.torqueDivisor > 0 &&
                             (axis.params.maxTorque == 0 || torque <= axis.params.maxTorque);
    const bool validChoices =
        (direction == Direction::PositiveDirection || direction == Direction::NegativeDirection) &&
        isValid(settings.mode);
    if (validTorque && validChoices && isValidVelocity(axis, effective) && isValidRamp(axis, effective, blkStepTime(S)))
        return settings;
    return std::nullopt;
}

void start(SimStruct* S, Work& work, AxisRecord& axis, Binding binding) {
    if (!startCommand(work.command, axis, S))
        return;
    latchValues(S, work.values, binding, countOf<CommandIn>, countOf<Param>);
    applyRampDefaults(S, work.values, axis);
    if (const std::optional<Settings> settings = readSettings(S, work, axis))
        work.settings = *settings;
    else
        failCommand(work.command, kErrInvalidParameter);
}

void claim(SimStruct* S, Work& work, AxisRecord& axis) {
    const MotionLimits limits = overridden(work.settings.limits, axis);
    const Claim claim = endlessClaim(axis, work.settings.mode, std::copysign(limits.velocity, work.settings.torque));
    if (claimAxis(axis, S, claim, work.command.queuedSecond) != Placement::Owner)
        return;
    beginMotion(axis, AxisState::DiscreteMotion, limits);
    work.torqueOrigin = driveInput(axis, AxisIn::ActualTorque);
    work.command.phase = CommandPhase::Running;
}

void writeSlots(SimStruct* S, Work& work, AxisRecord& axis, double actualTorque) {
    const Settings& settings = work.settings;
    const double stepTime = blkStepTime(S);
    const auto torqueOfSlot = [&](int slot) {
        return rampedTorque(work.torqueOrigin, settings.torque, settings.torqueRamp,
                            timeOfSlot(axis.stepsInCommand, slot, stepTime));
    };
    if (torqueOfSlot(0) == settings.torque)
        work.torqueOrigin = settings.torque;

    const VelocityBand band = {
        .direction = directionOf(settings.torque),
        .speed = settings.limits.velocity,
        .acceleration = settings.limits.acceleration,
        .deceleration = settings.limits.deceleration,
        .counterAcceleration = std::min(settings.limits.deceleration, axis.params.maxAccelerationAppl),
        .counterDeceleration = std::min(settings.limits.acceleration, axis.params.maxDecelerationAppl)};
    for (int slot = 1 + planStartSlot(axis); slot <= 2; ++slot) {
        const double torque = torqueOfSlot(slot);
        const double demand = (torque - actualTorque) / settings.torqueDivisor;
        axis.slots[slot] = slotOf(stepWithinBand(stateOf(axis.slots[slot - 1]), demand, band, stepTime));
        axis.slots[slot].torque = torque;
    }
}

// The command has no end to wait for, so it hands on as soon as another one queues behind it.
void control(SimStruct* S, Work& work, AxisRecord& axis) {
    const double actualTorque = driveInput(axis, AxisIn::ActualTorque);
    if (!std::isfinite(actualTorque)) {
        failWithAxis(work.command, axis, kErrInvalidParameter);
        return;
    }
    writeSlots(S, work, axis, actualTorque);
    if (axis.bufferedCommand) {
        handOverAlongPlan(axis, StateAfter::Unchanged);
        finishCommand(work.command);
    }
}

// A command that has handed on keeps its outputs until Execute falls.
CommandStatus statusOf(const Work& work) {
    CommandStatus status = statusWithWaitingCode(work.command);
    status.active = status.active || status.done;
    status.busy = status.busy || status.done;
    status.done = status.active && std::abs(work.torqueOrigin - work.settings.torque) < kTorqueTolerance;
    return status;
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
    if (isUnderWay(command))
        work.settings = readSettings(S, work, *axis).value_or(work.settings);
    else if (startsNow(command, execute))
        start(S, work, *axis, binding);
    if (command.phase == CommandPhase::Pending)
        claim(S, work, *axis);
    if (command.phase == CommandPhase::Running)
        control(S, work, *axis);
    if (hasEnded(command))
        releaseAxis(*axis, S);
    writeStatus(S, statusOf(work));
    rearm(command, execute);
}

constexpr const char* kOutputNames[] = {"Axis", "InTorque", "CommandAborted", "Busy", "Active", "Error", "ErrorID"};
static_assert(std::size(kOutputNames) == countOf<CommandOut>);

template <Binding binding>
constexpr BlockType torqueBlock() {
    return commandBlock<Value, Work>(binding, mdlOutputs<binding>, kBoundParams, kParams, kInputs, kOutputNames);
}

}  // namespace

extern const BlockType kTorqueControl = torqueBlock<Binding::Ports>();
extern const BlockType kBoundTorqueControl = torqueBlock<Binding::Parameters>();

}  // namespace qor
