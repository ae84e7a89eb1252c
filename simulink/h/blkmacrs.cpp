// The block skeleton: sizes, parameter kinds, sample time, start and end, the same for every block.
#include "simulink/h/blkmacrs.hpp"

#include <cstdio>

namespace qor {
namespace {

bool isRealArray(const mxArray* value) {
    return mxIsDouble(value) && !mxIsComplex(value);
}

// What the value should have been; null if it fits.
const char* misfit(const mxArray* value, ParamKind kind) {
    switch (kind) {
    case ParamKind::Number: return isRealArray(value) && !mxIsEmpty(value) ? nullptr : "a number";
    case ParamKind::Array: return isRealArray(value) ? nullptr : "an array of numbers";
    case ParamKind::Text: return mxIsChar(value) ? nullptr : "a text";
    case ParamKind::Any: break;
    }
    return nullptr;
}

bool declarePorts(SimStruct* S, const BlockType& type) {
    if (!ssSetNumInputPorts(S, type.inputs))
        return false;
    for (int port = 0; port < type.inputs; ++port) {
        ssSetInputPortWidth(S, port, 1);
        ssSetInputPortDirectFeedThrough(S, port, 1);
    }
    if (!ssSetNumOutputPorts(S, type.outputs))
        return false;
    for (int port = 0; port < type.outputs; ++port)
        ssSetOutputPortWidth(S, port, 1);
    return true;
}

// Null until the block has started.
void* heapRecordOf(SimStruct* S, const BlockType& type) {
    return type.heap.create && ssGetPWork(S) ? ssGetPWork(S)[0] : nullptr;
}

void destroyHeapRecord(SimStruct* S, const BlockType& type) {
    if (void* record = heapRecordOf(S, type)) {
        type.heap.destroy(record);
        ssGetPWork(S)[0] = nullptr;
    }
}

}  // namespace

void blkDeclareSizes(SimStruct* S, const BlockType& type) {
    ssSetNumSFcnParams(S, static_cast<int>(type.params.size()));
    if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S))
        return;  // the host reports it
    for (int index = 0; index < ssGetNumSFcnParams(S); ++index)
        ssSetSFcnParamTunable(S, index, 1);  // the parameter blocks set them while the model runs
    blkCheckParameters(S, type);
    if (ssGetErrorStatus(S))
        return;

    ssSetNumContStates(S, 0);
    ssSetNumDiscStates(S, 0);
    if (!declarePorts(S, type))
        return;
    ssSetNumSampleTimes(S, 1);
    ssSetNumRWork(S, type.work.reals);
    ssSetNumIWork(S, 0);
    ssSetNumPWork(S, type.heap.create ? 1 : 0);
    ssSetNumModes(S, 0);
    ssSetNumNonsampledZCs(S, 0);
    // No promise of exception-free code: every block may allocate, if only for the process's table of published
    // references, and some call the host or create its arrays.
    ssSetOptions(S, 0);
}

// The host calls this again whenever a parameter is set, so no step ever has to look at a parameter's kind.
void blkCheckParameters(SimStruct* S, const BlockType& type) {
    static char message[160];  // the host reads it after this method has returned
    int index = 0;
    for (const ParamDecl& declared : type.params) {
        if (const char* expected = misfit(paramData(S, index), declared.kind)) {
            std::snprintf(message, sizeof message, "parameter %d (%s) must be %s", index, declared.name, expected);
            ssSetErrorStatus(S, message);
            return;
        }
        ++index;
    }
}

void blkDeclareSampleTime(SimStruct* S) {
    ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
    ssSetOffsetTime(S, 0, 0.0);
}

void blkStart(SimStruct* S, const BlockType& type) {
    if (!published::attach()) {  // without it this module's steps would find no block's references
        ssSetErrorStatus(S, published::kNoTable);
        return;
    }
    withdrawPublished(S);
    destroyHeapRecord(S, type);
    clearOutputs(S);  // an output that a block only keeps must not bring a value from the run before
    if (type.work.construct)
        type.work.construct(ssGetRWork(S));
    if (type.heap.create)
        ssGetPWork(S)[0] = type.heap.create();
    if (type.publishes != ReferenceKind::None)
        publish(S, type.publishes, S, type.letGo);
    if (type.mdlInitializeConditions)
        type.mdlInitializeConditions(S);
}

void blkTerminate(SimStruct* S, const BlockType& type) {
    // Simulink also terminates the blocks of a model that failed before they started.
    const bool started = !type.heap.create || heapRecordOf(S, type);
    if (started && type.mdlTerminate)
        type.mdlTerminate(S);
    withdrawPublished(S);
    letGoEverywhere(S);  // references are process-wide: an axis of another model may still name this block
    destroyHeapRecord(S, type);
}

std::string textOf(const mxArray* array) {
    char* characters = mxArrayToString(array);
    std::string text = characters ? characters : "";
    mxFree(characters);
    return text;
}

double blkStepTimeWithoutFixedStep() {
    blkPrintf("!!!!!!!!!UNPREDICTABLE RESULT (QOR's block require fix-step solver)!!!!!!!!!\n");
    return 1.0;
}

}  // namespace qor
