// The search for an axis's reference point, and the way back onto a switch's edge. This header knows no host.
#pragma once

#include <optional>

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

enum class HomingTarget { HomeSwitch, LimitSwitch, Block };

struct SearchSettings {
    double direction;  // 1 or -1: the way in which the target must be met
    double velocity;
    double torqueLimit;  // tells that the axis has run against the block
};

struct HomingSensors {
    bool negativeLimit;
    bool home;
    bool positiveLimit;
    double torque;
};

struct HomingSearch {
    HomingTarget target = HomingTarget::HomeSwitch;
    double heading = 0;                       // 1 or -1; 0 before the first step
    bool crossing = false;                    // on the home switch, which it has met from the wrong side
    std::optional<double> heldVelocity = {};  // the switch is crossed at the velocity at which it was met
};

enum class SearchResult {
    GoesOn,
    AtEdge,
    AtBlock,
    SwitchesContradict,  // they send the search back and forth within one step
};

// Reads the sensors once. The axis moves at `velocity` and is planned to reach `nextVelocity` in the next step.
SearchResult advanceSearch(HomingSearch& search, const SearchSettings& settings, const HomingSensors& sensors,
                           double velocity, double nextVelocity);

// The state `time` after `now`, on a ramp to the search's velocity and then at that velocity.
KinematicState searchMotion(const HomingSearch& search, const SearchSettings& settings, const KinematicState& now,
                            double acceleration, double time);

// The axis meets the edge at a velocity v. It brakes through rest to -v/sqrt(2) and from there to rest again, which
// covers the same way in both directions and so ends on the edge.
struct FinalApproach {
    double edge = 0;
    double edgeVelocity = 0;
    double acceleration = 0;  // of the return, which has the sign of edgeVelocity
    double returnTime = 0;    // since the edge: the axis starts to brake its way back
    double endTime = 0;
};

FinalApproach planFinalApproach(const KinematicState& atEdge, double acceleration);
KinematicState evaluateFinalApproach(const FinalApproach& approach, double time);

}  // namespace qor
