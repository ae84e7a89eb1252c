// The program's place, modules and the interrupt on Windows.
#include "os/program.hpp"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace qor::os {
namespace {

std::atomic<bool> interrupted = false;
HANDLE mainThread = nullptr;

// Runs on a thread of its own.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    interrupted = true;
    CancelSynchronousIo(mainThread);
    return TRUE;
}

}  // namespace

std::string programFolder() {
    constexpr DWORD kLongestPath = 32768;
    std::string file(kLongestPath, '\0');
    file.resize(GetModuleFileNameA(nullptr, file.data(), kLongestPath));
    return std::filesystem::path(file).parent_path().string();
}

const char* moduleExtension() {
    return ".dll";
}

AnyFunction loadFunction(const std::string& file, const char* name, std::string& why) {
    const HMODULE module = LoadLibraryA(std::filesystem::path(file).make_preferred().string().c_str());
    const FARPROC function = module ? GetProcAddress(module, name) : nullptr;
    if (!function)
        why = "system error " + std::to_string(GetLastError());
    return reinterpret_cast<AnyFunction>(function);
}

void catchInterrupts() {
    mainThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool wasInterrupted() {
    return interrupted;
}

bool errorsOnTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

}  // namespace qor::os
