// The description of a kind of block, from which the skeleton makes a module.
#pragma once

#include <simstruc.h>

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
    WorkRecordType work = {};
    HeapRecordType heap = {};
    void (*mdlInitializeConditions)(SimStruct*) = nullptr;  // optional
    void (*mdlProcessParameters)(SimStruct*) = nullptr;     // optional: the host has set a parameter during the run
    void (*mdlOutputs)(SimStruct*) = nullptr;
    void (*mdlTerminate)(SimStruct*) = nullptr;     // optional
    ReferenceKind publishes = ReferenceKind::None;  // what other blocks reach this one as
};

// The skeleton: the host's methods for a block of this type.
void blkDeclareSizes(SimStruct* S, const BlockType& type);
void blkCheckParameters(SimStruct* S, const BlockType& type);
void blkDeclareSampleTime(SimStruct* S);
void blkStart(SimStruct* S, const BlockType& type);
void blkTerminate(SimStruct* S, const BlockType& type);

}  // namespace qor
