// rampseq and bins.
#include <gtest/gtest.h>

#include "tests/support/model.hpp"

namespace qor::test {
namespace {

// Plays the programs of rampseq and bins in steps of one second and compares both outputs, the
// value and the place in the program, with tables. numbered() turns a row into the settings p0, p1
// and so on; check() builds a model for each case, as long as its expected column.
Params numbered(const Row& values) {
    Params params;
    for (const double value : values)
        params.push_back({"p" + std::to_string(params.size()), value});
    return params;
}

// params starts with the first value. Then come four pairs of time and value for rampseq, or eight
// switching times for bins, and last a 1 if the program repeats.
struct Case {
    const char* name;
    Row params;
    Column level, value, place;  // the input, and the two outputs
};

void check(const char* type, const std::vector<Case>& cases) {
    for (const auto& [name, params, level, value, place] : cases) {
        Model model(static_cast<double>(value.size() - 1), 1);
        model.add("s", type, {model.sequence(level)}, numbered(params));
        const Log log = model.run();
        EXPECT_EQ(log["s:0"], value) << name;
        EXPECT_EQ(log["s:1"], place) << name;
    }
}

TEST(Rampseq, PlaysItsPoints) {
    // Times are rounded to whole steps: 1.6 acts as 2, so the first ramp passes 5 in step 1. Of
    // several points at one time the last one counts, and a time that goes back ends the program.
    check(
        "rampseq",
        {
            {"ramps and a jump",
             {0, 1.6, 10, 4.4, 10, 5, 0, 5, 5, 0},
             {1},
             {0, 5, 10, 10, 10, 5, 5},
             {0, 0, 0, 1, 1, 3, 3}},
            {"three points on a step", {0, 1, 1, 1, 5, 1, 2, 3, 4, 0}, {1}, {0, 2, 3, 4, 4}, {0, 2, 3, 3, 3}},
            {"jumps at the start", {1, 0, 5, 0, 2, 3, 8, -1, 0, 1}, {1}, {2, 4, 6, 2, 4, 6, 2}, {1, 2, 2, 0, 2, 2, 0}},
            {"a time out of order", {0, 2, 4, 1, 9, 3, 9, 4, 9, 0}, {1}, {0, 2, 4, 4, 4}, {0, 0, 0, 0, 0}},
            {"stop", {1, 1, 2, 4, 5, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 1}, {1, 1, 2, 3, 1, 1, 2}, {0, 0, 0, 1, 0, 0, 0}},
            {"an edge in every step", {1, 0, 3, 4, 5, 0, 0, 0, 0, 0}, {0.5}, {3, 3, 3}, {1, 1, 1}},
            {"a huge time", {1, 1e300, 1, 1e300, 2, kNaN, 0, 0, 0, 1}, {1}, {1, 1, 1}, {0, 0, 0}},
        });
}

TEST(Bins, TogglesAtItsTimes) {
    // With equal times each one switches: two in step 1 cancel out and take the place from 1 to 3,
    // five in step 2 leave 0 and the place 8.
    check("bins", {
                      {"once", {0, 1, 2, 3, 0, 0, 0, 0, 0, 0}, {0, 1, 0}, {0, 0, 1, 0, 1, 1}, {0, 0, 1, 2, 3, 3}},
                      {"repeated", {0, 2, 4, 0, 0, 0, 0, 0, 0, 1}, {1}, {0, 0, 1, 1, 0, 0, 1}, {0, 0, 1, 1, 0, 0, 1}},
                      {"a time out of order", {5, 2, 1, 3, 3, 3, 3, 3, 3, 0}, {1}, {1, 1, 0, 0, 0}, {0, 0, 1, 1, 1}},
                      {"equal times", {0, 0, 1, 1, 2, 2, 2, 2, 2, 0}, {1}, {1, 1, 0, 0}, {1, 3, 8, 8}},
                      {"restart", {0, 1, 9, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}},
                  });
}

TEST(Sequences, ANewTimeActsAtOnceInRampseqAndInTheNextRoundOfBins) {
    Model model(6, 1);
    model.add("ramp", "rampseq", {1}, numbered({0, 4, 8, 0, 0, 0, 0, 0, 0, 0}));
    model.add("bins", "bins", {1}, numbered({0, 3, 4, 0, 0, 0, 0, 0, 0, 1}));
    model.setParam(2, "ramp", "p1", "8");
    model.setParam(1, "bins", "p1", "1");
    const Log log = model.run();
    // The slope changes from 8 / 4 to 8 / 8 in step 2 and goes on from the 2 already reached.
    EXPECT_EQ(log["ramp:0"], (Column{0, 2, 3, 4, 5, 6, 7}));
    // The first round still switches at 3 and ends at 4; the second switches 1 s after its start,
    // in step 5.
    EXPECT_EQ(log["bins:0"], (Column{0, 0, 0, 1, 0, 1, 1}));
}

}  // namespace
}  // namespace qor::test
