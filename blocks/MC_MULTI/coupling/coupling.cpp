// The state machine of the coupling frame.
#include "blocks/MC_MULTI/coupling/coupling.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "blocks/MC_MULTI/coupling/samples.hpp"

namespace qor {
namespace {

using enum CouplingState;

bool isBusy(const CouplingRecord& record) {
    return record.state != Idle && record.state != Done;
}

bool ownsSlave(const Coupling& coupling) {
    return ownsChannel(coupling.slave, coupling.block);
}

// Supervision

// A slave follows a stopping master.
int failureOfMasters(const Coupling& coupling) {
    int code = kOk;
    for (const AxisRecord* master : coupling.masters) {
        if (master->axisState == AxisState::Disabled || master->axisState == AxisState::Homing)
            code = kErrStateRefuses;
        else if (master->axisState == AxisState::ErrorStop)
            code = kErrAxisFailed;
    }
    return code;
}

// The state comes first, so a stop that takes the slave reads as a refusal and not as an abort.
int failureOfSlave(const Coupling& coupling) {
    if (const int refusal = refusalOf(coupling.slave))
        return refusal;
    const bool hadSlave = coupling.record.state > Request;
    const bool displaced = seesNotice(coupling.slave, coupling.block) || (hadSlave && !ownsSlave(coupling));
    return displaced ? kErrCommandAborted : kOk;
}

void supervise(Coupling& coupling) {
    CouplingRecord& record = coupling.record;
    const int masterFailure = failureOfMasters(coupling);
    const int failure = isError(masterFailure) ? masterFailure : failureOfSlave(coupling);
    if (!isError(failure))
        return;
    if (!isError(record.errorId))
        record.errorId = failure;

    const bool runsOut = coupling.law.parting == Parting::RunOut && isError(masterFailure) && record.state > Request &&
                         ownsSlave(coupling);
    if (!runsOut)
        record.state = Done;
    else if (record.state != Release)
        record.state = Ending;
}

// An MCK_ block reads its parameters at every use, so an edit that its start would refuse ends it like a failure of
// its law, before the law can make anything of the value.
void recheckValues(Coupling& coupling) {
    const CouplingState state = coupling.record.state;
    const bool edited = std::exchange(coupling.record.valuesEdited, false);
    if (!edited || !isBusy(coupling.record) || state == Ending || state == Release)
        return;
    if (!coupling.law.takeValues(coupling))
        failCoupling(coupling, kErrInvalidParameter);
}

// Start

// The masters' states are left to the supervision, from the next step on.
int startCode(Coupling& coupling) {
    const auto keepsStep = [&](const AxisRecord* axis) { return stepsAgree(coupling.stepTime, axis->axisStepTime); };
    if (!keepsStep(&coupling.slave) || !std::all_of(coupling.masters.begin(), coupling.masters.end(), keepsStep))
        return kErrStepMismatch;
    const bool valid = coupling.law.latch(coupling);
    if (const int refusal = refusalOf(coupling.slave))
        return refusal;
    return valid ? kOk : kErrInvalidParameter;
}

void start(Coupling& coupling) {
    CouplingRecord& record = coupling.record;
    record = {};
    record.errorId = startCode(coupling);
    record.state = isError(record.errorId) ? Done : Request;
}

// What a law makes of wild values must not reach the planner of the command ahead.
Junction junctionOf(const Coupling& coupling) {
    const Junction junction = coupling.law.junction(coupling);
    const bool finite = allFinite(junction.entryVelocity, junction.endVelocity, junction.endAcceleration,
                                  junction.profileEnd.value_or(0));
    return finite ? junction : Junction{junction.mode};
}

// Takes the slave or queues for it. True once the slave is its own.
bool requestSlave(Coupling& coupling) {
    AxisRecord& slave = coupling.slave;
    const Junction junction = junctionOf(coupling);
    const Claim claim = {.mode = junction.mode,
                         .move = {slave.targetOffset, junction.endVelocity, junction.endAcceleration},
                         .entryVelocity = junction.entryVelocity,
                         .restBlends = true};
    switch (claimAxis(slave, coupling.block, claim, coupling.record.queuedSecond)) {
    case Placement::Owner:
        if (junction.mode == BufferMode::Aborting && coupling.law.clearsTarget)
            slave.targetOffset = 0;
        return true;
    case Placement::Queued:
        slave.targetOffset = junction.profileEnd.value_or(0);
        slave.endAcceleration = junction.endAcceleration;
        slave.bufferedMove.target = 0;
        if (coupling.law.queuesAtRest)
            slave.bufferedMove.endVelocity = 0;
        break;
    case Placement::QueuedSecond:
        slave.bufferedMove.target = junction.profileEnd ? *junction.profileEnd + slave.targetOffset : 0;
        slave.bufferedMove.endAcceleration = 0;
        break;
    case Placement::MovedUp:
        slave.bufferedMove.target = junction.profileEnd ? *junction.profileEnd - slave.basePosition : 0;
        break;
    case Placement::Waiting: break;
    }
    return false;
}

// End

// At the end of its law, and after a master's failure too, the slave's acceleration is taken back within its jerk
// before it is handed on at constant velocity (at once where the slave has no jerk limit). After a failure the status
// shows Error beside Busy for one step only, as a release at once would; the slave's acceleration is eased off after
// it, unless a command waits for the slave: that one takes it over with its acceleration in the next step.
void runOut(Coupling& coupling) {
    SetpointSlots& slots = coupling.slave.slots;
    ++coupling.record.runOutSteps;
    const bool handsOnAtOnce = isError(coupling.record.errorId) && coupling.slave.bufferedCommand;
    const KinematicState next = stateOf(slots[1]);
    const double jerk = handsOnAtOnce ? 0 : runOutJerk(next, coupling.slave.params, coupling.stepTime);
    slots[2] = slotOf(easedOff(next, jerk, coupling.stepTime));
    if (handsOnAtOnce || slots[1].acceleration == 0)
        coupling.record.state = Release;
}

// Hands the slave on, or leaves its queue.
void letGo(Coupling& coupling) {
    if (ownsSlave(coupling))
        coupling.slave.axisFlags &= ~coupling.law.releasedFlag;
    releaseAxis(coupling.slave, coupling.block, StateAfter::Standstill);
    coupling.record.state = Done;
    coupling.record.unwrapsMasters = false;
}

void releaseAndAnnounce(Coupling& coupling) {
    const AxisRecord& slave = coupling.slave;
    blkPrintf("%s: end(t=%lf)\n", coupling.law.name, simulationTime(coupling.block));
    letGo(coupling);
    blkPrintf("pos=%lf, %lf, %lf, %lf, vel=%lf, %lf, ts=%lf\n", slave.basePosition, slave.slots[0].displacement,
              slave.slots[1].displacement, slave.slots[2].displacement, slave.slots[0].velocity,
              slave.slots[1].velocity, coupling.stepTime);
}

// The block re-arms before its outputs are written, so a failure while Execute is 0 shows in ErrorID alone. Only a
// gear that hands its slave on stays done for that one step.
void finish(Coupling& coupling, bool execute) {
    const bool partsAtOnce = coupling.law.parting == Parting::AtOnce;
    const bool showsResult = execute || (partsAtOnce && ownsSlave(coupling));
    if (coupling.record.state == Release && !partsAtOnce && ownsSlave(coupling))
        releaseAndAnnounce(coupling);
    else
        letGo(coupling);
    if (!showsResult)
        coupling.record.state = Idle;
}

// The record lies in the host's memory, where any module could have overwritten it.
void abandonUnknownState(Coupling& coupling) {
    const char* comma = coupling.law.parting == Parting::RunOut ? "," : "";
    blkPrintf("%s: unexpected block state (%i%s t=%lf)\n", coupling.law.name, static_cast<int>(coupling.record.state),
              comma, simulationTime(coupling.block));
    blkAssertionFailed(__FILE__, __LINE__);
    coupling.record.errorId = kErrInternal;
    coupling.record.state = Done;
}

// A rising Execute can latch, take the slave and write its first set-points, all in one step.
void runStates(Coupling& coupling, bool execute) {
    CouplingRecord& record = coupling.record;
    if (record.state == Idle && execute)
        start(coupling);

    switch (record.state) {
    case Idle: return;
    case Ending: runOut(coupling); return;
    case Release:
    case Done: break;
    case Request:
        if (!requestSlave(coupling))
            return;
        foldToPlanStart(coupling.slave);
        coupling.law.activate(coupling);
        break;
    case WaitMasterWindow:
    case Synchronizing:
    case SyncLag2:
    case SyncLag1:
    case InSync:
    case CycleEnd1:
    case CycleEnd2: coupling.law.follow(coupling); break;
    default: abandonUnknownState(coupling);
    }

    if (isBusy(record) && hasFlag(coupling.slave, coupling.law.releaseRequest))
        record.state = Release;
    if (record.state == Release || record.state == Done)
        finish(coupling, execute);
}

// Without a master or its table the law cannot be followed. A block that merely waits freezes until the reference is
// back; one that owns the slave would leave it moving on the spot, so it ends as after a master's failure, and the
// slave coasts on at its velocity. The supervision needs the masters and is left out.
void partWithoutReference(Coupling& coupling, bool execute) {
    CouplingRecord& record = coupling.record;
    if (!isBusy(record) || !ownsSlave(coupling))
        return;
    if (!isError(record.errorId))
        record.errorId = kErrNoReference;
    if (record.state != Release && record.state != Ending)
        record.state = coupling.law.parting == Parting::RunOut ? Ending : Done;
    runStates(coupling, execute);
}

// The slave's next set-point now rests on the masters' and on the phase's slot 1, also on a phase of 0. Where a
// follower of the slave has read its slot 1 already, the masters' slot 2 that this step's slot 2 comes from is
// passed on as well.
void markMastersFollowed(Coupling& coupling, std::span<AxisRecord* const> masters) {
    const bool slaveReadFirst = planStartSlot(coupling.slave) == 1;
    for (AxisRecord* master : masters)
        markFollowed(*master, slaveReadFirst);
    markPhaseFollowed(coupling.slave);
}

// The slave's slot 2 rests on the masters' slot 2 as this block read them, which their owners may write or replan
// later in the step. A follower of the slave that runs before this block in the next step has slot 1 written afresh
// first.
void leaveSettlingLaw(Coupling& coupling) {
    SettlingLaw& settling = coupling.slave.settlingLaw;
    if (ownsSlave(coupling) && coupling.law.settle)
        settling = {coupling.block, coupling.law.settle, coupling.slave.stepCount + 1};
    else if (settling.coupling == coupling.block)
        settling = {};
}

// While the slave's acceleration is eased off after a failure, the block shows only that failure, and only while
// Execute is set, as it would had it released the slave at once.
CommandStatus statusOf(const Coupling& coupling, bool execute) {
    const CouplingRecord& record = coupling.record;
    const bool runsOut = record.state == Ending || record.state == Release;
    const bool easesOffAfterFailure = runsOut && record.runOutSteps > 1 && isError(record.errorId);
    const bool busy = isBusy(record) && !easesOffAfterFailure;
    const bool active = busy && record.state >= Synchronizing;
    const bool failed = record.state != Idle && isError(record.errorId);
    const bool aborted = failed && record.errorId == kErrCommandAborted;
    return {.done = active && coupling.law.isInSync(coupling),
            .commandAborted = aborted,
            .busy = busy,
            .active = active,
            .error = failed && !aborted && (execute || !easesOffAfterFailure) ? 1.0 : 0.0,
            .errorId = record.errorId};
}

}  // namespace

CommandStatus stepCoupling(SimStruct* S, const CouplingLaw& law, CouplingRecord& record, bool hasOtherReferences) {
    std::array<AxisRecord*, kMostMasters> followed{};
    std::array<const AxisRecord*, kMostMasters> masters{};
    bool connected = hasOtherReferences;
    for (int port = 0; port < law.masters; ++port) {
        masters[port] = followed[port] = passAxis(S, port, port);
        connected = connected && masters[port];
        if (followed[port])
            settleSlotOne(*followed[port]);
    }
    AxisRecord* slave = passAxis(S, law.masters, law.masters);
    if (!slave)
        return statusWithoutReference(input(S, law.executePort));
    withdrawOwnNotice(*slave, S);

    Coupling coupling = {S, law, record, std::span(masters).first(law.masters), *slave, blkStepTime(S)};
    if (!connected) {
        partWithoutReference(coupling, inputIsSet(S, law.executePort));
        return statusWithoutReference(input(S, law.executePort));
    }
    if (law.writeDeviation)
        law.writeDeviation(coupling);
    if (isBusy(record))
        supervise(coupling);
    recheckValues(coupling);
    runStates(coupling, inputIsSet(S, law.executePort));
    if (ownsSlave(coupling))
        markMastersFollowed(coupling, std::span(followed).first(law.masters));
    leaveSettlingLaw(coupling);
    return statusOf(coupling, inputIsSet(S, law.executePort));
}

void settleSlave(SimStruct* S, const CouplingLaw& law, CouplingRecord& record) {
    std::array<AxisRecord*, kMostMasters> followed{};
    std::array<const AxisRecord*, kMostMasters> masters{};
    for (int port = 0; port < law.masters; ++port)
        if (!(masters[port] = followed[port] = axisOf(input(S, port))))
            return;
    // An axis that has not had its step yet shows the slots of the step before.
    const double now = simulationTime(S);
    const auto hasStepped = [&](const AxisRecord* axis) { return axis->lastStepTime == now; };
    AxisRecord* slave = axisOf(input(S, law.masters));
    if (!slave || !law.slotOne || !isBusy(record) ||
        !std::all_of(masters.begin(), masters.begin() + law.masters, hasStepped))
        return;
    const Coupling coupling = {S, law, record, std::span(masters).first(law.masters), *slave, blkStepTime(S)};
    const std::optional<KinematicState> next = law.slotOne(coupling);
    if (!next || !isFinite(*next))
        return;
    slave->slots[1] = slotOf(*next);
    for (AxisRecord* master : std::span(followed).first(law.masters))
        markFollowed(*master);
    markPhaseFollowed(*slave);
}

void beginCoupling(Coupling& coupling, CouplingState state) {
    beginMotion(coupling.slave, AxisState::SynchronizedMotion);
    coupling.slave.stepsInCommand = -foldToPlanStart(coupling.slave);
    coupling.slave.axisFlags |= coupling.law.coupledFlag;
    coupling.record.state = state;
}

void failCoupling(Coupling& coupling, int code) {
    coupling.record.errorId = code;
    coupling.record.state = Release;
}

namespace {

// A slave limit as the offset sees it through `gain`, less what the master may take of it through the law. Where the
// law may take it all by itself, the offset keeps the share that its gain alone leaves: nothing better can be known.
double offsetShare(double slaveLimit, double masterLimit, double gain) {
    const double share = slaveLimit / gain;
    const double left = share - masterLimit;
    return left > 0 ? left : share;
}

}  // namespace

void tellPhaseGain(Coupling& coupling, double gain, double curvature) {
    AxisRecord& slave = coupling.slave;
    const AxisParameters& own = slave.params;
    const AxisParameters& master = coupling.masters[kFirstMaster]->params;
    gain = std::abs(gain);
    curvature = std::abs(curvature);
    if (!std::isfinite(gain) || !std::isfinite(curvature) || gain * positionRange(slave) < positionTolerance(slave)) {
        slave.phaseGain = 0;  // a flat law: the offset moves the slave by nothing that its own limits would not keep
        slave.phaseLimits = {};
        return;
    }
    const double masterAcceleration = std::max(master.maxAccelerationAppl, master.maxDecelerationAppl);
    const bool masterHasJerkLimit = master.maxJerk > 0;
    slave.phaseGain = gain;
    slave.phaseLimits = {.velocity = offsetShare(own.maxVelocityAppl, master.maxVelocityAppl, gain),
                         .acceleration = offsetShare(own.maxAccelerationAppl, masterAcceleration, gain),
                         .deceleration = offsetShare(own.maxDecelerationAppl, masterAcceleration, gain),
                         .jerk = 0};
    if (own.maxJerk <= 0)
        return;
    // Over a curved law the offset's acceleration reaches the slave's jerk too, as 3 curvature x the speed at which the
    // law is passed x that acceleration. The braking gives up deceleration until at least half of the slave's jerk is
    // left for the rest.
    const double passing = master.maxVelocityAppl + std::abs(slave.superimposedSlots[0].velocity);
    const double jerkPerDeceleration = 3 * curvature * passing;
    MotionLimits& limits = slave.phaseLimits;
    if (jerkPerDeceleration > 0)
        limits.deceleration = std::min(limits.deceleration, own.maxJerk / (2 * jerkPerDeceleration));
    const double jerkLeft = own.maxJerk - jerkPerDeceleration * limits.deceleration;
    limits.jerk = offsetShare(jerkLeft, masterHasJerkLimit ? master.maxJerk : 0, gain);
}

}  // namespace qor
