// What this process holds, whichever module took it.
#pragma once

#include <cstdint>

namespace qor::test {

// Totals since the process began. Each allocation in any module counts, by malloc or by operator new.
struct Allocations {
    int64_t count = 0;
    int64_t bytes = 0;
};

// False on Windows, where the totals stay 0.
bool areAllocationsCounted();

Allocations allocationsSoFar();

int64_t heapBlocksInUse();

// Files, sockets and, on Windows, every other handle.
int openDescriptors();

// Also one that has ended, but has not been waited for.
bool hasChildProcess();

}  // namespace qor::test
