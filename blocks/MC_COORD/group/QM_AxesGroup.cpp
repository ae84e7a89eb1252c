// QM_AxesGroup: owns the record of an axes group, and runs its commands on the member axes.
#include <algorithm>
#include <vector>

#include "blocks/MC_COORD/group/carriedStreams.hpp"
#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/queue.hpp"
#include "blocks/MC_COORD/group/realize.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/group/start.hpp"
#include "blocks/MC_COORD/group/stopping.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_COORD/group/transitions.hpp"

namespace qor {
namespace {

constexpr ParamDecl kParams[] = {
    {"nCoords"}, {"nAxes"}, {"nLinear"}, {"groupMaxVelocity"}, {"groupMaxAcceleration"}, {"groupMaxJerk"}};

GroupParameters readParameters(SimStruct* S) {
    return {toInt(param(S, GroupParam::NCoords)),  toInt(param(S, GroupParam::NAxes)),
            toInt(param(S, GroupParam::NLinear)),  param(S, GroupParam::MaxVelocity),
            param(S, GroupParam::MaxAcceleration), param(S, GroupParam::MaxJerk)};
}

bool areValid(const GroupParameters& params) {
    const auto isCount = [](int count) { return count >= kPlaneCoords && count <= kMaxCoords; };
    return isCount(params.nCoords) && isCount(params.nAxes) && params.nLinear >= 1 && params.nLinear <= kSpaceCoords &&
           params.groupMaxVelocity > 0 && params.groupMaxAcceleration > 0 &&
           allFinite(params.groupMaxVelocity, params.groupMaxAcceleration, params.groupMaxJerk);
}

// No motion outlives a step without valid parameters, or a change in what its coordinates mean.
bool takeParameters(AxesGroupRecord& group, const GroupParameters& params) {
    GroupParameters& taken = group.settings;
    if (!areValid(params)) {
        if (group.axesAttached && !(standsStill(group, 1) && standsStill(group, 2)))
            abandonMotion(group, kErrInvalidParameter);
        return false;
    }
    if (params.nCoords != taken.nCoords || params.nAxes != taken.nAxes || params.nLinear != taken.nLinear) {
        if (group.axesAttached)
            abandonMotion(group, kErrInvalidParameter);
        group.historyIsStale = true;
    }
    taken = params;
    return true;
}

void superviseAxes(AxesGroupRecord& group) {
    for (int i = group.settings.nAxes - 1; i >= 0; --i) {
        AxisRecord* axis = group.groupAxes[i];
        BLK_ASSERT(axis);
        if (!axis)
            continue;
        const bool complains = axis->axisErrorID == kWarning || isError(axis->axisErrorID);
        if (complains && group.groupState != GroupState::ErrorStop) {
            blkPrintf("AG(%lf): base error %i\n", timeOf(group), i);
            requestErrorStop(group, kErrAxisFailed);
        }
        if (group.axesAttached && axis->activeCommand != group.block) {
            abandonMotion(group, kErrAxisFailed);
            group.mainCommand = {};
        }
        if (hasFlag(*axis, kPositionRebased)) {
            axis->axisFlags &= ~kPositionRebased;
            group.historyIsStale = true;
        }
    }
}

void updateHistory(AxesGroupRecord& group) {
    if (!group.axesAttached) {
        if (const int code = followAxes(group); isError(code) && group.groupState != GroupState::ErrorStop)
            group.groupErrorID = code;
    } else if (group.historyIsStale) {
        readHistoryFromAxes(group);
    }
}

bool runsStream(const AxesGroupRecord& group) {
    return (group.mainState == MainState::Running && group.mainPlan.kind == GroupCommandKind::Stream) ||
           (group.superState == SuperState::Running && group.superPlan.kind == GroupCommandKind::Stream);
}

int realizeMotion(AxesGroupRecord& group) {
    if (group.nextSampleIsDue || runsStream(group))
        if (const int code = realizeSample(group, 1))
            return code;
    if (isHandOverDue(group)) {
        handOverToNext(group);
        if (group.nextSampleIsDue)
            if (const int code = realizeSample(group, 1))
                return code;
    }
    return realizeSample(group, 2);
}

bool standsWithoutMotion(const AxesGroupRecord& group) {
    return !group.hasOffset && standsStill(group, 0) && standsStill(group, 1) &&
           positionsOf(axesSample(group, 1)) == positionsOf(axesSample(group, 0));
}

// A motion whose first sample an axis cannot take from the pose in which the group stands (the angle axes turning off
// upright in PCS, a joint a hair from a singular pose) is refused, as a command that cannot start there is, and the
// group stays where it is. One that is under way can only be abandoned, and so is any motion whose sample the
// transform fails: that error-stops the group. `stood`: the group stood without motion before this step's samples were
// made.
void failMotion(AxesGroupRecord& group, int code, bool stood) {
    if (!stood || !group.groupFlags.sampleRefused)
        return abandonMotion(group, code);
    refuseMain(group, code);
    for (int k = 1; k < kSampleCount; ++k)
        repeatSample(group, k);
    if (group.mainPoint.system != CoordSystem::None)
        standStill(group, group.mainPoint.system);  // the refused sample is not where the group stands
}

void runGroup(AxesGroupRecord& group) {
    superviseAxes(group);
    updateHistory(group);
    carryOwnerlessStreams(group);
    serveQueue(group);
    if (isStopRequested(group))
        startStopping(group);
    group.groupFlags.stopRequested = false;
    group.groupFlags.sampleRefused = false;
    if (group.axesAttached) {
        const bool stood = standsWithoutMotion(group);
        if (const int code = realizeMotion(group))
            failMotion(group, code, stood);
    }
    group.nextSampleIsDue = false;
}

void countStep(AxesGroupRecord& group) {
    ++group.groupCycle;
    ++group.mainStep;
    ++group.superStep;
    if (group.groupState != GroupState::ErrorStop)
        group.groupErrorID = kOk;
}

void mdlInitializeConditions(SimStruct* S) {
    auto& group = workOf<AxesGroupRecord>(S);
    group.block = S;
    group.settings.groupStep = blkStepTime(S);
    publishArray(group.mcsSetpoints, S);
}

void mdlOutputs(SimStruct* S) {
    auto& group = workOf<AxesGroupRecord>(S);
    const bool valid = takeParameters(group, readParameters(S));
    if (valid) {
        countStep(group);
        shiftSamples(group);
        if (group.groupState != GroupState::Disabled)
            runGroup(group);
        const AxisRecord* first = group.groupAxes[0];
        const double now = simulationTime(S);
        group.ranAheadOfAxesAt = first && first->lastStepTime != now ? now : -INFINITY;
    }
    setOutput(S, GroupOut::AxesGroup, valid ? referenceTo(S) : 0.0);
    setOutput(S, GroupOut::Setpoints, arraySignal(group.mcsSetpoints));
    setOutput(S, GroupOut::State, group.groupState);
    setOutput(S, GroupOut::ErrorID, valid ? group.groupErrorID : kErrInvalidParameter);
}

// A path's tables belong to the block that commanded it. Once any block ends, every path that the group may still
// follow reads copies of its own, whichever block it was. A plan may pass its path on to the other channel, so a copy
// lasts as long as the group; only a termination makes one.
struct KeptPaths {
    std::vector<std::vector<double>> tables;
};

bool isKept(const SplinePathRecord& path, const KeptPaths& kept) {
    return std::ranges::any_of(
        kept.tables, [&](const std::vector<double>& table) { return table.data() == path.controlPoints.data(); });
}

void keepPath(GroupPlan& plan, KeptPaths& kept) {
    SplinePathRecord& path = plan.spline.path;
    if (plan.kind != GroupCommandKind::Path || isKept(path, kept))
        return;
    const auto tables = {&path.controlPoints, &path.weights, &path.knots, &path.coefficients, &path.breakpoints};
    std::vector<double>& copy = kept.tables.emplace_back();
    for (const std::span<const double>* table : tables)
        copy.insert(copy.end(), table->begin(), table->end());
    size_t at = 0;
    for (std::span<const double>* table : tables) {
        *table = std::span<const double>(copy).subspan(at, table->size());
        at += table->size();
    }
}

void letGoOfEnding(void* block, const void* ending) {
    auto* S = static_cast<SimStruct*>(block);
    auto& group = workOf<AxesGroupRecord>(S);
    auto& kept = heapOf<KeptPaths>(S);
    keepPath(group.mainPlan, kept);
    keepPath(group.superPlan, kept);
    letGoOf(group, static_cast<const SimStruct*>(ending));
}

constexpr const char* kOutputNames[] = {"AxesGroup", "Setpoints", "State", "ErrorID"};

}  // namespace

extern const BlockType kAxesGroup = {
    .params = kParams,
    .outputs = countOf<GroupOut>,
    .outputNames = kOutputNames,
    .work = workRecord<AxesGroupRecord>(),
    .heap = heapRecord<KeptPaths>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .publishes = ReferenceKind::Group,
    .letGo = letGoOfEnding,
};

}  // namespace qor
