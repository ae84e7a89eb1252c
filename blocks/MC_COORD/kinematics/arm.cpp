// A six-axis articulated arm with a spherical wrist.
//
//       elbow (3) o-------(4)--o (5) wrist centre     Axes: the six joint angles.
//                /   forearm    \                     Machine: x, y, z of the tool point, and yaw, pitch, roll.
//    upper arm  /               (6)                   With all joints at 0 the upper arm points along +x and the
//              o shoulder (2)     * tool point        forearm and the tool hang straight down from it.
//              |
//             (1) base
#include "blocks/MC_COORD/geometry/solver.hpp"
#include "blocks/MC_COORD/kinematics/model.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

struct Geometry {
    double shoulderHeight;
    double upperArm;
    double forearm;
    double toolLength;
    double axisUnitsPerTurn;
    double machineUnitsPerTurn;
};

enum Joint { kBase, kShoulder, kElbow, kForearmRoll, kWristBend, kToolRoll, kJoints };

// Where the two triples of machine coordinates begin.
constexpr int kPoint = 0;
constexpr int kYaw = 3;

// The configuration: which of the eight joint solutions of a pose is meant.
constexpr int kReachesBack = 1;
constexpr int kElbowNegative = 2;
constexpr int kWristPositive = 4;

// Below these, a joint's angle would be computed from rounding noise.
constexpr double kInLine = 1e-9;
constexpr double kStretched = 1 - 1e-13;

// A set-point misses its pose beyond this share of a coordinate's size, to which kSmallestScale is added.
constexpr double kMissTolerance = 1e-6;
constexpr double kSmallestScale = 0.001;

using Joints = std::array<double, kJoints>;

// The Denavit-Hartenberg link Rz(joint) Tz(offset) Tx(length) Rx(twist); the twist is 0 or a quarter turn either way.
struct Link {
    double offset;
    double length;
    double sinTwist;
};

struct Frame {
    Matrix3 axes;
    Vector3 origin;
};

// Joint i turns about the z axis of frame i. The last frame is the tool's.
using Chain = std::array<Frame, kJoints + 1>;

// Of the tool: a velocity or an acceleration.
struct Twist {
    Vector3 linear;
    Vector3 angular;
};

using Jacobian = std::array<Twist, kJoints>;  // by columns

Frame armLinkTransform(const Frame& frame, const Link& link, double angle) {
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    const Vector3 x = cosine * frame.axes.x + sine * frame.axes.y;
    const Vector3 y = cosine * frame.axes.y - sine * frame.axes.x;
    const Vector3& z = frame.axes.z;
    return {link.sinTwist == 0 ? Matrix3{x, y, z} : Matrix3{x, link.sinTwist * z, -link.sinTwist * y},
            frame.origin + link.offset * z + link.length * x};
}

// Fills in the frames behind the joints from first up to, but without, last.
void extend(Chain& chain, const Geometry& geometry, const Joints& angles, Joint first, Joint last) {
    const std::array<Link, kJoints> links{{{geometry.shoulderHeight, 0, 1},
                                           {0, geometry.upperArm, 0},
                                           {0, 0, 1},
                                           {geometry.forearm, 0, -1},
                                           {0, 0, 1},
                                           {geometry.toolLength, 0, 0}}};
    for (int joint = first; joint < last; ++joint)
        chain[joint + 1] = armLinkTransform(chain[joint], links[joint], angles[joint]);
}

Jacobian armJacobian(const Chain& chain) {
    Jacobian jacobian;
    for (int joint = 0; joint < kJoints; ++joint) {
        const Vector3& axis = chain[joint].axes.z;
        jacobian[joint] = {cross(axis, chain.back().origin - chain[joint].origin), axis};
    }
    return jacobian;
}

Twist operator+(const Twist& a, const Twist& b) {
    return {a.linear + b.linear, a.angular + b.angular};
}

Twist operator*(double factor, const Twist& twist) {
    return {factor * twist.linear, factor * twist.angular};
}

Twist operator*(const Jacobian& jacobian, const Joints& rates) {
    Twist sum;
    for (int joint = 0; joint < kJoints; ++joint)
        sum = sum + rates[joint] * jacobian[joint];
    return sum;
}

// A column changes because the joints before it swing it round, and because its own and the later ones move the tool.
Jacobian armJacobianRate(const Jacobian& jacobian, const Joints& rates) {
    Jacobian change;
    Vector3 spinBefore;
    Vector3 velocityBehind = (jacobian * rates).linear;
    for (int joint = 0; joint < kJoints; ++joint) {
        const auto& [swing, axis] = jacobian[joint];
        change[joint] = {cross(spinBefore, swing) + cross(axis, velocityBehind), cross(spinBefore, axis)};
        spinBefore = spinBefore + rates[joint] * axis;
        velocityBehind = velocityBehind - rates[joint] * swing;
    }
    return change;
}

