// The checks of a set-point against the axis's switches and limits.
#include "blocks/MC_SINGLE/axis/supervision.hpp"

namespace qor {
namespace {

// Holds the set-point that the axis is about to put out against its switches, travel range, lag,
// speed and acceleration limits. supervise() copies the set-point into a Watch that the checks
// share; a check that fails writes its code into axisErrorID and marks the Watch. The change to
// ErrorStop waits for stopIfViolated() after the last check, so one step may print several causes.
// Checks that choose a side by the sign of the velocity need one other than 0, which their callers
// ensure.
struct Watch {
    AxisRecord& axis;
    double position;
    double velocity;
    double acceleration;
    bool violated = false;
};

double timeOf(const Watch& watch) {
    return watch.axis.lastStepTime;
}

void violate(Watch& watch, int code) {
    watch.axis.axisErrorID = code;
    watch.violated = true;
}

// A group limits its path and not its axes, so they only warn it as long as the machine can bear the value.
void violateOrWarnGroup(Watch& watch, int code, bool bearable) {
    if (bearable && watch.axis.axisState == AxisState::GroupMotion)
        watch.axis.axisErrorID = kWarning;
    else
        violate(watch, code);
}

void checkLimitSwitch(Watch& watch) {
    // Just the switch ahead counts, so an axis standing on its positive switch may still leave it
    // with a negative velocity.
    const AxisIn ahead = watch.velocity > 0 ? AxisIn::PositiveLimitSwitch : AxisIn::NegativeLimitSwitch;
    if (isSwitchActive(watch.axis, ahead)) {
        blkPrintf("MCAxis: limit switch reach -> error stopping(t=%lf)\n", timeOf(watch));
        violate(watch, kErrLimitSwitch);
    }
}

void checkHardRange(Watch& watch) {
    const AxisParameters& params = watch.axis.params;
    // The velocity may still grow for one step before the axis brakes.
    const double speed = std::abs(watch.velocity) + watch.axis.axisStepTime * params.maxAccelerationAppl;
    // With speed 10 and a deceleration of 50 the way to rest is 100 / 100 = 1, so an axis moving
    // up at 99.5 fails a positionMax of 100.
    const double stopDistance = square(speed) / (2 * params.maxDecelerationSystem);
    if (watch.velocity > 0 ? watch.position + stopDistance > params.positionMax
                           : watch.position - stopDistance < params.positionMin) {
        blkPrintf(
            "MCAxis: system position limit reach -> error stopping(t=%lf pos=%lf, vel=%lf, len=%lf, max=%lf, min=%lf\n",
            timeOf(watch), watch.position, watch.velocity, stopDistance, params.positionMax, params.positionMin);
        violate(watch, kErrPositionLimit);
    }
}

void checkSoftwareLimit(Watch& watch) {
    const AxisParameters& params = watch.axis.params;
    const double tolerance = positionTolerance(watch.axis);
    if (watch.velocity > 0 ? params.enableLimitPos && watch.position > params.swLimitPos + tolerance
                           : params.enableLimitNeg && watch.position < params.swLimitNeg - tolerance) {
        blkPrintf("MCAxis: position limit reach -> error stopping(t=%lf)\n", timeOf(watch));
        violateOrWarnGroup(watch, kErrPositionLimit, true);
    }
}

// An actual position that is no number fails too.
void checkPositionLag(Watch& watch) {
    const AxisRecord& axis = watch.axis;
    // positionCorrection carries the set-point into the drive's coordinates, which homing may have
    // shifted. With a range of 360, a set-point of 1 and a drive at 359 differ by -358, which the
    // remainder turns into 2.
    double lag = watch.position + axis.positionCorrection - driveInput(axis, AxisIn::ActualPosition);
    if (axis.params.kind == AxisKind::ModuloWrapped)
        lag = std::remainder(lag, positionRange(axis));  // the set-point wraps before the drive does
    if (!(std::abs(lag) <= axis.params.maxPositionLag)) {
        blkPrintf("MCAxis: position lag detect -> error stopping(t=%lf)\n", timeOf(watch));
        violate(watch, kErrPositionLag);
    }
}

void checkVelocity(Watch& watch) {
    const AxisParameters& params = watch.axis.params;
    const double speed = std::abs(watch.velocity);
    if (speed > kLimitMargin * params.maxVelocityAppl) {
        blkPrintf("MCAxis: velocity limit reach -> error stopping(t=%lf)\n", timeOf(watch));
        violateOrWarnGroup(watch, kErrVelocityLimit, speed < params.maxVelocitySystem);
    }
}

void checkAcceleration(Watch& watch) {
    const AxisParameters& params = watch.axis.params;
    // Positive while the speed grows, whichever way the axis moves: velocity -5 with acceleration
    // -2 gives 2, held against the acceleration limit; with acceleration 2 it gives -2, held
    // against the deceleration limit.
    const double speedGain = directionOf(watch.velocity) * watch.acceleration;
    if (speedGain > kLimitMargin * params.maxAccelerationAppl ||
        -speedGain > kLimitMargin * params.maxDecelerationAppl) {
        blkPrintf("MCAxis: acceleration/deceleration limit reach -> error stopping(t=%lf)\n", timeOf(watch));
        violateOrWarnGroup(watch, kErrAccelerationLimit,
                           speedGain < params.maxAccelerationSystem && -speedGain < params.maxDecelerationSystem);
    }
}

void checkSuperimposedOwner(Watch& watch) {
    const double velocity = watch.axis.superimposedSlots[0].velocity;
    // A superimposed motion without an owner has nobody to bring it to rest. The moves' release()
    // drops the owner of a superimposed move that ended in motion, and so leads here.
    if (!watch.axis.superimposedCommand && !isAtRest(watch.axis, velocity)) {
        blkPrintf("MCAxis(t=%lf): superimosed block finish with v=%lf\n", timeOf(watch), velocity);
        violate(watch, kErrInternal);
    }
}

void checkPosition(Watch& watch) {
    if (watch.velocity != 0) {
        checkLimitSwitch(watch);
        if (watch.axis.params.kind == AxisKind::Linear) {
            checkHardRange(watch);
            checkSoftwareLimit(watch);
        }
    }
    if (watch.axis.params.enablePosLagMonitoring)
        checkPositionLag(watch);
}

Watch watchOver(AxisRecord& axis) {
    const SetpointSlot setpoint = wholeSetpoint(axis);
    return {axis, commandedPosition(axis), setpoint.velocity, setpoint.acceleration};
}

void stopIfViolated(const Watch& watch) {
    // A later group warning may have replaced the code of the violation, but it leaves `violated`
    // set; ErrorStop then gets the general code.
    if (watch.violated)
        enterErrorStop(watch.axis, isError(watch.axis.axisErrorID) ? watch.axis.axisErrorID : kErrErrorStop);
}

}  // namespace

void supervise(AxisRecord& axis) {
    Watch watch = watchOver(axis);
    // A homing search runs onto switches on purpose and has no settled reference yet, so the
    // position checks would stop it.
    if (axis.axisState != AxisState::Homing)
        checkPosition(watch);
    if (watch.velocity != 0) {
        checkVelocity(watch);
        checkAcceleration(watch);
    }
    checkSuperimposedOwner(watch);
    stopIfViolated(watch);
}

void superviseAcceleration(AxisRecord& axis) {
    Watch watch = watchOver(axis);
    if (watch.velocity != 0)
        checkAcceleration(watch);
    stopIfViolated(watch);
}

}  // namespace qor
