// Following a reference that may change in every step. Each function takes the present set-point and answers the
// next one. A jerk limit needs amax = dmax. This header knows no host.
#pragma once

#include <array>

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// What a track under a jerk limit has learnt of its target's swing about a centre: a jerk-limited set-point that chases
// a swing it cannot follow lags it by nearly a quarter of its period, so it aims at the part of the swing that its
// limits carry, in phase.
struct Swing {
    int stepsKnown = 0;                   // in a row, in which the differences below held, up to 4
    std::array<double, 4> differences{};  // of the target a step earlier: itself (of a velocity), its first to third
    double need = 0;   // the largest of the swing's velocity, acceleration and jerk, in units of the limits
    double share = 1;  // of the swing that the aim keeps
    int aimsKnown = 0;
    std::array<double, 2> aimOffsets{};  // of the aims of the steps before from their targets, the newer first
};

// What a position track carries from one step to the next about a target that outruns its limits.
struct Chase {
    double outrunDirection = 0;  // of the target's velocity or acceleration where that outran the limits, else 0
    int outrunSteps = 0;         // in a row, the same way
    double calmTime = 0;         // for which the target has kept the limits, up to the time that ends a pursuit
    bool isPursuing = false;     // after such a target, which the set-point has not yet come near
    Swing swing;
};

struct TrackStep {
    KinematicState next;
    bool inTrack = false;  // the set-point lies on the reference
    Chase chase;           // to be handed to the next step in TrackPast
};

// What came before `now`, in the frame of its position. The set-points that are not known are taken from the motion
// at `now`, and targets that are not known as standing where the present one stands.
struct TrackPast {
    int setpointsKnown = 0;
    std::array<double, 2> setpoints{};  // of the steps before, the newer first
    int targetsKnown = 0;
    std::array<double, 2> targets{};  // the target positions of the steps before, the newer first
    Chase chase;                      // what the step before answered
};

// How the braking distance to a moving target is measured.
enum class Pursuit {
    OnTheGround,       // as if the target stood still, so the set-point may stay behind it
    RelativeToTarget,  // the set-point catches a target of constant velocity
};

// Goes onto `target` where the set-points, differenced once, twice and three times, then keep the limits, else steers
// so that it arrives there with `targetVelocity`. Both hold for the end of the step, and the target is taken to go on
// with `targetAcceleration`.
TrackStep trackPosition(const KinematicState& now, const TrackPast& past, double target, double targetVelocity,
                        const MoveLimits& limits, Pursuit pursuit = Pursuit::OnTheGround,
                        double targetAcceleration = 0);

// Goes onto the velocity `target`, which must lie within vmax, where the set-points then keep the limits, else ramps
// toward it.
TrackStep trackVelocity(const KinematicState& now, const TrackPast& past, double target, double targetAcceleration,
                        const MoveLimits& limits);

KinematicState brakeToRest(const KinematicState& now, const MoveLimits& limits);

// The limits for a motion that the track finds with an acceleration which its own jerk cannot take back before the
// velocity passes vmax, as another block's stop or move may leave it at a take-over: the least jerk that keeps vmax,
// up to `outerJerk`, the most that the axes bear (kEndless where they bear any).
MoveLimits keepingVelocity(const KinematicState& now, MoveLimits limits, double outerJerk);

// How far in the positive direction the motion may get if it speeds up for one more step and then brakes.
double stoppingReach(const KinematicState& now, const MoveLimits& limits);

}  // namespace qor
