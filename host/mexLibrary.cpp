// The shared library that modules link to: arrays, the command window and calls by name.
#include "host/mexLibrary.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shared by the whole library. It is value-initialised to null pointers, so the functions here can
// be called before qorSetMexServices has run: mexPrintf then writes to stderr, and calls by name
// fail with "no host".
qor::host::MexServices services;

// The memory comes back zeroed, which is what makes a new matrix read as zeros and ends a copied
// text with '\0'. It does not return null, so callers need no check.
void* allocateZeroed(size_t bytes) {
    void* memory = std::calloc(1, bytes);
    if (!memory) {
        std::fputs("qorsim: out of memory\n", stderr);
        std::abort();
    }
    return memory;
}

// Header and elements share one allocation, with the elements right behind the header. That is why
// mxDestroyArray needs a single free, and why an array can be copied as one run of bytes.
mxArray* createArray(mxClassID classId, size_t rows, size_t columns, size_t bytes) {
    auto* array = static_cast<mxArray*>(allocateZeroed(sizeof(mxArray) + bytes));
    *array = {static_cast<uint32_t>(rows), static_cast<uint32_t>(columns), classId};
    return array;
}

// The text is stored without a terminator; its length is the column count. An empty text becomes 0
// by 0, "abc" 1 by 3.
mxArray* createText(mxClassID classId, const char* text) {
    const size_t length = std::strlen(text);
    mxArray* array = createArray(classId, length > 0 ? 1 : 0, length, length);
    std::memcpy(mxGetPr(array), text, length);
    return array;
}

const char* callHost(bool trapped, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    return services.call ? services.call(services.context, trapped, nlhs, plhs, nrhs, prhs, name) : "no host";
}

}  // namespace

// Copies the struct, so the caller's may go away, but whatever `context` points to must live as
// long as calls can arrive.
void qorSetMexServices(const qor::host::MexServices* newServices) {
    services = *newServices;
}

mxArray* mxCreateString(const char* text) {
    return createText(mxCHAR_CLASS, text);
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize columns, mxComplexity) {
    return createArray(mxDOUBLE_CLASS, rows, columns, rows * columns * sizeof(double));
}

void mxDestroyArray(mxArray* array) {
    std::free(array);
}

char* mxArrayToString(const mxArray* array) {
    if (!mxIsChar(array))
        return nullptr;
    // The extra byte stays zero and ends the text, since the array itself holds no terminator.
    auto* text = static_cast<char*>(allocateZeroed(mxGetN(array) + 1));
    std::memcpy(text, mxGetPr(array), mxGetN(array));
    return text;
}

void mxFree(void* memory) {
    std::free(memory);
}

int mexPrintf(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length <= 0)
        return length;

    // The first pass returns the full length even when it had to cut the text. At 512 characters
    // or more there is no room for the terminator in `line`, so the text is formatted again into a
    // string of the right size.
    std::string longLine;
    if (static_cast<size_t>(length) >= sizeof line) {
        longLine.resize(static_cast<size_t>(length));
        // The first pass used up the argument list, so it has to be started anew.
        va_start(arguments, format);
        std::vsnprintf(longLine.data(), longLine.size() + 1, format, arguments);
        va_end(arguments);
    }
    const char* text = longLine.empty() ? line : longLine.c_str();
    if (services.print)
        services.print(services.context, text);
    else
        std::fputs(text, stderr);
    return length;
}

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    return callHost(false, nlhs, plhs, nrhs, prhs, name) ? 1 : 0;
}

// Differs from mexCallMATLAB in passing `trapped` and in handing back the failure's message as an
// array; null means success.
mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    const char* failure = callHost(true, nlhs, plhs, nrhs, prhs, name);
    return failure ? createText(mxOBJECT_CLASS, failure) : nullptr;
}
