// Starting commands: the checks, the start state, the planner of each kind, and taking the axes.
#include "blocks/MC_COORD/group/start.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ranges>

#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/realize.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_COORD/planning/circle.hpp"
#include "blocks/MC_COORD/planning/corner.hpp"
#include "blocks/MC_COORD/planning/line.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/spline.hpp"
#include "blocks/MC_COORD/planning/stop.hpp"

namespace qor {
namespace {

// A command that is being started.
struct Start {
    GroupCommand& command;
    const GroupCommand& follower;
    CoordSystem system;
    int k;  // the sample that it starts from
    Sample state = {};
};

// A stop has no target, so any system will do. Where the machine coordinates do not show how the axes move, only the
// axes can be braked. A motion that runs straight in the axes, as a direct move or its braking before a command that
// waits for its rest does, is braked there too: along the tangent of the product its way bends in the axes, most of
// all next to a pitch of 90 degrees, where no braking of it keeps the angle axes within their limits.
CoordSystem systemToStartIn(const AxesGroupRecord& group, const GroupCommand& command, int k) {
    const CoordSystem asked = command.word.coordSystem;
    if (!command.word.isStop())
        return asked;
    if (group.hasOffset)
        return group.superPlan.system;
    const bool runsInAxes = group.mainState == MainState::Running && group.mainPlan.system == CoordSystem::Acs;
    const bool hidesMotion = isAtRest(group.settings, sampleIn(group, asked, k)) && !axesAreAtRest(group, k);
    return group.historyError || hidesMotion || runsInAxes ? CoordSystem::Acs : asked;
}

int checkStart(const AxesGroupRecord& group, const Start& start) {
    if (group.hasOffset && group.superPlan.system != start.system)
        return kErrCoordSystemMismatch;
    if (!group.kinCallback && group.settings.nAxes != group.settings.nCoords) {
        blkPrintf("AG Compute: no kin-transform!\n");
        return kErrInvalidParameter;
    }
    if (const int code = checkMembers(group))
        return code;
    if (start.system == CoordSystem::Acs)
        return kOk;
    if (group.historyError)
        return group.historyError;
    // A stop only brakes what already runs.
    return start.command.word.isStop() ? kOk : checkMachinePose(group, start.k);
}

// The other channel's motion that a command adds to: what it leaves of each axis's limits over the rest of its plan,
// when it comes to rest, and when it goes on in motion into a corner or a command that its plan does not show, of which
// nothing is known that could be shared.
struct Beside {
    std::array<AxisLimits, kMaxCoords> left;
    double restsIn = kEndless;
    double handsOverIn = kEndless;
};

double endOf(const PathPlan& path) {
    return path.profile.plan.count > 0 ? path.profile.plan.back().time : 0;
}

double endOf(const GroupPlan& plan) {
    return endOf(plan.path);
}

// The last samples of a plan that hands over in motion may lie this many steps past its end, in what follows.
constexpr double kHandOverSlack = 2;

double component(const Vector3& vector, int i) {
    const double components[] = {vector.x, vector.y, vector.z};
    return components[i];
}

// What a line or an arc asks of an axis at most, by the peaks along its path. Along an arc the axis also takes the
// turning: per unit of the way it moves by at most |direction| + curvature |radius| and turns by curvature² |radius|.
AxisLimits useOfAxis(const PathPlan& path, const PathPeaks& peaks, int i) {
    const double v = peaks.velocity;
    const double a = peaks.acceleration;
    const double radius = i < path.arcCoords ? std::hypot(component(path.radial, i), component(path.tangential, i)) : 0;
    const double turning = path.curvature * path.curvature * radius;
    const double share = std::abs(path.direction[i]) + path.curvature * radius;
    const double acceleration = share * a + turning * v * v;
    return {share * v, acceleration, acceleration, share * peaks.jerk + turning * v * (3 * a + path.curvature * v * v)};
}

// Either way of changing its speed may fall to an axis where the two add up. Of an axis that it leaves too little of,
// the command can take no velocity.
void leaveBeside(AxisLimits& axis, const AxisLimits& use) {
    constexpr double kLeastLeft = 0.01;  // of each of an axis's limits
    if (use.velocity == 0 && use.acceleration == 0)
        return;
    const AxisLimits own = axis;
    const double changes = std::min(own.acceleration, own.deceleration);
    axis.velocity -= use.velocity;
    if (use.acceleration > 0)
        axis.acceleration = axis.deceleration = changes - use.acceleration;
    if (own.jerk > 0)
        axis.jerk -= use.jerk;
    const bool exhausted = axis.velocity < kLeastLeft * own.velocity || axis.acceleration < kLeastLeft * changes ||
                           axis.jerk < kLeastLeft * own.jerk;
    if (exhausted)
        axis.velocity = 0;
}

Beside besidePlan(const AxesGroupRecord& group, const PathPlan& path, double time,
                  const std::array<AxisLimits, kMaxCoords>& coordinates) {
    const PathPeaks peaks = peaksFrom(path, time);
    Beside beside = {coordinates, peaks.restsIn};
    if (peaks.restsIn == kEndless)
        beside.handsOverIn = std::max(0.0, endOf(path) - time - kHandOverSlack * group.settings.groupStep);
    for (int i = 0; i < group.settings.nAxes; ++i)
        leaveBeside(beside.left[i], useOfAxis(path, peaks, i));
    return beside;
}

// A stream keeps each of its coordinates within its owner's limits, and beside the other channel's motion the owner
// keeps them no higher than they were when that motion started (see sharedLimits). So where its coordinates are the
// axes, those limits are all it ever asks of each axis, whatever it is still to be given.
Beside besideStream(const AxesGroupRecord& group, const StreamPlan& stream) {
    const MoveLimits& own = stream.limits;
    const AxisLimits use = {own.vmax, std::max(own.amax, own.dmax), std::max(own.amax, own.dmax),
                            own.jmax > 0 ? own.jmax : kEndless};
    Beside beside = {limitsOfAxes(group)};
    for (int i = 0; i < group.settings.nAxes; ++i)
        leaveBeside(beside.left[i], use);
    return beside;
}

// How much slower a plan of its own has to run to keep within `axes`: 1 where it already does, 0 where it cannot. Run
// slower by a pace p, with its velocity, acceleration and jerk taken p, p² and p³ times, it asks each axis p, p² and
// p³ times as much.
double paceWithin(const AxesGroupRecord& group, const PathPlan& path, const std::array<AxisLimits, kMaxCoords>& axes) {
    const PathPeaks peaks = peaksFrom(path, 0);
    double pace = 1;
    const auto keep = [&pace](double asked, double left, double root) {
        if (asked > left)
            pace = std::min(pace, left > 0 ? std::pow(left / asked, 1 / root) : 0.0);
    };
    for (int i = 0; i < group.settings.nAxes; ++i) {
        const AxisLimits use = useOfAxis(path, peaks, i);
        const AxisLimits& axis = axes[i];
        keep(use.velocity, axis.velocity, 1);
        keep(use.acceleration, std::min(axis.acceleration, axis.deceleration), 2);
        if (axis.jerk > 0)
            keep(use.jerk, axis.jerk, 3);
    }
    return pace;
}

// Only a line or an arc in coordinates that carry over to the axes in proportion shows how much it uses of each axis;
// beside anything else a command takes the axes' limits. A direct move plans in the axes themselves, which a frame
// turns away from the product's coordinates.
std::optional<Beside> motionBeside(const AxesGroupRecord& group, const Start& start) {
    const bool isSuperimposed = start.command.word.superimposed;
    const GroupPlan& other = isSuperimposed ? group.mainPlan : group.superPlan;
    const int64_t step = isSuperimposed ? group.mainStep : group.superStep;
    const double time = static_cast<double>(step + start.k) * group.settings.groupStep;
    // A main plan that has ended at the latest sample may still brake between the samples that the offset starts on.
    const bool runsAlongLine = other.kind == GroupCommandKind::Line || other.kind == GroupCommandKind::Clockwise ||
                               other.kind == GroupCommandKind::Counterclockwise;
    const bool mainEndsUnderway = group.mainState == MainState::Ended && runsAlongLine && time < endOf(other);
    const bool otherRuns = isSuperimposed ? group.mainState == MainState::Running || mainEndsUnderway
                                          : group.hasOffset && group.superState == SuperState::Running;
    if (!otherRuns)
        return std::nullopt;
    const bool directThroughFrame =
        start.command.word.kind == GroupCommandKind::Direct && other.system == CoordSystem::Pcs;
    const std::optional<std::array<AxisLimits, kMaxCoords>> coordinates = limitsOfCoordinates(group, other.system);
    if (!coordinates || directThroughFrame)
        return std::nullopt;
    if (other.kind == GroupCommandKind::Corner)
        return Beside{*coordinates, kEndless, 0};
    const bool inAxes = other.system == CoordSystem::Acs || (!group.kinCallback && other.system == CoordSystem::Mcs);
    if (inAxes && other.kind == GroupCommandKind::Stream)
        return besideStream(group, other.stream);
    const bool runsOnItsPath = other.kind != GroupCommandKind::Path && other.kind != GroupCommandKind::Stream;
    if (!runsOnItsPath)
        return std::nullopt;
    return besidePlan(group, other.path, time, *coordinates);
}

// A start so nearly at rest that one step of what the other motion leaves of each axis's acceleration and jerk takes
// its velocity and acceleration to nothing counts as at rest: the plan from rest leaves that step to a jump that no
// axis feels past its limits. The main motion that ends under an offset leaves such a remnant of its last step.
bool restsInAStep(const AxesGroupRecord& group, const Sample& state, const Beside& beside) {
    return isAtRest(group.settings, state) ||
           remnantFitsInAStep(state, group.settings.groupStep, beside.left, limitsOfAxes(group));
}

// A main command starts from rest where the main channel's own point at its first sample rests, whatever the axes
// less the offset show: on an offset's first samples in motion the axes' set-points may not carry its velocity yet,
// and the difference is a velocity that the main motion never had.
bool mainPointRests(const AxesGroupRecord& group, const Start& start) {
    const MainPoint& point = group.mainPoint;
    if (start.command.word.superimposed || point.system != start.system || point.cycle != group.groupCycle + start.k)
        return false;
    for (int i = 0; i < point.sample.n; ++i)
        if (std::abs(point.sample.acceleration(i)) > accelerationTolerance(group.settings))
            return false;
    return isAtRest(group.settings, point.sample);
}

// A command that starts while the other channel runs adds to that motion. It takes what that leaves of the axes, or,
// from rest, waits at rest until that motion has come to rest and then runs as it would alone: whichever ends first.
// What it shares has to be over before the other motion goes on into one that it did not share. Where neither can, a
// superimposed command that would run alone waits for a motion that it can share, and one that would not is refused as
// a command that cannot be planned, as is a main command from rest; a main command that comes in motion goes on as it
// would alone, since it cannot stand.
template <typename Planner, typename AlonePlanner>
int planBeside(const AxesGroupRecord& group, const Start& start, const Beside& beside, const Planner& planUnder,
               const AlonePlanner& planAlone, GroupPlan& plan) {
    GroupPlan within;
    int withinCode = planUnder(start.state, beside.left, within);
    if (withinCode == kNothingToDo)
        return withinCode;
    if (withinCode == kOk && endOf(within) > beside.handsOverIn)
        withinCode = kErrNotReachable;
    const bool fromRest = mainPointRests(group, start) || restsInAStep(group, start.state, beside);
    Sample resting = start.state;
    bringToRest(resting);
    GroupPlan waiting;
    const bool runsAloneFromRest = fromRest && planAlone(resting, waiting) == kOk;
    bool waits = beside.restsIn < kEndless && runsAloneFromRest;
    if (waits) {
        const double alone = endOf(waiting);
        holdAtStart(waiting.path, beside.restsIn);
        // A plan that has no room for the wait cannot take it.
        waits = endOf(waiting) >= alone + beside.restsIn * (1 - kRelativeTolerance) &&
                (withinCode != kOk || endOf(waiting) < endOf(within));
    }
    if (waits)
        plan = waiting;
    else if (withinCode == kOk)
        plan = within;
    if (waits || !isError(withinCode))
        return waits ? kOk : withinCode;
    if (start.command.word.superimposed)
        return runsAloneFromRest ? kNotYet : withinCode;
    if (fromRest)
        return withinCode;
    return planAlone(start.state, plan);
}

// A command whose planner keeps to any limits of the axes runs alone at their own, as its coordinates carry them.
template <typename Planner>
int planBeside(const AxesGroupRecord& group, const Start& start, const Beside& beside, const Planner& planUnder,
               GroupPlan& plan) {
    const auto planAlone = [&](const Sample& from, GroupPlan& into) {
        return planUnder(from, limitsOfCoordinates(group, start.system).value_or(limitsOfAxes(group)), into);
    };
    return planBeside(group, start, beside, planUnder, planAlone, plan);
}

int planDirect(const AxesGroupRecord& group, const Start& start, GroupPlan& plan) {
    const GroupSettings& settings = group.settings;
    const Coords& target = start.command.slot.target;
    const std::optional<Beside> beside = motionBeside(group, start);
    const auto planTo = [&](const Sample& from, const Coords& to) {
        if (!beside)
            return mcComputeDirect(settings, from, to, limitsOfAxes(group), plan);
        const auto planUnder = [&](const Sample& state, const std::array<AxisLimits, kMaxCoords>& axes,
                                   GroupPlan& into) { return mcComputeDirect(settings, state, to, axes, into); };
        return planBeside(group, {start.command, start.follower, start.system, start.k, from}, *beside, planUnder,
                          plan);
    };
    if (start.system == CoordSystem::Acs)
        return planTo(start.state, target);
    // Its plan is in ACS, where an offset in other coordinates means nothing.
    if (group.hasOffset)
        return kErrCoordSystemMismatch;

    Sample axes{settings.nAxes};
    const auto toAxes = [&](KinRequest request, const Sample& sample) {
        const Sample machine = inMachineCoordinates(group, sample, start.system, start.k, 0);
        return callTransform(group, request, machine.data(), axes.data());
    };
    if (const int code = toAxes(MCC_KIN_M2A_ACC, start.state); isError(code))
        return code;
    // Only the target's position counts, also in a moving product frame; so it may lie in a singular pose.
    if (const int code = toAxes(MCC_KIN_M2A_POS, restingAt(target, settings.nCoords)); isError(code))
        return code;
    // An offset is its own image only under the identity, which startSuperimposed has seen to.
    const Sample from = start.command.word.superimposed ? start.state : axesSample(group, start.k);
    return planTo(from, positionsOf(axes));
}

// A main line that starts beneath a running offset keeps to what that leaves, as the offset kept to what the main
// motion left, and so it ends at rest.
int planLine(const AxesGroupRecord& group, const Start& start, GroupPlan& plan) {
    const std::optional<Beside> beside = motionBeside(group, start);
    const auto planUnder = [&](const Sample& from, const std::array<AxisLimits, kMaxCoords>& axes, GroupPlan& into) {
        return mcComputeLineWithin(group.settings, from, start.command, axes, into);
    };
    if (beside)
        return planBeside(group, start, *beside, planUnder, plan);
    return mcComputeLine(group.settings, start.state, start.command, start.follower,
                         arcAxesOf(group, start.command.word.coordSystem), plan);
}

// A coordinate of a sample carried on for a step as its acceleration takes it, where that keeps within `vmax` (or
// within the speed it already has); else its acceleration is taken back at `jerk`, the group's (at once without one).
// Its position, velocity and acceleration always agree, so the axes never show a velocity that their positions do not.
void carryOnAsItMoves(Sample& sample, int i, double vmax, double jerk, double step) {
    const KinematicState now = stateOf(sample, i);
    const KinematicState accelerated = advanced(now, 0, step);
    if (std::abs(accelerated.velocity) <= std::max(vmax, std::abs(now.velocity))) {
        setState(sample, i, accelerated);
        return;
    }
    const double takenBack = jerk > 0 ? std::min(std::abs(now.acceleration) / step, jerk) : 0;
    const KinematicState from = jerk > 0 ? now : KinematicState{now.position, now.velocity, 0};
    setState(sample, i, advanced(from, -directionOf(now.acceleration) * takenBack, step));
}

// Until its owner writes the samples, a stream that starts now goes on as the group moves.
void planStream(const GroupSettings& settings, const Start& start, GroupPlan& plan) {
    beginPlan(plan, GroupCommandKind::Stream, start.system, start.state.n);
    StreamPlan& stream = plan.stream;
    stream = {start.state, start.state, 0, {}, {}};
    stream.limits = streamLimits(start.command.slot, settings);
    if (start.k != 0)
        return;
    const double jerk = hasJerkLimit(settings) ? settings.groupMaxJerk * settings.groupJerkFactor : 0;
    for (int i = 0; i < start.state.n; ++i) {
        carryOnAsItMoves(stream.oneStepAhead, i, stream.limits.vmax, jerk, settings.groupStep);
        setState(stream.twoStepsAhead, i, stateOf(stream.oneStepAhead, i));
        carryOnAsItMoves(stream.twoStepsAhead, i, stream.limits.vmax, jerk, settings.groupStep);
    }
}

// The arc's planner keeps its turning within its own limits, not within what another motion leaves of an axis, so
// beside one it runs slower as a whole, as far as all that it asks of each axis needs. Alone it keeps to its axes
// itself.
int planArc(const AxesGroupRecord& group, const Start& start, GroupPlan& plan) {
    constexpr double kPaceMargin = 0.98;  // for the steps between the peaks that the pace is taken from
    constexpr int kTries = 4;
    const ArcAxes own = arcAxesOf(group, start.system);
    const std::optional<Beside> beside = motionBeside(group, start);
    const auto planAlone = [&](const Sample& from, GroupPlan& into) {
        return mcComputeCircle(group.settings, from, start.command, own, into);
    };
    if (!beside)
        return planAlone(start.state, plan);
    const auto planUnder = [&](const Sample& from, const std::array<AxisLimits, kMaxCoords>& axes, GroupPlan& into) {
        GroupCommand slower = start.command;
        for (int tries = 0; tries < kTries; ++tries) {
            GroupPlan arc;
            const int code = mcComputeCircle(group.settings, from, slower, own, arc);
            if (code != kOk)
                return code;
            const double pace = paceWithin(group, arc.path, axes);
            if (pace >= 1) {
                into = arc;
                return kOk;
            }
            if (!(pace > 0))
                break;
            const double slowing = kPaceMargin * pace;
            slower.slot.velocity *= slowing;
            slower.slot.acceleration *= slowing * slowing;
            slower.slot.jerk *= slowing * slowing * slowing;
        }
        return kErrNotReachable;
    };
    return planBeside(group, start, *beside, planUnder, planAlone, plan);
}

// Without a transform the machine's angles are axes, and a product frame that tilts them carries a turn of the product
// to turns of those axes that are not in proportion to it: next to a pitch of 90 degrees, yaw and roll turn far faster
// than the product. Such a command is walked like one under a transform.
bool turnsAngleAxes(const GroupSettings& settings, CoordSystem system) {
    return system == CoordSystem::Pcs && settings.nCoords - settings.nLinear >= kSpaceCoords;
}

// A line that ends at speed hands its motion on: round the corner to its follower where it takes one, else straight
// on, and then along the follower, which starts at that speed. Its joints have to bear all of that at the pace at
// which the line hands over, so the corner and the follower up to its target are walked with the line.
struct Onward {
    bool turns = false;
    CornerSegment corner;
    double cornerBegins = 0;  // plan times of the line's plan
    PathPlan follower;
    double followerBegins = 0;
    double ends = 0;
};

std::optional<Onward> onwardFrom(const AxesGroupRecord& group, const Start& start, const GroupPlan& plan) {
    const GroupSettings& settings = group.settings;
    const GroupCommand& line = start.command;
    if (plan.kind != GroupCommandKind::Line || !line.word.isLine() || !start.follower.word.isLine() ||
        start.follower.word.coordSystem != start.system)
        return std::nullopt;
    Onward onward;
    onward.cornerBegins = endOf(plan);
    PathPlan path = plan.path;
    Sample handOver{plan.n};
    mcRealizePath(settings, onward.cornerBegins, path, handOver);
    if (isAtRest(settings, handOver))
        return std::nullopt;
    // A relative follower counts from the line's target, as when it starts.
    GroupCommand follower = start.follower;
    makeAbsolute(follower, line.slot.target);
    GroupPlan corner;
    onward.turns = mcComputeCorner(settings, handOver, line, follower, corner) == kOk;
    Sample leaves = handOver;
    onward.followerBegins = onward.cornerBegins;
    if (onward.turns) {
        onward.corner = corner.corner;
        mcRealizeCorner(onward.corner.duration, onward.corner, leaves);
        onward.followerBegins += onward.corner.duration;
    }
    static constexpr GroupCommand kNoFollower;
    GroupPlan beyond;
    if (mcComputeLine(settings, leaves, follower, kNoFollower, arcAxesOf(group, start.system), beyond) != kOk)
        return std::nullopt;
    onward.follower = beyond.path;
    onward.ends = onward.followerBegins + endOf(beyond);
    return onward;
}

constexpr size_t kMostWalkedLegs = 3;

// The legs that the walk of a line runs through: the line, and where it hands over at speed its corner and its
// follower.
size_t legsOf(const GroupPlan& plan, const std::optional<Onward>& onward,
              std::array<WalkedLeg, kMostWalkedLegs>& legs) {
    size_t count = 0;
    legs[count++] = {&plan.path};
    if (onward) {
        if (onward->turns)
            legs[count++] = {nullptr, &onward->corner, onward->cornerBegins};
        legs[count++] = {&onward->follower, nullptr, onward->followerBegins};
    }
    return count;
}

bool walksJoints(const AxesGroupRecord& group, const Start& start) {
    return walksJointsIn(group, start.system);
}

// Of the other channel's plan, from the walk's first sample.
double remainingOf(const WalkedBeside& beside) {
    const GroupPlan& plan = *beside.plan;
    const double end = plan.kind == GroupCommandKind::Corner ? plan.corner.duration : endOf(plan);
    return std::max(0.0, end - beside.since);
}

bool isWalkable(const GroupPlan& plan) {
    return plan.kind == GroupCommandKind::Line || plan.kind == GroupCommandKind::Clockwise ||
           plan.kind == GroupCommandKind::Counterclockwise || plan.kind == GroupCommandKind::Corner;
}

// The axes take the sum of both channels, so a command is walked beside what the other one runs: the main motion
// beneath an offset, the offset above a main motion, or where either stands. Nothing where the other channel runs a
// plan that only its own realiser knows; such a command is not walked.
std::optional<WalkedBeside> walkedBeside(const AxesGroupRecord& group, const Start& start) {
    const double step = group.settings.groupStep;
    WalkedBeside beside;
    if (group.brakingBeside) {
        beside = *group.brakingBeside;
    } else if (start.command.word.superimposed) {
        if (group.mainState != MainState::Running) {
            beside.still = mainSampleIn(group, start.system, start.k);
            return beside;
        }
        beside.plan = &group.mainPlan;
        beside.since = static_cast<double>(group.mainStep + start.k) * step;
    } else if (group.superState != SuperState::Running) {
        beside.still = group.superOffsets[start.k];
        return beside;
    } else {
        beside.plan = &group.superPlan;
        beside.since = static_cast<double>(group.superStep + start.k) * step;
        beside.base = group.superBase;
    }
    if (!isWalkable(*beside.plan) || beside.plan->system != start.system)
        return std::nullopt;
    return beside;
}

constexpr double kStretchMargin = 0.98;  // of what the joints bear, for the steps between the samples

using SlowPassages = std::array<SlowPassage, kMostSlowPassages>;

// The passages of the way that need a stretch, each at one of `levels` paces between the command's own and the slowest
// that the walk found needed: a bin takes the level of the largest stretch within `reach` bins of it, so that the pace
// changes before the leverage grows. None where there would be too many.
int passagesOf(const StretchOverTime& over, const PathPlan& path, double stretch, int levels, int reach,
               SlowPassages& passages) {
    const double ratio = std::pow(stretch, 1.0 / levels);  // of the stretch from one level to the next
    std::array<int, kStretchBins> level{};
    for (int bin = 0; bin < kStretchBins; ++bin) {
        const int first = std::max(0, bin - reach);
        const int end = std::min(kStretchBins, bin + reach + 1);
        const double most = std::ranges::max(std::span(over.bins).subspan(first, end - first));
        if (most > 1)
            level[bin] = std::clamp(static_cast<int>(std::ceil(std::log(most) / std::log(ratio) - 1e-9)), 1, levels);
    }
    MoveProfile profile = path.profile;
    const double binTime = over.duration / kStretchBins;
    const auto wayAt = [&](int bin) { return evaluateProfile(profile, bin * binTime).position; };
    int count = 0;
    for (int bin = 0; bin < kStretchBins;) {
        int end = bin;
        while (end < kStretchBins && level[end] == level[bin])
            ++end;
        if (level[bin] > 0) {
            if (count == kMostSlowPassages)
                return 0;
            passages[count++] = {wayAt(bin), wayAt(end), kStretchMargin / std::pow(ratio, level[bin])};
        }
        bin = end;
    }
    return count;
}

// Slows each passage within which the walk of `path` still found a joint beyond its limits by what it found there,
// taken to `power`: a hair beside a singular pose a peak of the leverage narrower than a step comes down only by a root
// of the slowing, as when the whole is stretched. Where it found one between two passages, where the plan changes its
// pace at its own limits, or across the end of one, the nearer passage reaches over it instead.
void slowWhereStillNeeded(const StretchOverTime& over, const PathPlan& path, double power,
                          std::span<SlowPassage> passages) {
    MoveProfile profile = path.profile;
    const double binTime = over.duration / kStretchBins;
    std::array<double, kMostSlowPassages> needed{};
    double from = evaluateProfile(profile, 0).position;
    for (int bin = 0; bin < kStretchBins; ++bin) {
        const double to = evaluateProfile(profile, (bin + 1) * binTime).position;
        const auto after =
            std::ranges::find_if(passages, [from](const SlowPassage& passage) { return from < passage.to; });
        if (over.bins[bin] > 1 && after != passages.end() && after->from <= from && to <= after->to) {
            double& most = needed[static_cast<size_t>(after - passages.begin())];
            most = std::max(most, over.bins[bin]);
        } else if (over.bins[bin] > 1) {
            // The passages on either side of the bin; the one after it may reach into it.
            SlowPassage* before = after == passages.begin() ? nullptr : &*std::prev(after);
            SlowPassage* next = after == passages.end() ? nullptr : &*after;
            const SlowPassage* beyond = next && next + 1 != passages.data() + passages.size() ? next + 1 : nullptr;
            const double lowest = before ? before->to : -kEndless;
            const bool overlapsNext = next && next->from < to;
            if (next && (overlapsNext || !before || next->from - to <= from - before->to)) {
                next->from = std::max(lowest, std::min(next->from, from));
                if (overlapsNext)
                    next->to = std::min(beyond ? beyond->from : kEndless, std::max(next->to, to));
            } else if (before) {
                before->to = std::min(next ? next->from : kEndless, std::max(before->to, to));
            }
        }
        from = to;
    }
    for (size_t i = 0; i < passages.size(); ++i)
        if (needed[i] > 1)
            passages[i].pace *= std::pow(kStretchMargin / needed[i], power);
}

// Beside a singular pose the joints may need the stretch over a short passage of the way only. The command then runs
// each passage at the pace that the joints bear there, in a few graded paces, and its own elsewhere: it brakes to a
// passage's pace before it and speeds up behind it. Each try is walked as a whole, as a stretched command is; where a
// joint would still pass a limit in a passage, that passage slows, where it would outside them, they widen, and then
// come in fewer, coarser paces. It answers kErrNotReachable where no try does, or where the command would take no less
// time than when stretched as a whole.
int paceOnlyWhereNeeded(const AxesGroupRecord& group, const Start& start, const StretchOverTime& over, double stretch,
                        double mostWanted, const WalkedBeside* beside, GroupPlan& plan) {
    constexpr int kTriesOfThePaces = 4;
    const double stretchedThroughout = endOf(plan) * stretch / kStretchMargin;
    const bool handsOver = onwardFrom(group, start, plan).has_value();
    for (const int levels : {6, 3, 1}) {
        for (const int reach : {1, 3}) {
            SlowPassages passages;
            const int count = passagesOf(over, plan.path, stretch, levels, reach, passages);
            for (int tries = 0; count > 0 && tries < kTriesOfThePaces; ++tries) {
                GroupPlan slowed = plan;
                if (planSlowPassages(group.settings, std::span(passages).first(count), slowed.path) != kOk)
                    break;
                // The slowed line hands over as the walked one did: at its target, at the same velocity.
                const std::optional<Onward> onward = handsOver ? onwardFrom(group, start, slowed) : std::nullopt;
                if (handsOver && !onward)
                    break;
                std::array<WalkedLeg, kMostWalkedLegs> legs;
                const size_t walked = legsOf(slowed, onward, legs);
                StretchOverTime still;
                still.duration = endOf(slowed);
                double left = 0;
                if (jointStretchOf(group, std::span(legs).first(walked), start.system, start.k, mostWanted, left,
                                   beside, &still) != kOk)
                    return kErrNotReachable;
                if (left <= 1) {
                    if (!(endOf(slowed) < stretchedThroughout))
                        return kErrNotReachable;
                    plan = slowed;
                    return kOk;
                }
                slowWhereStillNeeded(still, slowed.path, std::ldexp(1.0, tries), std::span(passages).first(count));
            }
        }
    }
    return kErrNotReachable;
}

// Beside a singular pose of a transform a short way of the tool is a long way of a joint, so a line or an arc within
// the group's limits may ask a joint beyond its own. It then runs slower as a whole: its velocity, acceleration and
// jerk come down as a stretch of its time would bring them, as far as its joints need. Where that does not do, or would
// take longer than the group looks ahead, it is refused before it moves, and so is one that runs into a pose that the
// transform cannot carry to the axes. A line that hands its motion on at speed takes its follower down with it, so
// that the blend comes at the stretched pace too; where the corner or the follower cannot be borne at any pace, the
// line stops at its target instead.
template <typename Planner>
int planPacedWithinJoints(const AxesGroupRecord& group, const Start& start, GroupPlan& plan, const Planner& planFrom) {
    constexpr int kTries = 6;
    constexpr int kTriesAtItsMeasure = 3;
    int code = planFrom(start, plan);
    const bool throughTransform = walksJoints(group, start);
    const bool addsToOther = start.command.word.superimposed || group.hasOffset || group.brakingBeside;
    const std::optional<WalkedBeside> beside = addsToOther ? walkedBeside(group, start) : std::nullopt;
    if (code != kOk || !throughTransform || (addsToOther && !beside))
        return code;
    GroupCommand slower = start.command;
    GroupCommand slowerFollower = start.follower;
    const Start again = {slower, slowerFollower, start.system, start.k, start.state};
    double paced = 1;
    const auto alone = [&] {
        static constexpr GroupCommand kNoFollower;
        return planPacedWithinJoints(group, {start.command, kNoFollower, start.system, start.k, start.state}, plan,
                                     planFrom);
    };
    // A plan from rest alone takes at least the stretched time when it is stretched as a whole, so one paced only
    // where it needs it and ending sooner is the faster. From motion, or beside the other channel's motion, which
    // the planner shares the axes with, a slower command is planned anew and may end sooner than its stretch says:
    // the plan paced along then stands against the one stretched as a whole, and the one that ends sooner runs.
    const bool stretchBoundsTheWhole = !(beside && beside->plan) && isAtRest(group.settings, start.state);
    std::optional<GroupPlan> pacedAlong;
    const auto orPacedAlong = [&](int code) {
        if (!pacedAlong)
            return code;
        plan = *pacedAlong;
        return kOk;
    };
    for (int tries = 0; tries < kTries; ++tries) {
        const std::optional<Onward> onward = onwardFrom(group, again, plan);
        std::array<WalkedLeg, kMostWalkedLegs> legs;
        const size_t count = legsOf(plan, onward, legs);
        double ends = onward ? onward->ends : endOf(plan);
        if (beside && beside->plan)
            ends = std::max(ends, remainingOf(*beside));
        const double mostWanted = kMostSamplesWalked * group.settings.groupStep / ends;
        const WalkedBeside* walkedBeside = beside ? &*beside : nullptr;
        // A command may slow only where it needs to, and keep its own pace elsewhere: also one that hands over at
        // speed, as long as its corner and its follower need no slowing, and one beside the other channel's motion.
        const bool mayPaceAlong = tries == 0;
        StretchOverTime over;
        over.duration = endOf(plan);
        double stretch = 0;
        if (const int failure = jointStretchOf(group, std::span(legs).first(count), start.system, start.k, mostWanted,
                                               stretch, walkedBeside, mayPaceAlong ? &over : nullptr))
            return pacedAlong ? orPacedAlong(failure) : onward ? alone() : failure;
        if (stretch <= 1) {
            if (pacedAlong && endOf(*pacedAlong) <= endOf(plan))
                return orPacedAlong(kOk);
            if (onward)
                plan.followerPace = paced;
            return kOk;
        }
        if (!(stretch < mostWanted))
            return pacedAlong ? orPacedAlong(kErrNotReachable) : onward ? alone() : kErrNotReachable;
        if (mayPaceAlong && !(over.beyond > 1)) {
            GroupPlan along = plan;
            if (paceOnlyWhereNeeded(group, start, over, stretch, mostWanted, walkedBeside, along) == kOk) {
                if (stretchBoundsTheWhole) {
                    plan = along;
                    return kOk;
                }
                pacedAlong = along;
            }
        }
        // Where the joints' rates are smooth a stretch of the time brings them down by its own measure. A hair
        // beside a singular pose the samples catch a peak narrower than a step, whose change over the step comes
        // down only by a root of the stretch, and the denser samples of a slower pace catch more of it, so each try
        // would come down only part of the way. Past the first tries the stretch is taken to a power that doubles
        // with each, so that the tries settle.
        const double power = tries < kTriesAtItsMeasure ? 1 : std::ldexp(1.0, tries - kTriesAtItsMeasure + 1);
        const double pace = std::pow(kStretchMargin / stretch, power);
        paced *= pace;
        for (GroupCommand* command : {&slower, &slowerFollower}) {
            command->slot.velocity *= pace;
            command->slot.acceleration *= pace * pace;
            command->slot.jerk *= pace * pace * pace;
        }
        if ((code = planFrom(again, plan)) != kOk)
            return orPacedAlong(code);
    }
    if (pacedAlong)
        return orPacedAlong(kErrNotReachable);
    return onwardFrom(group, again, plan) ? alone() : kErrNotReachable;
}

// How long the other channel's motion, a line or an arc that the command starts from rest beside, still runs until it
// rests.
std::optional<double> restOfBeside(const AxesGroupRecord& group, const Start& start) {
    const bool addsToOther = start.command.word.superimposed || group.hasOffset || group.brakingBeside;
    if (!walksJoints(group, start) || !addsToOther || !isAtRest(group.settings, start.state))
        return std::nullopt;
    const std::optional<WalkedBeside> beside = walkedBeside(group, start);
    if (!beside || !beside->plan || beside->plan->kind == GroupCommandKind::Corner)
        return std::nullopt;
    const double restsIn = peaksFrom(beside->plan->path, beside->since).restsIn;
    return restsIn < kEndless ? std::optional(restsIn) : std::nullopt;
}

// How long the main motion beside a superimposed command still runs on the plan that the walk sees, before it goes on
// in motion into one that it does not: round a corner, or into a follower that takes its speed over. None where it
// comes to rest on that plan.
std::optional<double> handsOverBeside(const AxesGroupRecord& group, const Start& start) {
    const GroupPlan& main = group.mainPlan;
    if (!start.command.word.superimposed || group.mainState != MainState::Running || !isWalkable(main))
        return std::nullopt;
    const double step = group.settings.groupStep;
    const double since = static_cast<double>(group.mainStep + start.k) * step;
    const bool turns = main.kind == GroupCommandKind::Corner;
    if (!turns && peaksFrom(main.path, since).restsIn < kEndless)
        return std::nullopt;
    return std::max(0.0, (turns ? main.corner.duration : endOf(main)) - since - kHandOverSlack * step);
}

// A superimposed command beside a main motion that hands over in motion can share it only where it has ended before
// the hand-over, as beside the axes' own limits. Where it cannot, it waits, at rest, and is tried again in the next
// step, until it can share or the main motion rests.
template <typename Planner>
int planBesideHandOver(const AxesGroupRecord& group, const Start& start, double handsOverIn, GroupPlan& plan,
                       const Planner& planFrom) {
    GroupPlan alone;
    const int code = planFrom(start, alone);
    const bool waits = isAtRest(group.settings, start.state) && code == kOk;
    if (code != kOk || endOf(alone) > handsOverIn)
        return waits ? kNotYet : code;
    GroupPlan shared;
    const int sharedCode = planPacedWithinJoints(group, start, shared, planFrom);
    if (sharedCode == kOk && endOf(shared) <= handsOverIn) {
        plan = shared;
        return kOk;
    }
    return waits ? kNotYet : (isError(sharedCode) ? sharedCode : kErrNotReachable);
}

// A command from rest beside a motion that comes to rest may instead wait until it rests and then run as it would
// alone: it does so where its joints cannot bear the sum at any pace, and a main command also where the pace that they
// bear would bring it to its end later. A superimposed one that its joints bear beside the main motion keeps its pace.
template <typename Planner>
int planWithinJoints(const AxesGroupRecord& group, const Start& start, GroupPlan& plan, const Planner& planFrom) {
    if (walksJoints(group, start))
        if (const std::optional<double> handsOverIn = handsOverBeside(group, start))
            return planBesideHandOver(group, start, *handsOverIn, plan, planFrom);
    const int code = planPacedWithinJoints(group, start, plan, planFrom);
    const bool mayWait = code != kNothingToDo && (isError(code) || !start.command.word.superimposed);
    const std::optional<double> wait = mayWait ? restOfBeside(group, start) : std::nullopt;
    if (!wait)
        return code;
    const auto waiting = [&](const Start& from, GroupPlan& into) {
        const int planned = planFrom(from, into);
        if (planned == kOk)
            holdAtStart(into.path, *wait);
        return planned;
    };
    GroupPlan waited;
    if (planPacedWithinJoints(group, start, waited, waiting) != kOk || (code == kOk && endOf(plan) <= endOf(waited)))
        return code;
    plan = waited;
    return kOk;
}

// A path keeps its timing, so no pace brings its joints within their limits; but it is known in full when it starts.
// Under a transform every one of its samples is judged before it moves, as the group judges each before it sends it,
// and a path of which one would be refused is refused where the group stands: under way, a refused sample could only
// error-stop the group. Beside a plan that only its own realiser knows nothing can be judged ahead.
int planPath(const AxesGroupRecord& group, const Start& start, GroupPlan& plan) {
    GroupPlan path;
    if (const int code = ComputeSpline(group.settings, start.state, start.command, path); code != kOk)
        return code;
    const bool addsToOther = start.command.word.superimposed || group.hasOffset || group.brakingBeside;
    const std::optional<WalkedBeside> beside = addsToOther ? walkedBeside(group, start) : std::nullopt;
    if (walksJoints(group, start) && (!addsToOther || beside))
        if (const int code = jointsTakeEverySample(group, {.spline = &path.spline}, start.system, start.k,
                                                   beside ? &*beside : nullptr))
            return code;
    plan = path;
    return kOk;
}

int Compute(const AxesGroupRecord& group, const Start& start, GroupPlan& plan) {
    const GroupSettings& settings = group.settings;
    GroupCommand& command = start.command;
    makeAbsolute(command, positionsOf(start.state));
    switch (command.word.kind) {
    case GroupCommandKind::Stop: return mcComputeStop(settings, start.state, start.system, command.slot, plan);
    case GroupCommandKind::Direct: return planDirect(group, start, plan);
    case GroupCommandKind::Line:
        return planWithinJoints(group, start, plan,
                                [&](const Start& from, GroupPlan& into) { return planLine(group, from, into); });
    case GroupCommandKind::Clockwise:
    case GroupCommandKind::Counterclockwise:
        return planWithinJoints(group, start, plan,
                                [&](const Start& from, GroupPlan& into) { return planArc(group, from, into); });
    case GroupCommandKind::Path: return planPath(group, start, plan);
    case GroupCommandKind::Stream:
        planStream(settings, start, plan);
        plan.stream.forCycle = group.groupCycle;
        return kOk;
    default:
        blkPrintf("\nAG Compute: invalid command=0x%X\n", command.word.bits());
        BLK_ASSERT(false);
        return kErrNoSolution;
    }
}

void takeAxes(AxesGroupRecord& group) {
    if (group.groupState == GroupState::Standby)
        group.groupState = GroupState::Moving;
    if (!group.axesAttached)
        attachAxes(group);
}

// With the planner's answer.
int beginMain(AxesGroupRecord& group, const Start& start, int code) {
    if (!isError(code))
        keepStreamShared(group, Channel::Superimposed);
    if (isError(code))
        return code;
    takeAxes(group);
    if (group.groupState != GroupState::ErrorStop)
        group.groupErrorID = kOk;  // a failed reading of the idle axes is not this command's
    start.command.started = true;
    start.command.endsAtItsStart = code == kNothingToDo;
    group.endsInPcs = start.system == CoordSystem::Pcs;
    beginPlanAtSample(group, group.mainStep, start.k);
    group.mainState = MainState::Running;
    group.mainEndCycle = kNoCycle;
    // With nothing to do the command ends where it starts, in the sample that it is planned from.
    if (code == kNothingToDo) {
        setMainPoint(group, start.state, start.system, start.k);
        endMainPlan(group, start.k);
    }
    return kOk;
}

int takeStartState(const AxesGroupRecord& group, Start& start) {
    const int code = checkStart(group, start);
    if (!isError(code))
        start.state = mainSampleIn(group, start.system, start.k);
    return code;
}

// The main channel has to stand in the system of the offset that will be added to it.
void bringMainPointInto(AxesGroupRecord& group, CoordSystem system) {
    const MainPoint& point = group.mainPoint;
    if (!group.axesAttached) {
        standStill(group, system);
    } else if (group.mainState != MainState::Running && point.system != system) {
        const int k = point.cycle > group.groupCycle ? 1 : 0;
        setMainPoint(group, sampleIn(group, system, k), system, k);
    }
}

bool mainMovesOutside(const AxesGroupRecord& group, CoordSystem system) {
    if (group.mainState == MainState::Running)
        return group.mainPlan.system != system;
    return group.axesAttached && group.mainPoint.system != system && !isAtRest(group.settings, group.mainPoint.sample);
}

}  // namespace

bool walksJointsIn(const AxesGroupRecord& group, CoordSystem system) {
    return (group.kinCallback || turnsAngleAxes(group.settings, system)) && system != CoordSystem::Acs;
}

// A transform hides how the axes move with the arc; a product frame may turn its plane onto any axis.
ArcAxes arcAxesOf(const AxesGroupRecord& group, CoordSystem system) {
    if (group.kinCallback && system != CoordSystem::Acs)
        return {};
    return {limitsOfAxes(group), system != CoordSystem::Pcs, frameColumnsOf(group, system)};
}

std::optional<std::array<Coords, kMaxCoords>> frameColumnsOf(const AxesGroupRecord& group, CoordSystem system) {
    if (system != CoordSystem::Pcs || group.kinCallback)
        return std::nullopt;
    // Column j: how the axes move while product coordinate j alone moves at unit speed. A standing frame turns the
    // translations alike at every pose, whether it turns about z or tilts; the machine's angles follow the product's
    // as they do where the group stands, which holds while the angles keep near that pose.
    const int n = group.settings.nAxes;
    std::array<Coords, kMaxCoords> columns{};
    Sample unit = sampleIn(group, CoordSystem::Pcs, 0);
    for (int j = 0; j < n; ++j) {
        std::fill_n(unit.data() + n, 2 * n, 0.0);
        unit.velocity(j) = 1;
        columns[j] = axesWayOf(group, unit, CoordSystem::Pcs).value_or(Coords{});
    }
    return columns;
}

std::array<AxisLimits, kMaxCoords> limitsOfAxes(const AxesGroupRecord& group) {
    std::array<AxisLimits, kMaxCoords> limits;
    std::ranges::transform(membersOf(group), limits.begin(), [](const AxisRecord* axis) {
        const AxisParameters& params = axis->params;
        return AxisLimits{params.maxVelocityAppl, params.maxAccelerationAppl, params.maxDecelerationAppl,
                          params.maxJerk};
    });
    return limits;
}

std::optional<std::array<AxisLimits, kMaxCoords>> limitsOfCoordinates(const AxesGroupRecord& group,
                                                                      CoordSystem system) {
    const std::array<AxisLimits, kMaxCoords> axes = limitsOfAxes(group);
    if (system == CoordSystem::Acs || (system == CoordSystem::Mcs && !group.kinCallback))
        return axes;
    if (system != CoordSystem::Pcs || group.kinCallback)
        return std::nullopt;
    constexpr double kNoShare = 1e-12;  // of a coordinate in an axis: rounding of the frame's turn
    const int n = group.settings.nAxes;
    const std::array<Coords, kMaxCoords> columns = *frameColumnsOf(group, system);
    // Axis i moves by the sum over j of |column j, i| times coordinate j; limits of limit_i / that sum for every
    // coordinate that moves axis i keep it within its own.
    std::array<AxisLimits, kMaxCoords> coordinates = {};
    for (int j = 0; j < n; ++j)
        coordinates[j] = {kEndless, kEndless, kEndless, kEndless};
    bool jerkLimited[kMaxCoords] = {};
    for (int i = 0; i < n; ++i) {
        double spread = 0;
        for (int j = 0; j < n; ++j)
            spread += std::abs(columns[j][i]);
        for (int j = 0; j < n; ++j) {
            if (!(std::abs(columns[j][i]) > kNoShare))
                continue;
            AxisLimits& limits = coordinates[j];
            limits.velocity = std::min(limits.velocity, axes[i].velocity / spread);
            limits.acceleration = std::min(limits.acceleration, axes[i].acceleration / spread);
            limits.deceleration = std::min(limits.deceleration, axes[i].deceleration / spread);
            if (axes[i].jerk > 0) {
                limits.jerk = std::min(limits.jerk, axes[i].jerk / spread);
                jerkLimited[j] = true;
            }
        }
    }
    for (int j = 0; j < n; ++j)
        if (!jerkLimited[j])
            coordinates[j].jerk = 0;  // no axis that it moves has a jerk limit
    return coordinates;
}

int startMain(AxesGroupRecord& group, int k) {
    k = std::max(k, planStartSample(group));
    Start start = {group.mainCommand, group.nextCommand, systemToStartIn(group, group.mainCommand, k), k};
    if (const int code = takeStartState(group, start))
        return code;
    return beginMain(group, start, Compute(group, start, group.mainPlan));
}

int startMainAt(AxesGroupRecord& group, const Coords& origin, int k) {
    const CoordSystem system = group.mainCommand.word.coordSystem;
    const Start start = {group.mainCommand, group.nextCommand, system, k,
                         restingAt(origin, coordinateCount(group.settings, system))};
    if (const int code = checkStart(group, start))
        return code;
    return beginMain(group, start, Compute(group, start, group.mainPlan));
}

int startWayInto(AxesGroupRecord& group, GroupCommand way, int k) {
    static constexpr GroupCommand kNoFollower;
    k = std::max(k, planStartSample(group));
    Start start = {way, kNoFollower, systemToStartIn(group, way, k), k};
    if (const int code = takeStartState(group, start))
        return code;
    return beginMain(group, start, Compute(group, start, group.mainPlan));
}

void beginPlanAtSample(AxesGroupRecord& group, int64_t& planStep, int k) {
    planStep = -k;
    group.nextSampleIsDue = group.nextSampleIsDue || k == 0;
}

int takeAxesForMain(AxesGroupRecord& group) {
    const int code = checkStart(group, {group.mainCommand, group.nextCommand, group.mainCommand.word.coordSystem, 0});
    if (!isError(code))
        takeAxes(group);
    return code;
}

int startNext(AxesGroupRecord& group, int k) {
    const GroupCommand& ahead = group.mainCommand;
    GroupCommand& next = group.nextCommand;
    Start start = {next, group.nextNextCommand, systemToStartIn(group, next, k), k};
    if (const int code = takeStartState(group, start))
        return code;

    // A line that blends has ended beside its target, from which a relative follower counts. Through a transform its
    // follower runs at the pace at which the line's walk took it on.
    const bool joinsLines = ahead.word.isLine() && next.word.isLine() && ahead.word.coordSystem == start.system;
    if (const double pace = group.mainPlan.followerPace; pace < 1 && joinsLines) {
        next.slot.velocity *= pace;
        next.slot.acceleration *= pace * pace;
        next.slot.jerk *= pace * pace * pace;
    }
    if (joinsLines && !isAtRest(group.settings, start.state))
        makeAbsolute(next, ahead.slot.target);
    group.groupFlags.leadIn = mcComputeCorner(group.settings, start.state, ahead, next, group.mainPlan) == kOk;
    return beginMain(group, start, group.groupFlags.leadIn ? kOk : Compute(group, start, group.mainPlan));
}

// A main plan that took over in this step at a later sample leaves the samples before it to the plan that it took over
// from, whose last motion no offset could share: an offset starts with the new plan.
int firstSampleBesideMain(const AxesGroupRecord& group) {
    const int k = planStartSample(group);
    if (group.mainState != MainState::Running || group.mainStep >= 0)
        return k;
    return std::max(k, static_cast<int>(-group.mainStep));
}

// What a command may ask of each coordinate at most: a line or a stream keeps its limits in every coordinate.
MoveLimits boundOf(const GroupCommand& command, const GroupSettings& settings) {
    const GroupCommandSlot& slot = command.slot;
    if (command.word.kind == GroupCommandKind::Stream)
        return streamLimits(slot, settings);
    return {.vmax = slot.velocity * settings.groupVelocityFactor,
            .amax = slot.acceleration * settings.groupAccelerationFactor,
            .dmax = slot.acceleration * settings.groupAccelerationFactor,
            .jmax = slot.jerk * settings.groupJerkFactor,
            .dt = settings.groupStep};
}

// Whether two commands, each within its own limits in every coordinate, together keep every axis's limits; so they do
// where the axes are the coordinates and the two limits add up to no more than each axis bears.
bool coordinatesAreAxes(const AxesGroupRecord& group, CoordSystem system) {
    return system == CoordSystem::Acs || (!group.kinCallback && system == CoordSystem::Mcs);
}

bool sumFitsTheAxes(const AxesGroupRecord& group, const GroupCommand& one, const GroupCommand& other,
                    CoordSystem system) {
    const auto keepsCoordinates = [](const GroupCommand& command) {
        return command.word.isLine() || command.word.kind == GroupCommandKind::Stream;
    };
    if (!coordinatesAreAxes(group, system) || !keepsCoordinates(one) || !keepsCoordinates(other))
        return false;
    const MoveLimits a = boundOf(one, group.settings);
    const MoveLimits b = boundOf(other, group.settings);
    const std::array<AxisLimits, kMaxCoords> axes = limitsOfAxes(group);
    for (int i = 0; i < group.settings.nAxes; ++i) {
        const bool jerkFits =
            axes[i].jerk <= 0 || (hasJerkLimit(a) && hasJerkLimit(b) && a.jmax + b.jmax <= axes[i].jerk);
        if (!(a.vmax + b.vmax <= axes[i].velocity &&
              a.amax + b.amax <= std::min(axes[i].acceleration, axes[i].deceleration) && jerkFits))
            return false;
    }
    return true;
}

// A stream writes its samples one step at a time, so nothing can look along the sum before it moves. Where its
// coordinates are the axes, a superimposed command beside a main stream shares what the stream's limits leave of each
// axis (besideStream); through a transform, or in PCS, no limit of the stream's coordinates tells what it asks of a
// joint, and the command waits while the main channel streams. A superimposed stream waits while the main channel
// moves, unless the sum of both cannot pass any axis's limits. Through a transform a stream that runs alone over a main
// channel at rest bounds its own joints.
bool waitsBesideAStream(const AxesGroupRecord& group, const Start& start) {
    if (group.mainState != MainState::Running)
        return false;
    const bool besideMainStream = group.mainPlan.kind == GroupCommandKind::Stream && group.mainCommand.owner;
    const bool beside = start.command.word.kind == GroupCommandKind::Stream || besideMainStream;
    const bool sharesTheStream = besideMainStream && start.command.word.kind != GroupCommandKind::Stream &&
                                 coordinatesAreAxes(group, group.mainPlan.system);
    if (sharesTheStream)
        return false;
    const bool mainRunsOwnPlan =
        group.mainPlan.kind == GroupCommandKind::Stream || group.mainPlan.kind == GroupCommandKind::Line;
    return beside && !(mainRunsOwnPlan && sumFitsTheAxes(group, group.mainCommand, start.command, start.system));
}

int startSuperimposed(AxesGroupRecord& group) {
    static constexpr GroupCommand kNoFollower;
    const GroupCommand asQueued = group.superCommand;
    const GroupCommandWord& word = group.superCommand.word;
    Start start = {group.superCommand, kNoFollower, word.coordSystem, firstSampleBesideMain(group)};
    if (const int code = checkStart(group, start))
        return code;
    // The main channel would have to stand beneath the offset.
    if (hasCoastingMember(group))
        return kErrAxisFailed;
    if (word.isDirectOutsideAcs() && (group.kinCallback || word.coordSystem == CoordSystem::Pcs))
        return kErrCoordSystemMismatch;
    const CoordSystem system = word.kind == GroupCommandKind::Direct ? CoordSystem::Acs : word.coordSystem;
    if (mainMovesOutside(group, system))
        return kErrCoordSystemMismatch;

    if (waitsBesideAStream(group, start))
        return kNotYet;

    start.state = group.hasOffset ? group.superOffsets[start.k] : Sample{coordinateCount(group.settings, system)};
    const int code = Compute(group, start, group.superPlan);
    if (code == kNotYet)
        group.superCommand = asQueued;  // its relative target still counts from where it will start
    if (isError(code) || code == kNotYet)
        return code;
    bringMainPointInto(group, system);
    takeAxes(group);
    keepStreamShared(group, Channel::Main);
    beginPlanAtSample(group, group.superStep, start.k);
    group.superBase = {};
    std::fill(group.superOffsets.begin() + start.k, group.superOffsets.end(), start.state);
    group.superState = code == kNothingToDo ? SuperState::Ended : SuperState::Running;
    group.hasOffset = group.hasOffset || code != kNothingToDo;
    return kOk;
}

// The line that blends runs at its own velocity up to the blend point, and its joints are walked again as when it
// started. Where they would not keep their limits at any pace, the line keeps the plan it has and stops at its target;
// so it does beside a running offset, which shares only what that plan leaves and would not leave room for a corner.
void replanForBlending(AxesGroupRecord& group) {
    if (group.hasOffset && group.superState == SuperState::Running)
        return;
    Start start = {group.mainCommand, group.nextCommand, group.mainCommand.word.coordSystem, planStartSample(group)};
    if (takeStartState(group, start) != kOk)
        return;
    GroupPlan blending;
    const int code = planWithinJoints(group, start, blending, [&](const Start& from, GroupPlan& into) {
        return mcComputeBlendingLine(group.settings, from.state, from.command, from.follower,
                                     arcAxesOf(group, from.command.word.coordSystem), into);
    });
    if (isError(code))
        return;
    group.mainPlan = blending;
    beginMain(group, start, code);
}

void dropOffset(AxesGroupRecord& group) {
    if (group.hasOffset && group.mainState != MainState::Running)
        for (int i = 0; i < group.mainPoint.sample.n; ++i)
            group.mainPoint.sample.position(i) += group.superOffsets.back().position(i);
    group.hasOffset = false;
}

void endSuperimposedMotion(AxesGroupRecord& group) {
    group.hasOffset = false;
    group.superState = SuperState::Idle;
    group.superRunsOut = false;
    group.groupFlags.superFinishing = false;
    // A command that has come after the one that ends the motion is still to be started.
    if (group.superCommand.started || group.groupState == GroupState::ErrorStop)
        group.superCommand = {};
}

void refuseMain(AxesGroupRecord& group, int code) {
    if (group.groupState != GroupState::ErrorStop)
        group.groupErrorID = code;
    group.mainState = MainState::Failed;
    group.nextCommand = {};
    group.nextNextCommand = {};
}

}  // namespace qor
