// The host's services to a module.
#pragma once

#include "matrix.h"

QOR_MEX_API int mexPrintf(const char* format, ...);

// Calls a host function by name; 0 on success. A failure stops the model: the caller's error status is set, and it
// must return at once (the real host does not even come back).
QOR_MEX_API int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

// The same, but a failure comes back: null on success, else an exception for the caller to destroy. The host
// function getReport turns it into its message.
QOR_MEX_API mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);
