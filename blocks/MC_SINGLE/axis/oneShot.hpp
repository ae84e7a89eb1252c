// The Execute rule of the enabling blocks: they act once for each rising value, and their result stands until
// Execute is 0 again.
#pragma once

#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {

// True while the block has to act: from the rising value until it calls finishCommand or failCommand.
inline bool isOneShotDue(Command& command, bool execute) {
    if (!execute && !isUnderWay(command))
        command = {};
    else if (startsNow(command, execute))
        command = {.phase = CommandPhase::Running};
    return isUnderWay(command);
}

template <class Out>
void writeOneShotStatus(SimStruct* S, const CommandStatus& status) {
    setOutput(S, Out::Done, status.done);
    if constexpr (requires { Out::Busy; })
        setOutput(S, Out::Busy, status.busy);
    setOutput(S, Out::Error, status.error);
    setOutput(S, Out::ErrorID, status.errorId);
}

}  // namespace qor
