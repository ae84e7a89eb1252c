// Working models of the blocks that reach other blocks' parameters, or keep values in files.
#include "tests/library/models/workingModel.hpp"

namespace qor::test {
namespace {

// Builds models of blocks that write or read a parameter of another block by its path, and of
// blocks that store values in themselves or in files. The setters and getters aim at the constants
// and the matrix from targets(), and triggered() records both trigger times as moments when the
// subject reaches outside itself. Setters are judged by the output of the block they changed,
// getters by their own output. Blocks with files get the contents to start from along with the
// model.
constexpr int kOnTrigger = 1;

// Modules whose names end in "arr", here psarr and pgarr, take one parameter more than the others,
// and it comes last.
Params accessOf(const Variant& variant, const char* target) {
    Params params = {{"target", target}, {"mode", kOnTrigger}};
    if (variant.module.ends_with("arr"))
        params.push_back({"unused", 0});
    return params;
}

// A number, a check box and a matrix to aim at.
Model targets() {
    Model model = emptyModel();
    model.add("number", "Constant", {}, {{"Value", 7}});
    model.add("box", "Constant", {}, {{"Value", true}});
    addArray(model, "matrix", Rows{{1, 2.5}, {3, 4}});
    return model;
}

// The two times are the rising edges of executeTwice, so a subject passed here has to be triggered
// by that signal. Partners stay empty until the caller adds them.
WorkingModel triggered(const Model& model, const Expectation& result) {
    return {.model = model, .expected = {result}, .reachesOutAt = {kGoTime, kAgainTime}};
}

// Each caller picks a value that differs from what targets() holds, for example 12 against 7, so
// an unchanged target fails the expectation.
WorkingModel setter(const Variant& variant, const char* target, double value, const Expectation& result) {
    Model model = targets();
    model.add(kSubject, variant.module, {value, executeTwice(model)}, accessOf(variant, target));
    return triggered(model, result);
}

WorkingModel psarr(const Variant& variant) {
    Model model = targets();
    // The matrix holds 3 at index 2 before the trigger, so the 8 from the source shows that the
    // array was written.
    model.add(kSubject, variant.module, {addArray(model, "source", Row{5, 6, 8}), executeTwice(model)},
              accessOf(variant, ".matrix:apar"));
    WorkingModel working = triggered(model, {"matrix:0[2]", 8});
    working.partners = {"source"};
    return working;
}

// `source` names the block that owns the parameter in `target`; it becomes a partner because the
// subject reads from it.
WorkingModel getter(const Variant& variant, const char* target, const char* source, const Expectation& result) {
    Model model = targets();
    model.add(kSubject, variant.module, {executeTwice(model)}, accessOf(variant, target));
    WorkingModel working = triggered(model, result);
    working.partners = {source};
    return working;
}

// It stores an array, and shows what it has stored.
WorkingModel para(const Variant& variant) {
    Model model = emptyModel();
    // The stored array has two elements and the input three. Element 2 exists in the output only
    // if the size follows the input.
    model.add(kSubject, variant.module, {addArray(model, "source", Row{5, 6, 8}), model.from(kGoTime)},
              {{"useInputSize", 1}, {"apar", Row{1, 2}}});
    return {.model = model, .expected = {{"block:0[2]", 8}}, .partners = {"source"}, .reachesOutAt = everyStep()};
}

// Set 1 is loaded at the start; then the inputs are written, saved as set 0, read and loaded.
WorkingModel parsets(const Variant& variant) {
    constexpr int kConnections = 16;
    Model model = targets();
    // Sixteen connection values come first, of which two are in use, then one input left at 0,
    // then four pulses of one step each. The pulses must keep this sequence in time, since each
    // operation builds on the one before.
    Inputs inputs = {4.5, 9};
    inputs.resize(kConnections + 1, 0);
    for (const double time : {kGoTime, 0.5, 0.6, 0.7})
        inputs.push_back(model.during(time, time + kModelStep));
    Params params = {{"sets", 2}, {"startSet", 1}, {"digits", 6}, {"width", 12}, {"file", "sets"}, {"prefix", "."}};
    for (int connection = 0; connection < kConnections; ++connection)
        params.push_back({"conn" + std::to_string(connection), ""});
    model.add(kSubject, variant.module, inputs, with(params, {{"conn0", "number:Value"}, {"conn1", "matrix:apar[1]"}}));
    // The second column of the file is set 1, so `number` shows 20 early on. Loading set 0 at 0.7
    // would bring back 10 had the save at 0.5 not replaced it; 4.5 at the end proves that it did.
    return {.model = model,
            .expected = {{"number:0", 20, 0, kLeadTime}, {"number:0", 4.5}, {"block:1", 9}, {"block:17", 0}},
            .files = {{"sets.qvs", "number:Value,number:Value\n10,20\nmatrix:apar[1],matrix:apar[1]\n30,40\n"}},
            .reachesOutAt = everyStep()};  // it asks the host for its system
}

WorkingModel silo(const Variant& variant) {
    Model model = emptyModel();
    // The three possible sources are told apart by value: 12.5 from the file before either
    // trigger, 4.5 from the input once it is stored and loaded, and -1 if only the default were
    // used.
    model.add(kSubject, variant.module, {4.5, model.from(0.5), model.from(0.7)},
              {{"file", "value.txt"}, {"saveMode", 0}, {"loadMode", 0}, {"defaultValue", -1}});
    return {.model = model,
            .expected = {{"block:0", 12.5, 0, kGoTime}, {"block:0", 4.5}, {"block:1", 0}},
            .files = {{"value.txt", "12.5"}},
            .reachesOutAt = {0, 0.5, 0.7}};
}

}  // namespace

// A row holds a plain function pointer that takes just the variant. The lambdas capture nothing,
// so they convert to it while fixing the target and the expected result.
Table parameterModels() {
    return {
        {{"psreal"},
         [](const Variant& v) {
             return setter(v, ".matrix:apar[3]", 0.1, {"matrix:0[3]", 0.1});
         }},
        {{"psint"},
         [](const Variant& v) {
             return setter(v, ".number:Value", 12, {"number:0", 12});
         }},
        {{"psbool"},
         [](const Variant& v) {
             return setter(v, ".box:Value", 0, {"box:0", 0});
         }},
        {{"psarr"}, psarr},
        {{"pgreal"},
         [](const Variant& v) {
             // Matrix elements are counted row by row: index 1 is 2.5 in the first row, and index
             // 3 is 4 in the second.
             return getter(v, ".matrix:apar[1]", "matrix", {"block:0", 2.5});
         }},
        {{"pgint"},
         [](const Variant& v) {
             return getter(v, ".number:Value", "number", {"block:0", 7});
         }},
        {{"pgbool"},
         [](const Variant& v) {
             return getter(v, ".box:Value", "box", {"block:0", 1});
         }},
        {{"pgarr"},
         [](const Variant& v) {
             return getter(v, ".matrix:apar", "matrix", {"block:0[3]", 4});
         }},
        {{"para"}, para},
        {{"parsets"}, parsets},
        {{"silo"}, silo},
    };
}

}  // namespace qor::test
