// The geometry of cutter radius compensation.
#include "blocks/MC_COORD/gcode/contour.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "blocks/MC_COORD/geometry/rotation.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::gcode {
namespace {

constexpr double kStraightOn = 1e-4;  // radians; a smaller turn is no corner
constexpr double kTolerance = 1e-6;   // of an element's length or radius
constexpr double kTouching = 1e-12;   // of a squared radius
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

Vector3 leftOf(const Vector3& direction) {
    return {-direction.y, direction.x, 0};
}

// In [-pi, pi], counterclockwise positive.
double angleBetween(const Vector3& from, const Vector3& to) {
    return std::atan2(cross(from, to).z, dot(from, to));
}

bool isLine(const Element& element) {
    return element.turn == 0;
}

Vector3 tangentAt(const Element& element, const Vector3& point) {
    if (isLine(element))
        return (element.end - element.start) / element.length;
    const Vector3 spoke = point - element.centre;
    return element.turn / length(spoke) * leftOf(spoke);
}

double curvatureOf(const Element& element) {
    return isLine(element) ? 0 : element.turn / element.radius;
}

// Of a point on the element or its extension; on an arc, within one turn from its start.
double placeOf(const Element& element, const Vector3& point) {
    if (isLine(element))
        return dot(point - element.start, tangentAt(element, point));
    const double angle = element.turn * angleBetween(element.start - element.centre, point - element.centre);
    return element.radius * (angle < 0 ? angle + kFullTurn : angle);
}

// The part of an element in which a crossing counts.
struct Stretch {
    const Element& element;
    double from;
    double to;
    bool prefersLate;  // where a full circle passes a point twice
};

std::optional<double> placeWithin(const Stretch& stretch, const Vector3& point) {
    const double slack = kTolerance * stretch.element.length;
    const double round = (stretch.prefersLate ? 1 : -1) * kFullTurn * stretch.element.radius;
    const double place = placeOf(stretch.element, point);
    for (const double candidate : {place + round, place, place - round}) {
        if (candidate >= stretch.from - slack && candidate <= stretch.to + slack)
            return candidate;
    }
    return std::nullopt;
}

// Crossings of whole lines and circles. One that does not exist is not finite, and lies within no stretch.
using Crossings = std::array<Vector3, 2>;

// Where a line cuts a circle; `foot` is the line's point nearest to the centre. Rounding must not part two that touch.
Crossings chordEnds(const Vector3& foot, const Vector3& direction, const Element& arc) {
    const Vector3 sag = foot - arc.centre;
    const double halfSquared = square(arc.radius) - dot(sag, sag);
    const double half = halfSquared < 0 && halfSquared > -kTouching * square(arc.radius) ? 0 : std::sqrt(halfSquared);
    return {foot - half * direction, foot + half * direction};
}

Crossings crossingsOf(const Element& first, const Element& second) {
    if (isLine(first)) {
        const Vector3 direction = tangentAt(first, first.start);
        if (!isLine(second))
            return chordEnds(first.start + dot(second.centre - first.start, direction) * direction, direction, second);
        const Vector3 other = tangentAt(second, second.start);
        const Vector3 point =
            first.end + cross(second.start - first.end, other).z / cross(direction, other).z * direction;
        return {point, point};
    }
    if (isLine(second))
        return crossingsOf(second, first);
    const double distance = length(second.centre - first.centre);
    const Vector3 axis = (second.centre - first.centre) / distance;
    const double toChord = (distance + (first.radius - second.radius) * (first.radius + second.radius) / distance) / 2;
    return chordEnds(first.centre + toChord * axis, leftOf(axis), first);
}

// Of two that are equally near, the one that the cutter comes to first.
std::optional<Corner> nearestCrossing(const Stretch& current, const Stretch& next, const Vector3& corner) {
    std::optional<Corner> best;
    double nearest = kUnbounded;
    for (const Vector3& point : crossingsOf(current.element, next.element)) {
        const double distance = length(point - corner);
        if (!std::isfinite(distance))
            continue;
        const std::optional<double> exitPlace = placeWithin(current, point);
        const std::optional<double> entryPlace = placeWithin(next, point);
        if (!exitPlace || !entryPlace)
            continue;
        const bool isTie = best && std::abs(distance - nearest) <= kTolerance * nearest;
        if (isTie ? *exitPlace < best->exitPlace : distance < nearest) {
            best = Corner{point, *exitPlace, *entryPlace};
            nearest = distance;
        }
    }
    return best;
}

// The cutter leaves the current path right where the next one starts.
Corner seamTo(const Element& current, const Element& next) {
    return {next.start, current.length + dot(next.start - current.end, tangentAt(current, current.end)), 0};
}

double turnAt(const Element& current, const Element& next) {
    return angleBetween(tangentAt(current, current.end), tangentAt(next, next.start));
}

bool isReversal(double turn) {
    return std::abs(turn) >= std::numbers::pi - kStraightOn;
}

// At a reversal the tangents do not tell the side: the elements part as their curvatures say.
bool isOutside(const Cut& current, const Cut& next, double turn) {
    if (!isReversal(turn))
        return turn * current.offset < 0;
    const double ownCurvature = curvatureOf(current.programmed);
    const double toTheRight = ownCurvature + curvatureOf(next.programmed);
    return std::abs(toTheRight) <= kTolerance * std::abs(ownCurvature) || toTheRight * current.offset > 0;
}

}  // namespace

