// The sampled form of x' = A·x + B·u for an input that is held over the step.
#pragma once

#include <span>

#include "blocks/model/matrixLibrary.hpp"

namespace qor::model {

constexpr int kHighestPadeOrder = 4;

struct PadeRequest {
    int order;        // below 1: the cheapest; above kHighestPadeOrder: that one
    double accuracy;  // the error that the approximant may make on the scaled step
};

// The approximant of this order is applied to duration / 2^squarings, and its result is doubled back up.
struct PadePlan {
    int order;
    int squarings;
};

PadePlan planPade(PadeRequest request, double duration, double norm, int states, int inputs);

// Doubles of scratch space that mContToDiscrete needs.
constexpr int discretiseScratchSize(int states, int inputs) {
    return 3 * states * (states > inputs ? states : inputs);
}

// ad = e^(a·duration) and bd = (the integral of e^(a·t) over the duration)·b, by a diagonal Padé approximant with
// scaling and squaring.
void mContToDiscrete(int& status, Matrix ad, Matrix bd, ConstMatrix a, ConstMatrix b, double duration,
                     PadeRequest request, std::span<double> scratch);

}  // namespace qor::model
