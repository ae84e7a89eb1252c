// The host's record of one block instance, and the accessors through which a block reaches it.
#pragma once

#include "mex.h"

using real_T = double;
using time_T = double;
using int_T = int;
using uint_T = unsigned;
using boolean_T = bool;
using char_T = char;
using InputRealPtrsType = const real_T* const*;

#define INHERITED_SAMPLE_TIME (-1.0)
#define SS_OPTION_EXCEPTION_FREE_CODE 2U
#define SS_OPTION_RUNTIME_EXCEPTION_FREE_CODE 8U

struct SimStruct {
    // First, so that a block that looks at the sizes behind a miswired signal reads as little as possible.
    int_T numRWork;
    int_T numParams;  // as declared
    int_T numInputs;
    int_T numOutputs;

    real_T* rWork;
    mxArray** params;
    const real_T** inputs;
    real_T** outputs;
    const time_T* time;
    time_T sampleTime;
    const char* errorStatus;
    uint_T options;

    time_T fixedStep;
    const char* path;
    void** pWork;
    int_T numPWork;
    int_T givenParams;
    bool feedthrough;  // some input is read in the step in which it is written

    void (*mdlInitializeSizes)(SimStruct*);
    void (*mdlCheckParameters)(SimStruct*);
    void (*mdlProcessParameters)(SimStruct*);
    void (*mdlInitializeSampleTimes)(SimStruct*);
    void (*mdlInitializeConditions)(SimStruct*);
    void (*mdlOutputs)(SimStruct*, int_T);
    void (*mdlTerminate)(SimStruct*);
};

// Each with the signature that the real host documents, so that what compiles here compiles there.
// clang-format off
inline int_T ssSetNumSFcnParams(SimStruct* S, int_T count) { return S->numParams = count; }
inline int_T ssGetNumSFcnParams(SimStruct* S) { return S->numParams; }
inline int_T ssGetSFcnParamsCount(SimStruct* S) { return S->givenParams; }
inline const mxArray* ssGetSFcnParam(SimStruct* S, int_T index) { return S->params[index]; }

inline boolean_T ssSetNumInputPorts(SimStruct* S, int_T count) { S->numInputs = count; return true; }
inline boolean_T ssSetNumOutputPorts(SimStruct* S, int_T count) { S->numOutputs = count; return true; }
inline int_T ssGetNumInputPorts(SimStruct* S) { return S->numInputs; }
inline int_T ssGetNumOutputPorts(SimStruct* S) { return S->numOutputs; }
inline void ssSetInputPortDirectFeedThrough(SimStruct* S, int_T, int_T flag) { S->feedthrough |= flag != 0; }
inline InputRealPtrsType ssGetInputPortRealSignalPtrs(SimStruct* S, int_T port) { return &S->inputs[port]; }
inline real_T* ssGetOutputPortRealSignal(SimStruct* S, int_T port) { return S->outputs[port]; }

inline int_T ssSetNumRWork(SimStruct* S, int_T count) { return S->numRWork = count; }
inline int_T ssSetNumPWork(SimStruct* S, int_T count) { return S->numPWork = count; }
inline int_T ssGetNumRWork(SimStruct* S) { return S->numRWork; }
inline real_T* ssGetRWork(SimStruct* S) { return S->rWork; }
inline void** ssGetPWork(SimStruct* S) { return S->pWork; }

// One sample time: the host replaces the inherited one with the block's period before the model starts.
inline time_T ssSetSampleTime(SimStruct* S, int_T, time_T period) { return S->sampleTime = period; }
inline time_T ssGetSampleTime(SimStruct* S, int_T) { return S->sampleTime; }
inline time_T ssGetFixedStepSize(SimStruct* S) { return S->fixedStep; }
inline time_T ssGetT(SimStruct* S) { return *S->time; }

inline const char_T* ssGetPath(SimStruct* S) { return S->path; }
inline void ssSetErrorStatus(SimStruct* S, const char_T* message) { S->errorStatus = message; }
inline const char_T* ssGetErrorStatus(SimStruct* S) { return S->errorStatus; }
inline void ssSetOptions(SimStruct* S, uint_T options) { S->options = options; }

// This host knows only scalar ports, one sample time, no states and tunable parameters, so these have nothing to
// record.
inline void ssSetSFcnParamTunable(SimStruct*, int_T, int_T) {}
inline void ssSetInputPortWidth(SimStruct*, int_T, int_T) {}
inline void ssSetOutputPortWidth(SimStruct*, int_T, int_T) {}
inline void ssSetNumContStates(SimStruct*, int_T) {}
inline void ssSetNumDiscStates(SimStruct*, int_T) {}
inline int_T ssSetNumSampleTimes(SimStruct*, int_T count) { return count; }
inline time_T ssSetOffsetTime(SimStruct*, int_T, time_T offset) { return offset; }
inline void ssSetNumIWork(SimStruct*, int_T) {}
inline int_T ssSetNumModes(SimStruct*, int_T count) { return count; }
inline int_T ssSetNumNonsampledZCs(SimStruct*, int_T count) { return count; }
// clang-format on
