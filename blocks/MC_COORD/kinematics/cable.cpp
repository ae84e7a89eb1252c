// A point held by three cables, whose anchors lie in the plane z = 0.
//
//     y      o anchor 0        Axes: one for each cable. Machine: x, y, z.
//     ^     /                  Variant 1: the point is above the plane, and an axis is its cable's length.
//     |    /                   Variant 2: the point hangs below it, and an axis is an offset minus that length.
//     o---------o--> x
//  anchor 2  anchor 1
#include "blocks/MC_COORD/kinematics/model.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

constexpr int kCables = 3;
constexpr int kAbove = 1;
constexpr int kBelow = 2;

struct Geometry {
    double variant;
    double anchor1X;
    double anchor0Distance;  // from anchor 2
    double anchor0Y;
    std::array<double, kCables> offsets;
};

enum Machine { kX, kY, kZ };

constexpr double kOffAxis = 1e-6;    // of anchor 0's distance
constexpr double kRounding = 1e-12;  // of the squares of the lengths
constexpr double kPlaneSide = 1e-9;  // of the anchors' distances: how far a point may lie beyond the plane

double anchor0X(const Geometry& geometry) {
    return std::sqrt(square(geometry.anchor0Distance) - square(geometry.anchor0Y));
}

bool hangs(const Geometry& geometry) {
    return toInt(geometry.variant) == kBelow;
}

// From a cable's length to its axis, and back as well.
Jet wound(const Geometry& geometry, int cable, const Jet& value) {
    return hangs(geometry) ? geometry.offsets[cable] - value : value;
}

// Anchor 0 lies on neither coordinate axis.
bool isValid(Parameters parameters) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double height = std::abs(geometry.anchor0Y);
    return geometry.anchor1X > 0 && geometry.anchor0Distance > 0 && height > kOffAxis * geometry.anchor0Distance &&
           (1 + kOffAxis) * height <= geometry.anchor0Distance;
}

int toAxes(Parameters parameters, Order /*order*/, Memory& /*memory*/, const Coordinates& machine, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    // A point on the other side of the plane has the lengths of its mirror image, where the cables would take it.
    const double beyond = hangs(geometry) ? machine[kZ].value : -machine[kZ].value;
    if (beyond > kPlaneSide * (geometry.anchor1X + geometry.anchor0Distance))
        return kErrNotReachable;
    const std::array<Vector3, kCables> anchors{
        {{anchor0X(geometry), geometry.anchor0Y, 0}, {geometry.anchor1X, 0, 0}, {}}};
    const Jet2 point{machine[kX], machine[kY]};
    const Jet heightSquared = squared(machine[kZ]);
    for (int i = 0; i < kCables; ++i) {
        const Jet2 reach{point.x - anchors[i].x, point.y - anchors[i].y};
        out.coordinates[i] = wound(geometry, i, sqrt(squaredLength(reach) + heightSquared));
    }
    return kOk;
}

// The spheres about two anchors meet in a plane; the two planes meet in a vertical line.
int toMachine(Parameters parameters, Order /*order*/, Memory& /*memory*/, const Coordinates& axes, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    std::array<Jet, kCables> squares;
    for (int i = 0; i < kCables; ++i) {
        const Jet length = wound(geometry, i, axes[i]);
        // Its square would give a pose, but one from which the way back leads to another axis position.
        if (length.value < 0)
            return kErrNotReachable;
        squares[i] = squared(length);
    }
    const Jet x = (squares[2] - squares[1] + square(geometry.anchor1X)) / (2 * geometry.anchor1X);
    const Jet y =
        ((squares[2] - squares[0] + square(geometry.anchor0Distance)) / 2 - anchor0X(geometry) * x) / geometry.anchor0Y;
    Jet heightSquared = squares[2] - squaredLength({x, y});
    // In the anchors' plane the square comes out a rounding below 0, and the cables do meet there.
    const double rounding =
        kRounding * (squares[2].value + square(geometry.anchor1X) + square(geometry.anchor0Distance));
    if (heightSquared.value < 0 && heightSquared.value >= -rounding)
        heightSquared.value = 0;
    const Jet height = sqrt(heightSquared);
    out.coordinates = {x, y, hangs(geometry) ? -height : height};
    return kOk;
}

}  // namespace

const Model kCableAbove{.n = kCables, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine, .variant = kAbove};
const Model kCableBelow{.n = kCables, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine, .variant = kBelow};

}  // namespace qor::kin
