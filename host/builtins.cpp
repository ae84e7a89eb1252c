// The methods of Constant, Steps and UnitDelay. Being the host's own, they use the fields of SimStruct directly.
#include "host/builtins.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace qor::host {
namespace {

// Gives the simulation three blocks by filling the method pointers of a SimStruct. The sizes
// method declares counts and checks the parameters, the initial conditions build the state, and
// the outputs method reads it. Steps keeps a heap object in its work pointer, from the initial
// conditions until termination; UnitDelay keeps one number, which a separate update replaces after
// the output.
std::span<const double> numbersOf(const SimStruct* S, int index) {
    return {mxGetPr(S->params[index]), mxGetNumberOfElements(S->params[index])};
}

// An empty parameter counts as 0.
double firstNumberOf(const SimStruct* S) {
    return mxIsEmpty(S->params[0]) ? 0 : *mxGetPr(S->params[0]);
}

// Has messages for two parameters, so a block with more needs more of them. If both are wrong, the
// second message stays.
void checkNumbers(SimStruct* S) {
    static constexpr const char* kMessages[] = {"parameter 0 must be numbers", "parameter 1 must be numbers"};
    for (int index = 0; index < S->numParams; ++index)
        if (!mxIsDouble(S->params[index]))
            S->errorStatus = kMessages[index];
}

// The parameters are looked at only when the given number matches, as otherwise an index could lie
// beyond them.
template <int Params, int Inputs>
void declareSizes(SimStruct* S) {
    S->numParams = Params;
    S->numInputs = Inputs;
    S->numOutputs = 1;
    S->numRWork = Inputs;  // a delay's state
    if (S->givenParams == Params)
        checkNumbers(S);
}

// Constant

void outputConstant(SimStruct* S, int_T) {
    *S->outputs[0] = firstNumberOf(S);
}

// Steps

enum StepsParam { Times, Values };

struct Staircase {
    struct Point {
        double time;
        double value;
    };
    std::vector<Point> points;  // by time
    size_t reached = 0;
    double value = 0;
};

// The sizes come first, since they set the number of parameters and may already report an error.
// The lengths are compared only without one.
void declareSteps(SimStruct* S) {
    declareSizes<2, 0>(S);
    S->numPWork = 1;
    if (S->givenParams == S->numParams && !S->errorStatus && numbersOf(S, Times).size() != numbersOf(S, Values).size())
        S->errorStatus = "\"Times\" and \"Values\" must be equally long";
}

void dropStaircase(SimStruct* S) {
    delete static_cast<Staircase*>(S->pWork[0]);
    S->pWork[0] = nullptr;
}

// set_param changes one list at a time, so in a run their lengths may differ.
void buildStaircase(SimStruct* S) {
    const std::span<const double> times = numbersOf(S, Times);
    const std::span<const double> values = numbersOf(S, Values);
    auto* staircase = new Staircase;
    // Surplus entries of the longer list are ignored. A NaN time has no place in the order and
    // would spoil the sort.
    for (size_t i = 0; i < std::min(times.size(), values.size()); ++i)
        if (!std::isnan(times[i]))
            staircase->points.push_back({times[i], values[i]});
    std::ranges::stable_sort(staircase->points, {}, &Staircase::Point::time);
    // The new object starts at its first point, so after a parameter change the next output runs
    // through all steps already due.
    dropStaircase(S);
    S->pWork[0] = staircase;
}

void outputSteps(SimStruct* S, int_T) {
    auto& staircase = *static_cast<Staircase*>(S->pWork[0]);
    // Half a step of tolerance absorbs rounding in the times. With a step of 0.01 at time 0.5, a
    // point at 0.504 counts now and one at 0.506 a step later. Of points with equal times, the
    // last in the list wins.
    const double horizon = *S->time + S->fixedStep / 2;
    while (staircase.reached < staircase.points.size() && staircase.points[staircase.reached].time <= horizon)
        staircase.value = staircase.points[staircase.reached++].value;
    *S->outputs[0] = staircase.value;
}

// UnitDelay

void startUnitDelay(SimStruct* S) {
    S->rWork[0] = firstNumberOf(S);
}

void outputUnitDelay(SimStruct* S, int_T) {
    *S->outputs[0] = S->rWork[0];
}

}  // namespace

bool registerBuiltin(std::string_view type, SimStruct& S) {
    S.mdlCheckParameters = checkNumbers;
    if (type == "Constant") {
        S.mdlInitializeSizes = declareSizes<1, 0>;
        S.mdlOutputs = outputConstant;
    } else if (type == "Steps") {
        S.mdlInitializeSizes = declareSteps;
        S.mdlInitializeConditions = S.mdlProcessParameters = buildStaircase;
        S.mdlOutputs = outputSteps;
        S.mdlTerminate = dropStaircase;
    } else if (type == "UnitDelay") {
        S.mdlInitializeSizes = declareSizes<1, 1>;
        S.mdlInitializeConditions = startUnitDelay;
        S.mdlOutputs = outputUnitDelay;
    }
    // An unknown type sets no outputs method, which is how the caller learns of it.
    return S.mdlOutputs != nullptr;
}

const BlockNames* builtinNames(std::string_view type) {
    static const NameTable kNames = {
        {"Constant", {.params = {"Value"}, .inputs = 0, .outputs = 1, .outputNames = {"y"}}},
        {"Steps", {.params = {"Times", "Values"}, .inputs = 0, .outputs = 1, .outputNames = {"y"}}},
        {"UnitDelay",
         {.params = {"Initial"},
          .inputs = 1,
          .outputs = 1,
          .inputNames = {"u"},
          .requiredInputs = 1,
          .outputNames = {"y"}}},
    };
    const auto found = kNames.find(std::string(type));
    return found == kNames.end() ? nullptr : &found->second;
}

std::vector<std::string> builtinTypes() {
    return {"Constant", "Steps", "UnitDelay"};
}

bool isUnitDelay(const SimStruct& S) {
    // The outputs method serves as the block's identity, so no other type may share it.
    return S.mdlOutputs == outputUnitDelay;
}

// Must follow the outputs of the same step; earlier, the input would show at once, without the
// delay.
void updateUnitDelay(SimStruct& S) {
    S.rWork[0] = *S.inputs[0];
}

}  // namespace qor::host
