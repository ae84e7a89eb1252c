// The S-function around a BlockType. It is compiled once for each module, with S_FUNCTION_NAME and QOR_BLOCK_TYPE
// set by qor_module().
#define S_FUNCTION_LEVEL 2

#include "simulink/h/blockType.hpp"

namespace qor {
extern const BlockType QOR_BLOCK_TYPE;
}

static void mdlInitializeSizes(SimStruct* S) {
    qor::blkDeclareSizes(S, qor::QOR_BLOCK_TYPE);
}

#define MDL_CHECK_PARAMETERS
static void mdlCheckParameters(SimStruct* S) {
    qor::blkCheckParameters(S, qor::QOR_BLOCK_TYPE);
}

#define MDL_PROCESS_PARAMETERS
static void mdlProcessParameters(SimStruct* S) {
    if (qor::QOR_BLOCK_TYPE.mdlProcessParameters)
        qor::QOR_BLOCK_TYPE.mdlProcessParameters(S);
}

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

#include <simulink.c>  // NOLINT(bugprone-suspicious-include): this is how the host's glue is used
