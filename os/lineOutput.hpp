// An output of text lines that never ends in half a line, whenever an interrupt comes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::os {

struct LineOutput {
    intptr_t handle = -1;
    bool isFile = false;  // a regular file, for which no reader can keep us waiting
    bool isOwned = false;
};

enum class LinesWritten { All, Interrupted, Failed };

// An empty name is standard output.
std::optional<LineOutput> openLineOutput(const std::string& name);

// Waits for a slow reader, but not after an interrupt.
LinesWritten writeLines(const LineOutput& output, std::string_view lines);

bool closeLineOutput(const LineOutput& output);

// Why the last of these calls failed.
std::string lineOutputFailure();

}  // namespace qor::os
