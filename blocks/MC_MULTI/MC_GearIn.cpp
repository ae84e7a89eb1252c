// MC_GearIn and MCK_GearIn: bring the slave to the geared velocity of the master, and from then on keep the offset.
#include "blocks/MC_MULTI/coupling/gear.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

namespace qor {
namespace {

enum class In { Master, Slave, Execute, Count };
enum class Value { RatioNumerator, RatioDenominator, Acceleration, Deceleration, Jerk, BufferMode, Count };
enum class Out { Master, Slave, InGear, Done = InGear, CommandAborted, Busy, Active, Error, ErrorID, Count };

constexpr ParamDecl kParams[] = {{"RatioNumerator"}, {"RatioDenominator"}, {"Acceleration"}, {"Deceleration"},
                                 {"Jerk"},           {"BufferMode"}};
constexpr InputDecl kReferences[] = {{"Master"}, {"Slave"}, {"Execute"}};
// Must be given: the ratio; the ramps default to the slave's limits, BufferMode to Aborting.
constexpr auto kInputs = inputsOf<countOf<In> + countOf<Value>>(kReferences, kParams, 2);

struct Work {
    CouplingRecord coupling;
    CommandValues<Value> values;
    KinematicState planStart;  // the slave when the catch-up last started afresh
    int64_t planSteps = 0;     // since then
    double offset = 0;         // in gear: the master position at which the slave's displacement is 0
};

Work& workOf(const Coupling& coupling) {
    return qor::workOf<Work>(coupling.block);
}

double ratioOf(const Coupling& coupling) {
    return gearRatio(coupling.block, workOf(coupling).values);
}

// In gear

// Slot 1 is the last one that is sure, whichever block moves the master and whenever it runs.
void takeOffsetFromSlot1(Coupling& coupling) {
    workOf(coupling).offset =
        shiftedMasterSample(coupling, 1).position - coupling.slave.slots[1].displacement / ratioOf(coupling);
}

KinematicState gearedSample(const Coupling& coupling, int k) {
    return ratioOf(coupling) * (shiftedMasterSample(coupling, k) - KinematicState{workOf(coupling).offset});
}

void followInGear(Coupling& coupling) {
    writeSetpoints(coupling, gearedSample(coupling, 1), gearedSample(coupling, 2));
}

// Once the offset is taken.
std::optional<KinematicState> slotOne(const Coupling& coupling) {
    const CouplingState state = coupling.record.state;
    if (state != CouplingState::SyncLag1 && state != CouplingState::InSync)
        return std::nullopt;
    return gearedSample(coupling, 1);
}

// The catch-up. It is planned anew in every step, from the same start to the master's present motion.

MoveLimits catchUpLimits(const Coupling& coupling) {
    const MotionLimits limits = effectiveLimits(coupling.block, workOf(coupling).values, coupling.slave);
    return {.vmax = coupling.slave.params.maxVelocityAppl,
            .amax = limits.acceleration,
            .dmax = limits.deceleration,
            .jmax = jerkLimitOrNone(coupling, limits.jerk),
            .dt = coupling.stepTime,
            .mayOvershoot = false};
}

// A jerk-limited catch-up leads an accelerating master by the least time that it can take.
KinematicState catchUpTarget(const Coupling& coupling, const MoveLimits& limits) {
    KinematicState target = asPlanEnd(coupling, ratioOf(coupling) * shiftedMasterSample(coupling, 2), limits);
    if (limits.jmax == 0)
        return target;
    const SetpointSlot& now = coupling.slave.slots[lawStartSlot(coupling)];
    const double closingRate = std::abs(target.acceleration) + std::max(limits.amax, limits.dmax);
    const double lead = std::max(std::abs(target.velocity - now.velocity) / closingRate,
                                 std::abs(target.acceleration - now.acceleration) / limits.jmax);
    if (lead > 2 * coupling.stepTime)
        target.velocity += lead * target.acceleration;
    return target;
}

void restartCatchUp(Coupling& coupling) {
    const int slot = lawStartSlot(coupling);
    workOf(coupling).planStart = stateOf(coupling.slave.slots[slot]);
    workOf(coupling).planSteps = -slot;
}

PhaseWalk planAtSlot(const Coupling& coupling, const PhaseList& phases, int slot) {
    const Work& work = workOf(coupling);
    return walkPhases(phases, work.planStart, timeOfSlot(work.planSteps, slot, coupling.stepTime));
}

bool hasLeftPlan(const Coupling& coupling, const PhaseList& phases) {
    if (workOf(coupling).planSteps <= 0)
        return false;
    const PhaseWalk now = planAtSlot(coupling, phases, 0);
    return now.ended ||
           std::abs(coupling.slave.slots[0].velocity - now.state.velocity) > velocityTolerance(coupling.slave);
}

int planCatchUp(Coupling& coupling, const KinematicState& target, const MoveLimits& limits, PhaseList& phases) {
    if (!canPlanWith(limits) || !allFinite(target.velocity, target.acceleration))
        return kErrInvalidParameter;
    const KinematicState& start = workOf(coupling).planStart;
    const auto plan = [&] {
        return GetDistance(start.velocity, target.velocity, start.acceleration, target.acceleration, limits, &phases) !=
               kNoDistance;
    };
    bool planned = plan();
    if (planned && hasLeftPlan(coupling, phases)) {
        restartCatchUp(coupling);
        planned = plan();
    }
    BLK_ASSERT(planned);
    return planned ? kOk : kErrNoSolution;
}

// Past the plan's end the slave goes on at the velocity that it has reached.
KinematicState setpointOf(const PhaseWalk& walk, double endVelocity, double endAcceleration) {
    if (!walk.ended)
        return walk.state;
    return {walk.state.position + endVelocity * walk.timeLeft, endVelocity, endAcceleration};
}

void catchUp(Coupling& coupling) {
    const MoveLimits limits = catchUpLimits(coupling);
    const KinematicState target = catchUpTarget(coupling, limits);
    PhaseList phases;
    if (const int code = planCatchUp(coupling, target, limits, phases); isError(code))
        return failCoupling(coupling, code);

    const PhaseWalk next = planAtSlot(coupling, phases, 1);
    const PhaseWalk afterNext = planAtSlot(coupling, phases, 2);
    ++workOf(coupling).planSteps;
    if (!writeSetpoints(coupling, setpointOf(next, target.velocity, 0),
                        setpointOf(afterNext, target.velocity, target.acceleration)))
        return;
    if (next.ended) {
        coupling.record.state = CouplingState::SyncLag1;
        takeOffsetFromSlot1(coupling);
    } else if (afterNext.ended) {
        coupling.record.state = CouplingState::SyncLag2;
    }
}

// The law

constexpr WholeValue<Value> kWholeValues[] = {
    {Value::RatioNumerator}, {Value::RatioDenominator}, {Value::BufferMode, kDefaultBufferMode}};

bool takeValues(Coupling& coupling) {
    CommandValues<Value>& values = workOf(coupling).values;
    applyRampDefaults(coupling.block, values, coupling.slave);
    return areUsable<Value>(coupling, values, kWholeValues) && isValidGear(coupling, values);
}

bool latch(Coupling& coupling) {
    const bool usable = latchCouplingValues<Value>(coupling, workOf(coupling).values, kWholeValues);
    return takeValues(coupling) && usable;
}

Junction junction(const Coupling& coupling) {
    return gearJunction(coupling, workOf(coupling).values);
}

void follow(Coupling& coupling) {
    tellPhaseGain(coupling, ratioOf(coupling));
    if (coupling.record.state == CouplingState::Synchronizing)
        return catchUp(coupling);
    if (coupling.record.state == CouplingState::SyncLag2)
        takeOffsetFromSlot1(coupling);
    countDownToInSync(coupling.record);
    followInGear(coupling);
}

void activate(Coupling& coupling) {
    const AxisRecord& slave = coupling.slave;
    beginUnwrapping(coupling);
    const int slot = lawStartSlot(coupling);
    const KinematicState master = shiftedMasterSample(coupling, slot);
    const double velocityGap = std::abs(slave.slots[slot].velocity - ratioOf(coupling) * master.velocity);
    if (velocityGap < coupling.stepTime * slave.params.maxAccelerationAppl) {
        beginCoupling(coupling, CouplingState::InSync);
        workOf(coupling).offset = master.position;
    } else {
        beginCoupling(coupling, CouplingState::Synchronizing);
        restartCatchUp(coupling);
    }
    follow(coupling);
}

constexpr CouplingLaw kLaw = {
    .name = "GearIn",
    .executePort = static_cast<int>(In::Execute),
    .parting = Parting::AtOnce,
    .coupledFlag = kGearCoupled,
    .releasedFlag = kGearCoupled,
    .releaseRequest = kGearReleaseRequest,
    .clearsTarget = true,
    .latch = latch,
    .takeValues = takeValues,
    .junction = junction,
    .activate = activate,
    .follow = follow,
    .isInSync = isGearInSync,
    .slotOne = slotOne,
    .settle = [](SimStruct* S) { settleSlave(S, kLaw, qor::workOf<Work>(S).coupling); },
};

void mdlOutputs(SimStruct* S) {
    writeStatus<Out>(S, stepCoupling(S, kLaw, qor::workOf<Work>(S).coupling));
}

constexpr const char* kOutputNames[] = {"Master", "Slave",  "InGear", "CommandAborted",
                                        "Busy",   "Active", "Error",  "ErrorID"};

}  // namespace

extern const BlockType kGearIn =
    couplingBlock<In, Out, Work, Binding::Ports>(kParams, kInputs, kOutputNames, mdlOutputs);
extern const BlockType kBoundGearIn =
    couplingBlock<In, Out, Work, Binding::Parameters>(kParams, kInputs, kOutputNames, mdlOutputs);

}  // namespace qor
