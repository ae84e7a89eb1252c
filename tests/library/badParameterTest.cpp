// One value that is not finite in one element of one numeric parameter, for one step, through set_param; then the
// parameter's value of that moment again. A block keeps the last finite value of the parameter, or refuses that step
// with its code, so that every output that is finite in the undisturbed run is finite again a few steps later. The
// control, signal and parameter blocks run on as if the value had not come, and end where they would have ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "host/functions.hpp"
#include "host/paramText.hpp"
#include "tests/library/trial.hpp"

namespace qor::test {
namespace {

using host::ParamValue;

constexpr double kBadValues[] = {kNaN, kInfinity, -kInfinity};
constexpr int kStepsToFiniteOutputs = 3;  // the bad step, the step that takes the good value back, and one more

// When the subject starts its job, and while it is at it.
constexpr double kBadTimes[] = {kGoTime, kMidRun};

// Those that a run may change: numbers and matrices. A text takes effect at the next start, and a check box is on or
// off.
bool isNumeric(const ParamValue& value) {
    return value.kind == ParamValue::Kind::Number || value.kind == ParamValue::Kind::Matrix;
}

// A motion block may end elsewhere: a command that reads a bad value is refused with its code, and no second start
// comes to mend it. Of the others, spgen stands still in a step in which a point of its program is not finite, as for
// times that do not rise, so that its clock runs one step behind; para keeps nothing and shows its matrix as it is in
// each step, so that models can carry NaN and infinities in arrays; and the blocks that talk to programs, clients and
// scripts keep what these make of it.
std::set<std::string> modulesThatEndAsUndisturbed() {
    std::set<std::string> modules;
    for (const Table& table : {controlModels(), parameterModels()})
        for (const TableRow& row : table)
            modules.insert(row.modules.begin(), row.modules.end());
    modules.erase("spgen");
    modules.erase("para");
    return modules;
}

Log recordedRun(const Stage& stage, const std::function<void(Trial&)>& interfere) {
    stage.restoreFiles();
    Trial trial(stage);
    for (trial.start(); trial.isRunning();) {
        interfere(trial);
        trial.stepAndRecord();
    }
    EXPECT_FALSE(trial.failure) << trial.failure->cause;
    return trial.log;
}

struct BadStep {
    size_t index;  // of the parameter
    size_t element;
    double value;
    double time;
};

// What the host holds for the block at this moment, also when the block has set it itself in the step before.
ParamValue currentValue(const Trial& trial, const host::ParamEntry& param, size_t index) {
    const host::Parameter& parameter = trial.block(kSubject).parameters.at(index);
    const mxArray* array = parameter.pending ? parameter.pending.get() : parameter.value.get();
    const double* numbers = mxGetDoubles(array);
    return {param.value.kind, mxGetM(array), Row(numbers, numbers + mxGetNumberOfElements(array))};
}

void expectRecovery(const Variant& variant, const Stage& stage, const Log& undisturbed, const host::ParamEntry& param,
                    const BadStep& bad) {
    const std::string path = stage.description.name + '/' + kSubject;
    const std::string attack = nameOf(variant) + ' ' + param.key + '[' + std::to_string(bad.element) +
                               "] = " + std::to_string(bad.value) + " at " + std::to_string(bad.time) + " s";
    std::string ownText;
    bool isAttacked = false;
    const Log disturbed = recordedRun(stage, [&](Trial& trial) {
        if (trial.isAt(bad.time)) {
            ParamValue value = currentValue(trial, param, bad.index);
            ownText = host::textOfArray(host::arrayOf(value).get(), value.kind);
            isAttacked = bad.element < value.numbers.size();
            if (!isAttacked)
                return;
            value.numbers[bad.element] = bad.value;
            ASSERT_TRUE(host::setParameter(trial.simulation, path, param.key,
                                           host::textOfArray(host::arrayOf(value).get(), value.kind)))
                << attack;
        } else if (isAttacked && trial.isAt(bad.time + kModelStep)) {
            ASSERT_TRUE(host::setParameter(trial.simulation, path, param.key, ownText)) << attack;
        }
    });
    ASSERT_EQ(disturbed.error, undisturbed.error) << attack;

    static const std::set<std::string> kEndAsUndisturbed = modulesThatEndAsUndisturbed();
    const bool endsAsUndisturbed = kEndAsUndisturbed.contains(variant.module);
    const size_t firstFinite = undisturbed.stepAt(bad.time) + kStepsToFiniteOutputs;
    for (const auto& [name, column] : undisturbed.columns) {
        if (!name.starts_with(kSubject + ':'))
            continue;
        const Column& seen = disturbed[name];
        if (endsAsUndisturbed) {
            EXPECT_EQ(seen, column) << attack << ": " << name << " differs";
            continue;
        }
        // An array may begin or end an element in another step.
        for (size_t step = firstFinite; step < std::min(column.size(), seen.size()); ++step)
            if (std::isfinite(column[step]) && !std::isfinite(seen[step]))
                FAIL() << attack << ": " << name << " is " << seen[step] << " in step " << step;
    }
}

class BadParameter : public testing::TestWithParam<std::string> {};

TEST_P(BadParameter, LeavesNoTrace) {
    for (const Variant& variant : variantsOf(GetParam())) {
        const Stage stage(variant);
        const Log undisturbed = recordedRun(stage, [](Trial&) {});
        const std::vector<host::ParamEntry>& params =
            stage.description.blocks.at(Trial(stage).block(kSubject).placeInFile).params;
        for (size_t index = 0; index < params.size(); ++index) {
            if (!isNumeric(params[index].value))
                continue;
            for (size_t element = 0; element < params[index].value.numbers.size(); ++element)
                for (const double value : kBadValues)
                    for (const double time : kBadTimes)
                        expectRecovery(variant, stage, undisturbed, params[index], {index, element, value, time});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, BadParameter, testing::ValuesIn(allModules()),
                         [](const testing::TestParamInfo<std::string>& module) { return module.param; });

}  // namespace
}  // namespace qor::test
