// Running a working model step by step.
#include "tests/library/trial.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "host/functions.hpp"
#include "os/program.hpp"
#include "simulink/h/address.hpp"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Loads a working model into a simulated host, steps it and logs its outputs. A Stage prepares the
// folder and reads the model; a Trial takes its own copy of that description, loads it and drives
// the host through start, step and terminate, with `failure` ending the loop in run(). Recording
// goes through probes, which point both at the outputs of the simulation and at the columns of the
// log, so both must stay where they are while the trial runs. Logs of two runs can then be
// compared column by column.
constexpr int kCountElement = -2;  // in the header of an array
constexpr int kMostLoggedElements = 8;

// The probes keep the addresses of columns, so adding the columns of array elements later must not
// move the existing ones.
std::vector<Probe> probesOf(const host::Simulation& simulation, Log& log) {
    std::vector<Probe> probes;
    for (const auto& block : simulation.blocks)
        for (size_t port = 0; port < block->outputPointers.size(); ++port) {
            const std::string name = block->entry->name + ':' + std::to_string(port);
            probes.push_back({block->outputPointers[port], name, &log.columns[name]});
        }
    return probes;
}

// An element is 0 in the steps before it appears.
void recordElements(const host::Simulation& simulation, const Probe& probe, Log& log) {
    const double count = host::valueOf(simulation, {probe.signal, kCountElement});
    for (int element = 0; element < count && element < kMostLoggedElements; ++element) {
        Column& column = log.columns[probe.name + '[' + std::to_string(element) + ']'];
        // The probe's own column already has this step's value, so its size is the number of steps
        // so far. An element that first appears in the fourth step gets 0, 0, 0 and then its
        // value.
        column.resize(probe.column->size());
        column.back() = host::valueOf(simulation, {probe.signal, element});
    }
}

}  // namespace

Stage::Stage(const Variant& variant) : working(workingModel(variant)), description(read(working.model)) {
    fs::current_path(folder.path);
    restoreFiles();
}

// This body runs before the members are destroyed, so the process has left the folder by the time
// `folder` goes.
Stage::~Stage() {
    fs::current_path(formerWorkingFolder);
}

void Stage::restoreFiles() const {
    // Emptied first, so that nothing a former run wrote reaches the next one.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path))
        fs::remove_all(entry);
    for (const auto& [name, bytes] : working.files)
        folder.write(name, bytes);
}

host::Model Stage::read(const Model& model) const {
    host::Model read;
    if (const host::Failure failure = host::readModel(model.toml(), folder.modelFile(), read))
        throw std::runtime_error(failure->cause);
    return read;
}

Trial::Trial(const Stage& stage, host::Model description) : stage(stage) {
    static const std::string folders[] = {os::programFolder() + "/modules"};
    simulation.model = std::move(description);
    log.step = kModelStep;
    // Set before the load, so that whatever is printed from then on is dropped.
    simulation.print = [](const char*) {};
    failure = host::load(simulation, folders);
}

Trial::~Trial() {
    // A test may have called terminate() itself, so the host's terminate has to bear a second
    // call.
    terminate();
}

void Trial::start() {
    published::attach();  // the sweep tells references from numbers too
    if (!failure)
        failure = host::start(simulation);
}

void Trial::step() {
    using namespace std::chrono_literals;
    const std::string& waiting = stage.working.waiting;
    if (!waiting.empty())
        fs::current_path(stage.folder.path);  // another stage may have been set since

    // Several trials can exist at once, so the modules are pointed at this simulation again before
    // it steps.
    host::serveModules(&simulation);
    failure = host::step(simulation);
    while (!failure && !waiting.empty() && signal(waiting) != 0) {
        std::this_thread::sleep_for(1ms);
        // Takes back the advance of the last step, so the same step runs again: after step 7
        // nextStep goes from 8 to 7. Real time passes while model time stands still, until the
        // signal is 0 or a step fails.
        --simulation.nextStep;
        failure = host::step(simulation);
    }
}

bool isReference(double signal) {
    const auto bits = std::bit_cast<uint64_t>(signal);
    return std::ranges::any_of(
        std::array{ReferenceKind::Axis, ReferenceKind::Group, ReferenceKind::CamTable, ReferenceKind::Array},
        [&](ReferenceKind kind) { return isPublished(bits, kind); });
}

void Trial::terminate() {
    host::serveModules(&simulation);
    // The host's terminate runs in either case, but its failure is kept only if there was none
    // before.
    if (const host::Failure late = host::terminate(simulation); !failure)
        failure = late;
}

void Trial::stepAndRecord() {
    if (probes.empty())
        probes = probesOf(simulation, log);
    step();
    for (const Probe& probe : probes) {
        const bool isAddress = isReference(*probe.signal);
        // Addresses can differ from run to run; a 1 in their place keeps logs comparable.
        probe.column->push_back(isAddress ? 1 : *probe.signal);
        if (isAddress)
            recordElements(simulation, probe, log);
    }
}

Log Trial::run() {
    for (start(); isRunning();)
        stepAndRecord();
    if (failure)
        log.error = failure->cause;
    // The caller gets a copy and may erase columns from it, while the probes still point into the
    // trial's own log.
    return log;
}

const double& Trial::signal(const std::string& name) const {
    // "h:2" is port 2 of block "h". The result refers to the live output, so it follows later
    // steps.
    const size_t colon = name.find(':');
    return *simulation.blocksByName.at(std::string_view(name).substr(0, colon))
                ->outputPointers.at(std::stoul(name.substr(colon + 1)));
}

std::string firstDifference(const Log& a, const Log& b) {
    if (a.error != b.error || a.columns.size() != b.columns.size())
        return "the runs differ in their ends or in their columns: " + a.error + b.error;
    for (const auto& [name, column] : a.columns) {
        // NaN is unequal to itself, so two runs that both give NaN would otherwise differ.
        const auto isSame = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
        const auto [here, there] = std::ranges::mismatch(column, b[name], isSame);
        // mismatch() stops at the end of the shorter column, so both ends are checked: lengths 5
        // and 6 with the same first five values differ in step 5.
        if (here != column.end() || there != b[name].end())
            return name + " differs in step " + std::to_string(here - column.begin());
    }
    return "";
}

std::string nameOf(const Variant& variant) {
    return variant.module + (variant.mechanics == Mechanics::TrapezoidModulo ? " (trapezoid, modulo)" : "");
}

}  // namespace qor::test
