// Messages on their way to mexPrintf.
#include "simulink/h/message.hpp"

#include <mex.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qor {

// Formatted here, so that a message reads the same whatever the host's own printf understands.
void blkPrintf(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    if (static_cast<size_t>(length) < sizeof line) {
        mexPrintf("%s", line);
        return;
    }

    std::string longLine(static_cast<size_t>(length), '\0');
    va_start(arguments, format);
    std::vsnprintf(longLine.data(), longLine.size() + 1, format, arguments);
    va_end(arguments);
    mexPrintf("%s", longLine.c_str());
}

void blkAssertionFailed(const char* file, int line) {
    blkPrintf("\n!!!!!!!!!!!!!!!!assertion failed: file %s, line %d \n", file, line);
}

}  // namespace qor
