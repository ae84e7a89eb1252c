// Child processes on Windows.
#include "os/process.hpp"

#include "os/win32/call.hpp"

namespace qor::os {
namespace {

constexpr int kAbandonedExitCode = 257;

// A process that hangs in a driver must not hang the host as well.
constexpr DWORD kLongestDeathMilliseconds = 5000;

Result killAndClose(NativeHandle native, int exitCode) {
    const HANDLE process = toWindows(native);
    Result result = kDone;
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
        result = resultOf(TerminateProcess(process, static_cast<UINT>(exitCode)));
    if (result.done())
        WaitForSingleObject(process, kLongestDeathMilliseconds);  // until then it holds its files
    CloseHandle(process);
    return result;
}

ResultOf<int> reap(Process& process, DWORD milliseconds) {
    if (!process.isOpen())
        return {failure(ERROR_INVALID_HANDLE)};  // to Windows, -1 would mean our own process
    const HANDLE handle = toWindows(process.native());
    const DWORD waited = WaitForSingleObject(handle, milliseconds);
    if (waited == WAIT_TIMEOUT)
        return {kWouldBlock};
    DWORD exitCode = 0;
    const Result result = resultOf(waited == WAIT_OBJECT_0 && GetExitCodeProcess(handle, &exitCode));
    process = {};
    return {result, static_cast<int>(exitCode)};
}

}  // namespace

void releaseProcess(NativeHandle process) {
    killAndClose(process, kAbandonedExitCode);
}

ResultOf<Process> startProgram(std::span<const std::string> words) {
    return startCommand(joinCommandLine(words));
}

ResultOf<Process> startCommand(const std::string& line) {
    std::string writable = line;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return {lastFailure()};
    CloseHandle(started.hThread);
    return {kDone, Process(fromWindows(started.hProcess))};
}

ResultOf<int> pollExit(Process& process) {
    return reap(process, 0);
}

ResultOf<int> waitForExit(Process& process) {
    return reap(process, INFINITE);
}

Result terminate(Process& process, int exitCode) {
    return process.isOpen() ? killAndClose(process.detach(), exitCode) : kDone;
}

}  // namespace qor::os
