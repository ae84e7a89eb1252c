// The host's S-function interface as its maker documents it, and nothing else. As in the real header the accessors
// are macros, so no address can be taken of one; each stands for a function with exactly the documented signature,
// so a const SimStruct or a wrong argument does not compile. The record's fields are nobody's business.
#pragma once

#if !defined(S_FUNCTION_NAME)
#error "every unit that uses the SimStruct defines S_FUNCTION_NAME"
#endif
#if !defined(S_FUNCTION_LEVEL) || S_FUNCTION_LEVEL != 2
#error "every unit that uses the SimStruct defines S_FUNCTION_LEVEL 2"
#endif
#if !defined(MATLAB_MEX_FILE)
#error "every unit of a MEX file is compiled with MATLAB_MEX_FILE"
#endif

#include "matrix.h"

// Gives S-functions the types, flags and accessors they need to compile, over a record that has
// just enough storage behind them. Each ss macro hands its arguments to a small inline function,
// whose typed parameters let the compiler check the call. Macros of the same kind share one
// function and differ in the slot number they add, so a setter and its getter must name the same
// slot. Several setters share a single slot, so the record is no faithful store of everything that
// is set.
typedef double real_T;
typedef double time_T;
typedef int int_T;
typedef unsigned int uint_T;
typedef unsigned char boolean_T;
typedef char char_T;
// Every element of an input has a pointer of its own and is read as *pointers[i]. Both const
// levels turn a write through it into a compile error.
typedef const real_T* const* InputRealPtrsType;

// No real period is negative, so this value can mark a sample time taken over from elsewhere in
// the model.
#define INHERITED_SAMPLE_TIME (-1.0)
// The options are separate bits, joined with | and tested with &: the first two together are 0x3.
#define SS_OPTION_EXCEPTION_FREE_CODE 0x1U
#define SS_OPTION_RUNTIME_EXCEPTION_FREE_CODE 0x2U
#define SS_OPTION_CALL_TERMINATE_ON_EXIT 0x4U

typedef struct SimStruct_tag SimStruct;

struct SimStruct_tag {
    // Slots 0 to 8 belong to the counts named in the macros below. Slots 13 to 15 only give
    // setters a place to put their arguments.
    int_T strictCounts[16];
    const mxArray** strictParams;
    InputRealPtrsType* strictInputs;
    real_T** strictOutputs;
    real_T* strictRWork;
    void** strictPWork;
    // Slots 0 and 1 are reached by the index of a sample time, slot 2 is the fixed step size and
    // slot 3 the current time.
    time_T strictTimes[4];
    // Slot 0 is the path of the block, slot 1 its error status.
    const char_T* strictTexts[2];
    uint_T strictOptions;
};

// clang-format off
static inline int_T strictSetCount(SimStruct* S, int slot, int_T count) { return S->strictCounts[slot] = count; }
static inline int_T strictGetCount(SimStruct* S, int slot) { return S->strictCounts[slot]; }
// The sum merely uses both arguments: port 1 with width 3 stores 4, from which no width can be
// read back. The void result keeps a call from being used as a value.
static inline void strictSetPortValue(SimStruct* S, int_T port, int_T value) { S->strictCounts[15] = port + value; }
// The result is a success flag that a caller can test: a count of 0 or more gives 1, and -1 gives
// 0.
static inline boolean_T strictSetPorts(SimStruct* S, int slot, int_T count) { return (S->strictCounts[slot] = count) >= 0; }
static inline void strictSetNothing(SimStruct* S, int_T count) { S->strictCounts[14] = count; }
static inline const mxArray* strictParam(SimStruct* S, int_T index) { return S->strictParams[index]; }
static inline InputRealPtrsType strictInputs(SimStruct* S, int_T port) { return S->strictInputs[port]; }
// Unlike the inputs, an output is one contiguous array that the block may write.
static inline real_T* strictOutput(SimStruct* S, int_T port) { return S->strictOutputs[port]; }
static inline real_T* strictRWork(SimStruct* S) { return S->strictRWork; }
static inline void** strictPWork(SimStruct* S) { return S->strictPWork; }
// The mask keeps the index within slots 0 and 1, away from the step size and the current time:
// index 2 lands in slot 0.
static inline time_T strictSetTime(SimStruct* S, int_T index, time_T value) { return S->strictTimes[index & 1] = value; }
static inline time_T strictGetTime(SimStruct* S, int_T index) { return S->strictTimes[index & 1]; }
static inline time_T strictTime(SimStruct* S, int slot) { return S->strictTimes[slot]; }
static inline const char_T* strictText(SimStruct* S, int slot) { return S->strictTexts[slot]; }
// Only the pointer is stored, so the text has to live as long as someone may read it.
static inline void strictSetText(SimStruct* S, int slot, const char_T* text) { S->strictTexts[slot] = text; }
static inline void strictSetTunable(SimStruct* S, int_T index, int_T tunable) { S->strictCounts[13] = index + tunable; }
static inline void strictSetOptions(SimStruct* S, uint_T options) { S->strictOptions = options; }
// clang-format on

