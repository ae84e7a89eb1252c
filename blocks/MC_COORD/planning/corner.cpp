// Two lines joined without a stop: the first ends at a blend point, and a curve leads from there onto the second.
#include "blocks/MC_COORD/planning/corner.hpp"

#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr double kStraightCosine = 0.99;     // legs within about 8 degrees of one line
constexpr double kLeastTurn = 1e-6;          // of turnOf: the kink of a line run straight on is a rounding
constexpr double kStepsOfSlack = 2;          // a plan's last sample lies up to this many steps past its end
constexpr double kDeviationShare = 3.0 / 8;  // the curve passes this times turn times distance from the corner point
constexpr double kPeakBending = 1.5;         // its highest acceleration is this times turn times velocity² / distance
constexpr double kLeastRevisedSpeed = 9;     // makes a slow corner wider than its acceleration needs
constexpr double kCornerShare = 0.98;        // of each limit that the corner's peaks may take
constexpr double kLeastShare = 1e-9;         // of a direction that an axis takes: none

// Both legs as seen from the corner point.
struct Legs {
    Coords back;
    Coords onward;
    int measured = 0;  // the leading coordinates that give the lengths
    double backLength = 0;
    double onwardLength = 0;
    double cosine = 0;  // -1 straight on, 1 for a reversal
};

bool asksForCorner(const GroupCommand& line, const GroupCommand& follower) {
    const TransitionMode mode = follower.word.transitionMode;
    return line.word.isLine() && follower.word.isLine() && line.word.coordSystem == follower.word.coordSystem &&
           follower.word.blends() &&
           (mode == TransitionMode::CornerDistance || mode == TransitionMode::CornerDeviation);
}

Legs legsOf(const Sample& start, const GroupCommand& line, const GroupCommand& follower) {
    const Coords& corner = line.slot.target;
    const Coords& next = follower.slot.target;
    return {difference(start.positions(), corner.data(), start.n),
            follower.word.relative ? next : difference(next.data(), corner.data(), start.n)};
}

void measure(Legs& legs, int count) {
    legs.measured = count;
    legs.backLength = length(legs.back.data(), count);
    legs.onwardLength = length(legs.onward.data(), count);
    legs.cosine = dot(legs.back.data(), legs.onward.data(), count) / (legs.backLength * legs.onwardLength);
}

// The sine of half the angle by which the path turns.
double turnOf(const Legs& legs) {
    return std::sqrt((1 + legs.cosine) / 2);
}

// The same, seen in the first `count` coordinates.
double turnIn(Legs legs, int count) {
    measure(legs, count);
    return turnOf(legs);
}

// Legs whose translations go straight on may still turn in their further coordinates, which change their share of the
// way at the corner: passed at speed, that kink would step those axes' velocities. Such a corner is measured in all
// coordinates, as in ACS, so that it takes the further coordinates round; one that turns in its translations keeps
// their measure.
void measureCorner(Legs& legs, int translations, int n) {
    measure(legs, translations);
    if (translations < n && !(turnIn(legs, translations) > kLeastTurn) && turnIn(legs, n) > kLeastTurn)
        measure(legs, n);
}

int translationsOf(const GroupSettings& settings, const GroupCommand& line, int n) {
    return line.word.coordSystem == CoordSystem::Acs ? n : std::min(settings.nLinear, n);
}

double scaleOf(const Sample& start, const GroupCommand& line, const GroupCommand& follower) {
    double scale = 0;
    for (int i = 0; i < start.n; ++i)
        scale += std::abs(start.position(i)) + std::abs(line.slot.target[i]) + std::abs(follower.slot.target[i]);
    return scale;
}

// What the corner may ask where it bends, and how fast it may be entered. Its acceleration and its jerk both point
// along the bend, the sum of the two legs' unit directions away from the corner point; so an axis takes of them its
// share of that direction, and of the speed the larger of its shares of the two legs.
struct CornerBounds {
    double acceleration = 0;     // the peak of the bending
    double jerk = kEndless;      // at the corner's ends, where the bending sets in and fades
    double velocity = kEndless;  // at which it is entered
};

