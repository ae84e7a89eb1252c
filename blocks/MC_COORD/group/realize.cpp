// From the plans of both channels to one sample of the axes.
#include "blocks/MC_COORD/group/realize.hpp"

#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/planning/corner.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/spline.hpp"

namespace qor {
namespace {

// The path and spline realisers advance the plan they are given, so a call may change `plan` as
// well as `out`.
int sampleOfPlan(const GroupSettings& settings, GroupPlan& plan, double time, int k, Sample& out) {
    switch (plan.kind) {
    case GroupCommandKind::Corner: return mcRealizeCorner(time, plan.corner, out);
    case GroupCommandKind::Path: return RealizeSpline(time, plan.spline, out);
    // A stream ignores `time`: it holds just the samples for k = 1 and k = 2, and it never reports
    // kPlanEnded itself.
    case GroupCommandKind::Stream: out = k == 1 ? plan.stream.oneStepAhead : plan.stream.twoStepsAhead; return kOk;
    default: return mcRealizePath(settings, time, plan.path, out);
    }
}

// A plan that ends at rest does so exactly.
int evaluate(const GroupSettings& settings, GroupPlan& plan, int64_t step, int k, Sample& out) {
    out.n = plan.n;
    const int code = sampleOfPlan(settings, plan, static_cast<double>(step + k) * settings.groupStep, k, out);
    // A plan that ends while still moving keeps its velocity, from which RealizeMain carries the
    // point on.
    if (code == kPlanEnded && isAtRest(settings, out))
        bringToRest(out);
    return code;
}

// The same for a plan that the shared clock paces, which started at plan time `from`: it ends where the clock does.
int evaluateOnClock(AxesGroupRecord& group, GroupPlan& plan, double from, int k, Sample& out) {
    SharedClock& clock = group.stopClock;
    // With groupCycle 100, k = 2 and fromCycle 90, the clock has run for 12 group steps.
    const double time = static_cast<double>(group.groupCycle + k - clock.fromCycle) * group.settings.groupStep;
    const KinematicState pace = paceAt(clock.pace, clock.duration, time);
    out.n = plan.n;
    // The clock's position is plan time, so the plan is read there, and its rates hold per plan
    // time until paceSample applies the clock's pace. The check for rest has to come after that.
    int code = sampleOfPlan(group.settings, plan, from + pace.position, k, out);
    paceSample(out, pace);
    // The clock's end overrides a plan with time left, but an error still passes through.
    if (!isError(code) && time >= clock.duration)
        code = kPlanEnded;
    if (code == kPlanEnded && isAtRest(group.settings, out))
        bringToRest(out);
    return code;
}

// Brings mainPoint to sample k.
int RealizeMain(AxesGroupRecord& group, int k) {
    MainPoint& point = group.mainPoint;
    const int64_t cycle = group.groupCycle + k;
    if (group.mainState != MainState::Running) {
        // A second call for the same cycle must not move the point again. From point.cycle 100 to
        // cycle 102 it travels two steps at its velocity, and setMainPoint then stamps the new
        // cycle.
        if (cycle != point.cycle) {
            moveAtItsVelocity(point.sample, static_cast<double>(cycle - point.cycle) * group.settings.groupStep);
            setMainPoint(group, point.sample, point.system, k);
        }
        return kOk;
    }
    point.system = group.mainPlan.system;
    point.cycle = cycle;
    const int code = clockPacesMain(group)
                         ? evaluateOnClock(group, group.mainPlan, group.stopClock.mainFrom, k, point.sample)
                         : evaluate(group.settings, group.mainPlan, group.mainStep, k, point.sample);
    if (code == kPlanEnded)
        endMainPlan(group, k);
    return code;
}

int RealizeSuperimposed(AxesGroupRecord& group, int k) {
    Sample& offset = group.superOffsets[k];
    if (group.superState != SuperState::Running) {
        // Sample 1 may still be the last one of a plan.
        if (k == kSampleCount - 1) {
            // shiftSamples leaves the last slot with its old value, so it is filled anew from the
            // slot before.
            offset = group.superOffsets[k - 1];
            bringToRest(offset);
        }
        return kOk;
    }
    const int code = clockPacesSuper(group)
                         ? evaluateOnClock(group, group.superPlan, group.stopClock.superFrom, k, offset)
                         : evaluate(group.settings, group.superPlan, group.superStep, k, offset);
    // The plan runs in absolute positions: at 105 with a base of 100 the offset is 5. The base is
    // constant, so the rates need no change.
    for (int i = 0; i < offset.n; ++i)
        offset.position(i) -= group.superBase[i];
    if (code == kPlanEnded)
        group.superState = SuperState::Ended;
    return code;
}

// A point in PCS is sent even at rest, because the frame may move.
bool onlyStands(const AxesGroupRecord& group) {
    return group.mainState != MainState::Running && !group.hasOffset && group.mainPoint.system != CoordSystem::Pcs &&
           isAtRest(group.settings, group.mainPoint.sample);
}

}  // namespace

void endMainPlan(AxesGroupRecord& group, int k) {
    group.mainEndCycle = k == kNoSample ? kNoCycle : group.groupCycle + k;
    const GroupCommand& planned = group.groupFlags.mainFinishing ? group.nextCommand : group.mainCommand;
    // Another command's plan that runs out while the group is stopping ends as Ended and holds
    // nothing.
    const bool holds = group.groupState == GroupState::Stopping && planned.word.isStop();
    group.mainState = holds ? MainState::HoldingStop : MainState::Ended;
}

int realizeSample(AxesGroupRecord& group, int k) {
    const MainPoint& point = group.mainPoint;
    if (onlyStands(group)) {
        // The point's cycle does not advance here. If a plan ended in cycle 502, that sample stays
        // as sent and sample 503 is the first to be repeated.
        if (point.cycle < group.groupCycle + k)
            repeatSample(group, k);
        return kOk;
    }
    if (const int code = RealizeMain(group, k); isError(code))
        return code;
    if (!group.hasOffset)
        return writeSample(group, point.sample, point.system, k);

    if (const int code = RealizeSuperimposed(group, k); isError(code))
        return code;
    // The sum goes into a copy because mainPoint must stay free of the offset: with main at 200
    // and offset 5, 205 is sent and the point remains 200. Otherwise a resting main channel would
    // gather the offset again in every step.
    Sample whole = point.sample;
    addScaled(whole, 1, group.superOffsets[k]);
    return writeSample(group, whole, point.system, k);
}

}  // namespace qor
