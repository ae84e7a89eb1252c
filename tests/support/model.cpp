/*
 * Turns a model built in C++ into TOML text, runs it in the host's simulation and collects the
 * signals as columns by name. Blocks, edits and logged elements pile up in the Model; toml()
 * writes out the blocks and the log, while the edits are applied between steps. loadAndStart()
 * serves both runOrFail(), which steps to the end and records, and started(), which hands the
 * simulation to the caller. The column functions at the end answer what tests ask of a log.
 */
#include "tests/support/model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "host/functions.hpp"
#include "host/simulation.hpp"
#include "os/program.hpp"
#include "simulink/h/published.hpp"

namespace qor::test {
namespace {

// TOML tells floats from integers, so 5 becomes 5.0. The search for "e" and "n" leaves numbers
// with an exponent, inf and nan as they are.
std::string tomlNumber(double number) {
    std::string text;
    host::appendNumber(text, number);
    return text.find_first_of(".en") == std::string::npos ? text + ".0" : text;
}

std::string tomlText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(c));
        const bool special = c == '"' || c == '\\' || c == '\x7f' || (c >= 0 && c < ' ');
        escaped += special ? std::string(code) : std::string(1, c);
    }
    return host::quote(escaped);
}

template <class Items, class Format>
std::string joined(const Items& items, Format format) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + format(item);
    return text;
}

std::string fileNameOf(const Model& model) {
    return model.fileName.empty() ? "model.toml" : model.fileName;
}

// Reads the text, loads the blocks, then starts them, and returns the first failure without going
// on.
host::Failure loadAndStart(const Model& model, host::Simulation& simulation) {
    static const std::string folders[] = {os::programFolder() + "/modules", os::programFolder() + "/test_modules"};
    if (host::Failure failure = host::readModel(model.toml(), fileNameOf(model), simulation.model))
        return failure;
    if (host::Failure failure = host::load(simulation, folders))
        return failure;
    published::attach();  // the tests read the blocks' records through references too
    return host::start(simulation);
}

// Ties a value in the simulation to the column that collects it. `column` points into the log,
// which must stay in place while probes are in use.
struct Probe {
    host::LogColumn source;
    Column* column;
};

// Covers each output port as "block:port" and each entry of the [log] table by its title. Looking
// the columns up creates them, so they exist, empty, even if no step succeeds.
std::vector<Probe> probesOf(const host::Simulation& simulation, Log& log) {
    std::vector<Probe> probes;
    for (const auto& block : simulation.blocks)
        for (size_t port = 0; port < block->outputPointers.size(); ++port)
            probes.push_back({{block->outputPointers[port], std::nullopt},
                              &log.columns[block->entry->name + ':' + std::to_string(port)]});
    for (size_t i = 0; i < simulation.columns.size(); ++i)
        probes.push_back({simulation.columns[i], &log.columns[(*simulation.model.log)[i].title]});
    return probes;
}

// An edit falls due at the step nearest its time and acts before that step runs: at a step of
// 0.001, time 0.3 means step 300. One beyond the last step has no effect. A rejected edit throws,
// from runOrFail() too.
void applyDueEdits(const Model& model, host::Simulation& simulation) {
    for (const Model::Edit& edit : model.edits)
        if (std::llround(edit.time / model.step) == simulation.nextStep &&
            !host::setParameter(simulation, simulation.model.name + '/' + edit.block, edit.param, edit.text))
            throw std::runtime_error(simulation.lastError);
}

}  // namespace

Value::Value(double number) : toml(tomlNumber(number)) {}
// Stays a TOML integer, without the decimal point that the double constructor adds.
Value::Value(int number) : toml(std::to_string(number)) {}
Value::Value(bool checked) : toml(checked ? "true" : "false") {}
// Without this overload a string literal would convert to bool and become true.
Value::Value(const char* text) : toml(tomlText(text)) {}
Value::Value(const std::string& text) : toml(tomlText(text)) {}
Value::Value(const Row& row) : toml('[' + joined(row, tomlNumber) + ']') {}
Value::Value(const Rows& rows) : toml('[' + joined(rows, [](const Row& row) { return Value(row).toml; }) + ']') {}

// Replaces values but adds none: an unknown name throws, which catches misspelt parameters. If
// `changes` names one twice, the later value wins.
Params with(Params params, const Params& changes) {
    for (const Setting& change : changes) {
        const auto setting = std::ranges::find(params, change.name, &Setting::name);
        if (setting == params.end())
            throw std::runtime_error("no parameter " + change.name);
        setting->value = change.value;
    }
    return params;
}

const Column& Log::operator[](const std::string& signal) const {
    const auto column = columns.find(signal);
    if (column == columns.end())
        throw std::runtime_error("no column " + signal);
    return column->second;
}

const Column& Log::output(const std::string& block, int port) const {
    return (*this)[block + ':' + std::to_string(port)];
}

size_t Log::size() const {
    return columns.empty() ? 0 : columns.begin()->second.size();
}

// Rounding is needed: 0.3 / 0.1 is slightly below 3 in floating point, and would be cut to 2.
size_t Log::stepAt(double time) const {
    return static_cast<size_t>(std::llround(time / step));
}

bool Log::printed(const std::string& text) const {
    return console.find(text) != std::string::npos;
}

// Overlapping matches count too, as the search resumes one character on: "aa" is found twice in
// "aaa".
size_t Log::timesPrinted(const std::string& text) const {
    size_t count = 0;
    for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1))
        ++count;
    return count;
}

// Returns the name of the block's first output, ready to be an input of another block.
std::string Model::add(const std::string& name, const std::string& type, Inputs inputs, Params params,
                       double sampleTime) {
    blocks.push_back({name, type, std::move(inputs), std::move(params), sampleTime});
    return name + ":0";
}

