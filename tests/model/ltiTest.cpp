// lticont, lticontd, ltidisc and ltidiscd.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/linearSystem.hpp"

namespace qor::test {
namespace {

// Runs the four blocks in small simulated models and compares what they log with exact responses,
// with columns worked out by hand and with console messages. paramsOf fits one set of changes to
// the parameter list of the chosen type, so a single table can serve members with different
// parameters. On the blocks, input port 0 resets, port 1 holds and the process inputs follow;
// output 0 carries the error code, and the process outputs start at port 1.
Rows randomRows(size_t rows, size_t columns, uint32_t seed) {
    Rows matrix;
    // Row r is drawn with seed 100 * seed + r, so matrices of different seeds share no row seed
    // while they have at most 100 rows: seed 1 with 32 rows uses 100 to 131, and seed 2 starts at
    // 200.
    for (uint32_t row = 0; row < rows; ++row)
        matrix.push_back(randomColumn(columns, 100 * seed + row));
    return matrix;
}

// A plain Row is taken as a matrix of one row, as in "Ac[1/2]" for Row{1, 2} below. A column
// vector such as x0 therefore needs one row per value.
Rows asColumn(const Row& values) {
    Rows column;
    for (const double value : values)
        column.push_back({value});
    return column;
}

// An integrator, or for a discrete member a sum, with the changes; a member ignores those that it does not have.
Params paramsOf(const std::string& type, const Params& changes) {
    // The prefix matches lticontd as well as lticont.
    const bool continuous = type.starts_with("lticont");
    Params params = with({{"feedthrough", 0},
                          {"deadTime", 0},
                          {"order", 0},
                          {"accuracy", 1e-15},
                          {"A", continuous ? 0 : 1},
                          {"B", 1},
                          {"C", 1},
                          {"D", Row{}},
                          {"x0", 0}},
                         changes);
    // Erases by position: entries 2 and 3 are order and accuracy. This needs the list in the order
    // written above, and it must come before deadTime is erased at position 1, which would shift
    // both of them down.
    if (!continuous)
        params.erase(params.begin() + 2, params.begin() + 4);
    if (!type.ends_with('d'))
        params.erase(params.begin() + 1);
    return params;
}

// The last letter matters: the tests take a name that ends in 'd' as a member with a dead time.
const std::string kMembers[] = {"lticont", "lticontd", "ltidisc", "ltidiscd"};

// The first order takes up to a million scaled steps in this run, and may be 1e-15 off in each.
TEST(Lti, ContinuousMembersFollowTheExactResponse) {
    // The last shape uses the largest sizes that the blocks accept: 32 states, 16 inputs and 16
    // outputs.
    const struct { size_t states, inputs, outputs; } shapes[] = {{1, 3, 2}, {5, 2, 3}, {32, 16, 16}};
    for (const auto& [states, inputCount, outputs] : shapes) {
        const LinearSystem system{randomRows(states, states, 1), randomRows(states, inputCount, 2),
                                  randomRows(outputs, states, 3), randomColumn(states, 4)};
        // 31 values cover the steps from 0 to 3 at a step of 0.1, both ends included.
        const std::vector<Column> inputs = randomRows(inputCount, 31, 5);
        // Delays are counted in steps and multiplied by 0.1 for the parameter. They cover no
        // delay, a part of a step, whole steps, and whole steps with a part left over.
        for (const double delay : {0.0, 0.25, 3.0, 2.75}) {
            Model model(3, 0.1);
            // Reset and hold stay at 0 for the whole run.
            Inputs ports = {0, 0};
            for (const Column& input : inputs)
                ports.emplace_back(model.sequence(input));
            std::vector<std::string> names;
            for (int order = 0; order <= 4; ++order) {
                // Without a delay the even orders run on lticont and the odd ones on lticontd with
                // a dead time of 0, so both members are held against the same response.
                const std::string type = delay == 0 && order % 2 == 0 ? "lticont" : "lticontd";
                names.push_back(type + std::to_string(order));
                model.add(names.back(), type, ports,
                          paramsOf(type, {{"deadTime", delay * 0.1},
                                          {"order", order},
                                          {"A", system.a},
                                          {"B", system.b},
                                          {"C", system.c},
                                          {"x0", asColumn(system.x0)}}));
            }
            const Log log = model.run();
            const std::vector<Column> expected = exactResponse(system, inputs, 0.1, delay);
            for (const std::string& name : names)
                for (size_t y = 0; y < outputs; ++y)
                    ASSERT_LT(relativeError(log.output(name, 1 + y), expected[y]), 1e-9) << name << ' ' << delay;
            EXPECT_EQ(log.console, "");
        }
    }
}

// The fast mode forces over 30 squarings, which would multiply a rounding error of the scaled step by a billion.
TEST(Lti, ASlowModeStaysExactBesideAVeryFastOne) {
    Model model(1, 0.01);
    model.add(
        "m", "lticont", {},
        paramsOf(
            "lticont",
            {{"A", Rows{{-1e11, 0}, {0, -1}}}, {"B", asColumn({0, 0})}, {"C", Row{1, 1}}, {"x0", asColumn({1, 1})}}));
    // At the end, at time 1, the mode of -1e11 has died out and the output is the slow mode alone,
    // exp(-1). B is 0 and no ports are connected, so x0 is all that drives the run.
    EXPECT_NEAR(model.run()["m:1"].back(), std::exp(-1), 1e-13);
}

TEST(Lti, DiscreteMembersRoundTheDelayAndFeedThroughUndelayed) {
    // The state starts at 7, and as A is 0 it then equals B·u = 1·1 + 10·2 = 21. Feedthrough 1
    // adds D·u = 100 from step 0 on, whatever the dead time; feedthrough 2 adds nothing. A dead
    // time of 1.4 counts as one step, so the state is 0 once before 21 arrives; 1.5 counts as two.
    // Dead times of -3 and NaN act as 0.
    const struct {
        const char* type;
        double feedthrough, deadTime;
        Column expected;
    } cases[] = {
        {"ltidisc", 0, 0, {7, 21, 21, 21}},         {"ltidisc", 2, 0, {7, 21, 21, 21}},
        {"ltidisc", 1, 0, {107, 121, 121, 121}},    {"ltidiscd", 0, 1.4, {7, 0, 21, 21}},
        {"ltidiscd", 1, 1.5, {107, 100, 100, 121}}, {"ltidiscd", 0, -3, {7, 21, 21, 21}},
        {"ltidiscd", 0, kNaN, {7, 21, 21, 21}},
    };
    for (const auto& [type, feedthrough, deadTime, expected] : cases) {
        Model model(3, 1);
        model.add("m", type, {0, 0, 1, 2},
                  paramsOf(type, {{"feedthrough", feedthrough},
                                  {"deadTime", deadTime},
                                  {"A", 0},
                                  {"B", Row{1, 10}},
                                  {"D", Row{100, 0}},
                                  {"x0", 7}}));
        EXPECT_EQ(model.run()["m:1"], expected) << type << ' ' << deadTime;
    }
}

TEST(Lti, HoldFreezesAndResetRestoresStateAndDelayLine) {
    for (const std::string& type : kMembers) {
        Model model(11, 1);
        // The levels 0.5 and 256 leave the state alone, while 128 and -1 reset it. The output
        // stays as it was during the reset in steps 7 and 8 and shows x0 in step 9.
        const std::string reset = model.sequence({0, 0.5, 256, 0, 0, 0, 0, 128, -1, 0});
        model.add("m", type, {reset, model.during(2, 4), model.sequence({1, 2, 9, 9, 4, 8, 9, 9, 9, 1})},
                  paramsOf(type, {{"deadTime", 1}, {"x0", 100}}));
        // The hold covers steps 2 and 3. The input 2 of step 1 is therefore added only in step 4,
        // giving 101 + 2 = 103, and the two 9s offered during the hold are never added. After the
        // reset the last input value, 1, goes on being added.
        const Column undelayed = {100, 101, 101, 101, 103, 107, 115, 115, 115, 100, 101, 102};
        // The same sums one step later. The 100 in step 10 shows that the reset also emptied the
        // delay line: a 9 left in it would have been added there.
        const Column delayed = {100, 100, 100, 100, 101, 103, 107, 107, 107, 100, 100, 101};
        EXPECT_EQ(model.run()["m:1"], type.ends_with('d') ? delayed : undelayed) << type;
    }
}

// An element that is not finite for one step gives way to its last finite value, also in x0 at a reset: the run is the
// one without it.
TEST(Lti, AMatrixElementThatIsNotFiniteForOneStepLeavesNoTrace) {
    const Params twoStates = {
        {"feedthrough", 1}, {"A", Rows{{0.5, 0.1}, {0, 0.8}}}, {"B", asColumn({1, 2})}, {"C", Row{1, 1}},
        {"D", 0.5},         {"x0", asColumn({3, 4})}};
    const struct {
        const char *param, *own;
    } matrices[] = {{"A", "[0.5 0.1;0 0.8]"}, {"B", "[1;2]"}, {"C", "[1 1]"}, {"D", "0.5"}, {"x0", "[3;4]"}};
    for (const std::string& type : kMembers) {
        // Runs the model with one parameter replaced for one step, or undisturbed when param is
        // null. The reset in step 4 is part of both kinds of run, so that they can be compared
        // exactly.
        const auto run = [&](const char* param, const std::string& bad, const char* own) {
            constexpr double kReset = 4;
            Model model(7, 1);
            model.add("m", type, {model.during(kReset, kReset + 1), 0, model.sequence({1, 2, 4, 3})},
                      paramsOf(type, twoStates));
            if (param) {
                // x0 is put to use at a reset, so its bad value has to be there in that very step;
                // the other matrices are disturbed in step 2.
                const double time = param == std::string("x0") ? kReset : 2;
                model.setParam(time, "m", param, bad);
                model.setParam(time + 1, "m", param, own);
            }
            return model.run();
        };
        const Column undisturbed = run(nullptr, "", "")["m:1"];
        for (const auto& [param, own] : matrices)
            for (const char* bad : {"NaN", "Inf", "-Inf"}) {
                std::string text = own;
                const size_t number = text.find_first_of("0123456789.");
                // Replaces the first number of the text, so "[0.5 0.1;0 0.8]" becomes "[NaN 0.1;0
                // 0.8]". For "0.5" the second search finds nothing and returns npos, and replace
                // then runs to the end of the text.
                text.replace(number, text.find_first_not_of("0123456789.", number) - number, bad);
                EXPECT_EQ(run(param, text, own)["m:1"], undisturbed) << type << ' ' << param << " = " << text;
            }
    }
}

TEST(Lti, RefusesAModelThatDoesNotFit) {
    // An empty message marks a model that is accepted. With 16 inputs and a step of 1, lticontd
    // takes a dead time of 998.9 but not 999, while ltidiscd rounds first: 999.4 becomes 999 and
    // passes, 999.5 becomes 1000 and is refused.
    const struct {
        const char* type;
        Params changes;
        const char* message;
    } cases[] = {
        {"lticont", {{"A", Row{1, 2}}}, "LTICONT: Matrix Ac[1/2] must be square!\n"},
        {"ltidisc", {{"A", Rows(33, Row(33))}}, "LTIDISC: Maximum order of matrix Ad[33/33] is '32'!\n"},
        {"lticontd", {{"B", Row{}}}, "LTICONTD: Matrix Bc[0/0] must have '1' rows!\n"},
        {"ltidiscd", {{"B", Row(17)}}, "LTIDISCD: Maximum number of columns of matrix Bd[1/17] is '16'!\n"},
        {"lticont", {{"C", Row(2)}}, "LTICONT: Matrix Cc[1/2] must have '1' columns!\n"},
        {"ltidisc", {{"C", asColumn(Row(17))}}, "LTIDISC: Maximum number of rows of matrix Cd[17/1] is '16'!\n"},
        {"lticont",
         {{"feedthrough", 1}, {"D", asColumn({1, 2})}},
         "LTICONT: Matrix Dc[2/1] must have '1' rows and '1' columns!\n"},
        {"ltidisc", {{"x0", Row{}}}, "LTIDISC: Vector x0[0] must have '1' rows!\n"},
        {"lticontd", {{"B", Row(16)}, {"deadTime", 998.9}}, ""},
        {"lticontd", {{"B", Row(16)}, {"deadTime", 999}}, "LTICONTD: Dead time is too long!\n"},
        {"ltidiscd", {{"B", Row(16)}, {"deadTime", 999.4}}, ""},
        {"ltidiscd", {{"B", Row(16)}, {"deadTime", 999.5}}, "LTIDISCD: Dead time is too long!\n"},
        {"lticontd", {{"deadTime", kInfinity}}, "LTICONTD: Dead time is too long!\n"},
    };
    for (const auto& [type, changes, message] : cases) {
        Model model(2, 1);
        model.add("m", type, {0, 0, 1}, paramsOf(type, changes));
        const Log log = model.run();
        EXPECT_EQ(log.console, message);
        EXPECT_EQ(log["m:0"], Column(3, *message ? -213 : 0)) << message;
        // The accepted models also stay at 0, because x0 is 0 and their B, Row(16), is all zeros.
        EXPECT_EQ(log["m:1"], Column(3, 0));
    }
}

// The norm of A overflows, so the step is not scaled down, and the first pivot of I - A·Ts/2 is 0.
TEST(Lti, AFailedDiscretisationShowsItsCodeForGood) {
    // With a step of 1 the first pivot is 1 - 2·1/2 = 0.
    const Params singular = {{"order", 1},
                             {"A", Rows{{2, 0}, {0, -1e300}}},
                             {"B", asColumn({1, 1})},
                             {"C", Row{1, 1}},
                             {"x0", asColumn({1, 1})}};
    for (const char* type : {"lticont", "lticontd"}) {
        Model model(2, 1);
        // The reset in step 1 must neither clear the code nor start another attempt; the console
        // is compared as a whole, so a second message would show.
        model.add("m", type, {model.during(1, 2), 0, 1}, paramsOf(type, singular));
        const Log log = model.run();
        EXPECT_EQ(log.console, "Matrix Error: 'Division by a value less than MatEps' in function: 'mGauss2'\n");
        EXPECT_EQ(log["m:0"], Column(3, -510));
        EXPECT_EQ(log["m:1"], Column(3, 0));
    }
}

TEST(Lti, AMatrixThatStopsFittingDuringTheRunStopsTheBlock) {
    // Each text takes effect in step 3 and no longer fits the sizes that the block started with.
    // The empty D is accepted while feedthrough is 0 and is refused once feedthrough becomes 1.
    const struct {
        const char *type, *param, *text, *message;
    } cases[] = {
        {"lticont", "feedthrough", "1", "LTICONT: Matrix Dc[0/0] must have '1' rows and '1' columns!\n"},
        {"lticontd", "C", "[1;2]", "LTICONTD: Matrix Cc[2/1] must have '1' rows and '1' columns!\n"},
        {"ltidisc", "A", "[]", "LTIDISC: Matrix Ad[0/0] must have '1' rows and '1' columns!\n"},
        {"ltidiscd", "B", "[1;2]", "LTIDISCD: Matrix Bd[2/1] must have '1' rows!\n"},
        {"lticont", "x0", "[]", "LTICONT: Vector x0[0] must have '1' rows!\n"},
    };
    for (const auto& [type, param, text, message] : cases) {
        Model model(5, 1);
        // The third argument raises the reset in step 3 for the x0 case alone, as x0 is read at a
        // reset.
        model.add("m", type, {model.during(3, 4, param == std::string("x0")), 0, 1}, paramsOf(type, {}));
        model.setParam(3, "m", param, text);
        // A value that would fit again comes one step later, to show that the block does not
        // recover.
        model.setParam(4, "m", param, "0");
        const Log log = model.run();
        EXPECT_EQ(log.console, message);
        EXPECT_EQ(log["m:0"], (Column{0, 0, 0, -213, -213, -213}));
        // The block adds 1 per step until it stops, and then keeps its last good output, 2, beside
        // the error code.
        EXPECT_EQ(log["m:1"], (Column{0, 1, 2, 2, 2, 2}));
    }
}

}  // namespace
}  // namespace qor::test
