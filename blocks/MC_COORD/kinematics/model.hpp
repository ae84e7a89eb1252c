// What a machine geometry provides, and the one frame in which every transform call runs. No geometry knows the host.
#pragma once

#include <array>
#include <cstring>
#include <span>

#include "blocks/MC_COORD/geometry/kinTransform.hpp"
#include "blocks/MC_COORD/kinematics/jet.hpp"

namespace qor::kin {

constexpr int kMaxCoordinates = 6;

// The dialog parameters of a transform block, in their order.
using Parameters = std::span<const double>;

// Machine coordinates or axis values. Derivatives beyond a call's order come in as 0, and go out unread.
using Coordinates = std::array<Jet, kMaxCoordinates>;

struct Result {
    Coordinates coordinates{};
    std::array<double, kMaxCoordinates> forces{};  // of the axes, in a model that has them
};

constexpr int kUnknownConfiguration = -1;

// What picks one of the several axis positions that give the same pose, and one of the several poses that give the
// same axis positions.
struct Memory {
    std::array<double, kMaxCoordinates> axes{};  // where they last stood or were sent, in their own units
    int configuration = kUnknownConfiguration;   // the model's branch bits, as the axes last showed them
    double yaw = 0;                              // radians; stays while the pitch is at 90 degrees
    std::array<double, kMaxCoordinates> pose{};  // where the machine last stood or was sent, in the model's own terms
    bool knowsPose = false;                      // from the first such pose on
};

// A result that is not finite needs no test of its own: the frame answers it with kErrNotReachable.
using Conversion = int(Parameters parameters, Order order, Memory& memory, const Coordinates& in, Result& out);

struct Model {
    int n;  // as many machine coordinates as axes
    bool (*isValid)(Parameters parameters);
    Conversion* toAxes;
    Conversion* toMachine;
    int variant = 0;           // the value of parameter 0 that selects this model; 0 where a block has only one
    bool refusesAloud = true;  // a call with wrong counts or a wrong request prints the assertion message
};

extern const Model kPlanarArm;     // MC_SetKinTransform_LiftTilt, variant 1
extern const Model kTiltPlatform;  // MC_SetKinTransform_LiftTilt, variant 2
extern const Model kTeleBoom;
extern const Model kArm;
extern const Model kCableAbove;  // MC_SetKinTransform_Cable, variant 1
extern const Model kCableBelow;  // MC_SetKinTransform_Cable, variant 2
extern const Model kFiveBar;     // MC_SetKinTransform_2Dpara

// Answers a KinTransformFn call. A call that fails leaves out as it was.
int transform(const Model& model, Parameters parameters, Memory& memory, KinRequest request, int nCoords, int nAxes,
              const double* in, double* out);

// For the geometries

// The parameters as a record of doubles that names them in their order.
template <class Geometry>
Geometry geometryOf(Parameters parameters) {
    Geometry geometry;
    std::memcpy(&geometry, parameters.data(), sizeof geometry);
    return geometry;
}

constexpr double unitsPerRadian(double unitsPerTurn) {
    return unitsPerTurn / kFullTurn;
}

inline bool isUsableAngleUnit(double unitsPerTurn) {
    return std::abs(unitsPerRadian(unitsPerTurn)) > 1e-6;
}

// A joint takes the short way: its angle is shifted by whole turns to lie nearest to where it was.
inline Jet nearestTurn(Jet angle, double remembered) {
    angle.value = qor::nearestTurn(angle.value, remembered);
    return angle;
}

// A cosine up to this size counts as a stretched or folded arm; beyond it the point is out of reach.
constexpr double kReachTolerance = 1.000001;

// Such a cosine that rounding has put beyond 1, as that of the stretched or folded arm.
inline Jet withinReach(Jet cosine) {
    if (std::abs(cosine.value) > 1 && std::abs(cosine.value) <= kReachTolerance)
        cosine.value = cosine.value > 0 ? 1 : -1;
    return cosine;
}

// Nearer to a singular pose than this share of the machine's size, the axes' rates would be unbounded, and a motion
// that starts there would throw them. A request with velocities is refused there with kErrNotReachable.
constexpr double kSingularShare = 1e-6;

constexpr double kGravity = 9.81;

}  // namespace qor::kin
