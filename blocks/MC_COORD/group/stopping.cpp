// Stopping the group, for a client or for an error.
#include "blocks/MC_COORD/group/stopping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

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
        // It stands where it is from the next sample on, which the axes show in the next step.
        standStill(group, plan.system);
        endMainPlan(group, 1);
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

// Whether the current command's own plan alone moves the group, or beside an offset that can brake along its own way.
bool runsOnItsPlans(const AxesGroupRecord& group) {
    const bool mainAlone = group.superState == SuperState::Idle;
    const bool eachOnItsWay = brakesOnItsWay(group) && group.mainPlan.kind != GroupCommandKind::Stream &&
                              group.superPlan.system == group.mainPlan.system;
    return ownPlanRuns(group) && (mainAlone || eachOnItsWay);
}

// The stop's braking along the current command's path if that alone moves the group, else along the tangent of the
// whole motion.
// Through a transform the tangent of the sum turns in the joints wherever the channels' ways do, so there each channel
// brakes along its own way, beside the other: then both keep to ways whose joints their plans walked as they started.
int brakeByItsPlans(AxesGroupRecord& group) {
    if (!runsOnItsPlans(group))
        return brakeAlongTangent(group);
    const int k = planStartSample(group);
    if (group.superState != SuperState::Idle)
        brakeOffsetAlongItsWay(group, group.nextCommand.slot, k);
    brakeAlongPath(group, k);
    return kOk;
}

bool walksOnItsPath(const GroupPlan& plan) {
    return plan.kind == GroupCommandKind::Line || plan.kind == GroupCommandKind::Clockwise ||
           plan.kind == GroupCommandKind::Counterclockwise;
}

// The pace of a clock that slows plans moving at `speed` along their way to rest within `fall`, the fall of plan
// time's rate that the stop's deceleration leaves, and the stop's jerk there: the rate falls from 1 after `lead` at no
// more than `fall`, and that fall grows at no more than jerk / speed, so that it starts smoothly; a stop without a jerk
// limit falls at once. Answers the clock's duration.
double slowingPace(double speed, double fall, double lead, const GroupCommandSlot& stop, MoveProfile& pace) {
    const double fallJerk = stop.jerk / speed;
    BreakpointPlan& plan = pace.plan;
    plan.count = 0;
    plan.append({});
    if (lead > 0)
        appendSegment(plan, lead, 0);
    double duration = lead;
    if (fallJerk > 0 && std::isfinite(fallJerk)) {
        // Where the rate would be gone before the fall reached its limit, the fall peaks at the root of the jerk.
        const double peak = std::min(fall, std::sqrt(fallJerk));
        const double ramp = peak / fallJerk;
        const double hold = std::max(0.0, 1 / peak - ramp);
        appendSegment(plan, ramp, -peak);
        if (hold > 0)
            appendSegment(plan, hold, -peak);
        appendSegment(plan, ramp, 0);
        duration += 2 * ramp + hold;
    } else {
        appendConstantAcceleration(plan, 1 / fall, -fall);
        appendStepToZero(plan);
        duration += 1 / fall;
    }
    startProfile(pace, 0, 1);
    return duration;
}

// How much a sample slows along its own way: its acceleration against its velocity.
double slowingAlongItsWay(const Sample& sample) {
    const double speed = speedOf(sample);
    if (!(speed > 0))
        return 0;
    double along = 0;
    for (int i = 0; i < sample.n; ++i)
        along += sample.acceleration(i) * sample.velocity(i);
    return -along / speed;
}

int sampleOfWalkedPlan(const GroupSettings& settings, GroupPlan& plan, double time, Sample& out) {
    out.n = plan.n;
    return plan.kind == GroupCommandKind::Path ? RealizeSpline(time, plan.spline, out)
                                               : mcRealizePath(settings, time, plan.path, out);
}

