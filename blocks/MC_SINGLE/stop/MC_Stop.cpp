// MC_Stop, MC_Halt, MC_HaltSuperimposed and their MCK_ twins: one ramp to rest, on the main or the superimposed
// channel.
#include <algorithm>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/move/sharedLimits.hpp"
#include "blocks/MC_SINGLE/stop/stopRamp.hpp"

namespace qor {
namespace {

enum class Value { Deceleration, Jerk, Count };

constexpr ParamDecl kBoundParams[] = {{"Deceleration"}, {"Jerk"}};
constexpr auto kInputs = inputsOf<inputCountOf<Value>(Binding::Ports)>(kCommandInputs, kBoundParams, 0);

struct StopKind {
    Channel channel;
    AxisState state;  // of the axis during the ramp
    // A stop takes even a resting or a stopping axis, and keeps it until Execute falls.
    bool locksAxis;
};

constexpr StopKind kStopKind = {Channel::Main, AxisState::Stopping, true};
constexpr StopKind kHaltKind = {Channel::Main, AxisState::DiscreteMotion, false};
constexpr StopKind kHaltSuperimposedKind = {Channel::Superimposed, AxisState::DiscreteMotion, false};

struct Work {
    Command command;
    CommandValues<Value> values;
    MoveProfile ramp;
    int64_t steps = 0;  // since the ramp began: -1 in its first step where it begins at slot 1
};

constexpr Admission admissionOf(const StopKind& kind) {
    return {.inHoming = true, .inStopping = kind.locksAxis};
}

SetpointSlots& slotsOf(AxisRecord& axis, const StopKind& kind) {
    return kind.channel == Channel::Main ? axis.slots : axis.superimposedSlots;
}

// Limits

// A stop never refuses its limits: whatever is no usable value means the axis's. A value below its tolerance is not
// given, as on every other command, so that a tiny jerk cannot turn the ramp into one without a jerk limit.
MotionLimits requestedLimits(SimStruct* S, const Work& work, const AxisRecord& axis) {
    const double deceleration = valueOf(S, work.values, Value::Deceleration);
    const double jerk = valueOf(S, work.values, Value::Jerk);
    const bool replaced = work.command.errorId == kWarnLimitsReplaced;
    const bool hasDeceleration = !replaced && deceleration >= accelerationTolerance(axis);
    const bool hasJerk = !replaced && jerk >= jerkTolerance(axis, blkStepTime(S));
    return {.deceleration = hasDeceleration ? deceleration : axis.params.maxDecelerationAppl,
            .jerk = hasJerk ? jerk : axis.params.maxJerk};
}

void replaceExcessiveLimits(SimStruct* S, Work& work, AxisRecord& axis) {
    const MotionLimits limits = requestedLimits(S, work, axis);
    const bool jerkTooHigh = hasJerkLimit(axis, blkStepTime(S)) && limits.jerk > axis.params.maxJerk;
    if (limits.deceleration > axis.params.maxDecelerationAppl || jerkTooHigh) {
        work.command.errorId = axis.axisErrorID = kWarnLimitsReplaced;
        replaceValue(S, work.values, Value::Deceleration, axis.params.maxDecelerationAppl);
    }
}

struct RampLimits {
    double deceleration;
    double jerk;             // 0 where it is not limited
    double jerkCeiling;      // up to which the ramp may raise its jerk rather than lose the limit
    double velocityCeiling;  // which the ramp must not pass while it takes back an acceleration
};

// A phase offset reaches the slave through its coupling's gain, on top of the law: it brakes within its share of the
// slave's limits, in the master's units.
bool brakesPhaseOffset(const AxisRecord& axis, const StopKind& kind) {
    return kind.channel == Channel::Superimposed && hasFlag(axis, kPhaseShiftActive) && axis.phaseGain > 0;
}

RampLimits rampLimits(SimStruct* S, const Work& work, const AxisRecord& axis, const StopKind& kind) {
    const MotionLimits requested = requestedLimits(S, work, axis);
    const bool phase = brakesPhaseOffset(axis, kind);
    const double maxDeceleration = phase ? axis.phaseLimits.deceleration : axis.params.maxDecelerationAppl;
    const double maxJerk = phase ? axis.phaseLimits.jerk : axis.params.maxJerk;
    const double tolerance = jerkTolerance(axis, blkStepTime(S));
    RampLimits limits = {.deceleration = std::min(axis.accelerationFactor * requested.deceleration, maxDeceleration),
                         .jerk = requested.jerk * axis.jerkFactor,
                         .jerkCeiling = maxJerk,
                         .velocityCeiling = phase ? axis.phaseLimits.velocity : axis.params.maxVelocityAppl};
    if (maxJerk > 0)
        limits.jerk = std::min(limits.jerk, maxJerk);
    if (limits.jerk < tolerance || std::isinf(limits.jerk))
        limits.jerk = 0;
    if (limits.jerkCeiling < tolerance)
        limits.jerkCeiling = 0;
    return limits;
}

// The ramp

void writeSlot(SimStruct* S, Work& work, SetpointSlots& slots, int slot) {
    const double stepTime = blkStepTime(S);
    slots[slot] = slotOf(evaluateStopRamp(work.ramp, timeOfSlot(work.steps, slot, stepTime), stepTime));
}

// A superimposed halt brakes its own channel, but the axis bears the sum: where braking as asked would carry the sum
// beyond the axis's limits beside the main motion, it brakes more gently, as gently as it must. Beside a main motion
// that itself takes all that the axis allows, any braking now is too much: the superimposed motion then goes on at
// its velocity until the main motion leaves room, and brakes then. Where no such ramp fits either, it brakes as asked.
void softenBesideMain(MoveProfile& ramp, const AxisRecord& axis, int slot, const RampLimits& limits) {
    constexpr double kShares[] = {1, 0.7, 0.5, 0.35, 0.25, 0.15, 0.1};
    constexpr int64_t kLongestHold = 16384;  // steps
    const KinematicState start = stateOf(axis.superimposedSlots[slot]);
    if (rampFitsBesideMain(axis, ramp.plan, slot, start))
        return;
    const auto fitsAtShare = [&](MoveProfile& gentler, double share, int64_t hold) {
        const double deceleration = share * limits.deceleration;
        const double jerk = share * limits.jerk;
        if (hold == 0)
            planStopRamp(gentler, start, deceleration, jerk, limits.jerkCeiling, limits.velocityCeiling);
        else if (!planHeldStopRamp(gentler, start, static_cast<double>(hold) * axis.axisStepTime, deceleration, jerk,
                                   limits.jerkCeiling, limits.velocityCeiling))
            return false;
        return rampFitsBesideMain(axis, gentler.plan, slot, start);
    };
    for (int64_t hold = 0; hold <= kLongestHold; hold = std::max<int64_t>(2 * hold, 1)) {
        for (const double share : kShares) {
            MoveProfile gentler;
            if ((hold > 0 || share < 1) && fitsAtShare(gentler, share, hold)) {
                ramp = gentler;
                return;
            }
        }
    }
}

void planRamp(SimStruct* S, Work& work, AxisRecord& axis, const StopKind& kind) {
    const RampLimits limits = rampLimits(S, work, axis, kind);
    const int slot = planStartSlot(axis, kind.channel);
    SetpointSlots& slots = slotsOf(axis, kind);
    if (kind.channel == Channel::Main) {
        beginMotion(axis, kind.state,
                    {.velocity = std::abs(slots[slot].velocity),
                     .acceleration = std::abs(slots[slot].acceleration),
                     .deceleration = limits.deceleration,
                     .jerk = limits.jerk});
        foldToPlanStart(axis);
        axis.targetOffset = slots[slot].velocity * std::abs(slots[slot].velocity) / (2 * limits.deceleration);
    } else if (!hasFlag(axis, kPhaseShiftActive)) {  // a phase offset is no part of the position
        foldSuperimposedToPlanStart(axis);
    }

    planStopRamp(work.ramp, stateOf(slots[slot]), limits.deceleration, limits.jerk, limits.jerkCeiling,
                 limits.velocityCeiling);
    if (kind.channel == Channel::Superimposed && !hasFlag(axis, kPhaseShiftActive))
        softenBesideMain(work.ramp, axis, slot, limits);
    if (kind.channel == Channel::Superimposed) {
        MoveProfile ramp = work.ramp;
        axis.superimposedTarget = evaluateStopRamp(ramp, durationOf(ramp.plan), blkStepTime(S)).position;
    }
    // The other channel lays its motion beside this ramp; a phase offset is no part of the position.
    if (kind.channel == Channel::Main)
        axis.mainPlan = {S, &work.ramp, axis.stepCount + slot};
    else if (!hasFlag(axis, kPhaseShiftActive))
        axis.superimposedPlan = {S, &work.ramp, axis.stepCount + slot};
    work.steps = -slot;
    if (slot == 0)
        writeSlot(S, work, slots, 1);
}

void runRamp(SimStruct* S, Work& work, AxisRecord& axis, const StopKind& kind) {
    const double stepTime = blkStepTime(S);
    ++work.steps;
    const bool endIsWritten = hasStopped(work.ramp, timeOfSlot(work.steps, 1, stepTime), stepTime);
    if (hasFlag(axis, kReplanRequest) && !endIsWritten)
        planRamp(S, work, axis, kind);
    writeSlot(S, work, slotsOf(axis, kind), 2);
    if (work.steps > 0 && hasStopped(work.ramp, timeOfSlot(work.steps, 0, stepTime), stepTime))
        finishCommand(work.command);
}

// The channels

// Whether the main motion relies on the axis's state, so that a superimposed halt has to leave it alone.
bool stateBelongsToMainMotion(const AxisRecord& axis) {
    switch (axis.axisState) {
    case AxisState::Standstill:
    case AxisState::DiscreteMotion: return false;
    case AxisState::ContinuousMotion: return !axis.activeCommand;
    default: return true;
    }
}

// The state is Standstill also in the step in which a command hands a moving axis on.
bool hasNothingToHalt(const AxisRecord& axis, const StopKind& kind) {
    if (kind.locksAxis || axis.axisState != AxisState::Standstill)
        return false;
    if (kind.channel == Channel::Superimposed)
        return !axis.superimposedCommand;
    return !axis.activeCommand && !hasFlag(axis, kSuperimposedActive) && isAtRest(axis, axis.slots[0].velocity);
}

void takeChannel(SimStruct* S, AxisRecord& axis, const StopKind& kind) {
    if (kind.channel == Channel::Main) {
        takeOverAborting(axis, S);
        return;
    }
    takeSuperimposedChannel(axis, S, kSuperimposedChannelTaken | kPhasingChannelTaken);
    if (!stateBelongsToMainMotion(axis))
        axis.axisState = kind.state;
}

void releaseSuperimposedChannel(AxisRecord& axis) {
    if (hasFlag(axis, kPhaseShiftActive)) {
        axis.superimposedSlots.fill({.displacement = axis.superimposedSlots[0].displacement});
        endPhaseShift(axis);
    } else {
        endSuperimposedMotion(axis);
    }
    if (!stateBelongsToMainMotion(axis))
        axis.axisState = axis.activeCommand ? AxisState::DiscreteMotion : AxisState::Standstill;
}

void releaseWhenDue(SimStruct* S, const Work& work, AxisRecord& axis, const StopKind& kind, bool execute) {
    const bool due = hasEnded(work.command) && !(kind.locksAxis && execute);
    if (!due || !ownsChannel(axis, S, kind.channel))
        return;
    if (kind.channel == Channel::Main)
        releaseAxis(axis, S, StateAfter::Standstill);
    else
        releaseSuperimposedChannel(axis);
}

void reportForeignState(SimStruct* S, const AxisRecord& axis, const StopKind& kind) {
    if (kind.channel == Channel::Main && axis.axisState != kind.state) {
        blkPrintf("STATE %lf:%i\n", simulationTime(S), static_cast<int>(axis.axisState));
        blkAssertionFailed(__FILE__, __LINE__);
    }
}

void start(SimStruct* S, Work& work, AxisRecord& axis, const StopKind& kind, Binding binding) {
    if (!startCommand(work.command, axis, S, admissionOf(kind)))
        return;
    if (hasNothingToHalt(axis, kind)) {
        finishCommand(work.command);
        return;
    }
    latchValues(S, work.values, binding);
    replaceExcessiveLimits(S, work, axis);
    takeChannel(S, axis, kind);
    planRamp(S, work, axis, kind);
    writeSlot(S, work, slotsOf(axis, kind), 2);
    work.command.phase = CommandPhase::Running;
}

template <const StopKind& kind, Binding binding>
void mdlOutputs(SimStruct* S) {
    AxisRecord* axis = commandedAxis(S);
    if (!axis)
        return;
    Work& work = workOf<Work>(S);
    const bool execute = inputIsSet(S, CommandIn::Execute);

    releaseWhenDue(S, work, *axis, kind, execute);
    rearm(work.command, execute);
    superviseCommand(work.command, *axis, S, kind.channel, admissionOf(kind));
    if (work.command.phase == CommandPhase::Running) {
        reportForeignState(S, *axis, kind);
        runRamp(S, work, *axis, kind);
    } else if (startsNow(work.command, execute)) {
        start(S, work, *axis, kind, binding);
    }
    writeStatus(S, statusOf(work.command));
}

template <const StopKind& kind, Binding binding>
constexpr BlockType stopBlock() {
    return commandBlock<Value, Work>(binding, mdlOutputs<kind, binding>, kBoundParams, {}, kInputs);
}

}  // namespace

extern const BlockType kStop = stopBlock<kStopKind, Binding::Ports>();
extern const BlockType kBoundStop = stopBlock<kStopKind, Binding::Parameters>();
extern const BlockType kHalt = stopBlock<kHaltKind, Binding::Ports>();
extern const BlockType kBoundHalt = stopBlock<kHaltKind, Binding::Parameters>();
extern const BlockType kHaltSuperimposed = stopBlock<kHaltSuperimposedKind, Binding::Ports>();
extern const BlockType kBoundHaltSuperimposed = stopBlock<kHaltSuperimposedKind, Binding::Parameters>();

}  // namespace qor
