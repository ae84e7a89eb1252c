// The host's record of one block instance, and the accessors through which a block reaches it.
#pragma once

#include "mex.h"

using real_T = double;
using time_T = double;
using int_T = int;
using uint_T = unsigned;
using InputRealPtrsType = const real_T* const*;

#define INHERITED_SAMPLE_TIME (-1.0)
#define SS_OPTION_EXCEPTION_FREE_CODE 2U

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

// clang-format off
inline void ssSetNumSFcnParams(SimStruct* S, int_T count) { S->numParams = count; }
inline int_T ssGetNumSFcnParams(const SimStruct* S) { return S->numParams; }
inline int_T ssGetSFcnParamsCount(const SimStruct* S) { return S->givenParams; }
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int_T index) { return S->params[index]; }

inline bool ssSetNumInputPorts(SimStruct* S, int_T count) { S->numInputs = count; return true; }
inline bool ssSetNumOutputPorts(SimStruct* S, int_T count) { S->numOutputs = count; return true; }
inline int_T ssGetNumInputPorts(const SimStruct* S) { return S->numInputs; }
inline int_T ssGetNumOutputPorts(const SimStruct* S) { return S->numOutputs; }
inline void ssSetInputPortDirectFeedThrough(SimStruct* S, int_T, int_T flag) { S->feedthrough |= flag != 0; }
inline InputRealPtrsType ssGetInputPortRealSignalPtrs(const SimStruct* S, int_T port) { return &S->inputs[port]; }
inline real_T* ssGetOutputPortRealSignal(const SimStruct* S, int_T port) { return S->outputs[port]; }

inline void ssSetNumRWork(SimStruct* S, int_T count) { S->numRWork = count; }
inline void ssSetNumPWork(SimStruct* S, int_T count) { S->numPWork = count; }
inline int_T ssGetNumRWork(const SimStruct* S) { return S->numRWork; }
inline real_T* ssGetRWork(const SimStruct* S) { return S->rWork; }
inline void** ssGetPWork(const SimStruct* S) { return S->pWork; }

inline void ssSetSampleTime(SimStruct* S, int_T, time_T period) { S->sampleTime = period; }
inline const time_T* ssGetSampleTimePtr(const SimStruct* S) { return &S->sampleTime; }
inline time_T ssGetFixedStepSize(const SimStruct* S) { return S->fixedStep; }
inline time_T ssGetT(const SimStruct* S) { return *S->time; }

inline const char* ssGetPath(const SimStruct* S) { return S->path; }
inline void ssSetErrorStatus(SimStruct* S, const char* message) { S->errorStatus = message; }
inline const char* ssGetErrorStatus(const SimStruct* S) { return S->errorStatus; }

// This host knows only scalar ports, one sample time and no states, so these have nothing to record.
inline void ssSetInputPortWidth(SimStruct*, int_T, int_T) {}
inline void ssSetOutputPortWidth(SimStruct*, int_T, int_T) {}
inline void ssSetNumContStates(SimStruct*, int_T) {}
inline void ssSetNumDiscStates(SimStruct*, int_T) {}
inline void ssSetNumSampleTimes(SimStruct*, int_T) {}
inline void ssSetOffsetTime(SimStruct*, int_T, time_T) {}
inline void ssSetNumIWork(SimStruct*, int_T) {}
inline void ssSetNumModes(SimStruct*, int_T) {}
inline void ssSetNumNonsampledZCs(SimStruct*, int_T) {}
inline void ssSetOptions(SimStruct*, uint_T) {}
// clang-format on
