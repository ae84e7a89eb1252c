// What every planner and client knows of its group, and the tolerances that follow from it.
#pragma once

#include "blocks/MC_COORD/planning/sample.hpp"
#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// Axis, machine and product coordinates.
enum class CoordSystem { None, Acs, Mcs, Pcs };

struct GroupParameters {
    int nCoords = 0;
    int nAxes = 0;
    int nLinear = 0;  // the leading coordinates that are translations
    double groupMaxVelocity = 0;
    double groupMaxAcceleration = 0;  // also the deceleration
    double groupMaxJerk = 0;          // 0: no jerk limit
};

struct GroupSettings : GroupParameters {
    double groupStep = 0;
    double groupVelocityFactor = 1;  // overrides; no block of this library changes them
    double groupAccelerationFactor = 1;
    double groupJerkFactor = 1;
};

inline int coordinateCount(const GroupSettings& settings, CoordSystem system) {
    return system == CoordSystem::Acs ? settings.nAxes : settings.nCoords;
}

inline double velocityTolerance(const GroupSettings& settings) {
    return kRelativeTolerance * settings.groupMaxVelocity;
}

inline double accelerationTolerance(const GroupSettings& settings) {
    return kRelativeTolerance * settings.groupMaxAcceleration;
}

inline double jerkTolerance(const GroupSettings& settings) {
    return accelerationTolerance(settings) / settings.groupStep;
}

inline bool hasJerkLimit(const GroupSettings& settings) {
    return settings.groupMaxJerk > jerkTolerance(settings);
}

// The position scale of a path: the way of a thousand steps at full speed.
inline double pathRange(const GroupSettings& settings) {
    return 1000 * settings.groupStep * settings.groupMaxVelocity;
}

// A shorter way is none.
inline double distanceFloor(const GroupSettings& settings) {
    return kRelativeTolerance * pathRange(settings);
}

inline bool isAtRest(const GroupSettings& settings, const Sample& sample) {
    return speedOf(sample) < velocityTolerance(settings);
}

}  // namespace qor
