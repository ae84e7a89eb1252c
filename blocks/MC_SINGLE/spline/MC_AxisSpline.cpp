// QM_AxisSpline: the set-points of an axis, interpolated at the block's own, faster rate. It only reads the axis.
#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "blocks/MC_SINGLE/spline/splineFit.hpp"

namespace qor {
namespace {

enum class In { Axis, Count };
enum class Out { Position, Velocity, Torque, LockState, Count };

// How the axis's ticks relate to the intervals of the interpolation.
enum class LockState {
    LostLock = -5,        // two ticks came within one interval
    TooSlow = -4,         // the block is not twice as fast as the axis, and passes its samples through
    StarvedTicking = -3,  // as Starved, although the axis has gone on
    Starved = -2,         // two intervals have ended without a tick
    Jumped = -1,          // the axis is not where it said it would be
    NotStarted = 0,
    TickEarly = 1,  // the tick came before the interval ended
    Locked = 2,
    TickLate = 3,   // the interval ended before the tick, so the block heads for the sample after next
    Corrected = 5,  // the late tick brought another sample than that
};

struct Work {
    LockState lockState = LockState::NotStarted;
    int64_t lastTick = 0;     // the axis's stepCount when the samples were taken
    double intervalTime = 0;  // since the start of the interval
    SplineSample next;        // one step of the axis after that tick
    SplineSample afterNext;
    SplineFit fit;
};

SplineSample sampleOf(const AxisRecord& axis, int slot) {
    const SetpointSlot setpoint = wholeSetpoint(axis, slot);
    return {commandedPosition(axis, slot) + axis.positionCorrection, setpoint.velocity, setpoint.acceleration,
            torqueOf(axis, setpoint)};
}

bool agree(const AxisRecord& axis, const SplineSample& a, const SplineSample& b) {
    return std::abs(a.position - b.position) <= positionTolerance(axis) &&
           std::abs(a.velocity - b.velocity) <= velocityTolerance(axis) &&
           std::abs(a.acceleration - b.acceleration) <= accelerationTolerance(axis);
}

// A new interval, which leads to the axis's next sample.
void restartFrom(Work& work, const AxisRecord& axis, const SplineSample& from, LockState state) {
    work.fit = fitSpline(from, 0, sampleOf(axis, 1), axis.axisStepTime);
    work.intervalTime = 0;
    work.lockState = state;
}

// The output stays continuous, because the new interval starts where the old one has got to.
void restart(Work& work, const AxisRecord& axis, LockState state) {
    restartFrom(work, axis, evaluateSpline(work.fit, work.intervalTime), state);
}

// Only homing is expected to move the position, and only by as much as the drive lags.
void reportJump(SimStruct* S, const Work& work, const AxisRecord& axis) {
    const SplineSample now = sampleOf(axis, 0);
    const SplineSample& expected = work.next;
    const int state = static_cast<int>(axis.axisState);
    blkPrintf(
        "QM_AxisSpline: CHANGE CURRENT POSITION (state=%i, s0=%lf, xpos1=%lf, v0=%lf, xvel1=%lf, a0=%lf, "
        "xacc1=%lf)\n",
        state, now.position, expected.position, now.velocity, expected.velocity, now.acceleration,
        expected.acceleration);
    blkPrintf("QM_AxisSpline: CHANGE CURRENT POSITION (s0=%lf, xpos1=%lf, v0=%lf, xvel1=%lf, a0=%lf, xacc1=%lf)\n",
              now.position, expected.position, now.velocity, expected.velocity, now.acceleration,
              expected.acceleration);
    blkPrintf(
        "QM_AxisSpline: CHANGE CURRENT POSITION (Astate=%i, Bstate=%i, ltime=%lf, time=%lf, ltick=%i, xTick=%i)\n",
        state, static_cast<int>(work.lockState), work.intervalTime, work.intervalTime, static_cast<int>(axis.stepCount),
        static_cast<int>(work.lastTick));

    const double jump = std::abs(now.position - expected.position);
    const bool isLag = jump < axis.params.maxPositionLag || jump < blkStepTime(S) * axis.params.maxVelocityAppl;
    BLK_ASSERT(axis.axisState == AxisState::Homing && isLag);
}

// The rest of the running interval is fitted anew even where the samples agree: they may still differ in their torque.
void catchUpWithLateTick(Work& work, const AxisRecord& axis) {
    const SplineSample next = sampleOf(axis, 1);
    work.lockState = agree(axis, next, work.afterNext) ? LockState::Locked : LockState::Corrected;
    if (axis.axisStepTime - work.intervalTime > kRelativeTolerance * axis.axisStepTime)
        work.fit = fitSpline(evaluateSpline(work.fit, work.intervalTime), work.intervalTime, next, axis.axisStepTime);
}

void followNextTick(SimStruct* S, Work& work, const AxisRecord& axis) {
    if (work.lockState == LockState::TickEarly) {
        blkPrintf("QM_AxisSpline: LOST LOCK1 \n");
        restart(work, axis, LockState::LostLock);
    } else if (!agree(axis, sampleOf(axis, 0), work.next)) {
        reportJump(S, work, axis);
        restart(work, axis, LockState::Jumped);
    } else if (work.lockState == LockState::TickLate) {
        catchUpWithLateTick(work, axis);
    } else {
        work.lockState = LockState::TickEarly;
    }
}

void followTickAfterMissedOne(Work& work, const AxisRecord& axis) {
    if (!agree(axis, sampleOf(axis, 0), work.afterNext)) {
        blkPrintf("QM_AxisSpline: CHANGE CURRENT POSITION2\n");
        restart(work, axis, LockState::Jumped);
    } else if (work.lockState == LockState::TickLate) {
        work.lockState = LockState::TickEarly;
    } else {
        blkPrintf("QM_AxisSpline: LOST LOCK2\n");
        restart(work, axis, LockState::Locked);
    }
}

void followTick(SimStruct* S, Work& work, const AxisRecord& axis) {
    const int64_t ticks = axis.stepCount - work.lastTick;
    if (work.lockState == LockState::NotStarted) {
        restartFrom(work, axis, sampleOf(axis, 0), LockState::Locked);
    } else if (work.lockState == LockState::Starved || work.lockState == LockState::StarvedTicking) {
        restart(work, axis, LockState::Locked);
    } else if (ticks == 1) {
        followNextTick(S, work, axis);
    } else if (ticks == 2) {
        followTickAfterMissedOne(work, axis);
    } else {
        blkPrintf("QM_AxisSpline: STARVATION(ltick=%i,xTick=%i)\n", static_cast<int>(axis.stepCount),
                  static_cast<int>(work.lastTick));
        restart(work, axis, LockState::Locked);
    }
}

void takeSamples(SimStruct* S, Work& work, const AxisRecord& axis) {
    BLK_ASSERT(axis.stepCount >= work.lastTick);
    if (axis.stepCount <= work.lastTick)
        return;
    if (work.lockState != LockState::TooSlow)
        followTick(S, work, axis);
    work.next = sampleOf(axis, 1);
    work.afterNext = sampleOf(axis, 2);
    work.lastTick = axis.stepCount;
}

void endInterval(Work& work, const AxisRecord& axis) {
    const double length = axis.axisStepTime;
    switch (work.lockState) {
    case LockState::TickEarly:
        work.fit = fitSpline(evaluateSpline(work.fit, length), 0, work.next, length);
        work.lockState = LockState::Locked;
        break;
    case LockState::Locked:
    case LockState::Corrected:
    case LockState::Jumped:
    case LockState::LostLock:
        work.fit = fitSpline(work.next, 0, work.afterNext, length);
        work.lockState = LockState::TickLate;
        break;
    case LockState::TickLate:
        work.fit = extrapolateSpline(work.afterNext);
        work.lockState = axis.stepCount <= work.lastTick + 1 ? LockState::Starved : LockState::StarvedTicking;
        break;
    default: return;
    }
    work.intervalTime -= length;
}

// Until the interpolation starts, the position is put out once it has stood for two steps.
void waitForStart(SimStruct* S, Work& work, const AxisRecord& axis) {
    const double position = sampleOf(axis, 0).position;
    if (position == work.next.position)
        setOutput(S, Out::Position, position);
    setOutput(S, Out::Velocity, 0);
    setOutput(S, Out::Torque, 0);
    work.next.position = position;
    work.lastTick = axis.stepCount - 1;
}

// A cubic across a jump of absurd size overflows. The output then jumps with the axis.
SplineSample interpolatedSample(Work& work) {
    const SplineSample sample = evaluateSpline(work.fit, work.intervalTime);
    if (allFinite(sample.position, sample.velocity, sample.acceleration, sample.torque))
        return sample;
    work.fit = extrapolateSpline(work.next);
    return work.next;
}

void interpolate(SimStruct* S, Work& work, const AxisRecord& axis) {
    const double stepTime = blkStepTime(S);
    if (axis.axisStepTime < 2 * stepTime)
        work.lockState = LockState::TooSlow;
    if (!hasFlag(axis, kAxisStepping))
        takeSamples(S, work, axis);
    if (work.lockState == LockState::NotStarted)
        return;
    work.intervalTime += stepTime;
    if (work.intervalTime > axis.axisStepTime)
        endInterval(work, axis);

    const SplineSample sample = work.lockState == LockState::TooSlow ? work.next : interpolatedSample(work);
    setOutput(S, Out::Position, sample.position);
    setOutput(S, Out::Velocity, sample.velocity);
    setOutput(S, Out::Torque, sample.torque);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    const AxisRecord* axis = axisOf(input(S, In::Axis));
    if (axis && work.lockState == LockState::NotStarted)
        waitForStart(S, work, *axis);
    if (axis && axis->axisState != AxisState::Disabled)
        interpolate(S, work, *axis);
    else
        work.lockState = LockState::NotStarted;
    setOutput(S, Out::LockState, work.lockState);
}

constexpr InputDecl kInputs[] = {{"Axis"}};

constexpr const char* kOutputNames[] = {"Position", "Velocity", "Torque", "LockState"};

}  // namespace

extern const BlockType kAxisSpline = {
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