std::string Model::steps(const Row& times, const Row& values) {
    return add("steps" + std::to_string(blocks.size()), "Steps", {}, {{"Times", times}, {"Values", values}});
}

std::string Model::from(double time, double value) {
    return steps({time}, {value});
}

// Two steps: `value` at `begin` and 0 at `end`.
std::string Model::during(double begin, double end, double value) {
    return steps({begin, end}, {value, 0});
}

// Puts values[k] at time k * step with the model's present step, so a later change of `step` would
// not move the times.
std::string Model::sequence(const Column& values) {
    Row times;
    for (size_t k = 0; k < values.size(); ++k)
        times.push_back(static_cast<double>(k) * step);
    return steps(times, values);
}

std::string Model::delayed(const std::string& signal, double initial) {
    return add("delay" + std::to_string(blocks.size()), "UnitDelay", {signal}, {{"Initial", initial}});
}

// A count of 3 from first = 2 on logs elements [2], [3] and [4].
void Model::logArray(const std::string& signal, int count, int first) {
    for (int element = first; element < first + count; ++element)
        loggedElements.push_back(signal + '[' + std::to_string(element) + ']');
}

void Model::setParam(double time, const std::string& block, const std::string& param, const std::string& text) {
    edits.push_back({time, block, param, text});
}

// An input that was given as text becomes a quoted signal name, one given as a number a constant.
// A sample time of 0 is left out. Each logged element serves as its own title, so the log finds it
// under the signal's name.
std::string Model::toml() const {
    std::string text = "step = " + tomlNumber(step) + "\nstop = " + tomlNumber(stop) + '\n';
    for (const Block& block : blocks) {
        text += "[[block]]\nname = " + tomlText(block.name) + "\ntype = " + tomlText(block.type);
        text += "\ninputs = [" + joined(block.inputs, [](const Value& input) { return input.toml; }) + "]\nparams = {";
        text += joined(block.params, [](const Setting& p) { return tomlText(p.name) + " = " + p.value.toml; }) + "}\n";
        if (block.sampleTime != 0)
            text += "sample_time = " + tomlNumber(block.sampleTime) + '\n';
    }
    text += "[log]\n";
    for (const std::string& element : loggedElements)
        text += tomlText(element) + " = " + tomlText(element) + '\n';
    return text;
}

// A failure ends the run but keeps what was logged: the failed step adds no values, and the text
// goes to log.error. terminate() is called after a failure as well, and its own failure is
// reported only if none came before. afterStep sees the log with the values of the step just run.
Log Model::runOrFail() const {
    Log log;
    log.step = step;
    host::Simulation simulation;
    simulation.print = [&log](const char* text) { log.console += text; };
    host::Failure failure = loadAndStart(*this, simulation);
    const std::vector<Probe> probes = probesOf(simulation, log);
    while (!failure && !host::hasEnded(simulation)) {
        applyDueEdits(*this, simulation);
        failure = host::step(simulation);
        if (failure)
            break;
        for (const Probe& probe : probes)
            probe.column->push_back(host::valueOf(simulation, probe.source));
        if (afterStep)
            afterStep(log.size() - 1, log);
    }
    const host::Failure lateFailure = host::terminate(simulation);
    if (failure || lateFailure)
        log.error = host::describe(failure ? *failure : *lateFailure, fileNameOf(*this));
    return log;
}

Log Model::run() const {
    Log log = runOrFail();
    if (!log.error.empty())
        throw std::runtime_error(log.error);
    return log;
}

// The deleter terminates the simulation before freeing it, also when the start fails and this
// throws. `console` may be null to drop the output; otherwise it must outlive the simulation,
// which keeps the pointer.
std::shared_ptr<host::Simulation> Model::started(std::string* console) const {
    const std::shared_ptr<host::Simulation> simulation(new host::Simulation, [](host::Simulation* ended) {
        host::terminate(*ended);
        delete ended;
    });
    simulation->print = [console](const char* text) {
        if (console)
            *console += text;
    };
    if (const host::Failure failure = loadAndStart(*this, *simulation))
        throw std::runtime_error(host::describe(*failure, fileNameOf(*this)));
    return simulation;
}

// NaN counts as set, since it differs from 0. Returns kNever if nothing is found, also when
// `begin` is past the end.
size_t firstSet(const Column& column, size_t begin) {
    for (size_t k = begin; k < column.size(); ++k)
        if (column[k] != 0)
            return k;
    return kNever;
}

// Compares exactly, without tolerance, so it suits states and codes rather than computed
// quantities.
size_t firstEqual(const Column& column, double value, size_t begin) {
    for (size_t k = begin; k < column.size(); ++k)
        if (column[k] == value)
            return k;
    return kNever;
}

size_t countSet(const Column& column) {
    return column.size() - static_cast<size_t>(std::ranges::count(column, 0.0));
}

// The difference from a column of zeros, so NaN passes through as in largestDifference(); an empty
// column gives 0.
double largestMagnitude(const Column& column) {
    return largestDifference(column, Column(column.size()));
}

// Columns of unequal length are infinitely far apart, so that no finite tolerance accepts them.
// NaN is returned at once because std::max would drop it here; two equal infinities at one place
// give NaN too.
double largestDifference(const Column& a, const Column& b) {
    if (a.size() != b.size())
        return kInfinity;
    double largest = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        if (std::isnan(a[k] - b[k]))
            return kNaN;
        largest = std::max(largest, std::abs(a[k] - b[k]));
    }
    return largest;
}

}  // namespace qor::test
