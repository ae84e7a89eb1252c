// Starting, stepping and terminating a loaded model.
#include "host/simulation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "host/builtins.hpp"
#include "host/functions.hpp"

namespace qor::host {
namespace {

// Drives the blocks of a loaded model through their callbacks. start initializes them in schedule
// order, step computes the outputs of those that are due and then updates the unit delays, and
// terminate closes whatever start has reached. The caller has to call terminate even after a
// failure, since start and step just return the error. A task with period 4 is due at steps 0, 4
// and 8, so step 0 runs every task.
bool isDue(const Task& task, int64_t step) {
    return task.period == 1 || step % task.period == 0;
}

// A swapped parameter keeps its old array in pending, so a second call swaps it back. The pointers
// are renewed each time because the block reads its parameters through them.
void exchangePending(Block& block) {
    for (size_t index = 0; index < block.parameters.size(); ++index) {
        Parameter& parameter = block.parameters[index];
        if (parameter.pending)
            std::swap(parameter.value, parameter.pending);
        block.paramPointers[index] = parameter.value.get();
    }
}

// A block that refuses its new values keeps the old ones, which it may still read when it terminates.
Failure applyEdits(Simulation& simulation) {
    for (Block* block : simulation.edited) {
        simulation.running = block;
        exchangePending(*block);
        if (block->S.mdlCheckParameters)
            block->S.mdlCheckParameters(&block->S);
        if (block->S.errorStatus) {
            exchangePending(*block);
            return errorOf(*block);
        }
        // The old arrays are released only now that the block has accepted the new ones.
        for (Parameter& parameter : block->parameters)
            parameter.pending.reset();
        if (block->S.mdlProcessParameters)
            block->S.mdlProcessParameters(&block->S);
    }
    simulation.edited.clear();
    return {};
}

}  // namespace

ModelError errorOf(const Block& block) {
    ModelError error = {block.entry->line, "block " + quote(block.entry->name) + ": " + block.S.errorStatus};
    // A block knows its parameters by their places; the file knows them by their keys.
    unsigned index = 0;
    // The number counts from 0: "parameter 2 is negative" gets the line and key of the third
    // parameter. Other texts keep the line of the block.
    if (std::sscanf(block.S.errorStatus, "parameter %u", &index) == 1 && index < block.entry->params.size()) {
        error.line = block.entry->params[index].line;
        error.cause += " (key " + quote(block.entry->params[index].key) + ')';
    }
    return error;
}

Failure start(Simulation& simulation) {
    serveModules(&simulation);
    simulation.nextStep = 0;
    simulation.time = 0;
    simulation.started = 0;
    for (const Task& task : simulation.schedule) {
        SimStruct& S = task.block->S;
        simulation.running = task.block;
        // Counted before the callback, so that a block that fails to initialize is terminated too.
        ++simulation.started;
        if (S.mdlInitializeConditions)
            S.mdlInitializeConditions(&S);
        if (S.errorStatus)
            return errorOf(*task.block);
    }
    return {};
}

Failure step(Simulation& simulation) {
    // New parameters take effect between steps. If a block refuses them, nextStep and time stay as
    // they were.
    if (!simulation.edited.empty())
        if (Failure failure = applyEdits(simulation))
            return failure;

    const int64_t now = simulation.nextStep++;
    // Multiplied and not summed up, so rounding errors do not pile up over a long run.
    simulation.time = static_cast<double>(now) * simulation.model.step;
    for (const Task& task : simulation.schedule) {
        if (!isDue(task, now))
            continue;
        SimStruct& S = task.block->S;
        simulation.running = task.block;
        S.mdlOutputs(&S, 0);
        if (S.errorStatus)
            return errorOf(*task.block);
    }
    // Delays change only after all outputs are computed, so every block in this step has read the
    // value from before.
    for (const Task& task : simulation.delays)
        if (isDue(task, now))
            updateUnitDelay(task.block->S);
    return {};
}

Failure terminate(Simulation& simulation) {
    Failure first;
    for (const Task& task : std::span(simulation.schedule).first(simulation.started)) {
        SimStruct& S = task.block->S;
        simulation.running = task.block;
        // Cleared so that an error from the run is not taken for one raised while terminating.
        S.errorStatus = nullptr;
        if (S.mdlTerminate)
            S.mdlTerminate(&S);
        if (S.errorStatus && !first)
            first = errorOf(*task.block);
    }
    // A second call then terminates nothing.
    simulation.started = 0;
    serveModules(nullptr);
    return first;
}

// With an element, the signal's bits are not a number but the address of an array. Only memory
// inside a known work vector is read; anything else gives NaN.
double valueOf(const Simulation& simulation, const LogColumn& column) {
    if (!column.element)
        return *column.signal;

    const auto startOf = [](std::span<const double> work) { return std::bit_cast<uint64_t>(work.data()); };
    const uint64_t address = std::bit_cast<uint64_t>(*column.signal) + *column.element * sizeof(double);
    // Finds the first vector that starts behind the address, so the one before it is the only
    // candidate. This needs realWorkVectors sorted by address. For a vector of 4 doubles at 1000,
    // element 2 lies at 1016 and gives index 2, while element 4 has offset 32 and gives NaN.
    const auto behind = std::ranges::upper_bound(simulation.realWorkVectors, address, {}, startOf);
    if (behind == simulation.realWorkVectors.begin())
        return NAN;
    const std::span<const double> work = *std::prev(behind);
    const uint64_t offset = address - startOf(work);
    return offset % sizeof(double) == 0 && offset < work.size_bytes() ? work[offset / sizeof(double)] : NAN;
}

}  // namespace qor::host
