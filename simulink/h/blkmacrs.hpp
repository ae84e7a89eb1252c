// What every block includes: its description, and access to its parameters, ports, work record and step time.
// An index may be a block's own enum or an int.
#pragma once

#include <simstruc.h>

#include <new>
#include <span>
#include <string>
#include <type_traits>

#include "simulink/h/blockType.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {

// The number of ports or parameters of an enum that ends in `Count`.
template <class Enum>
constexpr int countOf = static_cast<int>(Enum::Count);

// Ports

template <class Index>
double input(SimStruct* S, Index port) {
    return *ssGetInputPortRealSignalPtrs(S, static_cast<int>(port))[0];
}

// NaN counts as set, like every other value but 0.
template <class Index>
bool inputIsSet(SimStruct* S, Index port) {
    return input(S, port) != 0;
}

// An output keeps its value until it is written again.
template <class Index>
double& output(SimStruct* S, Index port) {
    return *ssGetOutputPortRealSignal(S, static_cast<int>(port));
}

// Takes a number, a bool or an enumerator.
template <class Index, class Value>
void setOutput(SimStruct* S, Index port, Value value) {
    if constexpr (std::is_enum_v<Value>)
        output(S, port) = static_cast<int>(value);
    else
        output(S, port) = static_cast<double>(value);
}

inline void clearOutputs(SimStruct* S) {
    for (int port = 0; port < ssGetNumOutputPorts(S); ++port)
        output(S, port) = 0;
}

// Dialog parameters. The skeleton has checked their kinds; their storage may move between two steps. The elements are
// read with the interleaved-complex API, which every unit of a module uses.

template <class Index>
const mxArray* paramData(SimStruct* S, Index index) {
    return ssGetSFcnParam(S, static_cast<int>(index));
}

template <class Index>
double param(SimStruct* S, Index index) {
    return mxGetDoubles(paramData(S, index))[0];
}

// The elements column by column; there may be none.
template <class Index>
std::span<const double> paramArray(SimStruct* S, Index index) {
    const mxArray* array = paramData(S, index);
    return {mxGetDoubles(array), mxGetNumberOfElements(array)};
}

template <class Index>
int paramRows(SimStruct* S, Index index) {
    return static_cast<int>(mxGetM(paramData(S, index)));
}

template <class Index>
int paramColumns(SimStruct* S, Index index) {
    return static_cast<int>(mxGetN(paramData(S, index)));
}

// The whole text; empty for an array that is no text.
std::string textOf(const mxArray* array);

template <class Index>
std::string paramText(SimStruct* S, Index index) {
    return textOf(paramData(S, index));
}

// State. A block has a work record, a heap record, both or neither. The skeleton builds them from their default
// member initialisers at every model start, and zeroes the outputs, before the block's own mdlInitializeConditions.

// For BlockType::work: `Record` is laid over the real work vector.
template <class Record>
constexpr WorkRecordType workRecord() {
    static_assert(std::is_trivially_destructible_v<Record> && alignof(Record) <= alignof(double));
    return {static_cast<int>((sizeof(Record) + sizeof(double) - 1) / sizeof(double)),
            [](void* storage) { new (storage) Record{}; }};
}

template <class Record>
Record& workOf(SimStruct* S) {
    return *std::launder(reinterpret_cast<Record*>(ssGetRWork(S)));
}

// For BlockType::heap: `Record` hangs off the pointer work vector and may own memory, files and the like.
// It is destroyed after mdlTerminate, and before it is built again by a second start.
template <class Record>
constexpr HeapRecordType heapRecord() {
    return {[]() -> void* { return new Record{}; }, [](void* record) { delete static_cast<Record*>(record); }};
}

template <class Record>
Record& heapOf(SimStruct* S) {
    return *static_cast<Record*>(ssGetPWork(S)[0]);
}

// Time

[[gnu::cold]] double blkStepTimeWithoutFixedStep();

// The block's own period; the model's fixed step where the block has none of its own: where its sample time is
// continuous (0), still inherited (-1.0) or constant (infinite).
inline double blkStepTime(SimStruct* S) {
    const time_T period = ssGetSampleTime(S, 0);
    const double step = period > 0 && std::isfinite(period) ? period : ssGetFixedStepSize(S);
    return step > 0 ? step : blkStepTimeWithoutFixedStep();
}

inline double simulationTime(SimStruct* S) {
    return ssGetT(S);
}

}  // namespace qor