double shareOf(const Coords& vector, int i, int n, double unit, const ArcAxes& axes) {
    return (axes.followPlane ? std::abs(vector[i]) : length(vector.data(), n)) / unit;
}

void keepWithinAxis(CornerBounds& bounds, double bendShare, double speedShare, const AxisLimits& axis, double share) {
    if (bendShare > kLeastShare) {
        if (axis.acceleration > 0 && axis.deceleration > 0)
            bounds.acceleration =
                std::min(bounds.acceleration, share * std::min(axis.acceleration, axis.deceleration) / bendShare);
        if (axis.jerk > 0)
            bounds.jerk = std::min(bounds.jerk, share * axis.jerk / bendShare);
    }
    if (axis.velocity > 0 && speedShare > kLeastShare)
        bounds.velocity = std::min(bounds.velocity, axis.velocity / speedShare);
}

// Of each limit, the corner's peaks may take `share`; the lines' own limits count unless `axesAlone`.
CornerBounds boundsOf(const GroupSettings& settings, const Legs& legs, int n, const GroupCommand& line,
                      const GroupCommand& follower, const ArcAxes& axes, double share, bool axesAlone = false) {
    CornerBounds bounds;
    bounds.acceleration = axesAlone ? kEndless
                                    : share * settings.groupAccelerationFactor *
                                          std::min(line.slot.acceleration, follower.slot.acceleration);
    for (const double jerk : {line.slot.jerk, follower.slot.jerk})
        if (jerk > 0 && !axesAlone)
            bounds.jerk = std::min(bounds.jerk, share * settings.groupJerkFactor * jerk);

    Coords bend{};
    for (int i = 0; i < n; ++i)
        bend[i] = legs.back[i] / legs.backLength + legs.onward[i] / legs.onwardLength;
    // A way straight on does not bend, but its speed still counts.
    const double bendLength = length(bend.data(), legs.measured);
    for (int i = 0; i < n; ++i) {
        const double speedShare = std::max(shareOf(legs.back, i, n, legs.backLength, axes),
                                           shareOf(legs.onward, i, n, legs.onwardLength, axes));
        const double bendShare = bendLength > 0 ? shareOf(bend, i, n, bendLength, axes) : 0;
        keepWithinAxis(bounds, bendShare, speedShare, axes.limits[i], share);
    }
    return bounds;
}

// A corner of this distance from the corner point, entered at w, begins where the line's last sample lies, up to the
// slack of steps past the blend point. Over what is left of it, d, its bending peaks at 1.5 turn w² / d halfway and
// its jerk at 3 turn w³ / d² at both ends. Within the distance floor of the corner point no corner is taken, and the
// follower would start across the line's velocity.
bool fits(const GroupSettings& settings, const CornerBounds& bounds, double turn, double distance, double velocity) {
    const double left = distance - kStepsOfSlack * settings.groupStep * velocity;
    return left > distanceFloor(settings) && kPeakBending * turn * square(velocity) <= bounds.acceleration * left &&
           2 * kPeakBending * turn * velocity * square(velocity) <= bounds.jerk * square(left);
}

// The highest speed, up to `fastest`, at which the corner keeps its bounds.
double fittingVelocity(const GroupSettings& settings, const CornerBounds& bounds, double turn, double distance,
                       double fastest) {
    constexpr int kHalvings = 60;
    fastest = std::min(fastest, bounds.velocity);
    if (fits(settings, bounds, turn, distance, fastest))
        return fastest;
    double slow = 0;
    for (int i = 0; i < kHalvings; ++i) {
        const double middle = (slow + fastest) / 2;
        (fits(settings, bounds, turn, distance, middle) ? slow : fastest) = middle;
    }
    return slow;
}

