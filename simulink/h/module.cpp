// The S-function around a BlockType. It is compiled once for each module, with S_FUNCTION_NAME and QOR_BLOCK_TYPE
// set by qor_module().
#ifndef S_FUNCTION_LEVEL
#define S_FUNCTION_LEVEL 2
#endif

#include "simulink/h/blockType.hpp"

namespace qor {
extern const BlockType QOR_BLOCK_TYPE;
}

static void mdlInitializeSizes(SimStruct* S) {
    qor::blkDeclareSizes(S, qor::QOR_BLOCK_TYPE);
}

#if defined(MATLAB_MEX_FILE)
#define MDL_CHECK_PARAMETERS
static void mdlCheckParameters(SimStruct* S) {
    qor::blkCheckParameters(S, qor::QOR_BLOCK_TYPE);
}

#define MDL_PROCESS_PARAMETERS
static void mdlProcessParameters(SimStruct* S) {
    if (qor::QOR_BLOCK_TYPE.mdlProcessParameters)
        qor::QOR_BLOCK_TYPE.mdlProcessParameters(S);
}
#endif

static void mdlInitializeSampleTimes(SimStruct* S) {
    qor::blkDeclareSampleTime(S);
}

#define MDL_INITIALIZE_CONDITIONS
static void mdlInitializeConditions(SimStruct* S) {
    qor::blkStart(S, qor::QOR_BLOCK_TYPE);
}

static void mdlOutputs(SimStruct* S, int_T) {
    qor::QOR_BLOCK_TYPE.mdlOutputs(S);
}

static void mdlTerminate(SimStruct* S) {
    qor::blkTerminate(S, qor::QOR_BLOCK_TYPE);
}

#if defined(MATLAB_MEX_FILE)
#include <simulink.c>  // NOLINT(bugprone-suspicious-include): this is how the host's glue is used
#else
#error "a module is built as a MEX file: code generation is not offered"
#endif
