// Stopping the group, for a client or for an error.
#include "blocks/MC_COORD/group/stopping.hpp"

#include <array>

#include "blocks/MC_COORD/group/carriedStreams.hpp"
#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/realize.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/group/start.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_COORD/group/transitions.hpp"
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
void brakeAlongPath(AxesGroupRecord& group, int k) {
    GroupPlan& plan = group.mainPlan;
    if (plan.kind == GroupCommandKind::Stream)
        return;
    const GroupCommandSlot& stop = group.nextCommand.slot;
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

// The stop's braking along the current command's path if that alone moves the group, else along the tangent of the
// whole motion.
// Through a transform the tangent of the sum turns in the joints wherever the channels' ways do, so there each channel
// brakes along its own way, beside the other: then both keep to ways whose joints their plans walked as they started.
int brakeByItsPlans(AxesGroupRecord& group) {
    const bool mainAlone = group.superState == SuperState::Idle;
    const bool eachOnItsWay = brakesOnItsWay(group) && group.mainPlan.kind != GroupCommandKind::Stream &&
                              group.superPlan.system == group.mainPlan.system;
    if (ownPlanRuns(group) && (mainAlone || eachOnItsWay)) {
        const int k = planStartSample(group);
        if (!mainAlone)
            brakeOffsetAlongItsWay(group, group.nextCommand.slot, k);
        brakeAlongPath(group, k);
        return kOk;
    }
    return brakeAlongTangent(group);
}

// Under a transform no plan of a stop was walked through the joints as it started, and the stop's own deceleration
// may ask a joint for more than it bears, most of all beside a wrist or an elbow that stands nearly straight. A stop
// that passes them brakes again, by each of these in turn more gently: a time that is so many times longer, at that
// much less deceleration and the square of it less jerk.
constexpr std::array kGentlerBrakings = {2.0, 4.0, 8.0, 16.0, 32.0, 64.0};

bool walksOnItsPath(const GroupPlan& plan) {
    return plan.kind == GroupCommandKind::Line || plan.kind == GroupCommandKind::Clockwise ||
           plan.kind == GroupCommandKind::Counterclockwise;
}

// Whether every joint bears the braking of the channel that moves on its own way, from the sample where it begins,
// beside the other: the offset's braking or run-out beside the main channel's, or the offset's beside a main channel
// at rest. A braking that is no line, arc or path, or that runs in another system than the other channel, is not
// walked.
bool jointsBearTheBraking(const AxesGroupRecord& group) {
    if (!group.kinCallback || !group.axesAttached)
        return true;
    const bool offsetRuns = group.hasOffset && group.superState == SuperState::Running;
    const bool mainRuns = group.mainState == MainState::Running;
    const bool walksMain =
        mainRuns && (walksOnItsPath(group.mainPlan) || group.mainPlan.kind == GroupCommandKind::Path);
    const bool walksOffset = !mainRuns && offsetRuns && walksOnItsPath(group.superPlan) && group.superBase == Coords{};
    if (!walksMain && !walksOffset)
        return true;
    const GroupPlan& walked = walksMain ? group.mainPlan : group.superPlan;
    const int k = static_cast<int>(-(walksMain ? group.mainStep : group.superStep));
    if (walked.system == CoordSystem::Acs || k < 0 || k >= kSampleCount)
        return true;
    const WalkedLeg leg =
        walked.kind == GroupCommandKind::Path ? WalkedLeg{.spline = &walked.spline} : WalkedLeg{.path = &walked.path};
    WalkedBeside beside;
    if (walksOffset) {
        beside.still = mainSampleIn(group, walked.system, k);
    } else if (offsetRuns) {
        const GroupPlan& offset = group.superPlan;
        if (!walksOnItsPath(offset) || offset.system != walked.system)
            return true;
        beside.plan = &offset;
        beside.since = static_cast<double>(group.superStep + k) * group.settings.groupStep;
        beside.base = group.superBase;
    } else {
        beside.still = group.hasOffset ? group.superOffsets[k] : Sample{walked.n};
    }
    // Within the limits as a plan is walked, and then sample by sample as each one is judged before it is sent.
    const WalkedLeg legs[] = {leg};
    double stretch = 0;
    return jointStretchOf(group, legs, walked.system, k, 1, stretch, &beside) == kOk && stretch <= 1 &&
           jointsTakeEverySample(group, leg, walked.system, k, &beside) == kOk;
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

    if (carriesStream(group)) {
        stopCarriedStream(group);
    } else if (const int code = brakeWithinJoints(group, group.nextCommand.slot, brakeByItsPlans)) {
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

int brakeWithinJoints(AxesGroupRecord& group, GroupCommandSlot& stop, int (*brake)(AxesGroupRecord&)) {
    const AxesGroupRecord asAsked = group;
    // A stop without a deceleration of its own brakes as the group's limits allow.
    GroupCommandSlot asked = stop;
    if (!(asked.acceleration > 0)) {
        asked.acceleration = group.settings.groupMaxAcceleration;
        asked.jerk = group.settings.groupMaxJerk;
    }
    int code = brake(group);
    for (const double gentler : kGentlerBrakings) {
        if (isError(code) || jointsBearTheBraking(group))
            return code;
        blkPrintf("AG(%lf): braking passes the joints, brakes %g times longer\n", timeOf(group), gentler);
        group = asAsked;
        stop.acceleration = asked.acceleration / gentler;
        stop.jerk = asked.jerk / (gentler * gentler);
        code = brake(group);
    }
    if (isError(code) || jointsBearTheBraking(group))
        return code;
    // A braking that no try brings within the joints would only creep the longer: the stop brakes as it was asked.
    group = asAsked;
    return brake(group);
}

}  // namespace qor