// The length that a line gives a leg. It differs from the corner's where that counts other coordinates, as in ACS.
double lengthAsLine(const GroupSettings& settings, const Coords& leg, int n) {
    return length(leg.data(), measuredCoords(settings, leg.data(), n, distanceFloor(settings)));
}

// The corner's speed per unit of the line's: the corner measures the legs in all coordinates where the line measures
// only its translations, as in ACS.
double cornerScaleOf(const GroupSettings& settings, const Legs& legs, int n) {
    return legs.backLength / lengthAsLine(settings, legs.back, n);
}

// For a corner that does not fit on its legs: the shortest that keeps its bounds at the blend velocity, where the legs
// hold it, else one whose bending alone keeps the larger of the lines' accelerations, entered slower.
double revisedDistance(const GroupSettings& settings, const CornerBounds& bounds, const Legs& legs, double shorterLeg,
                       const GroupCommand& line, const GroupCommand& follower, double scale) {
    const double turn = turnOf(legs);
    const double velocity = std::min(scale * blendVelocity(line, follower), bounds.velocity);
    const double wide = turn * velocity * std::max(kLeastRevisedSpeed, kPeakBending * velocity);
    const double smooth = std::sqrt(2 * kPeakBending * turn * velocity * square(velocity) / bounds.jerk);
    const double fitting = std::max(wide / bounds.acceleration, smooth) + kStepsOfSlack * settings.groupStep * velocity;
    const double acceleration = std::max(line.slot.acceleration, follower.slot.acceleration);
    const double distance = fitting < shorterLeg ? fitting : wide / acceleration;
    blkPrintf("BlendPoint revised: tmp=%lf, len1=%lf, vel=%lf, c=%lf\n", distance, shorterLeg, velocity, acceleration);
    return distance;
}

bool followerCanStop(const GroupSettings& settings, const Legs& legs, int n, double distance, double velocity,
                     const GroupCommand& follower) {
    const double cornerSpeed = velocity * legs.backLength / lengthAsLine(settings, legs.back, n);
    const double followerScale = lengthAsLine(settings, legs.onward, n) / legs.onwardLength;
    const double room = legs.onwardLength - distance - kStepsOfSlack * cornerSpeed * settings.groupStep;
    return followerScale * room >=
           GetDistance(followerScale * cornerSpeed, 0, 0, 0, pathLimits(settings, follower.slot));
}

}  // namespace

