// MC_Home and MCK_Home: give an axis its position, at once or at a reference point that it has to search for.
#include <algorithm>
#include <optional>

#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"
#include "blocks/MC_SINGLE/home/homingSearch.hpp"

namespace qor {
namespace {

// Gives an axis its reference position, either in the step of the command or by a motion that
// searches for a switch or a block. mdlOutputs() drives it step by step: start() latches and
// checks the values, then finishes at once or takes over the axis, and run() writes slots 1 and 2
// until the reference is met. At a block the command ends there; at a switch's edge a final
// approach first brings the axis back onto the edge. Work carries the progress from step to step,
// and setReference() is where the commands' coordinates change.
enum class Value {
    Velocity,
    Acceleration,
    TorqueLimit,
    TimeLimit,
    DistanceLimit,
    Position,
    Direction,
    HomingMode,
    Count
};

constexpr ParamDecl kBoundParams[] = {{"Velocity"},      {"Acceleration"}, {"TorqueLimit"}, {"TimeLimit"},
                                      {"DistanceLimit"}, {"Direction"},    {"Position"},    {"HomingMode"}};

// A search needs its limits; 0 gives Position, Direction and HomingMode a meaning of their own.
// Its own list, as the dialog has Direction before Position, unlike the ports.
constexpr InputDecl kInputs[] = {
    {"Axis"},      {"Execute"},       {"Velocity"},          {"Acceleration"},       {"TorqueLimit"},
    {"TimeLimit"}, {"DistanceLimit"}, {"Position", kOption}, {"Direction", kOption}, {"HomingMode", kOption}};

// The dialog has Direction before Position, unlike the ports.
constexpr Value placeOf(Value which, Binding binding) {
    // The enum follows the ports, with Position at 5 and Direction at 6; kBoundParams has them at
    // 6 and 5, so each takes the other's place.
    if (binding == Binding::Parameters && which == Value::Position)
        return Value::Direction;
    if (binding == Binding::Parameters && which == Value::Direction)
        return Value::Position;
    return which;
}

// These are the numbers of the HomingMode value, from 1 to 6. HomeSwitchToo, 3, searches just as
// HomeSwitch does.
enum class HomingMode { HomeSwitch = 1, LimitSwitch, HomeSwitchToo, SetPosition, Nothing, Block };

constexpr Admission kAdmission = {.inHoming = true};
constexpr double kTorqueTolerance = 1e-6;

struct Settings {
    SearchSettings search = {};
    double acceleration = 0;
    double timeLimit = 0;
    double distanceLimit = 0;
    double position = 0;
    HomingMode mode = HomingMode::Nothing;
};

struct Work {
    Command command;
    CommandValues<Value> values;
    Settings settings;  // the last valid ones
    HomingSearch search;
    bool metEdge = false;
    FinalApproach approach;
    int64_t approachSteps = 0;  // since the edge
};

// Settings

// The search is bounded by the axis's system limits only.
bool areValid(const Settings& settings, const AxisRecord& axis, double stepTime) {
    // A value that is no number fails its comparison. An infinite time or distance limit would
    // pass its lower bound, so these two are tested for that as well. The velocity is a magnitude;
    // its sign comes from the direction.
    const AxisParameters& params = axis.params;
    const double velocity = settings.search.velocity;
    const double torque = settings.search.torqueLimit;
    return params.positionMin <= settings.position && settings.position <= params.positionMax &&
           velocityTolerance(axis) <= velocity && velocity <= params.maxVelocitySystem && settings.acceleration > 0 &&
           settings.acceleration <= std::min(params.maxAccelerationSystem, params.maxDecelerationSystem) &&
           -kTorqueTolerance < torque && torque <= params.maxTorque &&
           std::max(torque, params.maxTorque) >= kTorqueTolerance && settings.timeLimit >= stepTime &&
           settings.distanceLimit >= positionTolerance(axis) && allFinite(settings.timeLimit, settings.distanceLimit);
}

std::optional<Settings> readSettings(SimStruct* S, const Work& work, const AxisRecord& axis) {
    const auto value = [&](Value which) { return valueOf(S, work.values, placeOf(which, work.values.binding)); };
    const auto choice = [&](Value which) { return choiceOf(S, work.values, placeOf(which, work.values.binding)); };
    const Direction direction = directionFrom(choice(Value::Direction));
    const double mode = choice(Value::HomingMode);

    Settings settings = {.search = {.direction = direction == Direction::PositiveDirection ? 1.0 : -1.0,
                                    .velocity = value(Value::Velocity),
                                    .torqueLimit = value(Value::TorqueLimit)},
                         .acceleration = value(Value::Acceleration),
                         .timeLimit = value(Value::TimeLimit),
                         .distanceLimit = value(Value::DistanceLimit),
                         .position = value(Value::Position),
                         .mode = static_cast<HomingMode>(toInt(mode))};
    // An acceleration of about 0 stands for the axis's own: application limits of 10 and 8 give 8,
    // since the one value serves for speeding up and for braking. This must come before
    // areValid(), which refuses 0.
    if (std::abs(settings.acceleration) < accelerationTolerance(axis))
        settings.acceleration = std::min(axis.params.maxAccelerationAppl, axis.params.maxDecelerationAppl);

    const bool validChoices =
        (direction == Direction::PositiveDirection || direction == Direction::NegativeDirection) &&
        mode >= static_cast<int>(HomingMode::HomeSwitch) && mode <= static_cast<int>(HomingMode::Block);
    if (validChoices && areValid(settings, axis, blkStepTime(S)))
        return settings;
    return std::nullopt;
}

// For ports only: a dialog block with HomingMode 0 gets no default and fails in readSettings().
// The default of Acceleration is set there, for both kinds of block.
void applyDefaults(SimStruct* S, CommandValues<Value>& values) {
    if (choiceOf(S, values, Value::Direction) == 0)
        replaceValue(S, values, Value::Direction, static_cast<int>(Direction::NegativeDirection));
    if (choiceOf(S, values, Value::HomingMode) == 0)
        replaceValue(S, values, Value::HomingMode, static_cast<int>(HomingMode::HomeSwitch));
}

// The start

// From here on the commands see `position`, while the axis puts out `drivePosition`.
void setReference(AxisRecord& axis, double position, double drivePosition) {
    // With a displacement of 3, position 10 and drivePosition 50 the base becomes 7 and the
    // correction 40: the commands see 7 + 3 = 10, and the drive gets 10 + 40 = 50.
    axis.basePosition = position - wholeSetpoint(axis).displacement;
    axis.positionCorrection = drivePosition - position;
}

void homeWithoutMotion(Work& work, AxisRecord& axis) {
    if (work.settings.mode == HomingMode::SetPosition) {
        // The drive position passed on is the one that the axis puts out already, so the drive
        // sees no jump, even in motion.
        setReference(axis, work.settings.position, commandedPosition(axis) + axis.positionCorrection);
        axis.axisFlags |= kPositionRebased;
    }
    // Standstill means at rest: another block's search that still runs keeps the axis in Homing.
    if (axis.axisState == AxisState::Homing && !axis.activeCommand)
        axis.axisState = AxisState::Standstill;
    finishCommand(work.command);
}

HomingTarget targetOf(HomingMode mode) {
    switch (mode) {
    case HomingMode::LimitSwitch: return HomingTarget::LimitSwitch;
    case HomingMode::Block: return HomingTarget::Block;
    default: return HomingTarget::HomeSwitch;
    }
}

void beginSearch(SimStruct* S, Work& work, AxisRecord& axis) {
    const AxisParameters& params = axis.params;
    takeOverAborting(axis, S);
    beginMotion(
        axis, AxisState::Homing,
        {work.settings.search.velocity, params.maxAccelerationAppl, params.maxDecelerationAppl, params.maxJerk});
    // A new search has heading 0, by which advanceSearch() knows its first step. This and
    // `metEdge` must be reset, as Work still holds what the block's last run left there.
    work.search = {.target = targetOf(work.settings.mode)};
    work.metEdge = false;
    work.command.phase = CommandPhase::Running;
}

void start(SimStruct* S, Work& work, AxisRecord& axis, Binding binding) {
    if (!startCommand(work.command, axis, S, kAdmission))
        return;
    latchValues(S, work.values, binding);
    if (binding == Binding::Ports)
        applyDefaults(S, work.values);
    // The settings are checked before beginSearch() takes over the axis, so a command that fails
    // here does not abort the motion under way.
    const std::optional<Settings> settings = readSettings(S, work, axis);
    if (!settings) {
        failCommand(work.command, kErrInvalidParameter);
        return;
    }
    work.settings = *settings;
    if (settings->mode == HomingMode::SetPosition || settings->mode == HomingMode::Nothing)
        homeWithoutMotion(work, axis);
    else
        beginSearch(S, work, axis);
}

// The search and the final approach

void finishAtReference(SimStruct* S, Work& work, AxisRecord& axis) {
    releaseAxis(axis, S, StateAfter::Standstill);
    axis.axisFlags |= kPositionRebased;
    finishCommand(work.command);
}

void meetReference(SimStruct* S, Work& work, AxisRecord& axis, SearchResult result) {
    const double measured = driveInput(axis, AxisIn::ActualPosition);
    // A value that is no number would enter positionCorrection and with it the set-points of the
    // drive.
    if (!std::isfinite(measured)) {
        failWithAxis(work.command, axis, kErrInvalidParameter);
    } else if (result == SearchResult::AtBlock) {
        // Cleared before setReference(), which subtracts their displacement: the axis then rests
        // at the measured position instead of pushing on against the block.
        axis.slots = {};
        setReference(axis, work.settings.position, measured);
        finishAtReference(S, work, axis);
    } else {
        setReference(axis, work.settings.position, measured);
        // The slots are kept, since the axis is still moving: its state now is the edge from which
        // the way back is planned. search() writes no set-points in this step; approachEdge() does
        // so in the same call of run().
        work.approach = planFinalApproach(stateOf(axis.slots[0]), work.settings.acceleration);
        work.approachSteps = 0;
        work.metEdge = true;
    }
}

void search(SimStruct* S, Work& work, AxisRecord& axis) {
    const Settings& settings = work.settings;
    const HomingSensors sensors = {.negativeLimit = isSwitchActive(axis, AxisIn::NegativeLimitSwitch),
                                   .home = isSwitchActive(axis, AxisIn::HomeSwitch),
                                   .positiveLimit = isSwitchActive(axis, AxisIn::PositiveLimitSwitch),
                                   .torque = driveInput(axis, AxisIn::ActualTorque)};
    const SearchResult result =
        advanceSearch(work.search, settings.search, sensors, axis.slots[0].velocity, axis.slots[1].velocity);

    if (result == SearchResult::GoesOn) {
        // Both slots are computed anew from slot 0 in each step of the search, so a turn or a
        // changed velocity acts from the next set-point on.
        for (const int slot : {1, 2})
            axis.slots[slot] = slotOf(searchMotion(work.search, settings.search, stateOf(axis.slots[0]),
                                                   settings.acceleration, slot * blkStepTime(S)));
    } else if (result == SearchResult::SwitchesContradict) {
        failWithAxis(work.command, axis, kErrLimitSwitch);
    } else {
        meetReference(S, work, axis, result);
    }
}

void printSlots(const char* leg, const AxisRecord& axis) {
    const auto& [now, next, last] = axis.slots;
    blkPrintf("%s: sAdd=%lf, s0=%lf, s=%lf, st1=%lf, st2=%lf\n", leg, axis.positionCorrection, axis.basePosition,
              now.displacement, next.displacement, last.displacement);
    blkPrintf("%s:  v=%lf, vt1=%lf, vt2=%lf\n", leg, now.velocity, next.velocity, last.velocity);
}

// The second leg begins in the step that writes its first set-point into slot 1, and lasts at least two more steps.
void approachEdge(SimStruct* S, Work& work, AxisRecord& axis) {
    const FinalApproach& approach = work.approach;
    const auto timeOf = [&](int slot) { return timeOfSlot(work.approachSteps, slot, blkStepTime(S)); };
    if (timeOf(0) <= approach.returnTime)
        printSlots("HomeF1", axis);
    if (timeOf(1) > approach.returnTime)
        printSlots("HomeF2", axis);
    const double pastEdge = (axis.slots[0].displacement - approach.edge) * directionOf(approach.edgeVelocity);
    BLK_ASSERT(pastEdge > -positionTolerance(axis));

    // Slot 0 must be past the end, and the step before it past the start of the second leg. With
    // returnTime 0.017, endTime 0.024 and steps of 0.1, the second call sees 0.1 and 0 and goes
    // on; the third sees 0.2 and 0.1 and ends.
    if (timeOf(0) > approach.endTime && timeOf(-1) > approach.returnTime) {
        finishAtReference(S, work, axis);
        return;
    }
    for (const int slot : {1, 2})
        axis.slots[slot] = slotOf(evaluateFinalApproach(approach, timeOf(slot)));
    ++work.approachSteps;
}

// Time and way count from the take-over. An actual torque that is no number counts as too high.
int exceededLimit(SimStruct* S, const Settings& settings, const AxisRecord& axis) {
    if (!(std::abs(driveInput(axis, AxisIn::ActualTorque)) <= settings.search.torqueLimit))
        return kErrTorqueLimit;
    if (std::abs(axis.slots[0].displacement) > settings.distanceLimit)
        return kErrDistanceLimit;
    return timeOfSlot(axis.stepsInCommand, 0, blkStepTime(S)) > settings.timeLimit ? kErrTimeLimit : kOk;
}

void run(SimStruct* S, Work& work, AxisRecord& axis) {
    BLK_ASSERT(axis.axisState == AxisState::Homing);
    if (!work.metEdge)
        search(S, work, axis);
    if (work.metEdge)
        approachEdge(S, work, axis);
    // A search that has met its block exceeds the torque limit in that same step, but its command
    // has finished and is no longer under way. With a limit of 5 and heading 1, a torque of 6 is
    // the block, while -6 lets advanceSearch() go on and fails here.
    if (const int code = exceededLimit(S, work.settings, axis); code != kOk && isUnderWay(work.command))
        failWithAxis(work.command, axis, code);
}

template <Binding binding>
void mdlOutputs(SimStruct* S) {
    AxisRecord* axis = commandedAxis(S);
    if (!axis)
        return;
    Work& work = workOf<Work>(S);
    Command& command = work.command;
    const bool execute = inputIsSet(S, CommandIn::Execute);

    superviseCommand(command, *axis, S, Channel::Main, kAdmission);
    // A dialog block under way reads its values again in each step and keeps the last valid ones
    // if the new ones fail. The target was fixed in beginSearch(), so a changed HomingMode has no
    // effect before the next start.
    if (startsNow(command, execute))
        start(S, work, *axis, binding);
    else if (binding == Binding::Parameters && isUnderWay(command))
        work.settings = readSettings(S, work, *axis).value_or(work.settings);
    // Tested after start(), so that a search writes its first set-points in the very step of its
    // command.
    if (command.phase == CommandPhase::Running)
        run(S, work, *axis);
    reportAndRearm(S, command, execute);
}

template <Binding binding>
constexpr BlockType homeBlock() {
    return commandBlock<Value, Work>(binding, mdlOutputs<binding>, kBoundParams, {}, kInputs);
}

}  // namespace

extern const BlockType kHome = homeBlock<Binding::Ports>();
extern const BlockType kBoundHome = homeBlock<Binding::Parameters>();

}  // namespace qor
