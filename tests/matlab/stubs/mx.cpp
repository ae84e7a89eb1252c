// libmx with the documented names and nothing behind them: modules link against it, and never run.
#include <matrix.h>

extern "C" {

mxDouble* mxGetPr(const mxArray*) {
    return nullptr;
}
mxDouble* mxGetDoubles(const mxArray*) {
    return nullptr;
}
size_t mxGetM(const mxArray*) {
    return 0;
}
size_t mxGetN(const mxArray*) {
    return 0;
}
size_t mxGetNumberOfElements(const mxArray*) {
    return 0;
}
bool mxIsEmpty(const mxArray*) {
    return true;
}
bool mxIsChar(const mxArray*) {
    return false;
}
bool mxIsDouble(const mxArray*) {
    return false;
}
bool mxIsComplex(const mxArray*) {
    return false;
}
bool mxIsNumeric(const mxArray*) {
    return false;
}
mxArray* mxCreateDoubleMatrix(mwSize, mwSize, mxComplexity) {
    return nullptr;
}
mxArray* mxCreateString(const char*) {
    return nullptr;
}
char* mxArrayToString(const mxArray*) {
    return nullptr;
}
void mxDestroyArray(mxArray*) {}
void mxFree(void*) {}

}  // extern "C"