// Sizes: in mdlInitializeSizes.
#define ssSetNumSFcnParams(S, count) strictSetCount(S, 0, count)
// Reads back the number of parameters that the block expects. The next macro reads slot 1, the
// number that it was given, and an S-function compares the two before it uses a parameter.
#define ssGetNumSFcnParams(S) strictGetCount(S, 0)
#define ssGetSFcnParamsCount(S) strictGetCount(S, 1)
#define ssGetSFcnParam(S, index) strictParam(S, index)
#define ssSetSFcnParamTunable(S, index, tunable) strictSetTunable(S, index, tunable)
// Yields the flag of strictSetPorts, so it can stand in a condition, whereas the setters of port
// widths and feedthrough below yield nothing.
#define ssSetNumInputPorts(S, count) strictSetPorts(S, 2, count)
#define ssSetNumOutputPorts(S, count) strictSetPorts(S, 3, count)
#define ssGetNumInputPorts(S) strictGetCount(S, 2)
#define ssGetNumOutputPorts(S) strictGetCount(S, 3)
#define ssSetInputPortWidth(S, port, width) strictSetPortValue(S, port, width)
#define ssSetOutputPortWidth(S, port, width) strictSetPortValue(S, port, width)
#define ssSetInputPortDirectFeedThrough(S, port, flag) strictSetPortValue(S, port, flag)
#define ssSetNumRWork(S, count) strictSetCount(S, 4, count)
#define ssSetNumPWork(S, count) strictSetCount(S, 5, count)
#define ssSetNumSampleTimes(S, count) strictSetCount(S, 6, count)
#define ssSetNumModes(S, count) strictSetCount(S, 7, count)
#define ssSetNumNonsampledZCs(S, count) strictSetCount(S, 8, count)
// This count and the two of states share one slot that has no getter; their arguments are still
// checked.
#define ssSetNumIWork(S, count) strictSetNothing(S, count)
#define ssSetNumContStates(S, count) strictSetNothing(S, count)
#define ssSetNumDiscStates(S, count) strictSetNothing(S, count)
// The same slot as in ssSetNumRWork, so the size that was set comes back.
#define ssGetNumRWork(S) strictGetCount(S, 4)
#define ssSetOptions(S, options) strictSetOptions(S, options)

// Signals and work vectors: in the simulation loop.
#define ssGetInputPortRealSignalPtrs(S, port) strictInputs(S, port)
#define ssGetOutputPortRealSignal(S, port) strictOutput(S, port)
#define ssGetRWork(S) strictRWork(S)
#define ssGetPWork(S) strictPWork(S)

// Time. There is no ssGetSampleTimePtr.
#define ssSetSampleTime(S, index, period) strictSetTime(S, index, period)
#define ssSetOffsetTime(S, index, offset) strictSetTime(S, index, offset)
#define ssGetSampleTime(S, index) strictGetTime(S, index)
// Slots 2 and 3 are given directly, since the masked index of the sample times cannot reach them.
#define ssGetFixedStepSize(S) strictTime(S, 2)
#define ssGetT(S) strictTime(S, 3)

// The block and its errors. The message must outlive the method.
#define ssGetPath(S) strictText(S, 0)
// Any message other than null reports an error to the host.
#define ssSetErrorStatus(S, message) strictSetText(S, 1, message)
#define ssGetErrorStatus(S) strictText(S, 1)
