// harmscan.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "tests/support/linearSystem.hpp"

namespace qor::test {
namespace {

using std::numbers::pi;

// Runs the harmscan block "h" in short models and compares its outputs with results obtained
// another way: a directly summed transform, the known amplitudes of a made-up signal, and the
// steps at which its status outputs change. The tests start from these settings and override some
// with with(). A sequence feeds one sample per step of 1 ms, so an index into a log is also an
// index into the signal.
const Params kFiveHertz = {{"frequency", 5}, {"periods", 2}, {"harmonics", 1},
                           {"inHertz", 1},   {"phase", 1},   {"list", Row{}}};

double element(const Log& log, int port, int index, size_t step) {
    return log["h:" + std::to_string(port) + '[' + std::to_string(index) + ']'][step];
}

// Sums over the `length` samples that end with `last`, with the phase counted from the oldest:
// last 10004 and length 10000 cover samples 5 to 10004. The factor 2 / length makes a cosine over
// whole periods give its own amplitude. Length 0 skips the loop and gives 0.
std::complex<double> summedTransform(const Column& signal, size_t last, int length, double hertz) {
    std::complex<double> sum;
    for (int q = 0; q < length; ++q)
        sum += signal[last + 1 - length + q] * std::polar(2.0 / length, -2 * pi * hertz * kStep * q);
    return sum;
}

TEST(Harmscan, ArraysEqualTheSummedTransformAcrossRenewals) {
    // The first window is cut from three periods to two, and is then the longest possible. 600 Hz is out of reach.
    const Row hertz = {0.2, 7, 600, 130};
    // Window lengths in steps. At 0.2 Hz a period has 5000 steps, so two make 10000; three periods
    // of 7 Hz are 428.6 steps, rounded to 429, and three of 130 Hz are 23.1, rounded to 23. The 0
    // makes the expected values of 600 Hz 0.
    const int lengths[] = {10000, 429, 0, 23};
    const Column signal = randomColumn(31001, 1);
    Model model(31);
    model.add("h", "harmscan", {model.sequence(signal)},
              with(kFiveHertz, {{"frequency", 0.2}, {"periods", 3}, {"harmonics", 0}, {"list", Row{7, 600, 130}}}));
    for (const char* port : {"h:2", "h:3", "h:4", "h:5"})
        model.logArray(port, 6, -2);
    const Log log = model.run();

    EXPECT_EQ(firstEqual(log["h:7"], 0), 10004U);
    EXPECT_EQ(countSet(log["h:6"]), 10004U);
    EXPECT_EQ(element(log, 2, -2, 0), 80);
    EXPECT_FALSE(log.asserted());
    for (const size_t step : {10004, 10005, 15000, 20002, 20003, 20004, 30003, 30004, 31000}) {
        for (int index = 0; index < 4; ++index) {
            const std::complex<double> expected = summedTransform(signal, step, lengths[index], hertz[index]);
            EXPECT_NEAR(element(log, 2, index, step), std::abs(expected), 1e-11);
            // The tolerance is wider because an error in the sum is divided by its magnitude and
            // then multiplied by 57.3 for degrees.
            EXPECT_NEAR(element(log, 3, index, step), std::arg(expected) * 180 / pi, 1e-7);
            EXPECT_NEAR(element(log, 4, index, step), expected.real(), 1e-11);
            EXPECT_NEAR(element(log, 5, index, step), expected.imag(), 1e-11);
        }
    }
}

TEST(Harmscan, MeasuresDistortionAndRecoversFromABadSample) {
    Column signal;
    for (int k = 0; k <= 4000; ++k)
        signal.push_back(3 * std::cos(2 * pi * 5 * k * kStep) + 0.3 * std::sin(2 * pi * 15 * k * kStep));
    // Lies between the two steps checked below. The window has 6 * 200 = 1200 steps, so at step
    // 4000 it no longer reaches back to this sample.
    signal[1300] = kNaN;
    Model model(4);
    model.add("h", "harmscan", {model.sequence(signal)},
              with(kFiveHertz, {{"frequency", 10 * pi}, {"inHertz", 0}, {"periods", 6}, {"harmonics", 3}}));
    const Log log = model.run();
    for (const size_t step : {1204, 4000}) {
        EXPECT_NEAR(log["h:0"][step], 3, 1e-10);
        // The part at 15 Hz, the third harmonic, has amplitude 0.3 against 3, which is 10 percent.
        EXPECT_NEAR(log["h:1"][step], 10, 1e-9);
    }
    // A and B are the cosine and sine of 2 * pi / 100, the turn per step at 10 Hz, the second
    // harmonic. Six periods of 100 steps give M = 600, after which the angle is back at a whole
    // turn: C = 1, D = 0.
    EXPECT_EQ(log.timesPrinted("HARMSCAN(1): A=0.998027, B=0.062791, C=1.000000, D=0.000000, M=600.000000\n"), 4U);
}

TEST(Harmscan, AFirstFrequencyThatCannotBeAnalysedFailsUntilAReset) {
    // 501 Hz is above half the sampling rate of 1000 Hz, and one period of 0.09 Hz takes 11111
    // steps, more than the longest window of 10000.
    for (const Setting& bad : Params{{"frequency", 501}, {"frequency", 0.09}, {"frequency", kNaN}, {"periods", 0}}) {
        Model model(1);
        model.add("h", "harmscan", {1, model.during(0.2, 0.3)}, with(kFiveHertz, {bad, {"harmonics", 20}}));
        // The setting is corrected at step 100, but the status changes only once the second input
        // has been set and has fallen again at step 300.
        model.setParam(0.1, "h", bad.name, bad.name == "periods" ? "2" : "5");
        const Log log = model.run();
        EXPECT_EQ(log["h:7"][0], -106);
        EXPECT_EQ(firstEqual(log["h:7"], -8), 300U);
        // Two periods of 5 Hz are 400 steps, which counted from step 300 end at 700.
        EXPECT_EQ(firstEqual(log["h:6"], 0), 701U);
        EXPECT_EQ(log.timesPrinted("HARMSCAN("), 16U);
    }
}

TEST(Harmscan, AFrequencyThatIsDisabledDuringTheRunShowsNothing) {
    Model model(1);
    model.add("h", "harmscan", {model.sequence(randomColumn(1000, 2))},
              with(kFiveHertz, {{"harmonics", 0}, {"list", 50}}));
    // Takes effect at step 900 and is above the 500 Hz limit. The value at step 899 must not be 0,
    // or the 0 afterwards would prove nothing.
    model.setParam(0.9, "h", "list", "600");
    for (const char* port : {"h:2", "h:3", "h:4", "h:5"})
        model.logArray(port, 2);
    const Log log = model.run();
    for (int port = 2; port <= 5; ++port) {
        EXPECT_NE(element(log, port, 1, 899), 0) << port;
        EXPECT_EQ(element(log, port, 1, 900), 0) << port;
    }
}

}  // namespace
}  // namespace qor::test
