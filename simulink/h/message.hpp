// The command window. This header knows no host, so planners and parsers may include it.
#pragma once

#ifdef __MINGW32__
#define BLK_PRINTF_LIKE(format_, first_) [[gnu::format(gnu_printf, format_, first_)]]
#else
#define BLK_PRINTF_LIKE(format_, first_) [[gnu::format(printf, format_, first_)]]
#endif

namespace qor {

BLK_PRINTF_LIKE(1, 2) void blkPrintf(const char* format, ...);

[[gnu::cold]] void blkAssertionFailed(const char* file, int line);

}  // namespace qor

// A failed check prints its place and execution goes on: no check stops a simulation.
#define BLK_ASSERT(condition) ((condition) ? static_cast<void>(0) : ::qor::blkAssertionFailed(__FILE__, __LINE__))
