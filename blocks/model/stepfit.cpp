// stepfit: runs an experiment on a process and identifies a first-order model with dead time from it.
#include <cstdint>
#include <optional>

#include "blocks/model/stepIdentification.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/edge.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace model;

// Runs as a state machine, one phase per step: a rising run input stores the resting values and
// starts the experiment, later steps add weighted deviations of u and y to two sets of moments,
// and a step of its own turns those into a fit. The Work record carries phase, moments and fit
// from step to step. mdlOutputs takes parameters, inputs and edges first, then lets the phase act,
// then sets busy and lastly the values that the selector picks. These are rewritten when a result
// is due, when the selector changes or on the live page; otherwise they stand.
constexpr int kShownValues = 8;

// By the end of the experiment the weight has fallen so far that the rest of the response does not matter.
constexpr double kWeightTimesPerExperiment = 15;

enum class Param { Duration };
enum class In { U, Y, InputBaseline, OutputBaseline, Run, Clear, Selector, Count };
// The eight values take ports 0 to 7, so Busy is 8, Valid 9, Error 10 and ErrorCode 11.
// kOutputNames must keep this order.
enum class Out { FirstValue, Busy = FirstValue + kShownValues, Valid, Error, ErrorCode, Count };

constexpr ParamDecl kParams[] = {{"duration"}, {"unused1", ParamKind::Any}, {"unused2", ParamKind::Any}};

// The step that starts an experiment records no sample, and the one that finds the duration over
// does nothing but move on to EvaluationDue.
enum class Phase { Idle, Running, EvaluationDue };

// The values of the selector input.
enum class Page { Model, Moments, ImpulseMoments, Statistics, ModelAgain, Timing, Live = 10 };

using Values = std::array<double, kShownValues>;

struct Experiment {
    std::int64_t nextSample = 0;
    double inputBaseline = 0;
    double outputBaseline = 0;
    Moments input = {};
    Moments output = {};
    // A sample that is not finite gives way to the last finite one, but an experiment needs some finite ones.
    bool inputSeen = false;
    bool outputSeen = false;
};

// The edges of this step.
struct Commands {
    bool start;
    bool clear;
};

struct Work {
    HeldParams<1> params;  // the duration
    Phase phase = Phase::Idle;
    Experiment experiment;
    double lastSampleTime = 0;
    Fit fit;
    // Stays true once a fit has succeeded, even if a later experiment fails or is aborted.
    bool hasResult = false;
    bool resultIsDue = false;  // to be shown at the end of this step
    RisingEdge<EdgeMemory::LowByte> run;
    RisingEdge<EdgeMemory::IntegerPart> clear;
    int lastSelector = 0;
    HeldInputs<countOf<In>> inputs;
};

// A duration of 30 gives 2, and the last sample then weighs e^-15, about 3e-7. Samples and fit
// must use the same value, because the fit corrects for the very weight that the samples were
// given.
double weightTimeOf(const Work& work) {
    return work.params[Param::Duration] / kWeightTimesPerExperiment;
}

void showValues(SimStruct* S, const Values& values) {
    for (int index = 0; index < kShownValues; ++index)
        setOutput(S, static_cast<int>(Out::FirstValue) + index, values[index]);
}

void clearVerdict(SimStruct* S) {
    for (const Out port : {Out::Valid, Out::Error, Out::ErrorCode})
        setOutput(S, port, 0);
}

void showVerdict(SimStruct* S, FitError error) {
    setOutput(S, Out::Valid, error == FitError::None);
    setOutput(S, Out::Error, error != FitError::None);
    setOutput(S, Out::ErrorCode, error);
}

void awaitCommands(SimStruct* S, Work& work, Commands commands) {
    if (commands.start) {
        work.phase = Phase::Running;
        // The fresh record also sets the sample counter, the moments and the seen flags back to
        // their start. The baselines are the inputs of this one step.
        work.experiment = {.inputBaseline = work.inputs[In::InputBaseline],
                           .outputBaseline = work.inputs[In::OutputBaseline]};
        // Shows the selected page again if an earlier fit succeeded. As showSelection runs later,
        // this also wins over the zeros of a clear in the same step.
        work.resultIsDue = work.hasResult;
    }
    if (commands.clear)
        showValues(S, {});
    if (commands.start || commands.clear)
        clearVerdict(S);
}

