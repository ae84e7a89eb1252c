// QM_Axis: one drive axis. It shifts the set-points that its commands have written, supervises them and puts them out.
#include <algorithm>

#include "blocks/MC_SINGLE/axis/handOver.hpp"
#include "blocks/MC_SINGLE/axis/ownMotion.hpp"
#include "blocks/MC_SINGLE/axis/supervision.hpp"

namespace qor {
namespace {

// A value that equals none of the listed kinds, such as 2.5 or NaN, falls through to Unbounded, so
// a NaN leaves no trace in the result.
AxisKind kindOf(double value) {
    for (const AxisKind kind : {AxisKind::Linear, AxisKind::ModuloWrapped, AxisKind::ModuloUnwrapped})
        if (value == static_cast<int>(kind))
            return kind;
    return AxisKind::Unbounded;
}

AxisParameters readDialog(SimStruct* S) {
    using enum AxisParam;
    return {.kind = kindOf(param(S, AxisKind)),
            .enableLimitPos = param(S, EnableLimitPos) != 0,
            .enableLimitNeg = param(S, EnableLimitNeg) != 0,
            .enablePosLagMonitoring = param(S, EnablePosLagMonitoring) != 0,
            .limitSwitchInverted = param(S, LimitSwitchInverted) != 0,
            .swLimitPos = param(S, SWLimitPos),
            .swLimitNeg = param(S, SWLimitNeg),
            .positionMax = param(S, PositionMax),
            .positionMin = param(S, PositionMin),
            .maxPositionLag = param(S, MaxPositionLag),
            .maxVelocitySystem = param(S, MaxVelocitySystem),
            .maxVelocityAppl = param(S, MaxVelocityAppl),
            .maxAccelerationSystem = param(S, MaxAccelerationSystem),
            .maxAccelerationAppl = param(S, MaxAccelerationAppl),
            .maxDecelerationSystem = param(S, MaxDecelerationSystem),
            .maxDecelerationAppl = param(S, MaxDecelerationAppl),
            .maxJerk = param(S, MaxJerk),
            .maxTorque = param(S, MaxTorque),
            .torquePerAcceleration = param(S, TorquePerAcceleration)};
}

// Tests the raw dialog values because the converted ones hide a NaN: kindOf makes it Unbounded,
// and `NaN != 0` reads as true for the switches.
bool areChoicesNumbers(SimStruct* S) {
    using enum AxisParam;
    constexpr std::array kChoices = {AxisKind, EnableLimitPos, EnableLimitNeg, EnablePosLagMonitoring,
                                     LimitSwitchInverted};
    return std::ranges::none_of(kChoices, [S](AxisParam choice) { return std::isnan(param(S, choice)); });
}

// A rejected set changes nothing but `dialogIsValid`: the last accepted parameters stay in the
// record for whatever still runs, and mdlOutputs reports the error and withdraws the reference.
void mdlProcessParameters(SimStruct* S) {
    auto& axis = workOf<AxisRecord>(S);
    const AxisParameters params = readDialog(S);
    axis.dialogIsValid = areValid(params) && areChoicesNumbers(S);
    if (axis.dialogIsValid)
        axis.params = params;
}

double finiteOr(double value, double substitute) {
    return std::isfinite(value) ? value : substitute;
}

void followActualValues(SimStruct* S, AxisRecord& axis) {
    if (axis.axisState != AxisState::Disabled)  // nothing but a fault brings a powered axis here
        axis.axisErrorID = kErrDriveFault;
    axis.axisState = AxisState::Disabled;
    dropAllCommands(axis);
    // The position is carried by `basePosition` alone from here on, so displacements left in the
    // slots would be counted on top of it.
    axis.slots = axis.superimposedSlots = {};

    // An actual position that is not finite holds the position put out last.
    const double position = finiteOr(input(S, AxisIn::ActualPosition), output(S, AxisOut::Position));
    // The correction is taken out here because writeSetpoints adds it again: with an actual
    // position of 370 and a correction of 360 the base becomes 10, and the output 370 once the
    // axis operates.
    axis.basePosition = finiteOr(position - axis.positionCorrection, axis.basePosition);
    setOutput(S, AxisOut::Position, position);
    setOutput(S, AxisOut::Velocity, finiteOr(input(S, AxisIn::ActualVelocity), 0));
    setOutput(S, AxisOut::Acceleration, 0);
    setOutput(S, AxisOut::Torque, finiteOr(input(S, AxisIn::ActualTorque), 0));
}

void beginOperatingStep(AxisRecord& axis) {
    // An error outlasts the step, while a code that is no error is dropped here and has to be
    // raised afresh.
    if (!isError(axis.axisErrorID))
        axis.axisErrorID = kOk;
    axis.axisFlags |= kAxisStepping;
    ++axis.stepCount;
    ++axis.stepsInCommand;
}

// Moves the slots on by one step: displacements 10, 11, 12 become 11, 12, 12. The doubled end is
// what awaitsOwner recognises until a command writes slot 2 anew.
inline void shiftSlots(AxisRecord& axis, SetpointSlots& slots) {
    auto& [now, next, last] = slots;
    // The last defence of the drive: whatever a command has computed, no NaN gets past this point.
    if (!std::isfinite(axis.basePosition + next.displacement + next.velocity + next.acceleration + next.torque)) {
        // Replaces the bad set-point by one step at the present velocity, without acceleration or
        // torque: displacement 5 at velocity 100 and a step of 0.001 gives 5.1. Where even that
        // overflows, the axis holds its present displacement at velocity 0.
        const SetpointSlot coasted = {now.displacement + now.velocity * axis.axisStepTime, now.velocity};
        const bool overflows = !std::isfinite(axis.basePosition + coasted.displacement);
        next = last = overflows ? SetpointSlot{now.displacement} : coasted;
        if (axis.axisState != AxisState::ErrorStop)
            enterErrorStop(axis, kErrInternal);
    }
    // Remnants below the tolerances are cleared while the set-point is still in `last`, before the
    // copy below carries them into `next`.
    if (isAtRest(axis, last.velocity))
        last.velocity = 0;
    if (std::abs(last.acceleration) < accelerationTolerance(axis))
        last.acceleration = 0;
    now = next;
    next = last;
    // The copy keeps its velocity but not its acceleration. awaitsOwner compares only displacement
    // and velocity of the two slots, so it still sees them as equal.
    last.acceleration = 0;
}

// Without valid parameters there is no reference, so no command could go on writing the slots of a moving axis.
void stopIfMoving(AxisRecord& axis) {
    // Slot 1 counts as well, so an axis that stands now but would start in the next step is
    // stopped too.
    const bool moving =
        !isAtRest(axis, wholeSetpoint(axis).velocity) || !isAtRest(axis, wholeSetpoint(axis, 1).velocity);
    if (moving)
        enterErrorStop(axis, kErrInvalidParameter);
}

// A coast that begins drops the main motion's acceleration at once. Beneath a superimposed motion the sum may then
// pass a limit that the set-point as it was shifted kept, and the axis puts out no value that it has not checked.
void runOwnMotion(AxisRecord& axis) {
    if (axis.axisState == AxisState::ErrorStop) {
        runStopRamp(axis);
    } else if (axis.activeCommand) {
        // The active command writes the slots. Clearing the flag makes a later coast count as
        // newly begun, which the check below depends on.
        axis.axisFlags &= ~kOwnMotion;
    } else {
        const bool wasCoasting = hasFlag(axis, kOwnMotion);
        runCoast(axis);
        // Only the step in which a coast begins needs the second check: it changes the set-point
        // after supervise has already looked at it in operate.
        if (wasCoasting || !hasFlag(axis, kOwnMotion))
            return;
        superviseAcceleration(axis);
        // The check may itself have caused ErrorStop, after the branch for that state was passed,
        // so the ramp has to start here to act in this step.
        if (axis.axisState == AxisState::ErrorStop)
            runStopRamp(axis);
    }
}

// Returns the commanded position, which then lies within the range.
double wrapIntoRange(AxisRecord& axis) {
    // With a range of 0 to 360, position 361 and a shift of -360, the base and `wrapOffset` both
    // fall by 360 and the result is 1. For ModuloUnwrapped the correction rises by 360, so the
    // output still reads 361. The slots stay as they are, so motions planned in displacements run
    // on, and masterSample uses `wrapOffset` to undo the wrap for a coupling.
    const AxisParameters& params = axis.params;
    const double position = commandedPosition(axis);
    const double shift = wrapShift(axis, position);
    if (shift == 0 || !std::isfinite(shift))
        return position;

    axis.basePosition += shift;
    axis.wrapOffset += shift;
    if (params.kind == AxisKind::ModuloUnwrapped)
        axis.positionCorrection -= shift;
    // Rounding in the sum may land just outside the range, hence the clamp.
    return std::clamp(position + shift, params.positionMin, params.positionMax);
}

void writeSetpoints(SimStruct* S, const AxisRecord& axis, double position) {
    const SetpointSlot setpoint = wholeSetpoint(axis);
    setOutput(S, AxisOut::Position, position + axis.positionCorrection);
    setOutput(S, AxisOut::Velocity, setpoint.velocity);
    setOutput(S, AxisOut::Acceleration, setpoint.acceleration);
    setOutput(S, AxisOut::Torque, torqueOf(axis, setpoint));
}

// The order matters: supervision judges the set-points just shifted, and every check that may
// cause ErrorStop comes before runOwnMotion, so that the stop ramp begins in the same step. The
// position is wrapped last, when slot 0 is final.
void operate(SimStruct* S, AxisRecord& axis) {
    beginOperatingStep(axis);
    shiftSlots(axis, axis.slots);
    shiftSlots(axis, axis.superimposedSlots);
    brakeOwnerlessSuperimposed(axis);
    if (axis.axisState != AxisState::ErrorStop)
        supervise(axis);
    if (!axis.dialogIsValid)
        stopIfMoving(axis);
    runOwnMotion(axis);
    // Without a valid dialog the position is not wrapped and simply counts on.
    writeSetpoints(S, axis, axis.dialogIsValid && isModulo(axis) ? wrapIntoRange(axis) : commandedPosition(axis));
    axis.axisFlags &= ~kAxisStepping;
}

void mdlInitializeConditions(SimStruct* S) {
    auto& axis = workOf<AxisRecord>(S);
    axis.block = S;
    axis.axisStepTime = blkStepTime(S);
    // mdlOutputs never reads the dialog, so the first parameters have to be taken over here.
    mdlProcessParameters(S);
}

void mdlOutputs(SimStruct* S) {
    auto& axis = workOf<AxisRecord>(S);
    axis.axisStepTime = blkStepTime(S);
    axis.lastStepTime = simulationTime(S);

    // A drive fault ends operation in this very step, whatever the axis was doing. A state changed
    // by MC_Power takes effect when this runs next.
    if (axis.axisState == AxisState::Disabled || hasDriveFault(axis))
        followActualValues(S, axis);
    else
        operate(S, axis);

    // Set after both branches so that it overrides whatever code they left. It is not withdrawn
    // here when the dialog becomes valid again.
    if (!axis.dialogIsValid)
        axis.axisErrorID = kErrInvalidParameter;
    setOutput(S, AxisOut::Axis, axis.dialogIsValid ? referenceTo(S) : 0.0);
    setOutput(S, AxisOut::State, axis.axisState);
    setOutput(S, AxisOut::ErrorID, axis.axisErrorID);
}

// A drive without feedback leaves them all at 0.
constexpr InputDecl kInputs[] = {{"DriveFault", kOption},          {"ActualPosition", kOption},
                                 {"ActualVelocity", kOption},      {"ActualTorque", kOption},
                                 {"NegativeLimitSwitch", kOption}, {"HomeSwitch", kOption},
                                 {"PositiveLimitSwitch", kOption}};

// `block` must be the axis's own block, since its work is read as an AxisRecord; `ending` is only
// passed on.
void letGoOfEnding(void* block, const void* ending) {
    letGoOf(workOf<AxisRecord>(static_cast<SimStruct*>(block)), static_cast<const SimStruct*>(ending));
}

// Names belong to outputs by their place, so the order has to follow AxisOut.
constexpr const char* kOutputNames[] = {"Axis", "Position", "Velocity", "Acceleration", "Torque", "State", "ErrorID"};

}  // namespace

extern const BlockType kAxis = {
    .params = kAxisParams,
    .inputs = countOf<AxisIn>,
    .outputs = countOf<AxisOut>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<AxisRecord>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlProcessParameters = mdlProcessParameters,
    .mdlOutputs = mdlOutputs,
    .publishes = ReferenceKind::Axis,
    .letGo = letGoOfEnding,
};

}  // namespace qor
