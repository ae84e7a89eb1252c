// Messages on their way to mexPrintf.
#include "simulink/h/message.hpp"

#include <mex.h>

#include <cstdarg>
#include <cstdio>

namespace qor {

// Formatted here, so that a message reads the same whatever the host's own printf understands. Into storage of its
// own, so that a message allocates nothing: the longest message, around a text of 1023 characters, fits.
void blkPrintf(const char* format, ...) {
    static char line[4096];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0)
        mexPrintf("%s", line);
}

void blkAssertionFailed(const char* file, int line) {
    blkPrintf("\n!!!!!!!!!!!!!!!!assertion failed: file %s, line %d \n", file, line);
}

}  // namespace qor