Element lineElement(const Vector3& start, const Vector3& end) {
    return {start, end, length(end - start), 0, {}, 0};
}

Element arcElement(const Vector3& start, const Vector3& end, const Vector3& centre, double turn) {
    Element arc{start, end, 0, turn, centre, length(start - centre)};
    arc.length = length(end - start) <= kTolerance * arc.radius ? kFullTurn * arc.radius : placeOf(arc, end);
    return arc;
}

std::optional<Cut> cutAlong(const Element& programmed, double offset) {
    Element path = programmed;
    if (!isLine(programmed)) {
        const double inward = programmed.turn * offset;
        const double smallerRadius = std::min(programmed.radius, length(programmed.end - programmed.centre));
        if (!(smallerRadius > std::max(inward, 0.0)))
            return std::nullopt;
        path.radius -= inward;
        path.length *= path.radius / programmed.radius;
    }
    path.start = programmed.start + offset * leftOf(tangentAt(programmed, programmed.start));
    path.end = programmed.end + offset * leftOf(tangentAt(programmed, programmed.end));
    return Cut{programmed, offset, path};
}

std::optional<Corner> cornerBetween(const Cut& current, double entered, const Cut& next) {
    if (current.offset == next.offset) {
        const double turn = turnAt(current.programmed, next.programmed);
        if (current.offset == 0 || std::abs(turn) <= kStraightOn)
            return seamTo(current.path, next.path);
        if (isOutside(current, next, turn))
            return Corner{current.path.end, current.path.length, 0, true};
    }
    return nearestCrossing({current.path, entered, current.path.length, true}, {next.path, 0, next.path.length, false},
                           current.programmed.end);
}

std::optional<Corner> leadIn(const Element& programmed, const Cut& next) {
    const double turn = turnAt(programmed, next.programmed);
    const bool isParallel = std::abs(turn) <= kStraightOn || isReversal(turn);
    if (next.offset == 0 || (isLine(programmed) && isParallel))
        return seamTo(programmed, next.path);

    const Stretch ahead{programmed, 0, kUnbounded, false};
    const Stretch entrance = isLine(next.path) ? Stretch{next.path, -kUnbounded, next.path.length, false}
                                               : Stretch{next.path, 0, next.path.length / 2, false};
    const std::optional<Corner> crossing = nearestCrossing(ahead, entrance, programmed.end);
    return crossing || !isLine(programmed) ? crossing : seamTo(programmed, next.path);
}

}  // namespace qor::gcode