// An arm at rest needs no joint motion.
int solveForJoints(const Jacobian& jacobian, const Twist& twist, Joints& result) {
    storeVector3(twist.linear, result.data());
    storeVector3(twist.angular, &result[kYaw]);
    if (result == Joints{})
        return kOk;
    std::array<double, std::size_t{kJoints} * kJoints> rows{};
    for (int joint = 0; joint < kJoints; ++joint) {
        const auto& [linear, angular] = jacobian[joint];
        const Joints column{linear.x, linear.y, linear.z, angular.x, angular.y, angular.z};
        for (int row = 0; row < kJoints; ++row)
            rows[row * kJoints + joint] = column[row];
    }
    return mcSolveLinear(kJoints, kJoints, rows.data(), result.data(), result.data());
}

// The branch bits, read off the frames that the angles give.
int configurationOf(const Chain& chain) {
    const Frame& shoulder = chain[kShoulder];
    const Frame& elbow = chain[kElbow];
    const Frame& forearm = chain[kForearmRoll];
    const double reach = dot(shoulder.axes.x, chain[kWristBend].origin);
    const double cosElbow = dot(elbow.axes.x, forearm.axes.x);
    const double sinWrist = dot(chain[kWristBend].axes.x, chain[kToolRoll].axes.z);
    return (reach < 0 ? kReachesBack : 0) | (cosElbow < 0 ? kElbowNegative : 0) | (sinWrist > 0 ? kWristPositive : 0);
}

// Where the joints cannot give the tool every velocity: the elbow stretched or folded, the wrist centre on the base
// axis, or the wrist straight.
bool isSingular(const Geometry& geometry, const Chain& chain, const Joints& angles) {
    const Vector3& centre = chain[kWristBend].origin;
    const double size = std::abs(geometry.upperArm) + std::abs(geometry.forearm);
    return std::abs(std::cos(angles[kElbow])) <= kSingularShare ||
           std::abs(std::sin(angles[kWristBend])) <= kSingularShare ||
           std::hypot(centre.x, centre.y) <= kSingularShare * size;
}

// Base, shoulder and elbow from the wrist centre. A joint that the pose leaves free stays at the angle that it has.
int placeWrist(const Geometry& geometry, int configuration, const Vector3& centre, Joints& angles) {
    const double size = std::abs(geometry.upperArm) + std::abs(geometry.forearm);
    double reach = std::sqrt(square(centre.x) + square(centre.y));
    const double height = centre.z - geometry.shoulderHeight;
    const double distanceSquared = square(reach) + square(height);
    double sinElbow = (distanceSquared - square(geometry.upperArm) - square(geometry.forearm)) /
                      (2 * geometry.upperArm * geometry.forearm);
    const bool isWithinReach = std::abs(sinElbow) <= kReachTolerance;
    BLK_ASSERT(isWithinReach);
    if (!isWithinReach)
        return kErrNotReachable;
    if (std::abs(sinElbow) > kStretched)
        sinElbow = directionOf(sinElbow);
    const double cosElbow = ((configuration & kElbowNegative) != 0 ? -1 : 1) * std::sqrt(1 - square(sinElbow));
    angles[kElbow] = std::atan2(sinElbow, cosElbow);

    const double facing = (configuration & kReachesBack) != 0 ? -1 : 1;
    if (reach > kInLine * size)
        angles[kBase] = std::atan2(facing * centre.y, facing * centre.x);
    reach *= facing;

    // As the upper arm sees it, the wrist centre lies this far along it and this far below it.
    const double along = geometry.upperArm + geometry.forearm * sinElbow;
    const double below = geometry.forearm * cosElbow;
    if (distanceSquared > square(kInLine * size))
        angles[kShoulder] = std::atan2(reach * below + height * along, reach * along - height * below);
    return kOk;
}

// The wrist's angles from the tool's rotation against the forearm. In a straight wrist the tool roll does it all.
void turnWrist(int configuration, const Matrix3& rotation, Joints& angles) {
    const auto& [x, y, approach] = rotation;
    const double side = (configuration & kWristPositive) != 0 ? 1 : -1;
    const double bend = std::sqrt(square(approach.x) + square(approach.y));
    if (bend >= kInLine)
        angles[kForearmRoll] = std::atan2(side * approach.y, side * approach.x);
    angles[kWristBend] = std::atan2(side * bend, approach.z);
    const Vector3 bendAxis{-std::sin(angles[kForearmRoll]), std::cos(angles[kForearmRoll]), 0};
    angles[kToolRoll] = std::atan2(dot(bendAxis, x), dot(bendAxis, y));
}

Vector3 tripleOf(const Coordinates& machine, int first, double Jet::*part) {
    return {machine[first].*part, machine[first + 1].*part, machine[first + 2].*part};
}

void setTriple(Coordinates& machine, int first, const Vector3& values, const Vector3& rates,
               const Vector3& accelerations) {
    machine[first] = {values.x, rates.x, accelerations.x};
    machine[first + 1] = {values.y, rates.y, accelerations.y};
    machine[first + 2] = {values.z, rates.z, accelerations.z};
}

