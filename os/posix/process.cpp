// Child processes on POSIX.
#include "os/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "os/posix/call.hpp"

namespace qor::os {
namespace {

constexpr int kSignalExitBase = 128;  // as shells report a death by signal

int redirectStreams(posix_spawn_file_actions_t& actions) {
    if (const int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
        return error;
    if (const int error = posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO))
        return error;
    return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

// Blocked and ignored signals would otherwise pass on to the program.
void resetSignals(posix_spawnattr_t& attributes) {
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

Result killAndReap(NativeHandle process) {
    const auto id = static_cast<pid_t>(process);
    if (::kill(id, SIGKILL) != 0)
        return lastFailure();
    return resultOf(retried([&] { return ::waitpid(id, nullptr, 0); }));
}

ResultOf<int> reap(Process& process, int options) {
    if (!process.isOpen())
        return {failure(ECHILD)};  // to waitpid, -1 would mean any child at all
    int status = 0;
    const pid_t ended = retried([&] { return ::waitpid(static_cast<pid_t>(process.native()), &status, options); });
    if (ended == 0)
        return {kWouldBlock};
    process.detach();  // the id may soon be another process's
    if (ended < 0)
        return {lastFailure()};
    return {kDone, WIFSIGNALED(status) ? kSignalExitBase + WTERMSIG(status) : WEXITSTATUS(status)};
}

}  // namespace

void releaseProcess(NativeHandle process) {
    killAndReap(process);
}

ResultOf<Process> startProgram(std::span<const std::string> words) {
    if (words.empty())
        return {failure(ENOENT)};
    std::vector<char*> arguments;
    for (const std::string& word : words)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    resetSignals(attributes);
    pid_t id = 0;
    int error = redirectStreams(actions);
    if (error == 0)
        error = posix_spawnp(&id, arguments.front(), &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    if (error != 0)
        return {failure(error)};
    return {kDone, Process(id)};
}

ResultOf<Process> startCommand(const std::string& line) {
    return startProgram(splitCommandLine(line));
}

ResultOf<int> pollExit(Process& process) {
    return reap(process, WNOHANG);
}

ResultOf<int> waitForExit(Process& process) {
    return reap(process, 0);
}

Result terminate(Process& process, int /*exitCode*/) {
    return process.isOpen() ? killAndReap(process.detach()) : kDone;
}

}  // namespace qor::os
