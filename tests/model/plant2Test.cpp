// plant2z, plant2t and plant2ti.
#include <gtest/gtest.h>

#include "tests/support/linearSystem.hpp"

namespace qor::test {
namespace {

// Drives the three second-order process blocks with a random input and compares them with the
// exact response of the same transfer function, delay included. Coefficients are written in
// ascending powers of s, and the 1 in front of s² is left out of the denominator. Further tests
// disturb parameters during a run, change the dead time and compare plant2ti, which takes its
// parameters as inputs, with plant2t, which must give identical numbers.
constexpr double kTs = 0.1;
// 101 values fill a run of 10 at a step of 0.1, both ends included.
const Column kInput = randomColumn(101, 1);
// Holds the parameters of all forms at once; a case changes the few that it needs, and type picks
// the form.
const Params kGeneral = {{"type", 1}, {"K", 2},  {"tau", 0.5}, {"T1", 4}, {"T2", 0.5}, {"omega", 3},
                         {"xi", 0.2}, {"b0", 2}, {"b1", 0.3},  {"a0", 0}, {"a1", 0},   {"D", 0}};

// The delay is in steps, not in units of time. There is one input and one output, hence the single
// column and the index 0.
Column response(const Row& numerator, const Row& denominator, double delay) {
    return exactResponse(companionForm(numerator, denominator), {kInput}, kTs, delay)[0];
}

TEST(Plant2, GeneralFormFollowsTheExactResponse) {
    // "two lags" is 2·(1 + 0.5s) / ((1 + 4s)(1 + 0.5s)), which divided by 2 gives {1, 0.5} over
    // {0.5, 2.25}. An omega of 0 counts as 10, so "no frequency" has 100 and 2·0.2·10 = 4 below.
    // The type 4.7 is cut to 4. In "nearly equal" the poles lie about 3e-8 on either side of -1,
    // where formulas that divide by their distance lose their digits.
    const struct {
        const char* name;
        Params changes;
        Row numerator, denominator;
    } cases[] = {
        {"zero poles", {}, {2, 0.3}, {0, 0}},
        {"nearly equal", {{"a0", 1 - 1e-15}, {"a1", 2}}, {2, 0.3}, {1 - 1e-15, 2}},
        {"tiny a0", {{"a0", 1e-14}, {"a1", 1}}, {2, 0.3}, {1e-14, 1}},
        {"very slow", {{"a0", 2e-12}, {"a1", 3e-6}}, {2, 0.3}, {2e-12, 3e-6}},
        {"unstable", {{"a0", -1}}, {2, 0.3}, {-1, 0}},
        {"two lags", {{"type", 2}}, {1, 0.5}, {0.5, 2.25}},
        {"oscillator", {{"type", 3}}, {18, 3}, {9, 1.2}},
        {"no frequency", {{"type", 3}, {"omega", 0}}, {200, 10}, {100, 4}},
        {"integrator", {{"type", 4.7}}, {0.5, 0.25}, {0, 0.25}},
    };
    for (const auto& [name, changes, numerator, denominator] : cases) {
        for (const double delay : {0.0, 3.0, 2.25}) {
            Model model(10, kTs);
            model.add("p", "plant2z", {model.sequence(kInput)}, with(with(kGeneral, changes), {{"D", delay * kTs}}));
            const Log log = model.run();
            EXPECT_LT(relativeError(log["p:0"], response(numerator, denominator, delay)), 1e-12) << name << delay;
            EXPECT_FALSE(log.asserted());
        }
    }
}

// Every parameter of every form in turn is NaN or an infinity for one step: it gives way to its last finite value, and
// the process runs on exactly as it would have without it.
TEST(Plant2, AParameterThatIsNotFiniteForOneStepLeavesNoTrace) {
    // A dead time of 0.25 is 2.5 steps, so the delay line is in use while a parameter is
    // disturbed.
    const struct {
        const char* type;
        Params params;
    } forms[] = {
        {"plant2z", with(kGeneral, {{"a0", 1}, {"a1", 1.5}, {"D", 0.25}})},
        {"plant2z", with(kGeneral, {{"type", 3}, {"D", 0.25}})},
        {"plant2z", with(kGeneral, {{"type", 4}, {"D", 0.25}})},
        {"plant2t", {{"K", 2}, {"D", 0.25}, {"T1", 0.4}, {"T2", 0.2}}},
    };
    for (const auto& [type, params] : forms) {
        const auto run = [&](const std::string& key, const char* bad, const std::string& own) {
            Model model(3, kTs);
            model.add("p", type, {model.sequence(kInput)}, params);
            // An empty key stands for the undisturbed run.
            if (!key.empty()) {
                model.setParam(1, "p", key, bad);
                model.setParam(1 + kTs, "p", key, own);
            }
            return model.run()["p:0"];
        };
        const Column undisturbed = run("", "", "");
        // Goes through all the parameters of a form, also those that it does not use and type
        // itself. The comparison is exact, so even a change in rounding would show.
        for (const Setting& setting : params)
            for (const char* bad : {"NaN", "Inf", "-Inf"})
                EXPECT_EQ(run(setting.name, bad, setting.value.toml), undisturbed) << type << ' ' << setting.name;
    }
}

TEST(Plant2, LagsFromParametersAndFromInputs) {
    // Lags of 0.3 and 0.3 give 1/0.09 and 2/0.3. A lag of 0 or NaN counts as 0.1, so together with
    // 2 it gives 1/(0.1·2) = 5 and 2.1/0.2 = 10.5. Dead times of -1 and NaN act as 0.
    const struct {
        double deadTime, first, second;
        double delay;
        Row denominator;
    } cases[] = {
        {0.175, 0.3, 0.3, 1.75, {1 / 0.09, 2 / 0.3}},
        {-1, 0, 2, 0, {5, 10.5}},
        {kNaN, 2, kNaN, 0, {5, 10.5}},
    };
    for (const auto& [deadTime, first, second, delay, denominator] : cases) {
        Model model(10, kTs);
        const std::string u = model.sequence(kInput);
        model.add("t", "plant2t", {u}, {{"K", 3}, {"D", deadTime}, {"T1", first}, {"T2", second}});
        model.add("ti", "plant2ti", {u, 3, deadTime, first, second});
        const Log log = model.run();
        // The static gain is 3, so the numerator is three times the constant term of the
        // denominator.
        EXPECT_LT(relativeError(log["t:0"], response({3 * denominator[0]}, denominator, delay)), 1e-12);
        EXPECT_EQ(log["ti:0"], log["t:0"]);
    }
}

// The pulse has passed through the short delay; the long one shows it a second time.
TEST(Plant2, ADeadTimeThatIsRaisedReachesBackToEarlierInputs) {
    Model model(10, kTs);
    const std::string pulse = model.during(0, 0.1);
    model.add("t", "plant2t", {pulse}, {{"K", 1}, {"D", 0}, {"T1", 1}, {"T2", 1}});
    model.setParam(1, "t", "D", "5");
    model.add("ti", "plant2ti", {pulse, 1, model.from(1, 5), 1, 1});
    Column twoPulses(101);
    // The pulse in step 0 acts at once while the dead time is 0. From time 1 on it is 5, which is
    // 50 steps, so step 50 reads the input of step 0 again.
    twoPulses[0] = twoPulses[50] = 1;
    const Log log = model.run();
    EXPECT_LT(relativeError(log["t:0"], exactResponse(companionForm({1}, {1, 2}), {twoPulses}, kTs)[0]), 1e-12);
    EXPECT_EQ(log["ti:0"], log["t:0"]);
    EXPECT_EQ(log.console, "");
}

TEST(Plant2, TheDeadTimeIsCutAt997Steps) {
    for (const double deadTime : {998.0, 1e300, std::numeric_limits<double>::max()}) {
        Model model(1000, 1);
        model.add("p", "plant2ti", {1, 1, deadTime, 1, 1});
        const Log log = model.run();
        // The input is 1 from step 0 on. It leaves the delay after 997 steps, and the state needs
        // one more step to show it, hence 998. A dead time of 998 that was not cut would give 999.
        EXPECT_EQ(firstSet(log["p:0"]), 998U);
        EXPECT_EQ(log.console, "");
    }
}

TEST(Plant2, GeneralFormPrintsItsMatricesAndKeepsItsModelUnderABadType) {
    Model model(4, 1);
    // With a0 and a1 at 0 this is a double integrator, which makes the matrices easy to check. The
    // delay splits the step into 0.75 and 0.25: 0.75²/2 = 0.28125, 0.25²/2 = 0.03125, and 0.25 -
    // 0.03125 = 0.21875.
    model.add("p", "plant2z", {1}, with(kGeneral, {{"D", 0.25}, {"b1", 0}}));
    model.setParam(2, "p", "type", "5");
    const Log log = model.run();
    EXPECT_TRUE(
        log.console.starts_with("PLANT2Z, f11,f12,f21,f22: 1.000000 1.000000 0.000000 1.000000\n"
                                "PLANT2Z, g11,g12,g21,g22: 0.250000 0.218750 0.000000 0.250000\n"
                                "PLANT2Z, h11,f12,f21,f22: 0.750000 0.281250 0.000000 0.750000\n"
                                "PLANT2Z, h11,f12,f21,f22,ht: 0.250000 0.031250 0.000000 0.250000 0.250000\n"))
        << log.console;
    // The bad type is there in steps 2, 3 and 4, and each of them prints one assertion.
    EXPECT_EQ(log.timesPrinted("assertion failed"), 3U);
    // Twice the double integral of a delayed unit step is (t - 0.25)², so at time 4 the old model
    // gives 3.75².
    EXPECT_DOUBLE_EQ(log["p:0"].back(), 3.75 * 3.75);
}

}  // namespace
}  // namespace qor::test
