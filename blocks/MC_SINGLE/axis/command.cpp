// The start of a command.
#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {

bool startCommand(Command& command, const AxisRecord& axis, SimStruct* S, Admission admission) {
    // Pending has to come before the checks, since failCommand ignores a command that isn't under
    // way; the assignment also clears the former errorId and queuedSecond.
    command = {.phase = CommandPhase::Pending};
    if (!stepsAgree(blkStepTime(S), axis.axisStepTime))
        failCommand(command, kErrStepMismatch);
    else if (const int refusal = refusalOf(axis, admission))
        failCommand(command, refusal);
    return isUnderWay(command);
}

}  // namespace qor