void record(SimStruct* S, Work& work, double stepTime) {
    Experiment& experiment = work.experiment;
    // The level of run counts here, not its edge: letting go while sampling aborts and leaves the
    // last fit untouched. Once the evaluation is due, run is no longer looked at.
    if (!work.inputs.isSet(In::Run)) {
        work.phase = Phase::Idle;
        showVerdict(S, FitError::Aborted);
    } else if (experiment.nextSample > toInt(work.params[Param::Duration] / stepTime)) {
        // With a duration of 10 and steps of 0.5, samples 0 to 20 are taken, the last at time 10,
        // and the step after that comes here.
        work.phase = Phase::EvaluationDue;
    } else {
        // Multiplying a counter keeps rounding errors from piling up, as they would in a running
        // sum of step times.
        const double time = static_cast<double>(experiment.nextSample++) * stepTime;
        const double weight = std::exp(-time / weightTimeOf(work));
        addSample(experiment.input, work.inputs[In::U] - experiment.inputBaseline, time, weight);
        addSample(experiment.output, work.inputs[In::Y] - experiment.outputBaseline, time, weight);
        experiment.inputSeen = experiment.inputSeen || !work.inputs.wasMissed(In::U);
        experiment.outputSeen = experiment.outputSeen || !work.inputs.wasMissed(In::Y);
        work.lastSampleTime = time;
    }
}

void evaluate(SimStruct* S, Work& work, double stepTime) {
    // Must happen once per experiment, since each call multiplies by the step time again. Until
    // then the live page shows the sums in steps.
    finishMoments(work.experiment.input, stepTime);
    finishMoments(work.experiment.output, stepTime);
    // Without one finite sample the fit would be made up: it fails as one that is not finite.
    const Experiment& experiment = work.experiment;
    const FitError error = experiment.inputSeen && experiment.outputSeen
                               ? fitFirstOrder(work.fit, experiment.input, experiment.output, weightTimeOf(work))
                               : FitError::NoSpread;
    // After a failure resultIsDue stays false, so the values keep standing unless the selector
    // changes or the live page is on.
    if (error == FitError::None)
        work.hasResult = work.resultIsDue = true;
    showVerdict(S, error);
    work.phase = Phase::Idle;
}

// Places that a page does not fill are 0. A number that is no page, such as 7, gives none, and the
// outputs then stay as they are.
std::optional<Values> valuesOf(const Work& work, Page page) {
    const Fit& fit = work.fit;
    const auto& u = work.experiment.input.sum;
    const auto& y = work.experiment.output.sum;
    const auto& g = fit.impulseMoments;
    switch (page) {
    case Page::Model:
    case Page::ModelAgain: return Values{fit.gain, fit.deadTime, fit.timeConstant};
    case Page::Moments: return Values{u[0], u[1], u[2], y[0], y[1], y[2]};
    case Page::ImpulseMoments: return Values{g[0], g[1], g[2]};
    case Page::Statistics: return Values{g[0], fit.meanTime, fit.variance, fit.spread};
    case Page::Timing: return Values{work.params[Param::Duration], weightTimeOf(work)};
    case Page::Live: return Values{u[0], u[1], u[2], y[0], y[1], y[2], 0, work.lastSampleTime};
    }
    return std::nullopt;
}

void showSelection(SimStruct* S, Work& work) {
    const double selector = work.inputs[In::Selector];
    const auto page = static_cast<Page>(toInt(selector));
    // lastSelector starts at 0, so a selector that rests at 0 writes nothing until a result is
    // due.
    if (work.resultIsDue || selector != work.lastSelector || page == Page::Live) {
        if (const std::optional<Values> values = valuesOf(work, page))
            showValues(S, *values);
    }
    work.resultIsDue = false;
    work.lastSelector = toInt(selector);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    takeInputs(S, work.inputs);
    const double stepTime = blkStepTime(S);
    // Edges are followed in every phase, so a clear that comes during an experiment is used up
    // there and has no effect afterwards.
    const Commands commands{.start = work.run.risesWith(work.inputs[In::Run]),
                            .clear = work.clear.risesWith(work.inputs[In::Clear])};
    switch (work.phase) {
    case Phase::Idle: awaitCommands(S, work, commands); break;
    case Phase::Running: record(S, work, stepTime); break;
    case Phase::EvaluationDue: evaluate(S, work, stepTime); break;
    }
    // Set after the phase has acted: the starting step is already busy, the evaluating one no
    // longer.
    setOutput(S, Out::Busy, work.phase != Phase::Idle);
    showSelection(S, work);
}

// An experiment needs its run input; the values at rest may be 0.
constexpr InputDecl kInputNames[] = {
    {"u"}, {"y"}, {"uRest", kOption}, {"yRest", kOption}, {"run"}, {"clear", kOption}, {"selector", kOption}};

constexpr const char* kOutputNames[] = {"value0", "value1", "value2", "value3", "value4", "value5",
                                        "value6", "value7", "busy",   "valid",  "error",  "code"};

}  // namespace

extern const BlockType kStepfit = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = clearOutputs,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
