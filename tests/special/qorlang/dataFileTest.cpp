// LoadValue and SaveValue, byte for byte.
#include <gtest/gtest.h>

#include "tests/support/script.hpp"

namespace qor::test {
namespace {

// One step is enough for each case. Statements can leave a number in y, which the log has as
// script:1.
Log runOnce(const ScriptFolder& folder, const std::string& statements, const Params& changes = {}) {
    return folder.model("double output(0) y; void main(void) { " + statements + " }", 1, changes).run();
}

std::string record(std::string number, const std::string& lineEnd = " \n") {
    // A text record is the number padded with blanks to 28 characters, followed by a blank and the
    // line end. The resize would cut a longer number, so the expected ones must be shorter.
    number.resize(28, ' ');
    return number + lineEnd;
}

TEST(ScriptDataFile, KeepsBinaryValues) {
    const ScriptFolder folder;
    // Kinds 1 and 2 reach the same values, and reading behind the end or at -1 gives 0, so the sum
    // is 2.5.
    const Log log = runOnce(folder, "SaveValue(1, 2, 2.5); y = LoadValue(2, 2) + LoadValue(1, 5) + LoadValue(1, -1);");
    EXPECT_EQ(log["script:1"].back(), 2.5);
    // Values take 8 bytes each, so number 2 begins at byte 16 and the gap before it is filled with
    // zeros. As a little-endian double 2.5 is six zero bytes, 0x04 and 0x40, hence 22 zeros in
    // all.
    EXPECT_EQ(folder.read("prog.dat"), std::string(22, '\0') + "\x04\x40");
    EXPECT_EQ(runOnce(folder, "SaveValue(1, -1, 0);").console, "QORLANG: write failed (error=-111)\n");
    EXPECT_EQ(runOnce(folder, "y = LoadValue(1, -1);", {{"DebugLevel", 2}})["script:0"].back(), -106);
}

TEST(ScriptDataFile, IsNamedByItsKind) {
    const ScriptFolder folder;
    // The three kinds go to three different files. Eight bytes are one binary value, while
    // prog.dat gets a line of text.
    runOnce(folder, "SaveValue(0, 0, 1); SaveValue(3, 0, 1); SaveValue(5, 0, 1);", {{"DeviceName", "../..././x.dat"}});
    EXPECT_EQ(folder.read("x.dat").size(), 8u);
    EXPECT_EQ(folder.read("work/qorlang.dat").size(), 8u);
    EXPECT_EQ(folder.read("prog.dat"), record("1"));
    EXPECT_EQ(runOnce(folder, "y = LoadValue(4, 0);")["script:1"].back(), 1);
    EXPECT_EQ(runOnce(folder, "y = LoadValue(8, 0);")["script:0"].back(), -106);
}

TEST(ScriptDataFile, CanBeOpenedAgainAfterAFailure) {
    const ScriptFolder folder;
    // The second save in main fails because the device path has no folder, after the first has
    // already used prog.dat. In exit that file must open again and take the 2 over the 1.
    const char* source =
        "void main(void) { SaveValue(5, 0, 1); SaveValue(4, 0, 1); } void exit(void) { SaveValue(5, 0, 2); }";
    EXPECT_EQ(folder.model(source, 1, {{"DeviceName", "no/folder"}}).run()["script:0"].back(), -307);
    EXPECT_EQ(folder.read("prog.dat"), record("2"));
}

TEST(ScriptDataFile, ReadsEveryLine) {
    const ScriptFolder folder;
    // The CR LF of the long line straddles two reads.
    const std::string start = "# 9\n 1.5e1x\r\n\n\r0x10\r\r\xA0 0xFFFFFFFF\n;";
    // The filling brings the text to 1023 bytes, so CR is byte 1024 and LF the one after it. Taken
    // as two line ends they would add a line and shift the numbers that follow.
    folder.write("prog.dat", start + std::string(1023 - start.size(), '7') + "\r\n0X10\ninfo\n-2");
    // A line without a number gives 0, and so does reading past the last line. LF CR ends one line
    // just as CR LF does, 0xFFFFFFFF is read as the 32-bit -1, and the capital X of 0X10 leaves
    // just the 0 before it. The word "info" is not taken for infinity.
    const Column expected = {0, 15, 0, 16, 0, -1, 0, 0, 0, -2, 0};
    // An index of -1 reads the next line and line++ asks for each by its number; both ways must
    // agree.
    for (const std::string index : {"-1", "line++"}) {
        const std::string source =
            "double output(0) y; long line; void main(void) { y = LoadValue(5, " + index + "); }";
        EXPECT_EQ(folder.model(source, 11).run()["script:1"], expected) << index;
    }
    EXPECT_EQ(runOnce(folder, "LoadValue(5, 0); y = LoadValue(5, -3);")["script:1"].back(), 16);
}

// Of a line only its first 255 characters count, the leading blanks among them.
TEST(ScriptDataFile, CountsTheLeadingBlanksOfALine) {
    const ScriptFolder folder;
    // After 254 blanks just the 1 of 12345 is within the limit, and after 253 just the -2 of -2.5.
    // With 250 blanks 0x10 ends at character 254 and is read whole.
    folder.write("prog.dat", std::string(254, ' ') + "12345\n" + std::string(300, ' ') + "7\n" +
                                 std::string(253, '\xA0') + "-2.5\n" + std::string(255, '\t') + "9\n" +
                                 std::string(250, ' ') + "0x10\n");
    const char* source = "double output(0) y; void main(void) { y = LoadValue(5, -1); }";
    EXPECT_EQ(folder.model(source, 5).run()["script:1"], (Column{1, 0, -2, 0, 16}));
}

TEST(ScriptDataFile, RewritesOneLineAndKeepsTheOthers) {
    std::string manyLines;
    for (int line = 0; line < 1000; ++line)
        manyLines += std::to_string(line) + "\n";
    // A number that fits with room to spare is written over the start of the old line with one
    // blank behind it: 1 on 3.1415926535 leaves the tail, but the line now reads as 1. If it does
    // not fit, as 1 on the two characters of 12, the line becomes a full record and the later ones
    // move. New line ends follow the style of the file, missing lines are filled with 0, and an
    // open last line is ended first.
    const struct {
        std::string before;
        std::string statements;
        std::string after;
    } cases[] = {
        {"", "SaveValue(5, 2, 2.5);", record("0") + record("0") + record("2.5")},
        {"7\n" + manyLines, "SaveValue(5, 0, 123.25);", record("123.25") + manyLines},
        {"3.1415926535\n", "SaveValue(5, 0, 1);", "1 1415926535\n"},
        {"123\n12\n", "SaveValue(5, 0, 1); SaveValue(5, -1, 1);", "1 3\n" + record("1")},
        {"1\r\n2\n3", "LoadValue(5, 0); SaveValue(5, -1, 1 / 3.0); SaveValue(5, -1, 4);",
         "1\r\n" + record("0.3333333333333333", "\r\n") + record("4", "\r\n")},
        {"1\r2", "SaveValue(5, 3, -1e300);", "1\r2 \r" + record("0", " \r") + record("-1e+300", " \r")},
        {"12345", "LoadValue(5, 0); SaveValue(5, -1, 6);", "12345 \n" + record("6")},
    };
    const ScriptFolder folder;
    for (const auto& each : cases) {
        folder.write("prog.dat", each.before);
        EXPECT_EQ(runOnce(folder, each.statements).console, "");
        EXPECT_EQ(folder.read("prog.dat"), each.after) << each.statements;
    }
}

}  // namespace
}  // namespace qor::test
