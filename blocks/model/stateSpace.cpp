// The size checks of the state-space blocks, and the sampling of a continuous model with a dead time.
#include "blocks/model/stateSpace.hpp"

#include "simulink/h/message.hpp"

namespace qor::model {
namespace {

// A matrix under test. Each check prints its message when it fails.
struct Subject {
    const ModelShape& shape;
    char letter;
    ConstMatrix matrix;
};

bool isSquare(const Subject& subject) {
    const auto& [shape, letter, matrix] = subject;
    if (matrix.rows == matrix.columns)
        return true;
    blkPrintf("%s: Matrix %c%c[%i/%i] must be square!\n", shape.blockName, letter, shape.matrixSuffix, matrix.rows,
              matrix.columns);
    return false;
}

bool isAtMost(const Subject& subject, const char* quantity, int count, int most) {
    const auto& [shape, letter, matrix] = subject;
    if (count <= most)
        return true;
    blkPrintf("%s: Maximum %s of matrix %c%c[%i/%i] is '%i'!\n", shape.blockName, quantity, letter, shape.matrixSuffix,
              matrix.rows, matrix.columns, most);
    return false;
}

bool hasOneForEachState(const Subject& subject, const char* dimension, int count) {
    const auto& [shape, letter, matrix] = subject;
    if (count == shape.states)
        return true;
    blkPrintf("%s: Matrix %c%c[%i/%i] must have '%i' %s!\n", shape.blockName, letter, shape.matrixSuffix, matrix.rows,
              matrix.columns, shape.states, dimension);
    return false;
}

bool hasSize(const Subject& subject, int rows, int columns) {
    const auto& [shape, letter, matrix] = subject;
    if (matrix.rows == rows && matrix.columns == columns)
        return true;
    blkPrintf("%s: Matrix %c%c[%i/%i] must have '%i' rows and '%i' columns!\n", shape.blockName, letter,
              shape.matrixSuffix, matrix.rows, matrix.columns, rows, columns);
    return false;
}

using Scratch = std::array<double, discretiseScratchSize(kMostStates, kMostInputs)>;

}  // namespace

// The shape is taken from A, B and C, so their last check can fail only for a matrix that is set during the run.

bool stateMatrixFits(const ModelShape& shape, ConstMatrix a) {
    const Subject subject{shape, 'A', a};
    return isSquare(subject) && isAtMost(subject, "order", a.rows, kMostStates) &&
           hasSize(subject, shape.states, shape.states);
}

bool inputMatrixFits(const ModelShape& shape, ConstMatrix b) {
    const Subject subject{shape, 'B', b};
    return hasOneForEachState(subject, "rows", b.rows) &&
           isAtMost(subject, "number of columns", b.columns, kMostInputs) &&
           hasSize(subject, shape.states, shape.inputs);
}

bool outputMatrixFits(const ModelShape& shape, ConstMatrix c) {
    const Subject subject{shape, 'C', c};
    return hasOneForEachState(subject, "columns", c.columns) &&
           isAtMost(subject, "number of rows", c.rows, kMostOutputs) && hasSize(subject, shape.outputs, shape.states);
}

bool feedthroughMatrixFits(const ModelShape& shape, ConstMatrix d) {
    return hasSize({shape, 'D', d}, shape.outputs, shape.inputs);
}

bool initialStateFits(const ModelShape& shape, ConstMatrix x0) {
    const int length = x0.columns > 0 ? x0.rows : 0;
    if (length == shape.states)
        return true;
    blkPrintf("%s: Vector x0[%i] must have '%i' rows!\n", shape.blockName, length, shape.states);
    return false;
}

void lticontDiscretise(int& status, SampledModel& sampled, ConstMatrix a, ConstMatrix b, double stepTime,
                       PadeRequest request) {
    Scratch scratch;
    mContToDiscrete(status, {sampled.transition.data(), a.rows, a.rows}, {sampled.newerInput.data(), a.rows, b.columns},
                    a, b, stepTime, request, scratch);
}

void lticontdDiscretise(int& status, SampledModel& sampled, ConstMatrix a, ConstMatrix b, double stepTime,
                        double fraction, PadeRequest request) {
    SampledModel early;
    SampledModel late;
    lticontDiscretise(status, late, a, b, stepTime - fraction, request);
    lticontDiscretise(status, early, a, b, fraction, request);

    // What the early part of the step has done is carried on through the late part.
    const int states = a.rows;
    const ConstMatrix carry{late.transition.data(), states, states};
    mMulAB(status, {sampled.transition.data(), states, states}, carry, {early.transition.data(), states, states});
    mMulAB(status, {sampled.olderInput.data(), states, b.columns}, carry, {early.newerInput.data(), states, b.columns});
    sampled.newerInput = late.newerInput;
}

}  // namespace qor::model
