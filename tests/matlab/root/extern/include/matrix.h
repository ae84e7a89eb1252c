// The host's array interface as its maker documents it, and nothing else: a build against these headers shows that
// the blocks use only documented names, with their documented signatures. The arrays are opaque.
#pragma once

#include <stddef.h>

// The API is stated for every unit of a module, and it is one of the two: R2017b (separate complex) or R2018a
// (interleaved complex).
#define STRICT_API_R2017b 1
#define STRICT_API_R2018a 2
#define STRICT_JOIN(first, second) first##second
#define STRICT_API_OF(release) STRICT_JOIN(STRICT_API_, release)
#if !defined(MATLAB_DEFAULT_RELEASE)
#error "MATLAB_DEFAULT_RELEASE must state the API of every unit of the module"
#elif STRICT_API_OF(MATLAB_DEFAULT_RELEASE) == STRICT_API_R2018a
#define STRICT_INTERLEAVED_COMPLEX 1
#elif STRICT_API_OF(MATLAB_DEFAULT_RELEASE) == STRICT_API_R2017b
#define STRICT_INTERLEAVED_COMPLEX 0
#else
#error "MATLAB_DEFAULT_RELEASE is R2017b or R2018a"
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef double mxDouble;
typedef enum { mxREAL, mxCOMPLEX } mxComplexity;

extern "C" {

// Not recommended: real double arrays only.
mxDouble* mxGetPr(const mxArray* array);
#if STRICT_INTERLEAVED_COMPLEX
mxDouble* mxGetDoubles(const mxArray* array);
#endif

size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);

bool mxIsEmpty(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsNumeric(const mxArray* array);

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
// Out of memory, it ends the method of the MEX file.
mxArray* mxCreateString(const char* text);
// Null on failure; freed with mxFree.
char* mxArrayToString(const mxArray* array);
void mxDestroyArray(mxArray* array);
void mxFree(void* memory);

}  // extern "C"
