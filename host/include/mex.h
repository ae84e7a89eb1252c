// The host's services to a module.
#pragma once

#include "matrix.h"

QOR_MEX_API int mexPrintf(const char* format, ...);

// Calls a host function by name; 0 on success. A failure ends the run unless the trap flag is set.
QOR_MEX_API int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);
QOR_MEX_API void mexSetTrapFlag(int flag);
