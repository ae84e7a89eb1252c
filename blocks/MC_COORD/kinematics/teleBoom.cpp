// A slewing machine with a telescopic boom and a pitching tool. All angles are in radians.
//
//     z                 o--+         Axes: the slew about z, the boom's lean from the vertical, the telescope's length,
//     ^         boom  /    * tool    the tool's pitch against the boom.
//     |             /                Machine: x, y, z and the tool's angle below the horizontal.
//     +-----------o------> radius    The sketch shows the slewing plane, which passes the z axis at lateralOffset.
//           pivotRadius
#include "blocks/MC_COORD/geometry/solver.hpp"
#include "blocks/MC_COORD/kinematics/model.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

struct Geometry {
    double pivotRadius;
    double toolLength;
    double toolExtension;  // adds to the length
    double toolOffset;     // across the tool
    double lateralOffset;
    double toolAngleOffset;
};

enum Axis { kSlew, kLean, kTelescope, kPitch, kAxes };
enum Machine { kX, kY, kZ, kToolAngle };

using Vector4 = std::array<double, kAxes>;

// From the tool joint to the tool point, as (radius, height).
Jet2 toolVector(const Geometry& geometry, const Jet& toolAngle) {
    const auto [cosine, sine] = unitVector(toolAngle);
    const double length = geometry.toolLength + geometry.toolExtension;
    return {length * cosine - geometry.toolOffset * sine, -(length * sine + geometry.toolOffset * cosine)};
}

Coordinates machineAt(const Geometry& geometry, const Coordinates& axes) {
    const auto [cosSlew, sinSlew] = unitVector(axes[kSlew]);
    const auto [cosLean, sinLean] = unitVector(axes[kLean]);
    const Jet toolAngle = axes[kLean] + axes[kPitch];
    const Jet2 tool = toolVector(geometry, toolAngle);
    const Jet radius = axes[kTelescope] * sinLean + tool.x + geometry.pivotRadius;
    return {radius * cosSlew - geometry.lateralOffset * sinSlew, radius * sinSlew + geometry.lateralOffset * cosSlew,
            axes[kTelescope] * cosLean + tool.y, toolAngle + geometry.toolAngleOffset};
}

// Solves J x = b, J being the derivatives of (x, y, z, tool angle) by the axes.
struct Jacobian {
    std::array<double, std::size_t{kAxes} * kAxes> rows;

    int solve(Vector4& values) const {
        auto scratch = rows;
        return mcSolveLinear(kAxes, kAxes, scratch.data(), values.data(), values.data());
    }
};

Jacobian jacobianAt(const Coordinates& machine, const Coordinates& axes, const Jet2& tool) {
    const double cosSlew = std::cos(axes[kSlew].value);
    const double sinSlew = std::sin(axes[kSlew].value);
    const double cosLean = std::cos(axes[kLean].value);
    const double sinLean = std::sin(axes[kLean].value);
    // Leaning or pitching swings a vector (radius, height) at the rate (height, -radius).
    const double pitchOut = tool.y.value;
    const double pitchUp = -tool.x.value;
    const double leanOut = pitchOut + axes[kTelescope].value * cosLean;
    const double leanUp = pitchUp - axes[kTelescope].value * sinLean;
    // clang-format off
    return {{-machine[kY].value, leanOut * cosSlew, sinLean * cosSlew, pitchOut * cosSlew,
              machine[kX].value, leanOut * sinSlew, sinLean * sinSlew, pitchOut * sinSlew,
              0,                 leanUp,            cosLean,           pitchUp,
              0,                 1,                 0,                 1}};
    // clang-format on
}

int addDerivatives(const Geometry& geometry, Order order, const Coordinates& machine, const Jet2& tool,
                   Coordinates& axes) {
    const Jacobian jacobian = jacobianAt(machine, axes, tool);
    Vector4 values{};
    for (int i = 0; i < kAxes; ++i)
        values[i] = machine[i].rate;
    if (const int code = jacobian.solve(values); isError(code))
        return code;
    for (int i = 0; i < kAxes; ++i)
        axes[i].rate = values[i];
    if (order < Order::Acceleration)
        return kOk;

    // The axes' accelerations supply what their rates alone do not.
    const Coordinates coasting = machineAt(geometry, axes);
    for (int i = 0; i < kAxes; ++i)
        values[i] = machine[i].acceleration - coasting[i].acceleration;
    if (const int code = jacobian.solve(values); isError(code))
        return code;
    for (int i = 0; i < kAxes; ++i)
        axes[i].acceleration = values[i];
    return kOk;
}

bool isValid(Parameters parameters) {
    const auto geometry = geometryOf<Geometry>(parameters);
    return geometry.pivotRadius > 0 && geometry.toolLength > 0;
}

// The Jacobian's determinant is the telescope's length times the tool point's radius in the slewing plane: without
// the one the boom has no lean, without the other the machine no slew.
bool isSingular(const Geometry& geometry, double telescope, double radius) {
    const double size =
        geometry.pivotRadius + std::abs(geometry.toolLength + geometry.toolExtension) + std::abs(geometry.toolOffset);
    return std::min(std::abs(telescope), std::abs(radius)) <= kSingularShare * size;
}

// The slewing plane passes the point with it on either side of the slewing axis. The axes keep the side on which they
// stand; from the other, the slew would turn by half a turn and the boom lean over.
double sideOfSlew(const Geometry& geometry, const Memory& memory) {
    const Jet2 tool = toolVector(geometry, {memory.axes[kLean] + memory.axes[kPitch]});
    const double radius = geometry.pivotRadius + memory.axes[kTelescope] * std::sin(memory.axes[kLean]) + tool.x.value;
    return radius < 0 ? -1 : 1;
}

int toMachine(Parameters parameters, Order /*order*/, Memory& /*memory*/, const Coordinates& axes, Result& out) {
    out.coordinates = machineAt(geometryOf<Geometry>(parameters), axes);
    return kOk;
}

int toAxes(Parameters parameters, Order order, Memory& memory, const Coordinates& machine, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double x = machine[kX].value;
    const double y = machine[kY].value;
    const double side = geometry.lateralOffset;
    const double radius = sideOfSlew(geometry, memory) * std::sqrt(square(x) + square(y) - square(side));
    const double toolAngle = machine[kToolAngle].value - geometry.toolAngleOffset;
    const Jet2 tool = toolVector(geometry, {toolAngle});
    const double boomOut = radius - geometry.pivotRadius - tool.x.value;
    const double boomUp = machine[kZ].value - tool.y.value;
    if (!allFinite(boomOut, boomUp))
        return kErrNotReachable;

    const double telescope = std::sqrt(square(boomOut) + square(boomUp));
    if (order >= Order::Velocity && isSingular(geometry, telescope, radius))
        return kErrNotReachable;

    const Jet slew = nearestTurn({std::atan2(radius * y - side * x, side * y + radius * x)}, memory.axes[kSlew]);
    const Jet lean = nearestTurn({std::atan2(boomOut, boomUp)}, memory.axes[kLean]);
    out.coordinates = {slew, lean, Jet{telescope}, Jet{toolAngle - lean.value}};
    return order == Order::Position ? kOk : addDerivatives(geometry, order, machine, tool, out.coordinates);
}

}  // namespace

const Model kTeleBoom{.n = kAxes, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine};

}  // namespace qor::kin
