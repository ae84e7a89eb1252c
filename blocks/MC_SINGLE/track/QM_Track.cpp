// QM_Track: the axis follows a position, a velocity or the jog keys for as long as one of the mode inputs is set.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/track/trackLaw.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"
#include "simulink/h/fifo.hpp"

namespace qor {
namespace {

enum class Param { Velocity, Acceleration, Deceleration, Jerk, HistoryLength };
enum class In { Axis, Value, TrackPosition, TrackVelocity, JogPositive, JogNegative, Count };
enum class Out { Axis, InTrack, Unused2, Unused3, Active, Error, ErrorID, Count };

constexpr ParamDecl kParams[] = {{"Velocity"}, {"Acceleration"}, {"Deceleration"}, {"Jerk"}, {"HistoryLength"}};

constexpr int kLongestHistory = 100;
constexpr double kSlowestBrakingShare = 1e-3;  // of Velocity: the braking for a limit plans at least this fast

enum class Mode { Off, Position, Velocity, JogPositive, JogNegative };

// Positions of the last steps, relative to the axis's base position as it stood then.
struct Recent {
    std::array<double, 2> positions{};  // the newer first
    int known = 0;
    double basePosition = 0;
    double wrapOffset = 0;
};

// The braking reach toward a software limit, for the motion and limits that it was worked out for. A velocity kept on
// its reference asks it again in every step with the same bits, and the answer is a function of them alone.
struct Reach {
    double velocity = 0;
    double acceleration = 0;
    MoveLimits limits;
    double reach = 0;
    bool known = false;
};

struct Work {
    DoubleFifo<kLongestHistory + 2> history;  // of Value
    int trackSteps = 0;                       // for which Value has been the reference, up to kLongestHistory + 1
    Recent setpoints;                         // of the main channel, in every step
    Recent targets;                           // of position tracking, in the steps in a row
    Chase chase;                              // of a reference beyond the limits, in the mode below
    Mode chaseMode = Mode::Off;
    Reach reach;  // of the last step that asked for it
};

struct Outcome {
    bool inTrack = false;
    bool active = false;
    int code = kOk;
};

Mode modeOf(SimStruct* S) {
    if (inputIsSet(S, In::JogPositive))
        return Mode::JogPositive;
    if (inputIsSet(S, In::JogNegative))
        return Mode::JogNegative;
    if (inputIsSet(S, In::TrackPosition))
        return Mode::Position;
    return inputIsSet(S, In::TrackVelocity) ? Mode::Velocity : Mode::Off;
}

// The history

void recordValue(SimStruct* S, Work& work, Mode mode) {
    blkFifoPush(work.history, input(S, In::Value));
    const bool isReference = mode == Mode::Position || inputIsSet(S, In::TrackVelocity);
    work.trackSteps = isReference ? std::min(work.trackSteps + 1, kLongestHistory + 1) : 0;
}

// The slope of Value over the history. It says nothing about a target that is not Value.
double feedForward(SimStruct* S, const Work& work, double target) {
    const int length = toInt(param(S, Param::HistoryLength));
    if (length == 0 || work.trackSteps <= length || target != input(S, In::Value))
        return 0;
    const double slope = (target - blkFifoPeek(work.history, -length - 1)) / (length * blkStepTime(S));
    return std::isfinite(slope) ? slope : 0;
}

// How much the slope changed in the last step, where the history holds both slopes; else none.
double feedForwardChange(SimStruct* S, const Work& work, double target) {
    const int length = toInt(param(S, Param::HistoryLength));
    if (length == 0 || work.trackSteps <= length + 1 || target != input(S, In::Value))
        return 0;
    const double newest = target - blkFifoPeek(work.history, -2);
    const double oldest = blkFifoPeek(work.history, -length - 1) - blkFifoPeek(work.history, -length - 2);
    const double change = (newest - oldest) / (length * square(blkStepTime(S)));
    return std::isfinite(change) ? change : 0;
}

// The positions of the steps before

// How far the base position has moved since `recent`, beyond what wrapping added to it: 0 exactly where it stood.
double baseShift(const Recent& recent, const AxisRecord& axis) {
    return (recent.basePosition - axis.basePosition) - (recent.wrapOffset - axis.wrapOffset);
}

std::array<double, 2> positionsNow(const Recent& recent, const AxisRecord& axis) {
    const double shift = baseShift(recent, axis);
    return {recent.positions[0] + shift, recent.positions[1] + shift};
}

void remember(Recent& recent, const AxisRecord& axis, double position) {
    recent.positions = {position, positionsNow(recent, axis)[0]};
    recent.known = std::min(recent.known + 1, 2);
    recent.basePosition = axis.basePosition;
    recent.wrapOffset = axis.wrapOffset;
}

// The set-points before the one from which the block goes on, and the targets that it followed before.
TrackPast pastOf(const Work& work, const AxisRecord& axis, bool withTargets) {
    const std::array<double, 2> setpoints = positionsNow(work.setpoints, axis);
    TrackPast past;
    if (planStartSlot(axis) == 0) {
        past.setpoints = setpoints;
        past.setpointsKnown = work.setpoints.known;
    } else {
        past.setpoints = {axis.slots[0].displacement, setpoints[0]};
        past.setpointsKnown = 1 + std::min(work.setpoints.known, 1);
    }
    if (withTargets) {
        past.targets = positionsNow(work.targets, axis);
        past.targetsKnown = work.targets.known;
        past.chase = work.chase;
    }
    return past;
}

// The limits

std::optional<MotionLimits> readLimits(SimStruct* S, const AxisRecord& axis) {
    const auto orDefault = [S](Param which, double standard) {
        const double value = param(S, which);
        return value != 0 ? value : standard;
    };
    const AxisParameters& params = axis.params;
    MotionLimits limits = overridden(
        {orDefault(Param::Velocity, params.maxVelocityAppl), orDefault(Param::Acceleration, params.maxAccelerationAppl),
         orDefault(Param::Deceleration, params.maxDecelerationAppl), orDefault(Param::Jerk, params.maxJerk)},
        axis);
    if (!allFinite(limits.acceleration, limits.deceleration, limits.jerk))
        return std::nullopt;

    const double stepTime = blkStepTime(S);
    if (limits.jerk > jerkTolerance(axis, stepTime))
        limits.acceleration = limits.deceleration = std::min(limits.acceleration, limits.deceleration);
    else
        limits.jerk = 0;
    if (isValidVelocity(axis, limits) && isValidRamp(axis, limits, stepTime))
        return limits;
    return std::nullopt;
}

bool hasValidReference(SimStruct* S, Mode mode) {
    const double historyLength = param(S, Param::HistoryLength);
    const bool usesValue = mode == Mode::Position || mode == Mode::Velocity;
    return historyLength >= 0 && historyLength <= kLongestHistory && (!usesValue || std::isfinite(input(S, In::Value)));
}

std::optional<double> softwareLimitToward(const AxisRecord& axis, double direction) {
    const AxisParameters& params = axis.params;
    if (direction > 0)
        return params.enableLimitPos ? std::optional(params.swLimitPos) : std::nullopt;
    return params.enableLimitNeg ? std::optional(params.swLimitNeg) : std::nullopt;
}

// The modes

// The block decides the set-point after the slot from which it goes on: slot 0, or slot 1 where a follower of the axis
// has read that already (handOver.hpp).
const SetpointSlot& trackedSlot(const AxisRecord& axis) {
    return axis.slots[planStartSlot(axis)];
}

KinematicState trackedState(const AxisRecord& axis) {
    return stateOf(trackedSlot(axis));
}

// A superimposed motion comes on top of what the block does.
double trackedPosition(const AxisRecord& axis) {
    return axis.basePosition + trackedSlot(axis).displacement;
}

// The software limit that the axis would pass at `next`, or in braking from there. The target need not point that way:
// the axis may still be turning round, or building up the feed-forward.
std::optional<double> limitOverrunFrom(const AxisRecord& axis, const KinematicState& next, const MoveLimits& limits) {
    if (!axis.params.enableLimitPos && !axis.params.enableLimitNeg)
        return std::nullopt;
    const double here = trackedPosition(axis);
    const double reached = axis.basePosition + next.position;
    const double rest = reached + GetDistance(next.velocity, 0, next.acceleration, 0, limits);
    for (const double position : {reached, rest}) {
        const double direction = directionOf(position - here);
        const std::optional<double> limit = softwareLimitToward(axis, direction);
        if (limit && direction * (here - *limit) <= positionTolerance(axis) && direction * (position - *limit) > 0)
            return limit;
    }
    return std::nullopt;
}

// The axis's software limits hold above the block's own limits. Where the block's deceleration can no longer stop the
// motion before the limit ahead, for it was lowered on the way or the motion came from another command, the block
// brakes as hard as the axis allows, and the axis reports a limit that even that cannot keep. The harder braking never
// lets the motion go faster toward the limit than it does already: whether to brake is still judged by the block's own
// limits. A braking that is only just long enough is rounding, not a reason to brake harder.
MoveLimits brakingLimitsFrom(const AxisRecord& axis, const KinematicState& now, const MoveLimits& limits) {
    const double stopping = GetDistance(now.velocity, 0, now.acceleration, 0, limits);
    const double direction = directionOf(stopping);
    const std::optional<double> limit = softwareLimitToward(axis, direction);
    if (!limit || direction * (*limit - trackedPosition(axis)) + positionTolerance(axis) >= std::abs(stopping))
        return limits;
    const AxisParameters& params = axis.params;
    MoveLimits braking = limits;
    braking.vmax = std::clamp(std::abs(now.velocity), kSlowestBrakingShare * limits.vmax, limits.vmax);
    if (hasJerkLimit(limits))
        braking.amax = braking.dmax =
            std::max(limits.dmax, std::min(params.maxAccelerationAppl, params.maxDecelerationAppl));
    else
        braking.dmax = std::max(limits.dmax, params.maxDecelerationAppl);
    return braking;
}

// A target beyond a software limit becomes that limit. An axis that already stands beyond it may only come back.
TrackStep followPosition(SimStruct* S, Work& work, const AxisRecord& axis, const MoveLimits& limits) {
    double target = input(S, In::Value);
    const double direction = directionOf(target - trackedPosition(axis));
    if (const std::optional<double> limit = softwareLimitToward(axis, direction)) {
        const double furthest = std::max(direction * *limit, direction * trackedPosition(axis));
        target = direction * std::min(direction * target, furthest);
    }
    const double offset = target - axis.basePosition;
    const KinematicState now = trackedState(axis);
    TrackStep step = trackPosition(now, pastOf(work, axis, true), offset, feedForward(S, work, target), limits,
                                   Pursuit::OnTheGround, feedForwardChange(S, work, target));
    remember(work.targets, axis, offset);
    work.chase = step.chase;
    // A pursuit, or a landing on a reference that moves fast, may run past the reference; not past the limit. Nor
    // does a reference followed in track that runs on toward the limit too fast to stop there: the block leaves it
    // where its braking still keeps the limit.
    if (const std::optional<double> overrun = limitOverrunFrom(axis, step.next, limits)) {
        const TrackStep landing = trackPosition(now, pastOf(work, axis, false), *overrun - axis.basePosition, 0,
                                                brakingLimitsFrom(axis, now, limits));
        step = {landing.next, landing.inTrack && target == *overrun, step.chase};
    }
    return step;
}

bool hasSameBits(double one, double other) {
    return std::bit_cast<std::uint64_t>(one) == std::bit_cast<std::uint64_t>(other);
}

bool isAskedAgain(const Reach& memo, const KinematicState& motion, const MoveLimits& limits) {
    const MoveLimits& before = memo.limits;
    return memo.known && hasSameBits(memo.velocity, motion.velocity) &&
           hasSameBits(memo.acceleration, motion.acceleration) && hasSameBits(before.range, limits.range) &&
           hasSameBits(before.vmax, limits.vmax) && hasSameBits(before.amax, limits.amax) &&
           hasSameBits(before.dmax, limits.dmax) && hasSameBits(before.jmax, limits.jmax) &&
           hasSameBits(before.dt, limits.dt) && before.mayOvershoot == limits.mayOvershoot;
}

// The position plays no part in the reach, so a motion that keeps its velocity and acceleration is asked once.
double reachOf(Reach& memo, const KinematicState& motion, const MoveLimits& limits) {
    if (!isAskedAgain(memo, motion, limits))
        memo = {.velocity = motion.velocity,
                .acceleration = motion.acceleration,
                .limits = limits,
                .reach = stoppingReach(motion, limits),
                .known = true};
    return memo.reach;
}

// When it is time to brake for the software limit ahead, that limit becomes the target. The braking limits are asked
// only then, for they cost a stopping distance.
TrackStep stepTowardVelocity(SimStruct* S, Work& work, const AxisRecord& axis, const MoveLimits& limits,
                             double target) {
    TrackPast past = pastOf(work, axis, false);
    past.chase = work.chase;
    const KinematicState now = trackedState(axis);
    const double direction = directionOf(target);
    const std::optional<double> limit = softwareLimitToward(axis, direction);
    if (limit && std::abs(target) > velocityTolerance(axis)) {
        const double room = direction * (*limit - trackedPosition(axis));
        if (room < 0)
            target = 0;
        else if (room < reachOf(work.reach, direction > 0 ? now : mirrored(now), limits))
            return trackPosition(now, pastOf(work, axis, false), *limit - axis.basePosition, 0,
                                 brakingLimitsFrom(axis, now, limits));
    }
    target = std::clamp(target, -limits.vmax, limits.vmax);
    return trackVelocity(now, past, target, feedForward(S, work, target), limits);
}

TrackStep followVelocity(SimStruct* S, Work& work, const AxisRecord& axis, const MoveLimits& limits, double target) {
    const KinematicState now = trackedState(axis);
    TrackStep step = stepTowardVelocity(S, work, axis, limits, target);
    work.chase = step.chase;
    const bool goesStraightOn = step.inTrack && !isAtRest(axis, target) && target * now.velocity > 0;
    if (const std::optional<double> overrun = goesStraightOn ? std::nullopt : limitOverrunFrom(axis, step.next, limits))
        step = trackPosition(now, pastOf(work, axis, false), *overrun - axis.basePosition, 0,
                             brakingLimitsFrom(axis, now, limits));
    return step;
}

TrackStep follow(SimStruct* S, Work& work, const AxisRecord& axis, const MoveLimits& limits, Mode mode) {
    switch (mode) {
    case Mode::Position: return followPosition(S, work, axis, limits);
    case Mode::Velocity: return followVelocity(S, work, axis, limits, input(S, In::Value));
    case Mode::JogPositive: return followVelocity(S, work, axis, limits, limits.vmax);
    case Mode::JogNegative: return followVelocity(S, work, axis, limits, -limits.vmax);
    default: {
        const KinematicState now = trackedState(axis);
        return {brakeToRest(now, brakingLimitsFrom(axis, now, limits)), false, {}};
    }
    }
}

// The displacement whose sum with the base position, as the axis forms it, lies at `position` or short of it in
// `direction`: the two may not add up to the position itself, and a limit passed by rounding is passed all the same.
double displacementNoFurtherThan(const AxisRecord& axis, double position, double direction) {
    double displacement = position - axis.basePosition;
    while (direction * (axis.basePosition + displacement - position) > 0)
        displacement = std::nextafter(displacement, -direction * kEndless);
    return displacement;
}

// A braking planned onto a software limit may still carry the set-point a little past it, by rounding or by a last
// step that brakes for only part of the step. Where the motion can come to rest within this step at the braking
// limits, short of the limit or on it within the axis's tolerance, it rests there instead, so that the limit is never
// passed; the rest is the end of that braking, so its positions show the motion that it reports.
KinematicState restingShortOfSoftwareLimit(const AxisRecord& axis, const KinematicState& now,
                                           const KinematicState& next, const MoveLimits& limits) {
    const double here = trackedPosition(axis);
    const double reached = axis.basePosition + next.position;
    const double direction = directionOf(reached - here);
    const std::optional<double> limit = softwareLimitToward(axis, direction);
    if (!limit || direction * (reached - *limit) <= 0 || direction * (here - *limit) > 0)
        return next;
    if (next.position == *limit - axis.basePosition)
        return {displacementNoFurtherThan(axis, *limit, direction), next.velocity, next.acceleration};
    PhaseList braking;
    const double stopping =
        GetDistance(now.velocity, 0, now.acceleration, 0, brakingLimitsFrom(axis, now, limits), &braking);
    const double rest = here + stopping;
    if (durationOf(braking) > limits.dt || direction * stopping < 0 ||
        direction * (rest - *limit) > positionTolerance(axis))
        return next;
    return {displacementNoFurtherThan(axis, direction * std::min(direction * rest, direction * *limit), direction), 0,
            0};
}

// The axis goes on from the velocity that it is handed, which may lie below its tolerance, and settles an acceleration
// that it is handed by a motion of its own. A track that ends so gives the axis back only where the step that the
// velocity carries it keeps the software limit ahead, and where the braking has taken back its acceleration; otherwise
// it brakes for one more step, onto the limit or to rest.
bool leavesMotionBehind(const AxisRecord& axis, const MoveLimits& limits) {
    const KinematicState now = trackedState(axis);
    if (hasJerkLimit(limits) && std::abs(now.acceleration) >= accelerationTolerance(axis))
        return true;
    const double direction = directionOf(now.velocity);
    const std::optional<double> limit = softwareLimitToward(axis, direction);
    return limit && direction * (trackedPosition(axis) + now.velocity * limits.dt - *limit) > 0;
}

// A coasting slot 2 reaches the drive only if nobody writes slot 1 in the next step.
void writeSlots(AxisRecord& axis, const KinematicState& next, double stepTime) {
    const int slot = planStartSlot(axis) + 1;
    axis.slots[slot] = slotOf(next);
    if (slot == 1)
        axis.slots[2] = {next.position + next.velocity * stepTime, next.velocity};
}

// The block takes the axis in every step in which it finds another owner there.
Outcome commandAxis(SimStruct* S, Work& work, AxisRecord& axis, Mode mode) {
    if (const int refusal = refusalOf(axis))
        return {.code = refusal};
    const std::optional<MotionLimits> limits = readLimits(S, axis);
    if (!limits || !hasValidReference(S, mode))
        return {.code = kErrInvalidParameter};

    if (!ownsChannel(axis, S)) {
        takeOverAborting(axis, S);
        beginMotion(axis, AxisState::DiscreteMotion, *limits);
    }
    const double stepTime = blkStepTime(S);
    const MoveLimits own = moveLimitsOf(axis, *limits, stepTime);
    const bool atRest = isAtRest(axis, trackedSlot(axis).velocity) && !leavesMotionBehind(axis, own);
    if (mode == Mode::Off && (axis.bufferedCommand || atRest)) {
        releaseAxis(axis, S);
        return {.active = true};
    }
    // A motion that another block left beyond what the block's jerk can take back in time is taken back at the least
    // jerk that keeps its velocity, within what the axis bears.
    const double axisJerk = axis.params.maxJerk > jerkTolerance(axis, stepTime) ? axis.params.maxJerk : kEndless;
    const MoveLimits limitsNow = keepingVelocity(trackedState(axis), own, axisJerk);
    const TrackStep step = follow(S, work, axis, limitsNow, mode);
    writeSlots(axis, restingShortOfSoftwareLimit(axis, trackedState(axis), step.next, limitsNow), stepTime);
    return {.inTrack = step.inTrack, .active = true};
}

Outcome track(SimStruct* S, AxisRecord& axis) {
    if (!stepsAgree(blkStepTime(S), axis.axisStepTime))
        return {.code = kErrStepMismatch};
    Work& work = workOf<Work>(S);
    const Mode mode = modeOf(S);
    recordValue(S, work, mode);
    if (mode != Mode::Position)
        work.targets.known = 0;
    if (mode != work.chaseMode)
        work.chase = {};
    work.chaseMode = mode;
    const Outcome outcome = mode != Mode::Off || ownsChannel(axis, S) ? commandAxis(S, work, axis, mode) : Outcome{};
    remember(work.setpoints, axis, axis.slots[0].displacement);
    return outcome;
}

void mdlOutputs(SimStruct* S) {
    Outcome outcome = {.code = kErrNoReference};
    if (AxisRecord* axis = passAxis(S, In::Axis, Out::Axis)) {
        withdrawOwnNotice(*axis, S);
        outcome = track(S, *axis);
        if (isError(outcome.code))
            releaseAxis(*axis, S);
    }

    setOutput(S, Out::InTrack, outcome.inTrack);
    setOutput(S, Out::Unused2, 0);
    setOutput(S, Out::Unused3, 0);
    setOutput(S, Out::Active, outcome.active);
    setOutput(S, Out::Error, isError(outcome.code));
    if (isError(outcome.code))
        setOutput(S, Out::ErrorID, outcome.code);
}

// With neither TrackPosition nor TrackVelocity the block tracks nothing.
constexpr InputDecl kInputs[] = {{"Axis"},
                                 {"Value"},
                                 {"TrackPosition"},
                                 {"TrackVelocity", kOption},
                                 {"JogPositive", kOption},
                                 {"JogNegative", kOption}};

constexpr const char* kOutputNames[] = {"Axis", "InTrack", "Unused2", "Unused3", "Active", "Error", "ErrorID"};

}  // namespace

extern const BlockType kTrack = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