// On the clock each channel, and their sum, slows along its way by its plan's own deceleration times the square of
// the pace, plus its speed times the pace's fall: the hardest of these over the clock's samples, as they will be sent.
struct SlowingOnClock {
    double hardest = 0;  // of either channel or their sum
    double ofSum = 0;
};

SlowingOnClock slowingOnClock(const AxesGroupRecord& group, const SharedClock& clock) {
    const GroupSettings& settings = group.settings;
    GroupPlan main = group.mainPlan;
    GroupPlan offset = group.superPlan;
    MoveProfile pace = clock.pace;
    const bool offsetRuns = group.superState == SuperState::Running && offset.kind != GroupCommandKind::None;
    SlowingOnClock slowing;
    for (double time = 0; time <= clock.duration + settings.groupStep; time += settings.groupStep) {
        const KinematicState now = paceAt(pace, clock.duration, time);
        Sample own{main.n};
        if (isError(sampleOfWalkedPlan(settings, main, clock.mainFrom + now.position, own)))
            break;
        Sample beside{main.n};
        if (offsetRuns && isError(sampleOfWalkedPlan(settings, offset, clock.superFrom + now.position, beside)))
            break;
        paceSample(own, now);
        paceSample(beside, now);
        Sample whole = own;
        addScaled(whole, 1, beside);
        slowing.ofSum = std::max(slowing.ofSum, slowingAlongItsWay(whole));
        slowing.hardest =
            std::max({slowing.hardest, slowingAlongItsWay(own), slowingAlongItsWay(beside), slowing.ofSum});
    }
    return slowing;
}

double hardestSlowingOnClock(const AxesGroupRecord& group, const SharedClock& clock) {
    return slowingOnClock(group, clock).hardest;
}

// The sum of both channels at plan time `since` past the clock's start, on their plans as they will be sent: its speed
// along its way, and how much it speeds up there.
struct SumOnItsWay {
    double speed = 0;
    double speedsUp = 0;
};

std::optional<SumOnItsWay> sumOnItsWay(const GroupSettings& settings, const SharedClock& clock, GroupPlan& main,
                                       GroupPlan* offset, double since) {
    Sample whole{main.n};
    if (isError(sampleOfWalkedPlan(settings, main, clock.mainFrom + since, whole)))
        return std::nullopt;
    if (offset) {
        Sample beside{main.n};
        if (isError(sampleOfWalkedPlan(settings, *offset, clock.superFrom + since, beside)))
            return std::nullopt;
        addScaled(whole, 1, beside);
    }
    return SumOnItsWay{speedOf(whole), -slowingAlongItsWay(whole)};
}

// A braking of a path speed from `speed`, which grows at `speedsUp`, to rest at no more than `deceleration`, its
// change of at most `jerk` (none where it is 0): the deceleration ramps up, may hold, and ramps back to 0 as the speed
// is gone. Nothing where the way already slows harder than the braking may.
struct PathBraking {
    double speed = 0;
    double speedsUp = 0;
    double jerk = 0;
    double peak = 0;  // the deceleration that it reaches
    double rampUp = 0;
    double hold = 0;
    double rampDown = 0;

    double duration() const { return rampUp + hold + rampDown; }

    // The path speed and its change at `time` from the braking's start.
    SumOnItsWay at(double time) const {
        if (!(jerk > 0)) {
            const double t = std::min(time, hold);
            return {std::max(0.0, speed - peak * t), time < hold ? -peak : 0};
        }
        double t = std::min(time, rampUp);
        double v = speed + speedsUp * t - jerk * t * t / 2;
        double a = speedsUp - jerk * t;
        if (time <= rampUp)
            return {v, a};
        t = std::min(time - rampUp, hold);
        v -= peak * t;
        if (time <= rampUp + hold)
            return {v, -peak};
        t = std::min(time - rampUp - hold, rampDown);
        return {std::max(0.0, v - peak * t + jerk * t * t / 2), -peak + jerk * t};
    }
};

