// plant2z, plant2t and plant2ti: a second-order process with dead time. They differ in where its coefficients come
// from.
#include "blocks/model/secondOrder.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldInputs.hpp"
#include "simulink/h/heldParams.hpp"

namespace qor {
namespace {

using namespace model;

enum class In { U, Count };
enum class Out { Y, Count };

// Every member's input 0 is u.
template <int Inputs>
void stepPlant(SimStruct* S, SecondOrderProcess& process, const HeldInputs<Inputs>& inputs) {
    setOutput(S, Out::Y, stepProcess(process, inputs[In::U]));
}

// plant2z: one of four forms

enum class GeneralParam { Type, Gain, Lead, FirstLag, SecondLag, Frequency, Damping, B0, B1, A0, A1, DeadTime, Count };

struct GeneralWork {
    HeldParams<countOf<GeneralParam>> params;
    SecondOrderProcess process;
    HeldInputs<countOf<In>> inputs;
};
enum class Form { Coefficients = 1, TwoLags, Oscillator, IntegratorWithLag };

constexpr ParamDecl kGeneralParams[] = {{"type"}, {"K"},  {"tau"}, {"T1"}, {"T2"}, {"omega"},
                                        {"xi"},   {"b0"}, {"b1"},  {"a0"}, {"a1"}, {"D"}};

using GeneralParams = HeldParams<countOf<GeneralParam>>;

TransferFunction generalTransfer(const GeneralParams& p, const TransferFunction& previous, double stepTime) {
    using enum GeneralParam;
    const double gain = p[Gain];
    const double lead = p[Lead];
    switch (static_cast<Form>(toInt(p[Type]))) {
    case Form::Coefficients: return {p[B0], p[B1], p[A0], p[A1]};
    case Form::TwoLags: return twoLags(gain, lead, p[FirstLag], p[SecondLag], stepTime);
    case Form::Oscillator: return oscillator(gain, lead, p[Frequency], p[Damping], stepTime);
    case Form::IntegratorWithLag: return integratorWithLag(gain, lead, p[FirstLag], stepTime);
    }
    blkAssertionFailed(__FILE__, __LINE__);
    return previous;
}

void configureGeneral(SimStruct* S, GeneralWork& work) {
    const double stepTime = blkStepTime(S);
    takeParams(S, work.params);
    const TransferFunction transfer = generalTransfer(work.params, work.process.transfer, stepTime);
    configureProcess(work.process, transfer, work.params[GeneralParam::DeadTime], stepTime);
}

void printRows(const char* labels, ConstMatrix matrix, const char* ending = "\n") {
    blkPrintf("PLANT2Z, %s: %f %f %f %f%s", labels, matrix(0, 0), matrix(0, 1), matrix(1, 0), matrix(1, 1), ending);
}

void startGeneral(SimStruct* S) {
    GeneralWork& work = workOf<GeneralWork>(S);
    const SecondOrderProcess& process = work.process;
    startProcess(work.process);
    configureGeneral(S, work);

    printRows("f11,f12,f21,f22", process.transition.view());
    printRows("g11,g12,g21,g22", process.olderInput.view());
    printRows("h11,f12,f21,f22", process.newerInput.view());
    printRows("h11,f12,f21,f22,ht", process.fractionIntegral.view(), " ");
    blkPrintf("%f\n", process.sampling.fraction);
}

void stepGeneral(SimStruct* S) {
    GeneralWork& work = workOf<GeneralWork>(S);
    takeInputs(S, work.inputs);
    configureGeneral(S, work);
    stepPlant(S, work.process, work.inputs);
}

// plant2t and plant2ti: two lags, given by parameters or by inputs

enum class LagParam { Gain, DeadTime, FirstLag, SecondLag, Count };
enum class LagIn { U, Gain, DeadTime, FirstLag, SecondLag, Count };

constexpr ParamDecl kLagParams[] = {{"K"}, {"D"}, {"T1"}, {"T2"}};

struct Lags {
    double gain;
    double deadTime;
    double first;
    double second;

    bool operator==(const Lags&) const = default;
};

template <int Inputs>
struct LagWork {
    HeldParams<countOf<LagParam>> params;  // of plant2t
    SecondOrderProcess process;
    Lags lastInputs{0, 0, 1, 2};  // plant2ti stays at rest until its inputs first differ from these
    HeldInputs<Inputs> inputs;
};

using ParamLagWork = LagWork<countOf<In>>;
using InputLagWork = LagWork<countOf<LagIn>>;

void configureLags(SimStruct* S, SecondOrderProcess& process, const Lags& lags) {
    const double stepTime = blkStepTime(S);
    configureProcess(process, twoLags(lags.gain, 0, lags.first, lags.second, stepTime), lags.deadTime, stepTime);
}

template <class Work>
void startLags(SimStruct* S) {
    startProcess(workOf<Work>(S).process);
}

void stepLagsFromParams(SimStruct* S) {
    using enum LagParam;
    ParamLagWork& work = workOf<ParamLagWork>(S);
    takeInputs(S, work.inputs);
    takeParams(S, work.params);
    const auto& p = work.params;
    configureLags(S, work.process, {p[Gain], p[DeadTime], p[FirstLag], p[SecondLag]});
    stepPlant(S, work.process, work.inputs);
}

void stepLagsFromInputs(SimStruct* S) {
    using enum LagIn;
    InputLagWork& work = workOf<InputLagWork>(S);
    takeInputs(S, work.inputs);
    const HeldInputs<countOf<LagIn>>& inputs = work.inputs;
    const Lags lags{inputs[Gain], inputs[DeadTime], inputs[FirstLag], inputs[SecondLag]};
    if (lags != work.lastInputs)
        configureLags(S, work.process, lags);
    work.lastInputs = lags;
    stepPlant(S, work.process, inputs);
}

constexpr InputDecl kInputNames[] = {{"u"}};
// A gain of 0 holds the output at 0; the dead time and the lags may be 0.
constexpr InputDecl kLagInputNames[] = {{"u"}, {"K"}, {"D", kOption}, {"T1", kOption}, {"T2", kOption}};

constexpr const char* kOutputNames[] = {"y"};

}  // namespace

extern const BlockType kPlant2z = {
    .params = kGeneralParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<GeneralWork>(),
    .mdlInitializeConditions = startGeneral,
    .mdlOutputs = stepGeneral,
};

extern const BlockType kPlant2t = {
    .params = kLagParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<ParamLagWork>(),
    .mdlInitializeConditions = startLags<ParamLagWork>,
    .mdlOutputs = stepLagsFromParams,
};

extern const BlockType kPlant2ti = {
    .inputs = countOf<LagIn>,
    .outputs = countOf<Out>,
    .inputNames = kLagInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<InputLagWork>(),
    .mdlInitializeConditions = startLags<InputLagWork>,
    .mdlOutputs = stepLagsFromInputs,
};

}  // namespace qor
