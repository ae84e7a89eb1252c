// What the blocks of a sequence showed on their ports, step by step.
#pragma once

#include "tests/sequences/sequence.hpp"

namespace qor::test {

struct AxisStep {
    double position;
    double velocity;
    double acceleration;
    int state;
    int errorId;
};

struct CommandStep {
    bool execute;
    bool done;     // never set for a command that has no end
    bool reached;  // InVelocity, InGear or InSync
    bool aborted;
    bool busy;
    bool active;
    bool error;
    int errorId;

    int results() const { return done + aborted + error; }
};

struct AxisTrace : AxisSetup {
    int index;
    std::vector<AxisStep> steps = {};
};

struct CommandTrace : CommandSetup {
    std::vector<CommandStep> steps = {};
};

struct Trace {
    Rig rig;
    size_t groupLead;  // 1 if the group runs before its axes, which then put out its samples a step early
    double step;
    size_t size = 0;
    std::vector<AxisTrace> axes = {};
    std::vector<CommandTrace> commands = {};                    // in the order in which they run
    std::vector<std::pair<size_t, std::string>> messages = {};  // by step
};

// Runs on after the last event, until every command that can end has ended or has had plenty of time.
Trace traceOf(const Sequence& sequence);

// Whether the test holds for any command of that axis, or of the group, in any step from `first` to `last`.
template <class Test>
bool anyCommand(const Trace& trace, int axis, size_t first, size_t last, Test test) {
    for (const CommandTrace& command : trace.commands)
        if (command.axis == axis)
            for (size_t k = first; k <= std::min(last, trace.size - 1); ++k)
                if (test(command, k))
                    return true;
    return false;
}

// A command's steps up to `last`: from the one in which it started, and from the one in which it got its channel.
struct Life {
    size_t started;
    size_t activated;
};

inline Life lifeUpTo(const CommandTrace& command, size_t last) {
    Life life = {last, last};
    for (; life.started > 0 && command.steps[life.started - 1].busy; --life.started)
        if (command.steps[life.started - 1].active)
            life.activated = life.started - 1;
    return life;
}

}  // namespace qor::test