std::optional<PathBraking> pathBraking(double speed, double speedsUp, double deceleration, double jerk) {
    PathBraking braking{.speed = speed, .speedsUp = speedsUp, .jerk = jerk};
    if (!(jerk > 0) || !std::isfinite(jerk)) {
        braking.jerk = 0;
        braking.peak = deceleration;
        braking.hold = speed / deceleration;
        return braking;
    }
    // The speed that the ramps gain and lose beside the hold: v + a0^2 / 2j - D^2 / j.
    const double spare = speed + speedsUp * speedsUp / (2 * jerk) - deceleration * deceleration / jerk;
    braking.peak = spare >= 0 ? deceleration : std::sqrt(jerk * speed + speedsUp * speedsUp / 2);
    if (braking.peak < -speedsUp)
        return std::nullopt;
    braking.rampUp = (speedsUp + braking.peak) / jerk;
    braking.hold = spare >= 0 ? spare / deceleration : 0;
    braking.rampDown = braking.peak / jerk;
    return braking;
}

// The deceleration at which a shaped pace aims: its segments pass their samples' slowing by a little.
constexpr double kShapedAim = 0.995;
constexpr int kShapedSegments = 56;
constexpr int kShapedStepsWithoutJerk = 28;

// A pace under which the sum of both channels slows along its way as a braking of its own path speed at the stop's
// deceleration and jerk would, from the end of the clock's lead: plan time's rate follows that braking's speed over
// the sum's own at each moment, and its fall what the sum's own speeding up leaves of that braking's deceleration.
// Where the plans' own slowing passes that braking, so that their rate would have to rise above 1, there is none.
// Answers the clock's duration.
std::optional<double> shapedPace(const AxesGroupRecord& group, SharedClock& clock, const GroupCommandSlot& stop) {
    const GroupSettings& settings = group.settings;
    GroupPlan main = group.mainPlan;
    GroupPlan offset = group.superPlan;
    GroupPlan* const beside =
        group.superState == SuperState::Running && offset.kind != GroupCommandKind::None ? &offset : nullptr;
    const std::optional<SumOnItsWay> start = sumOnItsWay(settings, clock, main, beside, clock.lead);
    if (!start || !(start->speed > 0))
        return std::nullopt;
    const std::optional<PathBraking> braking =
        pathBraking(start->speed, start->speedsUp, kShapedAim * stop.acceleration, stop.jerk);
    if (!braking)
        return std::nullopt;
    const bool ramps = braking->jerk > 0;
    const int segments = ramps ? kShapedSegments : kShapedStepsWithoutJerk;
    const double length = braking->duration() / segments;
    if (!(length > 0) || !std::isfinite(length))
        return std::nullopt;
    BreakpointPlan& plan = clock.pace.plan;
    plan.count = 0;
    plan.append({});
    if (clock.lead > 0)
        appendSegment(plan, clock.lead, 0);
    // Plan time, the rate and its fall at the start of each segment, as the pace will run them.
    double since = clock.lead;
    double rate = 1;
    double fall = 0;
    // The rate's fall at a moment of the braking, and plan time then.
    const auto fallAt = [&](double time, double planTime, double& rateThen) -> std::optional<double> {
        const std::optional<SumOnItsWay> sum = sumOnItsWay(settings, clock, main, beside, planTime);
        if (!sum)
            return std::nullopt;
        const SumOnItsWay wanted = braking->at(time);
        if (!(sum->speed > 0))
            return wanted.speed > 0 ? std::nullopt : std::optional<double>(0.0);
        rateThen = wanted.speed / sum->speed;
        if (rateThen > 1 + 1e-9)
            return std::nullopt;
        return (wanted.speedsUp - rateThen * rateThen * sum->speedsUp) / sum->speed;
    };
    std::array<double, kShapedSegments> falls{};
    for (int i = 0; i < segments; ++i) {
        const double time = (i + (ramps ? 1.0 : 0.5)) * length;
        // Plan time at that moment, by the rate as it runs: twice, with the fall found the first time.
        double next = fall;
        double rateThen = rate;
        for (int turn = 0; turn < 2; ++turn) {
            const double span = ramps ? length : length / 2;
            const double gained =
                ramps ? rate * span + fall * span * span / 2 + (next - fall) * span * span / 6 : rate * span;
            const std::optional<double> found = fallAt(time, since + gained, rateThen);
            if (!found)
                return std::nullopt;
            next = *found;
        }
        falls[static_cast<size_t>(i)] = next;
        if (ramps) {
            since += rate * length + fall * length * length / 2 + (next - fall) * length * length / 6;
            rate += (fall + next) / 2 * length;
            fall = next;
        } else {
            since += rate * length + next * length * length / 2;
            rate += next * length;
        }
    }
    // The rate left where the braking ends, taken back evenly over all but the first segment.
    const double shift = ramps ? -rate / ((segments - 0.5) * length) : -rate / (segments * length);
    for (int i = 0; i < segments; ++i) {
        const double value = falls[static_cast<size_t>(i)] + shift;
        if (ramps)
            appendSegment(plan, length, value);
        else
            appendConstantAcceleration(plan, length, value);
    }
    if (!ramps)
        appendStepToZero(plan);
    startProfile(clock.pace, 0, 1);
    // The rate never rises above 1 nor falls below 0 on the way.
    MoveProfile pace = clock.pace;
    const double duration = clock.lead + braking->duration();
    for (double time = 0; time <= duration; time += settings.groupStep) {
        const KinematicState now = evaluateProfile(pace, time);
        if (now.velocity > 1 + 1e-9 || now.velocity < -1e-9)
            return std::nullopt;
    }
    return duration;
}

