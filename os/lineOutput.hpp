// An output of text lines that an interrupt can end while it is blocked, and that does not end in half a line then.
#pragma once

#include <string>
#include <string_view>

#include "os/file.hpp"

namespace qor::os {

struct LineOutput {
    File file;
    bool isRegularFile = false;  // then no reader can keep us waiting
};

// An empty name is standard output.
ResultOf<LineOutput> openLineOutput(const std::string& name);

// Waits for a slow reader. After an interrupt it does not, and answers that it would block.
Result writeLines(const LineOutput& output, std::string_view lines);

}  // namespace qor::os
