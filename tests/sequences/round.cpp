/*
 * Plays random sequences seed by seed and gathers the faults found. Each sequence is run into a
 * trace, whose commands are counted and which is then judged as a whole. A faulty trace adds one
 * report: its earliest fault, with a model that stops soon after it.
 */
#include "tests/sequences/round.hpp"

#include "tests/sequences/rules.hpp"

namespace qor::test {
namespace {

// The earliest fault, which is the likeliest cause of the others.
Verdict judge(const Trace& trace) {
    // On equal steps the verdict taken first stays, as only a smaller step replaces it: messages
    // before trips, axes before commands.
    Verdict first = judgeMessages(trace);
    if (const Verdict trip = judgeLoneGroupTrips(trace))
        first = !first || trip->step < first->step ? trip : first;
    const auto note = [&first](const Verdict& verdict) {
        if (verdict && (!first || verdict->step < first->step))
            first = verdict;
    };
    for (const AxisTrace& axis : trace.axes)
        for (const auto rule : {judgeLimits, judgeContinuity, judgeJerk, judgeTrips, judgeState})
            note(rule(trace, axis));
    for (const CommandTrace& command : trace.commands)
        for (const auto rule : {judgeOutputs, judgeChannel, judgeProgress, judgeTargets, judgeRefusals})
            note(rule(trace, command));
    return first;
}

void count(Round& round, const CommandTrace& command) {
    // Only changes from one step to the next count, so an output that stays up counts once.
    for (size_t k = 1; k < command.steps.size(); ++k) {
        const CommandStep& was = command.steps[k - 1];
        const CommandStep& now = command.steps[k];
        // A command that ends without ever showing Busy is counted by its first result.
        round.started += !was.busy && (now.busy || (now.results() > 0 && was.results() == 0));
        round.done += (now.done && !was.done) || (now.reached && !was.reached);
        round.aborted += now.aborted && !was.aborted;
        round.failed += now.error && !was.error;
    }
}

// With a log of what the judge has seen.
std::string modelUpTo(Sequence sequence, size_t step) {
    constexpr size_t kAftermath = 20;
    Model& model = sequence.model;
    // Works on a copy, so the caller's sequence keeps its length. A fault in step 100 stops the
    // model after 120 steps.
    model.stop = static_cast<double>(step + kAftermath) * model.step;
    const auto log = [&model](const std::string& block, int first, int last) {
        for (int port = first; port <= last; ++port)
            model.loggedElements.push_back(block + ':' + std::to_string(port));
    };
    for (const AxisSetup& axis : sequence.axes)
        log(axis.name, 1, 6);
    for (const CommandSetup& command : sequence.commands)
        log(command.name, command.donePort, command.donePort + (command.kind == Kind::SetPosition ? 4 : 5));
    return model.toml();
}

}  // namespace

Round playRound(uint64_t firstSeed, int64_t commands, std::span<const Rig> rigs) {
    Round round;
    // Checked only between sequences, so the last one may exceed `commands`.
    for (uint64_t seed = firstSeed; round.started < commands; ++seed, ++round.sequences) {
        // `rigs` must not be empty. With the default four, seed 6 takes index 2, Rig::Group.
        const Sequence sequence = randomSequence(rigs[seed % rigs.size()], seed);
        const Trace trace = traceOf(sequence);
        for (const CommandTrace& command : trace.commands)
            count(round, command);
        if (const Verdict fault = judge(trace))
            round.faults.push_back("# seed " + std::to_string(seed) + ", step " + std::to_string(fault->step) + ": " +
                                   fault->text + '\n' + modelUpTo(sequence, fault->step));
    }
    return round;
}

}  // namespace qor::test
