// The cam table: its evaluation, its check, and the block that publishes it.
#include "blocks/MC_MULTI/cam/camTable.hpp"

#include "tests/MC_MULTI/rig.hpp"
#include "tests/support/console.hpp"

namespace qor::test {
namespace {

// The table runs through the points (10, 1), (20, 3) and (50, 6). Without a period, 2e-5 outside
// an end still gives that end's value, while 8e-5 outside gives -701 and the value 0.
TEST(CamEvaluation, KeepsEveryPositionWithinTheTable) {
    const Row master = {10, 20, 50};
    const Row slave = {1, 3, 6};
    struct Case {
        bool periodic;
        double x;
        int code;
        double value;
    };
    // The period is 40, so 20 + 80 and 20 - 40 both come back to 20 and give 3. At the seam the
    // side matters: 10 - 40 lands on the far end and gives 6, and 50 + 40 lands on the start and
    // gives 1.
    const Case cases[] = {{false, 20, 0, 3},           {false, 50 + 2e-5, 0, 6},    {false, 10 - 2e-5, 0, 1},
                          {false, 50 + 8e-5, -701, 0}, {false, 10 - 8e-5, -701, 0}, {true, 20 + 80, 0, 3},
                          {true, 20 - 40, 0, 3},       {true, 10 - 40, 0, 6},       {true, 50 + 40, 0, 1},
                          {true, 20 + 4e12, 0, 3},     {true, kNaN, -700, 0},       {true, kInfinity, -700, 0}};
    const Console console;
    for (const Case& c : cases) {
        CamPoint point;
        EXPECT_EQ(mcCamTableEval(camProfileOf({1, 2, c.periodic, master, slave}), c.x, point), c.code) << c.x;
        EXPECT_NEAR(point.value, c.value, 1e-12) << c.x;
    }
    // Near 1e300 neighbouring doubles lie much further apart than a period, so no exact position
    // can be expected, only one inside the table.
    CamPoint point;
    EXPECT_EQ(mcCamTableEval(camProfileOf({1, 2, true, master, slave}), -1e300, point), 0);
    EXPECT_TRUE(point.value >= 1 && point.value <= 6);
    EXPECT_EQ(console.text, "");
}

// The last argument goes in as a guess and comes back as the interval that was found. The guesses
// run past both ends of the intervals 0 to 39.
TEST(CamEvaluation, FindsTheIntervalFromAnyGuess) {
    Row master;
    for (int i = 0; i <= 40; ++i)
        master.push_back(i * i);
    for (int guess = -2; guess < 44; ++guess) {
        for (int expected = 0; expected < 40; ++expected) {
            // An inner point belongs to the interval on its left: 9.5 and 16 must both give
            // interval 3, which spans 9 to 16.
            for (const double x : {master[expected] + 0.5, master[expected + 1]}) {
                int interval = guess;
                CamPoint point;
                mcCamTableEval(camProfileOf({1, 40, false, master, master}), x, point, &interval);
                ASSERT_EQ(interval, expected) << x << " from " << guess;
            }
        }
    }
}

// These tables skip the check, so the evaluation itself has to notice what does not fit. Three
// intervals over three points, for example, would need a fourth point.
TEST(CamEvaluation, DoesNotTrustATableThatWasNotChecked) {
    const Row three = {0, 1, 2};
    const Row falling = {2, 1, 0};
    const std::pair<CamTable, int> cases[] = {
        {{5, 2, false, {}, {}}, -720},         {{1, 0, false, three, three}, -700},
        {{1, 3, false, three, three}, -700},   {{2, 1e300, false, three, three}, -700},
        {{4, 2, false, three, three}, -700},   {{2, 2, false, {}, three}, -700},
        {{1, 2, false, falling, three}, -700},
    };
    const Console console;
    for (const auto& pair : cases) {
        CamPoint point;
        EXPECT_EQ(mcCamTableEval(camProfileOf(pair.first), 0.5, point), pair.second) << "case " << &pair - cases;
    }
}

constexpr const char* kDone = "table:2";
constexpr const char* kError = "table:4";
constexpr const char* kErrorId = "table:5";
constexpr const char* kReference = "table:6";

// Two quintic intervals of width 1: a straight line, and then the given polynomial.
Params lineThen(const Row& second, bool periodic = false) {
    // Six coefficients per interval, lowest power first, counted from the interval's own start.
    // This line ends at position 1 with velocity 1 and acceleration 0, which a second interval
    // beginning 1, 1, 0 continues smoothly.
    Row coefficients = {0, 1, 0, 0, 0, 0};
    coefficients.insert(coefficients.end(), second.begin(), second.end());
    return {{"camType", 4}, {"periodic", periodic}, {"mValues", Row{0, 2}}, {"sValues", coefficients}};
}

TEST(CamTableSelect, GivesEachFaultItsCodeAndMessage) {
    struct Case {
        Params changes;
        int code;
        std::vector<std::string> messages = {};
    };
    // The code -1 is a warning that leaves the table usable: {1, 1, 2} starts with acceleration 2
    // * 2 = 4 after 0. If {1, 1, 0, 1} is to close, it ends at position 3 and velocity 4 instead
    // of 0 and 1, and -700 outweighs the warning. An intervalCount of 2.5 counts as 2, hence 3
    // values or 12 coefficients.
    const Case cases[] = {
        {{}, 0},
        {{{"camType", 1.5}}, -106},
        {{{"intervalCount", 1}}, -106},
        {{{"intervalCount", kInfinity}}, -106},
        {{{"periodic", Row{}}}, -106},
        {{{"mValues", Row{3, 3}}}, -106},
        {{{"sValues", Row{0, kNaN, 1}}}, -106},
        {{{"intervalCount", 2.5}}, -213, {"invalid sValues array (size=3, expected=3)"}},
        {{{"camType", 4}, {"intervalCount", 2.5}, {"sValues", Row(15, 0)}},
         -213,
         {"invalid sValues array (size=15, expected=12)"}},
        {{{"mValues", Row{0, 1, 2}}}, -213, {"invalid mValues array (size=3, expected=2)"}},
        {{{"camType", 1}}, -213, {"invalid mValues array (size=2, expected=3)"}},
        {{{"camType", 1}, {"mValues", Row{0, 2, 1, 3}}},
         -106,
         {"invalid mValues array (size=4, expected=3)",
          "invalid mValues array (mValues[1]=2.000000, mValues[2]=1.000000)"}},
        {{{"periodic", true}, {"mValues", Row{0, 2}}, {"sValues", Row{0, 1, 3}}},
         -700,
         {"step in position (interval=cycle, pos1=0.000000, pos2=3.000000)",
          "step in velocity (interval=cycle, vel1=1.000000, vel2=2.000000)"}},
        {lineThen({2, 3, 0, 0, 0, 0}), -700, {"step in position (interval=0, pos1=1.000000, pos2=2.000000)"}},
        {lineThen({1, 3, 0, 0, 0, 0}), -700, {"step in velocity (interval=0, vel1=1.000000, vel2=3.000000)"}},
        {lineThen({1, 1, 2, 0, 0, 0}), -1, {"step in acceleration (interval=0, acc1=0.000000, acc2=4.000000)"}},
        {lineThen({1, 1, 0, -20, 30, -12}, true), 0},
        {lineThen({1, 1, 0, -8, 6, 0}, true),
         -1,
         {"step in acceleration (interval=cycle, acc1=24.000000, acc2=0.000000)"}},
        {lineThen({1, 1, 0, 1, 0, 0}, true),
         -700,
         {"step in position (interval=cycle, pos1=3.000000, pos2=0.000000)",
          "step in velocity (interval=cycle, vel1=4.000000, vel2=1.000000)",
          "step in acceleration (interval=cycle, acc1=6.000000, acc2=0.000000)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        Rig rig(0.02);
        rig.model.add("table", "MCK_CamTableSelect", {0, 0, rig.model.from(0.01)}, camTable(c.changes));
        rig.model.add("cam", "MC_CamIn", {rig.master, rig.slave, kReference});
        size_t printedBeforeExecute = 0;
        // A faulty table also prints at the start and in the first step. The length reached before
        // step 10, where Execute rises, cuts that off, so the comparison below sees the messages
        // of Execute alone.
        rig.model.afterStep = [&](size_t step, const Log& log) {
            if (step < 10)
                printedBeforeExecute = log.console.size();
        };
        const Log log = rig.model.run();
        std::string expected;
        for (const std::string& message : c.messages)
            expected += "MC_CamTableSelect: " + message + "\n";
        EXPECT_EQ(log.console.substr(printedBeforeExecute), expected);
        const bool valid = c.code > -100;
        EXPECT_EQ(log[kErrorId].back(), c.code);
        EXPECT_EQ(firstSet(log[kDone]), valid ? 10 : kNever);
        EXPECT_EQ(firstSet(log[kError]), valid ? kNever : 10);
        EXPECT_EQ(firstSet(log[kReference]), valid ? 10 : kNever);
        // Without a published reference the cam block reports -720, so a refused table does not
        // reach its user.
        EXPECT_EQ(log["cam:7"].back(), valid ? 0 : -720);
    }
}

TEST(CamTableSelect, ReportsAFaultyTableAtTheStartAndOnceMoreInTheFirstStep) {
    Model model(0.01);
    model.add("table", "MCK_CamTableSelect", {}, camTable({{"camType", 1}}));
    const Log log = model.run();
    EXPECT_EQ(log.timesPrinted("invalid mValues"), 2U);
    EXPECT_EQ(log[kErrorId][0], -213);
}

TEST(CamTableSelect, WithdrawsAnEditedTableUntilExecuteRisesAgain) {
    Model model(0.1);
    // Execute is on from step 0 to 9, from 50 to 69 and from 80 on, so it rises at 0, 50 and 80.
    // The edits fall at steps 20, 30 and 60.
    model.add("table", "MCK_CamTableSelect", {1.5, 2.5, model.steps({0, 0.01, 0.05, 0.07, 0.08}, {1, 0, 1, 0, 1})},
              camTable());
    model.setParam(0.02, "table", "sValues", "[1 2]");
    model.setParam(0.03, "table", "sValues", "[1 2 3]");
    model.setParam(0.06, "table", "periodic", "on");  // the table does not close, which shows at the next Execute
    const Log log = model.run();
    EXPECT_EQ(firstEqual(log[kReference], 0), 20U);
    // The table has had the right size again since step 30, but the code stays until Execute
    // rises.
    EXPECT_EQ(log[kErrorId][49], -213);
    EXPECT_EQ(firstSet(log[kReference], 20), 50U);
    // Switching periodic on at step 60 leaves the reference in place. The cycle is checked when
    // Execute rises at 80, and the reference goes then.
    EXPECT_EQ(firstEqual(log[kReference], 0, 50), 80U);
    EXPECT_EQ(firstSet(log[kError]), 80U);
    EXPECT_EQ(log["table:0"].back(), 1.5);
    EXPECT_EQ(log["table:1"].back(), 2.5);
}

}  // namespace
}  // namespace qor::test
