// Stopping the group, for a client or for an error.
#include "blocks/MC_COORD/group/stopping.hpp"

#include "blocks/MC_COORD/group/carriedStreams.hpp"
#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/realize.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/group/start.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_COORD/planning/line.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/spline.hpp"
#include "blocks/MC_COORD/planning/stop.hpp"

namespace qor {
namespace {

// Never in PCS, so that the group lets go of its axes afterwards.
void queueOwnStop(AxesGroupRecord& group) {
    const GroupSettings& settings = group.settings;
    const bool inAcs = group.mainCommand.word.coordSystem == CoordSystem::Acs;
    group.nextCommand =
        stopCommand(inAcs ? CoordSystem::Acs : CoordSystem::Mcs, settings.groupMaxAcceleration, settings.groupMaxJerk);
    group.nextCommand.owner = &group;
    group.nextNextCommand = {};
}

// The owner of a stream brakes it and ends it.
void brakeAlongPath(AxesGroupRecord& group) {
    GroupPlan& plan = group.mainPlan;
    if (plan.kind == GroupCommandKind::Stream)
        return;
    const GroupCommandSlot& stop = group.nextCommand.slot;
    const int k = planStartSample(group);
    const double time = static_cast<double>(group.mainStep + k) * group.settings.groupStep;
    beginPlanAtSample(group, group.mainStep, k);
    if (plan.kind != GroupCommandKind::Path) {
        stopAlongPath(group.settings, time, stop, arcAxesOf(group, plan.system), plan);
    } else if (stopAlongSpline(group.settings, mainSampleIn(group, plan.system, k), time, stop, plan) == kNothingToDo) {
        standStill(group, plan.system);
        endMainPlan(group);
    }
}

// Where no transform stands between the group's coordinates and its axes, the speed that the axes bear along the way
// that the group goes now; a direct move, or two channels together, may run faster than the group's own velocity. In
// PCS that way is turned through the frame first: the axes that a turned frame moves are not those of the coordinates.
double fastestAlongTangent(const AxesGroupRecord& group, const Sample& now, CoordSystem system) {
    const std::optional<Coords> way = axesWayOf(group, now, system);
    if (!way)
        return stopLimits(group.settings, group.mainCommand.slot).vmax;
    return fastestAlong(way->data(), now.n, limitsOfAxes(group));
}

int brakeAlongTangent(AxesGroupRecord& group) {
    shiftQueue(group);
    group.groupFlags.mainFinishing = false;
    group.groupFlags.leadIn = false;
    endSuperimposedMotion(group);
    if (const int code = startMain(group, 0))
        return code;
    brakeTheSum(group);
    return kOk;
}

// Without the notices, clients learn of the error instead of an abort. A halt withdraws its own.
void clearFlagsForError(GroupFlags& flags) {
    flags = {.haltedBy = flags.haltedBy};
}

}  // namespace

void runOutTurning(AxesGroupRecord& group, const GroupPlan& turning, int k) {
    Sample offset{turning.n};
    GroupPlan& plan = group.superPlan;
    plan = turning;
    mcRealizePath(group.settings, 0, plan.path, offset);
    group.superOffsets.fill(offset);
    group.superBase = {};
    group.superStep = -k;
    group.superState = SuperState::Running;
    group.superRunsOut = true;
    group.hasOffset = true;
    group.superCommand = {&group, {.kind = GroupCommandKind::Line, .coordSystem = plan.system}, {}, true};
}

void brakeTheSum(AxesGroupRecord& group) {
    GroupPlan& plan = group.mainPlan;
    if (group.mainState != MainState::Running || !plan.stopping || plan.kind != GroupCommandKind::Line)
        return;
    const int k = static_cast<int>(-group.mainStep);
    const Sample now = mainSampleIn(group, plan.system, k);
    GroupPlan turning;
    if (mcComputeStopOfSum(group.settings, now, plan.system, group.mainCommand.slot,
                           fastestAlongTangent(group, now, plan.system), arcAxesOf(group, plan.system), plan, turning))
        runOutTurning(group, turning, k);
}

void requestErrorStop(AxesGroupRecord& group, int code) {
    if (group.groupState != GroupState::ErrorStop)
        group.groupErrorID = code;
    group.groupState = GroupState::ErrorStop;
    group.groupFlags.stopRequested = true;
}

void abandonMotion(AxesGroupRecord& group, int code) {
    requestErrorStop(group, code);
    clearFlagsForError(group.groupFlags);
    endSuperimposedMotion(group);
    group.mainState = MainState::Idle;
    group.nextCommand = {};
    group.nextNextCommand = {};
    failAxes(group, code);
}

void startStopping(AxesGroupRecord& group) {
    blkPrintf("AG(%lf): start stopping(err=%i,state=%i)\n", timeOf(group), group.groupErrorID,
              static_cast<int>(group.groupState));
    const bool forError = group.groupState == GroupState::ErrorStop;
    if (forError)
        queueOwnStop(group);

    if (ownPlanRuns(group) && group.superState == SuperState::Idle) {
        brakeAlongPath(group);
    } else if (carriesStream(group)) {
        stopCarriedStream(group);
    } else if (const int code = brakeAlongTangent(group)) {
        blkPrintf("AG(%lf): stopping failed(code=%i)\n", timeOf(group), code);
        abandonMotion(group, code);
    }

    GroupFlags& flags = group.groupFlags;
    flags.overrideChanged = flags.stopRequested = flags.nextAdded = false;
    if (forError) {
        clearFlagsForError(flags);
        if (!(group.superRunsOut && group.superCommand.owner == &group))
            group.superCommand = {};
    }
}

}  // namespace qor
