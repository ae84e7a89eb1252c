// The description of a kind of block, from which the skeleton makes a module.
#pragma once

#include <simstruc.h>

#include <array>
#include <span>

#include "simulink/h/published.hpp"

namespace qor {

enum class ParamKind {
    Number,  // also a check box, or the first element of a longer array
    Array,   // of any size, also empty
    Text,    // also empty
    Any,     // the block looks at the kind itself, or never reads the parameter
};

struct ParamDecl {
    const char* name;
    ParamKind kind = ParamKind::Number;
};

// An input that is an option may be left unwired: 0 asks for the block's default. Only the options behind the last
// input that is none may be left out of a model's list of inputs.
struct InputDecl {
    const char* name;
    bool option = false;
};

constexpr bool kOption = true;

struct WorkRecordType {
    int reals = 0;
    void (*construct)(void* storage) = nullptr;
};

struct HeapRecordType {
    void* (*create)() = nullptr;
    void (*destroy)(void* record) = nullptr;
};

struct BlockType {
    std::span<const ParamDecl> params = {};
    int inputs = 0;
    int outputs = 0;
    std::span<const InputDecl> inputNames = {};     // all of the inputs, or none where they are not named
    std::span<const char* const> outputNames = {};  // all of the outputs, as their page names them
    WorkRecordType work = {};
    HeapRecordType heap = {};
    void (*mdlInitializeConditions)(SimStruct*) = nullptr;  // optional
    void (*mdlProcessParameters)(SimStruct*) = nullptr;     // optional: the host has set a parameter during the run
    void (*mdlOutputs)(SimStruct*) = nullptr;
    void (*mdlTerminate)(SimStruct*) = nullptr;     // optional
    ReferenceKind publishes = ReferenceKind::None;  // what other blocks reach this one as
    LetGo letGo = nullptr;  // with `publishes`: how this block's record lets go of a block that ends
};

// How many inputs, from the first, a model must give.
constexpr int requiredInputs(const BlockType& type) {
    int required = 0;
    for (int port = 0; port < static_cast<int>(type.inputNames.size()); ++port)
        required = type.inputNames[port].option ? required : port + 1;
    return required;
}

// The inputs of a block that takes on inputs, behind `leading`, the values that its twin of the family has as dialog
// parameters, and has ports for more values that it does not read. The first `required` values must be given.
template <size_t Count>
constexpr std::array<InputDecl, Count> inputsOf(std::span<const InputDecl> leading, std::span<const ParamDecl> values,
                                                size_t required) {
    std::array<InputDecl, Count> inputs{};
    for (size_t port = 0; port < Count; ++port) {
        const size_t value = port - leading.size();
        if (port < leading.size())
            inputs[port] = leading[port];
        else if (value < values.size())
            inputs[port] = {values[value].name, value >= required};
        else
            inputs[port] = {"unused", kOption};
    }
    return inputs;
}

// The skeleton: the host's methods for a block of this type.
void blkDeclareSizes(SimStruct* S, const BlockType& type);
void blkCheckParameters(SimStruct* S, const BlockType& type);
void blkDeclareSampleTime(SimStruct* S);
void blkStart(SimStruct* S, const BlockType& type);
void blkTerminate(SimStruct* S, const BlockType& type);

}  // namespace qor
