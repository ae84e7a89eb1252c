// The host's MEX interface as its maker documents it today, and nothing else. The trap flag has been removed.
#pragma once

#include "matrix.h"

#if !defined(MATLAB_MEX_FILE)
#error "every unit of a MEX file is compiled with MATLAB_MEX_FILE"
#endif

#ifdef _WIN32
#define STRICT_ENTRY_POINT __declspec(dllexport)
#else
#define STRICT_ENTRY_POINT __attribute__((visibility("default")))
#endif

extern "C" {

// The entry point, defined by the glue of an S-function.
STRICT_ENTRY_POINT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

int mexPrintf(const char* format, ...);

// 0 on success. On an error the host ends the method: control does not come back.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

// Null on success, else an exception that the caller destroys. Control always comes back.
mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

}  // extern "C"
