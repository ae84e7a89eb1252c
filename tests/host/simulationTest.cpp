// What blocks see of the host: order, time, parameters and the end of a run.
#include <gtest/gtest.h>

#include <cmath>

#include "host/simulation.hpp"
#include "tests/support/axis.hpp"
#include "tests/support/files.hpp"
#include "tests/support/model.hpp"

namespace qor::test {
namespace {

// Counting starts at 1, so that a 0 on a probe's action input names none of these.
enum Action { Get = 1, Set, GetUntrapped, Stop };

// Entries in `changes` replace the defaults of the same key. Unless changed, Target and Key point
// at the Gain of the block "p" itself. Gain has to stay first: the last test expects it as
// parameter 0 in a message.
Params probeParams(const Params& changes = {}) {
    return with({{"Gain", 1}, {"List", Row{}}, {"Target", "model/p"}, {"Key", "Gain"}, {"Text", ""}}, changes);
}

TEST(Simulation, SourcesMoveAheadAndTheRestKeepsFileOrder) {
    Model model(0);
    // The source is named before it is added, so file order alone would run "a" ahead of the
    // signal it reads.
    model.add("a", "TestProbe", {"sub/c:3"}, probeParams());
    model.add("b", "TestProbe", {}, probeParams());
    model.add("sub/c", "TestProbe", {}, probeParams());
    const Log log = model.run();
    EXPECT_TRUE(log.console.starts_with("start model/sub/c/TestProbe "));
    // Only "sub/c" has moved; "b", which depends on nothing, still comes after "a".
    EXPECT_TRUE(log.console.ends_with("end model/sub/c 1\nend model/a 1\nend model/b 1\n"));
}

TEST(Simulation, StepsDelaysAndSampleTimesKeepTheirBeat) {
    Model model(0.6, 0.1);
    // The times are unsorted and off the 0.1 beat on purpose. Each change lands on the nearest
    // step: 0.44 acts at 0.4 and 0.16 at 0.2.
    const std::string steps = model.steps({0.44, 0.16, 0.3}, {7, 5, 6});
    const std::string twice = model.delayed(model.delayed(steps, -1), -2);
    model.add("slow", "TestProbe", {}, probeParams(), 0.3);
    model.add("slowDelay", "UnitDelay", {steps}, {{"Initial", 9}}, 0.2);
    const Log log = model.run();
    EXPECT_EQ(log[steps], (Column{0, 0, 5, 6, 7, 7, 7}));
    // The outer delay shows its own initial -2, then the inner one's -1, then the signal two steps
    // late.
    EXPECT_EQ(log[twice], (Column{-2, -1, 0, 0, 5, 6, 7}));
    // At a period of 0.2 the delay samples at 0, 0.2, 0.4 and 0.6 and puts out the sample before:
    // 9, 0, 5, 7, each held for two steps. The 6 at 0.3 falls between samples and is not seen.
    EXPECT_EQ(log["slowDelay:0"], (Column{9, 9, 0, 0, 5, 5, 7}));
    EXPECT_EQ(log["slow:2"].back(), 0.3);
    // The comparison is exact, and 3 * 0.1 is not the double 0.3. The time must therefore be the
    // step count times the base step, not a multiple of the block's own period.
    EXPECT_EQ(log["slow:3"], (Column{0, 0, 0, 3 * 0.1, 3 * 0.1, 3 * 0.1, 6 * 0.1}));
}

TEST(Simulation, AnArrayElementOutsideEveryWorkVectorIsNaN) {
    Model model(0);
    model.add("p", "TestProbe", {}, probeParams({{"List", Rows{{1, 2}, {3, 4}}}}));
    model.logArray("p:1", 5);
    model.logArray("p:0", 1);
    const Log log = model.run();
    // Elements lie column by column, so index 1 is the 3 below the 1, not the 2 beside it.
    EXPECT_EQ(log["p:1[1]"][0], 3);
    EXPECT_TRUE(std::isnan(log["p:1[4]"][0]));
    // Output 0 carries the gain, a plain number that refers to no array.
    EXPECT_TRUE(std::isnan(log["p:0[0]"][0]));
}

TEST(Simulation, TheModelsFileNameIsNeverCut) {
    const TempFolder folder;
    Model model(0);
    model.fileName = folder.file(std::string(240, 'm') + ".toml");
    model.add("p", "TestProbe", {}, probeParams());
    EXPECT_TRUE(model.run().printed(model.fileName + '\n'));
}

TEST(Parameters, AreShownAsText) {
    const std::pair<Value, std::string> cases[] = {
        {0.1, "0.1"},  {100000, "100000"}, {true, "on"},
        {Row{}, "[]"}, {Row{5}, "[5]"},    {Rows{{1, kNaN}, {-kInfinity, 1e-7}}, "[1 NaN;-Inf 1e-07]"}};
    for (const auto& [value, text] : cases) {
        Model model(0);
        model.add("p", "TestProbe", {Get}, probeParams({{"List", value}, {"Key", "List"}}));
        EXPECT_TRUE(model.run().printed("\n<" + text + '>')) << text;
    }
}

TEST(Parameters, ASetValueIsAnsweredAtOnceAndSeenInTheNextStep) {
    Model model(2, 1);
    // The setter comes before "p" in the file, so a value that took effect at once would already
    // show in "p" at time 1.
    model.add("setter", "TestProbe", {model.during(1, 2, Set)}, probeParams({{"Text", " [+2.50, 3; Inf 1]"}}));
    model.add("p", "TestProbe", {}, probeParams());
    const Log log = model.run();
    EXPECT_TRUE(log.printed("\n< [+2.50, 3; Inf 1]>"));
    // Set during the step at 1, seen at 2. The gain is now a matrix, of which the output shows the
    // first element.
    EXPECT_EQ(log["p:0"], (Column{1, 1, 2.5}));
}

TEST(Parameters, AMisfitIsAHostErrorThatChangesNothing) {
    const Params cases[] = {{{"Text", "3*k"}},
                            {{"Text", "[1 2;3]"}},
                            {{"Text", ""}},
                            {{"Text", "on"}},
                            {{"Text", "0"}, {"Gain", true}},
                            {{"Text", "2"}, {"Key", "gain"}},
                            {{"Text", "2"}, {"Target", "p"}}};
    for (const Params& changes : cases) {
        // Two steps are needed, since an accepted value would show only in the second.
        Model model(1, 1);
        model.add("p", "TestProbe", {Set}, probeParams(changes));
        const Log log = model.run();
        EXPECT_TRUE(log.printed("failed<")) << model.toml();
        EXPECT_EQ(log["p:0"].back(), 1);
    }
}

// As in the real host, where an array may be the very data of a workspace variable.
TEST(Parameters, AreHandedInPagesThatNoBlockCanWrite) {
    Model model(0);
    model.add("p", "TestProbe", {}, probeParams({{"List", Row{1, 2, 3}}}));
    const auto simulation = model.started();
    const host::Block& block = *simulation->blocksByName.at("p");
    // The death test writes in a child process, so the loop survives to try the next parameter.
    for (mxArray* array : block.paramPointers)
        EXPECT_DEATH(mxGetPr(array)[0] = 7, "") << "a write goes through";
}

// The block keeps the default that replaces a tiny value itself, and the dialog still says what the model wrote.
TEST(Parameters, GetParamAnswersWithTheDialogsTextAfterABlockHasPutADefaultInItsPlace) {
    Model model(0.1);
    addAxis(model, "axis");
    model.add("run", "MCK_MoveVelocity", {"axis:0", 1},
              {{"Velocity", 10},
               {"Acceleration", 1e-12},
               {"Deceleration", 0},
               {"Jerk", 0},
               {"Direction", 1},
               {"BufferMode", 1}});
    // The probe asks only from 0.05 on, when the motion block has already run with its default.
    model.add("reader", "TestProbe", {model.from(0.05, Get)},
              probeParams({{"Target", "model/run"}, {"Key", "Acceleration"}}));
    const Log log = model.run();
    EXPECT_TRUE(log.printed("\n<1e-12>")) << log.console;
    EXPECT_NEAR(log["axis:3"][5], 500, 1e-9) << "the default is the axis's limit";
}

TEST(HostCalls, AFailureComesBackWithTheHostsReportAndTheRunGoesOn) {
    Model model(2, 1);
    model.add("p", "TestProbe", {Get}, probeParams({{"Key", "x"}}));
    model.add("q", "TestProbe", {Get}, probeParams({{"Target", "model/nobody"}}));
    const Log log = model.run();
    EXPECT_TRUE(log.printed("\nfailed<block \"model/p\" has no parameter \"x\">\n")) << log.console;
    EXPECT_TRUE(log.printed("\nfailed<unknown block \"model/nobody\">\n")) << log.console;
    // Both probes fail in each of the steps at 0, 1 and 2, and all three are still logged.
    EXPECT_EQ(log.size(), 3U);
}

TEST(Simulation, AStoppedModelStillTerminatesEveryBlock) {
    const struct {
        Action action;
        Params changes;
        std::string cause;
        size_t rows;
    } cases[] = {{Stop, {}, "block \"p\": stopped on purpose", 2},
                 {GetUntrapped, {{"Key", "x"}}, "has no parameter \"x\"", 2},
                 {Set, {{"Text", "[]"}}, "block \"p\": parameter 0 (Gain) must be a number", 3}};
    // An error in the step at 2 leaves the rows of 0 and 1. The host accepts "[]" as a value, and
    // the block refuses it one step later, when it takes effect, hence three rows.
    for (const auto& [action, changes, cause, rows] : cases) {
        Model model(5, 1);
        model.add("p", "TestProbe", {model.from(2, action)}, probeParams(changes));
        model.add("q", "TestProbe", {}, probeParams());
        const Log log = model.runOrFail();
        EXPECT_NE(log.error.find(cause), std::string::npos) << log.error;
        EXPECT_EQ(log.size(), rows);
        EXPECT_TRUE(log.console.ends_with("end model/p 1\nend model/q 1\n"));
    }
}

}  // namespace
}  // namespace qor::test
