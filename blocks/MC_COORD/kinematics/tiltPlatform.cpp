// A platform on a ball joint, turned by three vertical lifts.
//
//       T o-----C-----o T      The platform turns about C = (0, 0, centreHeight) by R = Rx(alpha) Ry(beta) Rz(gamma).
//        /             \       A leg of fixed length joins each of its corners T to a carriage D below.
//     D o               o D    The carriages run on vertical lines through the corners of the base triangle, which
//       |               |      is turned by -120 degrees against the platform's.
//
// Axes: the heights of the three carriages. Machine: alpha, beta, gamma. Gravity acts along -z.
#include "blocks/MC_COORD/geometry/rotation.hpp"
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

double liftOf(const Geometry& geometry, const Leg& leg) {
    return geometry.centreHeight + leg.lever.z - leg.span.z;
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

// The lifts may give the platform several poses; it stands in the one into which it moved. In radians, gamma with the
// offset, so that the memory stays the platform's own when the offset changes.
void rememberPose(const Vector3& angles, Memory& memory) {
    storeVector3(angles, memory.pose.data());
    memory.knowsPose = true;
}

bool isValid(Parameters parameters) {
    return isUsableAngleUnit(geometryOf<Geometry>(parameters).machineUnitsPerTurn);
}

int toAxes(Parameters parameters, Order order, Memory& memory, const Coordinates& machine, Result& out) {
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
    if (order >= Order::Acceleration)
        if (const int code = holdAgainstGravity(geometry, pose, out); isError(code))
            return code;
    // A set-point is where the platform goes; a bare position is a target that it may never reach.
    if (order >= Order::Velocity)
        rememberPose({alpha.value, beta.value, gamma.value}, memory);
    return kOk;
}

using Lifts = std::array<double, kLegs>;

// Newton's iteration from the given angles toward the lifts. On kOk the angles give them within the tolerance; the
// residuals are those of the last step. kErrInvalidValue where the iteration leaves the legs' reach or does not settle.
int settle(const Geometry& geometry, const Lifts& lifts, double tolerance, Vector3& angles, Lifts& residuals) {
    for (int step = 0; step < kNewtonSteps; ++step) {
        const Pose pose = poseAt(geometry, angles);
        if (!spansAll(pose))
            return kErrInvalidValue;
        BLK_ASSERT(!hasHorizontalLeg(geometry, pose));
        // Each equation is multiplied by its leg's height, which spares the divisions of liftGradient.
        Jacobian jacobian{};
        Lifts correction{};
        for (std::size_t i = 0; i < kLegs; ++i) {
            const Leg& leg = pose.legs[i];
            residuals[i] = lifts[i] - liftOf(geometry, leg);
            storeVector3(byAngles(pose, leg.lever, leg.span), &jacobian[i * kLegs]);
            correction[i] = residuals[i] * leg.span.z;
        }
        if (const int code = mcSolveLinear(kLegs, kLegs, jacobian.data(), correction.data(), correction.data());
            isError(code))
            return code;
        angles = angles + loadVector3(correction.data());
        if (std::ranges::all_of(residuals, [tolerance](double residual) { return std::abs(residual) < tolerance; }))
            return kOk;
    }
    return kErrInvalidValue;
}

// Where every leg reaches the level platform, and none lies flat. Level, the lifts hardly tell how far the platform
// is turned about its normal, so the turns are tried nearest to the given one first.
bool findLevelStart(const Geometry& geometry, Vector3& angles) {
    constexpr int kTurnsTried = 64;
    const double turn = angles.z;
    // At 0, +1, -1, +2, -2, ... steps from the given turn.
    for (int k = 1; k <= kTurnsTried; ++k) {
        const int steps = k % 2 == 0 ? k / 2 : -(k / 2);
        angles = {0, 0, turn + steps * (kFullTurn / kTurnsTried)};
        const Pose pose = poseAt(geometry, angles);
        if (spansAll(pose) && !hasHorizontalLeg(geometry, pose))
            return true;
    }
    return false;
}

Lifts liftsAt(const Geometry& geometry, const Vector3& angles) {
    const Pose pose = poseAt(geometry, angles);
    return {liftOf(geometry, pose.legs[0]), liftOf(geometry, pose.legs[1]), liftOf(geometry, pose.legs[2])};
}

// Where Newton's iteration from a start misses the lifts (a large tilt, or the start beside a pose at which the lifts
// do not tell the turn), the lifts are reached by a walk from those of the start, each stage a short iteration from
// where the last one settled, halved where it does not, and no longer than the given share of the way. Where it fails,
// the remainder tells how far it came.
int walkFrom(const Geometry& geometry, const Lifts& lifts, double longestStage, Vector3& angles, Lifts& remainder) {
    constexpr double kShortestStage = 1.0 / 256;  // of the longest
    constexpr int kMostStages = 64;
    const Lifts from = liftsAt(geometry, angles);
    const double passing = kNewtonTolerance * 100 * std::max(1.0, std::abs(geometry.legLength));
    double reached = 0;
    double stage = longestStage;
    for (int tries = 0; tries < kMostStages && reached < 1; ++tries) {
        const double toward = std::min(1.0, reached + stage);
        Lifts goal{};
        for (int i = 0; i < kLegs; ++i)
            goal[i] = toward == 1 ? lifts[i] : from[i] + toward * (lifts[i] - from[i]);
        Vector3 tried = angles;
        Lifts residuals{};
        if (settle(geometry, goal, toward == 1 ? kNewtonTolerance : passing, tried, residuals) == kOk) {
            angles = tried;
            reached = toward;
            stage = std::min(longestStage, 2 * stage);
        } else if ((stage /= 2) < kShortestStage * longestStage) {
            break;
        }
    }
    const Lifts standing = liftsAt(geometry, angles);
    for (int i = 0; i < kLegs; ++i)
        remainder[i] = lifts[i] - standing[i];
    return reached == 1 ? kOk : kErrInvalidValue;
}

using Settle = int (*)(const Geometry& geometry, const Lifts& lifts, Vector3& angles);

int settleOnLifts(const Geometry& geometry, const Lifts& lifts, Vector3& angles) {
    Lifts residuals{};
    return settle(geometry, lifts, kNewtonTolerance, angles, residuals);
}

// Rx(alpha) Ry(beta) Rz(gamma) is Rx(alpha + pi) Ry(pi - beta) Rz(gamma + pi): the same platform, tilted by less than a
// quarter turn about either axis.
Vector3 withinAQuarterTurn(Vector3 angles) {
    constexpr double kHalfTurn = kFullTurn / 2;
    angles.x = std::remainder(angles.x, kFullTurn);
    angles.y = std::remainder(angles.y, kFullTurn);
    if (std::abs(angles.y) > kHalfTurn / 2)
        angles = {std::remainder(angles.x + kHalfTurn, kFullTurn), std::copysign(kHalfTurn, angles.y) - angles.y,
                  angles.z + kHalfTurn};
    return angles;
}

// Newton's iteration on the squares of the legs' lengths, which stay smooth where a leg stands nearly flat: there the
// lifts are so steep in the platform's tilt that Newton's steps on them leave the legs' reach. Its answer may put a
// carriage above its corner, which no lift can, so Newton's steps on the lifts finish it.
int settleOnLegLengths(const Geometry& geometry, const Lifts& lifts, Vector3& angles) {
    constexpr int kSteps = 16;
    const double tolerance = kNewtonTolerance * std::abs(geometry.legLength);
    for (int step = 0; step < kSteps; ++step) {
        const Pose pose = poseAt(geometry, angles);
        Jacobian jacobian{};
        Lifts correction{};
        bool hasSettled = true;
        for (std::size_t i = 0; i < kLegs; ++i) {
            const Leg& leg = pose.legs[i];
            const Vector3 span{leg.span.x, leg.span.y, geometry.centreHeight + leg.lever.z - lifts[i]};
            const double excess = dot(span, span) - square(geometry.legLength);
            storeVector3(byAngles(pose, leg.lever, span), &jacobian[i * kLegs]);
            correction[i] = -excess / 2;
            hasSettled = hasSettled && std::abs(excess) < tolerance;
        }
        if (hasSettled) {
            angles = withinAQuarterTurn(angles);
            return settleOnLifts(geometry, lifts, angles);
        }
        if (const int code = mcSolveLinear(kLegs, kLegs, jacobian.data(), correction.data(), correction.data());
            isError(code))
            return code;
        angles = angles + loadVector3(correction.data());
    }
    return kErrInvalidValue;
}

// How far the lifts of a pose miss the given ones, squared; NaN where a leg cannot reach its corner or lies flat.
double squaredMiss(const Geometry& geometry, const Lifts& lifts, const Vector3& angles) {
    const Pose pose = poseAt(geometry, angles);
    if (!spansAll(pose) || hasHorizontalLeg(geometry, pose))
        return std::numeric_limits<double>::quiet_NaN();
    double miss = 0;
    for (int i = 0; i < kLegs; ++i)
        miss += square(lifts[i] - liftOf(geometry, pose.legs[i]));
    return miss;
}

// Newton's iteration whose step is halved until it stays within the legs' reach and brings the lifts nearer: beside a
// leg that stands nearly flat the whole step overshoots its reach.
int settleWithinReach(const Geometry& geometry, const Lifts& lifts, Vector3& angles) {
    constexpr int kSteps = 40;
    constexpr int kHalvings = 40;
    for (int step = 0; step < kSteps; ++step) {
        const Pose pose = poseAt(geometry, angles);
        Jacobian jacobian{};
        Lifts correction{};
        double miss = 0;
        bool hasSettled = true;
        for (std::size_t i = 0; i < kLegs; ++i) {
            const Leg& leg = pose.legs[i];
            const double residual = lifts[i] - liftOf(geometry, leg);
            storeVector3(byAngles(pose, leg.lever, leg.span), &jacobian[i * kLegs]);
            correction[i] = residual * leg.span.z;
            miss += square(residual);
            hasSettled = hasSettled && std::abs(residual) < kNewtonTolerance;
        }
        if (hasSettled) {
            angles = withinAQuarterTurn(angles);
            return kOk;
        }
        if (const int code = mcSolveLinear(kLegs, kLegs, jacobian.data(), correction.data(), correction.data());
            isError(code))
            return code;
        double share = 1;
        int halvings = 0;
        while (!(squaredMiss(geometry, lifts, angles + share * loadVector3(correction.data())) < miss))
            if (++halvings == kHalvings)
                return kErrInvalidValue;
            else
                share /= 2;
        angles = angles + share * loadVector3(correction.data());
    }
    return kErrInvalidValue;
}

// Where even the walk meets a pose at which the lifts turn back, the iteration from tilted starts too, at the given
// number of turns nearest to the level start first.
int settleFromTiltedStarts(const Geometry& geometry, const Lifts& lifts, Settle settleFrom, int turns,
                           Vector3& angles) {
    constexpr double kTilts[] = {0, 0.3, -0.3};
    constexpr int kTurnsApart = 4;
    const double turn = angles.z;
    for (const double alpha : kTilts)
        for (const double beta : kTilts)
            for (int k = 1; k <= turns; ++k) {
                const int steps = k % 2 == 0 ? k / 2 : -(k / 2);
                Vector3 tried{alpha, beta, turn + steps * (kFullTurn / kTurnsApart)};
                const Pose start = poseAt(geometry, tried);
                if (!spansAll(start) || hasHorizontalLeg(geometry, start))
                    continue;
                if (settleFrom(geometry, lifts, tried) == kOk) {
                    angles = tried;
                    return kOk;
                }
            }
    return kErrInvalidValue;
}

// The corners of the platform, each on its circle: the points at the corners' distance from the centre and a leg's
// length from its carriage. With one corner at an angle on its circle, the next lies a third of a turn from it about
// the centre, which puts it at one of at most two points of its own circle, and the last is where the centroid puts
// it. The platform stands where the last corner's lift is the given one: a root in the one angle, which a sweep of the
// circle finds wherever that lift passes it, whatever pose an iteration would start from. Beside a leg that stands
// nearly flat, the circle of its corner also passes the pose in which the carriage stands just above it, close to the
// true one, so each leg in turn is the last, and the lowest one finds it.
struct CornerCircle {
    Vector3 centre;
    Vector3 across;  // two radii of the circle, at right angles
    Vector3 along;
};

struct Sweep {
    Vector3 centre;  // of the platform's rotation
    double cornerDistance;
    double legLength;
    std::array<CornerCircle, kLegs> circles;
    std::array<Vector3, kLegs> carriages;
};

using Corners = std::array<Vector3, kLegs>;

bool sweepOf(const Geometry& geometry, const Lifts& lifts, Sweep& sweep) {
    sweep.centre = {0, 0, geometry.centreHeight};
    sweep.cornerDistance = std::abs(geometry.platformSide) / std::numbers::sqrt3;
    sweep.legLength = std::abs(geometry.legLength);
    for (int i = 0; i < kLegs; ++i) {
        const Vector3 base = geometry.baseSide * kCorners[(i + kLegs - 1) % kLegs];
        sweep.carriages[i] = {base.x, base.y, lifts[i]};
        const Vector3 toCarriage = sweep.carriages[i] - sweep.centre;
        const double distance = length(toCarriage);
        if (!(distance > 0))
            return false;
        const Vector3 axis = toCarriage / distance;
        const double towards =
            (square(sweep.cornerDistance) - square(sweep.legLength) + square(distance)) / (2 * distance);
        const double radius = std::sqrt(square(sweep.cornerDistance) - square(towards));
        if (!(radius >= 0))
            return false;
        const Vector3 helper = std::abs(axis.x) < 0.6 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
        const Vector3 across = cross(axis, helper);
        const Vector3 first = across / length(across);
        sweep.circles[i] = {sweep.centre + towards * axis, radius * first, radius * cross(axis, first)};
    }
    return true;
}

Vector3 onCircle(const CornerCircle& circle, double angle) {
    return circle.centre + std::cos(angle) * circle.across + std::sin(angle) * circle.along;
}

// How far the last corner's lift lies above the given one, with the first corner at its angle and the next at one
// of its two places; NaN where the next one's circle does not come a third of a turn from the first, or the last
// leg cannot reach its corner.
double liftMissOfLast(const Sweep& sweep, int first, double angle, double side, Corners& corners) {
    const int next = (first + 1) % kLegs;
    const int last = (first + 2) % kLegs;
    corners[first] = onCircle(sweep.circles[first], angle);
    const Vector3 lever = corners[first] - sweep.centre;
    const CornerCircle& circle = sweep.circles[next];
    const double cosine = dot(circle.across, lever);
    const double sine = dot(circle.along, lever);
    const double wanted = -square(sweep.cornerDistance) / 2 - dot(circle.centre - sweep.centre, lever);
    const double amplitude = std::hypot(cosine, sine);
    if (!(std::abs(wanted) <= amplitude))
        return std::numeric_limits<double>::quiet_NaN();
    corners[next] = onCircle(circle, std::atan2(sine, cosine) + side * std::acos(wanted / amplitude));
    corners[last] = 3 * sweep.centre - corners[first] - corners[next];
    const Vector3 leg = corners[last] - sweep.carriages[last];
    const double rise = std::sqrt(square(sweep.legLength) - square(leg.x) - square(leg.y));
    return corners[last].z - rise - sweep.carriages[last].z;
}

// The angles of R = Rx(alpha) Ry(beta) Rz(gamma) that carries the platform's corners to these, tilted by less than a
// quarter turn.
Vector3 anglesOfCorners(const Sweep& sweep, const Corners& corners) {
    const Vector3 ahead = (sweep.centre - corners[1]) / sweep.cornerDistance;
    const Vector3 side = corners[0] - corners[2];
    const Vector3 left = side / length(side);
    const Vector3 normal = cross(ahead, left);
    return {std::atan2(-normal.y, normal.z), std::asin(std::clamp(normal.x, -1.0, 1.0)), std::atan2(-left.x, ahead.x)};
}

// Of all the poses that give the lifts, the least tilted, finished by Newton's steps; none where the sweep finds none.
int sweepForPose(const Geometry& geometry, const Lifts& lifts, Vector3& angles) {
    constexpr int kSamples = 720;
    constexpr int kHalvings = 60;
    Sweep sweep{};
    if (!sweepOf(geometry, lifts, sweep))
        return kErrInvalidValue;
    bool found = false;
    double leastTilt = std::numeric_limits<double>::infinity();
    Corners corners{};
    for (int first = 0; first < kLegs; ++first)
        for (const double side : {1.0, -1.0}) {
            double before = liftMissOfLast(sweep, first, 0, side, corners);
            for (int k = 1; k <= kSamples; ++k) {
                double low = (k - 1) * kFullTurn / kSamples;
                double high = k * kFullTurn / kSamples;
                const double lowMiss = before;
                before = liftMissOfLast(sweep, first, high, side, corners);
                if (!((lowMiss < 0 && before >= 0) || (lowMiss > 0 && before <= 0)))
                    continue;
                for (int halving = 0; halving < kHalvings; ++halving) {
                    const double middle = (low + high) / 2;
                    const double miss = liftMissOfLast(sweep, first, middle, side, corners);
                    ((miss < 0) == (lowMiss < 0) ? low : high) = middle;
                }
                if (std::isnan(liftMissOfLast(sweep, first, (low + high) / 2, side, corners)))
                    continue;
                Vector3 tried = anglesOfCorners(sweep, corners);
                if (settleOnLifts(geometry, lifts, tried) != kOk)
                    continue;
                tried = withinAQuarterTurn(tried);
                const double tilt = std::max(std::abs(tried.x), std::abs(tried.y));
                if (tilt < leastTilt) {
                    leastTilt = tilt;
                    angles = tried;
                    found = true;
                }
            }
        }
    return found ? kOk : kErrInvalidValue;
}

// Whether the platform stands in this pose, to the rounding of its lifts.
constexpr double kRoundingOfLifts = 64 * std::numeric_limits<double>::epsilon();  // of the machine's size

bool standsAt(const Geometry& geometry, const Lifts& lifts, const Vector3& angles) {
    const Lifts standing = liftsAt(geometry, angles);
    for (int i = 0; i < kLegs; ++i) {
        const double size = std::abs(geometry.centreHeight) + std::abs(geometry.platformSide) +
                            std::abs(geometry.legLength) + std::abs(lifts[i]);
        if (!(std::abs(lifts[i] - standing[i]) <= kRoundingOfLifts * size))
            return false;
    }
    return true;
}

// From the pose in which the platform stood, the lifts are followed on the branch on which it stands: by Newton's steps
// where they have moved by a step's way, which do not cross a fold of the lifts, and by a walk of short stages where
// they have moved far. A machine at rest shows where it stands, also where its lifts hardly tell its pose.
int continueFrom(const Geometry& geometry, const Lifts& lifts, const Vector3& stood, Vector3& angles) {
    constexpr double kLongestWay = 0.05;  // of a stage, against the legs' length
    angles = stood;
    if (standsAt(geometry, lifts, angles))
        return kOk;
    const Lifts from = liftsAt(geometry, stood);
    double way = 0;
    for (int i = 0; i < kLegs; ++i)
        way = std::max(way, std::abs(lifts[i] - from[i]));
    const double longestStage = std::min(1.0, kLongestWay * std::abs(geometry.legLength) / way);
    Lifts remainder{};
    if (walkFrom(geometry, lifts, longestStage, angles, remainder) != kOk)
        return kErrInvalidValue;
    angles.z = qor::nearestTurn(angles.z, stood.z);
    return kOk;
}

// Newton's iteration from machine coordinates 0, and where it fails, the walk.
int findFromLevel(const Geometry& geometry, const Lifts& lifts, double machineUnits, Vector3& angles) {
    const Vector3 level{0, 0, geometry.gammaOffset / machineUnits};
    angles = level;
    Lifts residuals{};
    const int code = settle(geometry, lifts, kNewtonTolerance, angles, residuals);
    if (code != kOk) {
        angles = level;
        // Where the legs cannot even meet the level platform at any turn, there are no residuals to tell.
        if (!findLevelStart(geometry, angles))
            return kErrInvalidValue;
        const Vector3 start = angles;
        const auto fromTiltedStarts = [&](Settle settleFrom, int turns) {
            angles = start;
            return settleFromTiltedStarts(geometry, lifts, settleFrom, turns, angles) == kOk;
        };
        // Beside a leg that stands nearly flat the starts at the level start's own turn suffice.
        if (walkFrom(geometry, lifts, 1, angles, residuals) != kOk && !fromTiltedStarts(settleOnLifts, 4) &&
            !fromTiltedStarts(settleOnLegLengths, 1) && !fromTiltedStarts(settleWithinReach, 4) &&
            sweepForPose(geometry, lifts, angles) != kOk) {
            if (code == kErrInvalidValue)
                blkPrintf("\nKIN A->M: too much iteration (eps=%lg, %lg, %lg)\n", residuals[0], residuals[1],
                          residuals[2]);
            return code;
        }
    }
    // A whole turn of the platform gives the same lifts; the pose is the one within half a turn of the start.
    angles.z = qor::nearestTurn(angles.z, level.z);
    return kOk;
}

// The pose on the branch that the platform stands on, found from where it stood before; before the first pose, and
// where its lifts have left that branch, from machine coordinates 0. It gives positions only.
int toMachine(Parameters parameters, Order /*order*/, Memory& memory, const Coordinates& axes, Result& out) {
    const auto geometry = geometryOf<Geometry>(parameters);
    const double machineUnits = unitsPerRadian(geometry.machineUnitsPerTurn);
    const Lifts lifts{axes[0].value, axes[1].value, axes[2].value};
    Vector3 angles{};
    if (!memory.knowsPose || continueFrom(geometry, lifts, loadVector3(memory.pose.data()), angles) != kOk)
        if (const int code = findFromLevel(geometry, lifts, machineUnits, angles); code != kOk)
            return code;
    rememberPose(angles, memory);
    const Vector3 machine = machineUnits * angles;
    out.coordinates = {Jet{machine.x}, Jet{machine.y}, Jet{machine.z - geometry.gammaOffset}};
    return kOk;
}

}  // namespace

const Model kTiltPlatform{.n = kLegs, .isValid = isValid, .toAxes = toAxes, .toMachine = toMachine, .variant = 2};

}  // namespace qor::kin
