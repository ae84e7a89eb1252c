// parsets, on real files.
#include <gtest/gtest.h>

#include "tests/param/fileBlocks.hpp"

namespace qor::test {
namespace {

// Drives parsets through its four commands and its load at the start, then compares outputs,
// targets, console and files. A set file holds two lines for each connection, in order: the names,
// one per set, and below them the values; kNamesOfA is such a name line for two sets on one
// target. Most runs give one command in the first step and read the result in the last. Code 0
// means no finding, but a nonzero code does not always come with the error output: a save can
// succeed and still report 6 or 7.
const std::string kNamesOfA = "\"a:Value\",\"a:Value\"\n";

// Reads the last step, by which a command given in the first has reached the constants; untouched
// ones still show 1, 2 and 3.
Row constantsOf(const SetsRun& run) {
    return {run.log["a:0"].back(), run.log["b:0"].back(), run.log["c:0"].back()};
}

TEST(ParameterSets, SetsAndGetsServeEverySoundConnectionAndShowTheFirstFault) {
    const TempFolder folder;
    const Params connections = {{"conn0", "a:Value; b:Value"},
                                {"conn1", "nobody:Value"},
                                {"conn2", "noColon"},
                                {"conn4", "sub/vector:apar[1]"},
                                {"conn15", " c:Value ignored"}};
    // Set 1.9 is cut to 1, which picks b from the first list. Connections with a single entry use
    // it for every set, so input 14 reaches the vector and 25 reaches c.
    const SetsRun sets = runSets(folder, Command::Sets, 1.9, connections);
    EXPECT_EQ(constantsOf(sets), (Row{1, 10, 25}));
    EXPECT_EQ((Row{sets.log["sub/vector:0[0]"][1], sets.log["sub/vector:0[1]"][1]}), (Row{4, 14}));
    // The unknown block of connection 1 gives 13, and the missing colon of connection 2 does not
    // replace it with 9. Later connections are still served.
    EXPECT_EQ((Row{sets.log["sets:0"][0], sets.log["sets:1"][0], sets.error, sets.code}), (Row{10, 0, 1, 13}));
    EXPECT_EQ(sets.log.timesPrinted("PARSETS error: unknown block"), 1u);
    // One bit per connection in use: 0, 1, 2, 4 and 15 make 0x8017. The second mask lacks bit 0
    // because that connection lists two entries.
    EXPECT_EQ(sets.log.timesPrinted("parsets:Init(): Connection flags = 0x8017, Single flags = 0x8016\n"), 3u);
    EXPECT_TRUE(sets.log.printed("Block prefix = 'model/'\nparsets:Init()  str='a:Value', srest='b:Value'\n"));

    // Reading from the same unknown block gives 12 where writing gave 13.
    const SetsRun gets = runSets(folder, Command::Gets, 1, connections);
    EXPECT_EQ((Row{gets.log["sets:0"][0], gets.log["sets:4"][0], gets.log["sets:15"][0], gets.code}),
              (Row{2, 1234.56789, 3, 12}));
}

// Sets run from 0 to 15 even if the dialog asks for 40. A blank entry between commas is a fault,
// but a list too short for the set is not: nothing is written and the code stays 0. A dot may lead
// a path but does not separate its parts.
TEST(ParameterSets, ChecksTheSetTheEntryAndThePath) {
    const struct {
        double set;
        Params changes;
        double code;
        double a;
    } cases[] = {
        {2, {}, 16, 1},
        {-1, {}, 16, 1},
        {kNaN, {}, 16, 1},
        {16, {{"sets", 40}}, 16, 1},
        {15, {{"sets", 40}}, 0, 10},
        {0, {{"conn0", "a"}}, 9, 1},
        {1, {{"conn0", "a:Value, ,a:Value"}}, 10, 1},
        {2, {{"sets", 3}, {"conn0", "a:Value,a:Value"}}, 0, 1},
        {0, {{"prefix", "model  "}}, 0, 10},
        {0, {{"prefix", ""}, {"conn0", ".a:Value"}}, 0, 10},
        {0, {{"prefix", ""}, {"conn0", "model.a:Value"}}, 13, 1},
        {0, {{"prefix", ".sub"}, {"conn0", "vector:apar[0]"}}, 0, 1},
        {0, {{"prefix", ".sub"}, {"conn0", "vector:apar[-1]"}}, 13, 1},
    };
    const TempFolder folder;
    for (const auto& [set, changes, code, a] : cases) {
        const SetsRun run = runSets(folder, Command::Sets, set, changes);
        EXPECT_EQ((Row{run.code, run.error, run.log["a:0"].back()}), (Row{code, code != 0 ? 1.0 : 0, a}))
            << run.log.console;
    }
}

TEST(ParameterSets, SetsSavedInOneRunLoadInTheNext) {
    const TempFolder folder;
    Params dialog = {
        {"sets", 3}, {"digits", 4}, {"width", 10}, {"conn0", "sub/vector:apar[1]"}, {"conn2", "b:Value,c:Value"}};
    const SetsRun saved = runSets(folder, Command::Save, 1, dialog);
    // Code 7 only tells that there was no earlier file to build on, so the error output stays 0.
    EXPECT_EQ((Row{saved.error, saved.code, saved.log["sets:2"][0]}), (Row{0, 7, 3}));
    EXPECT_TRUE(saved.log.printed("parsets:SaveParams(): Cannot find the original file!\n"));
    // A target shared by all sets fills only the column being saved, while a list stores the
    // current value of each of its targets. The unused connection 1 keeps its two empty lines,
    // because lines are matched by position. Width 10 pads shorter fields but does not cut longer
    // names.
    EXPECT_EQ(folder.read("sets.qvs"),
              "\"sub/vector:apar[1]\",\"sub/vector:apar[1]\",\"sub/vector:apar[1]\"\n"
              "          ,   1234.57,          \n"
              "\n\n"
              "\"b:Value\" ,\"c:Value\" \n"
              "         2,         3\n");

    dialog.push_back({"startSet", 1});
    const SetsRun started = runSets(folder, Command::None, 0, dialog);
    // The first step already shows the value, rounded by the save: 4 digits turn 1234.56789 into
    // 1234.57.
    EXPECT_EQ(started.log["sub/vector:0[1]"][0], 1234.57);
    EXPECT_EQ(started.code, 0);
}

TEST(ParameterSets, TheLoadAtTheStartShowsFromTheFirstStep) {
    const TempFolder folder;
    folder.write("sets.qvs", "\"a:Value\",\"other:Value\"\n5,6\n");
    const Log log = runSets(folder, Command::None, 0, {{"startSet", 1}}).log;
    // The first two sixes are the loaded value, the last is the code for a name that differs from
    // the dialog. The value is delivered all the same.
    EXPECT_EQ((Row{log["a:0"][0], log["sets:0"][0], log["sets:16"][0], log["sets:17"][0]}), (Row{6, 6, 1, 6}));
}

// A damaged field in set 0 also stops the load of set 1, but an empty value there does not. Blanks
// may precede a number, not follow it. The last value needed must end with a comma or a line end:
// "5,6" gives 7, "5,6,junk" loads.
TEST(ParameterSets, LoadGivesEachKindOfDamageItsCode) {
    const struct {
        std::string file;
        double code;
        double a;
        const char* message;
    } cases[] = {
        {" a:Value , a:Value \r\n   , 6\r\n", 0, 6, ""},
        {kNamesOfA + "5,6,junk", 0, 6, ""},
        {"\"a:Value\"\n5\n", 5, 1, "parsets:LoadParams(): ips=1 not found in the file!\n"},
        {kNamesOfA + "5\n", 5, 1, "ips=1 not found"},
        {"a :Value,a:Value\n5,6\n", 4, 1, "parsets:LoadParams(): Invalid file format in 'a :Value'!\n"},
        {"a:Value,a:Value\"\n5,6\n", 4, 1, ""},
        {"a:Value,\"\"\n5,6\n", 4, 1, ""},
        {kNamesOfA + "%s,6\n", 4, 1, "parsets:LoadParams(): Invalid file format in double val '%s'!\n"},
        {kNamesOfA + "5,6 \n", 4, 1, "double val '6 '"},
        {kNamesOfA + "5,\n", 4, 1, "double val ''"},
        {kNamesOfA + "5," + std::string(255, ' ') + "6\n", 4, 1, ""},
        {kNamesOfA + "5,6", 7, 1, ""},
        {"", 7, 1, ""},
    };
    const TempFolder folder;
    // Runs before any file is written, so this is the code for a file that cannot be opened.
    EXPECT_EQ(runSets(folder, Command::Load, 1).code, 2);
    for (const auto& [file, code, a, message] : cases) {
        folder.write("sets.qvs", file);
        const SetsRun run = runSets(folder, Command::Load, 1);
        EXPECT_EQ((Row{run.code, run.error, run.log["a:0"].back()}), (Row{code, code != 0 ? 1.0 : 0, a})) << file;
        // An empty message is found in any output, so those cases check no text.
        EXPECT_TRUE(run.log.printed(message)) << file;
    }
}

TEST(ParameterSets, LoadPassesOverABadEntryButEndsAtABadTarget) {
    const TempFolder folder;
    // Two lines per connection: the pair for nobody belongs to connection 3 and is skipped while
    // that one is unused.
    folder.write("sets.qvs", "x\nx\n\n\nb:Value\n6\nnobody:Value\n7\nc:Value\n8\n");
    Params connections = {{"conn0", "noColon"}, {"conn2", "b:Value"}, {"conn4", "c:Value"}};
    const SetsRun warned = runSets(folder, Command::Load, 0, connections);
    EXPECT_EQ(constantsOf(warned), (Row{1, 6, 8}));
    EXPECT_EQ(warned.code, 9);

    connections.push_back({"conn3", "nobody:Value"});
    const SetsRun ended = runSets(folder, Command::Load, 0, connections);
    // b was written before the load ended at connection 3, so a failed load can leave some targets
    // changed. The code becomes 13 although 9 was found first.
    EXPECT_EQ(constantsOf(ended), (Row{1, 6, 3}));
    EXPECT_EQ(ended.code, 13);
}

// Rounded to two digits, the largest numbers would reach their targets as infinity.
TEST(ParameterSets, LoadsTheLargestNumbersAsFiniteTexts) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    const TempFolder folder;
    folder.write("sets.qvs", kNamesOfA + "1.7976931348623157e308,-1.7976931348623157e308\n");
    for (const auto& [set, sign] : {std::pair{0, 1.0}, {1, -1.0}}) {
        const SetsRun run = runSets(folder, Command::Load, set, {{"digits", 2}});
        // The target gets the number rounded to two digits, the output the number as read.
        EXPECT_EQ((Row{run.code, run.log["a:0"].back(), run.log["sets:0"].back()}),
                  (Row{0, sign * 1.797e308, sign * kLargest}));
    }
}

// Carried values are written anew with the current digits, so 0.123456789 becomes 0.12345679. A
// value stored under another name is dropped with code 6. A null in values marks a refused save.
TEST(ParameterSets, SaveCarriesTheOtherSetsOverAndKeepsTheOldFileAsBackup) {
    const struct {
        std::string old;
        double code;
        const char* values;
    } cases[] = {
        {"a:Value,a:Value\r\n 0.123456789 ,9\r\n", 4, nullptr},
        {"a:Value,a:Value\r\n 0.123456789,9\r\n", 0, "0.12345679,1\n"},
        {"b:Value,a:Value\n5,9\n", 6, ",1\n"},
        {"a:Value\n5\n", 0, "5,1\n"},
        {"\n\n", 0, ",1\n"},
        {kNamesOfA, 7, ",1\n"},
        {"two words,a:Value\n5,9\n", 4, nullptr},
    };
    for (const auto& [old, code, values] : cases) {
        const TempFolder folder;
        folder.write("sets.qvs", old);
        folder.write("sets.~qvs", "older");
        const SetsRun run = runSets(folder, Command::Save, 1);
        EXPECT_EQ((Row{run.code, run.error}), (Row{code, values ? 0.0 : 1})) << old;
        EXPECT_EQ(folder.read("sets.qvs"), values ? kNamesOfA + values : old);
        // The backup is the old file byte for byte, and a refused save leaves the older backup
        // alone.
        EXPECT_EQ(folder.read("sets.~qvs"), values ? old : "older");
        EXPECT_FALSE(folder.has("sets.qvs.tmp"));
    }
}

TEST(ParameterSets, SaveBuildsOnTheBackupWhenTheFileIsGone) {
    const TempFolder folder;
    folder.write("sets.~qvs", kNamesOfA + "5,9\n");
    // Code 0 rather than 7: the backup counts as the original, and its 5 is carried over.
    EXPECT_EQ(runSets(folder, Command::Save, 1).code, 0);
    EXPECT_EQ(folder.read("sets.qvs"), kNamesOfA + "5,1\n");
}

// The last two obstacles are folders standing where the temporary file and the backup belong, so
// the one cannot be opened and the other not removed.
TEST(ParameterSets, AFailedSaveLeavesTheFileAsItWas) {
    const struct {
        const char* obstacle;
        Params changes;
        double code;
    } cases[] = {
        {"none", {{"conn1", "nobody:Value"}}, 12},
        {"none", {{"conn1", "b:Value,c"}}, 9},
        {"none", {{"conn1", "sub/vector:apar[" + std::string(250, '0') + ']'}}, 4},
        {"sets.qvs.tmp/file", {}, 3},
        {"sets.~qvs/file", {}, 11},
    };
    for (const auto& [obstacle, changes, code] : cases) {
        const TempFolder folder;
        folder.write("sets.qvs", kNamesOfA + "5,9\n");
        folder.write(obstacle, "");
        const SetsRun run = runSets(folder, Command::Save, 1, changes);
        EXPECT_EQ((Row{run.code, run.error}), (Row{code, 1}));
        EXPECT_EQ(folder.read("sets.qvs"), kNamesOfA + "5,9\n");
        // With code 3 the name is still there because it is the obstacle itself; otherwise no
        // temporary file remains.
        EXPECT_EQ(folder.has("sets.qvs.tmp"), code == 3);
        EXPECT_EQ(run.log.printed("parsets:SaveParams(): Cannot remove backup file!\n"), code == 11);
    }
}

TEST(ParameterSets, NamesTheFileAndItsBackup) {
    const TempFolder folder;
    folder.write("v1.2/none", "");
    const struct {
        std::string name;
        const char* file;
        const char* backup;
    } cases[] = {
        {"a.b.txt", "a.b.txt", "a.b.~txt"},
        {"v1.2/plain", "v1.2/plain.qvs", "v1.2/plain.~qvs"},
        {"../....//v1.2\\up", "v1.2/up.qvs", "v1.2/up.~qvs"},
        {folder.file("whole"), "whole.qvs", "whole.~qvs"},
    };
    // The second save moves the result of the first into the backup, which therefore lacks the
    // value of set 1. Only the last dot of the file name starts an extension, so the one in v1.2
    // does not count.
    for (const auto& [name, file, backup] : cases) {
        runSets(folder, Command::Save, 0, {{"file", name}});
        runSets(folder, Command::Save, 1, {{"file", name}});
        EXPECT_EQ(folder.read(file), kNamesOfA + "1,1\n");
        EXPECT_EQ(folder.read(backup), kNamesOfA + "1,\n");
    }
    // These 258 characters lead to a.b.txt, which exists by now, so the length alone causes the
    // refusal.
    const Params tooLong = {{"file", std::string(250, '/').insert(0, ".") + "a.b.txt"}};
    EXPECT_EQ(runSets(folder, Command::Load, 0, tooLong).code, 2);
    EXPECT_EQ(runSets(folder, Command::Save, 0, tooLong).code, 3);
}

}  // namespace
}  // namespace qor::test
