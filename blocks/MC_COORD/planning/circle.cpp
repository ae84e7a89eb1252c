// Arcs in the plane (two translations) and in space (three). Further coordinates keep in proportion: a helix.
#include "blocks/MC_COORD/planning/circle.hpp"

#include <optional>

#include "blocks/MC_COORD/geometry/rotation.hpp"
#include "blocks/MC_COORD/planning/line.hpp"
#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

constexpr Vector3 kPlaneNormal = {0, 0, -1};
constexpr double kRoundingAngle = 1e-9;
constexpr double kLargestTurningShare = 0.8;  // of the arc's acceleration that may go to turning, at its top speed
constexpr double kLeastPlaneShare = 1e-6;     // of an axis's way in the arc's plane that counts
constexpr double kLeastJerkShare = 0.5;       // of its jerk that an arc gives up before it is driven slower
constexpr double kLeastPaceShare = 0.05;      // of its speed and acceleration that an arc keeps at the least
constexpr int kPaceHalvings = 40;

struct Circle {
    Vector3 centre;
    Vector3 normal;  // 0 in the plane
    GroupCommandKind sense;
};

double sumOfMagnitudes(const Vector3& vector) {
    return std::abs(vector.x) + std::abs(vector.y) + std::abs(vector.z);
}

std::optional<Circle> throughBorderPoint(const Vector3& start, const Vector3& border, const Vector3& end,
                                         bool inSpace) {
    const Vector3 toBorder = border - start;
    const Vector3 toEnd = end - start;
    const Vector3 area = cross(toBorder, toEnd);
    const Vector3 centre =
        start + cross(dot(toBorder, toBorder) * toEnd - dot(toEnd, toEnd) * toBorder, area) / (2 * dot(area, area));
    if (!inSpace) {
        const double size = sumOfMagnitudes(toBorder) + sumOfMagnitudes(end - border);
        if (!(2 * std::abs(area.z) > kRelativeTolerance * size))
            return std::nullopt;
        return Circle{centre, {}, area.z > 0 ? GroupCommandKind::Clockwise : GroupCommandKind::Counterclockwise};
    }
    const Vector3 normal = area / square(sumOfMagnitudes(toBorder) + sumOfMagnitudes(toEnd));
    if (!(dot(normal, normal) >= kRelativeTolerance))
        return std::nullopt;
    return Circle{centre, normal, GroupCommandKind::Counterclockwise};
}

// In space a half or a full circle has no plane.
std::optional<Circle> aboutCentre(const Vector3& start, const Vector3& centre, const Vector3& end, bool inSpace,
                                  GroupCommandKind sense) {
    if (!inSpace)
        return Circle{centre, {}, sense};
    const Vector3 normal = cross(start - centre, end - centre);
    if (!(length(normal) > kRelativeTolerance * length(start - centre) * length(end - centre)))
        return std::nullopt;
    return Circle{centre, normal, sense};
}

// The vector is the normal, and its length the radius. Counterclockwise is the shorter arc.
std::optional<Circle> withRadiusVector(const Vector3& start, const Vector3& radius, const Vector3& end, double floor,
                                       GroupCommandKind sense) {
    const Vector3 chord = end - start;
    const double tolerance = kRelativeTolerance * square(sumOfMagnitudes(radius) + sumOfMagnitudes(chord));
    const double heightSquared = dot(radius, radius) - dot(chord, chord) / 4;
    const Vector3 inward = cross(radius, chord);
    const bool fits = std::abs(dot(chord, radius)) <= tolerance && heightSquared >= -tolerance;
    if (!fits || length(chord) < floor || length(inward) == 0)
        return std::nullopt;
    const double height = heightSquared >= tolerance ? std::sqrt(heightSquared) : 0;
    return Circle{0.5 * (start + end) + height / length(inward) * inward, radius, sense};
}

int moveCircleResolve(const GroupSettings& settings, const Vector3& start, const Vector3& end, GroupCommand& arc) {
    const bool inSpace = settings.nLinear == kSpaceCoords;
    Vector3 given = arc.slot.centre;
    if (!inSpace)
        given.z = 0;

    std::optional<Circle> circle;
    if (arc.word.circMode == CircMode::Border)
        circle = throughBorderPoint(start, given, end, inSpace);
    else if (arc.word.circMode == CircMode::Centre)
        circle = aboutCentre(start, given, end, inSpace, arc.word.kind);
    else if (inSpace)
        circle = withRadiusVector(start, given, end, distanceFloor(settings), arc.word.kind);
    if (!circle)
        return kErrInvalidKind;

    const auto& [centre, normal, sense] = *circle;
    blkPrintf("Circle: center=[%lf, %lf, %lf], vec=[%lf, %lf, %lf]\n", centre.x, centre.y, centre.z, normal.x, normal.y,
              normal.z);
    arc.slot.centre = centre;
    arc.slot.normal = normal;
    arc.word.kind = sense;
    arc.word.circMode = CircMode::Resolved;
    return kOk;
}

