// Samples through the product frame, with their exact time derivatives.
#include "blocks/MC_COORD/geometry/frame.hpp"

#include <algorithm>

namespace qor {
namespace {

// How the n coordinates of a sample divide.
struct Layout {
    // Also the distance in the array from a coordinate's position to its velocity, and from there
    // to its acceleration.
    int n;
    int translations;
    int angles;
};

struct PointMotion {
    Vector3 position;
    Vector3 velocity;
    Vector3 acceleration;
};

struct Pose {
    PointMotion point;
    AngleMotion turn;
};

// A Pose with its angles turned into a matrix and angular velocities, the form in which carry can
// combine motions.
struct RigidMotion {
    PointMotion origin;
    RotationMotion axes;
};

enum class Way { ToMachine, ToProduct };

// Six coordinates with nLinear 3 give three translations and three angles; four give three and
// alpha alone; of eight, the last two belong to neither group and pass through unchanged.
Layout layoutOf(int n, int nLinear) {
    const int translations = std::clamp(std::min(nLinear, n), 0, kSpaceCoords);
    return {n, translations, std::clamp(n - translations, 0, kSpaceCoords)};
}

// The pointer is to the first wanted coordinate in the position block, not to the start of the
// sample. Motion must list its vectors as position, velocity, acceleration.
template <class Motion>
Motion loadMotion(const double* first, int n, int count) {
    const double* velocities = first + n;
    return {loadVector3(first, count), loadVector3(velocities, count), loadVector3(velocities + n, count)};
}

template <class Motion>
void storeMotion(const Motion& motion, double* first, int n, int count) {
    const auto& [positions, velocities, accelerations] = motion;
    storeVector3(positions, first, count);
    storeVector3(velocities, first + n, count);
    storeVector3(accelerations, first + n + n, count);
}

// From position 10, velocity 2 and acceleration 4, time 3 gives position 10 + 6 + 18 = 34 and
// velocity 14.
Pose poseAt(const ProductFrame& frame, double time) {
    const double halfSquare = time * time / 2;
    return {{frame.translation + time * frame.velocity + halfSquare * frame.acceleration,
             frame.velocity + time * frame.acceleration, frame.acceleration},
            {frame.angles + time * frame.angleRates + halfSquare * frame.angleAccelerations,
             frame.angleRates + time * frame.angleAccelerations, frame.angleAccelerations}};
}

// An acceleration counts even where both velocities are 0, since it already shows in the sample's
// accelerations at time 0.
bool isMoving(const ProductFrame& frame) {
    constexpr Vector3 kRest;
    return frame.velocity != kRest || frame.angleRates != kRest || frame.acceleration != kRest ||
           frame.angleAccelerations != kRest;
}

// The rates and accelerations must be free of tilt too, or the frame would tilt at a later time.
// The comparison is exact, and a frame that does not turn at all also passes.
bool turnsAboutZAlone(const ProductFrame& frame) {
    const auto isYaw = [](const Vector3& angles) { return angles.y == 0 && angles.z == 0; };
    return isYaw(frame.angles) && isYaw(frame.angleRates) && isYaw(frame.angleAccelerations);
}

// A point that is given in the moving frame, as the fixed frame sees it.
PointMotion carry(const RigidMotion& frame, const PointMotion& point) {
    const auto& [rotation, spin, spinRate] = frame.axes;
    const Vector3 arm = rotation * point.position;
    const Vector3 ownVelocity = rotation * point.velocity;
    const Vector3 swing = cross(spin, arm);
    // One cross product covers both the Coriolis and the centripetal part. For a resting point at
    // x = 3 and a spin of 2 about z, swing is 6 along y and the acceleration -12 along x.
    return {frame.origin.position + arm, frame.origin.velocity + ownVelocity + swing,
            frame.origin.acceleration + rotation * point.acceleration + cross(spin, 2 * ownVelocity + swing) +
                cross(spinRate, arm)};
}

// The body's own spin is first turned into the outer axes, where angular velocities add. The cross
// product is there because the frame's turning swings the axis of that spin round.
RotationMotion carry(const RotationMotion& frame, const RotationMotion& body) {
    const Vector3 ownSpin = frame.rotation * body.angularVelocity;
    return {
        frame.rotation * body.rotation, frame.angularVelocity + ownSpin,
        frame.angularAcceleration + frame.rotation * body.angularAcceleration + cross(frame.angularVelocity, ownSpin)};
}

// The fixed frame's axes as the moving frame sees them.
RotationMotion inverse(const RotationMotion& frame) {
    const Matrix3 back = transposed(frame.rotation);
    // The acceleration needs no further term: differentiating the turned-back velocity adds only
    // the cross product of the angular velocity with itself, which is 0.
    return {back, -(back * frame.angularVelocity), -(back * frame.angularAcceleration)};
}

// The differences are still along machine axes; convert turns them into the product's axes
// afterwards.
PointMotion relativeTo(const PointMotion& origin, const PointMotion& point) {
    return {point.position - origin.position, point.velocity - origin.velocity,
            point.acceleration - origin.acceleration};
}

// Alpha is the outermost rotation, so a turn about z simply adds to it.
AngleMotion addYaw(AngleMotion turn, const AngleMotion& frame, double sign) {
    // The sum is not reduced: an alpha of 7 under a yaw of 1 becomes 8, where turnBy would give
    // about 1.72.
    turn.angles.x += sign * frame.angles.x;
    turn.rates.x += sign * frame.rates.x;
    turn.accelerations.x += sign * frame.accelerations.x;
    return turn;
}

// With beta at 90 degrees either way, alpha comes out as the hint 0; takeNearestAngles can then
// choose a better one.
AngleMotion turnBy(const RotationMotion& axes, const AngleMotion& turn) {
    return mcRotationToAngles(Order::Acceleration, carry(axes, mcAnglesToRotation(Order::Acceleration, turn)), 0);
}

void convert(Way way, Layout layout, double time, const ProductFrame& frame, const double* in, double* out) {
    const auto [n, translations, angles] = layout;
    // From here on the work is done in place in out, which lets both samples share one array and
    // carries the coordinates beyond the angles across.
    if (out != in)
        std::copy_n(in, 3 * n, out);
    std::fill_n(out + n + n + n, n, 0.0);
    const bool moving = isMoving(frame);
    // A resting frame at the origin changes nothing, so the copied angles stay exactly as given,
    // whole turns included.
    if (!moving && frame.translation == Vector3{} && frame.angles == Vector3{})
        return;

    const Pose pose = poseAt(frame, time);
    // For a resting frame the derivatives are 0, which is what the lower order leaves in them.
    const RotationMotion forward = mcAnglesToRotation(moving ? Order::Acceleration : Order::Position, pose.turn);
    const RotationMotion axes = way == Way::ToMachine ? forward : inverse(forward);

    const auto point = loadMotion<PointMotion>(out, n, translations);
    // To the product, the origin is subtracted before the turn; to the machine, it is added after
    // it. The point was loaded into locals first, so storing over it does no harm.
    storeMotion(
        way == Way::ToMachine ? carry({pose.point, axes}, point) : carry({{}, axes}, relativeTo(pose.point, point)),
        out, n, translations);
    if (angles == 0)
        return;
    const auto turn = loadMotion<AngleMotion>(out + translations, n, angles);
    storeMotion(turnsAboutZAlone(frame) ? addYaw(turn, pose.turn, way == Way::ToMachine ? 1 : -1) : turnBy(axes, turn),
                out + translations, n, angles);
}

Matrix3 rotationOf(const Vector3& angles) {
    return mcAnglesToRotation(Order::Position, {angles, {}, {}}).rotation;
}

// Unit vectors that agree to a few dozen roundings.
constexpr double kRotationRounding = 1e-14;

// Matrices are compared rather than angles because near upright very different angles can mean
// almost the same rotation.
bool isSameToRounding(const Matrix3& a, const Matrix3& b) {
    const auto apart = [](const Vector3& u, const Vector3& v) {
        return std::max({std::abs(u.x - v.x), std::abs(u.y - v.y), std::abs(u.z - v.z)});
    };
    return std::max({apart(a.x, b.x), apart(a.y, b.y), apart(a.z, b.z)}) <= kRotationRounding;
}

// The same orientation and its motion, with beta on the other side of 90 degrees.
AngleMotion overThePole(AngleMotion turn) {
    constexpr double kHalfTurn = kFullTurn / 2;
    turn.angles = {turn.angles.x + kHalfTurn, kHalfTurn - turn.angles.y, turn.angles.z + kHalfTurn};
    // Beta now enters as half a turn minus itself, so its derivatives change sign. Alpha and gamma
    // only gain a constant and keep theirs.
    turn.rates.y = -turn.rates.y;
    turn.accelerations.y = -turn.accelerations.y;
    return turn;
}

// Each angle is shifted on its own. Whole turns alter neither the orientation nor the derivatives,
// so the rates stay.
AngleMotion turnedNearest(AngleMotion turn, const Vector3& reference) {
    const auto [alpha, beta, gamma] = turn.angles;
    turn.angles = {nearestTurn(alpha, reference.x), nearestTurn(beta, reference.y), nearestTurn(gamma, reference.z)};
    return turn;
}

}  // namespace

void mcPcsToMcs(int n, int nLinear, double time, const ProductFrame& frame, const double* pcs, double* mcs) {
    convert(Way::ToMachine, layoutOf(n, nLinear), time, frame, pcs, mcs);
}

// The result stands before the source in these parameters, so pcs is written and mcs read.
void mcMcsToPcs(int n, int nLinear, double time, const ProductFrame& frame, double* pcs, const double* mcs) {
    convert(Way::ToProduct, layoutOf(n, nLinear), time, frame, mcs, pcs);
}

void takeNearestAngles(int n, int nLinear, const ProductFrame& frame, const double* previous, double* sample) {
    // Such a frame's conversion only added to alpha, so there are no whole turns to recover.
    if (turnsAboutZAlone(frame))
        return;
    const Layout layout = layoutOf(n, nLinear);
    const Vector3 reference = loadVector3(previous + layout.translations, layout.angles);
    double* angles = sample + layout.translations;
    auto given = loadMotion<AngleMotion>(angles, n, layout.angles);
    // Upright, only the sum or the difference of alpha and gamma is fixed; the reference's alpha picks the pair. A
    // hair short of upright the rotation tells alpha only to rounding over cos beta, so where the reference's alpha
    // gives the same rotation to rounding, the angles go on from it.
    if (layout.angles == kSpaceCoords) {
        // The derivatives go through the rotation too, because another split between alpha and
        // gamma also needs other rates.
        const RotationMotion rotation = mcAnglesToRotation(Order::Acceleration, given);
        given = mcRotationToAngles(Order::Acceleration, rotation, reference.x);
        const AngleMotion kept = anglesWithAlpha(Order::Acceleration, rotation, reference.x);
        if (isSameToRounding(rotationOf(kept.angles), rotation.rotation))
            given = kept;
    }
    const AngleMotion thisSide = turnedNearest(given, reference);
    const AngleMotion otherSide = turnedNearest(overThePole(given), reference);
    // For a reference of (10, 95, 0) degrees, (180, 85, 180) lies about 248 away, but the same
    // orientation as (0, 95, 0) only 10, so beta passes 90 without a jump. With fewer than three
    // angles the other side could not be stored.
    const bool crosses =
        layout.angles == kSpaceCoords && length(otherSide.angles - reference) < length(thisSide.angles - reference);
    storeMotion(crosses ? otherSide : thisSide, angles, n, layout.angles);
}

// Only translation and angles are written. The frame's velocities and accelerations stay, so for a
// moving frame the match holds at frame time 0.
void placeFrame(int n, int nLinear, const double* mcs, const double* pcs, ProductFrame& frame) {
    const Layout layout = layoutOf(n, nLinear);
    const Vector3 machineAngles = loadVector3(mcs + layout.translations, layout.angles);
    const Vector3 productAngles = loadVector3(pcs + layout.translations, layout.angles);
    // This keeps whole turns: machine alpha 7 and product alpha 0.5 give 6.5. It is the exact
    // answer for equal tilts and otherwise the reference for choosing the turn.
    const double yaw = machineAngles.x - productAngles.x;

    // With equal tilts the frame turns about z alone; the matrix product would leave it tilted by rounding noise.
    if (machineAngles.y == productAngles.y && machineAngles.z == productAngles.z) {
        frame.angles = {yaw, 0, 0};
    } else {
        // The frame's rotation times the product's must give the machine's, so the product's is
        // undone on the right.
        const Matrix3 rotation = rotationOf(machineAngles) * transposed(rotationOf(productAngles));
        frame.angles = mcRotationToAngles(Order::Position, {rotation, {}, {}}, 0).angles;
        frame.angles.x = nearestTurn(frame.angles.x, yaw);
    }
    // This needs the angles set above. With a yaw of 90 degrees, product point (1, 0, 0) turns to
    // (0, 1, 0), so machine point (5, 5, 0) gives the translation (5, 4, 0).
    frame.translation =
        loadVector3(mcs, layout.translations) - rotationOf(frame.angles) * loadVector3(pcs, layout.translations);
}

}  // namespace qor
