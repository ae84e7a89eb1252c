// Child processes and their command lines.
#include "os/process.hpp"

#include <gtest/gtest.h>

#include "os/program.hpp"
#include "tests/support/files.hpp"

namespace qor::test {
namespace {

using Words = std::vector<std::string>;

// Splits command lines into words and passes words to a real child, which must receive them
// unchanged. Quotes may start inside a word, a backslash before a quote makes it literal, and
// single quotes do not group.
TEST(CommandLine, SplitsAtBlanksOutsideQuotes) {
    EXPECT_EQ(os::splitCommandLine(" \t"), Words{});
    EXPECT_EQ(os::splitCommandLine(R"( a"b c"d	"" \"x\y 'p q' "open end)"),
              (Words{"ab cd", "", R"("x\y)", "'p", "q'", "open end"}));
}

TEST(Process, EachWordIsOneArgument) {
    const TempFolder folder;
    // The words after the file name are the ones at risk: an empty one, a trailing backslash and
    // escaped quotes.
    auto [started, process] = os::startProgram(
        Words{os::programFolder() + "/test_child", "list", folder.file("words"), "", "a b\\", R"(\"q\\")", "c\\d"});
    ASSERT_TRUE(started.done());
    EXPECT_EQ(os::waitForExit(process).value, 7);
    EXPECT_EQ(folder.read("words"), R"([][a b\][\"q\\"][c\d])");
    // The exit was already collected by the wait, so asking again must fail.
    EXPECT_TRUE(os::pollExit(process).result.failed());
}

}  // namespace
}  // namespace qor::test
