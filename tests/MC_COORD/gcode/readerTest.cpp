// The dialect: what lines mean, and which are refused.
#include <gtest/gtest.h>

#include "tests/MC_COORD/gcode/programs.hpp"

namespace qor::test {
namespace {

using gcode::RecordType;

// Hands short programs to interpret and compares the records, M codes, codes and console texts
// with what the dialect should give. The tests go from ends of motion and modal state through
// traced numbers and dwells to a table of faults and warnings. No group is involved, so a failure
// here lies in reading or compensation. The last test calls the opening of a program file
// directly.
TEST(Reader, LinesMoveWhereTheySay) {
    // Each end is one motion. A unit word holds for its whole line, so X1 G20 goes to 25.4. A line
    // that moves and calls, such as X4 M98 P3, moves first. M30 and M2 do not end the reading, but
    // a called program that runs out without M99 ends everything, so X9 is not reached.
    const struct {
        std::vector<std::string> texts;
        std::vector<Vector3> ends;
    } cases[] = {
        {{"G91 X5\nX5 Y-1\nG90 Z2"}, {{5, 0, 0}, {10, -1, 0}, {10, -1, 2}}},
        {{"X1 G20\nG21 Y1\nG70\nZ2\n"}, {{25.4, 0, 0}, {25.4, 1, 0}, {25.4, 1, 50.8}}},
        {{"Y0X10\nx 1.5e1 y+.5 z-2. Q7\nG0.0 X1E-999"}, {{10, 0, 0}, {15, 0.5, -2}, {0, 0.5, -2}}},
        {{"\r\n (G5) X(one)1 (Y2)\r\n\t\r\n/ Y3\r\nZ4/X5 \r\n"}, {{1, 0, 0}, {1, 3, 0}, {5, 3, 4}}},
        {{"G55 X1\nG43 H2 Y1\nG44 Y2\nG49 H0 G54 Y3"}, {{11, 20, 30}, {11, 21, 35}, {11, 22, 25}, {1, 3, 0}}},
        {{"X1" + std::string(251, ' ') + "\r\n" + repeated("(padding)\n", 1000) + "X2"}, {{1, 0, 0}, {2, 0, 0}}},
        {{"M98 P2\nX4 M98 P3\nX5", "X1\nM98 P3\nX3\nM99\nX9", "G91 Y1\nG90 M99"},
         {{1, 0, 0}, {1, 1, 0}, {3, 1, 0}, {4, 1, 0}, {4, 2, 0}, {5, 2, 0}}},
        {{"X1 M30\nM2\nM98 P2\nX9", "X2"}, {{1, 0, 0}, {2, 0, 0}}},
        {{""}, {}},
    };
    for (const auto& [texts, ends] : cases) {
        SCOPED_TRACE(texts[0].substr(0, 60));
        const Outcome outcome = interpret(texts);
        EXPECT_EQ(outcome.code, kOk) << outcome.console;
        ASSERT_EQ(outcome.records.size(), ends.size());
        for (size_t i = 0; i < ends.size(); ++i)
            EXPECT_LT(length(outcome.records[i].end - ends[i]), 1e-12) << i;
    }
}

TEST(Reader, BlockDeleteDropsTheRestOfTheLine) {
    // The slash at the front drops all of the first line, the one in the middle only X3. Without
    // the option both would be read.
    const Outcome outcome = interpret({"/X1\nY2 / X3"}, {.blockDelete = true});
    ASSERT_EQ(outcome.records.size(), 1U);
    EXPECT_EQ(outcome.records[0].end, (Vector3{0, 2, 0}));
}

TEST(Reader, RecordsCarryTheModalState) {
    // G4 P45 is 4.5 steps of 10 ms and becomes 5. X20 has no N word and keeps number 10. In inches
    // F60 is 25.4 a second, and I1 J1 from (20, 0) puts the centre at (45.4, 25.4), while A1 is an
    // angle and stays 1.
    const Outcome outcome = interpret({"N10 G1 X10 F1200 S500\nG4 P45\nX20\nN40 G20 G2 X2 I1 J1 A1 F60"});
    ASSERT_EQ(outcome.records.size(), 4U);
    const gcode::NcRecord& dwell = outcome.records[1];
    const gcode::NcRecord& line = outcome.records[2];
    const gcode::NcRecord& arc = outcome.records[3];
    EXPECT_EQ(std::tuple(dwell.type, dwell.dwellSteps), std::tuple(RecordType::Dwell, 5));
    EXPECT_EQ(std::tuple(line.type, line.feed, line.spindleSpeed, line.lineNumber),
              std::tuple(RecordType::Line, 20, 500, 10));
    EXPECT_EQ(std::tuple(arc.type, arc.feed, arc.rotary.x, arc.lineNumber),
              std::tuple(RecordType::Clockwise, 25.4, 1, 40));
    EXPECT_EQ(arc.centre, (Vector3{45.4, 25.4, 0}));
    EXPECT_TRUE(
        outcome.console.ends_with("[mov 4.000000][x 50.800000][y 0.000000][z 0.000000][i 45.400000][j 25.400000][k "
                                  "0.000000][cutoff 0.000000]\n"));
}

TEST(Reader, TracedNumbersReadAsPrintfWritesThem) {
    // Picked for their rounding: 0.0078125 is exactly half way between two values of six decimals,
    // -12.9999996 carries into the whole part, and -1e-9 keeps its sign as -0.000000.
    for (const double x :
         {0.0078125, 0.0000005, 1.0000015, -1e-9, -12.9999996, 999999999.4, 123456789012.345, -1e300}) {
        char program[40];
        // Written with %f, -1e300 alone takes more than 300 characters.
        char expected[400];
        // Seventeen digits are enough for the reader to get back exactly the same double.
        std::snprintf(program, sizeof program, "X%.17g", x);
        std::snprintf(expected, sizeof expected, "[x %f]", x);
        EXPECT_NE(interpret({program}).console.find(expected), std::string::npos) << expected;
    }
}

TEST(Reader, ADwellLastsAtLeastThreeSteps) {
    EXPECT_EQ(interpret({"G4 P10"}).records.at(0).dwellSteps, 3);
    // A step of 0.1 ms makes the minimum 0.3 ms, and a negative time is raised to it too.
    EXPECT_EQ(interpret({"G4 P-1"}, {.step = 1e-4}).records.at(0).dwellSteps, 3);
}

TEST(Reader, SpindleAndFloodComeBeforeAndAfterTheirMotion) {
    // With -1 as an end mark this reads as 7 3 8 before X1, 5 3 8 after it, nothing before the arc
    // and 9 after it. M5 and M9 wait for the end of their motion; M3 and M8 come on both sides of
    // theirs.
    EXPECT_EQ(interpret({"M7\nX1 M5 M3 M8\nG2 X1 I1 F60 M9"}).mCodes, (std::vector{7, 3, 8, -1, 5, 3, 8, -1, -1, 9}));
}

TEST(Reader, FaultsAndWarningsHaveTheirCodesAndTexts) {
    // Code 0 marks a warning, after which the program goes on. The length limit is met from above:
    // X1 with 252 zeros has 254 characters, while the 253 of X1 with 251 blanks are accepted in
    // LinesMoveWhereTheySay. With no texts at all, program 1 does not exist.
    const struct {
        std::vector<std::string> texts;
        int code;
        std::string message;
    } cases[] = {
        {{}, -307, "/0001.nc' not found\n"},
        {{"M98 P12"}, -307, "/0012.nc' not found\n"},
        {{"X1 (open"}, -103, "Syntax error! Missing ')' in NC block 'X1 (open' \n"},
        {{" x1 (a)) "}, -103, "Syntax error! Missing '(' in NC block 'x1 (a))' \n"},
        {{"% (tape)"}, -103, "Not enough characters in word '% (tape)'! \n"},
        {{"X1" + std::string(252, '0')}, -103, "longer than 253"},
        {{std::string(10000, '(')}, -103, "longer than 253"},
        {{"G X1"}, -103, "corrupted word meaning part.\n"},
        {{"M X1"}, -103, "corrupted word meaning part.\n"},
        {{"F-1"}, -103, "corrupted word meaning part.\n"},
        {{"X Y1"}, -103, "corrupted meaning part.\n"},
        {{"X1E999"}, -103, "corrupted meaning part.\n"},
        {{"XNAN"}, -103, "corrupted meaning part.\n"},
        {{"S2147483648"}, -103, "corrupted meaning part.\n"},
        {{"G91 X1E308\nX1E308"}, -103, "too large"},
        {{"X1 X2"}, -103, "Only one X function in NC block is allowed!"},
        {{"N1 N2"}, -103, "Only one N function in NC block is allowed!\n"},
        {{"G4 P50 P60\nG5"}, -103, "Only one P function"},
        {{"X1 N5"}, -103, "Line number have to be first word"},
        {{"G1 X1"}, -103, "Feed rate (F) is not defined!\n"},
        {{"G17"}, -105, "Preparatory command 'G17' is not supported.\n"},
        {{"G91.1"}, -105, "fraction"},
        {{"G4 X1 P50"}, -103, "G4 takes no coordinates"},
        {{"G4 F1"}, -103, "need a P word"},
        {{"M98"}, -103, "need a P word"},
        {{"M99"}, -103, "Missing subprogram calling word M98 P**** .\n"},
        {{"X1\nM98 P1"}, -103, "nested too deeply"},
        {{"M98 P2", "M99 M98 P2"}, -103, "calls without a motion"},
        {{repeated("M9\n", 366)}, -103, "Too many M codes"},
        {{"G41 X5"}, -103, "G-CODE: (#-103) Syntax error!"},
        {{"G42 X5"}, -103, "cutter radius offset must be in range <1 to 50>. NC block: \"G42 X5\".\n"},
        {{"G43 H51"}, -103, "tool length offset must be in range"},
        {{"G56 X1"}, -700, "work offsets"},
        {{"G43 H3 X1"}, -700, "tool lengths"},
        {{"G41 D5 X9"}, -700, "cutter radii"},
        {{"G41 D4 X9"}, -700, "negative"},
        {{"G41 D1\nG40\nG42 X9"}, 0, "[cutoff 2.000000]"},
        {{"G1 G0 X1"}, 0, "more than one G instruction"},
        {{"G49 H9 X1"}, 0, "inconsistent program block detected \"G49 H9 X1\"!\n"},
        {{"M-1"}, 0, "Unexpected M-command (code -1)\n"},
        {{"G4 P10"}, 0, "(10ms) for DWELL command is too small. Minimal time delay is 30.000000ms.\n"},
        {{"G4 P45"}, 0, "(45ms) can not be achived preciseley. Period value will be rounded to (50ms)!\n"},
    };
    for (const auto& [texts, code, message] : cases) {
        const Outcome outcome = interpret(texts);
        EXPECT_EQ(outcome.code, code) << message;
        // The message need only occur somewhere in the console text, as traced records and the
        // folder's path can stand around it.
        EXPECT_NE(outcome.console.find(message), std::string::npos) << message << " in " << outcome.console;
    }
}

// A number is all of its word, up to the next word's letter. Neither the line nor any after it moves.
TEST(Reader, AWordWhoseNumberIsNotWhollyANumberStopsTheProgram) {
    const std::string meaning = "corrupted meaning part.\n";
    const std::string word = "corrupted word meaning part.\n";
    // A bad number after F, G or M is reported with the longer text, after the other letters with
    // the shorter. Words that need an integer accept a fraction of zero, so T1.0 and S1200. pass
    // where S1200.5 fails.
    const struct {
        std::string words;
        int code;
        std::string message;
    } cases[] = {
        {"X1.2.3", -103, meaning},    {"X1-2", -103, meaning},     {"X1..5", -103, meaning},
        {"X1e", -103, meaning},       {"X1e+", -103, meaning},     {"X1E2E3", -103, meaning},
        {"X1,5", -103, meaning},      {"X1 0", -103, meaning},     {"X1;", -103, meaning},
        {"I1.5.5 X3", -103, meaning}, {"F60.5.1", -103, word},     {"F6e", -103, word},
        {"G1.0.5", -103, word},       {"G1,0", -103, word},        {"M5.5", -103, word},
        {"M5E1", -103, word},         {"S1200.5", -103, meaning},  {"T1.5", -103, meaning},
        {"N30.5", -103, meaning},     {"N30E1", -103, meaning},    {"G41 D1.5 X1", -103, meaning},
        {"G43 H1.5", -103, meaning},  {"G4 P40.5", -103, meaning}, {"M98 P2.5", -103, meaning},
        {"G1.5", -105, "fraction"},   {"T1.0 S1200. X3", 0, ""},   {"N10.00 G01.0 X3", 0, ""},
        {"X3 E2 Q1.2.3", 0, ""},  // letters without a meaning are not read
        {"x 3 z+.0", 0, ""},
    };
    for (const auto& [words, code, message] : cases) {
        SCOPED_TRACE(words);
        // The line ahead leaves Y at 0, while the tested line and the one after it both move Y.
        // Any other Y in a record therefore shows that the program went on past the bad word.
        const Outcome outcome = interpret({"G1 X1 F60\n" + words + " Y5\nX2 Y7"});
        EXPECT_EQ(outcome.code, code);
        EXPECT_NE(outcome.console.find(message), std::string::npos) << outcome.console;
        if (isError(code)) {
            // The good first line may have produced its record already, so the list need not be
            // empty.
            for (const gcode::NcRecord& record : outcome.records)
                EXPECT_EQ(record.end.y, 0) << record.end.x;
        } else {
            EXPECT_EQ(outcome.records.back().end, (Vector3{2, 7, 0}));
        }
    }
}

TEST(Reader, ReportsAFileThatCannotBeClosed) {
    constexpr os::NativeHandle kNeverOpened = 999996;
    const Console console;
    gcode::ProgramFile file;
    // Opening a program has to close the file still held, and closing this handle fails.
    file.handle = os::File(kNeverOpened);
    EXPECT_EQ(gcode::gcodeOpenProgram(file, "", 2, 0), -308);
    EXPECT_EQ(console.text, "G-CODE: Cannot close file.\n");
    // The handle is given up even though closing failed.
    EXPECT_FALSE(file.handle.isOpen());
}

}  // namespace
}  // namespace qor::test
