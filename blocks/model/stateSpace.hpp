// What the state-space blocks need apart from the host: the checks of their matrices, and the sampled model.
#pragma once

#include <array>

#include "blocks/model/discretise.hpp"
#include "blocks/model/matrixLibrary.hpp"

namespace qor::model {

constexpr int kMostStates = 32;
constexpr int kMostInputs = 16;
constexpr int kMostOutputs = 16;

// The sizes that a block found at its start, and how its messages name it.
struct ModelShape {
    int states = 0;
    int inputs = 0;
    int outputs = 0;
    const char* blockName = "";
    char matrixSuffix = 'c';  // "Ac" or "Ad"
};

// Each prints what is wrong with a matrix that does not fit.
bool stateMatrixFits(const ModelShape& shape, ConstMatrix a);
bool inputMatrixFits(const ModelShape& shape, ConstMatrix b);
bool outputMatrixFits(const ModelShape& shape, ConstMatrix c);
bool feedthroughMatrixFits(const ModelShape& shape, ConstMatrix d);
bool initialStateFits(const ModelShape& shape, ConstMatrix x0);

// x(k+1) = transition·x(k) + olderInput·u(k-d-1) + newerInput·u(k-d), for a dead time of d steps and a fraction.
// The older input acts during that fraction of a step, the newer one during the rest.
struct SampledModel {
    std::array<double, kMostStates * kMostStates> transition{};
    std::array<double, kMostStates * kMostInputs> olderInput{};
    std::array<double, kMostStates * kMostInputs> newerInput{};
};

// Without a dead time; leaves olderInput alone.
void lticontDiscretise(int& status, SampledModel& sampled, ConstMatrix a, ConstMatrix b, double stepTime,
                       PadeRequest request);

// The fraction is in seconds.
void lticontdDiscretise(int& status, SampledModel& sampled, ConstMatrix a, ConstMatrix b, double stepTime,
                        double fraction, PadeRequest request);

}  // namespace qor::model
