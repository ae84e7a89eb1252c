// The program's place, modules and the interrupt on POSIX.
#include "os/program.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace qor::os {
namespace {

volatile std::sig_atomic_t interrupted = 0;

}  // namespace

std::string programFolder() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

const char* moduleExtension() {
    return ".so";
}

AnyFunction loadFunction(const std::string& file, const char* name, std::string& why) {
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* function = module ? dlsym(module, name) : nullptr;
    if (!function)
        why = dlerror();
    return reinterpret_cast<AnyFunction>(function);
}

void catchInterrupts() {
    struct sigaction action = {};  // without SA_RESTART, so that a blocked write returns
    action.sa_handler = [](int) { interrupted = 1; };
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool wasInterrupted() {
    return interrupted != 0;
}

bool errorsOnTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace qor::os
