// QM_GroupTrack: every coordinate of an axes group follows a position or a velocity that may change in every step.
// The block takes a channel with a stream command, and then writes that channel's set-points itself.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "blocks/MC_COORD/clients/client.hpp"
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
    bool isStopped = false;  // the stop ramp has brought every coordinate to rest

    DoubleFifo<kHistoryLength> history;  // of the targets, each step's last coordinate first
    Mode recordedMode = Mode::Off;
    int recordedSteps = 0;  // in that mode, up to kHistoryLength

    std::array<TrackPast, kMaxCoords> past{};  // of each coordinate since the block follows it in this mode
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
    return trackPosition(stateOf(now, i), work.past[i], target, velocity, work.limits, Pursuit::RelativeToTarget);
}

TrackStep trackAxisApproach(const Work& work, const Reference& reference, const Sample& now, int i) {
    const auto limited = [&](double velocity) { return std::clamp(velocity, -work.limits.vmax, work.limits.vmax); };
    const double target = limited(reference.values[i]);
    const double acceleration =
        slopeOf(target - limited(earlierTarget(work, reference, i, now.n)), reference, work.limits);
    return trackVelocity(stateOf(now, i), work.past[i], target, acceleration, work.limits);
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

// True if every coordinate lies on its target.
bool follow(Work& work, const Reference& reference, StreamPlan& stream) {
    Sample& sample = stream.oneStepAhead;
    record(work, reference, sample.n);
    work.isStopped = false;
    bool inTrack = true;
    for (int i = 0; i < sample.n; ++i) {
        const TrackStep step = reference.mode == Mode::Position ? trackAxisPosition(work, reference, sample, i)
                                                                : trackAxisApproach(work, reference, sample, i);
        remember(work.past[i], sample.position(i), reference, i, step);
        setState(sample, i, step.next);
        setState(stream.twoStepsAhead, i, carriedOn(step.next, !step.inTrack, work.limits));
        inTrack = inTrack && step.inTrack;
    }
    return inTrack;
}

void rampDown(Work& work, StreamPlan& stream, const MoveLimits& limits) {
    work.recordedMode = Mode::Off;
    work.past = {};
    work.isStopped = brakeStream(stream, limits);
}

// The stream outlasts a command that has failed, until it is at rest. True if the block is in track.
bool feedStream(Work& work, AxesGroupRecord& group, StreamPlan& stream, const Reference& reference) {
    const Channel channel = channelOf(work);
    const GroupCommand* waiting = waitingCommand(group, channel);
    const bool stopWaits = waiting && waiting->word.isStop();
    const bool isFree = isUnderWay(work.client) && !stopWaits;
    // Should this block end, the group brakes the stream with these.
    keepStreamLimits(commandOf(group, channel).slot, work.limits);
    markStreamWritten(group, stream);
    if (isFree && reference.mode != Mode::Off)
        return follow(work, reference, stream);
    if (work.isStopped || (isFree && waiting))
        endStream(group, channel);
    else
        rampDown(work, stream, stopWaits ? brakingLimits(work.limits, *waiting, group.settings) : work.limits);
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
