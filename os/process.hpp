// Child processes, started without a shell in our own folder and environment.
// A child inherits no handle. On POSIX it reads /dev/null and writes to our standard error, because the host's
// standard output may carry its log.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/handle.hpp"
#include "os/result.hpp"

namespace qor::os {

// A process that still runs when its handle goes is killed.
void releaseProcess(NativeHandle process);
using Process = Handle<releaseProcess>;

// Blanks and tabs separate words, double quotes group and are removed, \" is a quote; all else is literal.
std::vector<std::string> splitCommandLine(std::string_view line);

// The line from which a Windows program gets these words back as its arguments.
std::string joinCommandLine(std::span<const std::string> words);

// The first word names the program, and each further word is one argument. A program that cannot be run fails here.
ResultOf<Process> startProgram(std::span<const std::string> words);

// Windows hands the line to the program as it is; POSIX splits it.
ResultOf<Process> startCommand(const std::string& line);

// Gives the exit code (128 + s for death by signal s), or would block while the process runs.
// Any other answer releases the handle.
ResultOf<int> pollExit(Process& process);

// The same, but waits for as long as it takes.
ResultOf<int> waitForExit(Process& process);

// Kills the process, waits until it is gone and releases the handle. Only Windows can choose the exit code.
Result terminate(Process& process, int exitCode);

}  // namespace qor::os
