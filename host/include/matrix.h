// The host's arrays, as far as the blocks use them: real matrices, texts and the errors of calls by name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#ifdef QOR_BUILDING_MEX_LIBRARY
#define QOR_MEX_API extern "C" __declspec(dllexport)
#else
#define QOR_MEX_API extern "C" __declspec(dllimport)
#endif
#else
#define QOR_MEX_API extern "C" __attribute__((visibility("default")))
#endif

using mwSize = size_t;
using mxDouble = double;

// An object is here only the exception of a failed call, which holds its message as a text does.
enum mxClassID { mxCHAR_CLASS, mxDOUBLE_CLASS, mxOBJECT_CLASS };
enum mxComplexity { mxREAL };

// The elements follow the header in the same allocation: doubles column by column, or the bytes of a text.
struct alignas(double) mxArray {
    uint32_t rows;
    uint32_t columns;
    mxClassID classId;
};

// Of a real double array. The host itself also reaches the bytes of a text through it.
inline mxDouble* mxGetPr(const mxArray* array) {
    return reinterpret_cast<mxDouble*>(const_cast<mxArray*>(array) + 1);
}
inline mxDouble* mxGetDoubles(const mxArray* array) {
    return array->classId == mxDOUBLE_CLASS ? mxGetPr(array) : nullptr;
}
inline size_t mxGetM(const mxArray* array) {
    return array->rows;
}
inline size_t mxGetN(const mxArray* array) {
    return array->columns;
}
inline size_t mxGetNumberOfElements(const mxArray* array) {
    return mxGetM(array) * mxGetN(array);
}
inline bool mxIsEmpty(const mxArray* array) {
    return mxGetNumberOfElements(array) == 0;
}
inline bool mxIsChar(const mxArray* array) {
    return array->classId == mxCHAR_CLASS;
}
inline bool mxIsDouble(const mxArray* array) {
    return array->classId == mxDOUBLE_CLASS;
}
inline bool mxIsNumeric(const mxArray* array) {
    return mxIsDouble(array);
}
inline bool mxIsComplex(const mxArray*) {
    return false;
}

QOR_MEX_API mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize columns, mxComplexity complexity);
QOR_MEX_API mxArray* mxCreateString(const char* text);
QOR_MEX_API void mxDestroyArray(mxArray* array);

// Null for an array that is no text. The caller frees the result with mxFree.
QOR_MEX_API char* mxArrayToString(const mxArray* array);
QOR_MEX_API void mxFree(void* memory);