// Prints each coordinate in which the tool that the joints give misses the pose that was asked for. One rotation has
// many triples of angles, so those are compared only when the rotations differ.
void reportMiss(const Coordinates& machine, const Matrix3& rotation, const Frame& tool, double machineUnits,
                double yaw) {
    Joints reached{};
    storeVector3(tool.origin, reached.data());
    int compared = kYaw;
    if (length(tool.axes.x - rotation.x) + length(tool.axes.y - rotation.y) > kMissTolerance) {
        storeVector3(mcRotationToAngles(Order::Position, {tool.axes, {}, {}}, yaw).angles, &reached[kYaw]);
        for (; compared < kJoints; ++compared)
            reached[compared] =
                machineUnits * qor::nearestTurn(reached[compared], machine[compared].value / machineUnits);
    }
    for (int i = 0; i < compared; ++i) {
        const double asked = machine[i].value;
        if (std::abs(asked - reached[i]) > kMissTolerance * (std::abs(asked) + std::abs(reached[i]) + kSmallestScale))
            blkPrintf("diff(idx=%i, orig=%lf, new=%lf) ", i, asked, reached[i]);
    }
}

bool isValid(Parameters parameters) {
    const auto geometry = geometryOf<Geometry>(parameters);
    return isUsableAngleUnit(geometry.axisUnitsPerTurn) && isUsableAngleUnit(geometry.machineUnitsPerTurn);
}

int toMachine(Parameters parameters, Order order, Memory& memory, const Coordinates& axes, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double axisUnits = unitsPerRadian(geometry.axisUnitsPerTurn);
    const double machineUnits = unitsPerRadian(geometry.machineUnitsPerTurn);
    Joints angles{};
    Joints rates{};
    Joints accelerations{};
    for (int joint = 0; joint < kJoints; ++joint) {
        const Jet radians = axes[joint] / axisUnits;
        angles[joint] = radians.value;
        rates[joint] = radians.rate;
        accelerations[joint] = radians.acceleration;
    }
    Chain chain;
    extend(chain, geometry, angles, kBase, kJoints);
    memory.configuration = configurationOf(chain);

    const Jacobian jacobian = armJacobian(chain);
    const Twist velocity = jacobian * rates;
    const Twist acceleration = jacobian * accelerations + armJacobianRate(jacobian, rates) * rates;
    const AngleMotion turn =
        mcRotationToAngles(order, {chain.back().axes, velocity.angular, acceleration.angular}, memory.yaw);
    if (std::isfinite(turn.angles.x))
        memory.yaw = turn.angles.x;
    setTriple(out.coordinates, kPoint, chain.back().origin, velocity.linear, acceleration.linear);
    setTriple(out.coordinates, kYaw, machineUnits * turn.angles, machineUnits * turn.rates,
              machineUnits * turn.accelerations);
    return kOk;
}

int toAxes(Parameters parameters, Order order, Memory& memory, const Coordinates& machine, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double axisUnits = unitsPerRadian(geometry.axisUnitsPerTurn);
    const double machineUnits = unitsPerRadian(geometry.machineUnitsPerTurn);
    BLK_ASSERT(memory.configuration != kUnknownConfiguration);

    const AngleMotion turn{tripleOf(machine, kYaw, &Jet::value) / machineUnits,
                           tripleOf(machine, kYaw, &Jet::rate) / machineUnits,
                           tripleOf(machine, kYaw, &Jet::acceleration) / machineUnits};
    const RotationMotion tool = mcAnglesToRotation(order, turn);
    if (std::isfinite(turn.angles.x))
        memory.yaw = turn.angles.x;

    Joints remembered{};
    std::ranges::transform(memory.axes, remembered.begin(), [axisUnits](double units) { return units / axisUnits; });
    Joints angles = remembered;
    const Vector3 wristCentre = tripleOf(machine, kPoint, &Jet::value) - geometry.toolLength * tool.rotation.z;
    if (const int code = placeWrist(geometry, memory.configuration, wristCentre, angles); isError(code))
        return code;
    Chain chain;
    extend(chain, geometry, angles, kBase, kForearmRoll);
    turnWrist(memory.configuration, transposed(chain[kForearmRoll].axes) * tool.rotation, angles);
    extend(chain, geometry, angles, kForearmRoll, kJoints);
    if (order >= Order::Velocity && isSingular(geometry, chain, angles))
        return kErrNotReachable;

    const Jacobian jacobian = armJacobian(chain);
    Joints rates{};
    Joints accelerations{};
    if (const int code = solveForJoints(jacobian, {tripleOf(machine, kPoint, &Jet::rate), tool.angularVelocity}, rates);
        isError(code))
        return code;
    if (order == Order::Acceleration) {
        const Twist wanted{tripleOf(machine, kPoint, &Jet::acceleration), tool.angularAcceleration};
        const Twist coasting = armJacobianRate(jacobian, rates) * rates;
        if (const int code = solveForJoints(jacobian, wanted + -1 * coasting, accelerations); isError(code))
            return code;
        reportMiss(machine, tool.rotation, chain.back(), machineUnits, memory.yaw);
    }
    for (int joint = 0; joint < kJoints; ++joint)
        out.coordinates[joint] =
            axisUnits * nearestTurn({angles[joint], rates[joint], accelerations[joint]}, remembered[joint]);
    return kOk;
}

}  // namespace

const Model kArm{.n = kJoints, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine, .refusesAloud = false};

}  // namespace qor::kin
