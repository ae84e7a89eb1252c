// MC_CombineAxes and MCK_CombineAxes: the slave follows the sum of two geared masters.
#include "blocks/MC_MULTI/coupling/couplingValues.hpp"
#include "blocks/MC_MULTI/coupling/rampIn.hpp"
#include "blocks/MC_MULTI/coupling/samples.hpp"

namespace qor {
namespace {

// Drives one slave axis from the weighted sum of two master axes. In each step mdlOutputs hands
// the block's record to stepCoupling together with kLaw, whose callbacks do the work particular to
// this block. latch and takeValues settle the ratios, activate bridges the gap between slave and
// sum with a ramp-in, and combineAxesStep then writes the set-points. They all build on
// combinedSample, so the junction velocity, the gap, the set-points and Deviation rest on one
// formula.
enum class In { Master1, Master2, Slave, Execute, Count };
enum class Value { NumeratorM1, DenominatorM1, NumeratorM2, DenominatorM2, BufferMode, RampInVelocity, Count };
enum class Out {
    Master1,
    Master2,
    Slave,
    InSync,
    // Done shares the index of InSync, so CommandAborted follows at 4 and kOutputNames has no
    // entry for Done.
    Done = InSync,
    CommandAborted,
    Busy,
    Active,
    Error,
    ErrorID,
    Deviation,
    Count
};

// Keeps the order of Value, one entry for each enumerator before Count.
constexpr ParamDecl kParams[] = {{"GearRatioNumeratorM1"}, {"GearRatioDenominatorM1"},
                                 {"GearRatioNumeratorM2"}, {"GearRatioDenominatorM2"},
                                 {"BufferMode"},           {"rampInVelocity"}};
constexpr InputDecl kReferences[] = {{"Master1"}, {"Master2"}, {"Slave"}, {"Execute"}};
// Must be given: the numerators; a denominator of 0 means 1.
constexpr auto kInputs = inputsOf<countOf<In> + countOf<Value>>(kReferences, kParams, 3);

struct Work {
    CouplingRecord coupling;
    CommandValues<Value> values;
};

struct Ratios {
    double first;
    double second;
};

CommandValues<Value>& valuesOf(const Coupling& coupling) {
    return workOf<Work>(coupling.block).values;
}

double valueOf(const Coupling& coupling, Value which) {
    return valueOf(coupling.block, valuesOf(coupling), which);
}

// The division is in floating point, so 1 over 2 gives 0.5. Nothing is checked here: takeValues is
// what refuses a denominator of 0.
Ratios ratiosOf(const Coupling& coupling) {
    return {valueOf(coupling, Value::NumeratorM1) / valueOf(coupling, Value::DenominatorM1),
            valueOf(coupling, Value::NumeratorM2) / valueOf(coupling, Value::DenominatorM2)};
}

// The phase belongs to neither master, so no ratio applies to it.
KinematicState combinedSample(const Coupling& coupling, const Ratios& ratios, int k) {
    // With ratios 2 and 0.5, masters at 10 and 40 and a phase of 3, the position is 20 + 20 + 3 =
    // 43.
    return ratios.first * masterSample(coupling, k, kFirstMaster) +
           ratios.second * masterSample(coupling, k, kSecondMaster) + phaseSample(coupling, k);
}

// It takes the ratios as they are now, and keeps its value while a denominator is 0.
void writeDeviation(const Coupling& coupling) {
    const auto present = [&](Value which) { return presentValue(coupling, valuesOf(coupling), which); };
    // These values have not passed through takeValues, so they are tested before the division.
    if (present(Value::DenominatorM1) == 0 || present(Value::DenominatorM2) == 0)
        return;
    const Ratios ratios = {present(Value::NumeratorM1) / present(Value::DenominatorM1),
                           present(Value::NumeratorM2) / present(Value::DenominatorM2)};
    // Positive while the slave is behind the sum: 43 against a commanded 40 gives 3. The ramp-in
    // offset is left out, so an unfinished ramp shows up here too.
    setOutput(coupling.block, Out::Deviation,
              combinedSample(coupling, ratios, 0).position - commandedPosition(coupling.slave));
}

constexpr WholeValue<Value> kWholeValues[] = {{Value::NumeratorM1},
                                              {Value::DenominatorM1, 1},
                                              {Value::NumeratorM2},
                                              {Value::DenominatorM2, 1},
                                              {Value::BufferMode, kDefaultBufferMode}};

bool takeValues(Coupling& coupling) {
    // The order matters: the later tests read the values only once areUsable has accepted them.
    return areUsable<Value>(coupling, valuesOf(coupling), kWholeValues) &&
           valueOf(coupling, Value::DenominatorM1) != 0 && valueOf(coupling, Value::DenominatorM2) != 0 &&
           isValid(bufferModeFrom(valueOf(coupling, Value::BufferMode))) &&
           isValidRampInVelocity(coupling.slave, valueOf(coupling, Value::RampInVelocity));
}

bool latch(Coupling& coupling) {
    const bool usable = latchCouplingValues<Value>(coupling, valuesOf(coupling), kWholeValues);
    // takeValues stands first so that it runs even when latching has reported unusable values.
    return takeValues(coupling) && usable;
}

Junction junction(const Coupling& coupling) {
    return junctionAt(coupling, bufferModeFrom(valueOf(coupling, Value::BufferMode)),
                      combinedSample(coupling, ratiosOf(coupling), 0).velocity);
}

KinematicState lawSample(const Coupling& coupling, const Ratios& ratios, int k) {
    return combinedSample(coupling, ratios, k) + rampInOffset(coupling, k);
}

void combineAxesStep(Coupling& coupling) {
    const Ratios ratios = ratiosOf(coupling);
    // Both slots use one reading of the ratios, and each is computed from its own master samples,
    // not from the other slot.
    writeSetpoints(coupling, lawSample(coupling, ratios, 1), lawSample(coupling, ratios, 2));
}

std::optional<KinematicState> slotOne(const Coupling& coupling) {
    // Outside Synchronizing the law gives no set-point; within it, the result is the one
    // combineAxesStep computes for slot 1.
    if (coupling.record.state != CouplingState::Synchronizing)
        return std::nullopt;
    return lawSample(coupling, ratiosOf(coupling), 1);
}

void activate(Coupling& coupling) {
    const AxisRecord& slave = coupling.slave;
    const double time = simulationTime(coupling.block);
    blkPrintf("CombineAxis: start(t=%lf)\n", time);
    // Comes before the sampling below, because the gap and the later set-points must count the
    // masters' positions alike.
    beginUnwrapping(coupling);
    const int slot = lawStartSlot(coupling);
    const KinematicState now = {slave.basePosition, slave.slots[slot].velocity, slave.slots[slot].acceleration};
    const KinematicState gap = combinedSample(coupling, ratiosOf(coupling), slot) - now;

    // lawSample adds the ramp-in offset to the sum, so the offset must start as slave minus sum.
    // With the sum at 43 and the slave at 40 the gap is 3, the offset -3, and the motion begins at
    // 40.
    const Start start = planRampIn(coupling, mirrored(gap), valueOf(coupling, Value::RampInVelocity));
    if (start == Start::Refused) {
        blkPrintf("CombineAxis: slve-osa nenavazuje(time=%lf s=%lf v=%lf s0=%lf v0=%lf)\n", time, now.position,
                  wholeSetpoint(slave).velocity, gap.position, gap.velocity);
    } else if (start != Start::Undefined) {
        // Reached with or without a ramp. The set-points are written last, in the same step, once
        // the coupling has begun.
        beginCoupling(coupling, CouplingState::Synchronizing);
        unfoldSlave(coupling);
        combineAxesStep(coupling);
    }
}

constexpr CouplingLaw kLaw = {
    .name = "CombineAxis",
    .masters = 2,
    .executePort = static_cast<int>(In::Execute),
    .parting = Parting::RunOut,
    .releasedFlag = kCamCoupled,
    .queuesAtRest = true,
    .writeDeviation = writeDeviation,
    .latch = latch,
    .takeValues = takeValues,
    .junction = junction,
    .activate = activate,
    .follow = combineAxesStep,
    .isInSync = isRampInOver,
    .slotOne = slotOne,
    .settle = [](SimStruct* S) { settleSlave(S, kLaw, workOf<Work>(S).coupling); },
};

void mdlOutputs(SimStruct* S) {
    writeStatus<Out>(S, stepCoupling(S, kLaw, workOf<Work>(S).coupling));
}

constexpr const char* kOutputNames[] = {"Master1", "Master2", "Slave", "InSync",  "CommandAborted",
                                        "Busy",    "Active",  "Error", "ErrorID", "Deviation"};

}  // namespace

// The two block types differ only in their binding, ports or parameters; law, work record and
// outputs are shared.
extern const BlockType kCombineAxes =
    couplingBlock<In, Out, Work, Binding::Ports>(kParams, kInputs, kOutputNames, mdlOutputs);
extern const BlockType kBoundCombineAxes =
    couplingBlock<In, Out, Work, Binding::Parameters>(kParams, kInputs, kOutputNames, mdlOutputs);

}  // namespace qor