// The stop's deceleration holds along the way of each channel and of their sum. The plans' own deceleration there
// does not scale with the pace's fall, so the fall comes down by the share by which the hardest slowing passes the
// stop's, try by try, but never below this share of the fall that the stop alone would ask: where the plans brake as
// hard themselves, their own deceleration goes on as they planned it.
constexpr double kLeastFallShare = 0.25;
// Of the slowing on a clock, what the fall's rounding may pass the stop's deceleration by.
constexpr double kSlowingRounding = 1e-6;
constexpr int kFallTries = 12;

// Both channels slow on one clock from the sample where a stop begins: their sum keeps the way that its joints were
// walked on as the later of them started, and each joint's velocity, acceleration and jerk scale with the clock's
// pace and its changes. The clock falls at the stop's deceleration along the faster of the channels and of their sum,
// less what their plans' own deceleration takes of it there.
int slowPlansTogether(AxesGroupRecord& group) {
    const GroupPlan& main = group.mainPlan;
    const bool walkable = walksOnItsPath(main) || main.kind == GroupCommandKind::Path;
    if (!group.kinCallback || !runsOnItsPlans(group) || !walkable || main.system == CoordSystem::Acs ||
        clockPacesMain(group))
        return kNothingToDo;
    const GroupCommandSlot& stop = group.nextCommand.slot;
    const int k = planStartSample(group);
    const double step = group.settings.groupStep;
    const bool offsetRuns = group.superState == SuperState::Running;
    const Sample mainNow = mainSampleIn(group, main.system, k);
    Sample whole = mainNow;
    if (group.hasOffset)
        addScaled(whole, 1, group.superOffsets[k]);
    const double offsetSpeed = group.hasOffset ? speedOf(group.superOffsets[k]) : 0;
    const double speed = std::max({speedOf(mainNow), offsetSpeed, speedOf(whole)});
    if (!(speed > 0) || !(stop.acceleration > 0))
        return kNothingToDo;
    SharedClock& clock = group.stopClock;
    clock.fromCycle = group.groupCycle + k;
    clock.mainOrigin = group.mainStep - group.groupCycle;
    clock.superOrigin = group.superStep - group.groupCycle;
    clock.mainFrom = static_cast<double>(group.mainStep + k) * step;
    clock.superFrom = static_cast<double>(group.superStep + k) * step;
    const double asked = stop.acceleration / speed;
    double fall = asked;
    double hardest = 0;
    for (int turn = 0; turn < kFallTries; ++turn) {
        clock.duration = slowingPace(speed, fall, clock.lead, stop, clock.pace);
        hardest = hardestSlowingOnClock(group, clock);
        if (hardest <= stop.acceleration || fall <= kLeastFallShare * asked)
            break;
        fall = std::max(fall * stop.acceleration / hardest, kLeastFallShare * asked);
    }
    // Where no such fall holds the stop's deceleration along the way of the sum, the group's motion, the plans' own
    // slowing adds to it as plan time runs on: a pace shaped by that way itself may, and it is taken where the sum
    // slows more gently on it.
    clock.shaped = false;
    const double beyond = stop.acceleration * (1 + kSlowingRounding);
    if (hardest > beyond && !clock.evenOnly) {
        const double evenOfSum = slowingOnClock(group, clock).ofSum;
        const SharedClock even = clock;
        const std::optional<double> shaped = evenOfSum > beyond ? shapedPace(group, clock, stop) : std::nullopt;
        if (shaped) {
            clock.duration = *shaped;
            clock.shaped = true;
        }
        if (!shaped || !(slowingOnClock(group, clock).ofSum < evenOfSum))
            clock = even;
    }
    clock.runs = true;
    // Sample 1 is made anew where the clock starts at sample 0, as for any plan that begins there.
    group.nextSampleIsDue = group.nextSampleIsDue || k == 0;
    group.mainPlan.stopping = true;
    if (offsetRuns)
        runOutOffsetOnItsPlan(group);
    return kOk;
}

