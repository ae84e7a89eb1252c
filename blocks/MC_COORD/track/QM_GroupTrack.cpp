// QM_GroupTrack: every coordinate of an axes group follows a position or a velocity that may change in every step.
// The block takes a channel with a stream command, and then writes that channel's set-points itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_SINGLE/track/trackLaw.hpp"
#include "simulink/h/fifo.hpp"

namespace qor {
namespace {

enum class Param { Velocity, Acceleration, Jerk, CoordSystem, Superimposed, HistoryDepth };
enum class In { AxesGroup, Target, TrackPosition, TrackVelocity, Count };
enum class Out { AxesGroup, InTrack, CommandAborted, Busy, Active, Error, ErrorID, Count };

constexpr ParamDecl kParams[] = {{"Velocity"},    {"Acceleration"}, {"Jerk"},
                                 {"CoordSystem"}, {"Superimposed"}, {"HistoryDepth"}};

constexpr int kHistoryLength = 1600;
constexpr ClientRules kRules = {.runsInGroupStopping = true, .alwaysNotifies = true};

enum class Mode { Off, Position, Velocity };

struct Work {
    GroupClient client;
    MoveLimits limits;       // the last valid ones, which also end a track that fails
    double outerJerk = 0;    // the group's, up to which a coordinate found beyond the track's reach is taken back
    bool isStopped = false;  // the stop ramp has brought every coordinate to rest

    DoubleFifo<kHistoryLength> history;  // of the targets, each step's last coordinate first
    Mode recordedMode = Mode::Off;
    int recordedSteps = 0;  // in that mode, up to kHistoryLength

    std::array<TrackPast, kMaxCoords> past{};  // of each coordinate since the block follows it in this mode

