// One axis with a chain of positioning moves.
#pragma once

#include <cmath>
#include <random>

#include "tests/support/soundness.hpp"

namespace qor::test {

constexpr double kArrival = 1e-9;  // far closer to the target than the axis's tolerance asks for

// Doubles and not an enum, since MoveValues also carries values here that are no valid choice,
// such as NaN.
constexpr double kAborting = 1, kBuffered = 2, kBlendingLow = 3, kBlendingHigh = 4, kBlendingPrevious = 5,
                 kBlendingNext = 6;
constexpr double kPositiveDirection = 1, kShortestWay = 2, kNegativeDirection = 3, kCurrentDirection = 4;

// A 0 for velocity, acceleration or deceleration leaves the choice to the axis's own limits.
struct MoveValues {
    double at = 0;  // the time at which Execute rises
    double target = 0;
    double velocity = 0;
    double acceleration = 0;
    double deceleration = 0;
    double jerk = 0;
    double mode = 0;
    double direction = 0;
    double endVelocity = 0;
    double until = 1e9;  // and falls
};

struct MoveRig {
    explicit MoveRig(double stop, const Params& axis = {}, const Drive& drive = {})
        : model(stop), chain(addAxis(model, "axis", axis, drive)) {}

    // `kind` is a block's name without "MC_Move". Its values become parameters if it is `bound`.
    void add(const std::string& name, const std::string& kind, const MoveValues& move, bool bound = false) {
        // Holds for ContinuousAbsolute too, which also takes a Position and a Direction.
        const bool absolute = kind.ends_with("Absolute");
        // The order matters: without `bound` the values go to the inputs by place and their names
        // are lost. The optional ones must follow as BufferMode, Direction, EndVelocity.
        Params values = {{absolute ? "Position" : "Distance", move.target},
                         {kind == "Superimposed" ? "VelocityDiff" : "Velocity", move.velocity},
                         {"Acceleration", move.acceleration},
                         {"Deceleration", move.deceleration},
                         {"Jerk", move.jerk}};
        if (kind != "Superimposed")
            values.push_back({"BufferMode", move.mode});
        if (absolute)
            values.push_back({"Direction", move.direction});
        if (kind.starts_with("Continuous"))
            values.push_back({"EndVelocity", move.endVelocity});

        // `chain` is the reference of the block before, or of the axis for the first move, and
        // Execute is set from `at` until `until`.
        Inputs inputs = {chain, model.during(move.at, move.until)};
        if (bound) {
            chain = model.add(name, "MCK_Move" + kind, inputs, values);
            return;
        }
        for (const Setting& setting : values)
            inputs.push_back(setting.value);
        // The longest form, ContinuousAbsolute, fills exactly 10 inputs with reference, Execute
        // and eight values, so nothing is cut off. Superimposed has 7 and gets three NaN, which
        // would spoil its motion if it read them.
        inputs.resize(10, kNaN);  // no block may read these
        chain = model.add(name, "MC_Move" + kind, inputs);
    }

    // Must come before operator[], doneStep() and restsAt(), which read the stored results. The
    // returned reference shows the next run's motion once run() is called again.
    const Motion& run() {
        log = model.run();
        motion = motionOf(log, "axis");
        return motion;
    }

    Status operator[](const std::string& name) const { return statusOf(log, name); }
    size_t doneStep(const std::string& name) const { return firstSet((*this)[name].done); }

    // Declared ahead of `chain`, because members are built in this order and addAxis needs the
    // finished model.
    Model model;
    std::string chain;
    Log log;
    Motion motion{};
};

inline testing::AssertionResult restsAt(const MoveRig& rig, double position, double tolerance = kArrival) {
    const Motion& motion = rig.motion;
    // An error code or a single line on the console also fails the check, even if the axis rests
    // in the right place.
    if (std::abs(motion.position.back() - position) <= tolerance && motion.velocity.back() == 0 &&
        motion.state.back() == int{Standstill} && motion.errorId.back() == 0 && rig.log.console.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it ends at " << motion.position.back() << " for " << position
                                       << ", velocity " << motion.velocity.back() << ", state " << motion.state.back()
                                       << ", code " << motion.errorId.back() << '\n'
                                       << rig.log.console;
}

struct Dice {
    // Scales a 32-bit number to the range from 0 up to, but not including, 1. A draw of 2^31 gives
    // the middle between `low` and `high`.
    double between(double low, double high) { return low + (high - low) * std::ldexp(random(), -32); }

    // The fixed seed gives each new Dice the same sequence, so a failing count can be repeated.
    std::mt19937 random{1};
};

}  // namespace qor::test