// Whether every joint bears the channels' plans from the sample where the shared clock starts, slowed on it.
bool jointsBearTheClock(const AxesGroupRecord& group) {
    const SharedClock& clock = group.stopClock;
    const GroupPlan& main = group.mainPlan;
    const int k = static_cast<int>(clock.fromCycle - group.groupCycle);
    if (k < 0 || k >= kSampleCount)
        return false;
    const double begins = -clock.mainFrom;
    const WalkedLeg leg = main.kind == GroupCommandKind::Path ? WalkedLeg{.begins = begins, .spline = &main.spline}
                                                              : WalkedLeg{.path = &main.path, .begins = begins};
    WalkedBeside beside;
    beside.clock = &clock;
    const GroupPlan& offset = group.superPlan;
    if (group.superState == SuperState::Running && offset.kind != GroupCommandKind::None) {
        if (!walksOnItsPath(offset) || offset.system != main.system)
            return false;
        beside.plan = &offset;
        beside.since = clock.superFrom;
        beside.base = group.superBase;
    } else {
        beside.still = group.hasOffset ? group.superOffsets[k] : Sample{main.n};
    }
    return jointsBear(group, leg, main.system, k, &beside);
}

// Each channel's plan, and their sum in time, were walked through the joints as the later of them started: where no
// braking of them fits the joints, both run out on their plans, and the stop is done where they rest.
int runOutOnItsPlans(AxesGroupRecord& group) {
    if (!runsOnItsPlans(group) || group.mainPlan.kind == GroupCommandKind::Stream)
        return kNothingToDo;
    group.mainPlan.stopping = true;
    if (group.superState != SuperState::Idle)
        runOutOffsetOnItsPlan(group);
    return kOk;
}

