// diffilt and shaper4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "tests/support/linearSystem.hpp"

namespace qor::test {
namespace {

using std::numbers::pi;

// Multiplied out from its roots, the lowest power first and without the highest.
Row butterworth(int order) {
    // Order 2 has its roots at 135 and 225 degrees on the unit circle and gives 1 and 1.414, the 1
    // of the highest power being left out.
    std::vector<std::complex<double>> product = {1};
    for (int root = 0; root < order; ++root) {
        // The new 0 in front multiplies the product by the variable; the loop then subtracts the
        // root times the old product. It must run upwards, so that product[power + 1] still holds
        // its old value.
        product.insert(product.begin(), 0);
        for (size_t power = 0; power + 1 < product.size(); ++power)
            product[power] -= std::polar(1.0, pi * (2 * root + order + 1) / (2 * order)) * product[power + 1];
    }
    Row coefficients;
    // The roots are real or come in conjugate pairs, so the imaginary parts are only rounding.
    for (int power = 0; power < order; ++power)
        coefficients.push_back(product[power].real());
    return coefficients;
}

TEST(Diffilt, EqualsTheSampledResponseOfItsPrototype) {
    constexpr double kBandwidth = 100;
    const Column signal = randomColumn(202, 1);
    for (const int orderGiven : {-1, 3, 4, 5, 6, 7, 8, 9, 12}) {
        // The block limits the order to 2 to 10, so -1 must act as 2 and 12 as 10.
        const int order = std::clamp(orderGiven, 2, 10);
        Model model(0.2);
        // The filter time is chosen to give the same bandwidth at every order: 0.1 for order 3 and
        // 10 for order 6.
        model.add("f", "diffilt", {model.sequence(signal)},
                  {{"order", orderGiven}, {"filterTime", kStep * std::pow(kBandwidth, order / 3.0)}});
        const Log log = model.run();
        const Row denominator = butterworth(order);
        for (int derivative = 0; derivative < 6; ++derivative) {
            const Column& actual = log.output("f", derivative);
            // A filter of this order has no derivative of its own order or higher, and those
            // outputs must be exactly 0.
            if (derivative >= order) {
                EXPECT_EQ(countSet(actual), 0U);
                continue;
            }
            // The prototype runs in time scaled by the bandwidth, with a step of 100 * 0.001 =
            // 0.1. Each derivative therefore needs one factor of the bandwidth to return to real
            // time.
            Row numerator(derivative);
            for (const double coefficient : denominator)
                numerator.push_back(coefficient * std::pow(kBandwidth, derivative));
            Column expected = exactResponse(companionForm(numerator, denominator), {signal}, kBandwidth * kStep)[0];
            // The signal has 202 samples and the log 201 steps. The derivatives are one sample
            // ahead of the filtered value, so they lose the first sample and the value loses the
            // last.
            expected.erase(derivative == 0 ? expected.end() - 1 : expected.begin());
            EXPECT_LT(relativeError(actual, expected), 1e-11) << order << ' ' << derivative;
        }
    }
}

// A NaN time gives way to the last finite one; a time that is not positive gives zeros.
TEST(Diffilt, ARedesignAtRestMovesNothingAndAnInvalidTimeGivesZeros) {
    Model model(4);
    model.add("f", "diffilt", {1234.5}, {{"order", 7}, {"filterTime", 50}});
    model.setParam(3, "f", "filterTime", "51");
    model.setParam(3.2, "f", "order", "10");
    model.setParam(3.4, "f", "filterTime", "NaN");
    model.setParam(3.5, "f", "filterTime", "-1");
    model.setParam(3.6, "f", "filterTime", "1e300");
    const Log log = model.run();
    // Starts one step before the first redesign, when the filter has settled. Only while the time
    // is -1, in steps 3500 to 3599, does the first output leave 1234.5.
    for (size_t k = 2999; k < log.size(); ++k)
        for (int port = 0; port < 6; ++port)
            ASSERT_NEAR(log.output("f", port)[k], port > 0 || (k >= 3500 && k < 3600) ? 0 : 1234.5, 1e-9) << k;
    EXPECT_EQ(log.timesPrinted("assertion failed"), 1U);
}

const Params kShaper = {{"omega", 10}, {"zeta", 0},     {"design", 1},  {"shaperType", 1},
                        {"phase", 0},  {"ratio1", 0.4}, {"ratio2", 0.3}};

TEST(Shaper4, HasUnitGainAndLeavesTheVibrationOfItsDesign) {
    struct Case {
        Params changes;
        double damping, vibration;
    };
    std::vector<Case> cases;
    // Types 5 to 7 leave a vibration of 1, 2 and 5 percent by design; the others cancel it
    // completely.
    const Row vibrations = {0, 0, 0, 0, 0.01, 0.02, 0.05, 0, 0, 0};
    for (int type = 1; type <= 10; ++type)
        cases.push_back({{{"shaperType", type}}, type <= 4 ? 0.1 : 0, vibrations[type - 1]});
    for (const double phase : {-1.0, -0.9, -0.75, -0.3, 0.0, 0.5, 0.75, 0.8, 3.0})
        cases.push_back({{{"design", 0}, {"phase", phase}}, 0.1, 0});
    cases.push_back({{{"design", 0}, {"ratio1", 1}, {"ratio2", -1}}, 0.1, 0});

    for (const auto& [changes, damping, vibration] : cases) {
        Model model(2);
        model.add("s", "shaper4", {model.during(0, kStep)}, with(with(kShaper, changes), {{"zeta", damping}}));
        const Log log = model.run();
        // The pole of a mode with frequency 10 and the given damping.
        const std::complex<double> pole(-damping * 10, 10 * std::sqrt(1 - damping * damping));
        double gain = 0;
        std::complex<double> excitation;
        for (size_t k = 0; k < log.size(); ++k) {
            gain += log["s:0"][k];
            // The input is a pulse of one step, so the output is the impulse response. Weighted
            // with the pole and summed, it gives the vibration that the shaper leaves in the mode,
            // 0 if the pulses cancel.
            excitation += log["s:0"][k] * std::exp(-pole * (static_cast<double>(k) * kStep));
            ASSERT_GT(log["s:0"][k], -1e-12) << changes.back().value.toml;
        }
        EXPECT_NEAR(gain, 1, 1e-12);
        EXPECT_NEAR(std::abs(excitation), vibration, 1e-4) << changes.back().value.toml;
        EXPECT_EQ(log.console, "");
    }
}

TEST(Shaper4, InterpolatesBetweenSamplesAndComplainsOfAnUnknownType) {
    Model model(0.8, 0.1);
    model.add("s", "shaper4", {16}, with(kShaper, {{"omega", 4 * pi}, {"shaperType", 11}}));
    const Log log = model.run();
    // Half a period is 0.25 s, or 2.5 samples. Pulses of 2, 6, 6 and 2 fall at samples 0, 2.5, 5
    // and 7.5, and one between two samples is split evenly: 2 to 5 to 8, then 14 to 15 to 16.
    EXPECT_LT(largestDifference(log["s:0"], {2, 2, 5, 8, 8, 14, 14, 15, 16}), 1e-12);
    // One more than the nine samples.
    EXPECT_EQ(log.timesPrinted("assertion failed"), 10U);
}

// When the mode is usable again, the longest shaper reaches back to before the start.
TEST(Shaper4, KeepsItsOutputWhileThereIsNoShaper) {
    // The first frequency makes the three half periods 10000.01 s long, which is just too much;
    // the 0.00094248 set later makes them 9999.97 s and is accepted.
    const Params bad = {
        {"omega", 3 * pi / 10000.01}, {"omega", 1e-300}, {"omega", 0}, {"omega", -1}, {"omega", kNaN}, {"zeta", 1},
        {"zeta", -0.99999999}};
    for (const Setting& setting : bad) {
        Model model(10002, 1);
        model.add("s", "shaper4", {8}, with(kShaper, {{"shaperType", 3}, setting}));
        model.setParam(2, "s", "zeta", "0");
        model.setParam(2, "s", "omega", "0.00094248");
        model.setParam(10002, "s", "omega", "0");
        const Log log = model.run();
        EXPECT_EQ(firstSet(log["s:0"]), 2U) << setting.value.toml;
        // Only the first pulse, an eighth of the input 8, reaches samples since the start; the
        // later ones still find zeros.
        EXPECT_EQ(log["s:0"][2], 1);
        EXPECT_DOUBLE_EQ(log["s:0"].back(), 8);
        // The flag is up in steps 0 and 1 and again in the last step, where the frequency goes
        // back to 0 and the output stays at 8.
        EXPECT_EQ(countSet(log["s:1"]), 3U);
        EXPECT_EQ(log.console, "");
    }
}

}  // namespace
}  // namespace qor::test
