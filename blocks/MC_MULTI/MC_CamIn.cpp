// MC_CamIn and MCK_CamIn: the slave follows a cam profile of the master's position,
//
//     slave = slaveOrigin + SlaveScaling × profile(x),   x = (master + phase - masterOrigin) / MasterScaling.
#include "blocks/MC_MULTI/cam/camTableRef.hpp"
#include "blocks/MC_MULTI/coupling/couplingValues.hpp"
#include "blocks/MC_MULTI/coupling/rampIn.hpp"
#include "blocks/MC_MULTI/coupling/samples.hpp"

namespace qor {
namespace {

enum class In { Master, Slave, CamTableID, Execute, Count };
enum class Value {
    MasterOffset,
    SlaveOffset,
    MasterScaling,
    SlaveScaling,
    StartMode,
    BufferMode,
    RampInVelocity,
    Count
};
enum class Out {
    Master,
    Slave,
    InSync,
    Done = InSync,
    CommandAborted,
    Busy,
    Active,
    Error,
    ErrorID,
    EndOfProfile,
    Deviation,
    Count
};

constexpr ParamDecl kParams[] = {{"MasterOffset"}, {"SlaveOffset"}, {"MasterScaling"}, {"SlaveScaling"},
                                 {"StartMode"},    {"BufferMode"},  {"rampInVelocity"}};
constexpr InputDecl kReferences[] = {{"Master"}, {"Slave"}, {"CamTableID"}, {"Execute"}};
// Must be given: none of the values: each has a default or means something at 0.
constexpr auto kInputs = inputsOf<countOf<In> + countOf<Value>>(kReferences, kParams, 0);

// A relative origin counts from the axis's position at Execute.
enum class StartMode { MasterRelative = 1, SlaveRelative, BothRelative, BothAbsolute };

constexpr double kLeastScaling = 1e-6;  // a smaller magnitude means "not given"

struct Work {
    CouplingRecord coupling;
    CommandValues<Value> values;
    CamProfile profile;  // taken afresh in every step
    double masterOrigin = 0;
    double slaveOrigin = 0;                 // from the activation on, relative to the slave's basePosition
    std::optional<double> slaveWrapOffset;  // when a relative slaveOrigin was latched
    int cycleIndex = 0;                     // survives from one command to the next
    int lawInterval = 0;                    // where the law and Deviation last found the master in the table
    int deviationInterval = 0;
};

struct Scalings {
    double master;
    double slave;
};

Work& workOf(const Coupling& coupling) {
    return qor::workOf<Work>(coupling.block);
}

double valueOf(const Coupling& coupling, Value which) {
    return valueOf(coupling.block, workOf(coupling).values, which);
}

inline Scalings scalingsOf(const Coupling& coupling) {
    const auto orOne = [](double scaling) { return std::abs(scaling) < kLeastScaling ? 1 : scaling; };
    return {orOne(valueOf(coupling, Value::MasterScaling)), orOne(valueOf(coupling, Value::SlaveScaling))};
}

double tableCoordinate(const Work& work, const Scalings& scalings, const KinematicState& master) {
    return (master.position - work.masterOrigin) / scalings.master;
}

// The chain rule, from a point of the profile to the slave's motion about its origin.
inline KinematicState slaveMotion(const CamPoint& point, const Scalings& scalings, const KinematicState& master) {
    const double gain = scalings.slave / scalings.master;
    const double squaredRate = square(master.velocity) / scalings.master;
    return {scalings.slave * point.value, gain * master.velocity * point.slope,
            gain * (squaredRate * point.curvature + master.acceleration * point.slope)};
}

// Following the profile

// The pulse of EndOfProfile is timed for the step in which the axis puts out the sample k.
void watchCycle(Coupling& coupling, double x, int k) {
    Work& work = workOf(coupling);
    CouplingState& state = coupling.record.state;
    const CamRange range = work.profile.range;
    const int cycle = toInt((x - range.start) / (range.end - range.start));
    if (cycle == work.cycleIndex)
        return;
    blkPrintf("MC_CamIn(%lf): cycle end(i=%i, cycle=%i, x=%lf, state=%i)\n", simulationTime(coupling.block), cycle,
              work.cycleIndex, x, static_cast<int>(state));
    if (state == CouplingState::Synchronizing)
        state = k == 2 ? CouplingState::CycleEnd2 : CouplingState::CycleEnd1;
    work.cycleIndex = cycle;
}

// What both slots of a step share.
struct Following {
    Scalings scalings;
    int lastKnownSample;
};

KinematicState onProfile(const Coupling& coupling, const CamPoint& point, const Scalings& scalings,
                         const KinematicState& master, int k) {
    return slaveMotion(point, scalings, master) + KinematicState{workOf(coupling).slaveOrigin} +
           rampInOffset(coupling, k);
}

// Computes the set-point of slot k from the one before it, `previous`. The first sample outside the table ends the
// coupling: from there the slave goes on from `previous` with its acceleration taken back within its jerk, and then
// coasts (where the table still curves at its end, its acceleration would otherwise drop to 0 within one step). A
// forecast of the master decides neither that nor the cycle; beyond the end `setpoint` stays as it is.
[[gnu::always_inline]] inline int camInFollowStep(Coupling& coupling, const Following& following, int k,
                                                  const KinematicState& previous, KinematicState& setpoint) {
    Work& work = workOf(coupling);
    const KinematicState master = shiftedMasterSample(coupling, k);
    const double x = tableCoordinate(work, following.scalings, master);
    const Scalings& scalings = following.scalings;

    CamPoint point;
    int code = mcCamTableEval(work.profile, x, point, &work.lawInterval);
    if (code == kErrOutsideTable) {
        if (k > following.lastKnownSample || coupling.record.state == CouplingState::Ending)
            return kOk;
        const CamRange range = work.profile.range;
        code = mcCamTableEval(work.profile, std::clamp(x, range.start, range.end), point);
        if (k == 1)
            tellPhaseGain(coupling, point.slope * scalings.slave / scalings.master);
        coupling.record.state = CouplingState::Ending;
        setpoint =
            easedOff(previous, runOutJerk(previous, coupling.slave.params, coupling.stepTime), coupling.stepTime);
        return code;
    }
    if (code == kOk && k == following.lastKnownSample)
        watchCycle(coupling, x, k);
    if (k == 1)
        tellPhaseGain(coupling, point.slope * scalings.slave / scalings.master,
                      point.curvature * scalings.slave / square(scalings.master));
    setpoint = onProfile(coupling, point, scalings, master, k);
    return code;
}

void followProfile(Coupling& coupling) {
    const Following following = {scalingsOf(coupling), lastKnownSample(coupling)};
    KinematicState next;
    if (const int code = camInFollowStep(coupling, following, 1, stateOf(coupling.slave.slots[0]), next); isError(code))
        return failCoupling(coupling, code);
    KinematicState afterNext =
        easedOff(next, runOutJerk(next, coupling.slave.params, coupling.stepTime), coupling.stepTime);
    if (const int code = camInFollowStep(coupling, following, 2, next, afterNext); isError(code))
        return failCoupling(coupling, code);
    writeSetpoints(coupling, next, afterNext);
}

// The law

// It takes offsets and scalings as they are now, and knows nothing of StartMode.
void writeDeviation(const Coupling& coupling) {
    Work& work = workOf(coupling);
    const auto present = [&](Value which) { return presentValue(coupling, work.values, which); };
    const double master = shiftedMasterSample(coupling, 0).position;
    const double x = (master - present(Value::MasterOffset)) / present(Value::MasterScaling);
    CamPoint point;  // stays 0 outside the table
    mcCamTableEval(work.profile, x, point, &work.deviationInterval);
    const double target = present(Value::SlaveScaling) * point.value + present(Value::SlaveOffset);
    setOutput(coupling.block, Out::Deviation, target - commandedPosition(coupling.slave));
}

void latchOrigins(Coupling& coupling, StartMode mode) {
    Work& work = workOf(coupling);
    work.masterOrigin = valueOf(coupling, Value::MasterOffset);
    work.slaveOrigin = valueOf(coupling, Value::SlaveOffset);
    work.slaveWrapOffset.reset();
    if (mode == StartMode::MasterRelative || mode == StartMode::BothRelative) {
        beginUnwrapping(coupling);
        work.masterOrigin += shiftedMasterSample(coupling, 0).position;
    }
    if (mode == StartMode::SlaveRelative || mode == StartMode::BothRelative) {
        work.slaveOrigin += commandedPosition(coupling.slave);
        work.slaveWrapOffset = coupling.slave.wrapOffset;
    }
}

constexpr WholeValue<Value> kWholeValues[] = {{Value::StartMode, static_cast<int>(StartMode::BothAbsolute)},
                                              {Value::BufferMode, kDefaultBufferMode}};

bool takeValues(Coupling& coupling) {
    return areUsable<Value>(coupling, workOf(coupling).values, kWholeValues) &&
           isWithin(valueOf(coupling, Value::StartMode), StartMode::MasterRelative, StartMode::BothAbsolute) &&
           isValid(bufferModeFrom(valueOf(coupling, Value::BufferMode))) &&
           isValidRampInVelocity(coupling.slave, valueOf(coupling, Value::RampInVelocity));
}

bool latch(Coupling& coupling) {
    const bool usable = latchCouplingValues<Value>(coupling, workOf(coupling).values, kWholeValues);
    const double startMode = valueOf(coupling, Value::StartMode);
    BLK_ASSERT(isWithin(toInt(startMode), StartMode::MasterRelative, StartMode::BothAbsolute));
    latchOrigins(coupling, static_cast<StartMode>(toInt(startMode)));
    return takeValues(coupling) && usable;
}

// A cam tells the queue how its profile ends at the master's present velocity, and blends as if it began at rest.
Junction junction(const Coupling& coupling) {
    const CamProfile& profile = workOf(coupling).profile;
    CamPoint lastPoint;  // stays 0 if nothing can be said
    if (areMastersSteady(coupling))
        mcCamTableEval(profile, profile.range.end, lastPoint);
    const KinematicState steadyMaster = {.velocity = shiftedMasterSample(coupling, 0).velocity};
    const KinematicState end = slaveMotion(lastPoint, scalingsOf(coupling), steadyMaster);
    return {.mode = bufferModeFrom(valueOf(coupling, Value::BufferMode)),
            .endVelocity = end.velocity,
            .endAcceleration = end.acceleration,
            .profileEnd = end.position};
}

void printRampIn(const Coupling& coupling) {
    const double duration = wholeRampDuration(coupling.record);
    const auto& r = coupling.record.ramp.coefficients;
    if (rampInOrder(coupling.slave) == RampOrder::Quintic) {
        blkPrintf("CamIn: ramp-in(rt=%lf r0=%lf r1=%lf r2=%lf r3=%lf r4=%lf r5=%lf", duration, r[0], r[1], r[2], r[3],
                  r[4], r[5]);
    } else {
        blkPrintf("CamIn: ramp-in(t=%lf rt=%lf r0=%lf r1=%lf r2=%lf r3=%lf ", simulationTime(coupling.block), duration,
                  r[0], r[1], r[2], r[3]);
    }
}

// What the law asks of the slave beside its ramp-in: its jerk over the step after `slot`, where the master's sample
// there is its own, and what it asks where the profile stands now while the master speeds up at its own limits: the
// slope carries the master's acceleration and jerk, the curvature the square of its velocity and, three times, its
// velocity times its acceleration.
LawReach lawReachAfter(const Coupling& coupling, int slot, const CamPoint& point, const KinematicState& atSlot) {
    const Work& work = workOf(coupling);
    const Scalings scalings = scalingsOf(coupling);
    const AxisParameters& master = coupling.masters[kFirstMaster]->params;
    const double slope = std::abs(point.slope * scalings.slave / scalings.master);
    const double curvature = std::abs(point.curvature * scalings.slave / square(scalings.master));
    const double acceleration = std::max(master.maxAccelerationAppl, master.maxDecelerationAppl);
    const double velocity = master.maxVelocityAppl;
    LawReach reach = {.largestAcceleration = slope * acceleration + curvature * square(velocity),
                      .largestJerk = slope * master.maxJerk + 3 * curvature * velocity * acceleration};
    if (slot + 1 > lastKnownSample(coupling))
        return reach;
    const KinematicState next = shiftedMasterSample(coupling, slot + 1);
    CamPoint nextPoint;
    if (mcCamTableEval(work.profile, tableCoordinate(work, scalings, next), nextPoint) == kOk)
        reach.jerk = (slaveMotion(nextPoint, scalings, next).acceleration - atSlot.acceleration) / coupling.stepTime;
    return reach;
}

// Leads the slave, whose displacement is 0, onto the profile's state `target`. False if the coupling has ended instead.
bool joinProfile(Coupling& coupling, const KinematicState& target, const LawReach& reach) {
    const SetpointSlot& now = coupling.slave.slots[lawStartSlot(coupling)];
    const KinematicState offset = {-target.position, now.velocity - target.velocity,
                                   now.acceleration - target.acceleration};
    switch (planRampIn(coupling, offset, valueOf(coupling, Value::RampInVelocity), reach)) {
    case Start::Ramped: printRampIn(coupling); return true;
    case Start::Direct: return true;
    case Start::Refused:
        blkPrintf("CamIn: vacka nenavazuje(time=%lf s=%lf v=%lf s0=%lf v0=%lf)\n", simulationTime(coupling.block),
                  now.displacement, wholeSetpoint(coupling.slave).velocity, target.position, target.velocity);
        break;
    case Start::Undefined: break;
    }
    return false;
}

void activate(Coupling& coupling) {
    Work& work = workOf(coupling);
    const AxisRecord& slave = coupling.slave;
    blkPrintf("CamIn: start(t=%lf)\n", simulationTime(coupling.block));
    beginUnwrapping(coupling);
    const double wrappedWhileWaiting = slave.wrapOffset - work.slaveWrapOffset.value_or(slave.wrapOffset);
    work.slaveOrigin += wrappedWhileWaiting - slave.basePosition;

    const Scalings scalings = scalingsOf(coupling);
    const KinematicState master = shiftedMasterSample(coupling, lawStartSlot(coupling));
    CamPoint point;
    if (const int code = mcCamTableEval(work.profile, tableCoordinate(work, scalings, master), point); isError(code))
        return failCoupling(coupling, code);
    const KinematicState law = slaveMotion(point, scalings, master);
    if (joinProfile(coupling, law + KinematicState{work.slaveOrigin},
                    lawReachAfter(coupling, lawStartSlot(coupling), point, law))) {
        beginCoupling(coupling, CouplingState::Synchronizing);
        followProfile(coupling);
    }
}

CouplingState nextInPulse(CouplingState state) {
    switch (state) {
    case CouplingState::CycleEnd2: return CouplingState::CycleEnd1;
    case CouplingState::CycleEnd1: return CouplingState::InSync;
    default: return CouplingState::Synchronizing;
    }
}

void follow(Coupling& coupling) {
    coupling.record.state = nextInPulse(coupling.record.state);
    followProfile(coupling);
}

// Within the table; its end and the cycle are the follower's to see.
std::optional<KinematicState> slotOne(const Coupling& coupling) {
    const CouplingState state = coupling.record.state;
    if (state < CouplingState::Synchronizing || state == CouplingState::Ending || state == CouplingState::Release)
        return std::nullopt;
    const Work& work = workOf(coupling);
    const Scalings scalings = scalingsOf(coupling);
    const KinematicState master = shiftedMasterSample(coupling, 1);
    int interval = work.lawInterval;
    CamPoint point;
    if (mcCamTableEval(work.profile, tableCoordinate(work, scalings, master), point, &interval) != kOk)
        return std::nullopt;
    return onProfile(coupling, point, scalings, master, 1);
}

constexpr CouplingLaw kLaw = {
    .name = "CamIn",
    .executePort = static_cast<int>(In::Execute),
    .parting = Parting::RunOut,
    .coupledFlag = kCamCoupled,
    .releasedFlag = kCamCoupled,
    .releaseRequest = kCamEndRequest,
    .writeDeviation = writeDeviation,
    .latch = latch,
    .takeValues = takeValues,
    .junction = junction,
    .activate = activate,
    .follow = follow,
    .isInSync = isRampInOver,
    .slotOne = slotOne,
    .settle = [](SimStruct* S) { settleSlave(S, kLaw, qor::workOf<Work>(S).coupling); },
};

void mdlOutputs(SimStruct* S) {
    Work& work = qor::workOf<Work>(S);
    SimStruct* tableBlock = referencedCamTable(input(S, In::CamTableID));
    if (tableBlock)
        work.profile = camProfileOf(camTableOf(tableBlock));
    const CommandStatus status = stepCoupling(S, kLaw, work.coupling, tableBlock != nullptr);
    writeStatus<Out>(S, status);
    setOutput(S, Out::EndOfProfile, status.active && work.coupling.state == CouplingState::InSync);
}

constexpr const char* kOutputNames[] = {"Master", "Slave", "InSync",  "CommandAborted", "Busy",
                                        "Active", "Error", "ErrorID", "EndOfProfile",   "Deviation"};

}  // namespace

extern const BlockType kCamIn =
    couplingBlock<In, Out, Work, Binding::Ports>(kParams, kInputs, kOutputNames, mdlOutputs);
extern const BlockType kBoundCamIn =
    couplingBlock<In, Out, Work, Binding::Parameters>(kParams, kInputs, kOutputNames, mdlOutputs);

}  // namespace qor
