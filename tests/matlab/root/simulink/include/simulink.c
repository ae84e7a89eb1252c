// The glue at the end of an S-function, as far as a build needs it: the entry point that the host calls, and a call
// of each method that the module defines, so that the linker keeps all that they use. It never runs here.
#if !defined(S_FUNCTION_NAME) || !defined(S_FUNCTION_LEVEL) || S_FUNCTION_LEVEL != 2
#error "the glue belongs to a level-2 S-function with a name"
#endif
#if !defined(MATLAB_MEX_FILE)
#error "the glue is for MEX files"
#endif

#include "mex.h"

enum StrictMethod {
    strictSizes,
    strictSampleTimes,
    strictCheckParameters,
    strictProcessParameters,
    strictInitializeConditions,
    strictStart,
    strictOutputs,
    strictTerminate,
};

extern "C" void mexFunction(int nlhs, mxArray*[], int nrhs, const mxArray* prhs[]) {
    SimStruct* S = reinterpret_cast<SimStruct*>(mxGetPr(prhs[0]));
    switch (nrhs) {
    case strictSizes: mdlInitializeSizes(S); break;
    case strictSampleTimes: mdlInitializeSampleTimes(S); break;
#if defined(MDL_CHECK_PARAMETERS)
    case strictCheckParameters: mdlCheckParameters(S); break;
#endif
#if defined(MDL_PROCESS_PARAMETERS)
    case strictProcessParameters: mdlProcessParameters(S); break;
#endif
#if defined(MDL_INITIALIZE_CONDITIONS)
    case strictInitializeConditions: mdlInitializeConditions(S); break;
#endif
#if defined(MDL_START)
    case strictStart: mdlStart(S); break;
#endif
    case strictOutputs: mdlOutputs(S, nlhs); break;
    case strictTerminate: mdlTerminate(S); break;
    default: break;
    }
}
