// Working models of the controllers, the process models and the signal blocks.
#include <cmath>
#include <numbers>

#include "tests/library/models/workingModel.hpp"

namespace qor::test {
namespace {

// The subject alone. Its first inputs are 0, and the next one steps to 1 at kGoTime.
WorkingModel stepResponse(const Variant& variant, size_t port, const Params& params, std::vector<Expectation> expected,
                          const Inputs& laterInputs = {}) {
    Model model = emptyModel();
    // Parentheses make `port` inputs of value 0, where braces would list the two numbers
    // themselves. With port 2 and no later inputs the subject gets 0, 0 and the step.
    Inputs inputs(port, 0);
    inputs.push_back(model.from(kGoTime));
    inputs.insert(inputs.end(), laterInputs.begin(), laterInputs.end());
    model.add(kSubject, variant.module, inputs, params);
    return {model, std::move(expected)};
}

// Calls the function at each time of everyStep(), in that order, and makes the column a source in
// the model. The returned string then serves as an input, like the name of another block's output.
template <class Function>
std::string sampled(Model& model, Function valueAt) {
    Column values;
    for (const double time : everyStep())
        values.push_back(valueAt(time));
    return model.sequence(values);
}

// Controllers

const Params kTuning = {{"type", 7}, {"reverse", 0}, {"K", 1},   {"Ti", 0.08}, {"Td", 0.01},
                        {"N", 2},    {"b", 1},       {"c", 0.5}, {"Tt", 0.1}};
// closedLoop settles at an output of 1.5, well inside these limits, so they can shape the
// transient but not the final value.
const Params kLimits = {{"uMax", 10}, {"uMin", -10}};
const Params kModes = {{"deadBand", 0}, {"pidMode", 1}};

// The controller brings a process of gain 2 to the set-point 3.
WorkingModel closedLoop(const Variant& variant, const Params& params, const Inputs& laterInputs = {}) {
    Model model = emptyModel();
    // Process and subject feed each other, so one link of the ring has to carry an earlier value.
    // The delayed output goes to the process and also to the subject's own fourth input, which
    // thus sees what the process really receives.
    const std::string applied = model.delayed("block:0");
    const std::string process =
        model.add("process", "plant2t", {applied}, {{"K", 2}, {"D", 0}, {"T1", 0.08}, {"T2", 0.01}});
    Inputs inputs = {0, model.from(kGoTime, 3), process, applied};
    inputs.insert(inputs.end(), laterInputs.begin(), laterInputs.end());
    model.add(kSubject, variant.module, inputs, params);
    // At rest a gain of 2 needs an input of 3 / 2 = 1.5 to hold the process at 3.
    return {model, {{process, 3, 0.01}, {"block:0", 1.5, 0.01}}};
}

WorkingModel pidsched(const Variant& variant) {
    Params params = kLimits + kModes + Params{{"gainSets", 2}, {"scheduling", 1}, {"hysteresis", 0.1}};
    // Both gain sets get the same values, so a change of set cannot alter the loop: Ti = 0.08
    // becomes {0.08, 0.08}. std::stod reads the setting's text and throws if it does not begin
    // with a number, so kTuning must stay purely numeric.
    for (const Setting& setting : kTuning)
        params.push_back({setting.name, Row(2, std::stod(setting.value.toml))});
    params.push_back({"breakpoints", Row{2, 100}});
    // These follow the four inputs of closedLoop, which makes the process output the ninth input.
    // The name must match the block that closedLoop adds.
    WorkingModel working = closedLoop(variant, params, {0, 0, 0, 0, "process:0"});
    // The process ends at 3, which is between the breakpoints 2 and 100 and further from both than
    // the hysteresis of 0.1.
    working.expected.push_back({"block:4", 1});
    return working;
}

const Params kPulses = {{"deadBand", 0.02},  {"offBand", 0.01}, {"pulseTime", 0.02},
                        {"breakTime", 0.02}, {"swap", 0},       {"travelTime", 1}};

WorkingModel pulsectl(const Variant& variant) {
    Model model = emptyModel();
    // The second input catches up with the first at 0.7 s. The difference is 0.5 before that and 0
    // after it, so the first output has to be on at kMidRun and off at the end.
    model.add(kSubject, variant.module, {model.from(kGoTime, 0.5), model.from(0.7, 0.5)}, kPulses);
    return {model, {{"block:0", 1, 0, kMidRun}, {"block:0", 0}, {"block:1", 0}}};
}

WorkingModel pulsectlv(const Variant& variant) {
    Model model = emptyModel();
    model.add(kSubject, variant.module, {model.from(kGoTime, 0.5)},
              kPulses + Params{{"modelMode", 0}, {"modelScale", 1}});
    // Unlike pulsectl, no second input ever catches up here. The pulse has to end by itself, once
    // block:2 has come to the demanded 0.5.
    return {model, {{"block:0", 1, 0, kMidRun}, {"block:0", 0}, {"block:2", 0.5, 0.02}}};
}

WorkingModel spgen(const Variant& variant) {
    // The first segment climbs from 0 to 10 in 0.5 s, so 5 is its middle, and at 20 per second the
    // tolerance of 0.21 allows about 0.01 s. By the end both segments are over and the last value,
    // 4, stands.
    return stepResponse(variant, 0,
                        {{"segments", 2}, {"timeUnit", 1}, {"times", Row{0, 0.5, 0.8}}, {"values", Row{0, 10, 4}}},
                        {{"block:0", 5, 0.21, kMidRun}, {"block:0", 4}});
}

// Process models

// Two states of static gains 1 and 0.5, and a feedthrough of 0.25.
WorkingModel stateSpace(const Variant& variant) {
    const bool continuous = variant.module.starts_with("lticont");
    Params params = {{"feedthrough", 1}};
    // Matches lticontd and ltidiscd, the two modules that take a dead time.
    if (variant.module.ends_with('d'))
        params.push_back({"deadTime", 0.035});
    if (continuous)
        params = params + Params{{"order", 3}, {"accuracy", 1e-12}};
    // Both forms have the same static gains. Continuous: 20 / 20 = 1, then 20 / 40 = 0.5.
    // Discrete: 0.2 / (1 - 0.8) = 1, then 0.2 / (1 - 0.6) = 0.5. One list of expectations
    // therefore serves all four modules.
    const Params matrices = {{"A", continuous ? Rows{{-20, 0}, {20, -40}} : Rows{{0.8, 0}, {0.2, 0.6}}},
                             {"B", continuous ? Rows{{20}, {0}} : Rows{{0.2}, {0}}},
                             {"C", Rows{{1, 1}}},
                             {"D", Rows{{0.25}}},
                             {"x0", Rows{{1}, {2}}}};
    // At time 0 the input is still 0 and the output is the sum of the initial states, 1 + 2 = 3.
    // At the end it is 1 + 0.5 + 0.25 = 1.75.
    return stepResponse(variant, 2, params + matrices, {{"block:1", 3, 1e-6, 0}, {"block:1", 1.75}, {"block:0", 0}});
}

// K = 2, D = 0.035, T1 = 0.2 and T2 = 0.1, one second after the step.
Expectation twoLags() {
    // An expectation without a time applies at kDoneTime, so the dead time leaves t = 0.965 and
    // the value is about 1.968, not yet 2. The factors 2 and 1 of the exponentials are T1 / (T1 -
    // T2) and T2 / (T1 - T2), and change with the lags.
    const double t = kDoneTime - kGoTime - 0.035;
    return {"block:0", 2 * (1 - 2 * std::exp(-t / 0.2) + std::exp(-t / 0.1))};
}

WorkingModel plant2t(const Variant& variant) {
    return stepResponse(variant, 0, {{"K", 2}, {"D", 0.035}, {"T1", 0.2}, {"T2", 0.1}}, {twoLags()});
}

WorkingModel plant2ti(const Variant& variant) {
    // The values that plant2t has as parameters arrive here as inputs behind the step, in the
    // order K, D, T1, T2.
    return stepResponse(variant, 0, {}, {twoLags()}, {2, 0.035, 0.2, 0.1});
}

WorkingModel plant2z(const Variant& variant) {
    const Params lags = {{"type", 2}, {"K", 2}, {"tau", 0}, {"T1", 0.2}, {"T2", 0.1}};
    // Given values other than 0 although the expected response is that of the two lags alone.
    const Params others = {{"omega", 9}, {"xi", 0.5}, {"b0", 1}, {"b1", 0}, {"a0", 1}, {"a1", 1}};
    return stepResponse(variant, 0, lags + others + Params{{"D", 0.035}}, {twoLags()});
}

WorkingModel stepfit(const Variant& variant) {
    Model model = emptyModel();
    const std::string step = model.from(0.05);
    model.add("process", "plant2t", {step}, {{"K", 2}, {"D", 0.01}, {"T1", 0.03}, {"T2", 0.01}});
    model.add(kSubject, variant.module, {step, "process:0", 0, 0, model.from(kLeadTime)},
              {{"duration", 1.1}, {"unused1", 0}, {"unused2", 0}});
    // The fit is held against the process it observes: 2 is its K and 0.03 its T1.
    return {model, {{"block:9", 1}, {"block:0", 2, 0.05}, {"block:2", 0.03, 0.01}}};
}

WorkingModel harmscan(const Variant& variant) {
    Model model = emptyModel();
    // Amplitude 2 at 5 Hz and 0.5 at 10 Hz, the two values expected below. Two periods of 5 Hz
    // take 0.4 s, so the run is long enough for the scan.
    const auto wave = [](double t) {
        const double angle = 2 * std::numbers::pi * 5 * t;
        return 2 * std::sin(angle) + 0.5 * std::sin(2 * angle);
    };
    model.add(kSubject, variant.module, {sampled(model, wave)},
              {{"frequency", 5},
               {"periods", 2},
               {"harmonics", 0},
               {"inHertz", 1},
               {"phaseUnit", 1},
               {"frequencies", Row{10, 20}}});
    return {model, {{"block:0", 2}, {"block:2[1]", 0.5}}};
}

// Signals

WorkingModel diffilt(const Variant& variant) {
    Model model = emptyModel();
    model.add(kSubject, variant.module, {sampled(model, [](double t) { return 3 * t; })},
              {{"order", 3}, {"filterTime", 0.15}});
    // The ramp may be followed one model step late, which is worth 3 * kModelStep. Its slope, 3,
    // is allowed one percent.
    return {model, {{"block:0", 3 * kDoneTime, 3 * kModelStep}, {"block:1", 3, 0.03}}};
}

// Two equal impulses, half a period apart.
WorkingModel shaper4(const Variant& variant) {
    // This omega gives a period of 1 s, so the second half of the step follows 0.5 s after the
    // first. At kMidRun only the first has come through.
    const Params mode = {{"omega", 2 * std::numbers::pi}, {"zeta", 0}};
    const Params design = {{"design", 1}, {"shaperType", 1}, {"phase", 0}, {"ratio1", 0.5}, {"ratio2", 0.5}};
    return stepResponse(variant, 0, mode + design, {{"block:0", 0.5, 1e-6, kMidRun}, {"block:0", 1}});
}

// The last sample, the maximum, the sum and the deviation of windows of ten samples.
WorkingModel sigstat(const Variant& variant) {
    // Each statistic has an input of its own: the last sample of the step is 1, the maximum of a
    // constant 2 is 2, ten samples of 3 add up to 30, and a constant 4 has no deviation.
    return stepResponse(variant, 0, numbered({4, 0, 0, 1, 3, 4, 6, 10, 4, 0, 0, 0}),
                        {{"block:0", 1}, {"block:1", 2}, {"block:2", 30}, {"block:3", 0}}, {2, 3, 4, 1});
}

WorkingModel rampseq(const Variant& variant) {
    return stepResponse(variant, 0, numbered({1, 0.5, 11, 0.6, 11, 0.7, 4, 0.8, 6, 0}),
                        {{"block:0", 6, 1e-6, kMidRun}, {"block:0", 6}});
}

WorkingModel bins(const Variant& variant) {
    return stepResponse(variant, 0, numbered({0, 0.1, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0}),
                        {{"block:0", 1, 0, kMidRun}, {"block:0", 0}, {"block:1", 8}});
}

const Params kGuard = {{"startupDelay", 2}, {"frozenWindow", 20}, {"adcBits", 12}, {"noiseWindow", 5},
                       {"noiseLimit", 20},  {"rangeDelay", 3},    {"rangeLow", 0}, {"rangeHigh", 10}};

// A signal that rises slowly, and freezes at 0.7 s.
std::string freezing(Model& model) {
    return sampled(model, [](double t) { return 2 + std::min(t, 0.7); });
}

WorkingModel anaguard(const Variant& variant) {
    constexpr int kFrozen = 4;
    Model model = emptyModel();
    model.add(kSubject, variant.module, {freezing(model), -5}, kGuard);
    // Until the freeze the signal itself passes, 2 + t. Afterwards the second input, -5, takes its
    // place and block:3 gives the reason.
    return {model, {{"block:0", 2 + kMidRun, 1e-6, kMidRun}, {"block:0", -5}, {"block:3", kFrozen}}};
}

WorkingModel safe1oo2(const Variant& variant) {
    Model model = emptyModel();
    model.add(kSubject, variant.module, {freezing(model), sampled(model, [](double t) { return 2.2 + t; }), -5},
              kGuard + Params{{"diffDelay", 5}, {"diffLimit", 20}, {"combineMode", 1}});
    // While both signals are good the output is their mean, 2.1 + t. After the first has frozen,
    // the second goes on alone at 2.2 + t, and the substitute -5 is not called for.
    return {model, {{"block:0", 2.1 + kMidRun, 1e-6, kMidRun}, {"block:0", 2.2 + kDoneTime}, {"block:2", 1}}};
}

}  // namespace

// Ties module names to the function that builds their model. A function that serves several
// modules, such as stateSpace, tells them apart by variant.module.
Table controlModels() {
    return {
        {{"pidbasic"}, [](const Variant& variant) { return closedLoop(variant, kTuning + kLimits + kModes); }},
        {{"pidalt"},
         [](const Variant& variant) {
             return closedLoop(variant, kTuning + Params{{"droop", 0}} + kLimits);
         }},
        {{"pidsched"}, pidsched},
        {{"pulsectl"}, pulsectl},
        {{"pulsectlv"}, pulsectlv},
        {{"spgen"}, spgen},
        {{"lticont", "lticontd", "ltidisc", "ltidiscd"}, stateSpace},
        {{"plant2t"}, plant2t},
        {{"plant2ti"}, plant2ti},
        {{"plant2z"}, plant2z},
        {{"stepfit"}, stepfit},
        {{"harmscan"}, harmscan},
        {{"diffilt"}, diffilt},
        {{"shaper4"}, shaper4},
        {{"sigstat"}, sigstat},
        {{"rampseq"}, rampseq},
        {{"bins"}, bins},
        {{"anaguard"}, anaguard},
        {{"safe1oo2"}, safe1oo2},
    };
}

}  // namespace qor::test
