// The motion that a profile table describes. Every table here must be well formed. This header knows no host.
#pragma once

#include "blocks/MC_SINGLE/profile/profileTable.hpp"

namespace qor {

struct ProfileScaling {
    double timeScale = 1;      // the profile runs this many times slower than its table
    double argumentScale = 1;  // on the profiled quantity
    double offset = 0;         // added to the profiled quantity
};

// How far a run has got, so that a step costs the same however long the table is.
struct ProfileCursor {
    int intervalIndex = 0;
    // The constants of integration. For points of velocity or acceleration they hold at the start of that interval,
    // otherwise at time 0.
    double positionOrigin = 0;
    double velocityOrigin = 0;
};

// The real time from the start of the profile to the end of its table.
inline double durationOf(const ProfileTable& table, const ProfileScaling& scaling) {
    return table.times.back() * scaling.timeScale;
}

// The cursor at time 0. Positions count from `basePosition`, where the velocity and acceleration kinds start;
// the acceleration kind also starts at `velocity`.
ProfileCursor startProfile(const ProfileTable& table, const ProfileScaling& scaling, double basePosition,
                           double velocity);

// The state at the real `time` since the start, which must not fall from call to call, but for times past the end.
// There the motion goes on at its end velocity.
KinematicState mcProfile_Evaluate(const ProfileTable& table, const ProfileScaling& scaling, ProfileCursor& cursor,
                                  double time, double stepTime);

struct ProfileEnds {
    KinematicState start;  // at position 0
    KinematicState end;
};

// What the commands around a profile need to know of it. `velocity` is where the acceleration kind starts.
ProfileEnds mcProfile_GetEndValues(const ProfileTable& table, const ProfileScaling& scaling, double velocity);

}  // namespace qor
