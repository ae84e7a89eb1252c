// The rules of the homing search and its motions.
#include "blocks/MC_SINGLE/home/homingSearch.hpp"

#include <cmath>
#include <numbers>

#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// Decides step by step which way a homing search moves and when it has met its target, and
// computes the states of that motion. advanceSearch() asks the rule for its target,
// seekHomeSwitch() or seekLimitSwitch(), and carries the Decision out on the HomingSearch, which
// searchMotion() then reads. A switch's edge counts when it is met in the demanded direction; from
// there planFinalApproach() and evaluateFinalApproach() lead back onto it.
constexpr double kSlowestCrossing = 0.01;  // of the search velocity

enum class Decision { GoOn, Turn, Cross, Edge };

bool limitSwitchToward(const HomingSensors& sensors, double direction) {
    return direction > 0 ? sensors.positiveLimit : sensors.negativeLimit;
}

// `approaching`: a switch that is active now has just been met in the demanded direction, so this is its edge.
Decision seekHomeSwitch(const HomingSearch& search, const SearchSettings& settings, const HomingSensors& sensors,
                        bool approaching) {
    if (search.crossing)
        return sensors.home ? Decision::GoOn : Decision::Turn;
    if (limitSwitchToward(sensors, search.heading))
        return Decision::Turn;
    if (!sensors.home)
        return Decision::GoOn;
    if (search.heading != settings.direction)
        return Decision::Cross;
    // A search that starts on the switch has not seen its edge. It turns, which the next round
    // answers with Cross, leaves the switch and comes back to meet it.
    return approaching ? Decision::Edge : Decision::Turn;
}

Decision seekLimitSwitch(const HomingSearch& search, const SearchSettings& settings, const HomingSensors& sensors,
                         bool approaching) {
    const bool hasLeftSwitch = search.heading != settings.direction && !limitSwitchToward(sensors, settings.direction);
    if (hasLeftSwitch)
        return Decision::Turn;
    if (!limitSwitchToward(sensors, search.heading))
        return Decision::GoOn;
    return approaching ? Decision::Edge : Decision::Turn;
}

void startCrossing(HomingSearch& search, const SearchSettings& settings, double nextVelocity) {
    search.crossing = true;
    // With a search velocity of 10 and heading -1, a next velocity of -3 is held, while -0.05 or 4
    // is not and searchMotion() takes -10. An axis that held almost 0 would hardly get off the
    // switch.
    if (search.heading * nextVelocity > kSlowestCrossing * settings.velocity)
        search.heldVelocity = nextVelocity;
}

}  // namespace

SearchResult advanceSearch(HomingSearch& search, const SearchSettings& settings, const HomingSensors& sensors,
                           double velocity, double nextVelocity) {
    int headingsTaken = 0;  // in this step
    if (search.heading == 0) {
        // Counts as a heading taken, so a switch that is active in the first step is no edge.
        search.heading = settings.direction;
        ++headingsTaken;
    }
    if (search.target == HomingTarget::Block)
        return search.heading * sensors.torque > settings.torqueLimit ? SearchResult::AtBlock : SearchResult::GoesOn;

    const auto seek = search.target == HomingTarget::HomeSwitch ? seekHomeSwitch : seekLimitSwitch;
    // There are two headings, so a third one in the same step would repeat the first.
    for (; headingsTaken <= 2; ++headingsTaken) {
        const bool approaching =
            headingsTaken == 0 && search.heading == settings.direction && velocity * settings.direction >= 0;
        switch (seek(search, settings, sensors, approaching)) {
        case Decision::GoOn: return SearchResult::GoesOn;
        case Decision::Edge: return SearchResult::AtEdge;
        case Decision::Cross: startCrossing(search, settings, nextVelocity); return SearchResult::GoesOn;
        // Drops the crossing and its held velocity too. The break leaves the switch statement and
        // not the loop, so the new heading is judged by the same sensors at once.
        case Decision::Turn: search = {search.target, -search.heading}; break;
        }
    }
    return SearchResult::SwitchesContradict;
}

KinematicState searchMotion(const HomingSearch& search, const SearchSettings& settings, const KinematicState& now,
                            double acceleration, double time) {
    const double velocity = search.heldVelocity.value_or(search.heading * settings.velocity);
    // From rest to velocity 1 at acceleration 10 the ramp takes 0.1; for a time of 0.2 the way is
    // 0.05 on the ramp and 0.1 after it.
    const double rampTime = std::abs(velocity - now.velocity) / acceleration;
    if (rampTime >= time)
        return advanced({now.position, now.velocity, std::copysign(acceleration, velocity - now.velocity)}, 0, time);
    return {now.position + (now.velocity + velocity) / 2 * rampTime + velocity * (time - rampTime), velocity, 0};
}

FinalApproach planFinalApproach(const KinematicState& atEdge, double acceleration) {
    const double speed = std::abs(atEdge.velocity);
    // With speed 1 and acceleration 1 the axis brakes over 0.5, then covers 0.25 back up to 0.707
    // and 0.25 down to rest. returnTime is 1.707 and endTime 2.414.
    const double returnSpeed = speed / std::numbers::sqrt2;
    return {.edge = atEdge.position,
            .edgeVelocity = atEdge.velocity,
            .acceleration = directionOf(atEdge.velocity) * acceleration,
            .returnTime = (speed + returnSpeed) / acceleration,
            .endTime = (speed + 2 * returnSpeed) / acceleration};
}

KinematicState evaluateFinalApproach(const FinalApproach& approach, double time) {
    if (time <= approach.returnTime)
        return advanced({approach.edge, approach.edgeVelocity, -approach.acceleration}, 0, time);
    // Reckoned backwards from the rest on the edge, with a negative time, so that rounding in the
    // first leg does not shift the end.
    if (time <= approach.endTime)
        return advanced({approach.edge, 0, approach.acceleration}, 0, time - approach.endTime);
    return {approach.edge};
}

}  // namespace qor