// A way below the distance floor is not driven, so the group may stand a little beside the start that was meant. The
// arc is judged by the latter.
Vector3 meantStartOf(const GroupCommandSlot& slot, const Vector3& from, bool inSpace, double floor) {
    Vector3 meant = slot.meantStart.value_or(from);
    if (!inSpace)
        meant.z = 0;
    return length(meant - from) < 2 * floor ? meant : from;
}

// From `radial` towards `tangential`, up to the end. An end on the start makes a full turn in the positive sense
// (about the normal; in the plane from x towards y), and none in the other.
double sweepOf(const PathPlan& path, const Vector3& toStart, const Vector3& toEnd, bool positiveSense) {
    const auto angleOf = [&](const Vector3& spoke) {
        return std::atan2(dot(path.tangential, spoke), dot(path.radial, spoke));
    };
    const double begin = angleOf(toStart);
    const double end = angleOf(toEnd);
    if (std::abs(end - begin) <= kRoundingAngle)
        return positiveSense ? kFullTurn : 0;
    return end > begin ? end : end + kFullTurn;
}

// The straight part carries the further coordinates, and the little by which the target may lie off the circle.
void leadToTarget(const Sample& start, const GroupCommandSlot& slot, double sweep, double arcLength, PathPlan& path) {
    path.origin = positionsOf(start);
    storeVector3(slot.centre, path.origin.data(), path.arcCoords);
    Coords end = path.origin;
    storeVector3(slot.centre + std::cos(sweep) * path.radial + std::sin(sweep) * path.tangential, end.data(),
                 path.arcCoords);
    for (int i = 0; i < start.n; ++i)
        path.direction[i] = (slot.target[i] - end[i]) / arcLength;
}

// The path's acceleration and the turning acceleration v² k across it add up to the arc's acceleration at most. An arc
// too tight for its velocity is driven slower. The deceleration is never below the acceleration.
void keepTurningWithin(MoveLimits& limits, double curvature) {
    const double turning = std::min(square(limits.vmax) * curvature, kLargestTurningShare * limits.amax);
    limits.vmax = std::min(limits.vmax, std::sqrt(turning / curvature));
    limits.amax = std::sqrt(square(limits.amax) - square(turning));
    limits.dmax = std::sqrt(square(limits.dmax) - square(turning));
}

}  // namespace

// On a circle of curvature k, at path speed v, acceleration a and jerk j, the jerk is j - v³ k² along the path and
// 3 v a k across it. Bounded by the profile's top speed, its top acceleration and its jerk, they must stay within
// `bearable` together. An arc that fits keeps its limits; one that does not gives up jerk first, down to a share, and
// then speed and acceleration alike. The start counts with its own speed and acceleration, which the plan may have to
// take down first.
void keepJerkWithin(MoveLimits& limits, double curvature, const KinematicState& start, double bearable) {
    if (!(bearable < kEndless))
        return;
    const auto turning = [&](double pace) {
        const double speed = std::max(pace * limits.vmax, start.velocity);
        const double acceleration = std::max({pace * limits.amax, pace * limits.dmax, std::abs(start.acceleration)});
        return std::pair{speed * speed * speed * curvature * curvature, 3 * speed * acceleration * curvature};
    };
    const auto [along, across] = turning(1);
    if (std::hypot(limits.jmax + along, across) <= bearable)
        return;
    const double leastJerk = kLeastJerkShare * std::min(limits.jmax, bearable);
    const double jerkLeft = across < bearable ? std::sqrt(square(bearable) - square(across)) - along : 0;
    if (jerkLeft >= leastJerk) {
        limits.jmax = jerkLeft;
        return;
    }
    limits.jmax = leastJerk;
    const auto fits = [&](double pace) {
        const auto [paceAlong, paceAcross] = turning(pace);
        return std::hypot(leastJerk + paceAlong, paceAcross) <= bearable;
    };
    // The turning falls with the pace. Where even the least pace does not fit, the start is too fast for any.
    double slow = kLeastPaceShare;
    double fast = 1;
    for (int i = 0; i < kPaceHalvings; ++i) {
        const double middle = (slow + fast) / 2;
        (fits(middle) ? slow : fast) = middle;
    }
    limits.vmax *= slow;
    limits.amax *= slow;
    limits.dmax *= slow;
}

