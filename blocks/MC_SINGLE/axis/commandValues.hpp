// The values of a command. An MC_ block latches them from its inputs at the start; its MCK_ twin reads them from its
// dialog parameters at every use. That is all in which the two differ.
#pragma once

#include <bit>
#include <cstdint>

#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {

enum class Binding { Ports, Parameters };

constexpr InputDecl kCommandInputs[] = {{"Axis"}, {"Execute"}};

// What an MCK_ block puts in place of one of its parameters. The host's arrays are read-only, so the block keeps it
// here, for as long as the host shows it the very array and value that it replaced.
struct ReplacedParam {
    const mxArray* array = nullptr;  // none
    double given = 0;
    double value = 0;
};

// `Value` is the block's enum of its values, in the order of their ports, and ends in `Count`.
template <class Value>
struct CommandValues {
    Binding binding = Binding::Ports;
    int firstParam = 0;
    std::array<double, countOf<Value>> latched = {};
    std::array<ReplacedParam, countOf<Value>> replaced = {};  // of an MCK_ block
};

template <class Value>
constexpr int inputCountOf(Binding binding) {
    return countOf<CommandIn> + (binding == Binding::Ports ? countOf<Value> : 0);
}

// One of the two forms of a command with the usual ports. The MC_ block has no dialog but for `ownParams`. `inputs`
// names the MC_ block's inputs, of which the MCK_ block keeps the first. A command that never ends by itself names its
// output 1 after what it reaches.
template <class Value, class Work>
constexpr BlockType commandBlock(Binding binding, void (*mdlOutputs)(SimStruct*),
                                 std::span<const ParamDecl> boundParams, std::span<const ParamDecl> ownParams,
                                 std::span<const InputDecl> inputs,
                                 std::span<const char* const> outputNames = kCommandOutputNames) {
    return {.params = binding == Binding::Parameters ? boundParams : ownParams,
            .inputs = inputCountOf<Value>(binding),
            .outputs = countOf<CommandOut>,
            .inputNames = binding == Binding::Parameters ? inputs.first(countOf<CommandIn>) : inputs,
            .outputNames = outputNames,
            .work = workRecord<Work>(),
            .mdlOutputs = mdlOutputs};
}

// At the start. A member of a family may lack the last values; it must not ask for them.
template <class Value>
void latchValues(SimStruct* S, CommandValues<Value>& values, Binding binding, int firstInput = countOf<CommandIn>,
                 int firstParam = 0) {
    values = {.binding = binding, .firstParam = firstParam, .replaced = values.replaced};  // they outlast a start
    if (binding == Binding::Ports)
        for (int i = 0; i < countOf<Value> && firstInput + i < ssGetNumInputPorts(S); ++i)
            values.latched[i] = input(S, firstInput + i);
}

// A parameter that the host has set since it was replaced counts as it is now.
inline bool stillReplaces(const ReplacedParam& replaced, const mxArray* array) {
    return replaced.array == array &&
           std::bit_cast<uint64_t>(replaced.given) == std::bit_cast<uint64_t>(*mxGetDoubles(array));
}

template <class Value>
double valueOf(SimStruct* S, const CommandValues<Value>& values, Value which) {
    const int index = static_cast<int>(which);
    if (values.binding == Binding::Ports)
        return values.latched[index];
    const ReplacedParam& replaced = values.replaced[index];
    const mxArray* array = paramData(S, values.firstParam + index);
    return stillReplaces(replaced, array) ? replaced.value : *mxGetDoubles(array);
}

// A mode or a direction. A port's fraction is cut off, while a parameter counts as it is.
template <class Value>
double choiceOf(SimStruct* S, const CommandValues<Value>& values, Value which) {
    const double value = valueOf(S, values, which);
    return values.binding == Binding::Ports ? std::trunc(value) : value;
}

enum class Direction { PositiveDirection = 1, ShortestWay, NegativeDirection, CurrentDirection };

constexpr bool isValid(Direction direction) {
    return direction >= Direction::PositiveDirection && direction <= Direction::CurrentDirection;
}

