// The glue at the end of every module: its entry point, which registers the methods above it.
// The host passes the address of the instance as the bits of its one argument.
#include <string.h>

#ifdef _WIN32
#define QOR_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define QOR_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

QOR_MODULE_ENTRY void mexFunction(int, mxArray*[], int, const mxArray* prhs[]) {
    SimStruct* S = nullptr;
    memcpy(&S, mxGetPr(prhs[0]), sizeof(double));
    S->mdlInitializeSizes = mdlInitializeSizes;
    S->mdlCheckParameters = mdlCheckParameters;
    S->mdlProcessParameters = mdlProcessParameters;
    S->mdlInitializeSampleTimes = mdlInitializeSampleTimes;
    S->mdlInitializeConditions = mdlInitializeConditions;
    S->mdlOutputs = mdlOutputs;
    S->mdlTerminate = mdlTerminate;
}