// An axis takes of a vector in the arc's plane at most the length of its own direction's shadow there, or all of it
// where a frame may turn the plane.
double bearableInPlane(const PathPlan& path, const ArcAxes& axes, double AxisLimits::*limit) {
    std::array<double, kSpaceCoords> radial{};
    std::array<double, kSpaceCoords> tangential{};
    storeVector3(path.radial, radial.data(), path.arcCoords);
    storeVector3(path.tangential, tangential.data(), path.arcCoords);
    double bearable = kEndless;
    for (int i = 0; i < path.arcCoords; ++i) {
        const double share = axes.followPlane ? std::hypot(radial[i], tangential[i]) * path.curvature : 1;
        if (axes.limits[i].*limit > 0 && share > kLeastPlaneShare)
            bearable = std::min(bearable, axes.limits[i].*limit / share);
    }
    return bearable;
}

bool knowsEachAxis(const ArcAxes& axes) {
    return axes.followPlane || axes.throughFrame.has_value();
}

double onAxis(const ArcAxes& axes, const double* vector, int n, int i) {
    if (!axes.throughFrame)
        return vector[i];
    double part = 0;
    for (int j = 0; j < n; ++j)
        part += (*axes.throughFrame)[j][i] * vector[j];
    return part;
}

double bearableJerk(const PathPlan& path, const ArcAxes& axes) {
    return bearableInPlane(path, axes, &AxisLimits::jerk);
}

int mcComputeCircle(const GroupSettings& settings, const Sample& start, GroupCommand& arc, const ArcAxes& axes,
                    GroupPlan& plan) {
    const int arcCoords = settings.nLinear;
    if (arcCoords < kPlaneCoords || arcCoords > start.n)
        return kErrInvalidKind;
    const bool inSpace = arcCoords == kSpaceCoords;
    const Vector3 from = loadVector3(start.positions(), arcCoords);
    const Vector3 to = loadVector3(arc.slot.target.data(), arcCoords);
    const double floor = distanceFloor(settings);
    const Vector3 meantStart = meantStartOf(arc.slot, from, inSpace, floor);
    if (arc.word.circMode != CircMode::Resolved)
        if (const int code = moveCircleResolve(settings, meantStart, to, arc))
            return code;

    const Vector3 centre = {arc.slot.centre.x, arc.slot.centre.y, inSpace ? arc.slot.centre.z : 0};
    const double radius = length(from - centre);
    const double endRadius = length(to - centre);
    const Vector3 toStart = meantStart - centre;
    if (!(std::abs(length(toStart) - endRadius) <= kRelativeTolerance * radius) ||
        std::min(radius, endRadius) < floor) {
        blkPrintf("AG Compute CIRCLE: fail1 r1=%lf, r2=%lf\n", radius, endRadius);
        return kErrNotReachable;
    }

    PathPlan path;
    path.arcCoords = arcCoords;
    path.curvature = 1 / radius;
    path.radial = from - centre;
    const bool counterclockwise = arc.word.kind == GroupCommandKind::Counterclockwise;
    const Vector3 sideways = cross(inSpace ? arc.slot.normal : kPlaneNormal, path.radial);
    if (!(length(sideways) > 0))
        return kErrInvalidKind;
    path.tangential = (counterclockwise ? radius : -radius) / length(sideways) * sideways;

    const double sweep = sweepOf(path, toStart, to - centre, counterclockwise == inSpace);
    const double arcLength = sweep * radius;
    if (arcLength < floor)
        return kNothingToDo;
    leadToTarget(start, arc.slot, sweep, arcLength, path);
    path.limits = pathLimits(settings, arc.slot);
    keepTurningWithin(path.limits, path.curvature);
    const KinematicState along = pathStateOf(settings, start, arcCoords);
    if (path.limits.jmax >= jerkTolerance(settings) && hasJerkLimit(path.limits))
        path.bearableJerk = bearableJerk(path, axes);
    keepJerkWithin(path.limits, path.curvature, along, path.bearableJerk);
    if (const int code = planProfile(settings, along, arcLength, 0, path))
        return code;
    // The further coordinates rise with the arc's length, and may rise faster than the arc runs.
    if (keepProportionsWithinAxes(settings, path, arcCoords, start.n, axes))
        if (const int code = planProfile(settings, along, arcLength, 0, path))
            return code;
    beginPlan(plan, arc.word.kind, arc.word.coordSystem, start.n);
    plan.path = path;
    return kOk;
}

}  // namespace qor
