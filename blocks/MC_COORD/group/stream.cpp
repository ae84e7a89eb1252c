// The end of a set-point stream.
#include "blocks/MC_COORD/group/stream.hpp"

#include <algorithm>

#include "blocks/MC_COORD/planning/pathProfile.hpp"
#include "blocks/MC_SINGLE/track/trackLaw.hpp"
#include "blocks/MC_SINGLE/trajectory/velocityChange.hpp"

namespace qor {
namespace {

// A stop may brake with less jerk than the stream's own. Where a coordinate still speeds up, taking its acceleration
// back at that jerk would carry it past the velocity that the owner kept to, by a²/2j: it is taken back at the least
// jerk that stays within that velocity, and never above the owner's own, with which the owner kept there.
MoveLimits withinOwnVelocity(const KinematicState& coordinate, MoveLimits limits, const MoveLimits& own) {
    const double speed = std::abs(coordinate.velocity);
    const double gain = coordinate.velocity > 0 ? coordinate.acceleration : -coordinate.acceleration;
    if (!(limits.jmax > 0) || !(gain > 0) || speed + square(gain) / (2 * limits.jmax) <= own.vmax)
        return limits;
    const double least = own.vmax > speed ? square(gain) / (2 * (own.vmax - speed)) : kEndless;
    const double jerk = std::min(std::max(limits.jmax, least), own.jmax > 0 ? own.jmax : kEndless);
    limits.jmax = jerk < kEndless ? jerk : 0;
    return limits;
}

}  // namespace

const GroupCommand* waitingCommand(const AxesGroupRecord& group, Channel channel) {
    if (channel == Channel::Main)
        return group.nextCommand.owner ? &group.nextCommand : nullptr;
    // A stop that waits for a superimposed stream's ramp, which brakes with the stop's limits.
    const GroupCommand& main = group.mainCommand;
    return main.owner && !main.started && main.word.isStop() && rampsBeneathMain(group) ? &main : nullptr;
}

bool takesOverInMotion(const AxesGroupRecord& group, const StreamPlan& stream, const GroupCommand& waiting) {
    const GroupSettings& settings = group.settings;
    // The group has sent both samples when it next starts a command, which takes the later one as its start.
    const Sample& from = stream.twoStepsAhead;
    const bool rests =
        isAtRest(settings, from) && length(from.accelerations(), from.n) < accelerationTolerance(settings);
    if (rests)
        return true;
    // An offset beside it shares only what the stream's limits leave, and a line taken over in motion would not.
    if (offsetRunsBeside(group))
        return false;
    if (!waiting.word.isLine() || waiting.word.superimposed || waiting.word.coordSystem != group.mainPlan.system)
        return false;
    GroupCommand line = waiting;
    makeAbsolute(line, positionsOf(from));
    const Coords way = difference(line.slot.target.data(), from.positions(), from.n);
    // The line measures its way, and its speed, as its planner does.
    const int measured = measuredCoords(settings, way.data(), from.n, distanceFloor(settings));
    const double wayLength = length(way.data(), measured);
    if (wayLength < distanceFloor(settings))
        return false;
    const KinematicState along = pathStateOf(settings, from, measured);
    for (int i = 0; i < from.n; ++i) {
        const double share = way[i] / wayLength;
        if (std::abs(from.velocity(i) - along.velocity * share) > velocityTolerance(settings) ||
            std::abs(from.acceleration(i) - along.acceleration * share) > accelerationTolerance(settings))
            return false;
    }
    // A line that cannot brake within its way from there would pass its target and come back (with a jerk limit) or
    // be refused (without one).
    MoveLimits limits = pathLimits(settings, line.slot);
    if (limits.jmax < jerkTolerance(settings))
        limits.jmax = 0;
    const double braking = GetDistance(along.velocity, 0, along.acceleration, 0, limits);
    return braking + distanceFloor(settings) < wayLength;
}

bool rampsBeneathMain(const AxesGroupRecord& group) {
    const GroupCommand& stream = group.superCommand;
    const bool streamRuns = stream.owner && stream.started && stream.word.kind == GroupCommandKind::Stream &&
                            group.superState == SuperState::Running;
    return streamRuns && group.kinCallback && stream.word.coordSystem != CoordSystem::Acs &&
           group.mainState != MainState::Running;
}

// Its last samples still move the axes after the offset's plan has ended.
bool offsetRunsBeside(const AxesGroupRecord& group) {
    if (!group.hasOffset)
        return false;
    const auto moves = [&](const Sample& sample) {
        return !isAtRest(group.settings, sample) ||
               length(sample.accelerations(), sample.n) >= accelerationTolerance(group.settings);
    };
    return group.superState == SuperState::Running ||
           std::any_of(group.superOffsets.begin(), group.superOffsets.end(), moves);
}

bool otherChannelMoves(const AxesGroupRecord& group, Channel channel) {
    return channel == Channel::Main ? offsetRunsBeside(group) : group.mainState == MainState::Running;
}

void keepStreamShared(AxesGroupRecord& group, Channel channel) {
    const GroupPlan& plan = channel == Channel::Main ? group.mainPlan : group.superPlan;
    const bool runs = channel == Channel::Main ? group.mainState == MainState::Running
                                               : group.hasOffset && group.superState == SuperState::Running;
    if (runs && plan.kind == GroupCommandKind::Stream)
        streamOf(group, channel).shared = plan.stream.limits;
}

MoveLimits sharedLimits(const AxesGroupRecord& group, Channel channel, MoveLimits limits) {
    const MoveLimits& shared = streamOf(group, channel).shared;
    if (!otherChannelMoves(group, channel) || !(shared.vmax > 0))
        return limits;
    limits.vmax = std::min(limits.vmax, shared.vmax);
    limits.amax = std::min(limits.amax, shared.amax);
    limits.dmax = std::min(limits.dmax, shared.dmax);
    // A stream without a jerk limit shares nothing with an axis that has one, so its jerk was none or a limit.
    if (shared.jmax > 0)
        limits.jmax = limits.jmax > 0 ? std::min(limits.jmax, shared.jmax) : shared.jmax;
    return limits;
}

MoveLimits brakingLimits(MoveLimits limits, const GroupCommand& stop, const GroupSettings& settings) {
    limits.amax = limits.dmax = stop.slot.acceleration * settings.groupAccelerationFactor;
    limits.jmax = stop.slot.jerk * settings.groupJerkFactor;
    return limits;
}

// The limits are kept as the owner has used them, with the override factors applied.
void keepStreamLimits(GroupCommandSlot& slot, StreamPlan& stream, const MoveLimits& limits) {
    slot.velocity = limits.vmax;
    slot.acceleration = limits.amax;
    slot.jerk = limits.jmax;
    stream.limits = limits;
}

// A stream that keeps no limits (a dwell of G-code) brakes with the group's.
MoveLimits streamLimits(const GroupCommandSlot& slot, const GroupSettings& settings) {
    const bool keepsLimits = slot.velocity > 0 && slot.acceleration > 0;
    const double acceleration = keepsLimits ? slot.acceleration : settings.groupMaxAcceleration;
    return {.vmax = keepsLimits ? slot.velocity : settings.groupMaxVelocity,
            .amax = acceleration,
            .dmax = acceleration,
            .jmax = std::max(keepsLimits ? slot.jerk : settings.groupMaxJerk, 0.0),
            .dt = settings.groupStep};
}

bool brakeStream(StreamPlan& stream, const MoveLimits& limits) {
    for (int i = 0; i < stream.oneStepAhead.n; ++i) {
        const KinematicState now = stateOf(stream.oneStepAhead, i);
        const MoveLimits ramp = withinOwnVelocity(now, limits, stream.limits);
        const KinematicState next = brakeToRest(now, ramp);
        setState(stream.oneStepAhead, i, next);
        setState(stream.twoStepsAhead, i, brakeToRest(next, ramp));
    }
    return restsAt(stream.oneStepAhead, limits);
}

}  // namespace qor
