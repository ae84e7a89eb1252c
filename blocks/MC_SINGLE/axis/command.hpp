// The life of a command, from Execute to its status outputs. A command block's step reads:
//
//     AxisRecord* axis = commandedAxis(S);
//     if (!axis)
//         return;
//     superviseCommand(command, *axis, S);
//     if (startsNow(command, execute) && startCommand(command, *axis, S))
//         latch and validate, else failCommand
//     if (command.phase == CommandPhase::Pending && claimAxis(...) == Placement::Owner)
//         beginMotion, plan, write slot 1; the phase is Running
//     if (command.phase == CommandPhase::Running)
//         write slot 2; at the end finishCommand and handOver
//     if (hasEnded(command))
//         releaseAxis
//     reportAndRearm(S, command, execute);
#pragma once

#include "blocks/MC_SINGLE/axis/handOver.hpp"

namespace qor {

// The ports that a command block has unless it says otherwise. Its own inputs follow from `Count` on.
enum class CommandIn { Axis, Execute, Count };
enum class CommandOut { Axis, Done, CommandAborted, Busy, Active, Error, ErrorID, Count };
constexpr const char* kCommandOutputNames[] = {"Axis", "Done", "CommandAborted", "Busy", "Active", "Error", "ErrorID"};
static_assert(std::size(kCommandOutputNames) == countOf<CommandOut>);

enum class CommandPhase {
    Idle,
    Pending,  // accepted, and waiting for its channel
    Running,
    Ended,  // finished or failed; idle again once Execute is 0
};

struct Command {
    CommandPhase phase = CommandPhase::Idle;
    int errorId = kOk;          // stands until the next start
    bool queuedSecond = false;  // for claimAxis
};

inline bool startsNow(const Command& command, bool execute) {
    return execute && command.phase == CommandPhase::Idle;
}

inline bool isUnderWay(const Command& command) {
    return command.phase == CommandPhase::Pending || command.phase == CommandPhase::Running;
}

inline bool hasEnded(const Command& command) {
    return command.phase == CommandPhase::Ended;
}

// A warning in errorId stays.
inline void finishCommand(Command& command) {
    command.phase = CommandPhase::Ended;
}

// Nothing changes the result of a command that has ended.
inline void failCommand(Command& command, int code) {
    if (isUnderWay(command)) {
        command.errorId = code;
        command.phase = CommandPhase::Ended;
    }
}

// For a failure after which the axis must not move on.
inline void failWithAxis(Command& command, AxisRecord& axis, int code) {
    failCommand(command, code);
    enterErrorStop(axis, code);
}

inline void rearm(Command& command, bool execute) {
    if (!execute && hasEnded(command))
        command.phase = CommandPhase::Idle;
}

// Start and supervision

// Disabled and ErrorStop refuse every command.
struct Admission {
    bool inHoming = false;
    bool inStopping = false;
};

enum class Channel { Main, Superimposed, Phasing };

// Where a new plan of the channel begins, as handOver.hpp tells of followers. A phase offset lies on the superimposed
// slots.
inline int planStartSlot(const AxisRecord& axis, Channel channel) {
    if (channel == Channel::Main)
        return planStartSlot(axis);
    const bool phase = channel == Channel::Phasing || hasFlag(axis, kPhaseShiftActive);
    return phase ? phasePlanStartSlot(axis) : superimposedPlanStartSlot(axis);
}

inline int foldToPlanStart(AxisRecord& axis, Channel channel) {
    return channel == Channel::Main ? foldToPlanStart(axis) : foldSuperimposedToPlanStart(axis);
}

// The code with which the axis's state refuses a command, or kOk.
inline int refusalOf(const AxisRecord& axis, Admission admission = {}) {
    switch (axis.axisState) {
    case AxisState::Disabled: return kErrStateRefuses;
    case AxisState::Homing: return admission.inHoming ? kOk : kErrStateRefuses;
    case AxisState::Stopping: return admission.inStopping ? kOk : kErrStateRefuses;
    case AxisState::ErrorStop: return isError(axis.axisErrorID) ? axis.axisErrorID : kErrErrorStop;
    default: return kOk;
    }
}

inline bool stepsAgree(double ownStep, double otherStep) {
    return std::abs(ownStep - otherStep) <= ownStep / 100;
}

// Makes the command pending, or fails it for its step time or the axis's state. True if it is pending.
bool startCommand(Command& command, const AxisRecord& axis, SimStruct* S, Admission admission = {});

inline bool ownsChannel(const AxisRecord& axis, const SimStruct* S, Channel channel = Channel::Main) {
    return (channel == Channel::Main ? axis.activeCommand : axis.superimposedCommand) == S;
}

// Whether another block has taken the channel since this block's last step.
inline bool seesNotice(const AxisRecord& axis, const SimStruct* S, Channel channel = Channel::Main) {
    const uint32_t notice = channel == Channel::Main           ? kMainChannelTaken
                            : channel == Channel::Superimposed ? kSuperimposedChannelTaken
                                                               : kPhasingChannelTaken;
    return hasFlag(axis, notice) && !ownsChannel(axis, S, channel);
}

// Fails a command that is under way if it was displaced or the axis's state refuses it. The state comes before the
// pointers, which the axis clears in Disabled and ErrorStop.
inline void superviseCommand(Command& command, const AxisRecord& axis, const SimStruct* S,
                             Channel channel = Channel::Main, Admission admission = {}) {
    if (!isUnderWay(command))
        return;
    if (seesNotice(axis, S, channel))
        failCommand(command, kErrCommandAborted);
    else if (const int refusal = refusalOf(axis, admission))
        failCommand(command, refusal);
    else if (command.phase == CommandPhase::Running && !ownsChannel(axis, S, channel))
        failCommand(command, kErrCommandAborted);
}

// Outputs

struct CommandStatus {
    bool done = false;
    bool commandAborted = false;
    bool busy = false;
    bool active = false;
    double error = 0;
    int errorId = kOk;
};

inline CommandStatus statusOf(const Command& command) {
    const bool failed = hasEnded(command) && isError(command.errorId);
    const bool aborted = failed && command.errorId == kErrCommandAborted;
    return {.done = hasEnded(command) && !failed,
            .commandAborted = aborted,
            .busy = isUnderWay(command),
            .active = command.phase == CommandPhase::Running,
            .error = failed && !aborted ? 1.0 : 0.0,
            .errorId = command.errorId};
}

// Profile and torque commands tell on ErrorID that they wait.
inline CommandStatus statusWithWaitingCode(const Command& command) {
    CommandStatus status = statusOf(command);
    if (command.phase == CommandPhase::Pending)
        status.errorId = kWaitingForAxis;
    return status;
}

// Error shows the value of Execute itself.
inline CommandStatus statusWithoutReference(double execute) {
    return {.error = execute, .errorId = kErrNoReference};
}

// `Out` names the status outputs, wherever the block has them. It may lack Active.
template <class Out = CommandOut>
void writeStatus(SimStruct* S, const CommandStatus& status) {
    setOutput(S, Out::Done, status.done);
    setOutput(S, Out::CommandAborted, status.commandAborted);
    setOutput(S, Out::Busy, status.busy);
    if constexpr (requires { Out::Active; })
        setOutput(S, Out::Active, status.active);
    setOutput(S, Out::Error, status.error);
    setOutput(S, Out::ErrorID, status.errorId);
}

// The result shows for at least one step, and still in the step in which Execute falls. The stops and the couplings
// call rearm before they write their outputs instead.
inline void reportAndRearm(SimStruct* S, Command& command, bool execute) {
    writeStatus(S, statusOf(command));
    rearm(command, execute);
}

// References

// Passes an axis reference from an input to an output; anything else becomes 0.
template <class In, class Out>
AxisRecord* passAxis(SimStruct* S, In from, Out to) {
    const double reference = input(S, from);
    AxisRecord* axis = axisOf(reference);
    setOutput(S, to, axis ? reference : 0.0);
    return axis;
}

// How the step of a block with the usual ports begins. Null, with all outputs written, if there is no axis.
inline AxisRecord* commandedAxis(SimStruct* S) {
    AxisRecord* axis = passAxis(S, CommandIn::Axis, CommandOut::Axis);
    if (axis)
        withdrawOwnNotice(*axis, S);
    else
        writeStatus(S, statusWithoutReference(input(S, CommandIn::Execute)));
    return axis;
}

}  // namespace qor
