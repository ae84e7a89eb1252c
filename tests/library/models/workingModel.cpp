// Looking a module up in the table, and what the builders share.
#include "tests/library/models/workingModel.hpp"

#include <algorithm>
#include <stdexcept>

namespace qor::test {
namespace {

// Joins the tables of the six families into one, which the lookups below search for a module's
// name or list in full. The table is built anew on each call, and builders run only when
// workingModel() picks one. The rest is shared by the builders: the trigger signal, the wiring of
// the subject, array sources and parameter lists.
Table wholeTable() {
    Table table;
    for (const auto family :
         {singleAxisModels, multiAxisModels, groupModels, controlModels, parameterModels, specialModels})
        std::ranges::copy(family(), std::back_inserter(table));
    return table;
}

}  // namespace

std::vector<std::string> allModules() {
    std::vector<std::string> modules;
    for (const TableRow& row : wholeTable())
        std::ranges::copy(row.modules, std::back_inserter(modules));
    std::ranges::sort(modules);
    return modules;
}

// The prefix "MC" takes in MC_ and MCK_ blocks alike. Both variants of a motion block carry the
// same module name and differ only in the mechanics.
std::vector<Variant> variantsOf(const std::string& module) {
    if (module.starts_with("MC") || module.starts_with("QM_"))
        return {{module, Mechanics::JerkLimitedLinear}, {module, Mechanics::TrapezoidModulo}};
    return {{module}};
}

std::vector<Variant> allVariants() {
    std::vector<Variant> variants;
    for (const std::string& module : allModules())
        std::ranges::copy(variantsOf(module), std::back_inserter(variants));
    return variants;
}

// The first row that lists the module wins. An unknown name throws, so a module without a model
// cannot pass unnoticed.
WorkingModel workingModel(const Variant& variant) {
    for (const TableRow& row : wholeTable())
        if (std::ranges::count(row.modules, variant.module) > 0)
            return row.build(variant);
    throw std::runtime_error("no working model of " + variant.module);
}

Row everyStep() {
    Row times;
    // Half a step of margin keeps rounding from dropping the last time, so 0 to 1.5 gives 151
    // entries. Multiplying by k avoids the error that repeated adding would build up.
    for (int k = 0; k * kModelStep < kEndTime + kModelStep / 2; ++k)
        times.push_back(k * kModelStep);
    return times;
}

std::string executeTwice(Model& model) {
    // The signal falls at 1.25, after the check at 1.2, and so gives a second rising edge at 1.3.
    return model.steps({kGoTime, (kDoneTime + kAgainTime) / 2, kAgainTime}, {1, 0, 1});
}

// For an MC_ block the names in `values` are dropped and only their order counts. `params` stay
// parameters in either form, ahead of the values of an MCK_ block.
std::string addSubject(Model& model, const Variant& variant, Inputs inputs, const Params& values, Params params) {
    for (const Setting& setting : values) {
        if (variant.hasDialog())
            params.push_back(setting);
        else
            inputs.push_back(setting.value);
    }
    return model.add(kSubject, variant.module, inputs, params);
}

std::string addArray(Model& model, const std::string& name, const Value& values) {
    return model.add(name, "para", {0, 1}, {{"useInputSize", 0}, {"apar", values}});
}

Params mechanicsOf(const Variant& variant) {
    return {{"AxisKind", variant.mechanics == Mechanics::TrapezoidModulo ? 2 : 1}, {"MaxJerk", variant.jerk(8000)}};
}

Params numbered(const Row& values) {
    Params params;
    // The size is read before the new entry goes in, so the names start at p0.
    for (const double value : values)
        params.push_back({"p" + std::to_string(params.size()), value});
    return params;
}

// The second list is appended as it is: a name that is in both stays in twice, and the order of
// the operands is kept.
Params operator+(Params first, const Params& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace qor::test