    // Under a transform: the joints' positions of the sample before the one that the block writes from.
    std::array<double, kMaxCoords> jointsBefore{};
    bool knowsJointsBefore = false;
    // The track has failed where nothing along the tool's way kept the joints, and they brake themselves to rest.
    bool jointsHalt = false;
};

// What the block follows in this step.
struct Reference {
    Mode mode;
    std::span<const double> values;
    int depth;  // steps over which their slope is estimated; 0: not at all
};

Mode modeOf(SimStruct* S) {
    if (inputIsSet(S, In::TrackPosition))
        return Mode::Position;
    return inputIsSet(S, In::TrackVelocity) ? Mode::Velocity : Mode::Off;
}

Channel channelOf(const Work& work) {
    return work.client.request.word.superimposed ? Channel::Superimposed : Channel::Main;
}

// Settings

std::optional<MoveLimits> readLimits(SimStruct* S, const GroupSettings& settings) {
    const auto orDefault = [S](Param which, double standard) {
        const double value = param(S, which);
        return value != 0 ? value : standard;
    };
    const double velocity = orDefault(Param::Velocity, settings.groupMaxVelocity) * settings.groupVelocityFactor;
    const double acceleration =
        orDefault(Param::Acceleration, settings.groupMaxAcceleration) * settings.groupAccelerationFactor;
    const double jerk = std::max(orDefault(Param::Jerk, settings.groupMaxJerk) * settings.groupJerkFactor, 0.0);
    const bool valid = velocity >= velocityTolerance(settings) && velocity <= settings.groupMaxVelocity &&
                       acceleration >= accelerationTolerance(settings) &&
                       acceleration <= settings.groupMaxAcceleration && std::isfinite(jerk) &&
                       (!hasJerkLimit(settings) || jerk <= settings.groupMaxJerk);
    if (!valid)
        return std::nullopt;
    return MoveLimits{
        .vmax = velocity, .amax = acceleration, .dmax = acceleration, .jmax = jerk, .dt = settings.groupStep};
}

// False, with the old ones kept, if the dialog holds no valid limits.
bool takeLimits(SimStruct* S, Work& work, const GroupSettings& settings) {
    const std::optional<MoveLimits> limits = readLimits(S, settings);
    work.limits = limits.value_or(work.limits);
    work.outerJerk = hasJerkLimit(settings) ? settings.groupMaxJerk * settings.groupJerkFactor : kEndless;
    return limits.has_value();
}

// The dialog and the target are checked in every step in which they are followed.
int checkReference(const Work& work, const GroupSettings& settings, bool hasLimits, const Reference& reference) {
    if (!hasLimits)
        return kErrInvalidParameter;
    const int n = coordinateCount(settings, work.client.request.word.coordSystem);
    if (std::ssize(reference.values) < n || n * (int64_t{reference.depth} + 1) >= kHistoryLength)
        return kErrArraySize;
    return areFinite(reference.values.first(n)) ? kOk : kErrInvalidParameter;
}

int prepareRequest(SimStruct* S, Work& work, const GroupSettings& settings) {
    const double system = param(S, Param::CoordSystem);
    if (!(system >= static_cast<int>(CoordSystem::Acs) && system <= static_cast<int>(CoordSystem::Pcs)))
        return kErrInvalidParameter;
    work.client.request.word = {.kind = GroupCommandKind::Stream,
                                .bufferMode = BufferMode::Aborting,
                                .transitionMode = TransitionMode::Afresh,
                                .coordSystem = static_cast<CoordSystem>(toInt(system)),
                                .superimposed = param(S, Param::Superimposed) != 0};
    work.isStopped = false;
    work.recordedMode = Mode::Off;
    work.past = {};
    work.knowsJointsBefore = false;
    work.jointsHalt = false;
    return stepsAgree(blkStepTime(S), settings.groupStep) ? kOk : kErrStepMismatch;
}

// The stream

// The second sample is written again in the next step, unless another command starts from it.
KinematicState carriedOn(const KinematicState& state, bool keepsAcceleration, const MoveLimits& limits) {
    const KinematicState accelerated = advanced(state, 0, limits.dt);
    if (keepsAcceleration && std::abs(accelerated.velocity) <= std::max(limits.vmax, std::abs(state.velocity)))
        return accelerated;
    return advanced({state.position, state.velocity, 0}, 0, limits.dt);
}

// Positions and velocities do not mix in one estimate.
void record(Work& work, const Reference& reference, int n) {
    const bool sameMode = std::exchange(work.recordedMode, reference.mode) == reference.mode;
    if (!sameMode)
        work.past = {};
    work.recordedSteps = std::min((sameMode ? work.recordedSteps : 0) + 1, kHistoryLength);
    for (int i = n - 1; i >= 0; --i)
        blkFifoPush(work.history, reference.values[i]);
}

// The target of a coordinate `depth` steps ago. While there is none it is the present one, which gives no slope.
double earlierTarget(const Work& work, const Reference& reference, int i, int n) {
    return work.recordedSteps > reference.depth ? blkFifoPeek(work.history, -(reference.depth * n + i + 1))
                                                : reference.values[i];
}

double slopeOf(double change, const Reference& reference, const MoveLimits& limits) {
    return reference.depth > 0 ? change / (reference.depth * limits.dt) : 0;
}

TrackStep trackAxisPosition(const Work& work, const Reference& reference, const Sample& now, int i) {
    const double target = reference.values[i];
    const double velocity = slopeOf(target - earlierTarget(work, reference, i, now.n), reference, work.limits);
    const KinematicState state = stateOf(now, i);
    return trackPosition(state, work.past[i], target, velocity, keepingVelocity(state, work.limits, work.outerJerk),
                         Pursuit::RelativeToTarget);
}

TrackStep trackAxisApproach(const Work& work, const Reference& reference, const Sample& now, int i) {
    const auto limited = [&](double velocity) { return std::clamp(velocity, -work.limits.vmax, work.limits.vmax); };
    const double target = limited(reference.values[i]);
    const double acceleration =
        slopeOf(target - limited(earlierTarget(work, reference, i, now.n)), reference, work.limits);
    const KinematicState state = stateOf(now, i);
    return trackVelocity(state, work.past[i], target, acceleration,
                         keepingVelocity(state, work.limits, work.outerJerk));
}

// The coordinate's set-point of this step, and the position that it followed, join its past.
void remember(TrackPast& past, double setpoint, const Reference& reference, int i, const TrackStep& step) {
    past.chase = step.chase;
    past.setpoints = {setpoint, past.setpoints[0]};
    past.setpointsKnown = std::min(past.setpointsKnown + 1, 2);
    if (reference.mode == Mode::Position) {
        past.targets = {reference.values[i], past.targets[0]};
        past.targetsKnown = std::min(past.targetsKnown + 1, 2);
    }
}

// Joints under a transform

// Beside a singular pose of a transform a short way of the tool is a long way of a joint, so a step that keeps the
// block's limits may still ask a joint beyond its own. The step is then shortened toward a braking of the tool along
// its way, as far as the joints need, and the way of that braking is looked along, so that the track slows before the
// joints would have to: it falls behind its target there and catches up where the joints can follow again. Each
// sample is judged as the axes see it, by the rates that the transform gives and by the joints' positions differenced.
constexpr double kJointMargin = 0.98;  // of each joint's limits, for what the tool's next steps add to them
constexpr int kHalvings = 6;           // of the share of the law's step, between braking and the whole step
// Right beside a singular pose only a sliver of the law's step bears the joints; below the halvings the share is
// looked for in coarser cuts, down to this.
constexpr double kSmallestShare = 1e-7;
constexpr double kShareCut = 1.0 / 8;
// Beside a singular pose a joint's velocities at two samples may disagree with its way between them, which an axis fed
// both follows with a jolt; the disagreement is kept to a share of what the joint's acceleration makes of a step.
constexpr double kRateSlack = 0.2;   // of the lower acceleration × step²
constexpr double kRoundTrip = 1e-3;  // of the acceleration × step²: how far a joint may come back from the tool's pose
constexpr double kBranchSlack = 0.1;  // of a joint's way to rest: how far it may come back from there on its branch

// A superimposed track is judged by its joints where its offset adds to a main channel at rest, in MCS or PCS: the
// joints then see the point where the main channel stands moved by the offset. Beside a moving main channel the group
// holds such a track back until that motion has ended.
bool boundsJoints(const AxesGroupRecord& group, const Work& work) {
    const CoordSystem system = work.client.request.word.coordSystem;
    if (!group.kinCallback || system == CoordSystem::Acs)
        return false;
    if (channelOf(work) == Channel::Main)
        return !group.hasOffset;
    return group.mainState != MainState::Running;
}

// The joints that a sample of the track, `steps` ahead of the one it writes from, asks; or the transform's code.
int jointsOf(const AxesGroupRecord& group, CoordSystem system, const Sample& sample, int steps, Sample& joints) {
    const Sample machine = inMachineCoordinates(group, sample, system, 0, steps * group.settings.groupStep);
    joints = Sample{group.settings.nAxes};
    if (const int code = callTransform(group, MCC_KIN_M2A_ACC, machine.data(), joints.data()); isError(code))
        return code;
    return isFinite(joints) ? kOk : kErrNotReachable;
}

// Whether the joints keep their velocity and acceleration, as the axes check them.
bool ratesWithin(const AxesGroupRecord& group, const Sample& joints) {
    for (int i = 0; i < group.settings.nAxes; ++i) {
        const AxisRecord* axis = group.groupAxes[i];
        if (!axis)
            continue;
        const double gain = joints.velocity(i) < 0 ? -joints.acceleration(i) : joints.acceleration(i);
        if (!(std::abs(joints.velocity(i)) <= kJointMargin * axis->params.maxVelocityAppl &&
              gain <= kJointMargin * axis->params.maxAccelerationAppl &&
              -gain <= kJointMargin * axis->params.maxDecelerationAppl))
            return false;
    }
    return true;
}

// Whether three positions of the joints, the newest first, at these times, differenced keep each joint's velocity and
// its lower acceleration.
bool differencesWithin(const AxesGroupRecord& group, const std::array<Sample, 3>& joints,
                       const std::array<double, 3>& times) {
    const double newer = times[0] - times[1];
    const double older = times[1] - times[2];
    if (!(newer > 0 && older > 0))
        return true;
    for (int i = 0; i < group.settings.nAxes; ++i) {
        const AxisRecord* axis = group.groupAxes[i];
        if (!axis)
            continue;
        const double velocity = (joints[0].position(i) - joints[1].position(i)) / newer;
        const double before = (joints[1].position(i) - joints[2].position(i)) / older;
        const double acceleration = 2 * (velocity - before) / (newer + older);
        const double bound = std::min(axis->params.maxAccelerationAppl, axis->params.maxDecelerationAppl);
        if (!(std::abs(velocity) <= kJointMargin * axis->params.maxVelocityAppl &&
              std::abs(acceleration) <= kJointMargin * bound))
            return false;
    }
    return true;
}

// Whether joints `next` follow `now`, and the positions `before` it, within every joint's limits.
bool jointsFollow(const AxesGroupRecord& group, const double* before, const Sample& now, const Sample& next) {
    const double dt = group.settings.groupStep;
    for (int i = 0; i < group.settings.nAxes; ++i) {
        const AxisRecord* axis = group.groupAxes[i];
        if (!axis)
            continue;
        const double velocity = kJointMargin * axis->params.maxVelocityAppl;
        const double speedingUp = kJointMargin * axis->params.maxAccelerationAppl;
        const double braking = kJointMargin * axis->params.maxDecelerationAppl;
        const double way = next.position(i) - now.position(i);
        const double bend = way - (now.position(i) - before[i]);
        const bool keeps = std::abs(way) <= velocity * dt &&
                           std::abs(bend) <= std::min(speedingUp, braking) * dt * dt &&
                           std::abs(next.velocity(i) - now.velocity(i)) <= std::max(speedingUp, braking) * dt &&
                           std::abs(way - now.velocity(i) * dt) <= std::max(speedingUp, braking) * dt * dt / 2 &&
                           std::abs(way - (now.velocity(i) + next.velocity(i)) * dt / 2) <=
                               kRateSlack * std::min(speedingUp, braking) * dt * dt;
        if (!keeps)
            return false;
    }
    return ratesWithin(group, next);
}

// The step of the track: the sample it writes, the one carried on after it, and whether each coordinate is on target.
struct TrackSamples {
    Sample next;
    Sample carried;
    std::array<bool, kMaxCoords> onTarget{};
};

TrackSamples carriedOn(TrackSamples step, const MoveLimits& limits) {
    step.carried = step.next;
    for (int i = 0; i < step.next.n; ++i)
        setState(step.carried, i, carriedOn(stateOf(step.next, i), !step.onTarget[i], limits));
    return step;
}

// `share` of the way from the braking step to the law's; no coordinate lies on its target unless the whole is taken.
TrackSamples between(const TrackSamples& braking, const TrackSamples& wanted, double share, const MoveLimits& limits) {
    if (share == 1)
        return wanted;
    TrackSamples step = braking;
    Sample& next = step.next;
    const Sample& toward = wanted.next;
    for (int i = 0; i < next.n; ++i) {
        next.position(i) += share * (toward.position(i) - next.position(i));
        next.velocity(i) += share * (toward.velocity(i) - next.velocity(i));
        next.acceleration(i) += share * (toward.acceleration(i) - next.acceleration(i));
    }
    return carriedOn(step, limits);
}

// The braking by which the joints are judged: every coordinate in proportion, so that the tool keeps its way, at the
// block's deceleration, but never faster than the joint slowest to brake would give up its whole velocity. Beside a
// singular pose the tool's deceleration is a joint's many times over, so a braking at the block's own would throw it.
struct Braking {
    double speed = 0;         // of the fastest coordinate
    double settling = 0;      // the time over which the speed falls by its own size, or more
    double deceleration = 0;  // of the fastest coordinate, above settling × deceleration
};

Braking brakingFrom(const AxesGroupRecord& group, const Sample& state, const MoveLimits& limits) {
    Braking braking{.deceleration = limits.dmax};
    for (int i = 0; i < state.n; ++i)
        braking.speed = std::max(braking.speed, std::abs(state.velocity(i)));
    for (int i = 0; i < group.settings.nAxes; ++i)
        if (const AxisRecord* axis = group.groupAxes[i])
            braking.settling =
                std::max(braking.settling, axis->params.maxVelocityAppl / std::min(axis->params.maxAccelerationAppl,
                                                                                   axis->params.maxDecelerationAppl));
    return braking;
}

double decelerationAt(const Braking& braking, double speed) {
    return std::min(braking.deceleration, speed / braking.settling);
}

// Of the fastest coordinate, from `speed` to rest.
double wayToRest(const Braking& braking, double speed) {
    const double slow = braking.deceleration * braking.settling;
    return speed > slow ? (square(speed) - square(slow)) / (2 * braking.deceleration) + slow * braking.settling
                        : speed * braking.settling;
}

// From the braking's speed down to `speed`, which is not 0.
double timeTo(const Braking& braking, double speed) {
    const double slow = braking.deceleration * braking.settling;
    const double fast = std::max(braking.speed - std::max(speed, slow), 0.0) / braking.deceleration;
    return fast + braking.settling * std::log(std::min(braking.speed, slow) / std::min(speed, slow));
}

// Where the braking from `state` has come down to `share` of its speed, with the velocity and the acceleration it has
// there. It is taken to begin a step later, so its way is rather longer than the step's.
Sample brakingPoint(const Sample& state, const Braking& braking, double share, const MoveLimits& limits) {
    Sample point = state;
    if (braking.speed == 0)
        return point;
    const double speed = share * braking.speed;
    const double way = wayToRest(braking, braking.speed) - wayToRest(braking, speed);
    const double deceleration = decelerationAt(braking, speed > 0 ? speed : braking.speed * 1e-9);
    for (int i = 0; i < state.n; ++i) {
        const double direction = state.velocity(i) / braking.speed;
        point.position(i) += state.velocity(i) * limits.dt + direction * way;
        point.velocity(i) = direction * speed;
        point.acceleration(i) = -direction * deceleration;
    }
    return point;
}

// Its first step, within the block's jerk.
Sample brakingStep(const Sample& state, const Braking& braking, const MoveLimits& limits) {
    Sample next = state;
    const double dt = limits.dt;
    const double deceleration = decelerationAt(braking, braking.speed);
    for (int i = 0; i < state.n; ++i) {
        double acceleration = braking.speed == 0 ? 0 : -state.velocity(i) / braking.speed * deceleration;
        if (hasJerkLimit(limits))
            acceleration = std::clamp(acceleration, state.acceleration(i) - limits.jmax * dt,
                                      state.acceleration(i) + limits.jmax * dt);
        setState(next, i,
                 {state.position(i) + state.velocity(i) * dt + acceleration * dt * dt / 2,
                  state.velocity(i) + acceleration * dt, acceleration});
    }
    return next;
}

// Under a jerk limit the braking begins only once the acceleration has been taken back, which carries the track on
// meanwhile: as far as that takes every coordinate at the jerk limit, with its acceleration falling evenly, and then
// while the braking's own acceleration comes in.
Sample afterTakingBack(const Sample& state, const MoveLimits& limits) {
    Sample taken = state;
    if (!hasJerkLimit(limits))
        return taken;
    double time = 0;
    for (int i = 0; i < state.n; ++i)
        time = std::max(time, std::abs(state.acceleration(i)) / limits.jmax);
    // The braking's own acceleration comes in at the jerk limit too, which costs half its time at the speed reached.
    const double comingIn = limits.dmax / limits.jmax / 2;
    for (int i = 0; i < state.n; ++i) {
        const double velocity = state.velocity(i) + state.acceleration(i) * time / 2;
        setState(taken, i,
                 {state.position(i) + state.velocity(i) * time + state.acceleration(i) * time * time / 3 +
                      velocity * comingIn,
                  velocity, 0});
    }
    return taken;
}

// Whether the track can still come to rest from `state` on a way that the transform carries, within what the joints
// bear, looked at as its speed falls by even parts: by the rates that the transform gives there, and by the joints'
// positions differenced between the parts, which also sees a joint that turns fast between two of them.
bool canComeToRest(const AxesGroupRecord& group, CoordSystem system, const Sample& now, const MoveLimits& limits) {
    constexpr int kLooks = 8;
    const Sample state = afterTakingBack(now, limits);
    const Braking braking = brakingFrom(group, state, limits);
    std::array<Sample, 3> joints;  // at the last three parts, the newest first
    std::array<double, 3> times{};
    for (int look = 0; look <= kLooks; ++look) {
        const double share = 1 - static_cast<double>(look) / kLooks;
        std::rotate(joints.rbegin(), joints.rbegin() + 1, joints.rend());
        std::rotate(times.rbegin(), times.rbegin() + 1, times.rend());
        if (jointsOf(group, system, brakingPoint(state, braking, share, limits), 1, joints[0]) ||
            !ratesWithin(group, joints[0]))
            return false;
        // Rest itself comes only in the end.
        times[0] = share > 0 ? timeTo(braking, share * braking.speed) : times[1];
        if (look >= 2 && !differencesWithin(group, joints, times))
            return false;
    }
    return true;
}

// Whether the joints, each braking from `joints` at its own deceleration, would come to rest at a pose that the
// transform leads back to the same joints. Beside a singular pose that the tool's braking cannot see (the planar arm a
// hair from stretched, whose transform gives no rates within its singular band) a joint may run so fast toward it that
// it can no longer stop short of it, and past it the transform leads the tool's pose onto the other branch.
bool jointsRestOnTheirBranch(const AxesGroupRecord& group, const Sample& joints) {
    Sample rest{group.settings.nAxes};
    for (int i = 0; i < rest.n; ++i) {
        rest.position(i) = joints.position(i);
        if (const AxisRecord* axis = group.groupAxes[i]) {
            const double braking =
                kJointMargin * std::min(axis->params.maxAccelerationAppl, axis->params.maxDecelerationAppl);
            rest.position(i) += joints.velocity(i) * std::abs(joints.velocity(i)) / (2 * braking);
        }
    }
    // Joints that brake each by itself may part from every pose, as coupled ones do (cables); that tells nothing of a
    // branch. A transform takes its branch from the joints it converts, so it is led back onto theirs before the way
    // back.
    Sample machine{group.settings.nCoords};
    Sample onTheirBranch{group.settings.nCoords};
    Sample back{group.settings.nAxes};
    const bool hasPose =
        !isError(callTransform(group, MCC_KIN_A2M_POS, rest.data(), machine.data())) && isFinite(machine);
    if (isError(callTransform(group, MCC_KIN_A2M_POS, joints.data(), onTheirBranch.data())))
        return false;
    if (!hasPose)
        return true;
    if (isError(callTransform(group, MCC_KIN_M2A_POS, machine.data(), back.data())) || !isFinite(back))
        return false;
    const double dt = group.settings.groupStep;
    for (int i = 0; i < rest.n; ++i)
        if (const AxisRecord* axis = group.groupAxes[i]) {
            const double way = std::abs(rest.position(i) - joints.position(i));
            const double rounding = kRoundTrip * axis->params.maxAccelerationAppl * dt * dt;
            if (!(std::abs(back.position(i) - rest.position(i)) <= kBranchSlack * way + rounding))
                return false;
        }
    return true;
}

// What the joints make of one candidate step: the transform's code, and whether they keep their limits in both samples.
struct JointJudgement {
    int code = kOk;
    bool keeps = false;
};

// How far a candidate step is looked along: at the step alone, also at where the joints would come to rest braking
// by themselves, or also along the tool's braking to rest.
enum class Looks { OnlyAtTheStep, AtTheJointsRest, AlsoAtRest };

JointJudgement judgeJoints(const AxesGroupRecord& group, CoordSystem system, const double* before,
                           const Sample& jointsNow, const TrackSamples& step, const MoveLimits& limits,
                           Looks looks = Looks::AlsoAtRest) {
    Sample next;
    Sample carried;
    JointJudgement judgement;
    if ((judgement.code = jointsOf(group, system, step.next, 1, next)))
        return judgement;
    if (!jointsFollow(group, before, jointsNow, next))
        return judgement;
    if ((judgement.code = jointsOf(group, system, step.carried, 2, carried)))
        return judgement;
    judgement.keeps = jointsFollow(group, jointsNow.data(), next, carried) &&
                      (looks == Looks::OnlyAtTheStep || jointsRestOnTheirBranch(group, carried)) &&
                      (looks != Looks::AlsoAtRest || canComeToRest(group, system, step.next, limits));
    return judgement;
}

// How hard the joints may brake themselves: as the tool brakes within the block's limits while the track goes on, or,
// once the track has failed, as hard as each joint bears, the tool then stopping harder than the block brakes.
enum class JointBraking { WithinTheBlock, AsHardAsTheJointsBear };

// Where no step of the tool along its way bears the joints, the joints themselves give up their velocities by one
// common factor, which keeps the tool's direction to first order, each within its own acceleration both as the axes
// check it (against the velocity they were sent) and as their positions differenced show it. Braking as hard as they
// bear, each joint takes its own least factor instead, so that one that is close to rest stops at once and the others
// follow within their limits. The tool's samples are where those joints put it. Empty where no factor keeps every
// joint, or where the transform cannot carry them back.
std::optional<TrackSamples> brakingOfTheJoints(const AxesGroupRecord& group, CoordSystem system, const double* before,
                                               const Sample& now, const Sample& jointsNow, const MoveLimits& limits,
                                               JointBraking how = JointBraking::WithinTheBlock) {
    const double dt = group.settings.groupStep;
    // Each joint's own least factor, and the most that it bears.
    std::array<double, kMaxCoords> least{};
    std::array<double, kMaxCoords> most{};
    most.fill(1);
    for (int i = 0; i < jointsNow.n; ++i) {
        const AxisRecord* axis = group.groupAxes[i];
        if (!axis)
            continue;
        const double velocity = jointsNow.velocity(i);
        const double shown = (jointsNow.position(i) - before[i]) / dt;
        const double change =
            kJointMargin * std::min(axis->params.maxAccelerationAppl, axis->params.maxDecelerationAppl) * dt;
        if (velocity == 0) {
            if (!(std::abs(shown) <= change))
                return std::nullopt;
            continue;
        }
        // Factor f: the velocity sent changes by (1 - f) v, the differenced one by (1 + f) v / 2 - shown.
        const double first = (shown - change - velocity / 2) / (velocity / 2);
        const double second = (shown + change - velocity / 2) / (velocity / 2);
        least[i] = std::max({0.0, 1 - change / std::abs(velocity), std::min(first, second)});
        most[i] = std::min(
            {1.0, std::max(first, second), 2 * kJointMargin * axis->params.maxVelocityAppl / std::abs(velocity) - 1});
        if (!(least[i] <= most[i]))
            return std::nullopt;
    }
    // Within the block one factor serves every joint, so that the tool keeps its direction.
    std::array<double, kMaxCoords> factors = least;
    if (how == JointBraking::WithinTheBlock) {
        const double common = *std::max_element(least.begin(), least.begin() + jointsNow.n);
        if (!(common <= *std::min_element(most.begin(), most.begin() + jointsNow.n)))
            return std::nullopt;
        factors.fill(common);
    }
    const auto braked = [&](const Sample& joints) {
        Sample next = joints;
        for (int i = 0; i < joints.n; ++i) {
            next.position(i) += (1 + factors[i]) / 2 * joints.velocity(i) * dt;
            next.velocity(i) = factors[i] * joints.velocity(i);
            next.acceleration(i) = (factors[i] - 1) * joints.velocity(i) / dt;
            next.fourth(i) = 0;
        }
        return next;
    };
    const Sample joints[] = {braked(jointsNow), braked(braked(jointsNow))};
    TrackSamples step;
    Sample* tool[] = {&step.next, &step.carried};
    for (int k = 0; k < 2; ++k) {
        Sample& machine = *tool[k];
        machine = Sample{group.settings.nCoords};
        if (isError(callTransform(group, MCC_KIN_A2M_ACC, joints[k].data(), machine.data())) || !isFinite(machine))
            return std::nullopt;
        if (system == CoordSystem::Pcs)
            mcMcsToPcs(machine.n, group.settings.nLinear, (k + 1) * dt, group.pcsFrame, machine.data(), machine.data());
    }
    // Beside a pose where the joints tell the tool's rates only roughly, their braking may ask the tool to run faster
    // than it does, or to brake harder than the block; the track does not take that while it goes on. Braking as hard
    // as the joints bear, it takes the tool's rates that lead the group back to the same joints' velocities.
    const bool withinTheBlock = how == JointBraking::WithinTheBlock;
    for (const Sample* machine : tool)
        for (int i = 0; i < machine->n; ++i)
            if (withinTheBlock &&
                !(std::abs(machine->velocity(i)) <= std::max(std::abs(now.velocity(i)), limits.vmax) &&
                  std::abs(machine->acceleration(i)) <= std::max(std::abs(now.acceleration(i)), limits.dmax)))
                return std::nullopt;
    // Beside a pose where the joints do not tell the tool's rates, the tool's pose may belong to other joints than
    // those it was made of; such samples would throw the joints, and they are not taken.
    for (int k = 0; k < 2; ++k) {
        Sample back;
        if (jointsOf(group, system, *tool[k], k + 1, back))
            return std::nullopt;
        for (int i = 0; i < back.n; ++i)
            if (const AxisRecord* axis = group.groupAxes[i])
                if (!(std::abs(back.position(i) - joints[k].position(i)) <=
                          kRoundTrip * axis->params.maxAccelerationAppl * dt * dt &&
                      (withinTheBlock ||
                       std::abs(back.velocity(i) - joints[k].velocity(i)) <=
                           (1 - kJointMargin) *
                               std::min(axis->params.maxAccelerationAppl, axis->params.maxDecelerationAppl) * dt)))
                    return std::nullopt;
    }
    return step;
}

// The joints stopped within one step, each within its own acceleration as the axes check it and as its differenced
// positions show it, and the tool at rest where they put it. Beside a singular pose where the tool's rates that the
// transform gives no longer tell the joints' motion, it is the one way left that no joint passes its limits; the tool
// then stops harder than the block brakes, and the track fails. Empty where a joint cannot stop so.
std::optional<TrackSamples> haltOfTheJoints(const AxesGroupRecord& group, CoordSystem system, const double* before,
                                            const Sample& jointsNow) {
    const double dt = group.settings.groupStep;
    Sample halted = jointsNow;
    for (int i = 0; i < jointsNow.n; ++i) {
        const double velocity = jointsNow.velocity(i);
        if (const AxisRecord* axis = group.groupAxes[i]) {
            const double shown = (jointsNow.position(i) - before[i]) / dt;
            const double change =
                kJointMargin * std::min(axis->params.maxAccelerationAppl, axis->params.maxDecelerationAppl) * dt;
            // The velocity sent falls by all of it, the differenced one to its half.
            if (!(std::abs(velocity) <= change && std::abs(velocity / 2 - shown) <= change))
                return std::nullopt;
        }
        halted.position(i) += velocity / 2 * dt;
        halted.velocity(i) = 0;
        halted.acceleration(i) = 0;
        halted.fourth(i) = 0;
    }
    TrackSamples step;
    step.next = Sample{group.settings.nCoords};
    if (isError(callTransform(group, MCC_KIN_A2M_POS, halted.data(), step.next.data())) || !isFinite(step.next))
        return std::nullopt;
    for (int i = 0; i < step.next.n; ++i) {
        step.next.velocity(i) = 0;
        step.next.acceleration(i) = 0;
    }
    if (system == CoordSystem::Pcs)
        mcMcsToPcs(step.next.n, group.settings.nLinear, dt, group.pcsFrame, step.next.data(), step.next.data());
    step.carried = step.next;
    Sample back;
    if (jointsOf(group, system, step.next, 1, back))
        return std::nullopt;
    for (int i = 0; i < back.n; ++i)
        if (const AxisRecord* axis = group.groupAxes[i])
            if (!(std::abs(back.position(i) - halted.position(i)) <=
                  kRoundTrip * axis->params.maxAccelerationAppl * dt * dt))
                return std::nullopt;
    return step;
}

// The largest share of the law's step that the joints bear, found by halving and then by coarser cuts; where none
// does, a braking that they bear.
TrackSamples keepJoints(Work& work, const AxesGroupRecord& group, const Sample& now, const TrackSamples& wanted,
                        int& code) {
    const CoordSystem system = work.client.request.word.coordSystem;
    const double dt = group.settings.groupStep;
    Sample jointsNow;
    if ((code = jointsOf(group, system, now, 0, jointsNow)))
        return wanted;
    std::array<double, kMaxCoords> before = work.jointsBefore;
    if (!work.knowsJointsBefore)
        for (int i = 0; i < jointsNow.n; ++i)
            before[i] = jointsNow.position(i) - jointsNow.velocity(i) * dt;
    work.jointsBefore = {};
    std::copy_n(jointsNow.positions(), jointsNow.n, work.jointsBefore.begin());
    work.knowsJointsBefore = true;

    // Once the joints brake themselves, the tool's samples carry their hard braking, which no law of the tool takes
    // on from; so they go on braking until they rest.
    if (work.jointsHalt) {
        if (const std::optional<TrackSamples> hard = brakingOfTheJoints(
                group, system, before.data(), now, jointsNow, work.limits, JointBraking::AsHardAsTheJointsBear))
            return *hard;
    }
    const JointJudgement whole = judgeJoints(group, system, before.data(), jointsNow, wanted, work.limits);
    if (whole.keeps)
        return wanted;
    TrackSamples braking = wanted;
    braking.next = brakingStep(now, brakingFrom(group, now, work.limits), work.limits);
    braking.onTarget = {};
    braking = carriedOn(braking, work.limits);
    double bears = 0;
    double fails = 1;
    for (int halving = 0; halving < kHalvings; ++halving) {
        const double share = (bears + fails) / 2;
        if (judgeJoints(group, system, before.data(), jointsNow, between(braking, wanted, share, work.limits),
                        work.limits)
                .keeps)
            bears = share;
        else
            fails = share;
    }
    // A step that leaves what the transform carries fails the track only where the track stands: under way, it brakes
    // to rest first, and at the edge of what the transform carries it comes to rest. The track then fails as
    // unreachable whatever the transform calls it; the group, which never sees that step, keeps no code of it.
    if (isAtRest(group.settings, now) && isError(whole.code))
        code = kErrNotReachable;
    for (double share = std::ldexp(1.0, -kHalvings) * kShareCut; bears == 0 && share >= kSmallestShare;
         share *= kShareCut)
        if (judgeJoints(group, system, before.data(), jointsNow, between(braking, wanted, share, work.limits),
                        work.limits)
                .keeps)
            bears = share;
    TrackSamples chosen = between(braking, wanted, bears, work.limits);
    // Where no share of the law's step bears, the track brakes at the block's own deceleration as far as the joints
    // bear that in this step; else it brakes softly where that comes to rest within what they bear, and only where
    // neither does it keeps its velocity, which would carry it on past its target.
    if (bears == 0) {
        TrackSamples harder = braking;
        TrackSamples steady = braking;
        for (int i = 0; i < now.n; ++i) {
            setState(harder.next, i, brakeToRest(stateOf(now, i), work.limits));
            setState(steady.next, i, carriedOn(stateOf(now, i), false, work.limits));
        }
        harder = carriedOn(harder, work.limits);
        steady = carriedOn(steady, work.limits);
        const auto keeps = [&](const TrackSamples& step, Looks looks) {
            return judgeJoints(group, system, before.data(), jointsNow, step, work.limits, looks).keeps;
        };
        if (keeps(harder, Looks::AtTheJointsRest))
            chosen = harder;
        else if (keeps(braking, Looks::AlsoAtRest))
            chosen = braking;
        else if (keeps(steady, Looks::AtTheJointsRest))
            chosen = steady;
        else if (!keeps(braking, Looks::AtTheJointsRest)) {
            // Nothing along the tool's way keeps the joints: they brake themselves, or, where even that fails, the
            // track ends here rather than send a sample that would trip one, with the joints stopped where they can
            // stop within this step.
            const std::optional<TrackSamples> joints =
                brakingOfTheJoints(group, system, before.data(), now, jointsNow, work.limits);
            if (joints)
                chosen = *joints;
            else if (const std::optional<TrackSamples> halt = haltOfTheJoints(group, system, before.data(), jointsNow))
                chosen = *halt;
            else if (const std::optional<TrackSamples> hard =
                         brakingOfTheJoints(group, system, before.data(), now, jointsNow, work.limits,
                                            JointBraking::AsHardAsTheJointsBear)) {
                chosen = *hard;
                work.jointsHalt = true;
            }
            if (!joints && !isError(code))
                code = kErrNotReachable;
        }
    }
    // The transform remembers where it sent the joints last, and the group converts the chosen samples after it. The
    // judgement above has led it along other ways, where a roll beside a straight wrist may have wound on by a turn; so
    // it is set back onto the joints where they stand before it is led to the chosen sample, or the group would find
    // that sample a turn away from them.
    Sample machine{group.settings.nCoords};
    callTransform(group, MCC_KIN_A2M_POS, jointsNow.data(), machine.data());
    Sample joints;
    jointsOf(group, system, chosen.next, 1, joints);
    return chosen;
}

// Whether the joints stand in both samples where they stand now. Beside a singular pose a tool at rest may still
// turn a joint (the Arm's wrist a hair from straight turns its two rolls against each other), and a ramp that ended
// there would stop that joint within a step.
bool jointsStand(const AxesGroupRecord& group, CoordSystem system, const Sample& now, const TrackSamples& step) {
    const Sample* samples[] = {&now, &step.next, &step.carried};
    std::array<Sample, 3> joints;
    for (int k = 0; k < 3; ++k) {
        const Sample machine = inMachineCoordinates(group, *samples[k], system, 0, k * group.settings.groupStep);
        joints[k] = Sample{group.settings.nAxes};
        if (isError(callTransform(group, MCC_KIN_M2A_POS, machine.data(), joints[k].data())) || !isFinite(joints[k]))
            return true;  // what the transform cannot carry is judged before the sample is sent
    }
    const double dt = group.settings.groupStep;
    for (int k = 1; k < 3; ++k)
        for (int i = 0; i < group.settings.nAxes; ++i)
            if (const AxisRecord* axis = group.groupAxes[i])
                if (!(std::abs(joints[k].position(i) - joints[0].position(i)) <=
                      kRoundTrip * axis->params.maxAccelerationAppl * dt * dt))
                    return false;
    return true;
}

// Positions of the track's coordinates are taken from the stream into machine coordinates by adding `base`, the point
// beneath the offset of a superimposed track (nothing for a main one), and back.
void moveBy(Sample& sample, const std::array<double, kMaxCoords>& base, double sign) {
    for (int i = 0; i < sample.n; ++i)
        sample.position(i) += sign * base[i];
}

void moveBy(TrackSamples& step, const std::array<double, kMaxCoords>& base, double sign) {
    moveBy(step.next, base, sign);
    moveBy(step.carried, base, sign);
}

// Where the main channel stands beneath the offset: the group has made the sum of both its sample one step ahead, and
// the stream's sample one step ahead is the offset in it.
std::array<double, kMaxCoords> pointBeneath(const AxesGroupRecord& group, const Work& work, const Sample& now) {
    std::array<double, kMaxCoords> base{};
    if (channelOf(work) == Channel::Main)
        return base;
    const Sample sum = sampleIn(group, work.client.request.word.coordSystem, 1);
    for (int i = 0; i < now.n; ++i)
        base[i] = sum.position(i) - now.position(i);
    return base;
}

// The step of the track as the joints bear it, in the stream's coordinates.
TrackSamples keepJointsOfTheSum(Work& work, const AxesGroupRecord& group, const Sample& now, const TrackSamples& wanted,
                                int& code) {
    const std::array<double, kMaxCoords> base = pointBeneath(group, work, now);
    Sample there = now;
    TrackSamples step = wanted;
    moveBy(there, base, 1);
    moveBy(step, base, 1);
    TrackSamples chosen = keepJoints(work, group, there, step, code);
    moveBy(chosen, base, -1);
    return chosen;
}

// True if every coordinate lies on its target.
bool follow(Work& work, const AxesGroupRecord& group, const Reference& reference, StreamPlan& stream) {
    const Sample now = stream.oneStepAhead;
    record(work, reference, now.n);
    work.isStopped = false;
    TrackSamples wanted{now, now};
    for (int i = 0; i < now.n; ++i) {
        const TrackStep step = reference.mode == Mode::Position ? trackAxisPosition(work, reference, now, i)
                                                                : trackAxisApproach(work, reference, now, i);
        remember(work.past[i], now.position(i), reference, i, step);
        setState(wanted.next, i, step.next);
        wanted.onTarget[i] = step.inTrack;
    }
    wanted = carriedOn(wanted, work.limits);
    int code = kOk;
    const TrackSamples chosen = boundsJoints(group, work) ? keepJointsOfTheSum(work, group, now, wanted, code) : wanted;
    if (isError(code))
        failCommand(work.client, code);
    stream.oneStepAhead = chosen.next;
    stream.twoStepsAhead = chosen.carried;
    return !isError(code) && std::all_of(chosen.onTarget.begin(), chosen.onTarget.begin() + now.n,
                                         [](bool onTarget) { return onTarget; });
}

bool samePositions(const Sample& a, const Sample& b) {
    return std::equal(a.positions(), a.positions() + a.n, b.positions());
}

// Under a transform the ramp is judged by the joints as a step of the track is, and is softened where they need it; the
// track has stopped only once the ramp itself has.
void rampDown(Work& work, const AxesGroupRecord& group, StreamPlan& stream, const MoveLimits& limits) {
    work.recordedMode = Mode::Off;
    work.past = {};
    const Sample now = stream.oneStepAhead;
    work.isStopped = brakeStream(stream, limits);
    if (!boundsJoints(group, work)) {
        work.knowsJointsBefore = false;
        return;
    }
    const TrackSamples ramp{stream.oneStepAhead, stream.twoStepsAhead};
    int code = kOk;  // the ramp goes on whatever the transform says of it
    const TrackSamples chosen = keepJointsOfTheSum(work, group, now, ramp, code);
    const bool asRamped = samePositions(chosen.next, ramp.next) && samePositions(chosen.carried, ramp.carried);
    const bool toolRests = isAtRest(group.settings, chosen.next) && isAtRest(group.settings, chosen.carried);
    const std::array<double, kMaxCoords> base = pointBeneath(group, work, now);
    Sample there = now;
    TrackSamples sent = chosen;
    moveBy(there, base, 1);
    moveBy(sent, base, 1);
    const CoordSystem system = work.client.request.word.coordSystem;
    work.isStopped =
        (asRamped ? work.isStopped : work.jointsHalt && toolRests) && jointsStand(group, system, there, sent);
    Sample joints;  // the transform remembers where it sent the joints last
    jointsOf(group, system, sent.next, 1, joints);
    stream.oneStepAhead = chosen.next;
    stream.twoStepsAhead = chosen.carried;
}

// The stream outlasts a command that has failed, until it is at rest. True if the block is in track.
bool feedStream(Work& work, AxesGroupRecord& group, StreamPlan& stream, const Reference& reference) {
    const Channel channel = channelOf(work);
    const GroupCommand* waiting = waitingCommand(group, channel);
    const bool stopWaits = waiting && waiting->word.isStop();
    const bool isFree = isUnderWay(work.client) && !stopWaits;
    work.limits = sharedLimits(group, channel, work.limits);
    // Should this block end, the group brakes the stream with these.
    keepStreamLimits(commandOf(group, channel).slot, stream, work.limits);
    markStreamWritten(group, stream);
    if (isFree && reference.mode != Mode::Off)
        return follow(work, group, reference, stream);
    // Under a transform the joints may still turn where the tool rests: the ramp tells when they stand.
    const bool takesOver =
        isFree && waiting && !boundsJoints(group, work) && takesOverInMotion(group, stream, *waiting);
    if (work.isStopped || takesOver)
        endStream(group, channel);
    else
        rampDown(work, group, stream,
                 stopWaits ? sharedLimits(group, channel, brakingLimits(work.limits, *waiting, group.settings))
                           : work.limits);
    return false;
}

void writeOutputs(SimStruct* S, const CommandStatus& status, bool inTrack) {
    setOutput(S, Out::InTrack, inTrack);
    setOutput(S, Out::CommandAborted, status.commandAborted);
    setOutput(S, Out::Busy, status.busy);
    setOutput(S, Out::Active, status.active);
    setOutput(S, Out::Error, status.error);
    setOutput(S, Out::ErrorID, status.errorId);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    GroupClient& client = work.client;
    const Mode mode = modeOf(S);
    const bool enabled = mode != Mode::Off;
    const std::optional<ArrayView> target = readArraySignal(input(S, In::Target));
    AxesGroupRecord* group = passGroup(S);
    if (!group || (!target && client.phase == CommandPhase::Idle)) {
        writeOutputs(S, statusWithoutReference(enabled ? 1 : 0), false);
        return;
    }
    const Reference reference{mode, target.value_or(ArrayView{}).values,
                              std::max(toInt(param(S, Param::HistoryDepth)), 0)};
    const bool hasLimits = takeLimits(S, work, group->settings);

    superviseClient(client, *group, S, kRules);
    int code = kOk;
    if (startsNow(client, enabled) && startClient(client, *group, kRules))
        code = prepareRequest(S, work, group->settings);
    if (!isError(code) && enabled && isUnderWay(client))
        code = target ? checkReference(work, group->settings, hasLimits, reference) : kErrNoReference;
    if (isError(code))
        failCommand(client, code);
    queueRequest(client, *group, S, kRules);

    StreamPlan* stream = runningStream(*group, S, channelOf(work));
    const bool inTrack = stream && feedStream(work, *group, *stream, reference);
    writeOutputs(S, statusOf(client), inTrack);
    rearm(client, enabled || stream);
}

// With neither TrackPosition nor TrackVelocity the block tracks nothing.
constexpr InputDecl kInputs[] = {{"AxesGroup"}, {"Target"}, {"TrackPosition"}, {"TrackVelocity", kOption}};

constexpr const char* kOutputNames[] = {"AxesGroup", "InTrack", "CommandAborted", "Busy", "Active", "Error", "ErrorID"};

}  // namespace

extern const BlockType kGroupTrack = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
