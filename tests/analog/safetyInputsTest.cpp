// anaguard and safe1oo2.
#include <gtest/gtest.h>

#include "tests/support/model.hpp"

namespace qor::test {
namespace {

// Feeds anaguard, which watches one signal, and safe1oo2, which combines two, with samples one
// second apart, and compares whole output columns. A fault sends out the substitute or the other
// channel, and its code tells the cause: 1 for range or a value that is not finite, 2 for noise, 4
// for a frozen signal, 8 for an external fault, added up if several stand. Range, noise and frozen
// faults stand until the reset. Each test starts with the tests of the blocks switched off and
// turns on those it needs.
constexpr double kSubstitute = -9;

// Zero windows and delays switch the tests off. The range of 100 and 8 bits make a converter step
// of about 0.39, which decides what counts as movement.
const Params kTestsOff = {{"startupDelay", 0}, {"frozenWindow", 0}, {"adcBits", 8},  {"noiseWindow", 0},
                          {"noiseLimit", 2.5}, {"rangeDelay", 0},   {"rangeLow", 0}, {"rangeHigh", 100}};

Params pairOf(const Params& changes) {
    // The settings of the pair are added before the changes are applied, so a change can name a
    // setting of either group.
    Params params = kTestsOff;
    params.insert(params.end(), {{"diffDelay", 0}, {"diffLimit", 2}, {"combineMode", 1}});
    return with(params, changes);
}

// The reset comes in step 6.
TEST(SafetyInputs, EachFaultAppearsInItsStepAndStandsUntilTheReset) {
    // In the first case the 0.3 between 5 and 5.3 is less than a converter step, so the signal
    // counts as frozen in step 3. The fault outlasts the jump to 50, is cleared in step 6, and
    // returns in step 9 because the signal now rests at 60. A move of 0.4 is enough to prevent it.
    const struct {
        const char* name;
        Params changes;
        Column signal, codes;
    } cases[] = {
        {"frozen", {{"frozenWindow", 2}}, {5, 5.3, 5, 5, 50, 60}, {0, 0, 0, 4, 4, 4, 0, 0, 0, 4}},
        {"moving by a converter step", {{"frozenWindow", 2}}, {5, 5, 5.4, 5.4, 5, 5, 5.4}, Column(9)},
        {"frozen, with a NaN passed over", {{"frozenWindow", 2}}, {5, kNaN, 5}, {0, 1, 0, 0, 4, 4, 0, 0, 0, 4}},
        {"never frozen by NaN", {{"frozenWindow", 2}}, {kNaN}, Column(10, 1)},
        {"never frozen by infinity", {{"frozenWindow", 2}}, {kInfinity}, Column(10, 1)},
        {"resolution not known", {{"frozenWindow", 2}, {"adcBits", 20}}, {5, kNaN, 5}, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"start-up", {{"frozenWindow", 1}, {"startupDelay", 3}}, {5}, {0, 0, 0, 0, 0, 4, 0, 0, 4}},
        {"noise", {{"noiseWindow", 3}}, {5, 8, 5}, {0, 2, 2, 2, 2, 2, 0, 0}},
        {"drift", {{"noiseWindow", 2}}, {0, 1, 2, 3, 4, 5, 6}, Column(8)},
        {"tracked spike", {{"noiseWindow", 9}, {"startupDelay", 1}}, {5, 50, 5, 50}, {0, 0, 0, 0, 0, 2, 0}},
        {"noise after a NaN", {{"noiseWindow", 9}, {"startupDelay", 1}}, {kNaN, 5, 50}, {1, 0, 0, 0, 2}},
        {"range", {{"rangeDelay", 2}}, {101, 100, -1, kNaN, 50}, {0, 0, 0, 1, 1, 1, 0, 0}},
        {"range test off", {{"rangeDelay", -1}}, {101}, Column(8)},
        {"two at once", {{"rangeDelay", 1}, {"frozenWindow", 2}}, {101}, {0, 1, 1, 5, 5, 5, 0, 0, 1, 5}},
    };
    for (const auto& [name, changes, values, codes] : cases) {
        // One step for each expected code, counting step 0.
        Model model(static_cast<double>(codes.size() - 1), 1);
        const std::string signal = model.sequence(values);
        const std::string reset = model.during(6, 7);
        model.add("one", "anaguard", {signal, kSubstitute, 0, reset}, with(kTestsOff, changes));
        model.add("two", "safe1oo2", {signal, signal, kSubstitute, 0, 0, reset}, pairOf(changes));
        const Log log = model.run();
        // Both channels of the pair get the same signal, so both must show the codes of the single
        // block.
        for (const char* output : {"one:3", "two:4", "two:5"})
            EXPECT_EQ(log[output], codes) << name << ' ' << output;
    }
}

TEST(SafetyInputs, SwitchingADelayOffDoesNotAcknowledgeItsFault) {
    Model model(6, 1);
    const std::string reset = model.during(4, 5);
    model.add("range", "anaguard", {101, kSubstitute, 0, reset}, with(kTestsOff, {{"rangeDelay", 1}}));
    model.setParam(2, "range", "rangeDelay", "0");
    // The signal stays at 101, but with the test off from step 2 the fault does not return after
    // the reset in step 4.
    EXPECT_EQ(model.run()["range:3"], (Column{0, 1, 1, 1, 0, 0, 0}));
}

TEST(Anaguard, TracksTheSignalAndSubstitutesDuringAnExternalFault) {
    Model model(5, 1);
    model.add("g", "anaguard", {model.sequence({10, 13.5}), kSubstitute, model.during(2, 3)},
              with(kTestsOff, {{"startupDelay", 1}}));
    const Log log = model.run();
    EXPECT_EQ(log["g:0"], (Column{10, 13.5, kSubstitute, 13.5, 13.5, 13.5}));
    // The second output follows by 1 in each step and goes on behind the substitute: 11, then 12
    // unseen in step 2, then 13 and 13.5.
    EXPECT_EQ(log["g:1"], (Column{10, 11, kSubstitute, 13, 13.5, 13.5}));
    EXPECT_EQ(log["g:2"], (Column{0, 0, 1, 0, 0, 0}));
    // The external fault ends with its input, without a reset.
    EXPECT_EQ(log["g:3"], (Column{0, 0, 8, 0, 0, 0}));
}

TEST(Safe1oo2, UsesTheHealthyChannelsAndLatchesTheSubstitute) {
    // With both channels healthy the modes give the mean, the lower and the higher value. Mode 0
    // leaves the output as it was, 0 at first and 77 at the end.
    for (const auto& [mode, both] : {std::pair{1, 15.0}, {2, 10.0}, {3, 20.0}, {0, 0.0}}) {
        Model model(8, 1);
        model.add("s", "safe1oo2",
                  {10, 20, model.steps({0, 4}, {kSubstitute, 77}), model.sequence({0, 1, 0, 1, 1, 1, 0}),
                   model.sequence({0, 0, 1, 1, 1, 1, 0}), model.sequence({0, 0, 0, 0, 1, 0, 2, 1, 0})},
                  pairOf({{"combineMode", mode}}));
        const Log log = model.run();
        // In the step of a reset the output keeps its last value, -9 in step 4 although the
        // substitute is 77 by then. The combined value returns one step later.
        EXPECT_EQ(log["s:0"], (Column{both, 20, 10, kSubstitute, kSubstitute, 77, 77, 77, mode ? both : 77}));
        // The reset input of 2 in step 6 does not release the latch; the 1 in step 7 does.
        EXPECT_EQ(log["s:1"], (Column{0, 0, 0, 1, 0, 1, 1, 0, 0}));
        EXPECT_EQ(log["s:2"], (Column{0, 1, 0, 1, 1, 1, 0, 0, 0}));
        EXPECT_EQ(log["s:3"], (Column{0, 0, 1, 1, 1, 1, 0, 0, 0}));
        EXPECT_EQ(log["s:6"], (Column{0, 1, 1, 1, 1, 1, 0, 0, 0}));
    }
}

TEST(Safe1oo2, ALastingDifferenceSubstitutesWithoutAChannelFault) {
    Model model(7, 1);
    model.add("s", "safe1oo2", {10, model.sequence({13, 12, 13, 13, 10}), kSubstitute, 0, 0, model.during(6, 7)},
              pairOf({{"diffDelay", 2}}));
    const Log log = model.run();
    // The difference of exactly 2 in step 1 is allowed and starts the delay again. Steps 2 and 3
    // exceed the limit, so the substitute comes in step 4, although the signals agree again by
    // then, and stays until after the reset in step 6.
    EXPECT_EQ(log["s:0"], (Column{11.5, 11, 11.5, 11.5, kSubstitute, kSubstitute, kSubstitute, 10}));
    EXPECT_EQ(countSet(log["s:6"]), 0U);
}

// A sample that is not finite is faulty in its own step and gives way to the substitute, or to the other channel; a
// substitute that is not finite gives way to the last finite one.
TEST(SafetyInputs, ASampleThatIsNotFiniteNeverGoesOut) {
    Model model(5, 1);
    const std::string signal = model.sequence({5, kNaN, 5, kInfinity, 5, 5});
    // The NaN falls in step 4, where the external fault has the substitute on the output, so the
    // earlier -9 must stand until -8 comes.
    const std::string substitute = model.sequence({kSubstitute, kSubstitute, kSubstitute, kSubstitute, kNaN, -8});
    const std::string stuck = model.during(4, 6);
    model.add("one", "anaguard", {signal, substitute, stuck}, kTestsOff);
    model.add("two", "safe1oo2", {signal, 6, substitute}, pairOf({}));
    const Log log = model.run();
    EXPECT_EQ(log["one:0"], (Column{5, kSubstitute, 5, kSubstitute, kSubstitute, -8}));
    EXPECT_EQ(log["one:1"], log["one:0"]);
    EXPECT_EQ(log["one:3"], (Column{0, 1, 0, 1, 8, 8}));
    EXPECT_EQ(log["two:0"], (Column{5.5, 6, 5.5, 6, 5.5, 5.5}));
    EXPECT_EQ(log["two:4"], (Column{0, 1, 0, 1, 0, 0}));
    // The second channel stays healthy at 6, so the pair never has to latch its substitute.
    EXPECT_EQ(countSet(log["two:1"]), 0U);
}

}  // namespace
}  // namespace qor::test
