// The glue at the end of every module: its entry point, which registers the methods above it. As in the real host,
// mdlCheckParameters, mdlProcessParameters and mdlInitializeConditions are optional and known by their MDL_ macros.
// The host passes the address of the instance as the bits of its one argument.
#include <string.h>

#if !defined(S_FUNCTION_NAME) || !defined(S_FUNCTION_LEVEL) || S_FUNCTION_LEVEL != 2
#error "a module is a level-2 S-function with a name"
#endif

#ifdef _WIN32
#define QOR_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define QOR_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

QOR_MODULE_ENTRY void mexFunction(int, mxArray*[], int, const mxArray* prhs[]) {
    SimStruct* S = nullptr;
    memcpy(&S, mxGetPr(prhs[0]), sizeof(double));
    S->mdlInitializeSizes = mdlInitializeSizes;
#if defined(MDL_CHECK_PARAMETERS) && defined(MATLAB_MEX_FILE)
    S->mdlCheckParameters = mdlCheckParameters;
#endif
#if defined(MDL_PROCESS_PARAMETERS) && defined(MATLAB_MEX_FILE)
    S->mdlProcessParameters = mdlProcessParameters;
#endif
    S->mdlInitializeSampleTimes = mdlInitializeSampleTimes;
#ifdef MDL_INITIALIZE_CONDITIONS
    S->mdlInitializeConditions = mdlInitializeConditions;
#endif
    S->mdlOutputs = mdlOutputs;
    S->mdlTerminate = mdlTerminate;
}
