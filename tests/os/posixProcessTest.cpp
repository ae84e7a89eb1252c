// What a child process must not inherit on POSIX.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "os/process.hpp"

namespace qor::test {
namespace {

// Runs shell scripts as child processes and lets their exit codes tell what they inherited. A
// child that cannot be started gives -1, which matches none of the expected codes.
int exitCodeOf(const std::string& script) {
    auto [started, process] = os::startProgram(std::vector<std::string>{"sh", "-c", script});
    return started.done() ? os::waitForExit(process).value : -1;
}

TEST(Process, InheritsNoDescriptorAndKeepsOutOfOurOutput) {
    // Opened without O_CLOEXEC, so a plain exec would hand it on to the child.
    const int inheritable = open("/dev/zero", O_RDONLY);
    EXPECT_EQ(exitCodeOf("test ! -e /dev/fd/" + std::to_string(inheritable)), 0);
    close(inheritable);
    EXPECT_EQ(exitCodeOf("test /dev/fd/0 -ef /dev/null"), 0);

    // The capture redirects descriptor 1 itself, so it would also catch what a child writes there.
    testing::internal::CaptureStdout();
    exitCodeOf("echo");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Process, DiesOfASignalThatWeIgnore) {
    // An ignored signal stays ignored across exec, so the child would survive the kill unless it
    // is set back to the default first.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(exitCodeOf("kill -PIPE $$"), 128 + SIGPIPE);
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace qor::test
