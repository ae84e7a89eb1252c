// MC_GearIn and MCK_GearIn: bring the slave to the geared velocity of the master, and from then on keep the offset.
#include <algorithm>
#include <cmath>

#include "blocks/MC_MULTI/coupling/gear.hpp"
#include "blocks/MC_MULTI/coupling/rampIn.hpp"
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
    KinematicState planStart;  // the slave where the present catch-up plan begins
    int64_t planSteps = 0;     // since then: negative where it begins at a later slot
    double offset = 0;         // in gear: the master position at which the slave's displacement is 0
    double timeToEnd = -1;     // of the last catch-up plan, from its step's slot 0; negative before the first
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

// With the ramp that takes a slave that went in gear at once from its own velocity and acceleration onto the law's.
KinematicState gearedSample(const Coupling& coupling, int k) {
    return ratioOf(coupling) * (shiftedMasterSample(coupling, k) - KinematicState{workOf(coupling).offset}) +
           rampInOffset(coupling, k);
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

// The catch-up. It is planned anew in every step, from the set-point put out to the master's present motion.

MoveLimits catchUpLimits(const Coupling& coupling) {
    const MotionLimits limits = effectiveLimits(coupling.block, workOf(coupling).values, coupling.slave);
    return {.vmax = coupling.slave.params.maxVelocityAppl,
            .amax = limits.acceleration,
            .dmax = limits.deceleration,
            .jmax = jerkLimitOrNone(coupling, limits.jerk),
            .dt = coupling.stepTime,
            .mayOvershoot = false};
}

// The geared master's jerk between its last two samples, where both are its own.
double masterJerk(const Coupling& coupling, const KinematicState& sample) {
    if (lastKnownSample(coupling) < 2)
        return 0;
    const double before = ratioOf(coupling) * shiftedMasterSample(coupling, 1).acceleration;
    return (sample.acceleration - before) / coupling.stepTime;
}

// A geared master that speeds up or slows down harder than the catch-up's own Acceleration or Deceleration is not
// refused: the catch-up aims at the hardest acceleration that it may end with, and as it plans again in every step it
// joins the law once the master's acceleration comes within its reach.
KinematicState withinReach(KinematicState target, const MoveLimits& limits) {
    const bool forward = target.velocity >= 0;
    const double up = forward ? limits.amax : limits.dmax;
    const double down = forward ? limits.dmax : limits.amax;
    target.acceleration = std::clamp(target.acceleration, -down, up);
    return target;
}

// Carried on over a long plan, a master's acceleration would forecast a velocity that neither the master nor the slave
// may reach; aiming there would send the slave past the geared master and beyond its own limit. The forecast stops
// where the first of the two limits stands, as the master's velocity would.
KinematicState withinVelocityReach(const Coupling& coupling, KinematicState target, const MoveLimits& limits) {
    const double masterTop = std::abs(ratioOf(coupling)) * coupling.masters[0]->params.maxVelocityAppl;
    const double top = std::min(limits.vmax, masterTop);
    if (std::abs(target.velocity) <= top)
        return target;
    target.velocity = std::copysign(top, target.velocity);
    if (target.acceleration * target.velocity > 0)
        target.acceleration = 0;
    return target;
}

// A jerk-limited catch-up aims at the geared master's motion where the plan will end, so that it meets the law there
// without a jump: the sample two steps ahead carried on by its acceleration, and near the end by its jerk too, over
// the time from the sample to that end. The last plan tells that time; a first plan guesses it from the least time
// that the slave needs.
KinematicState catchUpTarget(const Coupling& coupling, const MoveLimits& limits) {
    const KinematicState sample = asPlanEnd(coupling, ratioOf(coupling) * shiftedMasterSample(coupling, 2), limits);
    if (limits.jmax == 0)
        return sample;
    const double sampleTime = 2 * coupling.stepTime;
    const Work& work = workOf(coupling);
    double timeToEnd = work.timeToEnd - coupling.stepTime;
    if (work.timeToEnd < 0) {
        const SetpointSlot& now = coupling.slave.slots[lawStartSlot(coupling)];
        const double closingRate = std::abs(sample.acceleration) + std::max(limits.amax, limits.dmax);
        timeToEnd = std::max({sampleTime, std::abs(sample.velocity - now.velocity) / closingRate,
                              std::abs(sample.acceleration - now.acceleration) / limits.jmax});
    }
    const double beyond = timeToEnd - sampleTime;
    KinematicState target = sample;
    target.velocity += beyond * sample.acceleration;
    // The jerk holds for a step or two at most: further out it would only guess.
    const double near = std::clamp(beyond, -sampleTime, sampleTime);
    const double jerk = masterJerk(coupling, sample);
    if (std::abs(sample.acceleration + jerk * near) <= std::min(limits.amax, limits.dmax)) {
        target.velocity += jerk * near * near / 2;
        target.acceleration += jerk * near;
    }
    return withinReach(withinVelocityReach(coupling, target, limits), limits);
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

int planCatchUp(const Coupling& coupling, const KinematicState& target, const MoveLimits& limits, PhaseList& phases) {
    if (!canPlanWith(limits) || !allFinite(target.velocity, target.acceleration))
        return kErrInvalidParameter;
    const KinematicState& start = workOf(coupling).planStart;
    const bool planned = GetDistance(start.velocity, target.velocity, start.acceleration, target.acceleration, limits,
                                     &phases) != kNoDistance;
    BLK_ASSERT(planned);
    return planned ? kOk : kErrNoSolution;
}

// Past the plan's end the slave goes on as the geared master does, with its acceleration.
KinematicState setpointOf(const PhaseWalk& walk, const KinematicState& end) {
    if (!walk.ended)
        return walk.state;
    const double time = walk.timeLeft;
    return {walk.state.position + (end.velocity + end.acceleration * time / 2) * time,
            end.velocity + end.acceleration * time, end.acceleration};
}

// A plan that ends where the geared master is not (it aimed at a master that has since changed its acceleration) is
// followed by another one, not by the law, which would take the difference in one step. In the step after the join
// the slave's acceleration changes by the law's own change and by the difference together, so the difference may take
// no more of the slave's jerk than the law leaves of it, nor more than the catch-up's own.
bool landsOnLaw(const Coupling& coupling, const KinematicState& setpoint, int slot, const MoveLimits& limits) {
    if (limits.jmax == 0)
        return true;
    const KinematicState law = ratioOf(coupling) * shiftedMasterSample(coupling, slot);
    const double step = coupling.stepTime;
    const double slaveJerk = coupling.slave.params.maxJerk > 0 ? coupling.slave.params.maxJerk : limits.jmax;
    const double lawJerk = std::abs(masterJerk(coupling, ratioOf(coupling) * shiftedMasterSample(coupling, 2)));
    const double jerkLeft = std::clamp(slaveJerk - lawJerk, 0.0, limits.jmax);
    const double velocityGap = std::abs(setpoint.velocity - law.velocity);
    const double accelerationGap = std::abs(setpoint.acceleration - law.acceleration);
    if (velocityGap <= velocityTolerance(coupling.slave) && accelerationGap <= accelerationTolerance(coupling.slave))
        return true;
    // The law from slot 2 on lies off the plan's way by `miss`; that step in the positions passes into their third
    // differences, once with each sign and twice with the other, as a jerk of up to twice miss / step³.
    const double miss =
        (law.velocity - setpoint.velocity + (law.acceleration - setpoint.acceleration) * step / 2) * step;
    return 2 * std::abs(miss) <= jerkLeft * step * step * step;
}

// Slot 0 was written from the last plan, and is what the axis puts out now. A new plan that starts from it, rather
// than from where the catch-up began, joins the last one there in position, velocity and acceleration, so the slave's
// jerk stays within the limit across every change of plan, however the master has since moved the target.
void continueFromTheSetpointPutOutNow(Coupling& coupling) {
    Work& work = workOf(coupling);
    if (work.planSteps <= 0)
        return;
    work.planStart = stateOf(coupling.slave.slots[0]);
    work.planSteps = 0;
}

void catchUp(Coupling& coupling) {
    continueFromTheSetpointPutOutNow(coupling);
    const MoveLimits limits = catchUpLimits(coupling);
    const KinematicState target = catchUpTarget(coupling, limits);
    PhaseList phases;
    if (const int code = planCatchUp(coupling, target, limits, phases); isError(code))
        return failCoupling(coupling, code);

    Work& work = workOf(coupling);
    const PhaseWalk next = planAtSlot(coupling, phases, 1);
    const PhaseWalk afterNext = planAtSlot(coupling, phases, 2);
    work.timeToEnd = durationOf(phases) - timeOfSlot(work.planSteps, 0, coupling.stepTime);
    ++work.planSteps;
    const KinematicState nextSetpoint = setpointOf(next, target);
    const KinematicState afterNextSetpoint = setpointOf(afterNext, target);
    if (!writeSetpoints(coupling, nextSetpoint, afterNextSetpoint))
        return;
    if (next.ended && landsOnLaw(coupling, nextSetpoint, 1, limits)) {
        coupling.record.state = CouplingState::SyncLag1;
        takeOffsetFromSlot1(coupling);
    } else if (afterNext.ended && landsOnLaw(coupling, afterNextSetpoint, 2, limits)) {
        coupling.record.state = CouplingState::SyncLag2;
    } else if (afterNext.ended) {
        restartCatchUp(coupling);
        ++work.planSteps;
        work.timeToEnd = -1;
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

// A slave close to the law goes onto it at once. Its positions then bend from its own motion to the law's within one
// step, which keeps the catch-up's acceleration and, under a jerk limit, its jerk on both sides of the bend only where
// the gap is small enough. Elsewhere a ramp on top of the law takes up the gap within the slave's limits.
bool joinsAtOnce(const Coupling& coupling, const KinematicState& slave, const KinematicState& law) {
    const MoveLimits limits = catchUpLimits(coupling);
    const double step = coupling.stepTime;
    const double bend = (law.velocity - slave.velocity) / step + (law.acceleration + slave.acceleration) / 2;
    const double moving = law.velocity != 0 ? law.velocity : slave.velocity;
    const double bendLimit = bend * moving >= 0 ? limits.amax : limits.dmax;
    if (std::abs(bend) > bendLimit)
        return false;
    return limits.jmax == 0 || (std::abs(bend - slave.acceleration) <= limits.jmax * step &&
                                std::abs(law.acceleration - bend) <= limits.jmax * step);
}

// What the law may ask of the slave beside a ramp on top of it: the geared master's jerk over the step after `slot`,
// where its sample there is its own, and the most that the master's limits let the law ask while the ramp runs.
LawReach gearReach(const Coupling& coupling, int slot) {
    const AxisParameters& master = coupling.masters[kFirstMaster]->params;
    const double ratio = ratioOf(coupling);
    LawReach reach = {
        .largestAcceleration = std::abs(ratio) * std::max(master.maxAccelerationAppl, master.maxDecelerationAppl),
        .largestJerk = std::abs(ratio) * master.maxJerk};
    if (slot + 1 <= lastKnownSample(coupling)) {
        const double change =
            shiftedMasterSample(coupling, slot + 1).acceleration - shiftedMasterSample(coupling, slot).acceleration;
        reach.jerk = ratio * change / coupling.stepTime;
    }
    return reach;
}

void activate(Coupling& coupling) {
    const AxisRecord& slave = coupling.slave;
    beginUnwrapping(coupling);
    const int slot = lawStartSlot(coupling);
    const KinematicState master = shiftedMasterSample(coupling, slot);
    const double velocityGap = std::abs(slave.slots[slot].velocity - ratioOf(coupling) * master.velocity);
    coupling.record.ramp = {};
    coupling.record.rampTail = {};
    if (velocityGap < coupling.stepTime * slave.params.maxAccelerationAppl) {
        const KinematicState law = ratioOf(coupling) * master;
        const KinematicState own = stateOf(slave.slots[slot]);
        if (!joinsAtOnce(coupling, own, law)) {
            const KinematicState gap = {0, own.velocity - law.velocity, own.acceleration - law.acceleration};
            if (planRampIn(coupling, gap, slave.params.maxVelocityAppl, gearReach(coupling, slot)) != Start::Ramped)
                return;
        }
        beginCoupling(coupling, CouplingState::InSync);
        workOf(coupling).offset = master.position;
    } else {
        beginCoupling(coupling, CouplingState::Synchronizing);
        restartCatchUp(coupling);
        workOf(coupling).timeToEnd = -1;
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
    .isInSync = [](const Coupling& coupling) { return isGearInSync(coupling) && isRampInOver(coupling); },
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
