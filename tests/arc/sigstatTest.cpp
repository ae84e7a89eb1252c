// sigstat.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/linearSystem.hpp"

namespace qor::test {
namespace {

// Lets sigstat reduce windows of samples to one number for each signal and compares it with values
// worked out here. statistics() fills in the whole list of settings, of which the tests vary the
// number of signals, the type for each signal and the window length. A result stays on its output
// until the next window is full.
Params statistics(double signals, const Row& types, double window) {
    return {{"signals", signals}, {"unused1", 0},      {"unused2", ""},     {"type1", types[0]},
            {"type2", types[1]},  {"type3", types[2]}, {"type4", types[3]}, {"window", window},
            {"trendCycle", 2},    {"unused9", 0},      {"unused10", 0},     {"unused11", Row{}}};
}

// The windows are 2, 1, 6 and, after a reset has dropped the 50, 4, 4, 4.
TEST(Sigstat, ReducesEachWindowOfTheSamplesTaken) {
    const struct {
        double type, window, first, second;
    } cases[] = {{1, 3, 6, 4},   {2, 3, 1, 4}, {3, 3, 6, 4},   {4, 3, 9, 12},
                 {5, 3, 3, 4},   {7, 3, 7, 0}, {1, 2.5, 0, 0}, {6, 3, std::sqrt(7), 0},
                 {5, 2.5, 3, 4}, {7, 1, 0, 0}};
    for (const auto& [type, window, first, second] : cases) {
        Model model(8, 1);
        const std::string x = model.sequence({2, 1, 99, 6, 50, 99, 4});
        // Of 3.9 signals only 3 count, so the last two outputs stay 0. The 99 in step 2 is not
        // taken. For 2, 1 and 6 the sum is 9, the mean 3, the variance (1 + 4 + 9) / 2 = 7.
        model.add("s", "sigstat", {x, x, x, x, model.sequence({1, 1, 0, 1}), model.during(5, 6)},
                  statistics(3.9, Row(4, type), window));
        const Log log = model.run();
        EXPECT_EQ(log["s:2"], (Column{0, 0, 0, first, first, first, first, first, second})) << type;
        EXPECT_EQ(countSet(log["s:3"]) + countSet(log["s:4"]), 0U);
    }
}

TEST(Sigstat, KeepsTheSpreadUnderAHugeMean) {
    Column signal = randomColumn(1000, 1);
    long double mean = 0;
    long double squares = 0;
    // The offset makes the squares about 1e16, where neighbouring doubles are 2 apart, so a plain
    // sum of squares would lose the spread. The reference takes the mean first and then sums the
    // squared differences.
    for (double& value : signal)
        mean += (value += 1e8) / 1000.0L;
    for (const double value : signal)
        squares += (value - mean) * (value - mean);
    Model model(1);
    const std::string x = model.sequence(signal);
    model.add("s", "sigstat", {x, x, x, x, 1}, statistics(9, {5, 5, 6, 7}, 1000));
    const Log log = model.run();
    EXPECT_NEAR(log["s:1"].back(), static_cast<double>(mean), 5e-7);
    EXPECT_NEAR(log["s:2"].back(), std::sqrt(static_cast<double>(squares) / 999), 1e-7);
    EXPECT_NEAR(log["s:3"].back(), static_cast<double>(squares) / 999, 1e-7);
}

TEST(Sigstat, NamesAnInvalidTypeAtEverySample) {
    Model model(2, 1);
    model.add("s", "sigstat", {5, 5, 0, 0, 1}, statistics(2, {9, 4, 0, 0}, 1));
    const Log log = model.run();
    // One complaint for each of the three samples; the other signal is still reduced, and the
    // faulty one gives 0.
    EXPECT_EQ(log.timesPrinted("SIGSTAT: Invalid processing type #9\n"), 3U);
    EXPECT_EQ(log.timesPrinted("assertion failed"), 3U);
    EXPECT_EQ(log["s:0"].back(), 0);
    EXPECT_EQ(log["s:1"].back(), 5);
}

}  // namespace
}  // namespace qor::test