std::optional<BlendPoint> mcComputeBlendPoint(const GroupSettings& settings, const Sample& start,
                                              const GroupCommand& line, const GroupCommand& follower,
                                              const ArcAxes& axes) {
    if (!asksForCorner(line, follower))
        return std::nullopt;
    const int n = start.n;
    Legs legs = legsOf(start, line, follower);
    const int translations = translationsOf(settings, line, n);
    const bool translates =
        length(legs.back.data(), translations) > kRelativeTolerance * scaleOf(start, line, follower);
    measureCorner(legs, translates ? translations : n, n);
    const double shorterLeg = std::min(legs.backLength, legs.onwardLength);
    if (!(shorterLeg >= distanceFloor(settings)) || !allFinite(legs.backLength, legs.onwardLength))
        return std::nullopt;

    // However slightly it turns, a kink passed at speed would make the velocity jump: the corner takes it round.
    const bool turns = turnOf(legs) > kLeastTurn;
    double distance = follower.slot.transitionParameter;
    if (turns && follower.word.transitionMode == TransitionMode::CornerDeviation)
        distance /= kDeviationShare * turnOf(legs);
    blkPrintf("mcComputeBlendPoint: tmp=%lf, len1=%lf, len2=%lf, c=%lf, i=%i\n", distance, legs.backLength,
              legs.onwardLength, legs.cosine, legs.measured);
    if (legs.cosine > kStraightCosine)
        return std::nullopt;

    double velocity = blendVelocity(line, follower);
    const CornerBounds bounds = boundsOf(settings, legs, n, line, follower, axes, kCornerShare);
    const double scale = cornerScaleOf(settings, legs, n);
    if (!turns) {
        distance = 0;
    } else if (shorterLeg < distance) {
        distance = revisedDistance(settings, bounds, legs, shorterLeg, line, follower, scale);
        if (shorterLeg <= distance)
            return std::nullopt;
    }
    // At the speed that fits it, the corner is always longer than the slack of steps.
    // The bounds hold for the corner's speed. Where that is the line's, or where the corner fitted at the line's
    // speed still keeps every axis within its own limits, the velocity is fitted as it always was; otherwise at the
    // corner's speed. A line straight on hands its velocity over within what the axes bear too.
    if (turns) {
        const double fitted = fittingVelocity(settings, bounds, turnOf(legs), distance, velocity);
        const CornerBounds own = boundsOf(settings, legs, n, line, follower, axes, 1, true);
        const bool keepsOwn = scale == 1 || (scale * fitted <= own.velocity &&
                                             fits(settings, own, turnOf(legs), distance, scale * fitted));
        velocity =
            keepsOwn ? fitted : fittingVelocity(settings, bounds, turnOf(legs), distance, scale * velocity) / scale;
    } else {
        velocity = std::min(velocity, bounds.velocity / scale);
    }
    if (turns && !(velocity >= velocityTolerance(settings)))
        return std::nullopt;
    if (!followerCanStop(settings, legs, n, distance, velocity, follower))
        return std::nullopt;

    BlendPoint blend = {line.slot.target, velocity};
    for (int i = 0; i < n; ++i)
        blend.point[i] += distance / legs.backLength * legs.back[i];
    return blend;
}

int mcComputeCorner(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                    const GroupCommand& follower, GroupPlan& plan) {
    if (!asksForCorner(line, follower) || !(follower.slot.transitionParameter > 0) || isAtRest(settings, start))
        return kNothingToDo;
    const int n = start.n;
    const double floor = distanceFloor(settings);
    Legs legs = legsOf(start, line, follower);
    measureCorner(legs, translationsOf(settings, line, n), n);
    if (legs.backLength <= floor || legs.onwardLength <= floor)
        measure(legs, n);
    const bool approaches = dot(legs.back.data(), start.velocities(), legs.measured) < 0;
    if (!approaches || legs.backLength < floor || legs.onwardLength < floor)
        return kNothingToDo;

    beginPlan(plan, GroupCommandKind::Corner, line.word.coordSystem, n);
    CornerSegment& corner = plan.corner;
    corner.duration = 2 * legs.backLength / length(start.velocities(), legs.measured);
    corner.start = positionsOf(start);
    for (int i = 0; i < n; ++i) {
        const double exit = legs.backLength / legs.onwardLength * legs.onward[i];
        corner.chord[i] = exit - legs.back[i];
        corner.bend[i] = -exit - legs.back[i];
    }
    return kOk;
}

int mcRealizeCorner(double time, const CornerSegment& corner, Sample& out) {
    const double rate = 1 / corner.duration;
    const double u = std::min(time * rate, 1.0);
    const double bulge = ((u - 2) * u * u + 1) * u;
    const double slope = (4 * u - 6) * u * u + 1;
    const double bending = 12 * u * (u - 1);
    for (int i = 0; i < out.n; ++i) {
        out.position(i) = corner.start[i] + u * corner.chord[i] + bulge * corner.bend[i];
        out.velocity(i) = (corner.chord[i] + slope * corner.bend[i]) * rate;
        out.acceleration(i) = bending * corner.bend[i] * rate * rate;
        out.fourth(i) = 0;
    }
    if (u < 1)
        return kOk;
    moveAtItsVelocity(out, time - corner.duration);
    return kPlanEnded;
}

}  // namespace qor
