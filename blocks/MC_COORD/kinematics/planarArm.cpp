// A lift along z that carries a three-link arm in the x-y plane.
//
//     y            o tool        Axes: the lift, then the joints 1 to 3, each relative to the link before.
//     ^           /  link 3      Machine: x, y, z and the tool's angle.
//     |      o---o               With all joints at 0 the arm points along +y; they turn counterclockwise.
//     |     /   link 2           Gravity acts along -y.
//     |    / link 1
//     |   o joint 1 at (0, baseHeight)
//
// The formulas work in the arm's own plane, whose first axis is the machine's +y and whose second is its -x.
#include "blocks/MC_COORD/kinematics/model.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

constexpr int kLinks = 3;

struct CentreOfMass {
    double along;  // beyond the far end of the link
    double across;
};

struct Geometry {
    double variant;
    double baseHeight;
    std::array<double, kLinks> lengths;
    double toolAngleOffset;  // machine units
    double axisUnitsPerTurn;
    double machineUnitsPerTurn;
    std::array<double, kLinks> masses;
    double loadMass;  // at the tool point
    std::array<CentreOfMass, kLinks> centres;
};

enum Axis { kLift, kShoulder, kElbow, kWrist, kAxes };
enum Machine { kX, kY, kZ, kToolAngle };

constexpr int kElbowPositive = 1;

bool isValid(Parameters parameters) {
    const auto geometry = geometryOf<Geometry>(parameters);
    return isUsableAngleUnit(geometry.axisUnitsPerTurn) && isUsableAngleUnit(geometry.machineUnitsPerTurn);
}

int toMachine(Parameters parameters, Order /*order*/, Memory& memory, const Coordinates& axes, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double axisUnits = unitsPerRadian(geometry.axisUnitsPerTurn);
    memory.configuration = std::sin(axes[kElbow].value / axisUnits) > 0 ? kElbowPositive : 0;

    Jet heading;
    Jet2 tool;
    for (int link = 0; link < kLinks; ++link) {
        heading = heading + axes[kShoulder + link] / axisUnits;
        tool = tool + geometry.lengths[link] * unitVector(heading);
    }
    out.coordinates = {-tool.y, tool.x + geometry.baseHeight, axes[kLift],
                       unitsPerRadian(geometry.machineUnitsPerTurn) * heading - geometry.toolAngleOffset};
    return kOk;
}

// Each joint holds the weight of everything beyond it, times that weight's distance from it along x.
void holdAgainstGravity(const Geometry& geometry, const std::array<double, kLinks>& headings, Result& out) {
    double massBeyond = geometry.loadMass;
    double moment = 0;
    for (int link = kLinks - 1; link >= 0; --link) {
        const double sine = std::sin(headings[link]);
        const double cosine = std::cos(headings[link]);
        const auto [along, across] = geometry.centres[link];
        massBeyond += geometry.masses[link];
        moment -= massBeyond * geometry.lengths[link] * sine + geometry.masses[link] * (along * sine + across * cosine);
        out.forces[kShoulder + link] = kGravity * moment;
    }
}

int toAxes(Parameters parameters, Order order, Memory& memory, const Coordinates& machine, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const auto [upperArm, forearm, hand] = geometry.lengths;
    const double axisUnits = unitsPerRadian(geometry.axisUnitsPerTurn);
    BLK_ASSERT(memory.configuration != kUnknownConfiguration);

    const Jet heading = (machine[kToolAngle] + geometry.toolAngleOffset) / unitsPerRadian(geometry.machineUnitsPerTurn);
    const Jet2 wrist = Jet2{machine[kY] - geometry.baseHeight, -machine[kX]} - hand * unitVector(heading);

    const Jet cosElbow = (squaredLength(wrist) - (square(upperArm) + square(forearm))) / (2 * upperArm * forearm);
    if (std::abs(cosElbow.value) > kReachTolerance)
        return kErrInvalidValue;
    const double side = memory.configuration == kElbowPositive ? 1 : -1;
    const Jet sinElbow = side * (std::abs(cosElbow.value) > 1 ? Jet{} : sqrt(1 - squared(cosElbow)));
    // Stretched or folded.
    if (order >= Order::Velocity && std::abs(sinElbow.value) <= kSingularShare)
        return kErrNotReachable;

    // The shoulder turns the wrist point, as the upper arm sees it, onto the wrist point that is asked for.
    const Jet2 bent{forearm * cosElbow + upperArm, forearm * sinElbow};
    const Jet2 turn{bent.x * wrist.x + bent.y * wrist.y, bent.x * wrist.y - bent.y * wrist.x};
    const Jet shoulder = nearestTurn(angleOf(turn), memory.axes[kShoulder] / axisUnits);
    const Jet elbow = nearestTurn(angleOf({cosElbow, sinElbow}), memory.axes[kElbow] / axisUnits);

    out.coordinates = {machine[kZ], axisUnits * shoulder, axisUnits * elbow, axisUnits * (heading - shoulder - elbow)};
    if (order == Order::Acceleration)
        holdAgainstGravity(geometry, {shoulder.value, shoulder.value + elbow.value, heading.value}, out);
    return kOk;
}

}  // namespace

const Model kPlanarArm{.n = kAxes, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine, .variant = 1};

}  // namespace qor::kin
