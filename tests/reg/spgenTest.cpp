// spgen.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/model.hpp"

namespace qor::test {
namespace {

// Runs a set-point generator through a table of times and values, and compares its value, segment
// and clock outputs with the course that the table implies. The shared program rises by 10 a
// second to 80 at time 8 and falls by 40 a second to 0 at time 10, so with steps of 1 s the
// expected columns can be read off it. Three segments need four points. Tests vary the inputs or
// schedule edits of the table before the run.
const Params kProgram = {{"segments", 3}, {"unit", 1}, {"times", Row{0, 4, 8, 10}}, {"values", Row{0, 40, 80, 0}}};

TEST(Spgen, InterpolatesItsPointsInEachTimeUnitAndEndsOnTheLast) {
    const Row times = {1, 1.33, 1.34, 1.35, 3.07};  // two segments fall within one step
    const Row values = {2, -1, 5, 0, 7};
    // Each unit comes with its length in seconds, and the step scales with it, so the three runs
    // give the same numbers.
    for (const auto& [unit, seconds] : {std::pair{0, 1.0}, {2, 60.0}, {3, 3600.0}}) {
        Model model(3 * seconds, 0.1 * seconds);
        model.add("s", "spgen", {1}, {{"segments", 4}, {"unit", unit}, {"times", times}, {"values", values}});
        const Log log = model.run();
        // Program time starts at the first point, 1, so steps 1 to 20 cover 1.1 to 3.0. Between
        // 1.3 and 1.4 the clock passes three points at once.
        for (size_t k = 1; k <= 20; ++k) {
            const double time = 1 + 0.1 * static_cast<double>(k);
            // The first point not before this time ends the segment. It is at least 1, as time is
            // beyond times[0], so end - 1 is a valid index.
            const size_t end = std::ranges::lower_bound(times, time) - times.begin();
            const double share = (time - times[end - 1]) / (times[end] - times[end - 1]);
            const Row expected = {values[end - 1] + share * (values[end] - values[end - 1]),
                                  static_cast<double>(end),
                                  time - times[end - 1],
                                  time - 1,
                                  3.07 - time,
                                  1,
                                  0};
            for (int port = 0; port < 7; ++port)
                ASSERT_NEAR(log.output("s", port)[k], expected[port], 1e-12) << k << ' ' << port;
        }
        // Step 21 would be time 3.1, past the last point at 3.07: the output stands for one step
        // and takes the final 7 in the next.
        EXPECT_EQ(log["s:0"][21], log["s:0"][20]);
        EXPECT_EQ(log["s:0"][22], 7);
        EXPECT_EQ(log["s:5"].back(), 1);
    }
}

// The output takes the held 100 one step after the hold begins. Released in step 2, it has 2 s
// left to the point (4, 40) and goes through 70 to 40. Released in step 4, it has no time left and
// lands on 40 in the next step, then rejoins the program at 60. The clock runs on during the hold.
TEST(Spgen, ReturnsFromAHoldByARampToTheEndOfTheSegment) {
    const struct {
        double end, firstPoint;
        Column expected;
    } cases[] = {
        {2, 4, {0, 10, 100, 70, 40, 50, 60, 70, 80, 40, 0, 0, 0}},
        {4, 4, {0, 10, 100, 100, 100, 40, 60, 70, 80, 40, 0, 0, 0}},
        {3, 3.2, {0, 12.5, 100, 100, 40, 55, 190.0 / 3, 215.0 / 3, 80, 40, 0, 0, 0}},
        {12, 4, {0, 10, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
    };
    for (const auto& [end, firstPoint, expected] : cases) {
        Model model(12, 1);
        model.add("s", "spgen", {1, model.during(1, end), 100}, with(kProgram, {{"times", Row{0, firstPoint, 8, 10}}}));
        const Log log = model.run();
        EXPECT_LT(largestDifference(log["s:0"], expected), 1e-12) << testing::PrintToString(log["s:0"]);
        // Output 5, which is 1 while the program runs, drops to 0 during the hold.
        EXPECT_EQ(log["s:5"][2], 0);
    }
}

// The jump is requested in steps 2 and 3, with the clock standing from then on, and released in step 4.
TEST(Spgen, JumpsForwardByARamp) {
    // In the first case the output goes from 20 to the 80 of point 2 within 3 s, by 20 a step. A
    // duration of 2.5 reaches 80 between steps and falls for half a step, to 60. Point 99 is taken
    // as the last, and a NaN duration as none. A point that is not ahead, or a missing
    // confirmation, lets the program go on from 20.
    const struct {
        double confirm, point, duration;
        Column fromStep4;
        double segment, remaining;  // in step 5
    } cases[] = {
        {1, 2, 3, {20, 40, 60, 80, 40, 0, 0}, 2, 4},   {1, 2, 2.5, {20, 44, 68, 60, 20, 20, 0}, 2, 3.5},
        {1, 99, 4, {20, 15, 10, 5, 0, 0, 0}, 3, 3},    {1, 1, kNaN, {20, 20, 60, 70, 80, 40, 0}, 1, 5},
        {1, 0, 3, {20, 30, 40, 50, 60, 70, 80}, 1, 7}, {0, 2, 3, {20, 30, 40, 50, 60, 70, 80}, 1, 7},
    };
    for (const auto& [confirm, point, duration, fromStep4, segment, remaining] : cases) {
        Model model(10, 1);
        model.add("s", "spgen", {1, 0, 0, model.during(2, 4), confirm, point, duration}, kProgram);
        const Log log = model.run();
        EXPECT_EQ(Column(log["s:0"].begin() + 4, log["s:0"].end()), fromStep4);
        EXPECT_EQ(log["s:1"][5], segment);
        // The elapsed time counts the wait as well: 4 s, although the program stood at time 2.
        EXPECT_EQ(log["s:3"][4], 4);
        EXPECT_EQ(log["s:4"][5], remaining);
    }
}

// Input 7 restarts the finished segment after some steps at 40. Dropping input 0 in step 9 freezes
// the output at 20, and the next start counts from the beginning. Neither start shows the 0 of the
// first point; both continue with 10.
TEST(Spgen, StartsAgainAfterARestartOrADroppedRunLevel) {
    Model model(11, 1);
    model.add("s", "spgen", {model.steps({0, 9, 10}, {1, 0, 1}), 0, 0, 0, 0, 0, 0, 1},
              with(kProgram, {{"segments", 1}}));
    EXPECT_EQ(model.run()["s:0"], (Column{0, 10, 20, 30, 40, 40, 40, 40, 10, 20, 20, 10}));
}

// The bad table is in force in steps 2 and 3, where the output stands and output 6 reports it. The
// clock stands too: step 4 gives 20, the value for time 2, and not 40. Two equal times already
// count as invalid.
TEST(Spgen, StandsStillWhileItsPointsAreInvalid) {
    const char* cases[][3] = {{"times", "[0 4 4 10]", "[0 4 8 10]"},
                              {"times", "[0 4 NaN 10]", "[0 4 8 10]"},
                              {"times", "[0 4 8 Inf]", "[0 4 8 10]"},
                              {"values", "[0 40 80]", "[0 40 80 0]"},
                              {"values", "[0 40 NaN 0]", "[0 40 80 0]"},
                              {"values", "[0 40 80 -Inf]", "[0 40 80 0]"},
                              {"segments", "0", "3"},
                              {"segments", "1e300", "3"}};
    for (const auto& [param, bad, good] : cases) {
        Model model(4, 1);
        model.add("s", "spgen", {1}, kProgram);
        model.setParam(2, "s", param, bad);
        model.setParam(4, "s", param, good);
        const Log log = model.run();
        EXPECT_EQ(log["s:0"], (Column{0, 10, 10, 10, 20})) << bad;
        EXPECT_EQ(log["s:6"], (Column{0, 0, 1, 1, 0})) << bad;
    }
}

// The edit in step 6 removes the segment that is running. The output stays at 50 for that step and
// then takes 40, the last point that remains. The values keep four entries, so a vector longer
// than needed is accepted.
TEST(Spgen, EndsWhenItsSegmentIsTakenAway) {
    Model model(7, 1);
    model.add("s", "spgen", {1}, kProgram);
    model.setParam(6, "s", "segments", "1");
    model.setParam(6, "s", "times", "[0 4]");
    EXPECT_EQ(model.run()["s:0"], (Column{0, 10, 20, 30, 40, 50, 50, 40}));
}

}  // namespace
}  // namespace qor::test
