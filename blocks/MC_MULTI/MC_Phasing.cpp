// MC_PhasingAbsolute, MC_PhasingRelative and their MCK_ twins: move the offset that a slave's coupling adds to its
// master. The offset lives in the slave's superimposed slots; the master is never touched.
#include <limits>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"

namespace qor {
namespace {

enum class In { Master, Slave, Execute, Count };
enum class Value { PhaseShift, Velocity, Acceleration, Deceleration, Jerk, BufferMode, Count };
enum class Out { Master, Slave, Done, CommandAborted, Busy, Active, Error, ErrorID, Count };

constexpr ParamDecl kParams[] = {{"PhaseShift"},   {"Velocity"}, {"Acceleration"},
                                 {"Deceleration"}, {"Jerk"},     {"BufferMode"}};
constexpr InputDecl kReferences[] = {{"Master"}, {"Slave"}, {"Execute"}};
// BufferMode 0 is refused, so none of the values may be left out.
constexpr auto kInputs = inputsOf<countOf<In> + countOf<Value>>(kReferences, kParams, countOf<Value>);

enum class Target { Absolute, Relative };

struct Work {
    Command command;
    CommandValues<Value> values;
    double targetShift = 0;
    int64_t stepCounter = 0;  // since the planning: -1 in its first step where it begins at slot 1
    MoveProfile profile;
};

// What the stages of one step work on.
struct Phasing {
    SimStruct* block;
    Work& work;
    AxisRecord& slave;
    double stepTime;
};

bool hasMode(const Phasing& phasing, BufferMode mode) {
    return choiceOf(phasing.block, phasing.work.values, Value::BufferMode) == static_cast<int>(mode);
}

bool isValid(const Phasing& phasing) {
    const MotionLimits limits = effectiveLimits(phasing.block, phasing.work.values, phasing.slave);
    return std::isfinite(phasing.work.targetShift) && isValidVelocity(phasing.slave, limits) &&
           isValidRamp(phasing.slave, limits, phasing.stepTime) &&
           (hasMode(phasing, BufferMode::Aborting) || hasMode(phasing, BufferMode::Buffered));
}

// A relative shift counts from the offset at Execute, also when the command then waits.
void latch(Phasing& phasing, Target target, Binding binding) {
    SimStruct* S = phasing.block;
    Work& work = phasing.work;
    const AxisRecord& slave = phasing.slave;
    latchValues(S, work.values, binding, countOf<In>);
    applyVelocityDefault(S, work.values, slave);
    applyRampDefaults(S, work.values, slave);

    work.targetShift = valueOf(S, work.values, Value::PhaseShift);
    if (target == Target::Relative && hasFlag(slave, kPhaseShiftActive))
        work.targetShift += slave.superimposedSlots[0].displacement;
    if (!isValid(phasing))
        failCommand(work.command, kErrInvalidParameter);
}

// An Aborting shift displaces another shift, but never a superimposed move.
bool takeChannel(Phasing& phasing) {
    AxisRecord& slave = phasing.slave;
    const bool aborting = hasMode(phasing, BufferMode::Aborting);
    if (hasFlag(slave, kSuperimposedActive)) {
        if (aborting)
            failCommand(phasing.work.command, kErrStateRefuses);
        return false;
    }
    if (!aborting && slave.superimposedCommand)
        return false;

    takeSuperimposedChannel(slave, phasing.block, aborting ? kPhasingChannelTaken : 0);
    if (!hasFlag(slave, kPhaseShiftActive))
        slave.superimposedSlots = {};
    slave.axisFlags |= kPhaseShiftActive;
    return true;
}

// Past its profile the offset is exactly at rest: the axis does not tolerate a velocity that nobody owns.
void phasingShiftEval(Phasing& phasing, int slot) {
    Work& work = phasing.work;
    const double time = timeOfSlot(work.stepCounter, slot, phasing.stepTime);
    const KinematicState state = evaluateProfile(work.profile, time, std::numeric_limits<double>::infinity());
    phasing.slave.superimposedSlots[slot] = {state.position, state.velocity,
                                             hasRunOut(work.profile) ? 0 : state.acceleration};
}

int planShift(Phasing& phasing, const KinematicState& start) {
    Work& work = phasing.work;
    const AxisRecord& slave = phasing.slave;
    const MotionLimits limits = effectiveLimits(phasing.block, work.values, slave);
    // Parameters may have been edited since the start.
    if (!allFinite(limits.velocity, limits.acceleration, limits.deceleration, limits.jerk))
        return kErrInvalidParameter;
    return planMove(start, {work.targetShift}, moveLimitsOf(slave, limits, phasing.stepTime), 0, work.profile.plan);
}

void phasingShiftPlan(Phasing& phasing) {
    Work& work = phasing.work;
    const int slot = phasePlanStartSlot(phasing.slave);
    const SetpointSlot& now = phasing.slave.superimposedSlots[slot];
    const int code = planShift(phasing, stateOf(now));
    if (isError(code))
        return failCommand(work.command, code);
    work.command = {.phase = CommandPhase::Running, .errorId = code};
    work.stepCounter = -slot;
    startProfile(work.profile, now.displacement, now.velocity);
    if (slot == 0)
        phasingShiftEval(phasing, 1);
}

void drive(Phasing& phasing) {
    Work& work = phasing.work;
    phasingShiftEval(phasing, 2);
    if (timeOfSlot(work.stepCounter++, 0, phasing.stepTime) > durationOf(work.profile.plan))
        finishCommand(work.command);
}

// The shift that drives the channel goes on to its end. Frozen, it would leave the offset standing with a velocity,
// which the slave's coupling would take at its word; and the master has no part in it.
void driveWithoutMaster(Phasing& phasing) {
    Command& command = phasing.work.command;
    superviseCommand(command, phasing.slave, phasing.block, Channel::Phasing);
    if (command.phase == CommandPhase::Running)
        drive(phasing);
    if (hasEnded(command) && ownsChannel(phasing.slave, phasing.block, Channel::Phasing))
        endPhaseShift(phasing.slave);
}

void stepPhasing(SimStruct* S, Target target, Binding binding) {
    const bool hasMaster = passAxis(S, In::Master, Out::Master) != nullptr;
    AxisRecord* slave = passAxis(S, In::Slave, Out::Slave);
    if (!slave)
        return writeStatus<Out>(S, statusWithoutReference(input(S, In::Execute)));
    withdrawOwnNotice(*slave, S);

    Phasing phasing = {S, workOf<Work>(S), *slave, blkStepTime(S)};
    if (!hasMaster) {
        driveWithoutMaster(phasing);
        return writeStatus<Out>(S, statusWithoutReference(input(S, In::Execute)));
    }
    Command& command = phasing.work.command;
    const bool execute = inputIsSet(S, In::Execute);
    superviseCommand(command, *slave, S, Channel::Phasing);
    if (startsNow(command, execute) && startCommand(command, *slave, S))
        latch(phasing, target, binding);

    const bool replans = command.phase == CommandPhase::Running && hasFlag(*slave, kReplanRequest);
    if (replans || (command.phase == CommandPhase::Pending && takeChannel(phasing)))
        phasingShiftPlan(phasing);
    if (command.phase == CommandPhase::Running)
        drive(phasing);
    if (hasEnded(command) && ownsChannel(*slave, S, Channel::Phasing))
        endPhaseShift(*slave);

    writeStatus<Out>(S, statusOf(command));
    rearm(command, execute);
}

constexpr const char* kOutputNames[] = {"Master", "Slave",  "Done",  "CommandAborted",
                                        "Busy",   "Active", "Error", "ErrorID"};

template <Target target, Binding binding>
constexpr BlockType phasingBlock() {
    return {.params = binding == Binding::Parameters ? kParams : std::span<const ParamDecl>{},
            .inputs = countOf<In> + (binding == Binding::Ports ? countOf<Value> : 0),
            .outputs = countOf<Out>,
            .inputNames = std::span(kInputs).first(countOf<In> + (binding == Binding::Ports ? countOf<Value> : 0)),
            .outputNames = kOutputNames,
            .work = workRecord<Work>(),
            .mdlOutputs = [](SimStruct* S) { stepPhasing(S, target, binding); }};
}

}  // namespace

extern const BlockType kPhasingAbsolute = phasingBlock<Target::Absolute, Binding::Ports>();
extern const BlockType kPhasingRelative = phasingBlock<Target::Relative, Binding::Ports>();
extern const BlockType kBoundPhasingAbsolute = phasingBlock<Target::Absolute, Binding::Parameters>();
extern const BlockType kBoundPhasingRelative = phasingBlock<Target::Relative, Binding::Parameters>();

}  // namespace qor
