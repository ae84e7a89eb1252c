// spawnio, with real files and a real child process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "blocks/special/spawnio/vectorLine.hpp"
#include "os/program.hpp"
#include "tests/param/support.hpp"
#include "tests/support/files.hpp"

namespace qor::test {
namespace {

using namespace std::chrono_literals;

enum Output { Done = 8, Busy, Error, Code, ExitCode, WriteCount, ReadCount };

// run sleeps 20 ms after each busy step, so 2000 steps give a program up to 40 s to end.
constexpr size_t kStepsToOutliveAProgram = 2000;

std::string inQuotes(const std::string& word) {
    return '"' + word + '"';
}

// A test names the controls it drives and the others stay 0. The order matters: addBlock connects
// them in it, as inputs 8 to 11.
struct Controls {
    Value start = 0;
    Value stop = 0;
    Value holdWrite = 0;
    Value holdRead = 0;
};

class Spawnio : public testing::Test {
protected:
    std::string child(const std::string& verb, const std::vector<std::string>& files) const {
        std::string command = inQuotes(os::programFolder() + "/test_child") + ' ' + verb;
        for (const std::string& name : files)
            command += ' ' + inQuotes(folder.file(name));
        return command;
    }

    void addBlock(Inputs inputs, const Controls& controls, const Params& changes) {
        // Fills up the unused vector inputs so that the controls land behind them: with two
        // vectors given, inputs 2 to 7 become 0 and start is input 8.
        inputs.resize(8, 0);
        inputs.insert(inputs.end(), {controls.start, controls.stop, controls.holdWrite, controls.holdRead});
        model.add("io", "spawnio", inputs,
                  with({{"command", ""},
                        {"inFiles", ""},
                        {"outFiles", ""},
                        {"writeMask", 0},
                        {"maxWrites", 1e6},
                        {"format", 1}},
                       changes));
    }

    // Gives a running program time to end, unless the test has its own pacing.
    Log run(size_t steps) {
        // The first step is at time 0, so 6 steps end at 5 * kStep. With steps 0 the unsigned
        // subtraction would wrap to a huge end time.
        model.stop = static_cast<double>(steps - 1) * kStep;
        model.fileName = folder.modelFile();
        if (!model.afterStep) {
            model.afterStep = [](size_t, const Log& log) {
                if (log.output("io", Busy).back() != 0)
                    std::this_thread::sleep_for(20ms);
            };
        }
        return model.run();
    }

    void awaitHeartbeat(const std::string& name) const {
        // Gives up after 3000 rounds of 10 ms, about 30 s. In this loop has comes first, so that a
        // file is read once it exists; the check below turns a timeout into a failure.
        for (int round = 0; round < 3000 && (!folder.has(name) || heartbeats(name) == 0); ++round)
            std::this_thread::sleep_for(10ms);
        EXPECT_GT(heartbeats(name), 0u);
    }

    bool isBeating(const std::string& name) const {
        const size_t before = heartbeats(name);
        std::this_thread::sleep_for(100ms);
        return heartbeats(name) != before;
    }

    size_t heartbeats(const std::string& name) const { return folder.read(name).size(); }

