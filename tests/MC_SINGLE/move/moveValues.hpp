// Positioning moves in the chain of a CommandRig.
#pragma once

#include <cmath>

#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {

constexpr double kArrival = 1e-9;  // far closer to the target than the axis's tolerance asks for

constexpr double kPositiveDirection = 1, kShortestWay = 2, kNegativeDirection = 3, kCurrentDirection = 4;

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

// `kind` is a block's name without its prefix and "Move".
inline void addMove(CommandRig& rig, const std::string& name, const std::string& kind, const MoveValues& move,
                    const std::string& prefix = "MC_") {
    const bool absolute = kind.ends_with("Absolute");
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

    rig.command(name, prefix + "Move" + kind, rig.during(move.at, move.until), values);
    if (prefix == "MC_")
        rig.blocks.back().inputs.resize(10, kNaN);  // no block may read these
}

inline testing::AssertionResult restsAt(const Trace& trace, double position, double tolerance = kArrival) {
    if (std::abs(trace.position.back() - position) <= tolerance && trace.velocity.back() == 0 &&
        trace.state.back() == int{Standstill} && trace.errorId.back() == 0 && trace.console.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it ends at " << trace.position.back() << " for " << position << ", velocity "
                                       << trace.velocity.back() << ", state " << trace.state.back() << ", code "
                                       << trace.errorId.back() << '\n'
                                       << trace.console;
}

}  // namespace qor::test
