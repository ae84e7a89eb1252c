// Controllers, models and delays.
#include "bench/figure.hpp"

namespace qor::bench {
namespace {

using test::Inputs;
using test::Model;
using test::Params;
using test::Row;
using test::Rows;

// Times ten equal blocks in one model and divides by ten, so that the cost of the step itself is
// spread thinly over them. The figures differ in the type, the constant inputs and the parameter
// lists, which are put together from shared pieces by joined. The controllers share one tuning,
// and the linear models share matrices that differ only in their diagonal.
double nanosecondsPerBlock(const char* type, const Inputs& inputs, const Params& params) {
    constexpr int kBlocks = 10;
    Model model(20);
    for (int i = 0; i < kBlocks; ++i)
        model.add("block" + std::to_string(i), type, inputs, params);
    return nanosecondsPerStep(model) / kBlocks;
}

// Takes the first list by value, so the shared constants stay as they are. Names are not merged:
// one that stands in both lists would appear twice.
Params joined(Params params, const Params& more) {
    params.insert(params.end(), more.begin(), more.end());
    return params;
}

const Inputs kLoop = {0, 1, 0.3, 0.5};
const Params kTuning = {{"type", 7}, {"reverse", 0}, {"K", 2},   {"Ti", 1}, {"Td", 0.1},
                        {"N", 10},   {"b", 1},       {"c", 0.5}, {"Tt", 1}};
const Params kLimits = {{"uMax", 10}, {"uMin", -10}};
// Built from kLimits when the program starts, so it has to stand below it.
const Params kOptions = joined(kLimits, {{"deadBand", 0}, {"pidMode", 1}});

const Figure basic("control: pidbasic", 30, "ns a step",
                   [] { return nanosecondsPerBlock("pidbasic", kLoop, joined(kTuning, kOptions)); });

const Figure droop("control: pidalt with droop", 30, "ns a step", [] {
    return nanosecondsPerBlock("pidalt", kLoop, joined(joined(kTuning, {{"droop", 4}}), kLimits));
});

const Figure scheduled("control: pidsched with six sets", 30, "ns a step", [] {
    Params params = joined(kOptions, {{"gainSets", 6}, {"scheduling", 1}, {"hysteresis", 0.1}});
    // Each single value of the tuning becomes a row with one entry for each gain set: K = 2 turns
    // into six twos.
    for (const test::Setting& setting : kTuning)
        params.push_back({setting.name, Row(6, std::stod(setting.value.toml))});
    // Six sets have five borders between them.
    params.push_back({"breakpoints", Row{-5, -4, -3, -2, -1}});
    return nanosecondsPerBlock("pidsched", kLoop, params);
});

// A stable model of order 10 with two inputs, two outputs and full matrices.
Params orderTen(double diagonal) {
    // Stable with both diagonals in use: the other nine entries of a row add up to 0.09, which
    // leaves 0.5 + 0.09 = 0.59 below 1 for the discrete model and -1 + 0.09 = -0.91 below 0 for
    // the continuous one.
    Rows a(10, Row(10, 0.01));
    for (size_t i = 0; i < a.size(); ++i)
        a[i][i] = diagonal;
    return {{"A", a},
            {"B", Rows(10, Row(2, 1))},
            {"C", Rows(2, Row(10, 1))},
            {"D", Rows(2, Row(2, 1))},
            {"x0", Rows(10, Row(1))}};
}

const Inputs kDriven = {0, 0, 1, 2};

double nanosecondsWithDeadTime(double deadTime) {
    const Params head = {{"feedthrough", 1}, {"deadTime", deadTime}, {"order", 0}, {"accuracy", 1e-15}};
    return nanosecondsPerBlock("lticontd", kDriven, joined(head, orderTen(-1)));
}

const Figure discrete("control: ltidisc of order 10", 150, "ns a step", [] {
    return nanosecondsPerBlock("ltidisc", kDriven, joined({{"feedthrough", 1}}, orderTen(0.5)));
});

const Figure delayed("control: lticontd of order 10", 150, "ns a step", [] { return nanosecondsWithDeadTime(0.0025); });

// The margin is for the noise of the measurement.
const Figure longDelay("control: a delay of 7,000 steps against one of 2", 1.2, "times", [] {
    double longest = test::kInfinity;
    double shortest = test::kInfinity;
    // The two are timed in turn, so that a change of load falls on both, and the best of each
    // counts. Both dead times end on the same 0.0005 s, so they differ only in how many whole
    // steps have to be stored.
    for (int pass = 0; pass < 3; ++pass) {
        longest = std::min(longest, nanosecondsWithDeadTime(7.0005));
        shortest = std::min(shortest, nanosecondsWithDeadTime(0.0025));
    }
    return longest / shortest;
});

}  // namespace
}  // namespace qor::bench
