// The program itself, as a shell sees it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "os/program.hpp"
#include "tests/support/files.hpp"

namespace qor::test {
namespace {

const std::string kProbe = R"(
[[block]]
name = "p"
type = "TestProbe"
params = { z = nan, y = [0.1, -inf], x = "", w = "", v = "" }
[log]
z = "p:0"
"a,b" = "p:1[1]"
)";

// Runs the commands in the folder, where `qorsim` runs model.toml.
int shell(const TempFolder& folder, const std::string& commands) {
    const std::string place = os::programFolder();
    const std::string script = "cd '" + folder.path + "'; qorsim() { exec '" + place +
                               "/qorsim' model.toml --modules '" + place + "/test_modules' \"$@\" 2>console; }; " +
                               commands;
    return WEXITSTATUS(std::system(("bash " + folder.write("script", script)).c_str()));
}

TEST(Qorsim, WritesOneRowAStepAndTellsHowItWent) {
    const TempFolder folder;
    folder.write("model.toml", "step = 0.1\nstop = 0.2" + kProbe);
    const std::string expected = "t,z,\"a,b\"\n0,nan,-inf\n0.1,nan,-inf\n0.2,nan,-inf\n";
    EXPECT_EQ(shell(folder, "qorsim >log"), 0);
    EXPECT_EQ(folder.read("log"), expected);
    EXPECT_EQ(shell(folder, "qorsim --out out.csv"), 0);
    EXPECT_EQ(folder.read("out.csv"), expected);
    EXPECT_EQ(shell(folder, "qorsim --out /dev/full"), 1);
    EXPECT_EQ(shell(folder, "qorsim --out no/such/folder"), 1);

    folder.write("model.toml", "step = 0.1");
    EXPECT_EQ(shell(folder, "qorsim --out out.csv"), 2);
    EXPECT_EQ(folder.read("out.csv"), expected);
    EXPECT_TRUE(folder.read("console").starts_with("model.toml:1: "));
}

TEST(Qorsim, ALogThatRunsOutOfRoomEndsWithAWholeRow) {
    const TempFolder folder;
    folder.write("model.toml", "step = 0.001\nstop = 1e9" + kProbe);
    EXPECT_EQ(shell(folder, "ulimit -f 100; qorsim --out log"), 1);
    EXPECT_TRUE(folder.read("log").ends_with(",nan,-inf\n"));
    EXPECT_NE(folder.read("console").find("end model/p"), std::string::npos);
}

TEST(Qorsim, AnInterruptOfABlockedLogLeavesWholeRowsAndTerminatesTheBlocks) {
    constexpr int kMoreThanAPipeHolds = 20000;
    for (const int moreColumns : {0, 3000, kMoreThanAPipeHolds}) {
        std::string model = "step = 0.001\nstop = 1e9" + kProbe;
        for (int column = 0; column < moreColumns; ++column)
            model += 'c' + std::to_string(column) + " = 'p:1[0]'\n";
        const TempFolder folder;
        folder.write("model.toml", model);
        EXPECT_EQ(shell(folder,
                        "mkfifo pipe; qorsim >pipe & exec <pipe; read -r header; sleep 0.3; kill -INT $!;"
                        "wait $!; status=$?; cat >log; exit $status"),
                  130);
        const std::string log = folder.read("log");
        ASSERT_TRUE(log.ends_with('\n'));
        EXPECT_EQ(std::ranges::count(log, ','), std::ranges::count(log, '\n') * (2 + moreColumns));
        EXPECT_TRUE(folder.read("console").ends_with("end model/p nan\n"));
    }
}

}  // namespace
}  // namespace qor::test
