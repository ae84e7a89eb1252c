// A planar five-bar linkage with a tool that swings about its joint J, and an independent axis for z.
//
//            J o--* tool       Axes: the angles of the two motors from +x, z, and the tool's direction.
//            /   \  distal     Machine: x, y, z and the tool's direction.
//       E0 o       o E1        The motors stand on the x axis, motorDistance apart, the origin between them.
//           \     /  proximal
//         M0 o---o M1
#include "blocks/MC_COORD/kinematics/model.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

struct Geometry {
    double motorDistance;
    double proximal;
    double distal;
    double toolDistance;
    double unitsPerTurn;
    double branches;
};

enum Axis { kMotor0, kMotor1 };
enum Machine { kX, kY };
enum Shared { kZ = 2, kToolAngle, kCoordinates };

// Without its bit an elbow points outward, and J lies to the left of the line from E0 to E1.
constexpr int kElbow0Inward = 4;
constexpr int kElbow1Inward = 2;
constexpr int kJointToTheRight = 1;

double signUnless(const Geometry& geometry, int bit) {
    return (toInt(geometry.branches) & bit) != 0 ? -1 : 1;
}

Jet2 motorPoint(const Geometry& geometry, int motor) {
    return {{(motor == kMotor0 ? -0.5 : 0.5) * geometry.motorDistance}, {}};
}

Jet2 elbowOf(const Geometry& geometry, int motor, const Jet& angle) {
    return motorPoint(geometry, motor) + geometry.proximal * unitVector(angle / unitsPerRadian(geometry.unitsPerTurn));
}

Jet2 toolVector(const Geometry& geometry, const Jet& toolAngle) {
    return geometry.toolDistance * unitVector(toolAngle / unitsPerRadian(geometry.unitsPerTurn));
}

// Two arms with this cosine between them are in line. The sine is compared, not the area that they span: an area
// against the motors' distance would tell another pose in millimetres than in metres.
bool isFlat(double cosine) {
    return std::sqrt(1 - square(cosine)) < kSingularShare;
}

bool isValid(Parameters parameters) {
    return isUsableAngleUnit(geometryOf<Geometry>(parameters).unitsPerTurn);
}

int toAxes(Parameters parameters, Order order, Memory& memory, const Coordinates& machine, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double units = unitsPerRadian(geometry.unitsPerTurn);
    const Jet2 joint = Jet2{machine[kX], machine[kY]} - toolVector(geometry, machine[kToolAngle]);

    out.coordinates = machine;
    for (const int motor : {kMotor0, kMotor1}) {
        // The law of cosines gives the angle between the proximal arm and the line from the motor to J.
        const Jet2 reach = joint - motorPoint(geometry, motor);
        const Jet distanceSquared = squaredLength(reach);
        const Jet distance = sqrt(distanceSquared);
        const Jet cosine = withinReach((distanceSquared + (square(geometry.proximal) - square(geometry.distal))) /
                                       (2 * geometry.proximal * distance));
        if (order >= Order::Velocity && isFlat(cosine.value))
            return kErrNotReachable;
        const double side =
            motor == kMotor0 ? signUnless(geometry, kElbow0Inward) : -signUnless(geometry, kElbow1Inward);
        out.coordinates[motor] = units * nearestTurn(angleOf(reach) + side * acos(cosine), memory.axes[motor] / units);
    }
    // Beyond the distal arms in line J lies on the other side of the elbows, where the axes show its mirror image.
    const Jet2 elbow0 = elbowOf(geometry, kMotor0, out.coordinates[kMotor0]);
    const Jet2 across = elbowOf(geometry, kMotor1, out.coordinates[kMotor1]) - elbow0;
    const Jet2 toJoint = joint - elbow0;
    const double leftward = across.x.value * toJoint.y.value - across.y.value * toJoint.x.value;
    const double sine = leftward / (std::sqrt(squaredLength(across).value) * geometry.distal);
    if (signUnless(geometry, kJointToTheRight) * sine < -kSingularShare)
        return kErrNotReachable;
    return kOk;
}

int toMachine(Parameters parameters, Order order, Memory& /*memory*/, const Coordinates& axes, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);

    // E0, J and E1 make an isosceles triangle.
    const Jet2 elbow0 = elbowOf(geometry, kMotor0, axes[kMotor0]);
    const Jet2 across = elbowOf(geometry, kMotor1, axes[kMotor1]) - elbow0;
    const Jet width = sqrt(squaredLength(across));
    const Jet cosine = withinReach(width / (2 * geometry.distal));
    if (order >= Order::Velocity && isFlat(cosine.value))
        return kErrNotReachable;
    const Jet direction = angleOf(across) + signUnless(geometry, kJointToTheRight) * acos(cosine);
    const Jet2 tool = elbow0 + geometry.distal * unitVector(direction) + toolVector(geometry, axes[kToolAngle]);
    out.coordinates = {tool.x, tool.y, axes[kZ], axes[kToolAngle]};
    return kOk;
}

}  // namespace

const Model kFiveBar{.n = kCoordinates, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine};

}  // namespace qor::kin
