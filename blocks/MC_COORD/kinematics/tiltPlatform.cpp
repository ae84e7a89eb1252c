// A platform on a ball joint, turned by three vertical lifts.
//
//       T o-----C-----o T      The platform turns about C = (0, 0, centreHeight) by R = Rx(alpha) Ry(beta) Rz(gamma).
//        /             \       A leg of fixed length joins each of its corners T to a carriage D below.
//     D o               o D    The carriages run on vertical lines through the corners of the base triangle, which
//       |               |      is turned by -120 degrees against the platform's.
//
// Axes: the heights of the three carriages. Machine: alpha, beta, gamma. Gravity acts along -z.
#include "blocks/MC_COORD/geometry/solver.hpp"
#include "blocks/MC_COORD/kinematics/model.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::kin {
namespace {

constexpr int kLegs = 3;

struct Geometry {
    double variant;
    double baseSide;
    double platformSide;
    double legLength;
    double centreHeight;
    double gammaOffset;  // machine units
    double unusedAxisUnits;
    double machineUnitsPerTurn;
    double carriageMass;
    double legMass;
    double unusedMass;
    double platformMass;
    double platformCentre[3];  // of mass, in the platform's frame
    double legCentreAlong;     // beyond the upper joint
    double legCentreAcross;
};

enum Machine { kAlpha, kBeta, kGamma };

using Jacobian = std::array<double, std::size_t{kLegs} * kLegs>;  // row by row

// The corners of a triangle of side 1. The lift of platform corner i stands at base corner i - 1.
constexpr double kInradius = std::numbers::sqrt3 / 6;
constexpr std::array<Vector3, kLegs> kCorners{{{kInradius, 0.5, 0}, {-2 * kInradius, 0, 0}, {kInradius, -0.5, 0}}};

constexpr double kHorizontalLeg = 1e-6;  // height over length
constexpr int kNewtonSteps = 8;
constexpr double kNewtonTolerance = 1e-8;

struct Leg {
    Vector3 lever;  // from the centre to the upper joint
    Vector3 span;   // from the carriage to the upper joint; z is NaN when the leg is too short to get there
};

struct Pose {
    Matrix3 rotation;
    Matrix3 turningAxes;  // about which alpha, beta and gamma turn the platform
    std::array<Leg, kLegs> legs;
};

inline Leg legAt(const Geometry& geometry, const Matrix3& rotation, int leg) {
    const Vector3 corner = geometry.platformSide * kCorners[leg];
    const Vector3 lever = corner.x * rotation.x + corner.y * rotation.y;
    const Vector3 across = lever - geometry.baseSide * kCorners[(leg + kLegs - 1) % kLegs];
    return {lever, {across.x, across.y, std::sqrt(square(geometry.legLength) - square(across.x) - square(across.y))}};
}

Pose poseAt(const Geometry& geometry, const Vector3& angles) {
    const double sinAlpha = std::sin(angles.x);
    const double cosAlpha = std::cos(angles.x);
    const double sinBeta = std::sin(angles.y);
    const double cosBeta = std::cos(angles.y);
    const double sinGamma = std::sin(angles.z);
    const double cosGamma = std::cos(angles.z);
    // The platform's axes before gamma turns it about its normal.
    const Vector3 ahead{cosBeta, sinAlpha * sinBeta, -cosAlpha * sinBeta};
    const Vector3 left{0, cosAlpha, sinAlpha};
    const Vector3 normal{sinBeta, -sinAlpha * cosBeta, cosAlpha * cosBeta};

    const Matrix3 rotation{cosGamma * ahead + sinGamma * left, cosGamma * left - sinGamma * ahead, normal};
    return {rotation,
            {{1, 0, 0}, left, normal},
            {legAt(geometry, rotation, 0), legAt(geometry, rotation, 1), legAt(geometry, rotation, 2)}};
}

bool spansAll(const Pose& pose) {
    return std::ranges::all_of(pose.legs, [](const Leg& leg) { return leg.span.z >= 0; });
}

bool hasHorizontalLeg(const Geometry& geometry, const Pose& pose) {
    const double lowest = kHorizontalLeg * std::abs(geometry.legLength);
    return std::ranges::any_of(pose.legs, [lowest](const Leg& leg) { return leg.span.z <= lowest; });
}

// How the height of a carriage changes with the place of its upper joint.
Vector3 liftGradient(const Leg& leg) {
    return {leg.span.x / leg.span.z, leg.span.y / leg.span.z, 1};
}

// The derivatives by alpha, beta and gamma of a quantity that has this gradient at a point of the platform.
inline Vector3 byAngles(const Pose& pose, const Vector3& lever, const Vector3& gradient) {
    return transposed(pose.turningAxes) * cross(lever, gradient);
}

// Virtual work: in every small turn of the platform the lifts supply what the potential energy gains.
int holdAgainstGravity(const Geometry& geometry, const Pose& pose, Result& out) {
    constexpr Vector3 kUp{0, 0, 1};
    Vector3 energyGain =
        geometry.platformMass * byAngles(pose, pose.rotation * loadVector3(geometry.platformCentre), kUp);
    Jacobian transposedJacobian{};
    for (int i = 0; i < kLegs; ++i) {
        const Leg& leg = pose.legs[i];
        const Vector3 outward{leg.span.x, leg.span.y, 0};
        const double width = length(outward);
        // The leg's centre of mass lies (along x height + across x width) / length above the upper joint.
        const double tilt = (width > 0 ? geometry.legCentreAcross / width : 0) - geometry.legCentreAlong / leg.span.z;
        const Vector3 lift = byAngles(pose, leg.lever, liftGradient(leg));
        energyGain = energyGain + geometry.carriageMass * lift +
                     geometry.legMass * byAngles(pose, leg.lever, kUp + tilt / geometry.legLength * outward);
        transposedJacobian[i] = lift.x;
        transposedJacobian[kLegs + i] = lift.y;
        transposedJacobian[2 * kLegs + i] = lift.z;
    }
    storeVector3(kGravity * energyGain, out.forces.data());
    const int code = mcSolveLinear(kLegs, kLegs, transposedJacobian.data(), out.forces.data(), out.forces.data());
    return isError(code) ? kErrNotReachable : kOk;
}

bool isValid(Parameters parameters) {
    return isUsableAngleUnit(geometryOf<Geometry>(parameters).machineUnitsPerTurn);
}

int toAxes(Parameters parameters, Order order, Memory& /*memory*/, const Coordinates& machine, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double machineUnits = unitsPerRadian(geometry.machineUnitsPerTurn);
    const Jet alpha = machine[kAlpha] / machineUnits;
    const Jet beta = machine[kBeta] / machineUnits;
    const Jet gamma = (machine[kGamma] + geometry.gammaOffset) / machineUnits;
    const Pose pose = poseAt(geometry, {alpha.value, beta.value, gamma.value});
    // A horizontal leg would move its carriage at an unbounded speed.
    if (!spansAll(pose) || (order >= Order::Velocity && hasHorizontalLeg(geometry, pose)))
        return kErrNotReachable;

    const Vector3 alphaSpin = alpha.rate * pose.turningAxes.x;
    const Vector3 betaSpin = beta.rate * pose.turningAxes.y;
    const Vector3 gammaSpin = gamma.rate * pose.turningAxes.z;
    const Vector3 spin = alphaSpin + betaSpin + gammaSpin;
    const Vector3 spinRate = pose.turningAxes * Vector3{alpha.acceleration, beta.acceleration, gamma.acceleration} +
                             cross(alphaSpin, betaSpin) + cross(alphaSpin + betaSpin, gammaSpin);
    for (int i = 0; i < kLegs; ++i) {
        const auto& [lever, span] = pose.legs[i];
        const Vector3 velocity = cross(spin, lever);
        const Vector3 acceleration = cross(spinRate, lever) + cross(spin, velocity);
        const Jet2 width{{span.x, velocity.x, acceleration.x}, {span.y, velocity.y, acceleration.y}};
        const Jet jointHeight{geometry.centreHeight + lever.z, velocity.z, acceleration.z};
        out.coordinates[i] = jointHeight - sqrt(square(geometry.legLength) - squaredLength(width));
    }
    return order < Order::Acceleration ? kOk : holdAgainstGravity(geometry, pose, out);
}

// Newton's iteration, always from machine coordinates 0. It gives positions only.
int toMachine(Parameters parameters, Order /*order*/, Memory& /*memory*/, const Coordinates& lifts, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double machineUnits = unitsPerRadian(geometry.machineUnitsPerTurn);
    Vector3 angles{0, 0, geometry.gammaOffset / machineUnits};
    std::array<double, kLegs> residuals{};
    for (int step = 0; step < kNewtonSteps; ++step) {
        const Pose pose = poseAt(geometry, angles);
        // Where the legs cannot even meet the level platform, there are no residuals to tell.
        if (!spansAll(pose) && step == 0)
            return kErrInvalidValue;
        if (!spansAll(pose))
            break;
        BLK_ASSERT(!hasHorizontalLeg(geometry, pose));
        // Each equation is multiplied by its leg's height, which spares the divisions of liftGradient.
        Jacobian jacobian{};
        std::array<double, kLegs> correction{};
        for (std::size_t i = 0; i < kLegs; ++i) {
            const Leg& leg = pose.legs[i];
            residuals[i] = lifts[i].value - (geometry.centreHeight + leg.lever.z - leg.span.z);
            storeVector3(byAngles(pose, leg.lever, leg.span), &jacobian[i * kLegs]);
            correction[i] = residuals[i] * leg.span.z;
        }
        if (const int code = mcSolveLinear(kLegs, kLegs, jacobian.data(), correction.data(), correction.data());
            isError(code))
            return code;
        angles = angles + loadVector3(correction.data());
        if (std::ranges::all_of(residuals, [](double residual) { return std::abs(residual) < kNewtonTolerance; })) {
            const Vector3 machine = machineUnits * angles;
            out.coordinates = {Jet{machine.x}, Jet{machine.y}, Jet{machine.z - geometry.gammaOffset}};
            return kOk;
        }
    }
    blkPrintf("\nKIN A->M: too much iteration (eps=%lg, %lg, %lg)\n", residuals[0], residuals[1], residuals[2]);
    return kErrInvalidValue;
}

}  // namespace

const Model kTiltPlatform{.n = kLegs, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine, .variant = 2};

}  // namespace qor::kin
