// Counting heap blocks, handles and children on Windows.
#include <malloc.h>
#include <windows.h>
// It needs windows.h before it.
#include <tlhelp32.h>

#include "tests/library/resources.hpp"

namespace qor::test {

bool areAllocationsCounted() {
    return false;
}

Allocations allocationsSoFar() {
    return {};
}

// All modules allocate from the one C run-time library.
int64_t heapBlocksInUse() {
    int64_t count = 0;
    for (_HEAPINFO block = {}; _heapwalk(&block) == _HEAPOK;)
        count += block._useflag == _USEDENTRY;
    return count;
}

// Wine does not count handles, but they are small multiples of 4.
int openDescriptors() {
    constexpr uintptr_t kHandleSpacing = 4;
    constexpr uintptr_t kHighestHandle = 1024;
    int count = 0;
    for (uintptr_t handle = kHandleSpacing; handle <= kHighestHandle; handle += kHandleSpacing) {
        DWORD flags = 0;
        count += GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
    }
    return count;
}

bool hasChildProcess() {
    const HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 process = {};
    process.dwSize = sizeof process;
    bool found = false;
    for (BOOL more = Process32First(processes, &process); more; more = Process32Next(processes, &process))
        found |=
            process.th32ParentProcessID == GetCurrentProcessId() && lstrcmpi(process.szExeFile, "test_child.exe") == 0;
    CloseHandle(processes);
    return found;
}

}  // namespace qor::test
