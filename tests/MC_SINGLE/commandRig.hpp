// One powered axis with a chain of commands behind it.
#pragma once

#include <cmath>
#include <random>

#include "tests/support/soundness.hpp"

namespace qor::test {

// The two forms of a command: its values on inputs, or as dialog parameters.
inline const std::string kPrefixes[] = {"MC_", "MCK_"};

enum Mode { Aborting = 1, Buffered, BlendingLow, BlendingHigh, BlendingPrevious, BlendingNext };

// A run's log, with the axis's motion at hand.
struct Trace : Log, Motion {
    Status of(const std::string& block) const { return statusOf(*this, block); }
    size_t doneStep(const std::string& block) const { return firstSet(of(block).done); }
};

struct CommandRig : Model {
    explicit CommandRig(double stop, const Params& axisChanges = {}, const Drive& drive = {});

    // Appends a block whose further inputs follow the reference.
    void chain(const std::string& name, const std::string& type, const Inputs& inputs, const Params& params = {});

    // `values` become inputs, or parameters of an MCK_ block. `before` and `after` are parameters in both forms.
    void command(const std::string& name, const std::string& type, const Value& execute, const Params& values,
                 const Params& before = {}, const Params& after = {});

    // Commands that bring about a situation. They run at the axis's limits.
    void runAt(const std::string& name, double time, double velocity, Mode mode = Aborting);
    void moveBy(const std::string& name, double time, double distance, double velocity = 0, Mode mode = Aborting);
    void coastAfter(const std::string& name, double distance, double velocity);
    void superimpose(const std::string& name, double time, double distance, double velocity);

    // Sets all override factors at `time`, and asks for new plans in that step.
    void overrideAt(double time, double factor);

    Trace run() const;

    std::string lastReference;
};

struct Dice {
    double between(double low, double high) { return low + (high - low) * std::ldexp(random(), -32); }

    std::mt19937 random{1};
};

// Whether the command shows Error with `code` from that step to the end, and nothing else.
testing::AssertionResult failsWith(const Status& status, int code, size_t step);

// Whether the axis has stood in Standstill all the time since it was powered.
testing::AssertionResult neverMoves(const Motion& motion);

}  // namespace qor::test
