// Braking: along the tangent of any motion, or along the path that a plan follows.
#include "blocks/MC_COORD/planning/stop.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "blocks/MC_COORD/planning/circle.hpp"
#include "blocks/MC_COORD/planning/corner.hpp"
#include "blocks/MC_COORD/planning/line.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_COORD/planning/spline.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

namespace qor {
namespace {

constexpr double kLeastJerkShare = 0.1;  // that a braking along an arc keeps, whatever its turning takes

PathPlan tangentOf(const Sample& sample, double speed, const MoveLimits& limits) {
    PathPlan path;
    for (int i = 0; i < sample.n; ++i)
        path.direction[i] = sample.velocity(i) / speed;
    path.limits = limits;
    return path;
}

// A motion whose speed counts as rest may still have an acceleration, as where a braking turns back. Under a jerk
// limit the stop takes it back rather than step it away, unless a step's jerk covers it: so it runs on along that
// acceleration for a little first. Its speed along it is what counts then.
bool turnsAtRest(const GroupSettings& settings, const Sample& start, const MoveLimits& limits) {
    return isAtRest(settings, start) && hasJerkLimit(limits) &&
           length(start.accelerations(), start.n) > limits.jmax * settings.groupStep;
}

PathPlan alongAcceleration(const Sample& sample, const MoveLimits& limits) {
    const double acceleration = length(sample.accelerations(), sample.n);
    PathPlan path;
    for (int i = 0; i < sample.n; ++i)
        path.direction[i] = sample.acceleration(i) / acceleration;
    path.limits = limits;
    return path;
}

PathPlan alongAcceleration(const Sample& sample, KinematicState& along, const MoveLimits& limits) {
    PathPlan path = alongAcceleration(sample, limits);
    along = {0, std::max(dot(sample.velocities(), path.direction.data(), sample.n), 0.0),
             length(sample.accelerations(), sample.n)};
    return path;
}

// On an arc the path's acceleration runs along it, and the turning acceleration v² k across it. Braking takes what the
// two leave of the larger of the stop's deceleration and the arc's own, and never more than the stop's: so every axis
// keeps to its limits, which both of them do.
double brakingOnArc(const PathPlan& path, double speed, double deceleration) {
    const double turning = square(speed) * path.curvature;
    const double budget = std::max(deceleration, std::hypot(path.limits.dmax, turning));
    return std::min(deceleration, std::sqrt(square(budget) - square(turning)));
}

// On an arc at speed v, acceleration a and jerk j along it, the axes feel j - v³ k² along the path and 3 v a k across
// it. A braking keeps both within what the axes bear together at the fastest and the hardest that it runs: its speed
// never passes the arc's top speed, and its acceleration runs between what it starts with and its deceleration. Where
// the turning leaves less than a share of the jerk, it keeps that share: a braking with no jerk limit would step the
// acceleration by all of it.
double jerkOnArc(const PathPlan& path, const KinematicState& from, double jerk) {
    const double bearable = path.bearableJerk;
    if (!(bearable < kEndless) || !(jerk > 0))
        return jerk;
    const double speed = from.acceleration > 0 ? std::max(from.velocity, path.limits.vmax) : from.velocity;
    const double acceleration = std::max(std::abs(from.acceleration), path.limits.dmax);
    const double along = speed * square(speed * path.curvature);
    const double across = 3 * speed * acceleration * path.curvature;
    const double left = across < bearable ? std::sqrt(square(bearable) - square(across)) - along : 0;
    return std::clamp(left, kLeastJerkShare * jerk, jerk);
}

// The speed at which a braking under the jerk limit has taken back an acceleration that still speeds it up.
double peakSpeed(const KinematicState& from, const MoveLimits& limits) {
    if (from.acceleration <= 0 || !hasJerkLimit(limits))
        return from.velocity;
    return from.velocity + square(from.acceleration) / (2 * limits.jmax);
}

// While it takes back an acceleration a that still speeds it up, a braking under the jerk j adds a²/2j to the speed.
// Where that passes `fastest`, the least jerk that keeps within it is a²/2(fastest - v), which the motion's own jerk
// meets wherever that motion ran up towards `fastest`.
void keepJerkWhileSpeedingUp(const KinematicState& from, MoveLimits& limits, double fastest) {
    constexpr double kRoomToFastest = 1 + 1e-6;
    const double room = fastest - from.velocity;
    if (!jerkCarriesAway(from, limits, fastest) || from.acceleration <= 0)
        return;
    limits.jmax = room > 0 ? kRoomToFastest * square(from.acceleration) / (2 * room) : 0;
}

// The arc seen from its point at `way`, from which its way then counts.
PathPlan arcFrom(const PathPlan& arc, double way) {
    PathPlan from = arc;
    const double angle = arc.curvature * way;
    from.radial = std::cos(angle) * arc.radial + std::sin(angle) * arc.tangential;
    from.tangential = std::cos(angle) * arc.tangential - std::sin(angle) * arc.radial;
    for (size_t i = 0; i < from.origin.size(); ++i)
        from.origin[i] += way * arc.direction[i];
    from.profile = {};
    return from;
}

// The way that a braking from `start` follows, under `limits`, and its pace there: the arc underway where there is
// one, so that its turning fades with its speed, else the tangent.
std::pair<PathPlan, KinematicState> brakingWay(const GroupSettings& settings, const Sample& start,
                                               const MoveLimits& limits, const ArcUnderway* arc) {
    if (arc) {
        PathPlan path = arc->path;
        path.limits = limits;
        return {path, arc->along};
    }
    const KinematicState along = pathStateOf(settings, start, start.n);
    PathPlan path = tangentOf(start, along.velocity, limits);
    path.origin = positionsOf(start);
    return {path, along};
}

// The hardest jerk that the axes feel in the plane of an arc while a braking from `from` under `limits` runs along it.
double hardestJerkOnArc(PathPlan arc, const KinematicState& from, const MoveLimits& limits) {
    arc.limits = limits;
    planBraking(from, arc);
    return hardestJerkOfBraking(arc);
}

// Taking back an acceleration that still speeds it up, a braking runs up to a speed whose turning adds v³ k² to its
// jerk: where the least jerk that keeps it within the arc's top speed then passes what the axes bear, a harder jerk
// stops it sooner, at a lower speed. It takes the jerk, from that least one up, with which the axes feel the least.
void takeBackWithinTurningJerk(const PathPlan& arc, const KinematicState& from, double bearable, MoveLimits& limits) {
    constexpr int kTries = 32;
    constexpr double kHardestTry = 4;  // times the least jerk
    if (from.acceleration <= 0 || !(bearable < kEndless) || !(limits.jmax > 0))
        return;
    double softest = hardestJerkOnArc(arc, from, limits);
    if (softest <= bearable)
        return;
    const double least = limits.jmax;
    MoveLimits trying = limits;
    for (int i = 1; i <= kTries; ++i) {
        trying.jmax = least * std::pow(kHardestTry, static_cast<double>(i) / kTries);
        if (const double felt = hardestJerkOnArc(arc, from, trying); felt < softest) {
            softest = felt;
            limits.jmax = trying.jmax;
        }
    }
}

// A braking along an arc keeps turning it. Speeding up on while it takes back the acceleration, it passes no speed
// above the arc's own top one, whose turning the arc bore. Its deceleration leaves room for the turning at the highest
// speed that it reaches: within its own deceleration where it `shares` the limits with another motion, else within the
// larger of that and what the arc's own acceleration leaves. Its jerk with the turning's keeps within `jerkShare` of
// what the arc's axes bear, as far as that top speed allows.
void leaveRoomForTurning(const PathPlan& arc, const KinematicState& from, bool shares, double jerkShare,
                         MoveLimits& limits) {
    const double fastest = std::max(from.velocity, arc.limits.vmax);
    keepJerkWhileSpeedingUp(from, limits, fastest);
    const double peak = peakSpeed(from, limits);
    const double turning = square(peak) * arc.curvature;
    if (shares && limits.dmax > turning)
        limits.dmax = std::sqrt(square(limits.dmax) - square(turning));
    else
        limits.dmax = brakingOnArc(arc, peak, std::min(limits.dmax, accelerationOf(arc)));
    limits.amax = std::min(limits.amax, limits.dmax);
    if (!hasJerkLimit(limits))
        return;
    const double topSpeed = limits.vmax;
    limits.vmax = peak;
    keepJerkWithin(limits, arc.curvature, from, jerkShare * arc.bearableJerk);
    limits.vmax = topSpeed;
    keepJerkWhileSpeedingUp(from, limits, fastest);
    takeBackWithinTurningJerk(arc, from, jerkShare * arc.bearableJerk, limits);
}

// The acceleration falls to 0 at `jerk` first, and the braking from the speed that this leaves keeps to the path's
// limits from there.
void planTakingBackFirst(const KinematicState& from, double jerk, PathPlan& path) {
    const KinematicState peak = {0, from.velocity + square(from.acceleration) / (2 * jerk), 0};
    const BreakpointPlan braking = mcProfileFromPhases(brakingPhases(peak, path.limits), 0, 0);
    BreakpointPlan& plan = path.profile.plan;
    plan = {};
    plan.append({0, from.acceleration, 0});
    appendSegment(plan, from.acceleration / jerk, 0);
    for (int i = 0; i < braking.count; ++i)
        if (i > 0 || braking[i].acceleration != 0)
            appendSegment(plan, braking[i].duration, braking[i].acceleration);
    startProfile(path.profile, from.position, from.velocity);
}

// The circle that a path osculates at `onPath`: a braking along it lets the path's turning fade with its speed, as on
// an arc. It bears what every axis bears in its plane, and no more than the group's acceleration. Its top speed is
// the one that a braking reaches while it takes back an acceleration that still speeds it up under the least share of
// the jerk that a braking keeps, as far as the turning there leaves room to brake: so a braking within its own jerk
// never passes it. Where the path turns harder than that share already, as a corner may, the turning at the top
// speed goes halfway from where it is to all of that acceleration, so that a braking there keeps its jerk too. A
// path that runs straight there has none.
std::optional<ArcUnderway> circleOfPath(const GroupSettings& settings, const Sample& onPath, const ArcAxes& axes) {
    constexpr double kLeastTurningShare = 1e-6;     // of the acceleration, below which a path counts as straight
    constexpr double kLargestTurningShare = 0.8;    // of the acceleration, at the circle's top speed
    constexpr double kLeastTurningRoom = 0.6;       // the share of its acceleration that a motion turning faster takes
    constexpr double kTurningBeyondTheAxes = 0.95;  // of the acceleration, where it turns beyond what they bear
    const int arcCoords = settings.nLinear;
    if (arcCoords < kPlaneCoords || arcCoords > onPath.n)
        return std::nullopt;
    const Vector3 velocity = loadVector3(onPath.velocities(), arcCoords);
    const double speed = length(velocity);
    if (!(speed > velocityTolerance(settings)))
        return std::nullopt;
    const Vector3 forward = (1 / speed) * velocity;
    const Vector3 acceleration = loadVector3(onPath.accelerations(), arcCoords);
    const double pace = dot(acceleration, forward);
    const Vector3 across = acceleration - pace * forward;
    const double turning = length(across);
    if (!(turning > 0))
        return std::nullopt;
    PathPlan path;
    path.arcCoords = arcCoords;
    path.curvature = turning / square(speed);
    path.radial = (-1 / (path.curvature * turning)) * across;
    path.tangential = (1 / path.curvature) * forward;
    path.origin = positionsOf(onPath);
    storeVector3(loadVector3(onPath.positions(), arcCoords) - path.radial, path.origin.data(), arcCoords);
    for (int i = arcCoords; i < onPath.n; ++i)
        path.direction[i] = onPath.velocity(i) / speed;
    // Two channels together may turn harder than the group's acceleration, as far as the axes bear: the circle then
    // leaves room to take back what still speeds the motion up without a jerk beyond what they bear.
    double bearable = std::min(
        {std::max(settings.groupAccelerationFactor * settings.groupMaxAcceleration, turning / kLeastTurningRoom),
         bearableInPlane(path, axes, &AxisLimits::acceleration),
         bearableInPlane(path, axes, &AxisLimits::deceleration)});
    if (!(turning > kLeastTurningShare * bearable) || !std::isfinite(path.curvature))
        return std::nullopt;
    // Two channels may turn harder than the axes bear in every direction of the plane, while each still bears its
    // part in the direction that the sum turns: along the tangent, that turning would be stepped away. The circle then
    // bears what the motion has now, with a little room to brake.
    if (!(turning < bearable))
        bearable = std::max(std::hypot(pace, turning), turning / kTurningBeyondTheAxes);
    path.bearableJerk = bearableJerk(path, axes);
    const double leastJerk = kLeastJerkShare * std::min(path.bearableJerk, highestJerk(settings));
    const double reached = pace > 0 && leastJerk < kEndless ? speed + square(pace) / (2 * leastJerk) : speed;
    const double turningShare = turning / bearable;
    const double topShare = turningShare < kLargestTurningShare ? kLargestTurningShare : (turningShare + 1) / 2;
    const double topSpeed = std::min(reached, std::sqrt(topShare * bearable / path.curvature));
    const double alongAtTop = std::sqrt(square(bearable) - square(square(topSpeed) * path.curvature));
    path.limits = {.vmax = topSpeed,
                   .amax = alongAtTop,
                   .dmax = alongAtTop,
                   .jmax = path.bearableJerk < kEndless ? path.bearableJerk : 0};
    return ArcUnderway{path, {0, speed, pace}};
}

constexpr int kHalvings = 30;
constexpr int kJerkHalvings = 16;

// Late in a braking, taken back under the jerk j, the deceleration a carries a speed v through rest and on to
// a²/2j - v the other way before it comes back: along the way that the group goes, each axis takes its share of that.
bool turnsBackWithinVelocity(const GroupSettings& settings, const Sample& start, const ArcAxes& axes, double jerk) {
    const KinematicState along = pathStateOf(settings, start, start.n);
    if (!(along.acceleration < 0) || !(along.velocity > 0) || !(jerk > 0) || !(jerk < kEndless))
        return true;
    const double back = square(along.acceleration) / (2 * jerk) - along.velocity;
    for (int i = 0; i < start.n; ++i) {
        const double share = std::abs(onAxis(axes, start.velocities(), start.n, i)) / along.velocity;
        if (axes.limits[i].velocity > 0 && back * share > axes.limits[i].velocity)
            return false;
    }
    return true;
}

// A braking that takes back its acceleration under the group's jerk may come to rest only by passing through it and
// turning back, so that the axes speed up with what was their deceleration. Axes that would not bear that
// acceleration, or the speed at which they would run back, or have no jerk limit that a step of it passes, are not
// turned back so: the braking takes the jerk
// that comes to rest instead, however high, or steps the acceleration away at rest, as a motion without a jerk limit
// does at its end. Under a product frame each axis takes its part through the frame. Where nothing is known of them,
// as behind a transform, they are taken to bear it.
bool bearsTurningBack(const GroupSettings& settings, const Sample& start, const ArcAxes* axes) {
    if (!axes || !knowsEachAxis(*axes))
        return true;
    bool needsJerk = false;
    for (int i = 0; i < start.n; ++i) {
        const AxisLimits& limits = axes->limits[i];
        if (!(limits.acceleration > 0))
            return true;
        const double acceleration = std::abs(onAxis(*axes, start.accelerations(), start.n, i));
        if (acceleration > limits.acceleration)
            return false;
        needsJerk = needsJerk || (limits.jerk > 0 && acceleration > limits.jerk * settings.groupStep);
    }
    return needsJerk && turnsBackWithinVelocity(settings, start, *axes, highestJerk(settings));
}

// Along its way each axis takes its share of a braking's jerk: where the group's jerk, which a stop with Jerk 0 takes,
// lies above what the axes bear, that share would pass an axis's `MaxJerk`.
void keepJerkWithinAxes(PathPlan& path, int n, const ArcAxes& axes) {
    if (!hasJerkLimit(path.limits))
        return;
    for (int i = 0; i < n; ++i) {
        const double share = std::abs(onAxis(axes, path.direction.data(), n, i));
        const double bears = axes.limits[i].jerk;
        if (bears > 0 && share > 0)
            path.limits.jmax = std::min(path.limits.jmax, bears / share);
    }
}

// A stop along `limits`, whose taking back of an acceleration that still speeds it up may carry it up to `fastest`.
// Only the stop as it is first planned says so.
int planStop(const GroupSettings& settings, const Sample& start, CoordSystem system, const MoveLimits& limits,
             double fastest, GroupPlan& plan, bool announce = false, const ArcAxes* axes = nullptr) {
    const bool turnsBack = bearsTurningBack(settings, start, axes);
    const bool turns = turnsAtRest(settings, start, limits) && turnsBack;
    if (isAtRest(settings, start) && !turns)
        return kNothingToDo;
    KinematicState along = pathStateOf(settings, start, start.n);
    const PathPlan path = turns ? alongAcceleration(start, along, limits) : tangentOf(start, along.velocity, limits);
    if (announce)
        blkPrintf("\nmcComputeStop: v0=%lf, a0=%lf!!!!!\n", along.velocity, along.acceleration);
    beginPlan(plan, GroupCommandKind::Line, system, start.n);
    plan.stopping = true;
    plan.path = path;
    plan.path.origin = positionsOf(start);
    if (axes && knowsEachAxis(*axes))
        keepJerkWithinAxes(plan.path, start.n, *axes);
    keepJerkWhileTakingBack(along, plan.path.limits, fastest, turnsBack ? highestJerk(settings) : kEndless);
    planBraking(along, plan.path);
    return kOk;
}

// An offset at rest at 0 with the part of the acceleration of `sample` that turns its velocity.
Sample turningOf(const GroupSettings& settings, const Sample& sample) {
    const KinematicState along = pathStateOf(settings, sample, sample.n);
    Sample across{sample.n};
    for (int i = 0; i < sample.n; ++i)
        across.acceleration(i) = sample.acceleration(i) - along.acceleration * sample.velocity(i) / along.velocity;
    return across;
}

// Whether the two brakings together, which run at right angles, keep their acceleration within `budget`, and each
// axis within what it bears as it speeds up or slows down: the sum of the two may turn the acceleration onto one axis,
// so that a bound on its length alone would let that axis take all of it. Seen finely enough over the time in which
// the turning runs.
bool keepsWithin(PathPlan tangent, PathPlan turning, double budget, const Sample& start, const ArcAxes& axes) {
    constexpr int kLooks = 400;
    constexpr double kRoom = 1 + kRelativeTolerance;
    const double duration = brakingTime(turning);
    for (int look = 0; look <= kLooks; ++look) {
        const double time = duration * look / kLooks;
        const KinematicState along = evaluateProfile(tangent.profile, time);
        const KinematicState across = evaluateProfile(turning.profile, time);
        if (std::hypot(along.acceleration, across.acceleration) > kRoom * budget)
            return false;
        for (int i = 0; knowsEachAxis(axes) && i < start.n; ++i) {
            const AxisLimits& axis = axes.limits[i];
            const double alongAxis = onAxis(axes, tangent.direction.data(), start.n, i);
            const double acrossAxis = onAxis(axes, turning.direction.data(), start.n, i);
            const double velocity = along.velocity * alongAxis + across.velocity * acrossAxis;
            const double acceleration = along.acceleration * alongAxis + across.acceleration * acrossAxis;
            const double bears = velocity * acceleration > 0 ? axis.acceleration : axis.deceleration;
            if (bears > 0 && std::abs(acceleration) > kRoom * bears)
                return false;
        }
    }
    return true;
}

// A braking that comes to rest before `time` stands there until then.
void restUntil(PathPlan& path, double time) {
    const double rest = brakingTime(path);
    if (!(time > rest) || path.profile.plan.count == 0)
        return;
    appendSegment(path.profile.plan, time - rest, 0);
    startProfile(path.profile, path.profile.startPosition, path.profile.startVelocity);
}
// The tangent brakes as hard as the stop asks where the turning leaves room for that beside it, and never less hard
// than the turning leaves of `budget`, the larger of the stop's deceleration and the acceleration that the motion has.
// Two jerks at right angles keep within the stop's together.
void planBrakingsOfSum(const GroupSettings& settings, const Sample& start, CoordSystem system, const MoveLimits& limits,
                       double fastest, const ArcAxes& axes, const Sample& across, double budget, GroupPlan& plan,
                       GroupPlan& turning) {
    constexpr double kLeastShare = 1e-3;  // of the deceleration, where rounding leaves the turning all of the budget
    const double turningAcceleration = length(across.accelerations(), start.n);
    MoveLimits tangent = limits;
    tangent.jmax = limits.jmax / std::numbers::sqrt2;
    MoveLimits turningLimits = tangent;
    turningLimits.amax = turningLimits.dmax = turningAcceleration;
    beginPlan(turning, GroupCommandKind::Line, system, start.n);
    turning.stopping = true;
    turning.path = alongAcceleration(across, turningLimits);
    planBraking({0, 0, turningAcceleration}, turning.path);

    const auto fitsBeside = [&](double deceleration) {
        tangent.amax = tangent.dmax = deceleration;
        planStop(settings, start, system, tangent, fastest, plan);
        return keepsWithin(plan.path, turning.path, budget, start, axes);
    };
    const double safe = std::clamp(std::sqrt(std::max(square(budget) - square(turningAcceleration), 0.0)),
                                   kLeastShare * limits.dmax, limits.dmax);
    if (!fitsBeside(limits.dmax)) {
        double low = safe;
        double high = limits.dmax;
        for (int i = 0; i < kHalvings; ++i) {
            const double middle = (low + high) / 2;
            (fitsBeside(middle) ? low : high) = middle;
        }
        fitsBeside(low);
    }
    restUntil(plan.path, brakingTime(turning.path));
}

// Whether the two brakings of a stop of a sum together run no faster than the tangent's braking alone does at its
// fastest, and keep each axis within its velocity, seen finely enough over the time in which they run. Where nothing
// is known of the axes, only the speed is judged.
bool keepsSpeed(PathPlan tangent, PathPlan turning, const Sample& start, const ArcAxes& axes) {
    constexpr int kLooks = 400;
    constexpr double kRoom = 1 + kRelativeTolerance;
    const double duration = std::max(brakingTime(tangent), brakingTime(turning));
    double fastest = 0;
    for (int look = 0; look <= kLooks; ++look)
        fastest = std::max(fastest, evaluateProfile(tangent.profile, duration * look / kLooks).velocity);
    for (int look = 0; look <= kLooks; ++look) {
        const double time = duration * look / kLooks;
        const KinematicState along = evaluateProfile(tangent.profile, time);
        const KinematicState aside = evaluateProfile(turning.profile, time);
        if (std::hypot(along.velocity, aside.velocity) > kRoom * fastest)
            return false;
        for (int i = 0; knowsEachAxis(axes) && i < start.n; ++i) {
            const double bears = axes.limits[i].velocity;
            const double velocity = along.velocity * onAxis(axes, tangent.direction.data(), start.n, i) +
                                    aside.velocity * onAxis(axes, turning.direction.data(), start.n, i);
            if (bears > 0 && std::abs(velocity) > kRoom * bears)
                return false;
        }
    }
    return true;
}

// The lowest jerk limit of the axes, endless where none has one or nothing is known of them.
double leastAxisJerk(const ArcAxes& axes, int n) {
    double least = kEndless;
    for (int i = 0; knowsEachAxis(axes) && i < n; ++i)
        if (axes.limits[i].jerk > 0)
            least = std::min(least, axes.limits[i].jerk);
    return least;
}
}  // namespace

int mcComputeStop(const GroupSettings& settings, const Sample& start, CoordSystem system, const GroupCommandSlot& stop,
                  GroupPlan& plan, double fastest) {
    const MoveLimits limits = stopLimits(settings, stop);
    return planStop(settings, start, system, limits, std::max(limits.vmax, fastest), plan, true);
}

bool mcComputeStopOfSum(const GroupSettings& settings, const Sample& start, CoordSystem system,
                        const GroupCommandSlot& stop, double fastest, const ArcAxes& axes, GroupPlan& plan,
                        GroupPlan& turning) {
    const MoveLimits limits = stopLimits(settings, stop);
    if (isAtRest(settings, start))
        return false;
    const Sample across = turningOf(settings, start);
    const double turningAcceleration = length(across.accelerations(), start.n);
    // Stepped away at once, even a turning that one step's jerk would cover adds to the tangent's jerk in that step.
    if (!hasJerkLimit(limits) || !(turningAcceleration > accelerationTolerance(settings))) {
        planStop(settings, start, system, limits, fastest, plan, false, &axes);
        return false;
    }
    const double budget = std::max(limits.dmax, length(start.accelerations(), start.n));
    const auto planBoth = [&](const MoveLimits& within) {
        planBrakingsOfSum(settings, start, system, within, fastest, axes, across, budget, plan, turning);
        return keepsSpeed(plan.path, turning.path, start, axes);
    };
    if (planBoth(limits))
        return true;
    // Under a low jerk the turning comes back slowly, and the offset gains a²/2j of speed across the tangent
    // meanwhile: a stop would speed the group up, and might carry an axis past its velocity. Both jerks then rise
    // together, to the least with which the sum runs no faster than the tangent alone and every axis keeps its
    // velocity, but never above the group's jerk or what any of the axes bears; at that ceiling, as near as it gets.
    const double ceiling = std::min(highestJerk(settings), leastAxisJerk(axes, start.n));
    if (!(ceiling > limits.jmax) || !(ceiling < kEndless))
        return true;
    MoveLimits raised = limits;
    raised.jmax = ceiling;
    if (planBoth(raised)) {
        double low = limits.jmax;
        double high = ceiling;
        for (int i = 0; i < kJerkHalvings; ++i) {
            raised.jmax = (low + high) / 2;
            (planBoth(raised) ? high : low) = raised.jmax;
        }
        raised.jmax = high;
        planBoth(raised);
    }
    return true;
}

int mcComputeStopAndReturn(const GroupSettings& settings, const Sample& start, CoordSystem system,
                           const GroupCommandSlot& stop, double fastest, const ArcUnderway* arc, const ArcAxes& axes,
                           GroupPlan& plan) {
    if (isAtRest(settings, start))
        return kNothingToDo;
    auto [path, along] = brakingWay(settings, start, stopLimits(settings, stop), arc);
    path.limits.mayOvershoot = true;
    // Along an arc the braking runs in the measure of the coordinates that turn, and a further coordinate that moves
    // faster than they do takes as much more of its deceleration and jerk: they come down to what its axis bears. The
    // braking passes through rest and comes back, so that axis then speeds up under what was its deceleration.
    if (arc)
        keepBrakingWithinAxes(settings, path, path.arcCoords, start.n, axes, path.limits.mayOvershoot);
    // A braking that passes through rest only comes back the sooner; where the axes would not bear being turned back
    // so, it comes to rest under the jerk that rest asks instead, rather than crawl back at the speed that it had.
    // Turned back under its own jerk, which may lie far below the group's, it would run back faster than an axis
    // bears: it takes the jerk that comes to rest then, up to the group's, under which the axes bear turning back. One
    // that still speeds up keeps its jerk as far as the way bears the speed that this adds; back along the same way it
    // goes no faster than that peak.
    if (along.acceleration > 0)
        keepJerkWhileSpeedingUp(along, path.limits, std::max(fastest, along.velocity));
    else if (!bearsTurningBack(settings, start, &axes))
        keepJerkWhileTakingBack(along, path.limits, fastest);
    else if (!turnsBackWithinVelocity(settings, start, axes, path.limits.jmax))
        keepJerkWhileTakingBack(along, path.limits, fastest, highestJerk(settings));
    path.limits.vmax = peakSpeed(along, path.limits);
    if (arc)
        leaveRoomForTurning(arc->path, along, false, 1, path.limits);
    if (const int code = planProfile(settings, along, 0, 0, path); isError(code))
        return code;
    beginPlan(plan, GroupCommandKind::Line, system, start.n);
    plan.path = path;
    return kOk;
}

void stopAlongPath(const GroupSettings& settings, double time, const GroupCommandSlot& stop, const ArcAxes& axes,
                   GroupPlan& plan) {
    PathPlan& path = plan.path;
    const MoveLimits braking = stopLimits(settings, stop);
    const KinematicState from = evaluateProfile(path.profile, time);
    Sample now{plan.n};
    mcRealizePath(settings, time, path, now);
    const bool turnsBack = bearsTurningBack(settings, now, &axes);
    path.limits.dmax = path.arcCoords > 0 ? brakingOnArc(path, from.velocity, braking.dmax) : braking.dmax;
    path.limits.jmax = path.arcCoords > 0 ? jerkOnArc(path, from, braking.jmax) : braking.jmax;
    keepBrakingWithinAxes(settings, path, path.arcCoords, plan.n, axes);
    keepJerkWhileTakingBack(from, path.limits, path.limits.vmax, turnsBack ? highestJerk(settings) : kEndless);
    planBraking(from, path);
    plan.stopping = true;
}

// A motion that brakes and already takes back its acceleration, as at the end of a move, would turn back under a jerk
// below a²/2v. The stop takes that jerk then, the least that comes to rest without stepping the acceleration, up to
// `highestJerk`: a motion that needs more, such as a braking that was to pass through rest and come back, turns back
// a little under that jerk before it comes to rest. Only a speed that has to grow first and finds no jerk that keeps
// it within `fastest`, and a motion that brakes at rest without a highest jerk, brake without a jerk limit.
void keepJerkWhileTakingBack(const KinematicState& from, MoveLimits& limits, double fastest, double highestJerk) {
    constexpr double kRoomToRest = 1 + 1e-6;
    if (!jerkCarriesAway(from, limits, fastest))
        return;
    if (from.acceleration < 0) {
        const double leastToRest =
            from.velocity > 0 ? kRoomToRest * square(from.acceleration) / (2 * from.velocity) : kEndless;
        const double jerk = std::min(leastToRest, highestJerk);
        limits.jmax = jerk < kEndless ? std::max(limits.jmax, jerk) : 0;
        return;
    }
    keepJerkWhileSpeedingUp(from, limits, fastest);
    if (jerkCarriesAway(from, limits, fastest))
        limits.jmax = 0;
}

double highestJerk(const GroupSettings& settings) {
    return hasJerkLimit(settings) ? settings.groupJerkFactor * settings.groupMaxJerk : kEndless;
}

Coords planBrakingOffset(const GroupSettings& settings, const Sample& start, CoordSystem system,
                         const MoveLimits& limits, const ArcUnderway* arc, double jerkShare, GroupPlan& plan,
                         double takeBackJerk) {
    auto [path, along] = brakingWay(settings, start, limits, arc);
    if (arc) {
        leaveRoomForTurning(arc->path, along, true, jerkShare, path.limits);
        keepJerkWhileTakingBack(along, path.limits, std::max(along.velocity, arc->path.limits.vmax));
    }
    // An offset starts at 0.
    for (int i = 0; i < start.n; ++i)
        path.origin[i] -= start.position(i);
    if (takeBackJerk > 0 && along.acceleration > 0)
        planTakingBackFirst(along, takeBackJerk, path);
    else
        planBraking(along, path);
    beginPlan(plan, GroupCommandKind::Line, system, start.n);
    plan.stopping = true;
    plan.path = path;
    Sample rest{start.n};
    mcRealizePath(settings, brakingTime(path), path, rest);
    return positionsOf(rest);
}

std::optional<ArcUnderway> circleOfMotion(const GroupSettings& settings, const Sample& now, const ArcAxes& axes) {
    std::optional<ArcUnderway> circle = circleOfPath(settings, now, axes);
    if (circle)
        circle->osculatesSum = true;
    return circle;
}

std::optional<ArcUnderway> arcUnderway(const GroupSettings& settings, const GroupPlan& plan, double time,
                                       const Sample& now, const ArcAxes& axes) {
    const bool isArc = plan.kind == GroupCommandKind::Clockwise || plan.kind == GroupCommandKind::Counterclockwise;
    const bool isPath = plan.kind == GroupCommandKind::Path;
    const bool isCorner = plan.kind == GroupCommandKind::Corner;
    if (!(isArc || isPath || isCorner) || plan.stopping || plan.n != now.n || (isArc && !(plan.path.arcCoords > 0)))
        return std::nullopt;
    // Only where the group moves as the arc alone does: an offset beside it, or a frame, would move it elsewhere.
    GroupPlan running = plan;
    Sample onIt{now.n};
    const int code = isPath     ? RealizeSpline(time, running.spline, onIt)
                     : isCorner ? mcRealizeCorner(time, running.corner, onIt)
                                : mcRealizePath(settings, time, running.path, onIt);
    if (isError(code))
        return std::nullopt;
    Sample beside = now;
    addScaled(beside, -1, onIt);
    if (!(length(beside.positions(), now.n) < distanceFloor(settings)) || !isAtRest(settings, beside))
        return std::nullopt;
    if (!isArc)
        return circleOfPath(settings, onIt, axes);
    const KinematicState along = evaluateProfile(running.path.profile, time);
    return ArcUnderway{arcFrom(plan.path, along.position), {0, along.velocity, along.acceleration}};
}

double hardestJerkOfBraking(PathPlan braking) {
    constexpr int kLooks = 128;
    const double look = brakingTime(braking) / kLooks;
    if (!(look > 0))
        return 0;
    double hardest = 0;
    KinematicState before = evaluateProfile(braking.profile, 0);
    for (int i = 1; i <= kLooks; ++i) {
        const KinematicState after = evaluateProfile(braking.profile, look * i);
        const double jerk = (after.acceleration - before.acceleration) / look;
        const double speed = (after.velocity + before.velocity) / 2;
        const double acceleration = (after.acceleration + before.acceleration) / 2;
        const double along = jerk - speed * square(speed * braking.curvature);
        hardest = std::max(hardest, std::hypot(along, 3 * speed * acceleration * braking.curvature));
        before = after;
    }
    return hardest;
}

double brakingTime(const PathPlan& path) {
    const BreakpointPlan& plan = path.profile.plan;
    return plan.count > 0 ? plan.back().time : 0;
}

}  // namespace qor
