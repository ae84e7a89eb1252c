// pidbasic, pidalt and pidsched.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/support/linearSystem.hpp"

namespace qor::test {
namespace {

// Checks three controller blocks by placing them in small simulated models, running these and
// comparing the logged outputs with numbers worked out by hand or by a formula. Tests that cover
// several blocks loop over the type names: paramsOf or threeSets builds a complete dialog from
// shared defaults plus the changes under test, the model takes it together with the inputs, and
// run() hands back a log with a column for each output. Edits of parameters are scheduled before
// run(). The expected numbers rest on the defaults here and on the step of 0.1, so changing these
// moves results throughout.
constexpr double kTs = 0.1;
// So long a tracking time makes the tracking term vanish: 0.1 / 1e300 adds nothing to an output
// near 1. Tests that leave Tt alone can therefore keep input 3 at 0 without pulling the integral
// towards it.
constexpr double kNoTracking = 1e300;

// Type 6 is 4 + 2, proportional and integral action without the derivative. With K = 2 and Ti = 1,
// a steady error of 1 raises the output by 2 * 0.1 = 0.2 a step.
const Params kTuning = {{"type", 6}, {"reverse", 0}, {"K", 2}, {"Ti", 1},          {"Td", 0.5},
                        {"N", 4},    {"b", 1},       {"c", 1}, {"Tt", kNoTracking}};

// Puts the whole dialog of a block together, then applies the changes. The blocks differ in their
// entries and in the order of these: pidalt has a droop but no dead band or mode, and pidsched has
// the common entries first and the tuning behind the choice of sets. A name that is neither pidalt
// nor pidbasic gets the dialog of pidsched.
Params paramsOf(const std::string& type, const Params& changes = {}) {
    const Params common = {{"uMax", 1e9}, {"uMin", -1e9}, {"deadBand", 0}, {"pidMode", 1}};
    Params params = kTuning;
    const auto append = [&](const Params& more) { params.insert(params.end(), more.begin(), more.end()); };
    if (type == "pidalt") {
        // These are uMax and uMin, picked by their place in common; reordering that list would
        // hand pidalt other entries.
        append({{"droop", 0}, common[0], common[1]});
    } else if (type == "pidbasic") {
        append(common);
    } else {
        // Assigned, not appended: the copy of kTuning made above is dropped and added again
        // further down, behind the entries about sets.
        params = common;
        append({{"gainSets", 1}, {"scheduling", 1}, {"hysteresis", 1}});
        append(kTuning);
        append({{"breakpoints", Row{}}});
    }
    return with(params, changes);
}

// K / Ti is 2 in each set, so a change of set leaves the integral action as it was, while K * b is
// 2, 2 and 0 and tells the sets apart. Row(3) is three zeros. Two breakpoints part three sets.
Params threeSets(const Params& changes = {}) {
    const Params sets = {{"gainSets", 3},
                         {"type", Row{6, 6, 6}},
                         {"reverse", Row(3)},
                         {"K", Row{2, 4, 8}},
                         {"Ti", Row{1, 2, 4}},
                         {"Td", Row(3)},
                         {"N", Row(3)},
                         {"b", Row{1, 0.5, 0}},
                         {"c", Row(3)},
                         {"Tt", Row(3, kNoTracking)},
                         {"breakpoints", Row{10, 20}}};
    return with(paramsOf("pidsched", sets), changes);
}

const std::string kTypes[] = {"pidbasic", "pidalt", "pidsched"};

// For results that go through rounding; columns that must agree to the last bit are compared with
// EXPECT_EQ instead.
void expectColumn(const Column& actual, const Column& expected) {
    EXPECT_LT(largestDifference(actual, expected), 1e-12) << testing::PrintToString(actual);
}

// The output as a convolution: every change of a signal starts a step response of the continuous controller.
TEST(Pid, EqualsItsTransferFunctionForEveryChoiceOfTerms) {
    // The type is a sum of one bit for each term, so 1 to 7 covers all combinations: 5 is P and D
    // without I.
    constexpr int kP = 4;
    constexpr int kI = 2;
    constexpr int kD = 1;
    Column w = randomColumn(51, 1);
    Column y = randomColumn(51, 2);
    // The sum below begins with the change into step 1, so a jump in step 0 would be missing from
    // the expected values.
    w[0] = y[0] = 0;
    for (const std::string& block : kTypes) {
        for (int type = 1; type <= 7; ++type) {
            // Types 3 and 6 run in reverse: K stays 2 in the dialog, and reverse = 1 makes the
            // gain -2.
            const double gain = type % 3 == 0 ? -2 : 2;
            Model model(5, kTs);
            model.add("c", block, {0.25, model.sequence(w), model.sequence(y)},
                      paramsOf(block, {{"type", type}, {"reverse", gain < 0}, {"b", 0.7}, {"c", 0.4}, {"Ti", 3}}));
            Column expected(w.size(), 0.25);
            for (size_t k = 0; k < w.size(); ++k) {
                for (size_t start = 1; start <= k; ++start) {
                    const double dw = w[start] - w[start - 1];
                    const double dy = y[start] - y[start - 1];
                    const double age = static_cast<double>(k - start) * kTs;
                    // In pidalt the filter has already decayed by one step when a change arrives,
                    // so its first derivative value is exp(-0.8), about 0.45, of the height that
                    // the other blocks give.
                    const double filterAge = block == "pidalt" ? age + kTs : age;
                    expected[k] += type & kP ? gain * (0.7 * dw - dy) : 0;
                    // The trapezoid counts half a step in the step of the change itself, hence kTs
                    // / 2. The 3 is Ti.
                    expected[k] += type & kI ? gain * (dw - dy) * (age + kTs / 2) / 3 : 0;
                    // The derivative jumps to gain * 4, where 4 is N, and fades with the time
                    // constant Td / N = 0.5 / 4 = 0.125.
                    expected[k] += type & kD ? gain * (0.4 * dw - dy) * 4 * std::exp(-filterAge * 4 / 0.5) : 0;
                }
            }
            const Log log = model.run();
            EXPECT_LT(relativeError(log["c:0"], expected), 1e-12) << block << type;
            EXPECT_EQ(log.console, "");
        }
    }
}

// The set-point is 1 for 100 s against a measured 0, then -0.2. With the default tuning an
// untracked integral would grow by 2 a second to about 200 and hold the output at its limit long
// after the drop. Here each block tracks its own delayed output, and it has to leave the limit in
// step 1000, the first with the new set-point.
TEST(Pid, DoesNotWindUpAndReverseActionMirrorsDirectAction) {
    const std::pair<std::string, Params> cases[] = {
        {"pidbasic", {}}, {"pidsched", {}}, {"pidalt", {}}, {"pidalt", {{"droop", 2}}}};
    for (const auto& [block, changes] : cases) {
        Model model(110, kTs);
        const std::string w = model.steps({0, 100}, {1, -0.2});
        // The exact comparison below needs limits that mirror each other; with unequal ones the
        // two outputs would part at the limit.
        const Params params = with(paramsOf(block, changes), {{"Tt", 0.5}, {"uMax", 1}, {"uMin", -1}});
        model.add("direct", block, {0, w, 0, model.delayed("direct:0")}, params);
        model.add("reverse", block, {0, w, 0, model.delayed("reverse:0")}, with(params, {{"reverse", 1}}));
        const Log log = model.run();
        EXPECT_EQ(log["direct:0"][999], 1);
        EXPECT_LT(log["direct:0"][1000], 0.7) << block;
        for (size_t k = 0; k < log.size(); ++k)
            ASSERT_EQ(log["reverse:0"][k], -log["direct:0"][k]) << block << k;
    }
}

// Half a step of tracking towards 1 shows the gain.
TEST(Pid, TrackingGainFallsBackWhenItsTimeIsShorterThanAStep) {
    // The first case gives 10 * 0.1 / 2 = 0.5. A tracking time equal to the step still counts,
    // with a gain of 1 / 0.1 = 10; at 0.09 the expected gain is 1 and not 1 / 0.09, about 11.
    const struct {
        const char* block;
        double trackingTime, integralTime, gain;
    } cases[] = {{"pidbasic", 0.1, 2, 10},
                 {"pidbasic", 0.09, 2, 1},
                 {"pidbasic", 0, 0, 4},
                 {"pidalt", 0, 2, 0.5},
                 {"pidalt", kNaN, -1, 2}};
    for (const auto& [block, trackingTime, integralTime, gain] : cases) {
        Model model(0, kTs);
        model.add("c", block, {0, 0, 0, 1}, paramsOf(block, {{"Tt", trackingTime}, {"Ti", integralTime}}));
        EXPECT_DOUBLE_EQ(model.run()["c:0"][0], gain * kTs / 2);
    }
}

// Type 8 switches the three terms off, so input 0 alone reaches the output and shows the limits: 2
// is cut to 1 and -3 to -2. In the last step uMin is 7, above uMax, and the upper limit wins with
// 1.
TEST(Pid, LimitsAndAnInvalidType) {
    for (const std::string& block : kTypes) {
        Model model(0.4, kTs);
        model.add("c", block, {model.sequence({0, 1, 2, -3, 0}), 5},
                  paramsOf(block, {{"type", 8}, {"reverse", 1}, {"uMax", 1}, {"uMin", -2}}));
        model.setParam(0.4, "c", "uMin", "7");
        const Log log = model.run();
        const bool alt = block == "pidalt";
        EXPECT_EQ(log["c:0"], (Column{0, 1, 1, -2, 1}));
        // In pidbasic and pidsched this output is the change of the limited output, such as -2 - 1
        // = -3 in step 3. In pidalt it is the error of 5 with its sign turned by the reverse
        // action.
        EXPECT_EQ(log["c:1"], alt ? Column(5, -5) : (Column{0, 1, 0, -3, 3}));
        // In step 1 the value is exactly uMax, which pidalt already reports as limited and the
        // others do not.
        EXPECT_EQ(log[alt ? "c:2" : "c:3"], (Column{0, alt ? 1.0 : 0.0, 1, 1, 1}));
        EXPECT_EQ(log.timesPrinted("assertion failed"), block == "pidsched" ? 5U : 6U);
    }
}

// The error is 0.5, so the output starts at 2 * 0.5 + 0.05 and gains 0.1 a step. With K = 4 the
// proportional part would jump from 1 to 2; the integral absorbs that, and the step adds just the
// trapezoid (1 + 2) / 2 * 0.1 = 0.15. Setting b to 0 would take it from 2 to -2 and is absorbed
// likewise.
TEST(Pid, NewGainsMakeNoBumpWhileItIntegrates) {
    for (const std::string& block : kTypes) {
        Model model(0.3, kTs);
        model.add("c", block, {0, 1, 0.5}, paramsOf(block));
        model.setParam(0.2, "c", "K", "4");
        model.setParam(0.3, "c", "b", "0");
        expectColumn(model.run()["c:0"], {1.05, 1.15, 1.3, 1.5});
    }
    Model model(0.3, kTs);
    // Input 7 names the set: 0, 0, 2, 1. As K / Ti is the same in all three, the output must keep
    // its slope of 0.1 a step.
    model.add("c", "pidsched", {0, 1, 0.5, 0, 0, 0, 0, model.sequence({0, 0, 2, 1})}, threeSets({{"scheduling", 0}}));
    expectColumn(model.run()["c:0"], {1.05, 1.15, 1.25, 1.35});
}

// Every input in turn carries NaN or an infinity for one step: the controller takes the last finite sample in its
// place, so that with steady inputs it runs on exactly as it would have without the sample.
TEST(Pid, TakesASampleThatIsNotFiniteAsTheLastFiniteOne) {
    const Params derivative = {{"type", 7}, {"Td", 0.5}, {"Tt", 1}};
    for (const std::string& block : kTypes) {
        const Params params = block == "pidsched" ? threeSets({{"scheduling", 0}}) : paramsOf(block, derivative);
        const int ports = block == "pidalt" ? 6 : block == "pidbasic" ? 7 : 9;
        for (const bool manual : {false, true}) {
            // One value for each input of the largest block; the smaller ones take the front of
            // the row. Entry 7 keeps pidsched on set 1.
            const Row steady = {0.2, 1, 0.4, 0, 0.3, manual ? 1.0 : 0.0, 0, 1, 15};
            const auto run = [&](int badPort, double bad) {
                Model model(1, kTs);
                Inputs inputs(steady.begin(), steady.begin() + ports);
                inputs[3] = model.delayed("c:0");
                // Two good steps come first, so that a last finite sample exists when the bad one
                // arrives in step 2.
                if (badPort >= 0)
                    inputs[badPort] = model.sequence({steady[badPort], steady[badPort], bad, steady[badPort]});
                model.add("c", block, inputs, params);
                return model.run();
            };
            const Log undisturbed = run(-1, 0);
            for (int port = 0; port < ports; ++port)
                for (const double bad : {kNaN, kInfinity, -kInfinity}) {
                    if (port == 3)
                        continue;  // the own output, delayed
                    const Log disturbed = run(port, bad);
                    for (const auto& [name, column] : undisturbed.columns)
                        EXPECT_EQ(disturbed[name], column) << block << " port " << port << ' ' << bad << name;
                }
        }
    }
}

// As the host reads it.
std::string textOfNumber(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Inf" : "-Inf";
    std::ostringstream text;
    // Six significant digits, the default of a stream, keep these tuning values exact. A value
    // with more digits would come back rounded and spoil the comparison.
    text << value;
    return text.str();
}

// A tuning value that is set to NaN or an infinity for one step gives way to its last finite value (in pidsched, the
// element of the active set), so that the controller runs on exactly as it would have without it.
TEST(Pid, TakesAParameterThatIsNotFiniteAsTheLastFiniteOne) {
    const struct {
        const char* key;
        double value;  // of every set
    } tuning[] = {{"K", 2}, {"Ti", 1}, {"Td", 0.5}, {"N", 4}, {"b", 0.5}, {"c", 0.8}, {"Tt", 1}};
    constexpr int kActiveSet = 1;
    for (const std::string& block : kTypes) {
        const bool sets = block == "pidsched";
        Params params = sets ? threeSets({{"scheduling", 0}, {"type", Row(3, 7)}}) : paramsOf(block, {{"type", 7}});
        // All sets get the same value, because the second edit in run writes that one value back
        // to the whole row; with the differing values of threeSets it would change the other sets.
        for (const auto& [key, value] : tuning)
            params = sets ? with(params, {{key, Row(3, value)}}) : with(params, {{key, value}});
        // NaN for K gives "[2 NaN 2]" with sets and "NaN" without.
        const auto textOf = [sets](double element, double value) {
            const std::string text = textOfNumber(element);
            return sets ? '[' + textOfNumber(value) + ' ' + text + ' ' + textOfNumber(value) + ']' : text;
        };
        const auto run = [&](const char* key, double value, double bad) {
            Model model(1, kTs);
            Inputs inputs = {0.2, model.sequence({0, 1, 2, 2, 3}), 0.4, model.delayed("c:0"), 0, 0, 0, kActiveSet};
            // Cuts the list to the inputs that the block has; the set number at index 7 stays for
            // pidsched alone.
            inputs.resize(block == "pidalt" ? 6 : sets ? 8 : 7, 0.0);
            model.add("c", block, inputs, params);
            // A bad value of 0 stands for no edit at all. NaN gets through as well, since NaN != 0
            // is true.
            if (bad != 0) {
                model.setParam(0.3, "c", key, textOf(bad, value));
                model.setParam(0.4, "c", key, textOf(value, value));
            }
            return model.run();
        };
        const Log undisturbed = run("K", 0, 0);
        for (const auto& [key, value] : tuning)
            for (const double bad : {kNaN, kInfinity, -kInfinity}) {
                const Log disturbed = run(key, value, bad);
                for (const auto& [name, column] : undisturbed.columns)
                    EXPECT_EQ(disturbed[name], column) << block << ' ' << key << " = " << bad << ": " << name;
            }
    }
}

// Any value but 0 is manual, and a type outside 1..7 is refused with the assertion message.
TEST(Pid, ManualModeAndTheTypesThatAreRefused) {
    // The output has to be exactly -7, input 4, without the 0.2 of input 0 added to it.
    for (const std::string& block : kTypes) {
        for (const double manual : {-1.0, 0.5, 1e300}) {
            Model model(0.2, kTs);
            model.add("c", block, {0.2, 1, 0, 0, -7, manual}, paramsOf(block));
            EXPECT_EQ(model.run()["c:0"], Column(3, -7)) << block << " manual = " << manual;
        }
        // The nearest whole numbers outside the valid range. The output stays at input 0, although
        // the set-point of 1 would otherwise add a proportional part of 2.
        for (const double type : {0.0, 8.0}) {
            Model model(0.2, kTs);
            model.add("c", block, {0.2, 1}, paramsOf(block, {{"type", type}}));
            const Log log = model.run();
            EXPECT_TRUE(log.asserted()) << block << " type " << type;
            EXPECT_EQ(log["c:0"], Column(3, 0.2)) << block << " type " << type;
        }
    }
}

// A filter ratio that is not positive switches the derivative off: a step of the set-point leaves P alone.
TEST(Pid, NoDerivativeWithoutAPositiveFilterRatio) {
    // Type 5 is P and D. The set-point steps in step 2, and the output goes straight to K * 1 = 2;
    // a live derivative would add a peak there that fades afterwards.
    for (const std::string& block : kTypes)
        for (const double ratio : {0.0, -4.0}) {
            Model model(1, kTs);
            const bool sets = block == "pidsched";
            model.add("c", block, {0, model.from(0.2), 0},
                      paramsOf(block, {{"type", 5}, {"N", sets ? Value(Row{ratio}) : Value(ratio)}}));
            EXPECT_EQ(model.run()["c:0"], (Column{0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2})) << block << " N = " << ratio;
        }
}

// In manual mode the integrand draws the output towards the tracked value with the time constant 2.6 Ts; the first
// automatic step takes half of the last manual integrand into its trapezoid.
TEST(Pid, ManualTrackingTakesATimeConstantOf26Steps) {
    // Type 2 is the integral alone, and with an error of 0 nothing but tracking moves it. The gap
    // of 2 opens in step 2, the last manual one, so it is still whole in the integrand when step 3
    // turns automatic: 5 + 2 / 5.2, about 5.385.
    constexpr double kGap = 2;
    for (const char* block : {"pidbasic", "pidsched"}) {
        Model model(0.4, kTs);
        model.add("c", block, {0, 0, 0, model.sequence({3, 3, 3 + kGap}), -7, model.during(0, 0.3)},
                  paramsOf(block, {{"type", 2}}));
        const Column u = model.run()["c:0"];
        EXPECT_NEAR(u[3], 3 + kGap + kGap / (2 * 2.6), 1e-12) << block;
    }
}

// The proportional part is 2 * (0.3 - 1) = -1.4 and input 0 adds 0.5, so the integral must stand
// at 5.9 on release for the output to stay at 5. The error is 0, and nothing moves it afterwards.
TEST(Pidbasic, LeavesManualModeWithoutABump) {
    Model model(1, kTs);
    model.add("c", "pidbasic", {0.5, 1, 1, model.delayed("c:0"), 5, model.during(0, 0.5)},
              paramsOf("pidbasic", {{"type", 7}, {"b", 0.3}, {"c", 0}, {"Tt", 1}}));
    expectColumn(model.run()["c:0"], Column(11, 5));
}

// The integrand is 2 for an error of 1, which lies on the edge of the dead band and still counts,
// and 0 for 0.9. So the positional output gains 0.1, 0.2, then (2 + 0) / 2 * 0.1 = 0.1, then
// nothing. Step 4 is held although the error is back at 1, and step 5 starts again with half a
// trapezoid.
TEST(Pidbasic, DeadBandHoldAndIncrementalMode) {
    Model model(0.5, kTs);
    const Inputs inputs = {0, model.sequence({1, 1, 0.9, 0.9, 1}), 0, 0, 0, 0, model.during(0.4, 0.5)};
    const Params params = paramsOf("pidbasic", {{"type", 2}, {"deadBand", 1}});
    model.add("positional", "pidbasic", inputs, params);
    model.add("incremental", "pidbasic", inputs, with(params, {{"type", 6}, {"pidMode", 4}, {"uMax", 1}}));
    const Log log = model.run();
    expectColumn(log["positional:0"], {0.1, 0.3, 0.4, 0.4, 0.4, 0.5});
    // Twice the set-point, above the uMax of 1: in this mode the limit does not act on output 0.
    expectColumn(log["incremental:0"], {2, 2, 1.8, 1.8, 2, 2});
    expectColumn(log["incremental:1"], log["positional:1"]);
    EXPECT_EQ(log["incremental:3"], (Column{0, 0, 1, 1, 0, 0}));
}

TEST(Pidalt, DroopSetsTheStaticGainAndManualModeOnlySwitches) {
    // A droop of 25 settles at 100 / 25 = 4 for an error of 1. At 50 the quotient is 2, no more
    // than K, and the integral never settles: 2 + 2 * 200.05 = 402.1. That all 200 s count shows
    // that it goes on integrating in manual mode.
    for (const auto& [droop, last] : {std::pair{25.0, 4.0}, {10.0, 10.0}, {50.0, 2 + 2 * 200.05}}) {
        Model model(200, kTs);
        model.add("c", "pidalt", {0, 1, 0, 0, -7, model.during(0, 200)}, paramsOf("pidalt", {{"droop", droop}}));
        const Column u = model.run()["c:0"];
        EXPECT_EQ(u[1999], -7);
        EXPECT_NEAR(u[2000], last, 1e-9);
    }
}

// With a hysteresis of 1 the breakpoint at 10 is crossed upwards above 11 and downwards below 9,
// the edges themselves not included; the first step has no hysteresis. A jump from set 0 to 25,
// past the range of set 1, changes nothing until 15 falls within that range. With scheduling 0 the
// number is cut to a whole one and kept within the sets. The shortest vector bounds the number of
// sets.
TEST(Pidsched, ChoosesItsSet) {
    const struct {
        Params changes;
        Column selector, expected;
    } cases[] = {
        {{}, {10.5, 9, 8.9, 11, 11.1, 21, 21.1, 19, 18.9}, {1, 1, 0, 0, 1, 1, 2, 2, 1}},
        {{}, {10, 25, 19.5, 15, 25}, {0, 0, 0, 1, 2}},
        {{{"scheduling", 0}, {"breakpoints", Row{}}}, {1.7, -4, 1e300, kNaN}, {1, 0, 2, 2}},
        {{{"scheduling", 0}, {"Tt", Row{1, 1}}}, {2}, {1}},
        {{{"breakpoints", 10}}, {25}, {1}},
        {{{"gainSets", 7}}, {25}, {0}},
    };
    for (const auto& [changes, selector, expected] : cases) {
        Model model(static_cast<double>(selector.size() - 1), 1);
        const std::string signal = model.sequence(selector);
        model.add("c", "pidsched", {0, 0, 0, 0, 0, 0, 0, signal, signal}, threeSets(changes));
        const Log log = model.run();
        EXPECT_EQ(log["c:4"], expected);
        EXPECT_EQ(log.console, "");
    }
}

// Type 4 is P alone. Set 2 has b = 0 and adds nothing to 0.5; a K of two elements leaves set 1,
// with 4 * 0.5 = 2. An empty vector leaves no set, so input 0 passes alone and the assertion is
// printed once.
TEST(Pidsched, VectorsThatShrinkDuringTheRunTakeTheirSetsAway) {
    Model model(2, 1);
    model.add("c", "pidsched", {0.5, 1, 0, 0, 0, 0, 0, 0, 25}, threeSets({{"type", Row{4, 4, 4}}}));
    model.setParam(1, "c", "K", "[2 4]");
    model.setParam(2, "c", "c", "[]");
    const Log log = model.run();
    EXPECT_EQ(log["c:4"], (Column{2, 1, 0}));
    EXPECT_EQ(log["c:0"], (Column{0.5, 2.5, 0.5}));
    EXPECT_EQ(log.timesPrinted("assertion failed"), 1U);
}

}  // namespace
}  // namespace qor::test
