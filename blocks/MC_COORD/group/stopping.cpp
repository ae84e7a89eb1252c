// Stopping the group, for a client or for an error.
#include "blocks/MC_COORD/group/stopping.hpp"

#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/realize.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/group/start.hpp"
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
        stopAlongPath(group.settings, time, stop, plan);
    } else if (stopAlongSpline(group.settings, mainSampleIn(group, plan.system, k), time, stop, plan) == kNothingToDo) {
        standStill(group, plan.system);
        endMainPlan(group);
    }
}

int brakeAlongTangent(AxesGroupRecord& group) {
    shiftQueue(group);
    group.groupFlags.mainFinishing = false;
    group.groupFlags.leadIn = false;
    endSuperimposedMotion(group);
    return startMain(group, 0);
}

// Without the notices, clients learn of the error instead of an abort. A halt withdraws its own.
void clearFlagsForError(GroupFlags& flags) {
    flags = {.haltedBy = flags.haltedBy};
}

}  // namespace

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
    } else if (const int code = brakeAlongTangent(group)) {
        blkPrintf("AG(%lf): stopping failed(code=%i)\n", timeOf(group), code);
        abandonMotion(group, code);
    }

    GroupFlags& flags = group.groupFlags;
    flags.overrideChanged = flags.stopRequested = flags.nextAdded = false;
    if (forError) {
        clearFlagsForError(flags);
        group.superCommand = {};
    }
}

}  // namespace qor
