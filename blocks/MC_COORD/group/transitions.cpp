// Joining commands by superposition.
#include "blocks/MC_COORD/group/transitions.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>

#include "blocks/MC_COORD/group/carriedStreams.hpp"
#include "blocks/MC_COORD/group/members.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"
#include "blocks/MC_COORD/group/start.hpp"
#include "blocks/MC_COORD/group/stopping.hpp"
#include "blocks/MC_COORD/group/stream.hpp"
#include "blocks/MC_COORD/planning/circle.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/stop.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

namespace qor {
namespace {

// In the last microseconds of a braking, the speed is below its tolerance while the acceleration is not: a command
// that started from rest there would step that acceleration, and its own jerk would add to the braking's.
bool isStill(const GroupSettings& settings, const Sample& now) {
    return isAtRest(settings, now) && length(now.accelerations(), now.n) < accelerationTolerance(settings);
}

// The group's limits, for a command that has none.
GroupCommandSlot brakingSlot(const GroupSettings& settings, const GroupCommand& command) {
    if (command.slot.acceleration > 0)
        return command.slot;
    return stopCommand(CoordSystem::None, settings.groupMaxAcceleration, settings.groupMaxJerk).slot;
}

// Where no transform stands between the group's coordinates and its axes, a motion along the way that it goes now asks
// each axis for its share of that way, turned through the product frame in PCS; the limits come down to what every axis
// bears there, since a command's limits are only those that its own way leaves to them.
MoveLimits bearableNow(const AxesGroupRecord& group, const MoveLimits& limits, const Sample& now, CoordSystem system) {
    const std::optional<Coords> way = axesWayOf(group, now, system);
    return way ? bearableAlong(limits, way->data(), now.n, limitsOfAxes(group)) : limits;
}

// A line that starts where the old motion comes to rest runs another way than from where it took over. Its limits
// are those that the way from there left to the axes, so where an axis bears less of the new way, they come down in
// proportion, and never above what the axes bear along it: a limit that only just fitted the way from there, as seen
// from a sample or two later, would pass an axis's by what that way turned. The velocity of the sum runs straight from
// the old one to the line's, so the line's only has to keep to what the axes bear along its way.
// The most that a way of `wayLength` may ask per unit of that length and still keep every axis that it moves within
// its own limits, either way of changing its speed.
MoveLimits mostWithinAxes(const Coords& way, double wayLength, int n, const std::array<AxisLimits, kMaxCoords>& axes) {
    constexpr double kLeastShare = 1e-6;
    MoveLimits most = {.vmax = kEndless, .amax = kEndless, .dmax = kEndless, .jmax = kEndless};
    for (int i = 0; i < n; ++i) {
        const double share = std::abs(way[i]) / wayLength;
        if (!(share >= kLeastShare) || !(axes[i].velocity > 0))
            continue;
        most.vmax = std::min(most.vmax, axes[i].velocity / share);
        most.amax = most.dmax = std::min(most.amax, std::min(axes[i].acceleration, axes[i].deceleration) / share);
        if (axes[i].jerk > 0)
            most.jmax = std::min(most.jmax, axes[i].jerk / share);
    }
    return most;
}

void keepToTheNewWay(const AxesGroupRecord& group, GroupCommand& line, const Sample& now, const Coords& origin) {
    const CoordSystem system = line.word.coordSystem;
    const bool coordsAreAxes = system == CoordSystem::Acs || (system == CoordSystem::Mcs && !group.kinCallback);
    const Coords meant = difference(line.slot.target.data(), now.positions(), now.n);
    const Coords taken = difference(line.slot.target.data(), origin.data(), now.n);
    const double meantLength = length(meant.data(), now.n);
    const double takenLength = length(taken.data(), now.n);
    if (!coordsAreAxes || !(meantLength > 0) || !(takenLength > 0))
        return;
    const GroupSettings& settings = group.settings;
    const std::array<AxisLimits, kMaxCoords> axes = limitsOfAxes(group);
    const auto bearing = [&](const Coords& way, double wayLength) {
        Coords direction{};
        for (int i = 0; i < now.n; ++i)
            direction[i] = way[i] / wayLength;
        const MoveLimits unbounded = {.vmax = kEndless, .amax = kEndless, .dmax = kEndless, .jmax = kEndless};
        MoveLimits kept = bearableAlong(unbounded, direction.data(), now.n, axes);
        kept.vmax = fastestAlong(direction.data(), now.n, axes);
        return kept;
    };
    // The line's limits hold per unit of its own length, which counts only its translations where they move, so that
    // the further coordinates may move faster than the line runs: what the axes bear is per unit of that length.
    const double takenAsLine =
        length(taken.data(), measuredCoords(settings, taken.data(), now.n, distanceFloor(settings)));
    const MoveLimits fromThere = bearing(meant, meantLength);
    const MoveLimits fromHere = bearing(taken, takenLength);
    const MoveLimits bearsHere = takenAsLine > 0 ? mostWithinAxes(taken, takenAsLine, now.n, axes) : fromHere;
    // What the axes bear along the new way bounds the line's limits even where the way from there bore less: the
    // command asked for them along that way, not along this one.
    const auto keepWithin = [](double& limit, double factor, double there, double here, double bears,
                               bool inProportion) {
        if (inProportion && here < there)
            limit *= here / there;
        if (factor > 0)
            limit = std::min(limit, bears / factor);
    };
    keepWithin(line.slot.velocity, settings.groupVelocityFactor, fromThere.vmax, fromHere.vmax, bearsHere.vmax, false);
    keepWithin(line.slot.acceleration, settings.groupAccelerationFactor, fromThere.amax, fromHere.amax, bearsHere.amax,
               true);
    if (fromThere.jmax < kEndless)
        keepWithin(line.slot.jerk, settings.groupJerkFactor, fromThere.jmax, fromHere.jmax, bearsHere.jmax, true);
}

// The share of the acceleration and of the jerk that the axes leave to a braking along the way the group goes now, and
// the speed that they bear there.
struct Bearable {
    double acceleration = 1;
    double jerk = 1;
    double speed = kEndless;
};

Bearable bearableShare(const AxesGroupRecord& group, const MoveLimits& limits, const Sample& now, CoordSystem system) {
    const MoveLimits kept = bearableNow(group, limits, now, system);
    Bearable share = {.speed = kept.vmax};
    if (limits.amax > 0 && limits.dmax > 0)
        share.acceleration = std::min(kept.amax / limits.amax, kept.dmax / limits.dmax);
    if (limits.jmax > 0)
        share.jerk = kept.jmax / limits.jmax;
    return share;
}

// Whether an axis would feel a turning that falls away at once beyond what it bears.
bool anAxisBoundsJerk(const AxesGroupRecord& group) {
    const std::array<AxisLimits, kMaxCoords> axes = limitsOfAxes(group);
    return std::any_of(axes.begin(), axes.begin() + group.settings.nAxes,
                       [](const AxisLimits& axis) { return axis.jerk > 0; });
}

// The arc that the main channel runs at sample k, or the circle that its path osculates there, where the group moves
// along it alone: a braking follows it.
std::optional<ArcUnderway> arcBeneath(const AxesGroupRecord& group, const Sample& now, CoordSystem system, int k) {
    const ArcAxes axes = arcAxesOf(group, system);
    if (group.mainState == MainState::Running && group.mainPlan.system == system) {
        const double time = static_cast<double>(group.mainStep + k) * group.settings.groupStep;
        if (std::optional<ArcUnderway> arc = arcUnderway(group.settings, group.mainPlan, time, now, axes))
            return arc;
    }
    // Where the group turns otherwise, as two channels together may, along the circle that it osculates.
    return circleOfMotion(group.settings, now, axes);
}

// The least jerk that the axes bear along the way the group goes, endless where none has a jerk limit.
double axesJerkNow(const AxesGroupRecord& group, const Sample& now, CoordSystem system) {
    const MoveLimits unbounded = {.vmax = kEndless, .amax = kEndless, .dmax = kEndless, .jmax = kEndless};
    return bearableNow(group, unbounded, now, system).jmax;
}

// Where neither the command nor the group gives the braking a jerk limit, it keeps the least jerk that the axes bear
// along the way the group goes, so as not to step their accelerations.
void keepAxesJerk(const AxesGroupRecord& group, const Sample& now, CoordSystem system, GroupCommandSlot& braking) {
    const GroupSettings& settings = group.settings;
    if (braking.jerk * settings.groupJerkFactor >= jerkTolerance(settings) || !(settings.groupJerkFactor > 0))
        return;
    const double bearable = axesJerkNow(group, now, system);
    if (bearable < kEndless)
        braking.jerk = bearable / settings.groupJerkFactor;
}

// superPlan has to hold the plan, whose positions exceed the offset by `base`; `offset` is that of sample k.
void runOutAsOffset(AxesGroupRecord& group, const Sample& offset, const Coords& base, int64_t step, int k) {
    group.superOffsets.fill(offset);
    group.superBase = base;
    group.superStep = step;
    group.superState = SuperState::Running;
    group.superRunsOut = true;
    group.hasOffset = true;
    group.nextSampleIsDue = group.nextSampleIsDue || k == 0;
}

// A stream keeps its jerk in each coordinate, so along its way, where the coordinates share the jerk as they share
// the velocity, it may take back its acceleration faster by as much as the coordinate that moves most falls behind the
// whole; each coordinate then gains no more speed than its own jerk would have given it.
double streamJerkAlongItsWay(const StreamPlan& stream) {
    const Sample& sample = stream.twoStepsAhead;
    const double speed = speedOf(sample);
    double largest = 0;
    for (int i = 0; i < sample.n; ++i)
        largest = std::max(largest, std::abs(sample.velocity(i)));
    return largest > 0 ? stream.limits.jmax * speed / largest : stream.limits.jmax;
}

// The least jerk at which the motions that run now, on either channel, would have taken back their accelerations on
// their own plans, or a stream at the jerk its owner keeps; 0 where none of them has one. A path, or a motion without a
// jerk limit, gives none.
double ownJerkOf(const AxesGroupRecord& group) {
    const auto jerkOf = [](const GroupPlan& plan) {
        if (plan.kind == GroupCommandKind::Stream)
            return plan.stream.limits.jmax > 0 ? streamJerkAlongItsWay(plan.stream) : kEndless;
        const bool ownsPath = plan.kind != GroupCommandKind::Path && plan.kind != GroupCommandKind::None;
        return ownsPath && hasJerkLimit(plan.path.limits) ? plan.path.limits.jmax : kEndless;
    };
    double jerk = group.mainState == MainState::Running ? jerkOf(group.mainPlan) : kEndless;
    if (group.superState == SuperState::Running && group.hasOffset)
        jerk = std::min(jerk, jerkOf(group.superPlan));
    return jerk < kEndless ? jerk : 0;
}

// A braking that begins while the old motion still speeds up adds to its speed until it has taken back the
// acceleration. It may add what the old motion's own jerk would have: that speed and that jerk were the old motion's,
// and its plan kept them within what the axes bear.
double ownPeakSpeed(const AxesGroupRecord& group, const Sample& now, double ownJerk) {
    const KinematicState along = pathStateOf(group.settings, now, now.n);
    if (!(ownJerk > 0) || !(along.acceleration > 0))
        return along.velocity;
    return along.velocity + square(along.acceleration) / (2 * ownJerk);
}

// The highest speed along the way the group goes now at which every axis keeps its own velocity, without the margin
// that a direct move keeps from it.
double bearableSpeedNow(const AxesGroupRecord& group, const Sample& now, CoordSystem system) {
    const std::optional<Coords> way = axesWayOf(group, now, system);
    return way ? bearableSpeedAlong(way->data(), now.n, limitsOfAxes(group)) : kEndless;
}

// The braking before a direct move or an arc adds that within the speed that the axes bear along the way, even where
// this passes the braking's own velocity, as a direct move at its axes' limits may: a lower bound would take back the
// acceleration at more than the old motion's jerk, which the axes bore. A direct move near its top speed may still add
// more than the margin that its plan keeps from the axes' velocity, so the bound is the axes' own. The circle that a
// path or a corner osculates bears its own top speed.
double fastestBraking(const AxesGroupRecord& group, const Sample& now, const Bearable& share,
                      const std::optional<ArcUnderway>& arc, double ownJerk, CoordSystem system) {
    const GroupCommandKind old = group.mainPlan.kind;
    if (arc && (old == GroupCommandKind::Path || old == GroupCommandKind::Corner))
        return std::min(share.speed, std::max(pathStateOf(group.settings, now, now.n).velocity, arc->path.limits.vmax));
    return std::min(std::max(share.speed, bearableSpeedNow(group, now, system)), ownPeakSpeed(group, now, ownJerk));
}

// Where the way back ends within rounding beside the point, an arc is judged by the point.
void comeBackTo(GroupCommand& command, const Coords& point) {
    makeAbsolute(command, point);
    if (command.word.isArc())
        command.slot.meantStart = loadVector3(point.data());
}

// Along the arc or the circle that the group runs on, where it runs on one, so that the turning fades with the speed.
// Along the tangent, taking back an acceleration that still speeds it up may carry it up to `fastest`, where that is
// above the group's velocity.
void brakeToRest(const GroupSettings& settings, const Sample& now, CoordSystem system, const GroupCommandSlot& braking,
                 const std::optional<ArcUnderway>& arc, GroupPlan& plan, double fastest = 0) {
    if (!arc) {
        mcComputeStop(settings, now, system, braking, plan, fastest);
        return;
    }
    planBrakingOffset(settings, now, system, stopLimits(settings, braking), &*arc, 1, plan);
    for (int i = 0; i < now.n; ++i)
        plan.path.origin[i] += now.position(i);
}

// The braking of the main command at `now`: within the jerk that the axes bear, and within the share of its limits
// that they leave it.
struct BearableBraking {
    GroupCommandSlot slot;
    Bearable share;
};

BearableBraking bearableBraking(const AxesGroupRecord& group, const Sample& now, CoordSystem system) {
    GroupCommandSlot braking = brakingSlot(group.settings, group.mainCommand);
    keepAxesJerk(group, now, system, braking);
    const Bearable share = bearableShare(group, stopLimits(group.settings, braking), now, system);
    braking.acceleration *= share.acceleration;
    braking.jerk *= share.jerk;
    return {braking, share};
}

// Along the circle that a sum of both channels osculates, a planned braking may ask more jerk of the axes in its plane
// than its share of what they bear, or run round it for long where the turning takes nearly all of the acceleration.
// The sum may then brake as a stop of both channels does: the time within which that has to end to be taken instead,
// endless where the circle asks too much; none where it is not to be tried.
std::optional<double> timeForStopOfSum(const AxesGroupRecord& group, const std::optional<ArcUnderway>& arc,
                                       const PathPlan& braking, bool jerkLimited, double jerkShare,
                                       CoordSystem system) {
    if (!arc || !arc->osculatesSum || !arcAxesOf(group, system).followPlane || !jerkLimited)
        return std::nullopt;
    if (hardestJerkOfBraking(braking) > jerkShare * arc->path.bearableJerk)
        return kEndless;
    return brakingTime(braking);
}

// The way into the main command, planned in `group.mainPlan`, runs from sample k.
void beginWayIn(AxesGroupRecord& group, int k) {
    group.mainCommand.started = true;
    group.groupFlags.leadIn = true;
    group.mainState = MainState::Running;
    beginPlanAtSample(group, group.mainStep, k);
}

}  // namespace

// Whether the two brakings of a stop of the sum, along the tangent and across it, keep each axis within its velocity,
// acceleration and jerk together, seen finely enough over the time in which they run. A braking that takes back an
// acceleration that still speeds it up may carry one axis past what it bears, as the part across adds to it.
bool keepsEachAxis(const AxesGroupRecord& group, PathPlan tangent, PathPlan turning) {
    constexpr int kLooks = 400;
    constexpr double kRoom = 1 + kRelativeTolerance;
    const std::array<AxisLimits, kMaxCoords> axes = limitsOfAxes(group);
    const double duration = std::max(brakingTime(tangent), brakingTime(turning));
    const double look = duration / kLooks;
    std::array<double, kMaxCoords> before{};
    for (int i = 0; i <= kLooks; ++i) {
        const KinematicState along = evaluateProfile(tangent.profile, look * i);
        const KinematicState across = evaluateProfile(turning.profile, look * i);
        for (int axis = 0; axis < group.settings.nAxes; ++axis) {
            const AxisLimits& bears = axes[axis];
            const double velocity =
                along.velocity * tangent.direction[axis] + across.velocity * turning.direction[axis];
            const double acceleration =
                along.acceleration * tangent.direction[axis] + across.acceleration * turning.direction[axis];
            const double changes = velocity * acceleration > 0 ? bears.acceleration : bears.deceleration;
            const double jerk = i > 0 ? (acceleration - before[axis]) / look : 0;
            before[axis] = acceleration;
            if (std::abs(velocity) > kRoom * bears.velocity ||
                (changes > 0 && std::abs(acceleration) > kRoom * changes) ||
                (bears.jerk > 0 && std::abs(jerk) > kRoom * bears.jerk))
                return false;
        }
    }
    return true;
}

namespace {

// Whether a braking offset keeps each axis within `share` of the acceleration that it bears, seen finely enough to
// catch where its turning, carried round with the way, meets an axis head on. Where the coordinates are not the
// axes, nothing is known of them.
bool brakingKeepsEachAxis(const AxesGroupRecord& group, const GroupPlan& braking, double share) {
    constexpr int kLooks = 200;
    constexpr double kRoom = 1 + kRelativeTolerance;
    const CoordSystem system = braking.system;
    if (!(system == CoordSystem::Acs || (system == CoordSystem::Mcs && !group.kinCallback)))
        return true;
    const std::array<AxisLimits, kMaxCoords> axes = limitsOfAxes(group);
    PathPlan path = braking.path;
    const double duration = brakingTime(path);
    Sample at{braking.n};
    for (int look = 0; look <= kLooks; ++look) {
        mcRealizePath(group.settings, duration * look / kLooks, path, at);
        for (int axis = 0; axis < braking.n; ++axis) {
            const double velocity = at.velocity(axis);
            const double acceleration = at.acceleration(axis);
            const double bears = velocity * acceleration > 0 ? axes[axis].acceleration : axes[axis].deceleration;
            if (bears > 0 && std::abs(acceleration) > kRoom * share * bears)
                return false;
        }
    }
    return true;
}

// Whether a braking planned from `now` begins with the acceleration that the group has there in every coordinate. The
// further coordinates follow a circle's length in proportion, and a sum of two channels may speed them up otherwise:
// that part of their acceleration would be stepped away where the braking begins.
bool carriesTheAcceleration(const GroupSettings& settings, const GroupPlan& braking, const Sample& now) {
    PathPlan path = braking.path;
    Sample first{now.n};
    mcRealizePath(settings, 0, path, first);
    for (int i = 0; i < now.n; ++i)
        if (std::abs(first.acceleration(i) - now.acceleration(i)) > accelerationTolerance(settings))
            return false;
    return true;
}

// Where the group turns so hard that no braking along the circle that it osculates keeps within what the axes bear of
// the jerk, as the sum of two channels may even at the circle's start, it brakes as a stop of both channels does:
// along its tangent, with an offset at right angles to it that takes back the turning, where the two keep each axis
// within its limits, and end `within` the time given. The command starts from rest where they end. `now` is sample k.
bool brakeTheSumBeforeStart(AxesGroupRecord& group, const Sample& now, int k, double ownJerk, double within) {
    const CoordSystem system = group.mainCommand.word.coordSystem;
    const auto [braking, share] = bearableBraking(group, now, system);
    GroupPlan tangent;
    GroupPlan turning;
    const bool turns = mcComputeStopOfSum(group.settings, now, system, braking,
                                          fastestBraking(group, now, share, std::nullopt, ownJerk, system),
                                          arcAxesOf(group, system), tangent, turning);
    if (!turns || !keepsEachAxis(group, tangent.path, turning.path))
        return false;
    if (!(std::max(brakingTime(tangent.path), brakingTime(turning.path)) < within))
        return false;
    group.mainPlan = tangent;
    beginWayIn(group, k);
    runOutTurning(group, turning, k);
    return true;
}

// A direct move runs straight in the axes, and a frame that tilts the machine's angles bends a straight way of the
// product in them: along the product's tangent, an angle axis that such a move drove at its velocity would speed up
// while the group brakes, and its acceleration would step. So does a stop of that move, which brakes along its way.
bool oldRunsStraightInTheAxes(const AxesGroupRecord& group, const GroupCommand& command) {
    const GroupSettings& settings = group.settings;
    const bool anglesAreAxes = !group.kinCallback && settings.nCoords - settings.nLinear >= kSpaceCoords;
    const bool oldRunsInAxes = group.mainState == MainState::Running && group.mainPlan.system == CoordSystem::Acs;
    return anglesAreAxes && oldRunsInAxes && command.word.coordSystem == CoordSystem::Pcs && !group.hasOffset;
}

// A command that begins at rest after such a motion brakes it along its way in the axes, where it ran.
CoordSystem brakingSystemBefore(const AxesGroupRecord& group, const GroupCommand& command) {
    return oldRunsStraightInTheAxes(group, command) ? CoordSystem::Acs : command.word.coordSystem;
}

// Without a transform, where a tilted frame turns the machine's angle axes, a braking along the product's way is known
// to keep them only as the pose where it begins says; next to a pitch of 90 degrees their rates grow along it.
bool anglesTurnWith(const AxesGroupRecord& group, CoordSystem system) {
    return !group.kinCallback && walksJointsIn(group, system);
}

// An arc and a direct move come back to the point where they took over, and start there: their relative target, an
// arc's centre and its radius are those of that point. A path brakes and starts where it stands. `taken` is sample k
// in the command's coordinates. `ease` is the share of the bearable deceleration that the braking takes, and of the
// jerk its square.
void brakeBeforeStartEased(AxesGroupRecord& group, CoordSystem system, const Sample& taken, int k, double ownJerk,
                           double ease) {
    GroupCommand& command = group.mainCommand;
    const Sample now = system == command.word.coordSystem ? taken : sampleIn(group, system, k);
    auto [braking, share] = bearableBraking(group, now, system);
    braking.acceleration *= ease;
    braking.jerk *= square(ease);
    const bool jerkLimited = hasJerkLimit(stopLimits(group.settings, braking));
    std::optional<ArcUnderway> arc = arcBeneath(group, now, system, k);
    // Without a jerk limit the turning of a sum may step away, and its braking runs along the tangent within each
    // axis's share: along the circle that the sum osculates, which may bear more than an axis does in the direction
    // that the braking turns its acceleration onto, it would pass that axis's limit.
    if (arc && arc->osculatesSum && !jerkLimited)
        arc.reset();
    if (command.word.kind == GroupCommandKind::Path ||
        mcComputeStopAndReturn(group.settings, now, system, braking,
                               fastestBraking(group, now, share, arc, ownJerk, system), arc ? &*arc : nullptr,
                               arcAxesOf(group, system), group.mainPlan) != kOk) {
        brakeToRest(group.settings, now, system, braking, arc, group.mainPlan);
    } else {
        comeBackTo(command, positionsOf(taken));
        // Beside a sum that turns harder than any braking along its circle bears, the sum brakes as a stop of both
        // channels does. A direct move needs only its target counted from where it took over, and starts from rest
        // where they end; an arc needs its real start, and comes back to it from there.
        if (std::optional<double> within = timeForStopOfSum(group, arc, group.mainPlan.path, jerkLimited, 1, system)) {
            // Nor does a braking along that circle carry what the sum speeds a further coordinate up across its way:
            // stepped away, that part of its acceleration passes the axis's jerk, so the stop of both channels is
            // taken however long it runs.
            if (!carriesTheAcceleration(group.settings, group.mainPlan, now))
                within = kEndless;
            if (command.word.isArc())
                command.slot.comesBackTo = positionsOf(now);
            if (brakeTheSumBeforeStart(group, now, k, ownJerk, *within))
                return;
            command.slot.comesBackTo.reset();
        }
    }
    beginWayIn(group, k);
}

// Whether the angle axes bear the main channel's braking from sample k where a tilted frame turns them; a braking of
// the sum, whose other part runs as an offset, was kept within each axis as it started.
bool angleAxesBearTheBraking(const AxesGroupRecord& group, int k) {
    const GroupPlan& braking = group.mainPlan;
    if (group.hasOffset || braking.kind != GroupCommandKind::Line)
        return true;
    WalkedBeside standing;
    standing.still = Sample{braking.n};
    return jointsBear(group, {.path = &braking.path}, braking.system, k, &standing);
}

// Where a tilted frame turns the angle axes, a braking along the product's way keeps them only as the pose where it
// begins says, and next to a pitch of 90 degrees their rates grow along it: the braking is walked through them, and
// one that they do not bear is tried again more gently. A motion that crawls there while its yaw and roll turn fast
// may need far gentler a braking than a sixteenth. Where none fits, the sixteenth is kept, and takes back what the
// old motion still speeds up with at that motion's own jerk: a gentler braking or take-back that does not fit either
// only runs on longer towards the pole, where the leverage grows.
void brakeBeforeStart(AxesGroupRecord& group, const Sample& taken, int k, double ownJerk) {
    constexpr std::array kEases = {1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125};
    constexpr double kKeptWhereNoneFits = 0.0625;
    const CoordSystem system = brakingSystemBefore(group, group.mainCommand);
    if (system == CoordSystem::Acs || !anglesTurnWith(group, system) || group.hasOffset) {
        brakeBeforeStartEased(group, system, taken, k, ownJerk, 1);
        return;
    }
    const AxesGroupRecord asTaken = group;
    const auto brakeAt = [&](double ease, double takingBack) {
        group = asTaken;
        brakeBeforeStartEased(group, system, taken, k, takingBack, ease);
    };
    for (const double ease : kEases) {
        brakeAt(ease, ownJerk * square(ease));
        if (angleAxesBearTheBraking(group, k))
            return;
    }
    brakeAt(kKeptWhereNoneFits, ownJerk);
}

// Whether the plan has begun to brake before `time`.
bool brakesBefore(const BreakpointPlan& plan, double time) {
    for (int i = 1; i < plan.count; ++i)
        if (plan[i - 1].time < time && plan[i].acceleration < 0)
            return true;
    return false;
}

// Along an arc, the braking's acceleration turns through the plane with it: it keeps to the arc's own acceleration,
// which the axes bore in every direction of the plane, rather than to what they bear along the tangent, and the
// turning v² k takes a part of it. Its share s of that acceleration B grows so that it still comes to rest, under the
// deceleration sqrt((s B)² - (v² k)²), by the time the line has run up at the share 1 - s of its own acceleration A:
// so each axis's velocity in the sum stays between the old one and the line's. With c = v A / (line's speed), s is
// where s² B² - (v² k)² - c² (1 - s)² rises through 0, between v² k / B and 1. Where the turning takes all of B,
// there is none, and the braking takes as much as it may. It also bears the acceleration that the braking carries.
double shareToBrakeAlongArc(const ArcUnderway& arc, double speed, double carried, MoveLimits& braking) {
    constexpr int kHalvings = 50;
    const double lineAcceleration = braking.amax;
    const double budget = std::min(braking.dmax, accelerationOf(arc.path));
    braking.amax = braking.dmax = budget;
    const double turning = turningOf(arc);
    if (!(budget > turning))
        return 1;
    const double c = speed * lineAcceleration / braking.vmax;
    const auto endsInTime = [&](double share) {
        return square(share * budget) - square(turning) >= square(c * (1 - share));
    };
    double low = turning / budget;
    double high = 1;
    for (int i = 0; i < kHalvings; ++i) {
        const double middle = (low + high) / 2;
        (endsInTime(middle) ? high : low) = middle;
    }
    return std::max(high, std::hypot(carried, turning) / budget);
}

// When a plan that starts from rest has run up to its top speed: the end of its first rise of the acceleration and
// fall back to 0. A plan that brakes before it has run up, or never moves, has none.
std::optional<double> runUpTime(const BreakpointPlan& plan) {
    bool risen = false;
    for (int i = 0; i < plan.count; ++i) {
        if (plan[i].acceleration > 0)
            risen = true;
        else if (plan[i].acceleration < 0)
            return std::nullopt;
        else if (risen)
            return plan[i].time;
    }
    return std::nullopt;
}

// Along a circle the turning leaves the braking less deceleration than its share of the limits, and taking back an
// acceleration that still speeds it up lengthens it as well: where it outlasts the line's run-up, the sum passes the
// line's velocity while the braking still adds to it. The line then runs up at the largest part of its share with
// which it ends its run-up no sooner than the braking comes to rest, so that both ramps end together again.
template <class StartLine>
int runUpUntilTheBrakingRests(AxesGroupRecord& group, GroupCommand& line, StartLine startLine) {
    constexpr int kHalvings = 24;
    constexpr double kLeastPart = 1e-3;
    const double braking = brakingTime(group.superPlan.path);
    const auto lastsTheBraking = [&] {
        const std::optional<double> runUp = runUpTime(group.mainPlan.path.profile.plan);
        return !runUp || *runUp >= braking;
    };
    if (group.mainState != MainState::Running || lastsTheBraking())
        return kOk;
    const double share = line.slot.runUpShare;
    double low = kLeastPart;
    double high = 1;
    for (int i = 0; i < kHalvings; ++i) {
        const double middle = (low + high) / 2;
        line.slot.runUpShare = middle * share;
        const int code = startLine();
        if (code != kOk || group.mainState != MainState::Running)
            return code;
        (lastsTheBraking() ? low : high) = middle;
    }
    line.slot.runUpShare = low * share;
    return startLine();
}

// The largest acceleration of a braking, with the turning of the circle it follows: seen at its breakpoints and
// finely enough between them.
double hardestOf(PathPlan path) {
    constexpr int kLooks = 64;
    const double duration = brakingTime(path);
    const auto at = [&](double time) {
        const KinematicState along = evaluateProfile(path.profile, time);
        return std::hypot(along.acceleration, square(along.velocity) * path.curvature);
    };
    double hardest = 0;
    for (int look = 0; look <= kLooks; ++look)
        hardest = std::max(hardest, at(duration * look / kLooks));
    for (int i = 0; i < path.profile.plan.count; ++i)
        hardest = std::max(hardest, at(path.profile.plan[i].time));
    return hardest;
}

// Beyond this share of the limits, the line would barely run up beside the braking.
constexpr double kLargestBrakingShare = 0.9;

// How the braking beneath a line and the line share the limits.
struct Sharing {
    double share = 0;         // of the limits, the braking's
    double takeBackJerk = 0;  // at which the braking first takes back an acceleration that still speeds it up
    double lineWaits = 0;     // the time for which the line stands at its start
};

// Under a jerk limit, a motion that still speeds up takes back its acceleration at the whole of the jerk while the
// line waits, since taking it back adds to the speed: the velocity of the sum could not run straight to the line's,
// and the braking would need more than its share of the jerk. It adds no more to the speed than the axes bear along
// its way, or than its own jerk would have. The shares follow the speed that it reaches.
Sharing shareWithLine(const AxesGroupRecord& group, const KinematicState& along, const MoveLimits& limits,
                      const Sample& now, CoordSystem system, double ownJerk) {
    const bool hasJerk = limits.jmax >= jerkTolerance(group.settings);
    Sharing sharing;
    double speed = along.velocity;
    if (hasJerk && along.acceleration > 0) {
        // The old motion's own jerk never carries it past what the axes bear along its way: the plans of a sum of
        // two channels kept them within it, but not the tangent of the sum taken back at the lower of their jerks.
        const double bearable = bearableSpeedNow(group, now, system);
        const double fastest = std::clamp(ownPeakSpeed(group, now, ownJerk), std::min(limits.vmax, bearable), bearable);
        MoveLimits takingBack = limits;
        keepJerkWhileTakingBack(along, takingBack, std::max(along.velocity, fastest));
        sharing.takeBackJerk = takingBack.jmax;
    }
    if (sharing.takeBackJerk > 0) {
        speed += square(along.acceleration) / (2 * sharing.takeBackJerk);
        sharing.lineWaits = along.acceleration / sharing.takeBackJerk;
    }
    sharing.share = speed / (speed + limits.vmax);
    // Braking harder already, it needs at least that share of the acceleration, or it would run on for long.
    if (hasJerk && sharing.takeBackJerk == 0)
        sharing.share = std::max(sharing.share, std::abs(along.acceleration) / limits.amax);
    sharing.share = std::min(sharing.share, kLargestBrakingShare);
    return sharing;
}

// The further coordinates of an arc follow its length in proportion and feel nothing of its turning. Beneath a line,
// which may carry one of their axes through rest while the braking still pushes it, either way of changing its speed
// may fall to that axis: what each bears per unit of the arc's length bounds the limits that the two motions share,
// and of the jerk likewise, so that both keep their shares of them and their velocities still add up straight.
void keepFurtherCoordsWithinAxes(const AxesGroupRecord& group, const PathPlan& arc, CoordSystem system, int n,
                                 const MoveLimits& limits, Bearable& bearable) {
    constexpr double kLeastShare = 1e-9;
    const ArcAxes axes = arcAxesOf(group, system);
    if (!axes.followPlane)
        return;
    const double acceleration = std::max(limits.amax, limits.dmax);
    for (int i = arc.arcCoords; i < n; ++i) {
        const double perLength = std::abs(arc.direction[i]);
        const AxisLimits& axis = axes.limits[i];
        if (!(perLength > kLeastShare) || !(axis.velocity > 0))
            continue;
        if (acceleration > 0)
            bearable.acceleration = std::min(
                bearable.acceleration, std::min(axis.acceleration, axis.deceleration) / (perLength * acceleration));
        if (limits.jmax > 0 && axis.jerk > 0)
            bearable.jerk = std::min(bearable.jerk, axis.jerk / (perLength * limits.jmax));
    }
}

// Along an arc, the braking keeps the share that its speed, the acceleration it carries and the turning ask, and
// takes that acceleration back within it while the line runs up. Where that is more than the line would leave itself
// room to run up beside, the braking takes all of it, since the turning would leave a smaller share next to nothing
// to brake with, and the line waits until it has come to rest.
Sharing shareBesideArc(const ArcUnderway& arc, const KinematicState& along, MoveLimits& braking,
                       const GroupSettings& settings) {
    const bool keepsAcceleration = braking.jmax >= jerkTolerance(settings);
    const double carried = keepsAcceleration ? std::abs(along.acceleration) : 0;
    double share = std::max(along.velocity / (along.velocity + braking.vmax), carried / braking.amax);
    share = std::max(share, shareToBrakeAlongArc(arc, along.velocity, carried, braking));
    return {.share = share > kLargestBrakingShare ? 1 : share};
}

// The aborted motion brakes as an offset, and the line starts from rest where that braking will end. Each takes a
// share of the line's limits in proportion to its speed, so that both ramps end together: the velocity of their sum
// then runs straight from the old one to the line's, and the accelerations add up to the line's at most. So the sum
// keeps to the path's limits, and to those of every axis that both motions keep to on their own.
// In a hand-over, the outgoing command owns that braking, and is Done when it has run out. `now` is sample k.
// `ease` is the braking's share of what it could take, and `mayRefuse` whether a line that no pace bears is refused
// while the old motion brakes, or answers its error with the group as it has left it.
int startLineSharing(AxesGroupRecord& group, const Sample& now, int k, double ownJerk, const GroupCommand* outgoing,
                     double ease, bool mayRefuse) {
    constexpr double kLeastJerkLeft = 0.1;
    constexpr double kLeastAccelerationLeft = 0.1;
    const GroupSettings& settings = group.settings;
    GroupCommand& line = group.mainCommand;
    makeAbsolute(line, positionsOf(now));
    const CoordSystem system = line.word.coordSystem;
    const bool oldRunsInAxes = oldRunsStraightInTheAxes(group, line);
    MoveLimits shared = pathLimits(settings, line.slot);
    std::optional<ArcUnderway> arc = arcBeneath(group, now, system, k);
    // Both motions keep to the lower of the line's limits and those that the axes bear along the old way.
    Bearable bearable = bearableShare(group, shared, now, system);
    if (arc)
        keepFurtherCoordsWithinAxes(group, arc->path, system, now.n, shared, bearable);
    shared.amax *= bearable.acceleration;
    shared.dmax *= bearable.acceleration;
    shared.jmax *= bearable.jerk;
    const KinematicState alongTangent = pathStateOf(settings, now, now.n);
    Sharing sharing;
    MoveLimits braking;
    double jerkShare = 1;  // of what the axes bear, the braking's
    const auto brakeBeside = [&](double lineVelocity) {
        // Along an arc the braking runs in the arc's own measure of its way, which counts only the coordinates that
        // turn: where a further coordinate moves, the speed in all of them is larger by as much, and a jerk judged by
        // it would be so much larger too.
        const bool measuresOtherwise =
            arc && std::abs(arc->along.velocity - alongTangent.velocity) > velocityTolerance(settings);
        const KinematicState along = measuresOtherwise ? arc->along : alongTangent;
        shared.vmax = lineVelocity;
        braking = shared;
        MoveLimits takingBack = shared;
        takingBack.jmax *= ease;
        sharing = arc ? shareBesideArc(*arc, along, braking, settings)
                      : shareWithLine(group, along, takingBack, now, system, ownJerk);
        braking.amax *= sharing.share * ease;
        braking.dmax *= sharing.share * ease;
        braking.jmax *= sharing.share * ease;
        if (braking.jmax < jerkTolerance(settings))
            braking.jmax = 0;
        // Along an arc or a circle, taking back what still speeds it up may reach their own top speed.
        const double arcSpeed = arc ? arc->path.limits.vmax : 0;
        // A motion that was to pass through rest and come back, such as the braking before a direct move or an arc,
        // would come to rest only under a jerk above what the axes bear along its way: it turns back a little under
        // that jerk instead.
        if (sharing.takeBackJerk == 0)
            keepJerkWhileTakingBack(along, braking, std::max({along.velocity, braking.vmax, arcSpeed}),
                                    std::min(highestJerk(settings), axesJerkNow(group, now, system)));
        jerkShare = shared.jmax > 0 ? std::min(1.0, braking.jmax / shared.jmax) : sharing.share;
        const Coords rest = planBrakingOffset(settings, now, system, braking, arc ? &*arc : nullptr, jerkShare,
                                              group.superPlan, sharing.takeBackJerk);
        Coords origin = positionsOf(now);
        for (int i = 0; i < now.n; ++i)
            origin[i] += rest[i];
        return std::pair{rest, origin};
    };
    Coords rest;
    Coords origin;
    std::tie(rest, origin) = brakeBeside(shared.vmax);
    // No plan kept the sum on the circle that it osculates, and its turning, carried round with the way, may meet an
    // axis head on beyond what that bears. The sum is then braked as a stop of both channels brakes it, where that
    // keeps each axis; else, where no axis asks the turning to fade, along its tangent.
    if (arc && arc->osculatesSum && !brakingKeepsEachAxis(group, group.superPlan, sharing.share)) {
        if (hasJerkLimit(braking) && brakeTheSumBeforeStart(group, now, k, ownJerk, kEndless))
            return kOk;
        if (!anAxisBoundsJerk(group)) {
            arc.reset();
            std::tie(rest, origin) = brakeBeside(shared.vmax);
        }
    }
    // The old motion brakes to rest along its own way in the axes, and the line starts from rest there, towards its
    // target counted from where it took over.
    const auto brakeInTheAxes = [&] {
        const Sample inAxes = sampleIn(group, CoordSystem::Acs, k);
        const auto [inAxesBraking, inAxesShare] = bearableBraking(group, inAxes, CoordSystem::Acs);
        brakeToRest(settings, inAxes, CoordSystem::Acs, inAxesBraking, std::nullopt, group.mainPlan,
                    fastestBraking(group, inAxes, inAxesShare, std::nullopt, ownJerk, CoordSystem::Acs));
        beginWayIn(group, k);
        return kOk;
    };
    // Nor does a braking along the tangent or the circle carry a sum's acceleration across its way in the further
    // coordinates; braked as a stop of both channels, the part across is taken back within the jerk. Of a motion that
    // ran straight in the axes under a frame that turns the angle axes, that stop of both channels would run in the
    // product's coordinates, where nothing walks it through the angle axes, and next to a pitch of 90 degrees their
    // jerk grows with the leverage: such a motion brakes along its own way in the axes instead.
    if (hasJerkLimit(braking) && !carriesTheAcceleration(settings, group.superPlan, now)) {
        if (!outgoing && oldRunsInAxes && anglesTurnWith(group, system))
            return brakeInTheAxes();
        if (brakeTheSumBeforeStart(group, now, k, ownJerk, kEndless))
            return kOk;
    }
    // A braking way below the distance floor is that of a motion all but at rest. Where the line would have nothing
    // to do from where it ends, the sum would end that far off the line's target: the line takes it up at once then,
    // and so it does without a jerk limit. Under one, that would step the acceleration that the motion still has.
    const auto isWithinFloor = [&](const Coords& way) { return length(way.data(), now.n) < distanceFloor(settings); };
    if (isWithinFloor(rest) &&
        (braking.jmax == 0 || isWithinFloor(difference(line.slot.target.data(), origin.data(), now.n))))
        return startMainAt(group, positionsOf(now), k);
    // The velocity of the sum runs straight towards the line's velocity that the shares were made for. Where the way
    // from the point of rest bears less, the braking shares with the velocity that the line keeps to there.
    const GroupCommandSlot asked = line.slot;
    keepToTheNewWay(group, line, now, origin);
    if (const double kept = pathLimits(settings, line.slot).vmax; kept < shared.vmax) {
        std::tie(rest, origin) = brakeBeside(kept);
        line.slot = asked;
        keepToTheNewWay(group, line, now, origin);
    }
    // A circle that only osculates the motion asks of the axes, even where it begins, a jerk that the motion itself,
    // turning otherwise, never asked of them. Where no braking along it keeps within what they leave the braking, the
    // sum is braked as a stop of both channels brakes it, and the line starts from rest where that ends.
    if (const std::optional<double> within =
            timeForStopOfSum(group, arc, group.superPlan.path, hasJerkLimit(braking), jerkShare, system)) {
        if (brakeTheSumBeforeStart(group, now, k, ownJerk, *within)) {
            line.slot = asked;
            return kOk;
        }
    }
    // The shares were made for the velocity `shared.vmax`, and from the point where the braking rests the way may bear
    // less of it still. The line then runs up on the braking's clock, its acceleration and jerk lowered with its
    // velocity: at its share of them it would reach its lower velocity sooner than the braking rests, and an axis that
    // both motions drive at its velocity would pass it while the two ramps overlap.
    const double onTheBrakingsClock = std::min(1.0, pathLimits(settings, line.slot).vmax / shared.vmax);
    const double sharedJerk = shared.jmax;
    line.slot.runUpShare = (1 - sharing.share) * std::min(bearable.acceleration, bearable.jerk) * onTheBrakingsClock;
    if (sharing.share >= 1) {
        line.slot.runUpShare = std::min(bearable.acceleration, bearable.jerk);
        sharing.lineWaits = brakingTime(group.superPlan.path);
    }
    // Where the turning of a circle takes more of the acceleration than the braking's share, since the braking cannot
    // shed it faster than its speed falls, the line keeps to what the braking leaves; where little is left, it waits
    // until the braking has come to rest.
    if (const double taken = hardestOf(group.superPlan.path) / shared.amax; arc && taken > sharing.share) {
        if (1 - taken < kLeastAccelerationLeft)
            sharing.lineWaits = brakingTime(group.superPlan.path);
        else
            line.slot.runUpShare *= (1 - taken) / (1 - sharing.share);
    }
    // Taking back its deceleration, the braking may need more of the jerk than its share; the line keeps to the rest,
    // so that the jerks of the two add up to the shared one at most. Where little is left, it waits until the braking
    // has come to rest.
    if (braking.jmax > sharing.share * sharedJerk && sharedJerk > 0) {
        const double jerkLeft = 1 - braking.jmax / sharedJerk;
        if (jerkLeft < kLeastJerkLeft)
            sharing.lineWaits = brakingTime(group.superPlan.path);
        else
            line.slot.jerk *= std::min(1.0, jerkLeft / (1 - sharing.share));
    }
    // Where the turning took a part of the braking's jerk along the arc, the line runs up at the same pace, so that
    // their velocities still add up as two ramps of one shape.
    const double arcJerk = group.superPlan.path.limits.jmax;
    if (arc && braking.jmax > 0 && arcJerk > 0)
        line.slot.jerk *= std::min(1.0, arcJerk / braking.jmax);
    // Through a transform the line's joints are walked beside that braking, which is not yet the offset.
    const WalkedBeside brakingOffset = {&group.superPlan, 0, rest, {}};
    const auto startLine = [&] {
        group.brakingBeside = &brakingOffset;
        const int code = startMainAt(group, origin, k);
        group.brakingBeside = nullptr;
        if (code == kOk && group.mainState == MainState::Running)
            holdAtStart(group.mainPlan.path, sharing.lineWaits);
        return code;
    };
    line.slot.sharesDeceleration = false;
    int code = startLine();
    if (code == kOk)
        code = runUpUntilTheBrakingRests(group, line, startLine);
    // A short line brakes while the offset still does, and their decelerations may add up.
    if (code == kOk && group.mainState == MainState::Running &&
        brakesBefore(group.mainPlan.path.profile.plan, brakingTime(group.superPlan.path))) {
        line.slot.sharesDeceleration = true;
        code = startLine();
    }
    // A braking along the product's tangent of a motion that ran straight in the axes may pass an angle axis's limits
    // at any pace of the line beside it. The old motion then brakes to rest along its own way in the axes, and the
    // line starts from rest there, towards its target counted from where it took over.
    if (isError(code) && !outgoing && oldRunsInAxes)
        return brakeInTheAxes();
    // Through a transform the line's joints may bear no pace beside that braking, as beside a stream that moved at
    // what each coordinate bears; the old motion still brakes, and the line is refused where it comes to rest, as a
    // command that cannot start there is, rather than leave the moving group nothing but its error stop. A hand-over
    // has a way of its own for that: the outgoing line runs out on its plan.
    const bool refused = isError(code) && !outgoing && mayRefuse && walksJointsIn(group, system);
    if (code && !refused)
        return code;
    Sample offset = now;
    for (int i = 0; i < now.n; ++i)
        offset.position(i) = -rest[i];
    runOutAsOffset(group, offset, rest, -k, k);
    if (refused) {
        setMainPoint(group, restingAt(origin, now.n), system, k);
        refuseMain(group, code);
    }
    if (outgoing)
        group.superCommand = *outgoing;
    else if (!group.superCommand.owner)
        group.superCommand = {&group, {.kind = GroupCommandKind::Line, .coordSystem = system}, {}, true};
    return kOk;
}

// Without a transform, a tilted frame's angle axes follow the braking beneath the line only as the pose where it
// begins says; next to a pitch of 90 degrees their rates grow along the braking's way, so a braking within its share
// there may leave the line no pace. A gentler braking asks less of them while the line runs up beside it; where none
// leaves the line a pace, the line is refused while the gentlest of them brakes the old motion.
int startLineBesideBraking(AxesGroupRecord& group, const Sample& now, int k, double ownJerk,
                           const GroupCommand* outgoing = nullptr) {
    constexpr std::array kEases = {1.0, 0.6, 0.36, 0.216};
    if (outgoing || !anglesTurnWith(group, group.mainCommand.word.coordSystem))
        return startLineSharing(group, now, k, ownJerk, outgoing, 1, true);
    const AxesGroupRecord asTaken = group;
    for (const double ease : kEases) {
        if (startLineSharing(group, now, k, ownJerk, outgoing, ease, false) == kOk)
            return kOk;
        group = asTaken;
    }
    return startLineSharing(group, now, k, ownJerk, outgoing, kEases.back(), true);
}

// An arc, a direct move and a path begin at rest: an arc needs its real start, and the others bring no limits to
// share. A motion that came back to their start beneath them could pass their limits. `now` is sample k.
int startInMotion(AxesGroupRecord& group, const Sample& now, int k, double ownJerk) {
    if (group.mainCommand.word.isLine())
        return startLineBesideBraking(group, now, k, ownJerk);
    brakeBeforeStart(group, now, k, ownJerk);
    return kOk;
}

// The command counts from where it took over: a line and a direct move start where the stream comes to rest, an arc
// comes back to where it took over first, and a path starts where it stands.
void startAfterStreamRests(AxesGroupRecord& group) {
    GroupCommand& command = group.mainCommand;
    const Sample now = sampleIn(group, command.word.coordSystem, planStartSample(group));
    if (command.word.isArc())
        command.slot.comesBackTo = positionsOf(now);
    if (command.word.kind != GroupCommandKind::Path)
        comeBackTo(command, positionsOf(now));
    rampBeforeCommand(group);
}

// A plan takes up the speed that it finds, but not its direction, and it may not pass its target.
bool continuesMotion(const GroupSettings& settings, GroupCommand line, Sample now) {
    makeAbsolute(line, positionsOf(now));
    const Coords way = difference(line.slot.target.data(), now.positions(), now.n);
    const double distance = length(way.data(), now.n);
    const KinematicState start = pathStateOf(settings, now, now.n);
    const double toStop = GetDistance(start.velocity, 0, start.acceleration, 0, pathLimits(settings, line.slot));
    if (distance < std::max(toStop, distanceFloor(settings)))
        return false;
    for (int i = 0; i < now.n; ++i)
        now.velocity(i) -= start.velocity * way[i] / distance;
    return isAtRest(settings, now);
}

// The plans whose motion is that of a profile along a line or an arc.
bool isLineLike(const GroupPlan& plan) {
    const GroupCommandKind kind = plan.kind;
    return !plan.stopping && (kind == GroupCommandKind::Line || kind == GroupCommandKind::Direct ||
                              kind == GroupCommandKind::Clockwise || kind == GroupCommandKind::Counterclockwise);
}

// Whether the main plan, a line-like one in the line's coordinates, alone moves the group as `now` shows at sample k:
// where an offset ran beside it, as after a motion that ended beneath a superimposed one, the group does not come to
// rest where that plan ends.
bool brakesAlone(const AxesGroupRecord& group, const Sample& now, int k) {
    const GroupPlan& plan = group.mainPlan;
    if (!isLineLike(plan) || plan.system != group.mainCommand.word.coordSystem || plan.n != now.n)
        return false;
    GroupPlan running = plan;
    Sample onIt{now.n};
    mcRealizePath(group.settings, static_cast<double>(group.mainStep + k) * group.settings.groupStep, running.path,
                  onIt);
    const Coords beside = difference(onIt.positions(), now.positions(), now.n);
    return length(beside.data(), now.n) < distanceFloor(group.settings);
}

// A braking whose speed has fallen below its tolerance still has an acceleration: it runs out as an offset to its
// end, and a line that starts where it ends stands until then, so that their jerks never add up. `now` is sample k.
int startAfterBrakingEnds(AxesGroupRecord& group, const Sample& now, int k) {
    const GroupSettings& settings = group.settings;
    const GroupPlan old = group.mainPlan;
    const int64_t oldStep = group.mainStep;
    const double left = brakingTime(old.path) - static_cast<double>(oldStep + k) * settings.groupStep;
    GroupPlan running = old;
    Sample end{now.n};
    mcRealizePath(settings, brakingTime(old.path), running.path, end);
    const CoordSystem system = group.mainCommand.word.coordSystem;
    makeAbsolute(group.mainCommand, positionsOf(now));
    if (const int code = startMainAt(group, positionsOf(end), k); code != kOk || group.mainState != MainState::Running)
        return code;
    holdAtStart(group.mainPlan.path, left);
    Sample offset = now;
    addScaled(offset, -1, restingAt(positionsOf(end), now.n));
    group.superPlan = old;
    runOutAsOffset(group, offset, positionsOf(end), oldStep, k);
    if (!group.superCommand.owner)
        group.superCommand = {&group, {.kind = GroupCommandKind::Line, .coordSystem = system}, {}, true};
    return kOk;
}

int ComputeBlend(AxesGroupRecord& group, double ownJerk) {
    const GroupSettings& settings = group.settings;
    const GroupCommand& command = group.mainCommand;
    const MoveLimits limits = pathLimits(settings, command.slot);
    blkPrintf("AG ComputeBlend(%lf): mode=1 ", timeOf(group));
    blkPrintf("ComputeBlend lim=%lf,%lf,%lf,%lf,%lf", limits.dt, limits.range, limits.vmax, limits.amax, limits.jmax);
    blkPrintf(" over=%lf,%lf,%lf\n", settings.groupVelocityFactor, settings.groupAccelerationFactor,
              settings.groupJerkFactor);

    const int k = planStartSample(group);
    const Sample now = sampleIn(group, command.word.coordSystem, k);
    if (group.axesAttached && isAtRest(settings, now) && !isStill(settings, now) && command.word.isLine() &&
        brakesAlone(group, now, k))
        return startAfterBrakingEnds(group, now, k);
    return !group.axesAttached || isAtRest(settings, now) ? startFromIdle(group)
                                                          : startInMotion(group, now, k, ownJerk);
}

// The offset of a direct move outside ACS would be in other coordinates than its plan.
bool mayHandOver(const AxesGroupRecord& group) {
    const GroupCommand& current = group.mainCommand;
    const GroupCommand& next = group.nextCommand;
    const bool asks = next.owner && next.word.transitionMode == TransitionMode::Superposition && next.word.blends() &&
                      next.word.coordSystem == current.word.coordSystem;
    if (!asks)
        return false;
    const bool currentCanRunOut = ownPlanRuns(group) && group.mainStep >= 0 && !group.mainPlan.stopping &&
                                  current.word.kind != GroupCommandKind::Stream;
    const bool channelIsFree = !group.hasOffset && !group.superCommand.owner && group.superState == SuperState::Idle;
    return currentCanRunOut && channelIsFree && !current.word.isDirectOutsideAcs() && next.word.isLine();
}

struct Slowdown {
    double speed;      // in sample 0
    double nextSpeed;  // in sample 1
    double threshold;
};

Slowdown slowdownOf(const AxesGroupRecord& group) {
    const CoordSystem system = group.mainCommand.word.coordSystem;
    return {speedOf(sampleIn(group, system, 0)), speedOf(sampleIn(group, system, 1)),
            blendVelocity(group.mainCommand, group.nextCommand) * group.nextCommand.slot.transitionParameter};
}

}  // namespace

int startFromIdle(AxesGroupRecord& group) {
    const GroupCommand& command = group.mainCommand;
    const bool isDirect = command.word.kind == GroupCommandKind::Direct;
    if (!hasCoastingMember(group) || !(command.word.isLine() || command.word.isArc() || isDirect))
        return startMain(group, 0);
    const int k = planStartSample(group);
    const Sample now = sampleIn(group, command.word.coordSystem, k);
    if (isAtRest(group.settings, now) || (command.word.isLine() && continuesMotion(group.settings, command, now)))
        return startMain(group, k);
    // Only a line takes them as it starts; the others brake first.
    if (const int code = command.word.isLine() ? kOk : takeAxesForMain(group))
        return code;
    return startInMotion(group, now, k, ownJerkOf(group));
}

// The group's own stop and a track start from the motion as it is. A move that asks to be planned so from the present
// motion starts from it only where its way goes on as the group moves: from rest, or a line along the velocity and
// the acceleration the group has. Anywhere else its velocity would turn within a step, beyond what any axis bears,
// and it takes over as any Aborting command does.
bool startsAfresh(const AxesGroupRecord& group) {
    const GroupCommand& command = group.mainCommand;
    if (command.word.transitionMode != TransitionMode::Afresh)
        return false;
    if (!(command.word.isLine() || command.word.isArc() || command.word.kind == GroupCommandKind::Direct ||
          command.word.kind == GroupCommandKind::Path))
        return true;
    const GroupSettings& settings = group.settings;
    const Sample now = sampleIn(group, command.word.coordSystem, planStartSample(group));
    if (isAtRest(settings, now))
        return true;
    if (!command.word.isLine() || !continuesMotion(settings, command, now))
        return false;
    GroupCommand line = command;
    makeAbsolute(line, positionsOf(now));
    const Coords way = difference(line.slot.target.data(), now.positions(), now.n);
    const double distance = length(way.data(), now.n);
    double along = 0;
    for (int i = 0; i < now.n; ++i)
        along += now.acceleration(i) * way[i] / distance;
    double across = 0;
    for (int i = 0; i < now.n; ++i)
        across += square(now.acceleration(i) - along * way[i] / distance);
    return std::sqrt(across) < accelerationTolerance(settings);
}

bool comeBackToStart(AxesGroupRecord& group) {
    GroupCommand& arc = group.mainCommand;
    if (!arc.slot.comesBackTo)
        return false;
    GroupCommand way = arc;
    way.word.kind = GroupCommandKind::Line;
    way.word.relative = false;
    way.slot = brakingSlot(group.settings, arc);
    way.slot.velocity = arc.slot.velocity;
    way.slot.target = *arc.slot.comesBackTo;
    way.slot.meantStart.reset();
    way.slot.comesBackTo.reset();
    arc.slot.comesBackTo.reset();
    if (startWayInto(group, way, 1) != kOk || group.mainState != MainState::Running)
        return false;
    arc.started = true;
    group.groupFlags.leadIn = true;
    return true;
}

bool isHandOverDue(const AxesGroupRecord& group) {
    if (!mayHandOver(group))
        return false;
    // At a constant speed on a curve, rounding alone makes the two differ.
    constexpr double kBeyondRounding = 1 - 1e-12;
    const auto [speed, nextSpeed, threshold] = slowdownOf(group);
    return nextSpeed < kBeyondRounding * speed && nextSpeed < threshold;
}

void handOverToNext(AxesGroupRecord& group) {
    const auto [speed, nextSpeed, threshold] = slowdownOf(group);
    blkPrintf("AG ComputeBlend: inv=%lf, outv=%lf, tr=%lf , fact=%lf\n", speed, nextSpeed, threshold,
              group.nextCommand.slot.transitionParameter);

    const CoordSystem system = group.mainPlan.system;
    const int k = planStartSample(group);
    const Sample now = sampleIn(group, system, k);
    const GroupCommand outgoing = group.mainCommand;
    const GroupPlan outgoingPlan = group.mainPlan;
    const int64_t outgoingStep = group.mainStep;
    const double ownJerk = ownJerkOf(group);
    shiftQueue(group);
    makeAbsolute(group.mainCommand, outgoing.slot.target);
    if (const int code = startLineBesideBraking(group, now, k, ownJerk, &outgoing)) {
        // The first motion runs out on its own plan, and ends at its target.
        const Sample atTarget = restingAt(outgoing.slot.target, outgoingPlan.n);
        Sample offset = now;
        addScaled(offset, -1, atTarget);
        group.superCommand = outgoing;
        group.superPlan = outgoingPlan;
        runOutAsOffset(group, offset, outgoing.slot.target, outgoingStep, k);
        setMainPoint(group, atTarget, system, k);
        // Through a transform, where the joints do not bear the braking, the line is walked beside that run-out
        // instead, and waits for its end where they do not bear the sum either.
        if (!group.kinCallback || system == CoordSystem::Acs || startMainAt(group, outgoing.slot.target, k) != kOk)
            refuseMain(group, code);
    }
}

namespace {

bool runsOnItsPath(const GroupPlan& plan) {
    return plan.kind == GroupCommandKind::Line || plan.kind == GroupCommandKind::Clockwise ||
           plan.kind == GroupCommandKind::Counterclockwise;
}

// The braking of the offset's own plan, or where it runs no line or arc, that which `command` asks.
GroupCommandSlot ownBrakingOf(const AxesGroupRecord& group, const GroupCommand& command) {
    const GroupSettings& settings = group.settings;
    GroupCommandSlot braking = brakingSlot(settings, command);
    const GroupPlan& displaced = group.superPlan;
    if (!runsOnItsPath(displaced))
        return braking;
    // Its plan's limits have had the override already.
    const MoveLimits& own = displaced.path.limits;
    if (own.dmax > 0 && settings.groupAccelerationFactor > 0)
        braking.acceleration = own.dmax / settings.groupAccelerationFactor;
    const bool ownJerk = hasJerkLimit(own) && settings.groupJerkFactor > 0;
    braking.jerk = ownJerk ? own.jmax / settings.groupJerkFactor : 0;
    return braking;
}

}  // namespace

// The displaced offset brakes along its own way, beside a main motion that kept to what that offset left it, or left
// that offset: so it brakes as its own plan would have, whatever the command that displaces it asks. No harder, or
// the sum would pass what the main motion left; and no gentler, since a main motion that waits for the offset to rest
// starts when that plan would have come to rest, and a longer braking would still run beside it.
GroupCommandSlot displacedBraking(const AxesGroupRecord& group, const GroupCommand& command) {
    return group.mainState == MainState::Running ? ownBrakingOf(group, command) : brakingSlot(group.settings, command);
}

// The arc that the offset runs at sample k, where it runs one: its plan counts from `superBase`.
std::optional<ArcUnderway> arcOfOffset(const AxesGroupRecord& group, const Sample& offset, int k) {
    const GroupPlan& plan = group.superPlan;
    Sample onPlan = offset;
    for (int i = 0; i < offset.n; ++i)
        onPlan.position(i) += group.superBase[i];
    const double time = static_cast<double>(group.superStep + k) * group.settings.groupStep;
    return arcUnderway(group.settings, plan, time, onPlan, arcAxesOf(group, plan.system));
}

// When a plan that stands at its start begins to move; none where it starts in motion or never moves.
std::optional<double> beginsToMove(const PathPlan& path) {
    const BreakpointPlan& plan = path.profile.plan;
    if (path.profile.startVelocity != 0)
        return std::nullopt;
    for (int i = 1; i < plan.count; ++i)
        if (plan[i].acceleration != 0)
            return plan[i - 1].time;
    return std::nullopt;
}

// A main motion that stands at its start while the offset runs was planned to begin once the offset's own plan came to
// rest, and then to take all that the axes bear. The braking of a displaced offset may outlast that plan: along an
// arc its turning leaves it less to brake with. The main motion then stands on until the braking has come to rest, as
// it would have waited had it been planned beside the braking. `k` is the sample from which the braking runs.
void keepMainStandingWhileOffsetBrakes(AxesGroupRecord& group, int k) {
    GroupPlan& main = group.mainPlan;
    if (group.mainState != MainState::Running || main.stopping || !isLineLike(main))
        return;
    const double step = group.settings.groupStep;
    const double now = static_cast<double>(group.mainStep + k) * step;
    const std::optional<double> begins = beginsToMove(main.path);
    if (!begins || *begins < now)
        return;
    const double rests = now + brakingTime(group.superPlan.path);
    if (rests > *begins)
        holdAtStart(main.path, rests - *begins);
}

bool brakesOnItsWay(const AxesGroupRecord& group) {
    const GroupPlan& plan = group.superPlan;
    return group.kinCallback && group.axesAttached && group.hasOffset && group.superState == SuperState::Running &&
           runsOnItsPath(plan) && plan.system != CoordSystem::Acs;
}

void brakeOffsetAlongItsWay(AxesGroupRecord& group, const GroupCommandSlot& stop, int k) {
    const Sample offset = group.superOffsets[k];
    const CoordSystem system = group.superPlan.system;
    GroupPlan braking;
    brakeToRest(group.settings, offset, system, stop, arcOfOffset(group, offset, k), braking);
    endSuperimposedMotion(group);
    group.superPlan = braking;
    runOutAsOffset(group, offset, {}, -k, k);
    group.superCommand = {&group, {.kind = GroupCommandKind::Line, .coordSystem = system}, {}, true};
}

bool brakeDisplacedOffset(AxesGroupRecord& group) {
    GroupCommand& command = group.superCommand;
    const int k = planStartSample(group);
    const Sample offset = group.superOffsets[k];
    const CoordSystem system = group.superPlan.system;
    const bool sameSystem = command.word.coordSystem == system;
    if (isAtRest(group.settings, offset) || (sameSystem && command.word.kind == GroupCommandKind::Stream))
        return false;
    // As on the main channel, a relative target counts from where the command came in. An arc needs its real start.
    if (sameSystem && !command.word.isArc())
        makeAbsolute(command, positionsOf(offset));
    const std::optional<ArcUnderway> arc = arcOfOffset(group, offset, k);
    // A superimposed direct move runs at its axes' own limits, which may pass the group's velocity along its way:
    // taking back the acceleration with which it still speeds up may carry it as far as its own plan would have, and
    // a braking bound to the group's velocity would give up its jerk and step that acceleration away.
    const double ownSpeed = isLineLike(group.superPlan) ? group.superPlan.path.limits.vmax : 0;
    brakeToRest(group.settings, offset, system, displacedBraking(group, command), arc, group.superPlan, ownSpeed);
    runOutAsOffset(group, offset, {}, -k, k);
    keepMainStandingWhileOffsetBrakes(group, k);
    return true;
}

namespace {

// A planned offset in machine or product coordinates that moves through a transform above a main channel at rest.
bool offsetMovesBeneathMain(const AxesGroupRecord& group) {
    const GroupPlan& plan = group.superPlan;
    return group.kinCallback && group.axesAttached && group.hasOffset && runsOnItsPath(plan) &&
           plan.system != CoordSystem::Acs && group.superState == SuperState::Running &&
           group.mainState != MainState::Running;
}

// The offset at sample k brakes as its own plan would, beside the main channel where it stands, if every joint takes
// that braking within its limits, its jerk among them where the plan keeps one, and each of its samples as it is sent.
bool brakeOffsetWithinJoints(AxesGroupRecord& group, int k) {
    const Sample offset = group.superOffsets[k];
    const CoordSystem system = group.superPlan.system;
    GroupPlan braking;
    brakeToRest(group.settings, offset, system, ownBrakingOf(group, group.mainCommand), arcOfOffset(group, offset, k),
                braking);
    const WalkedBeside standing = {.still = mainSampleIn(group, system, k)};
    if (!jointsBear(group, {&braking.path}, system, k, &standing))
        return false;
    group.superPlan = braking;
    runOutAsOffset(group, offset, {}, -k, k);
    return true;
}

}  // namespace

bool brakeOffsetBeforeMainStarts(AxesGroupRecord& group) {
    // Once its plan has ended, the offset still moves in the samples already sent. The command starts where all
    // stands, so that a refusal there finds the group at rest.
    if (!offsetMovesBeneathMain(group))
        return group.groupFlags.abortsAfterStream && group.kinCallback && group.hasOffset &&
               runsOnItsPath(group.superPlan) && !standsStill(group, 0);
    if (group.superRunsOut)
        return true;
    const int k = planStartSample(group);
    if (isStill(group.settings, group.superOffsets[k]))
        return false;
    // A line or a direct move counts from where it took over; an arc and a path start where the sum comes to rest.
    GroupCommand& command = group.mainCommand;
    if (command.word.isLine() || command.word.kind == GroupCommandKind::Direct)
        makeAbsolute(command, positionsOf(sampleIn(group, command.word.coordSystem, k)));
    // Its own plan was walked through the joints as it started, so it may always run out to its end.
    if (!brakeOffsetWithinJoints(group, k))
        group.superRunsOut = true;
    return true;
}

// The superimposed command by which the group itself holds an offset that brakes beside the main channel.
GroupCommand offsetBrakedByTheGroup(const AxesGroupRecord& group, CoordSystem system) {
    return {&group, {.kind = GroupCommandKind::Line, .coordSystem = system}, {}, true};
}

// An offset that runs beside a main stream in the axes' coordinates took only what the stream's limits left of each
// axis. Where an Aborting command ends both, the offset brakes along its own way as its plan would have, and the
// stream ramps with its own limits: each keeps within its share, so their sum keeps every axis. A braking of the sum
// as one motion would not: along the circle that the sum osculates it turns onto single axes beyond what they bear.
bool brakeOffsetBesideRamp(AxesGroupRecord& group) {
    const GroupPlan& plan = group.superPlan;
    if (!streamRampsInAxes(group) || !group.hasOffset || group.superState != SuperState::Running)
        return false;
    // One that already brakes so brakes on, also when a second Aborting command comes during the ramp: that one
    // cleared the group's hold of the offset with the rest of the queue, so the group takes it up again.
    if (group.superRunsOut) {
        if (group.superCommand.owner && group.superCommand.owner != &group)
            return false;
        group.superCommand = offsetBrakedByTheGroup(group, plan.system);
        return true;
    }
    if (!runsOnItsPath(plan) || plan.system != group.mainPlan.system)
        return false;
    const int k = planStartSample(group);
    const Sample offset = group.superOffsets[k];
    if (isAtRest(group.settings, offset))
        return false;
    const std::optional<ArcUnderway> arc = arcOfOffset(group, offset, k);
    const GroupCommandSlot braking = displacedBraking(group, group.superCommand);
    brakeToRest(group.settings, offset, plan.system, braking, arc, group.superPlan);
    runOutAsOffset(group, offset, {}, -k, k);
    group.superCommand = offsetBrakedByTheGroup(group, plan.system);
    return true;
}

int startAborting(AxesGroupRecord& group) {
    const double ownJerk = ownJerkOf(group);
    const bool afresh = startsAfresh(group);
    if (!afresh && brakeOffsetBesideRamp(group)) {
        startAfterStreamRests(group);
        return kOk;
    }
    const bool waitsForStream = !afresh && rampsBeforeCommand(group);
    endSuperimposedMotion(group);
    if (waitsForStream) {
        startAfterStreamRests(group);
        return kOk;
    }
    return afresh ? startMain(group, 0) : ComputeBlend(group, ownJerk);
}

}  // namespace qor
