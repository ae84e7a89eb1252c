// Straight moves: lines in any coordinate system, and direct moves in axis coordinates.
#include "blocks/MC_COORD/planning/line.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "blocks/MC_COORD/planning/corner.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"

namespace qor {
namespace {

constexpr double kDirectShare = 0.99;  // of an axis's limits
constexpr double kLeastComponent = 1e-6;

struct Segment {
    Coords way;
    int measured;  // the leading coordinates that give the length; the others keep in proportion
    double length;
};

// Planned within `axes` where they are given: the line's length counts only its translations, so a further coordinate
// may move faster than the path, by its share of the way per unit of that length.
int planSegment(const GroupSettings& settings, const Sample& start, const Segment& segment, double endVelocity,
                const MoveLimits& limits, CoordSystem system, GroupPlan& plan, const ArcAxes* axes = nullptr) {
    PathPlan path;
    path.limits = limits;
    path.origin = positionsOf(start);
    for (int i = 0; i < start.n; ++i)
        path.direction[i] = segment.way[i] / segment.length;
    const KinematicState along = pathStateOf(settings, start, segment.measured);
    int code = planProfile(settings, along, segment.length, endVelocity, path);
    if (!isError(code) && axes && keepProportionsWithinAxes(settings, path, 0, start.n, *axes))
        code = planProfile(settings, along, segment.length, endVelocity, path);
    if (isError(code))
        return code;
    beginPlan(plan, GroupCommandKind::Line, system, start.n);
    plan.path = path;
    return kOk;
}

Segment lineSegment(const GroupSettings& settings, const Sample& start, const Coords& end) {
    const Coords way = difference(end.data(), start.positions(), start.n);
    const int measured = measuredCoords(settings, way.data(), start.n, distanceFloor(settings));
    return {way, measured, length(way.data(), measured)};
}

int planLine(const GroupSettings& settings, const Sample& start, const GroupCommand& line, const Coords& end,
             double endVelocity, const ArcAxes& axes, GroupPlan& plan) {
    const Segment segment = lineSegment(settings, start, end);
    if (segment.length < distanceFloor(settings))
        return kNothingToDo;
    return planSegment(settings, start, segment, endVelocity, pathLimits(settings, line.slot), line.word.coordSystem,
                       plan, &axes);
}

// Lowers each limit that would ask more of an axis than it bears, where the path moves it by `component` per unit.
void keepWithinAxis(MoveLimits& limits, double component, const AxisLimits& axis) {
    const auto keep = [component](double& limit, double axisLimit) {
        if (limit > axisLimit / component)
            limit = kDirectShare * axisLimit / component;
    };
    keep(limits.vmax, axis.velocity);
    keep(limits.amax, axis.acceleration);
    keep(limits.dmax, axis.deceleration);
    if (axis.jerk > 0)
        keep(limits.jmax, axis.jerk);
}

// Where an axis that the segment moves bears no velocity, it gives nullopt.
std::optional<MoveLimits> keepWithinAxes(MoveLimits limits, const Segment& segment, int count,
                                         const std::array<AxisLimits, kMaxCoords>& axes) {
    for (int i = 0; i < count; ++i) {
        const double component = std::abs(segment.way[i]) / segment.length;
        if (!(component >= kLeastComponent))
            continue;
        if (!(axes[i].velocity > 0))
            return std::nullopt;
        keepWithinAxis(limits, component, axes[i]);
    }
    return limits;
}

}  // namespace

int mcComputeBlendingLine(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                          const GroupCommand& follower, const ArcAxes& axes, GroupPlan& plan) {
    const std::optional<BlendPoint> end = mcComputeBlendPoint(settings, start, line, follower, axes);
    if (!end)
        return kErrNotReachable;
    const double velocity = end->velocity;
    const int code = planLine(settings, start, line, end->point, velocity, axes, plan);
    // A group that already is at the blend point has no room to change its speed for the corner.
    if (code == kNothingToDo && (isAtRest(settings, start) || speedOf(start) > kLimitMargin * velocity))
        return kErrNotReachable;
    return code;
}

int mcComputeLine(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                  const GroupCommand& follower, const ArcAxes& axes, GroupPlan& plan) {
    const int code = mcComputeBlendingLine(settings, start, line, follower, axes, plan);
    return isError(code) ? planLine(settings, start, line, line.slot.target, 0, axes, plan) : code;
}

int mcComputeDirect(const GroupSettings& settings, const Sample& start, const Coords& target,
                    const std::array<AxisLimits, kMaxCoords>& axes, GroupPlan& plan) {
    const Coords way = difference(target.data(), start.positions(), start.n);
    const Segment segment = {way, start.n, length(way.data(), start.n)};
    if (segment.length < distanceFloor(settings))
        return kNothingToDo;
    const MoveLimits endless = {pathRange(settings), kEndless, kEndless, kEndless, kEndless, settings.groupStep, false};
    std::optional<MoveLimits> limits = keepWithinAxes(endless, segment, segment.measured, axes);
    if (!limits)
        return kErrNotReachable;
    if (limits->jmax == kEndless)
        limits->jmax = 0;
    return planSegment(settings, start, segment, 0, *limits, CoordSystem::Acs, plan);
}

int mcComputeLineWithin(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                        const std::array<AxisLimits, kMaxCoords>& axes, GroupPlan& plan) {
    const Segment segment = lineSegment(settings, start, line.slot.target);
    if (segment.length < distanceFloor(settings))
        return kNothingToDo;
    const std::optional<MoveLimits> limits = keepWithinAxes(pathLimits(settings, line.slot), segment, start.n, axes);
    if (!limits)
        return kErrNotReachable;
    return planSegment(settings, start, segment, 0, *limits, line.word.coordSystem, plan);
}

bool remnantFitsInAStep(const Sample& start, double step, const std::array<AxisLimits, kMaxCoords>& left,
                        const std::array<AxisLimits, kMaxCoords>& own) {
    for (int i = 0; i < start.n; ++i) {
        const double velocity = std::abs(start.velocity(i));
        const double acceleration = std::abs(start.acceleration(i));
        const bool withinAcceleration =
            velocity / step + acceleration <= std::min(left[i].acceleration, left[i].deceleration);
        const bool withinJerk = own[i].jerk == 0 || velocity / (step * step) + acceleration / step <= left[i].jerk;
        if (!withinAcceleration || !withinJerk)
            return false;
    }
    return true;
}

PathPeaks peaksFrom(const PathPlan& path, double time) {
    const BreakpointPlan& plan = path.profile.plan;
    PathPeaks peaks;
    const auto takeSpeed = [&peaks](double velocity) { peaks.velocity = std::max(peaks.velocity, std::abs(velocity)); };
    double velocity = path.profile.startVelocity;
    for (int i = 0; i + 1 < plan.count; ++i) {
        const double duration = plan[i + 1].duration;
        const double last = plan[i + 1].acceleration;
        const KinematicState end = acrossSegment(plan, i, 0, velocity);
        if (plan[i + 1].time > time) {
            // Of a segment that has begun, only what is still to come counts.
            const double gone = std::clamp(time - plan[i].time, 0.0, duration);
            const double jerk = duration > 0 ? (last - plan[i].acceleration) / duration : 0;
            const double first = plan[i].acceleration + jerk * gone;
            const double from = velocity + (plan[i].acceleration + jerk * gone / 2) * gone;
            takeSpeed(from);
            takeSpeed(end.velocity);
            // The speed peaks inside where the acceleration passes through 0; a step of it has no inside.
            if (first * last < 0 && jerk != 0)
                takeSpeed(from - first * first / (2 * jerk));
            peaks.acceleration = std::max({peaks.acceleration, std::abs(first), std::abs(last)});
            peaks.jerk = std::max(peaks.jerk, std::abs(jerk));
        }
        velocity = end.velocity;
    }
    // Past its end the plan goes on at its end velocity.
    takeSpeed(velocity);
    if (plan.count > 0 && std::abs(velocity) <= kRelativeTolerance * std::max(1.0, peaks.velocity))
        peaks.restsIn = std::max(0.0, plan.back().time - time);
    return peaks;
}

MoveLimits bearableAlong(MoveLimits limits, const double* direction, int n,
                         const std::array<AxisLimits, kMaxCoords>& axes) {
    for (int i = 0; i < n; ++i) {
        const double component = std::abs(direction[i]);
        if (!(component >= kLeastComponent))
            continue;
        // Either way of changing its speed may fall to the axis when two motions add up.
        AxisLimits axis = axes[i];
        axis.acceleration = axis.deceleration = std::min(axis.acceleration, axis.deceleration);
        axis.velocity = kEndless;
        keepWithinAxis(limits, component, axis);
    }
    return limits;
}

double fastestAlong(const double* direction, int n, const std::array<AxisLimits, kMaxCoords>& axes) {
    return kDirectShare * bearableSpeedAlong(direction, n, axes);
}

double bearableSpeedAlong(const double* direction, int n, const std::array<AxisLimits, kMaxCoords>& axes) {
    double fastest = kEndless;
    for (int i = 0; i < n; ++i) {
        const double component = std::abs(direction[i]);
        if (component >= kLeastComponent && axes[i].velocity > 0)
            fastest = std::min(fastest, axes[i].velocity / component);
    }
    return fastest;
}

namespace {

// What an axis takes of each unit of the path's way: its own coordinate's share, or under a frame that may turn the
// translations onto any of their axes, the share of all of them. 0 where nothing is known of the axis.
double shareOfAxis(const GroupSettings& settings, const PathPlan& path, int i, int n, const ArcAxes& axes) {
    if (!(axes.limits[i].velocity > 0))
        return 0;
    const int turned = axes.followPlane ? 0 : std::min(settings.nLinear, n);
    const double share = i < turned ? length(path.direction.data(), turned) : std::abs(path.direction[i]);
    return share >= kLeastComponent ? share : 0;
}

// Of a braking, which runs only a short way from where the group stands: a tilted frame carries the product's turns
// to the machine's angle axes out of proportion, most of all next to a pitch of 90 degrees, where they turn far faster
// than the product. Where the group stands that is known; along the braking the leverage still changes, and the
// motion's own turning adds to the axis's acceleration, so the braking leaves them room.
double brakingShareOfAxis(const GroupSettings& settings, const PathPlan& path, int i, int n, const ArcAxes& axes) {
    constexpr double kRoomForTheLeverage = 0.9;  // of the axis's deceleration
    const double share = shareOfAxis(settings, path, i, n, axes);
    const bool isAngle = i >= settings.nLinear && axes.limits[i].velocity > 0;
    if (!isAngle || !axes.throughFrame)
        return share;
    const double turned = std::abs(onAxis(axes, path.direction.data(), n, i)) / kRoomForTheLeverage;
    return std::max(share, turned >= kLeastComponent ? turned : 0);
}

}  // namespace

bool keepProportionsWithinAxes(const GroupSettings& settings, PathPlan& path, int first, int n, const ArcAxes& axes) {
    const PathPeaks peaks = peaksFrom(path, 0);
    const MoveLimits asked = path.limits;
    MoveLimits& limits = path.limits;
    const auto lower = [](double& limit, double bearable) { limit = std::min(limit, bearable); };
    for (int i = first; i < n; ++i) {
        const double share = shareOfAxis(settings, path, i, n, axes);
        const AxisLimits& axis = axes.limits[i];
        if (!(share > 0))
            continue;
        if (share * peaks.velocity > axis.velocity)
            lower(limits.vmax, axis.velocity / share);
        if (share * peaks.acceleration > std::min(axis.acceleration, axis.deceleration)) {
            if (share * limits.amax > axis.acceleration)
                lower(limits.amax, axis.acceleration / share);
            if (share * limits.dmax > axis.deceleration)
                lower(limits.dmax, axis.deceleration / share);
        }
        if (hasJerkLimit(asked) && axis.jerk > 0 && share * peaks.jerk > axis.jerk)
            lower(limits.jmax, axis.jerk / share);
    }
    return limits.vmax != asked.vmax || limits.amax != asked.amax || limits.dmax != asked.dmax ||
           limits.jmax != asked.jmax;
}

void keepBrakingWithinAxes(const GroupSettings& settings, PathPlan& path, int first, int n, const ArcAxes& axes,
                           bool turnsBack) {
    MoveLimits& limits = path.limits;
    const bool jerkLimited = hasJerkLimit(limits);
    for (int i = first; i < n; ++i) {
        const double share = brakingShareOfAxis(settings, path, i, n, axes);
        const AxisLimits& axis = axes.limits[i];
        if (!(share > 0))
            continue;
        const double bears = turnsBack ? std::min(axis.acceleration, axis.deceleration) : axis.deceleration;
        limits.dmax = std::min(limits.dmax, bears / share);
        if (jerkLimited && axis.jerk > 0)
            limits.jmax = std::min(limits.jmax, axis.jerk / share);
    }
}

namespace {

// A piece of the way at one pace: it runs up to `to` and leaves it at `velocity`.
struct PacedPiece {
    double to;
    double velocity;
    MoveLimits limits;
};

constexpr int kMostPieces = 2 * kMostSlowPassages + 2;  // with a run-up to the end velocity

MoveLimits pacedLimits(const MoveLimits& limits, double fastest, double pace) {
    MoveLimits paced = limits;
    paced.vmax = pace * fastest;
    paced.amax *= pace;
    paced.dmax *= pace;
    paced.jmax *= pace;
    return paced;
}

// Appends the plan of one piece, from `at`; false where it does not arrive or does not fit.
bool appendPiece(const GroupSettings& settings, const PacedPiece& piece, const KinematicState& at,
                 double lengthTolerance, BreakpointPlan& joined) {
    PathPlan part;
    part.limits = piece.limits;
    const KinematicState from = {0, at.velocity, at.acceleration};
    const double length = piece.to - at.position;
    if (planProfile(settings, from, length, piece.velocity, part) != kOk)
        return false;
    const BreakpointPlan& plan = part.profile.plan;
    if (joined.count + plan.count > BreakpointPlan::kCapacity)
        return false;
    const KinematicState reached = endOfPlan(plan, from);
    if (std::abs(reached.position - length) > lengthTolerance ||
        std::abs(reached.velocity - piece.velocity) > velocityTolerance(settings))
        return false;
    // A plan without a jerk limit may begin with its first acceleration at once, as a step.
    if (joined.count == 0)
        joined.append(plan[0]);
    else if (plan[0].acceleration != joined.back().acceleration)
        appendSegment(joined, 0, plan[0].acceleration);
    for (int i = 1; i < plan.count; ++i) {
        // A step to the acceleration that already holds, where two pieces meet, is no breakpoint.
        if (plan[i].duration == 0 && plan[i].acceleration == joined.back().acceleration)
            continue;
        appendSegment(joined, plan[i].duration, plan[i].acceleration);
    }
    return true;
}

// A plan that hands over faster than its own velocity limit, as a line that blends into a faster follower does, runs
// up to its end velocity over the last part of its way. Where that run-up begins, at its own velocity with no
// acceleration yet: the position of the last breakpoint before the plan passes its velocity limit for good.
double runUpBegins(const PathPlan& path) {
    MoveProfile profile = path.profile;
    const BreakpointPlan& plan = profile.plan;
    const double limit = path.limits.vmax * (1 + kRelativeTolerance);
    constexpr int kHalvings = 60;
    double within = 0;
    double beyond = plan.back().time;
    for (int i = 0; i < kHalvings; ++i) {
        const double middle = (within + beyond) / 2;
        (evaluateProfile(profile, middle).velocity > limit ? beyond : within) = middle;
    }
    for (int i = plan.count - 1; i >= 0; --i)
        if (plan[i].time <= within && plan[i].acceleration == 0)
            return evaluateProfile(profile, plan[i].time).position;
    return profile.startPosition;
}

// The way that a ramp of the velocity from `from` up to `to` takes, its acceleration rising from 0 and falling back
// to 0 within `limits`: the mean of the two velocities over the ramp's time.
double rampWay(double from, double to, const MoveLimits& limits) {
    const double gain = to - from;
    double time = gain / limits.amax;
    if (hasJerkLimit(limits))
        time = gain >= square(limits.amax) / limits.jmax ? time + limits.amax / limits.jmax
                                                         : 2 * std::sqrt(gain / limits.jmax);
    return (from + to) / 2 * time;
}

// The highest velocity up to `most` that a ramp from `from` reaches within `way`, a hair below it. It is sought on the
// ramp's way rather than by planning it, since the planner finds no plan for most of the tries.
double highestReached(double from, double most, double way, const MoveLimits& limits) {
    constexpr int kHalvings = 50;
    constexpr double kSpare = 1e-3;  // of the gain in velocity, so that the planner surely arrives
    if (rampWay(from, most, limits) <= way)
        return most;
    double reaches = from;
    double misses = most;
    for (int halving = 0; halving < kHalvings; ++halving) {
        const double middle = (reaches + misses) / 2;
        (rampWay(from, middle, limits) <= way ? reaches : misses) = middle;
    }
    return from + (1 - kSpare) * (reaches - from);
}

// How long a plan from rest stands at its start before it moves, as holdAtStart makes it: 0 for one that moves at once.
double standsAtStartFor(const PathPlan& path) {
    const BreakpointPlan& plan = path.profile.plan;
    const bool standsFirst = path.profile.startVelocity == 0 && plan.count > 1 && plan[0].acceleration == 0 &&
                             plan[1].acceleration == 0 && plan[1].duration > 0;
    return standsFirst ? plan[1].duration : 0;
}

}  // namespace

int planSlowPassages(const GroupSettings& settings, std::span<const SlowPassage> passages, PathPlan& path) {
    const BreakpointPlan& whole = path.profile.plan;
    const KinematicState start = {path.profile.startPosition, path.profile.startVelocity, whole[0].acceleration};
    const KinematicState end = endOfPlan(whole, start);
    const double fastest = std::min(path.limits.vmax, peaksFrom(path, 0).velocity);
    if (passages.empty() || passages.size() > kMostSlowPassages)
        return kErrNoSolution;

    // The pieces at the plan's own pace between the passages, and the passages themselves, in the order of the way. A
    // run-up to an end velocity beyond the plan's own is kept as it is, and no passage reaches into it.
    const bool runsUp = end.velocity > path.limits.vmax;
    const double ownUpTo = runsUp ? runUpBegins(path) : end.position;
    std::array<PacedPiece, kMostPieces> pieces;
    int count = 0;
    double reached = start.position;
    for (const SlowPassage& passage : passages) {
        const double from = std::max(passage.from, reached);
        const double to = std::min(passage.to, ownUpTo);
        if (!(passage.pace > 0 && passage.pace < 1 && from < to))
            return kErrNoSolution;
        if (from > reached)
            pieces[count++] = {from, 0, path.limits};
        pieces[count++] = {to, 0, pacedLimits(path.limits, fastest, passage.pace)};
        reached = to;
    }
    if (reached < ownUpTo)
        pieces[count++] = {ownUpTo, 0, path.limits};
    if (runsUp && ownUpTo < end.position) {
        MoveLimits runUp = path.limits;
        runUp.vmax = end.velocity;
        pieces[count++] = {end.position, 0, runUp};
    }
    // Each piece is left at the lower of its own velocity and the next one's; the last one at the plan's end.
    for (int i = 0; i + 1 < count; ++i)
        pieces[i].velocity = std::min(pieces[i].limits.vmax, pieces[i + 1].limits.vmax);
    pieces[count - 1].velocity = end.velocity;
    if (end.velocity > pieces[count - 1].limits.vmax)
        return kErrNoSolution;
    // A piece too short to brake from the velocity at which it is entered to the one at which it leaves is entered
    // slower: as fast as it can brake within its way.
    for (int i = count - 2; i >= 0; --i) {
        MoveLimits braking = pieces[i + 1].limits;
        braking.amax = braking.dmax;
        const double way = pieces[i + 1].to - pieces[i].to;
        if (pieces[i + 1].velocity < pieces[i].velocity)
            pieces[i].velocity = highestReached(pieces[i + 1].velocity, pieces[i].velocity, way, braking);
    }

    const double lengthTolerance = kRelativeTolerance * std::max(1.0, std::abs(end.position));
    BreakpointPlan joined;
    // A plan that stands at its start first, so that another motion can finish what it needs alone, still does.
    if (const double holds = standsAtStartFor(path); holds > 0) {
        joined.append(whole[0]);
        appendSegment(joined, holds, 0);
    }
    KinematicState at = start;
    for (int i = 0; i < count; ++i) {
        PacedPiece piece = pieces[i];
        const bool isLast = i + 1 == count;
        if (!appendPiece(settings, piece, at, lengthTolerance, joined)) {
            // A piece too short to speed up to the velocity at which it would leave leaves at the highest that it
            // reaches, and the next one speeds up from there. Under a jerk limit it has to leave the acceleration it
            // enters with behind first.
            const bool entersAtItsPace = at.acceleration == 0 || !hasJerkLimit(piece.limits);
            if (isLast || !(at.velocity < piece.velocity) || !entersAtItsPace)
                return kErrNoSolution;
            // The planner rounds a short piece's phases to its steps, so it may need a little less than the ramp.
            constexpr int kBackOffs = 10;
            constexpr double kBackOff = 0.9;  // of the gain in velocity, at each try
            piece.velocity = highestReached(at.velocity, piece.velocity, piece.to - at.position, piece.limits);
            for (int backOffs = 0; !appendPiece(settings, piece, at, lengthTolerance, joined); ++backOffs) {
                if (backOffs == kBackOffs)
                    return kErrNoSolution;
                piece.velocity = at.velocity + kBackOff * (piece.velocity - at.velocity);
            }
        }
        at = {piece.to, piece.velocity, 0};
    }
    // The joined plan has to arrive where the plan it replaces did, as it will be run, and exactly: a line that ends
    // at rest stands where its plan ends, and a follower starts there.
    constexpr double kExactArrival = 1e-9;  // of the way
    const KinematicState arrives = endOfPlan(joined, start);
    if (std::abs(arrives.position - end.position) > kExactArrival * std::max(1.0, std::abs(end.position)) ||
        std::abs(arrives.velocity - end.velocity) > velocityTolerance(settings))
        return kErrNoSolution;
    path.profile.plan = joined;
    startProfile(path.profile, start.position, start.velocity);
    return kOk;
}

void holdAtStart(PathPlan& path, double time) {
    const BreakpointPlan moving = path.profile.plan;
    if (!(time > 0) || moving.count == 0 || moving.count + 2 > BreakpointPlan::kCapacity)
        return;
    BreakpointPlan& plan = path.profile.plan;
    plan = {};
    plan.append({0, 0, 0});
    appendSegment(plan, time, 0);
    for (int i = 0; i < moving.count; ++i)
        if (i > 0 || moving[i].acceleration != 0)
            appendSegment(plan, moving[i].duration, moving[i].acceleration);
    startProfile(path.profile, path.profile.startPosition, path.profile.startVelocity);
}

}  // namespace qor
