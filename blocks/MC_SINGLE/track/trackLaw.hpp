// Following a reference that may change in every step. Each function takes the present set-point and answers the
// next one. A jerk limit needs amax = dmax. This header knows no host.
#pragma once

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

struct TrackStep {
    KinematicState next;
    bool inTrack = false;  // the set-point lies on the reference
};

// How the braking distance to a moving target is measured.
enum class Pursuit {
    OnTheGround,       // as if the target stood still, so the set-point may stay behind it
    RelativeToTarget,  // the set-point catches a target of constant velocity
};

// Goes onto `target` if one step can, else steers so that it arrives there with `targetVelocity`. Both hold for the end
// of the step, and the target is taken to go on with `targetAcceleration`.
TrackStep trackPosition(const KinematicState& now, double target, double targetVelocity, const MoveLimits& limits,
                        Pursuit pursuit = Pursuit::OnTheGround, double targetAcceleration = 0);

// Goes onto the velocity `target`, which must lie within vmax, if one step can, else ramps toward it.
TrackStep trackVelocity(const KinematicState& now, double target, double targetAcceleration, const MoveLimits& limits);

KinematicState brakeToRest(const KinematicState& now, const MoveLimits& limits);

// How far in the positive direction the motion may get if it speeds up for one more step and then brakes.
double stoppingReach(const KinematicState& now, const MoveLimits& limits);

}  // namespace qor
