// The end of a set-point stream. Its owner ramps every coordinate to rest and then ends the stream; for an owner that
// has gone, the group does the same in its place, from the limits that the stream's command keeps in its slot.
#pragma once

#include <cmath>

#include "blocks/MC_COORD/group/groupRecord.hpp"
#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {

inline GroupCommand& commandOf(AxesGroupRecord& group, Channel channel) {
    return channel == Channel::Main ? group.mainCommand : group.superCommand;
}

inline StreamPlan& streamOf(AxesGroupRecord& group, Channel channel) {
    return channel == Channel::Main ? group.mainPlan.stream : group.superPlan.stream;
}

inline const StreamPlan& streamOf(const AxesGroupRecord& group, Channel channel) {
    return channel == Channel::Main ? group.mainPlan.stream : group.superPlan.stream;
}

// Coordinate i of a sample, as the laws of one axis see it. A stream carries no fourth values.
inline KinematicState stateOf(const Sample& sample, int i) {
    return {sample.position(i), sample.velocity(i), sample.acceleration(i)};
}

inline void setState(Sample& sample, int i, const KinematicState& state) {
    sample.position(i) = state.position;
    sample.velocity(i) = state.velocity;
    sample.acceleration(i) = state.acceleration;
    sample.fourth(i) = 0;
}

// No coordinate moves or changes its speed, as the stream's limits measure it.
inline bool restsAt(const Sample& sample, const MoveLimits& limits) {
    for (int i = 0; i < sample.n; ++i)
        if (std::abs(sample.velocity(i)) > kRelativeTolerance * limits.vmax ||
            std::abs(sample.acceleration(i)) > kRelativeTolerance * limits.dmax)
            return false;
    return true;
}

// For a running stream.
inline void endStream(AxesGroupRecord& group, Channel channel) {
    if (channel == Channel::Main)
        group.mainState = MainState::Ended;
    else
        group.superState = SuperState::Ended;
}

// The group never re-plans a stream, so a command that waits behind it decides how the stream ends: a stop with its
// own deceleration and jerk, any other at once where it goes on as the stream moves (see takesOverInMotion).
const GroupCommand* waitingCommand(const AxesGroupRecord& group, Channel channel);
// A command that starts from a moving stream takes the speed it finds along its own way. So it may take over at once
// only where that turns no coordinate's velocity or acceleration and the line can brake within its way: a main line in
// the stream's coordinates whose way runs along them, or any command where the stream rests. Anywhere else the stream
// first comes to rest.
bool takesOverInMotion(const AxesGroupRecord& group, const StreamPlan& stream, const GroupCommand& waiting);
MoveLimits brakingLimits(MoveLimits limits, const GroupCommand& stop, const GroupSettings& settings);

// A command of the other channel that starts beside a running stream, where its coordinates are the axes, is planned
// within what the stream's limits leave of each axis. So while that motion runs the stream keeps to no more than those
// limits, whatever its owner is given meanwhile. An offset moves the axes until its last samples rest.
bool offsetRunsBeside(const AxesGroupRecord& group);
bool otherChannelMoves(const AxesGroupRecord& group, Channel channel);
void keepStreamShared(AxesGroupRecord& group, Channel channel);
MoveLimits sharedLimits(const AxesGroupRecord& group, Channel channel, MoveLimits limits);

// Through a transform a superimposed stream in MCS or PCS over a main channel at rest keeps its joints within their
// limits while its owner ramps it to rest, and nothing that the group could plan from its moving sum would. A main
// command that aborts such a stream therefore lets its owner ramp it, and starts once it has ended; so does a stop or a
// halt that comes into the free main channel, and the ramp then brakes with its deceleration and jerk.
bool rampsBeneathMain(const AxesGroupRecord& group);

// The stream's command keeps the limits of its owner, which are those of its ramp; so does the stream, which the group
// ramps with once its owner is gone.
void keepStreamLimits(GroupCommandSlot& slot, StreamPlan& stream, const MoveLimits& limits);
MoveLimits streamLimits(const GroupCommandSlot& slot, const GroupSettings& settings);

// One step of the ramp: both samples brake from the one a step ahead. True once no coordinate moves.
bool brakeStream(StreamPlan& stream, const MoveLimits& limits);

// The owner has written the samples that the group realises in its next step.
inline void markStreamWritten(const AxesGroupRecord& group, StreamPlan& stream) {
    stream.forCycle = group.groupCycle + 1;
}

}  // namespace qor