// Under a transform, or where a tilted frame turns the machine's angle axes, no plan of a stop was walked through the
// joints as it started, and the stop's own deceleration may ask a joint for more than it bears, most of all beside a
// wrist or an elbow that stands nearly straight, or next to a pitch of 90 degrees. A stop that passes them brakes
// again, by each of these in turn more gently after the first, which is as asked: a time that is so many times longer,
// at that much less deceleration, and for each the square of it less jerk, or that much less, or the jerk as asked.
// Beside a singular pose a gentler braking runs on further towards it, and one that takes back the acceleration with
// which the group still speeds up more slowly gains speed meanwhile, so the gentlest is not always the one that fits.
constexpr std::array kGentlerBrakings = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0};
constexpr std::array kJerkPowers = {2, 1, 0};
// A clock tries the shortest of them first: on it the joints keep the way that they were walked on, whatever its pace.
constexpr std::array kClockJerkPowers = {0, 1, 2};
// Where a plan's own jerk, or its acceleration, already asks a joint for all that it bears, as the ramps of a line
// through a wrist that stands nearly straight do, no slowing of it fits from that sample: plan time's rate and its fall
// add to the joint's jerk, its acceleration to its deceleration. A clock that lets the plans run on at their own pace
// for a while, until their ramps have passed, may fit at the same deceleration; each of these in samples is tried.
constexpr std::array kClockLeadSteps = {4, 8, 16, 32, 64};

// A stop with no jerk limit of its own, in a group without one, would step the acceleration of every axis, which the
// axes' own limits forbid where they bound their jerk. It then ramps its deceleration within the time in which the
// slowest of them ramps its own acceleration fully: an axis whose share of the deceleration stays within its
// acceleration keeps its jerk too, and through a transform the joints' jerk follows the tool's by the leverage that
// their acceleration does, which the walk through the joints bounds.
void keepJerkOfAxes(const AxesGroupRecord& group, GroupCommandSlot& stop) {
    const GroupSettings& settings = group.settings;
    if (stop.jerk * settings.groupJerkFactor >= jerkTolerance(settings) || !(settings.groupJerkFactor > 0))
        return;
    const std::array<AxisLimits, kMaxCoords> axes = limitsOfAxes(group);
    double rampTime = 0;
    for (const AxisLimits& axis : std::span(axes).first(settings.nAxes))
        if (axis.jerk > 0)
            rampTime = std::max(rampTime, std::max(axis.acceleration, axis.deceleration) / axis.jerk);
    if (rampTime > 0)
        stop.jerk = settings.groupAccelerationFactor * stop.acceleration / (rampTime * settings.groupJerkFactor);
}

