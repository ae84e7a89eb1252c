// diffilt: a smoothed signal and its derivatives up to the fifth.
#include <algorithm>

#include "blocks/analog/derivativeFilter.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace analog;

enum class Param { Order, FilterTime, Count };
enum class In { Signal, Count };

constexpr ParamDecl kParams[] = {{"order"}, {"filterTime"}};

struct Work {
    HeldParams<countOf<Param>> params;
    int order = 0;  // these two gave the design; 0 while there is none
    double filterTime = 0;
    bool invalid = false;
    DerivativeFilter filter;
    HeldInputs<countOf<In>> inputs;  // outlasts a new design
};

// Keeps the design in line with the parameters. A new filter starts at rest on the given value.
void redesignIfChanged(SimStruct* S, Work& work, double restValue) {
    takeParams(S, work.params);
    const int order = std::clamp(toInt(work.params[Param::Order]), kLowestFilterOrder, kHighestFilterOrder);
    const double filterTime = work.params[Param::FilterTime];
    // Written as a negation so that a NaN filter time, for which each comparison is false, lands
    // here too.
    if (!(filterTime > 0 && std::isfinite(filterTime))) {
        // The flag limits the assertion to the step in which the parameters turn bad, not to each
        // step they stay bad.
        if (!work.invalid)
            blkAssertionFailed(__FILE__, __LINE__);
        // A clamped order is at least 2, so 0 matches none. The next usable parameters therefore
        // bring a new design, even if they are the ones used before.
        work.order = 0;
        work.filterTime = 0;
        work.invalid = true;
        work.filter = {};
    } else if (order != work.order || filterTime != work.filterTime) {
        const double stepTime = blkStepTime(S);
        // This is (filterTime / stepTime) to the power 3 / order. A ratio of 8 gives 8 rad/s at
        // order 3, and about 22.6 at order 2.
        const double bandwidth = std::exp(3 * std::log(filterTime / stepTime) / order);
        work.order = order;
        work.filterTime = filterTime;
        work.invalid = false;
        work.filter = designFilter(order, bandwidth, stepTime, restValue);
    }
}

void mdlInitializeConditions(SimStruct* S) {
    // No input has been taken yet, so the filter rests on 0. If the parameters stay the same, the
    // first step then moves it from 0 towards the signal.
    redesignIfChanged(S, workOf<Work>(S), 0);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeInputs(S, work.inputs);
    const double signal = work.inputs[In::Signal];
    // Must follow takeInputs: a filter designed in mid-run rests on the present signal, so its
    // value does not start again from 0.
    redesignIfChanged(S, work, signal);
    // While the parameters are invalid the filter is not stepped, and all six outputs are 0.
    const FilterOutputs outputs = work.invalid ? FilterOutputs{} : stepFilter(work.filter, signal);
    for (int derivative = 0; derivative < kFilterOutputs; ++derivative)
        setOutput(S, derivative, outputs[derivative]);
}

constexpr InputDecl kInputNames[] = {{"signal"}};

constexpr const char* kOutputNames[] = {"filtered", "deriv1", "deriv2", "deriv3", "deriv4", "deriv5"};

}  // namespace

extern const BlockType kDiffilt = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = kFilterOutputs,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
