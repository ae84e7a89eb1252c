// MC_PositionProfile, MC_VelocityProfile, MC_AccelerationProfile and their MCK_ twins: the axis runs along a table.
#include <optional>
#include <utility>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/profile/profileMotion.hpp"

namespace qor {
namespace {

enum class Param { ProfileAlgorithm, IntervalCount, Count };  // then the twin's values, then the two arrays
enum class Value { TimeScale, ArgumentScale, Offset, BufferMode, Count };

constexpr ParamDecl kParams[] = {
    {"ProfileAlgorithm"}, {"IntervalCount"}, {"times", ParamKind::Array}, {"values", ParamKind::Array}};
constexpr ParamDecl kBoundParams[] = {{"ProfileAlgorithm"},
                                      {"IntervalCount"},
                                      {"TimeScale"},
                                      {"ArgumentScale"},
                                      {"Offset"},
                                      {"BufferMode"},
                                      {"times", ParamKind::Array},
                                      {"values", ParamKind::Array}};
// Both scales default to 1, and BufferMode to Aborting.
constexpr auto kInputs = inputsOf<inputCountOf<Value>(Binding::Ports)>(
    kCommandInputs, std::span(kBoundParams).subspan(countOf<Param>, countOf<Value>), 0);

constexpr double kSmallestScale = 1e-6;

struct Settings {
    ProfileScaling scaling;
    BufferMode mode = BufferMode::Aborting;
};

struct Work {
    Command command;
    CommandValues<Value> values;
    Settings settings;  // the last valid ones
    ProfileCursor cursor;
    int64_t profileSteps = 0;  // since the take-over: -1 in its first step where it begins at slot 1
    bool isEdited = false;     // the host has set a parameter since the command last looked
};

// The table is read live, so it may have lost its shape since the start.
ProfileTable tableOf(SimStruct* S, ProfileKind kind, Binding binding) {
    const int times = countOf<Param> + (binding == Binding::Parameters ? countOf<Value> : 0);
    return {kind, static_cast<ProfileAlgorithm>(toInt(param(S, Param::ProfileAlgorithm))),
            toInt(param(S, Param::IntervalCount)), paramArray(S, times), paramArray(S, times + 1)};
}

std::optional<Settings> readSettings(SimStruct* S, const Work& work) {
    const ProfileScaling scaling = {valueOf(S, work.values, Value::TimeScale),
                                    valueOf(S, work.values, Value::ArgumentScale),
                                    valueOf(S, work.values, Value::Offset)};
    const BufferMode mode = bufferModeFrom(choiceOf(S, work.values, Value::BufferMode));
    if (allFinite(scaling.timeScale, scaling.argumentScale, scaling.offset) && scaling.timeScale >= kSmallestScale &&
        scaling.argumentScale >= kSmallestScale && isValid(mode))
        return Settings{scaling, mode};
    return std::nullopt;
}

void applyDefaults(SimStruct* S, CommandValues<Value>& values) {
    defaultIfNotGiven(S, values, Value::TimeScale, kSmallestScale, 1);
    defaultIfNotGiven(S, values, Value::ArgumentScale, kSmallestScale, 1);
    if (choiceOf(S, values, Value::BufferMode) == 0)
        replaceValue(S, values, Value::BufferMode, static_cast<int>(BufferMode::Aborting));
}

int checkTable(SimStruct* S, const ProfileTable& table, const AxisRecord& axis) {
    if (param(S, Param::ProfileAlgorithm) != static_cast<int>(table.algorithm) ||
        param(S, Param::IntervalCount) != table.intervalCount)
        return kErrInvalidParameter;
    return mcProfile_CheckTimesValues(table, blkStepTime(S),
                                      {positionTolerance(axis), velocityTolerance(axis), accelerationTolerance(axis)});
}

void start(SimStruct* S, Work& work, const AxisRecord& axis, const ProfileTable& table, Binding binding) {
    if (!startCommand(work.command, axis, S))
        return;
    latchValues(S, work.values, binding, countOf<CommandIn>, countOf<Param>);
    if (binding == Binding::Ports)
        applyDefaults(S, work.values);

    const std::optional<Settings> settings = readSettings(S, work);
    work.settings = settings.value_or(Settings{});
    if (const int code = settings ? checkTable(S, table, axis) : kErrInvalidParameter; isError(code))
        failCommand(work.command, code);
}

// A table that cannot be read claims to stand still, and fails when its turn comes.
ProfileEnds endsOf(const ProfileTable& table, const ProfileScaling& scaling, const AxisRecord& axis) {
    if (!isWellFormed(table))
        return {};
    const ProfileEnds ends = mcProfile_GetEndValues(table, scaling, axis.slots[0].velocity);
    return isFinite(ends.start) && isFinite(ends.end) ? ends : ProfileEnds{};
}

// True when the block has become the owner.
bool claim(SimStruct* S, Work& work, AxisRecord& axis, const ProfileTable& table) {
    const BufferMode mode = work.settings.mode;
    if (mustWait(axis, S, mode, work.command.queuedSecond))  // saves a pass over the table
        return false;
    const auto [start, end] = endsOf(table, work.settings.scaling, axis);
    const Claim claim = {.mode = mode,
                         .move = {startOfWay(axis, S, mode) + end.position, end.velocity, end.acceleration, 0, true},
                         .entryVelocity = start.velocity};
    const Placement placement = claimAxis(axis, S, claim, work.command.queuedSecond);
    if (placement == Placement::QueuedSecond)
        axis.bufferedMove.endAcceleration = start.acceleration;
    return placement == Placement::Owner;
}

void failOnTable(SimStruct* S, Work& work, AxisRecord& axis, const ProfileTable& table) {
    blkPrintf("MCprofile: neplatny algoritmus profilu(t=%lf alg=%i)\n", simulationTime(S),
              static_cast<int>(table.algorithm));
    blkAssertionFailed(__FILE__, __LINE__);
    failCommand(work.command, kErrNoSolution);
    enterErrorStop(axis, kErrInvalidParameter);
}

KinematicState evaluate(SimStruct* S, Work& work, const ProfileTable& table, int slot) {
    const double stepTime = blkStepTime(S);
    return mcProfile_Evaluate(table, work.settings.scaling, work.cursor, timeOfSlot(work.profileSteps, slot, stepTime),
                              stepTime);
}

void writeSlot(SimStruct* S, Work& work, AxisRecord& axis, const ProfileTable& table, int slot) {
    const KinematicState state = evaluate(S, work, table, slot);
    if (isFinite(state))
        axis.slots[slot] = slotOf(state);
    else
        failOnTable(S, work, axis, table);
}

// The profile may start as far from the axis's set-point as one step at the axis's limits can make up for.
bool joinsAxis(SimStruct* S, const AxisRecord& axis, const KinematicState& start, int slot = 0) {
    const SetpointSlot& now = axis.slots[slot];
    const double stepTime = blkStepTime(S);
    if (std::abs(now.displacement - start.position) <= stepTime * axis.params.maxVelocityAppl &&
        std::abs(now.velocity - start.velocity) <= stepTime * axis.params.maxAccelerationAppl)
        return true;
    blkPrintf("MCprofile: profil nenavazuje(t=%lf sa=%lf va=%lf sp=%lf vp=%lf\n", simulationTime(S), now.displacement,
              now.velocity, start.position, start.velocity);
    return false;
}

void begin(SimStruct* S, Work& work, AxisRecord& axis, const ProfileTable& table) {
    beginMotion(axis, AxisState::DiscreteMotion);
    const int slot = foldToPlanStart(axis);
    work.command.phase = CommandPhase::Running;
    work.profileSteps = -slot;
    if (!isWellFormed(table))
        return;
    work.cursor = startProfile(table, work.settings.scaling, axis.basePosition, axis.slots[slot].velocity);
    if (!joinsAxis(S, axis, evaluate(S, work, table, slot), slot))
        failWithAxis(work.command, axis, kErrWouldJump);
    else if (slot == 0)
        writeSlot(S, work, axis, table, 1);
}

// The curve of an edited table is moved so that it goes on from the set-point last written, which is slot 1: the
// acceleration kind keeps the velocity too. The first set-point of the edited table must lie within one step of the
// axis's limits from there.
void continueOnEditedTable(SimStruct* S, Work& work, AxisRecord& axis, const ProfileTable& table) {
    const double stepTime = blkStepTime(S);
    const ProfileScaling& scaling = work.settings.scaling;
    const SetpointSlot& last = axis.slots[1];
    const auto stateAt = [&](int slot) {
        ProfileCursor probe = work.cursor;
        return mcProfile_Evaluate(table, scaling, probe, timeOfSlot(work.profileSteps, slot, stepTime), stepTime);
    };
    work.cursor = startProfile(table, scaling, axis.basePosition, last.velocity);
    if (table.kind == ProfileKind::Acceleration)
        work.cursor.velocityOrigin += last.velocity - stateAt(1).velocity;
    work.cursor.positionOrigin += last.displacement - stateAt(1).position;
    if (!joinsAxis(S, axis, stateAt(2), 1))
        failWithAxis(work.command, axis, kErrWouldJump);
}

// An edit is checked as the start checks a table, and one that fails ends the command with the table's code. A
// running profile stops the axis then, as it does for a table that it can no longer read.
void followEdits(SimStruct* S, Work& work, AxisRecord& axis, const ProfileTable& table) {
    const int code = checkTable(S, table, axis);
    const bool running = work.command.phase == CommandPhase::Running;
    if (!isError(code)) {
        if (running)
            continueOnEditedTable(S, work, axis, table);
    } else if (!running) {
        failCommand(work.command, code);
    } else if (hasKnownAlgorithm(table)) {
        failWithAxis(work.command, axis, code);
    } else {
        failOnTable(S, work, axis, table);
    }
}

// The command ends in the step in which the axis puts out the end of the table.
void run(SimStruct* S, Work& work, AxisRecord& axis, const ProfileTable& table) {
    if (!isWellFormed(table)) {
        failOnTable(S, work, axis, table);
        return;
    }
    writeSlot(S, work, axis, table, 2);
    const double stepTime = blkStepTime(S);
    const bool atEnd = work.profileSteps > 0 && timeOfSlot(work.profileSteps, 0, stepTime) + stepTime / 100 >=
                                                    durationOf(table, work.settings.scaling);
    ++work.profileSteps;
    if (atEnd && isUnderWay(work.command)) {
        handOverAlongPlan(axis, StateAfter::BySuccessorToo);
        finishCommand(work.command);
    }
}

void advance(SimStruct* S, Work& work, AxisRecord& axis, ProfileKind kind, Binding binding) {
    const ProfileTable table = tableOf(S, kind, binding);
    // The start checks the table as it is.
    const bool isEdited = std::exchange(work.isEdited, false) && isUnderWay(work.command);
    if (work.command.phase == CommandPhase::Idle)
        start(S, work, axis, table, binding);
    else if (binding == Binding::Parameters)
        work.settings = readSettings(S, work).value_or(work.settings);
    if (isEdited)
        followEdits(S, work, axis, table);
    if (work.command.phase == CommandPhase::Pending && claim(S, work, axis, table))
        begin(S, work, axis, table);
    if (work.command.phase == CommandPhase::Running)
        run(S, work, axis, table);
}

template <ProfileKind kind, Binding binding>
void mdlOutputs(SimStruct* S) {
    AxisRecord* axis = commandedAxis(S);
    if (!axis)
        return;
    Work& work = workOf<Work>(S);
    Command& command = work.command;
    const bool execute = inputIsSet(S, CommandIn::Execute);

    superviseCommand(command, *axis, S);
    if (startsNow(command, execute) || isUnderWay(command))
        advance(S, work, *axis, kind, binding);
    if (hasEnded(command))
        releaseAxis(*axis, S);
    writeStatus(S, statusWithWaitingCode(command));
    rearm(command, execute);
}

// The host tells of every edit of the dialog, so that a step need not compare the table with what it was.
void noteEdit(SimStruct* S) {
    workOf<Work>(S).isEdited = true;
}

template <ProfileKind kind, Binding binding>
constexpr BlockType profileBlock() {
    BlockType type = commandBlock<Value, Work>(binding, mdlOutputs<kind, binding>, kBoundParams, kParams, kInputs);
    type.mdlProcessParameters = noteEdit;
    return type;
}

}  // namespace

extern const BlockType kPositionProfile = profileBlock<ProfileKind::Position, Binding::Ports>();
extern const BlockType kBoundPositionProfile = profileBlock<ProfileKind::Position, Binding::Parameters>();
extern const BlockType kVelocityProfile = profileBlock<ProfileKind::Velocity, Binding::Ports>();
extern const BlockType kBoundVelocityProfile = profileBlock<ProfileKind::Velocity, Binding::Parameters>();
extern const BlockType kAccelerationProfile = profileBlock<ProfileKind::Acceleration, Binding::Ports>();
extern const BlockType kBoundAccelerationProfile = profileBlock<ProfileKind::Acceleration, Binding::Parameters>();

}  // namespace qor
