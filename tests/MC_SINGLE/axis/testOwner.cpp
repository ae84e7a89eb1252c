/*
 * Takes hold of an axis as a command does and writes set-points of constant acceleration straight
 * into its slots, without consulting any limit of the axis. In each step the command is supervised
 * first, may then start, and while Pending tries to take the axis or the superimposed channel.
 * Once Running it fills the two slots ahead, and after Duration end() closes it in the way that
 * Ending selects. Work carries the phase, the start velocity and the step count between steps, and
 * release and report come last so that they see the final phase.
 */
#include "tests/MC_SINGLE/axis/testOwner.hpp"

#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {
namespace {

using namespace test;

enum class In { Axis, Execute, Acceleration, Duration, BufferMode, Ending, Count };

struct Work {
    Command command;
    double startVelocity = 0;
    int steps = 0;
};

void end(Command& command, AxisRecord& axis, int ending) {
    if (ending == StopTheAxis)
        enterErrorStop(axis, kErrWouldJump);
    // Not an else of the test above: StopTheAxis falls through to the last branch, so the command
    // fails as well. WriteNaN and AbandonSuperimposed leave the phase alone, so a command that
    // still runs comes here again in the next step.
    if (ending == WriteNaN)
        axis.slots[1].velocity = NAN;
    else if (ending == AbandonSuperimposed)
        axis.superimposedCommand = nullptr;
    else if (ending == Finish)
        finishCommand(command);
    else
        failCommand(command, kErrWouldJump);
}

void mdlOutputs(SimStruct* S) {
    AxisRecord* axis = commandedAxis(S);
    if (!axis)
        return;
    auto& [command, startVelocity, steps] = workOf<Work>(S);
    const bool execute = inputIsSet(S, In::Execute);
    const int ending = toInt(input(S, In::Ending));
    const bool superimposed = ending == AbandonSuperimposed;
    SetpointSlots& slots = superimposed ? axis->superimposedSlots : axis->slots;

    superviseCommand(command, *axis, S, superimposed ? Channel::Superimposed : Channel::Main);
    if (startsNow(command, execute))
        startCommand(command, *axis, S);
    if (command.phase == CommandPhase::Pending) {
        const Claim claim = {static_cast<BufferMode>(toInt(input(S, In::BufferMode))), {}};
        if (superimposed) {
            takeSuperimposedChannel(*axis, S, kSuperimposedChannelTaken);
            axis->axisFlags |= kSuperimposedActive;
            command.phase = CommandPhase::Running;
        } else if (claimAxis(*axis, S, claim, command.queuedSecond) == Placement::Owner) {
            beginMotion(*axis, AxisState::DiscreteMotion);
            command.phase = CommandPhase::Running;
        }
        // Refreshed in each step of waiting, so a buffered command starts from the velocity of the
        // step in which it gets the axis.
        startVelocity = slots[0].velocity;
        steps = 0;
    }
    if (command.phase == CommandPhase::Running) {
        const double acceleration = input(S, In::Acceleration);
        const double duration = input(S, In::Duration);
        // Slots 1 and 2 lie one and two steps ahead. A Duration of 0 writes nothing, so the slots
        // stay as they were found.
        for (int k = 1; k <= 2 && duration > 0; ++k) {
            const double t = (steps + k) * axis->axisStepTime;
            slots[k] = {(startVelocity + acceleration * t / 2) * t, startVelocity + acceleration * t, acceleration};
        }
        // The half step absorbs rounding. With steps of 0.001 and a Duration of 0.003, 2.5 steps
        // are too few and 3.5 are enough, so the fourth running step ends it.
        if ((steps++ + 0.5) * axis->axisStepTime > duration)
            end(command, *axis, ending);
    }
    if (hasEnded(command))
        releaseAxis(*axis, S);
    reportAndRearm(S, command, execute);
}

}  // namespace

extern const BlockType kTestOwner = {
    .inputs = countOf<In>,
    .outputs = countOf<CommandOut>,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
