// What the host's program needs of the system: its own place, modules and the interrupt key.
#pragma once

#include <string>

namespace qor::os {

// The folder that holds the running program.
std::string programFolder();

const char* moduleExtension();

using AnyFunction = void (*)();

// The module stays loaded until the process ends. Null, with the reason in `why`, on a failure.
AnyFunction loadFunction(const std::string& file, const char* name, std::string& why);

// From now on an interrupt only raises a flag, and a write that cannot succeed fails instead of ending the process.
void catchInterrupts();

bool wasInterrupted();

// Whether standard error is shown on a terminal, where a line may be overwritten.
bool errorsOnTerminal();

}  // namespace qor::os