// Whether every joint bears the braking of the channel that moves on its own way, from the sample where it begins,
// beside the other: the offset's braking or run-out beside the main channel's, or the offset's beside a main channel
// at rest. An offset that has nothing left to brake stands beside it where it is. A braking that is no line, arc or
// path, or that runs in another system than the other channel, is not walked.
bool jointsBearTheBraking(const AxesGroupRecord& group) {
    if (!group.axesAttached)
        return true;
    if (clockPacesMain(group))
        return jointsBearTheClock(group);
    const bool offsetRuns = group.hasOffset && group.superState == SuperState::Running;
    const bool offsetPlanned = offsetRuns && group.superPlan.kind != GroupCommandKind::None;
    const bool mainRuns = group.mainState == MainState::Running;
    const bool walksMain =
        mainRuns && (walksOnItsPath(group.mainPlan) || group.mainPlan.kind == GroupCommandKind::Path);
    const bool walksOffset =
        !mainRuns && offsetPlanned && walksOnItsPath(group.superPlan) && group.superBase == Coords{};
    if (!walksMain && !walksOffset)
        return true;
    const GroupPlan& walked = walksMain ? group.mainPlan : group.superPlan;
    const int k = static_cast<int>(-(walksMain ? group.mainStep : group.superStep));
    if (!walksJointsIn(group, walked.system) || k < 0 || k >= kSampleCount)
        return true;
    const WalkedLeg leg =
        walked.kind == GroupCommandKind::Path ? WalkedLeg{.spline = &walked.spline} : WalkedLeg{.path = &walked.path};
    WalkedBeside beside;
    if (walksOffset) {
        beside.still = mainSampleIn(group, walked.system, k);
    } else if (offsetPlanned) {
        const GroupPlan& offset = group.superPlan;
        if (!walksOnItsPath(offset) || offset.system != walked.system)
            return true;
        beside.plan = &offset;
        beside.since = static_cast<double>(group.superStep + k) * group.settings.groupStep;
        beside.base = group.superBase;
    } else {
        beside.still = group.hasOffset ? group.superOffsets[k] : Sample{walked.n};
    }
    return jointsBear(group, leg, walked.system, k, &beside);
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

// Along the tangent and across it, each braking keeps each axis's share of the stop's jerk, but on an axis that both
// move the two shares add up: where they pass what it bears, the stop brakes again with less jerk, by each of these.
constexpr std::array kJerkSharesOfSum = {1.0, 0.85, 0.7, 0.6, 0.5};

void brakeTheSum(AxesGroupRecord& group) {
    GroupPlan& plan = group.mainPlan;
    if (group.mainState != MainState::Running || !plan.stopping || plan.kind != GroupCommandKind::Line)
        return;
    const int k = static_cast<int>(-group.mainStep);
    const Sample now = mainSampleIn(group, plan.system, k);
    const GroupPlan planned = plan;
    GroupCommandSlot stop = group.mainCommand.slot;
    GroupPlan turning;
    // Whether the sum turns, so that a braking across the tangent takes that back.
    const auto turnsWith = [&](double share) {
        plan = planned;
        stop.jerk = group.mainCommand.slot.jerk * share;
        return mcComputeStopOfSum(group.settings, now, plan.system, stop, fastestAlongTangent(group, now, plan.system),
                                  arcAxesOf(group, plan.system), plan, turning);
    };
    bool turns = false;
    const bool kept = std::ranges::any_of(kJerkSharesOfSum, [&](double share) {
        turns = turnsWith(share);
        return !turns || keepsEachAxis(group, plan.path, turning.path);
    });
    // Where none of them keeps every axis, the stop brakes with its own jerk.
    if (!kept)
        turns = turnsWith(1);
    if (turns)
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
    } else if (const int code = brakeWithinJoints(group, group.nextCommand.slot,
                                                  {brakeByItsPlans, runOutOnItsPlans, slowPlansTogether})) {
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

// Without a transform, where a tilted frame turns the machine's angle axes, the way into a direct move, an arc or a
// path brakes the old motion to rest, for the first two coming back to where the command took over, and it was walked
// through those axes as it began. Next to a pitch of 90 degrees a stop of it along the same way runs on towards the
// pole, and the gentler the further: where no braking of the stop's own fits, the stop takes that way over and is done
// where it rests, rather than pass those axes' limits. The command that waited for it never starts.
int runOutTheWayIn(AxesGroupRecord& group) {
    const bool wayInRuns = group.groupFlags.leadIn && group.mainState == MainState::Running &&
                           group.superState == SuperState::Idle && walksOnItsPath(group.mainPlan);
    if (!wayInRuns || group.kinCallback || !walksJointsIn(group, group.mainPlan.system) ||
        !group.nextCommand.word.isStop())
        return kNothingToDo;
    shiftQueue(group);
    group.groupFlags.mainFinishing = false;
    group.groupFlags.leadIn = false;
    group.mainCommand.started = true;
    group.mainPlan.stopping = true;
    return kOk;
}

bool runOutOffsetOnItsPlan(AxesGroupRecord& group) {
    if (!brakesOnItsWay(group))
        return false;
    group.superRunsOut = true;
    group.superCommand = {&group, {.kind = GroupCommandKind::Line, .coordSystem = group.superPlan.system}, {}, true};
    return true;
}

int brakeWithinJoints(AxesGroupRecord& group, GroupCommandSlot& stop, StopWays ways) {
    // Plans that a clock slows already come to rest on it, on the way that their joints were walked on: a later stop
    // lets it run, since no plan of its own would start from the plans' pace.
    if (clockPacesMain(group) && group.mainState == MainState::Running) {
        group.mainPlan.stopping = true;
        return kOk;
    }
    const AxesGroupRecord asAsked = group;
    // A stop without a deceleration of its own brakes as the group's limits allow.
    if (!(stop.acceleration > 0)) {
        stop.acceleration = group.settings.groupMaxAcceleration;
        stop.jerk = group.settings.groupMaxJerk;
    }
    keepJerkOfAxes(group, stop);
    const GroupCommandSlot asked = stop;
    // Each try starts from the group as it was asked, with the stop's deceleration `gentler` times less and its jerk
    // by the power of that. It answers whether the joints bear it, and the code of a braking that fails.
    int code = kOk;
    const auto brakes = [&](double gentler, int power) {
        group = asAsked;
        stop.acceleration = asked.acceleration / gentler;
        stop.jerk = asked.jerk / std::pow(gentler, power);
        code = ways.brake(group);
        return isError(code) || jointsBearTheBraking(group);
    };
    bool clockFits = ways.slowTogether && group.kinCallback;
    // A pace shaped by the way of the sum that a joint does not bear gives way to the even one.
    const auto slowsTogetherAfter = [&](double gentler, int power, double lead) {
        for (const bool evenOnly : {false, true}) {
            group = asAsked;
            group.stopClock.lead = lead;
            group.stopClock.evenOnly = evenOnly;
            stop.acceleration = asked.acceleration / gentler;
            stop.jerk = asked.jerk / std::pow(gentler, power);
            clockFits = clockFits && ways.slowTogether(group) == kOk;
            code = kOk;
            if (!clockFits || jointsBearTheBraking(group))
                return clockFits;
            if (!group.stopClock.shaped)
                return false;
        }
        return false;
    };
    const auto slowsTogether = [&](double gentler, int power) {
        if (slowsTogetherAfter(gentler, power, 0))
            return true;
        // A clock that begins later, while no longer than it slows, still ends sooner than the next gentler one.
        const double slowing = group.stopClock.duration;
        for (const int steps : kClockLeadSteps) {
            const double lead = steps * group.settings.groupStep;
            if (!clockFits || lead > slowing)
                return false;
            if (slowsTogetherAfter(gentler, power, lead))
                return true;
        }
        return false;
    };
    // Slowed together, two channels keep the way of their sum that the joints were walked on, and end short of where
    // their plans would; braked each on its own way, their sum leaves it. A channel alone keeps its way either way.
    const bool sumMoves = group.superState == SuperState::Running && group.superPlan.kind != GroupCommandKind::None;
    for (const double gentler : kGentlerBrakings) {
        if (gentler > 1)
            blkPrintf("AG(%lf): braking passes the joints, brakes %g times longer\n", timeOf(group), gentler);
        // At the deceleration as asked every power gives the same jerk.
        const size_t powers = gentler > 1 ? kJerkPowers.size() : 1;
        for (int turn = 0; turn < 2; ++turn) {
            const bool byClock = (turn == 0) == sumMoves;
            for (size_t i = 0; i < powers; ++i)
                if (byClock ? slowsTogether(gentler, kClockJerkPowers[i]) : brakes(gentler, kJerkPowers[i])) {
                    if (byClock)
                        blkPrintf("AG(%lf): both channels slow on one clock\n", timeOf(group));
                    return code;
                }
        }
    }
    group = asAsked;
    stop = asked;
    if (group.kinCallback)
        if (code = ways.runOut(group); code != kNothingToDo) {
            blkPrintf("AG(%lf): no braking fits the joints, the plans run out\n", timeOf(group));
            return code;
        }
    if (runOutTheWayIn(group) == kOk) {
        blkPrintf("AG(%lf): no braking fits the angle axes, the way in runs out\n", timeOf(group));
        return kOk;
    }
    // Where the plans cannot run out so, the stop brakes as it was asked.
    group = asAsked;
    return ways.brake(group);
}

}  // namespace qor
