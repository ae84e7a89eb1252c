/*
 * Plays a sequence through the simulation and records, after each step, what its axis and command
 * blocks put out. traceOf looks up one block by name for each axis and command, then steps until
 * the run has stayed quiet or its time is up. Each record vector grows by one entry per step, so
 * one index means the same step throughout the trace.
 */
#include "tests/sequences/trace.hpp"

#include <stdexcept>
#include <utility>

#include "host/simulation.hpp"

namespace qor::test {
namespace {

constexpr double kPlentyOfTime = 600;  // s; a slow move that has aborted a fast one has a long way back
constexpr size_t kQuietSteps = 10;

AxisStep readAxis(const host::Block& block) {
    const auto output = [&](int port) { return *block.outputs[port]; };
    return {output(1), output(2), output(3), static_cast<int>(output(5)), static_cast<int>(output(6))};
}

CommandStep readCommand(const host::Block& block, const CommandSetup& command) {
    const auto status = [&](int offset) { return *block.outputs[command.donePort + offset]; };
    if (command.kind == Kind::SetPosition)  // Done, Busy, CommandAborted, Error, ErrorID, and nothing is Active
        return {.execute = *block.inputPointers[command.executePort] != 0,
                .done = status(0) != 0,
                .reached = false,
                .aborted = status(2) != 0,
                .busy = status(1) != 0,
                .active = false,
                .error = status(3) != 0,
                .errorId = static_cast<int>(status(4))};
    // The outputs follow one another from donePort. The first one of an endless command goes to
    // reached, so that done stays false for it.
    return {.execute = *block.inputPointers[command.executePort] != 0,
            .done = status(0) != 0 && !isEndless(command.kind),
            .reached = status(0) != 0 && isEndless(command.kind),
            .aborted = status(1) != 0,
            .busy = status(2) != 0,
            .active = status(3) != 0,
            .error = status(4) != 0,
            .errorId = static_cast<int>(status(5))};
}

// Needs at least one recorded step. A command that is Busy but not Active does not count, as it
// may be queued behind an endless one.
bool awaitsAnEnd(const CommandTrace& command) {
    return command.steps.back().active && !isEndless(command.kind);
}

}  // namespace

Trace traceOf(const Sequence& sequence) {
    std::string console;
    const std::shared_ptr<host::Simulation> simulation = sequence.model.started(&console);
    Trace trace = {sequence.rig, sequence.groupRunsFirst ? 1U : 0U, sequence.model.step};
    // Axes first, then commands: the reading below walks them in this order with a single
    // iterator.
    std::vector<const host::Block*> blocks;
    for (const AxisSetup& axis : sequence.axes) {
        trace.axes.push_back({axis, static_cast<int>(trace.axes.size())});
        blocks.push_back(simulation->blocksByName.at(axis.name));
    }
    for (const CommandSetup& command : sequence.commands) {
        trace.commands.push_back({command});
        blocks.push_back(simulation->blocksByName.at(command.name));
    }

    const double latest = sequence.model.stop + kPlentyOfTime;
    for (size_t quiet = 0; quiet < kQuietSteps && simulation->time < latest; ++trace.size) {
        if (const host::Failure failure = host::step(*simulation))
            throw std::runtime_error(host::describe(*failure, "sequence"));
        auto block = blocks.begin();
        for (AxisTrace& axis : trace.axes)
            axis.steps.push_back(readAxis(**block++));
        for (CommandTrace& command : trace.commands)
            command.steps.push_back(readCommand(**block++, command));
        // The loop raises trace.size only after its body, so here it is still the index of the
        // step just read.
        if (!console.empty())
            trace.messages.emplace_back(trace.size, std::exchange(console, {}));
        // A single Active command that can end sets the count back to 0, so the quiet steps must
        // be consecutive.
        quiet = host::hasEnded(*simulation) && std::ranges::none_of(trace.commands, awaitsAnEnd) ? quiet + 1 : 0;
    }
    return trace;
}

}  // namespace qor::test