    TempFolder folder;
    Model model{0};
};

class SpawnioFormat : public Spawnio, public testing::WithParamInterface<int> {};

// writeMask 5 is binary 101, so input 0 goes to a.in and input 2 to b.in in each step before the
// start. The child copies them to a.out and b.out, which come back at outputs 1 and 2; empty
// entries in the lists keep later names in place.
TEST_P(SpawnioFormat, ACopyingProgramReturnsEachVectorOneLineAStep) {
    Row wide;
    for (int index = 0; index < 1000; ++index)
        wide.push_back(-1.234564e-100 * (index + 1));
    model.add("vary", "psreal", {model.sequence({1.5, 2.5, 3.5})}, {{"target", ".short:apar[0]"}, {"mode", 0}});
    addBlock({addArray(model, "short", Row{0.5, 1e6 / 3}), 0, addArray(model, "wide", wide)},
             {.start = model.from(3 * kStep)},
             {{"command", child("copy", {"a.in", "a.out", "b.in", "b.out"})},
              {"inFiles", "a.in;;b.in;"},
              {"outFiles", ";a.out;b.out"},
              {"writeMask", 5},
              {"format", GetParam()}});
    model.logArray("io:1", 3);
    model.logArray("io:2", 1, 255);
    const Log log = run(kStepsToOutliveAProgram);

    const size_t done = firstSet(log.output("io", Done));
    ASSERT_LT(done, log.size() - 5) << log.console;
    EXPECT_EQ(firstSet(log.output("io", Busy)), 3u);
    EXPECT_EQ(countSet(log.output("io", Busy)), done - 3);
    EXPECT_EQ(countSet(log.output("io", Done)), log.size() - done);
    const Column& first = log["io:1[0]"];
    // Six steps from the one before Done: still 0, then the recorded 0.5, 1.5, 2.5 and 3.5, one
    // line a step, then the last value held.
    EXPECT_EQ(Row(&first[done - 1], &first[done + 5]), (Row{0, 0.5, 1.5, 2.5, 3.5, 3.5}));
    EXPECT_EQ((Row{log["io:1[1]"][done], log["io:1[2]"][done]}), (Row{333333, 0}));
    EXPECT_EQ(log["io:2[255]"][done + 3], -3.16048e-98);
    EXPECT_EQ((Row{log.output("io", ReadCount)[done], log.output("io", ReadCount)[done + 2]}), (Row{0, 2}));
    EXPECT_EQ(log.console, "SPAWNIO: cycling state 1\nSPAWNIO: cycling state 2\nSPAWNIO: system return 0\n");

    const char* firstLines[] = {"", "0.5 333333\n", " 0.5, 333333\n", " 0,5; 333333\n"};
    EXPECT_TRUE(folder.read("a.in").starts_with(firstLines[GetParam()]));
}

INSTANTIATE_TEST_SUITE_P(, SpawnioFormat, testing::Values(1, 2, 3));

// The child writes only words and ends with 7, so out is missing. The exit code is passed on
// without Error, and the old out_, though it holds a readable line, has to go.
TEST_F(Spawnio, ArgumentsArriveLiterallyAndAMissingOutputIsNotReplayed) {
    folder.write("out_", "1\n");
    // The command is split without a shell's expansions: $HOME and ; stay as they are, a tab or
    // several blanks separate, quotes group, \" gives a quote, and "" gives an empty argument.
    addBlock({}, {.start = model.during(0, kStep)},
             {{"command", child("list", {"words"}) + R"( $HOME;x	'a  "b c" \"d\e "")"}, {"outFiles", "out"}});
    const Log log = run(kStepsToOutliveAProgram);

    EXPECT_EQ(folder.read("words"), R"([$HOME;x]['a][b c]["d\e][])");
    EXPECT_EQ(countSet(log.output("io", Done)), 1u);
    EXPECT_EQ(log.output("io", ExitCode).back(), 7);
    EXPECT_EQ(countSet(log.output("io", Error)), 0u);
    EXPECT_EQ(log.timesPrinted("SPAWNIO: rename output file"), 1u);
    EXPECT_FALSE(folder.has("out_"));
}

TEST_F(Spawnio, MaskHoldsAndLimitDecideWhatIsWrittenAndRead) {
    folder.write("each_", "left over\n");
    // One line for each read: 1 2 fills two entries, the empty line changes nothing, 3 x 5 stops
    // at x and leaves the second entry at 2, and the last line needs no line end.
    folder.write("out_", "1 2\r\n\n3 x 5\n4");
    const std::string vector = addArray(model, "vector", 9);
    // Neither 0.5 nor 256 may count as a start: the file each ends up with all three written
    // lines, so it was first renamed at the 1 in step 5. Step 1 is on hold.
    addBlock({vector, vector},
             {.start = model.sequence({0, 0.5, 256, 0, 0, 1}),
              .holdWrite = model.sequence({0, 1, 0}),
              .holdRead = model.sequence({0, 1, 0})},
             {{"inFiles", "each;once"}, {"outFiles", "out"}, {"writeMask", 1}, {"maxWrites", 3}});
    model.logArray("io:0", 2);
    const Log log = run(6);

    EXPECT_EQ(folder.read("each"), "left over\n9\n9\n9\n");
    EXPECT_EQ(folder.read("once"), "9\n");
    EXPECT_EQ(log.output("io", WriteCount), (Column{1, 1, 2, 3, 3, 3}));
    EXPECT_EQ(log.output("io", ReadCount), (Column{1, 1, 2, 3, 4, 5}));
    EXPECT_EQ(log["io:0[0]"], (Column{1, 1, 1, 3, 4, 4}));
    EXPECT_EQ(log["io:0[1]"], Column(6, 2));
    EXPECT_TRUE(log.printed("out_', value='x 5')\n"));
}

TEST_F(Spawnio, StopAndTheEndOfTheRunKillAProgramThatIgnoresRequests) {
    addBlock({}, {.start = 1, .stop = model.sequence({0, 0, 1, 1, 0})}, {{"command", child("hang", {"beat"})}});
    model.afterStep = [&](size_t step, const Log&) {
        // The child ignores SIGTERM before it writes its first byte, so a heartbeat proves that a
        // mere request can no longer end it.
        if (step == 0 || step == 4)
            awaitHeartbeat("beat");
        if (step == 2) {
            EXPECT_FALSE(isBeating("beat"));
            // Otherwise old bytes could satisfy the wait in step 4, where stop is off again and
            // start, still 1, has to launch a second child.
            std::filesystem::remove(folder.file("beat"));
        }
    };
    const Log log = run(6);

    EXPECT_FALSE(isBeating("beat"));
    EXPECT_EQ(log.output("io", Code), (Column{0, 0, -1, -1, 0, 0}));
    EXPECT_EQ(log.output("io", ExitCode)[2], -1);
    EXPECT_EQ(log.output("io", Busy), Column(6, 1));
    EXPECT_TRUE(log.printed("state 6\nSPAWNIO: cycling state 0\nSPAWNIO: cycling state 1\n"));
}

TEST_F(Spawnio, EachFailureShowsItsCodeUntilStop) {
    folder.write("taken/file", "");
    // The position in inFiles picks the input: 0 is a good vector, 1 is empty, 2 is a plain
    // number. The ninth name has no input and is ignored, so that case ends like the blank
    // command, with -106.
    const struct {
        Params changes;
        double code;
        double exitCode;
        const char* message;
    } cases[] = {
        {{{"command", " \t"}}, -106, -1, "SPAWNIO: cycling state 7\nSPAWNIO: cycling state 8\n"},
        {{{"command", "no-such-program-anywhere"}}, -111, -111, "SPAWNIO: CreateProcess failed (code 2)\n"},
        {{{"inFiles", ";empty"}}, -218, 0, "SPAWNIO: uVec1 not connected or empty\n"},
        {{{"inFiles", ";;number"}}, -218, 0, "SPAWNIO: uVec2 not connected or empty\n"},
        {{{"inFiles", "taken"}}, -111, 0, "SPAWNIO: rename input file '"},
        {{{"inFiles", "nowhere/in"}}, -307, 0, "in_' failed(code "},
        {{{"inFiles", '.' + std::string(250, '/') + "in"}}, -307, 0, "SPAWNIO: open file '"},
        {{{"inFiles", ";;;;;;;;nowhere/ninth"}}, -106, -1, ""},
    };
    for (const auto& [changes, code, exitCode, message] : cases) {
        model = Model(0);
        addBlock({addArray(model, "vector", 1), addArray(model, "empty", Row{}), 4.5},
                 {.start = model.sequence({1, 0, 1, 0}), .stop = model.sequence({0, 0, 0, 1})}, changes);
        const Log log = run(4);
        // Start falls in step 1 and rises again in step 2 without clearing the failure; stop in
        // step 3 replaces it with -1.
        EXPECT_EQ(log.output("io", Code), (Column{code, code, code, -1})) << message;
        EXPECT_EQ(log.output("io", Error), (Column{1, 1, 1, 0}));
        EXPECT_EQ(log.output("io", ExitCode)[2], exitCode);
        EXPECT_TRUE(log.printed(message)) << log.console;
    }
}

TEST_F(Spawnio, AFullDiskFailsTheBlock) {
    if (!std::filesystem::is_character_file("/dev/full"))
        GTEST_SKIP() << "this system has no device that is always full";
    // Through the link the block can open its working file in_, and only the write fails.
    // writeMask 1 makes it write without a start.
    std::filesystem::create_symlink("/dev/full", folder.file("in_"));
    addBlock({addArray(model, "vector", 1)}, {}, {{"inFiles", "in"}, {"writeMask", 1}});
    const Log log = run(2);
    EXPECT_EQ(log.output("io", Code), Column(2, -310));
    EXPECT_EQ(log.timesPrinted("SPAWNIO: write file '"), 1u);
}

TEST(VectorLine, ReadsUpToTheFirstBadValue) {
    const struct {
        int format;
        const char* line;
        Row values;
        const char* unread;
    } cases[] = {
        {0, "\t+1.5V  0x10 \r", {1.5, 16, 0}, ""}, {1, "1 2 3 4 junk", {1, 2, 3}, ""},
        {2, "1 m, 2,\r", {1, 2, 0}, ""},           {2, "1,,2", {1, 0, 0}, ",2"},
        {3, "1;2,5e1; -0,5", {1, 25, -0.5}, ""},   {3, "1.5;?;2", {1.5, 0, 0}, "?;2"},
    };
    for (const auto& [format, line, values, unread] : cases) {
        // Starts as three zeros, so entries that the line does not reach stay 0. Its size also
        // ends the reading: junk behind the third value is not reported as unread.
        Row read(3);
        EXPECT_EQ(parseVectorLine(line, lineFormatOf(format), read), unread);
        EXPECT_EQ(read, values) << line;
    }
}

}  // namespace
}  // namespace qor::test
