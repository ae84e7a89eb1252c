// The answers to the calls by name, and the command window.
#include "host/functions.hpp"

#include <algorithm>
#include <span>

#include "host/mexLibrary.hpp"

namespace qor::host {
namespace {

using Answer = std::optional<std::string>;

// The kind is that of the value in the model's entry, so a new text is read as the same kind.
struct Target {
    Block* block;
    Parameter* parameter;
    ParamValue::Kind kind;
};

// Returns nullopt so that a function with an optional result can record the reason and leave in
// one statement; lasterr and call() read it from `lastError`.
std::nullopt_t fail(Simulation& simulation, std::string why) {
    simulation.lastError = std::move(why);
    return std::nullopt;
}

std::optional<Target> findTarget(Simulation& simulation, std::string_view path, const std::string& key) {
    const std::string root = simulation.model.name + '/';
    // Block names are stored without the model's name: in a model m, the path "m/Axis1" looks up
    // "Axis1".
    const auto found = simulation.blocksByName.find(path.starts_with(root) ? path.substr(root.size()) : "");
    if (found == simulation.blocksByName.end())
        return fail(simulation, "unknown block " + quote(path));

    Block& block = *found->second;
    const std::vector<ParamEntry>& entries = block.entry->params;
    const auto entry = std::ranges::find(entries, key, &ParamEntry::key);
    if (entry == entries.end())
        return fail(simulation, "block " + quote(path) + " has no parameter " + quote(key));
    // The block's parameters stand in the order of its entry's params, so the position found in
    // one is the index into the other.
    return Target{&block, &block.parameters[entry - entries.begin()], entry->value.kind};
}

Answer getParameter(Simulation& simulation, const std::string& path, const std::string& key) {
    // The model itself answers only for its file name, in either spelling; any other key goes on
    // to the block lookup.
    if (path == simulation.model.name && (key == "filename" || key == "FileName"))
        return simulation.model.fileName;
    const std::optional<Target> target = findTarget(simulation, path, key);
    if (!target)
        return std::nullopt;
    // A text that was set comes back exactly as it was given, even while the block still works
    // with the former value.
    if (target->parameter->setText)
        return target->parameter->setText;
    return textOfArray(target->parameter->value.get(), target->kind);
}

// What a module passes: texts, and the exceptions of its failed calls, which getReport reads.
struct Argument {
    bool isException = false;
    std::string text;  // also the exception's message; empty for any other array
};

// getReport(exception, options...): the exception's text, whatever the options.
Answer report(Simulation& simulation, std::span<const Argument> arguments) {
    const auto isException = [](const Argument& argument) { return argument.isException; };
    if (!arguments.empty() && isException(arguments[0]) && std::ranges::none_of(arguments.subspan(1), isException))
        return arguments[0].text;
    return fail(simulation, "getReport takes an exception");
}

Answer evaluate(Simulation& simulation, std::string_view function, const std::vector<Argument>& given) {
    // Handled before the arguments are reduced to texts, because it must still tell an exception
    // from a text.
    if (function == "getReport")
        return report(simulation, given);
    std::vector<std::string> arguments(given.size());
    // An exception becomes an empty text rather than being dropped, so that the argument counts
    // tested below stay right.
    std::ranges::transform(given, arguments.begin(),
                           [](const Argument& argument) { return argument.isException ? "" : argument.text; });
    if (function == "bdroot" && arguments.empty())
        return simulation.model.name;
    if (function == "gcs" && arguments.empty())
        return simulation.running->dialogPath;
    if (function == "lasterr" && arguments.empty())
        return simulation.lastError;
    if (function == "get_param" && arguments.size() == 2)
        return getParameter(simulation, arguments[0], arguments[1]);
    // Success is an empty text, since an empty optional means failure to call().
    if (function == "set_param" && arguments.size() == 3)
        return setParameter(simulation, arguments[0], arguments[1], arguments[2]) ? Answer("") : std::nullopt;
    return fail(simulation, "no function " + quote(function) + " takes these arguments");
}

Argument argumentOf(const mxArray* array) {
    const bool isException = array->classId == mxOBJECT_CLASS;
    const bool hasText = isException || mxIsChar(array);
    return {isException, hasText ? textOfArray(array, ParamValue::Kind::Text) : ""};
}

// Null on success, else the message. That pointer leads into `lastError`, so it holds only until
// the next failure replaces the text.
const char* call(void* context, bool trapped, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    auto& simulation = *static_cast<Simulation*>(context);
    std::vector<Argument> arguments;
    for (const mxArray* argument : std::span(prhs, nrhs))
        arguments.push_back(argumentOf(argument));

    const Answer answer = evaluate(simulation, name, arguments);
    if (answer && nlhs > 0)
        plhs[0] = mxCreateString(answer->c_str());
    if (answer)
        return nullptr;
    if (!trapped) {
        // A copy of its own, because the error status keeps only a pointer: a later failed call
        // that changes `lastError` must not alter the message that stopped the block.
        simulation.untrappedError = simulation.lastError;
        ssSetErrorStatus(&simulation.running->S, simulation.untrappedError.c_str());
    }
    return simulation.lastError.c_str();
}

void print(void* context, const char* text) {
    static_cast<Simulation*>(context)->print(text);
}

}  // namespace

void serveModules(Simulation* simulation) {
    const MexServices services =
        simulation ? MexServices{simulation, simulation->print ? print : nullptr, call} : MexServices{};
    qorSetMexServices(&services);
}

bool setParameter(Simulation& simulation, const std::string& path, const std::string& key, const std::string& text) {
    const std::optional<Target> target = findTarget(simulation, path, key);
    if (!target)
        return false;
    // The text is converted before anything is stored, so a refused one leaves the parameter and
    // the list of edited blocks as they were.
    SealedArray value = sealed(arrayOfText(text, target->kind));
    if (!value) {
        fail(simulation, quote(text) + " is no value for parameter " + quote(key) + " of block " + quote(path));
        return false;
    }
    // The current value stays in place, since the block's parameter pointers lead to it. Setting
    // the parameter again before the takeover replaces the pending value.
    target->parameter->pending = std::move(value);
    target->parameter->setText = text;
    // A block is listed once, however many of its parameters are set.
    if (std::ranges::find(simulation.edited, target->block) == simulation.edited.end())
        simulation.edited.push_back(target->block);
    return true;
}

}  // namespace qor::host
