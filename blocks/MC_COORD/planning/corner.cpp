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
constexpr double kCornerShare = 0.98;        // of the lines' acceleration that the corner's peak may take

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

int translationsOf(const GroupSettings& settings, const GroupCommand& line, int n) {
    return line.word.coordSystem == CoordSystem::Acs ? n : std::min(settings.nLinear, n);
}

double scaleOf(const Sample& start, const GroupCommand& line, const GroupCommand& follower) {
    double scale = 0;
    for (int i = 0; i < start.n; ++i)
        scale += std::abs(start.position(i)) + std::abs(line.slot.target[i]) + std::abs(follower.slot.target[i]);
    return scale;
}

// The sine of half the angle by which the path turns.
double turnOf(const Legs& legs) {
    return std::sqrt((1 + legs.cosine) / 2);
}

// For a corner that does not fit on its legs: one whose peak acceleration keeps the limit.
double revisedDistance(const Legs& legs, const GroupCommand& line, const GroupCommand& follower) {
    const double velocity = blendVelocity(line, follower);
    const double acceleration = std::max(line.slot.acceleration, follower.slot.acceleration);
    const double distance =
        turnOf(legs) * velocity * std::max(kLeastRevisedSpeed, kPeakBending * velocity) / acceleration;
    blkPrintf("BlendPoint revised: tmp=%lf, len1=%lf, vel=%lf, c=%lf\n", distance,
              std::min(legs.backLength, legs.onwardLength), velocity, acceleration);
    return distance;
}

// The length that a line gives a leg. It differs from the corner's where that counts other coordinates, as in ACS.
double lengthAsLine(const GroupSettings& settings, const Coords& leg, int n) {
    return length(leg.data(), measuredCoords(settings, leg.data(), n, distanceFloor(settings)));
}

// The highest speed w at which the corner keeps the acceleration a of both lines. Its peak acceleration points along
// the bisector, so that no axis takes more of it than the path does. The corner begins where the line's last sample
// lies, up to the slack of steps past the blend point, so it peaks at 1.5 turn w² / (distance - slack w Ts) <= a.
double fittingVelocity(const GroupSettings& settings, const Legs& legs, double distance, const GroupCommand& line,
                       const GroupCommand& follower) {
    const double acceleration =
        kCornerShare * settings.groupAccelerationFactor * std::min(line.slot.acceleration, follower.slot.acceleration);
    const double bending = kPeakBending * turnOf(legs);
    const double slack = kStepsOfSlack * settings.groupStep * acceleration;
    return (std::sqrt(square(slack) + 4 * bending * acceleration * distance) - slack) / (2 * bending);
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
                                              const GroupCommand& line, const GroupCommand& follower) {
    if (!asksForCorner(line, follower))
        return std::nullopt;
    const int n = start.n;
    Legs legs = legsOf(start, line, follower);
    const int translations = translationsOf(settings, line, n);
    const bool translates =
        length(legs.back.data(), translations) > kRelativeTolerance * scaleOf(start, line, follower);
    measure(legs, translates ? translations : n);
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
    if (!turns) {
        distance = 0;
    } else if (shorterLeg < distance) {
        distance = revisedDistance(legs, line, follower);
        if (shorterLeg <= distance)
            return std::nullopt;
    }
    // At the speed that fits it, the corner is always longer than the slack of steps.
    if (turns)
        velocity = std::min(velocity, fittingVelocity(settings, legs, distance, line, follower));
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
    measure(legs, translationsOf(settings, line, n));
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