// Not valid for a fraction.
constexpr Direction directionFrom(double choice) {
    return static_cast<Direction>(toInt(choice) == choice ? toInt(choice) : 0);
}

// Only exactly 1 is Aborting; any other fraction within the range is cut off.
constexpr BufferMode bufferModeFrom(double choice) {
    const auto mode = static_cast<BufferMode>(choice <= static_cast<int>(BufferMode::BlendingNext) ? toInt(choice) : 0);
    return mode == BufferMode::Aborting && toInt(choice) != choice ? BufferMode::Buffered : mode;
}

// In an MCK_ block the new value stays until the host sets the parameter again.
template <class Value>
void replaceValue(SimStruct* S, CommandValues<Value>& values, Value which, double value) {
    const int index = static_cast<int>(which);
    if (values.binding == Binding::Ports) {
        values.latched[index] = value;
        return;
    }
    const mxArray* array = paramData(S, values.firstParam + index);
    values.replaced[index] = {.array = array, .given = *mxGetDoubles(array), .value = value};
}

// A negative value stays, and fails the validation.
template <class Value>
void defaultIfNotGiven(SimStruct* S, CommandValues<Value>& values, Value which, double tolerance, double standard) {
    if (std::abs(valueOf(S, values, which)) < tolerance)
        replaceValue(S, values, which, standard);
}

// The axis's application limits for Acceleration, Deceleration and Jerk, where they are not given.
template <class Value>
void applyRampDefaults(SimStruct* S, CommandValues<Value>& values, const AxisRecord& axis) {
    defaultIfNotGiven(S, values, Value::Acceleration, accelerationTolerance(axis), axis.params.maxAccelerationAppl);
    defaultIfNotGiven(S, values, Value::Deceleration, accelerationTolerance(axis), axis.params.maxDecelerationAppl);
    defaultIfNotGiven(S, values, Value::Jerk, jerkTolerance(axis, blkStepTime(S)), axis.params.maxJerk);
}

template <class Value>
void applyVelocityDefault(SimStruct* S, CommandValues<Value>& values, const AxisRecord& axis) {
    defaultIfNotGiven(S, values, Value::Velocity, velocityTolerance(axis), axis.params.maxVelocityAppl);
}

// The velocity is 0 for a command without one.
template <class Value>
MotionLimits givenLimits(SimStruct* S, const CommandValues<Value>& values) {
    MotionLimits limits = {.acceleration = valueOf(S, values, Value::Acceleration),
                           .deceleration = valueOf(S, values, Value::Deceleration),
                           .jerk = valueOf(S, values, Value::Jerk)};
    if constexpr (requires { Value::Velocity; })
        limits.velocity = valueOf(S, values, Value::Velocity);
    return limits;
}

inline MotionLimits overridden(const MotionLimits& limits, const AxisRecord& axis) {
    return {axis.velocityFactor * limits.velocity, axis.accelerationFactor * limits.acceleration,
            axis.accelerationFactor * limits.deceleration, axis.jerkFactor * limits.jerk};
}

// The command's limits under the axis's override factors.
template <class Value>
MotionLimits effectiveLimits(SimStruct* S, const CommandValues<Value>& values, const AxisRecord& axis) {
    return overridden(givenLimits(S, values), axis);
}

// NaN and infinity fail both checks.

inline bool isValidVelocity(const AxisRecord& axis, const MotionLimits& limits) {
    return limits.velocity >= velocityTolerance(axis) && limits.velocity <= axis.params.maxVelocityAppl;
}

inline bool isValidRamp(const AxisRecord& axis, const MotionLimits& limits, double stepTime) {
    const double least = accelerationTolerance(axis);
    return limits.acceleration >= least && limits.acceleration <= axis.params.maxAccelerationAppl &&
           limits.deceleration >= least && limits.deceleration <= axis.params.maxDecelerationAppl && limits.jerk >= 0 &&
           (hasJerkLimit(axis, stepTime) ? limits.jerk <= axis.params.maxJerk : std::isfinite(limits.jerk));
}

}  // namespace qor
