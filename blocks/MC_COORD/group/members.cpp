// The group's dealings with its member axes.
#include "blocks/MC_COORD/group/members.hpp"

#include "blocks/MC_SINGLE/axis/handOver.hpp"

namespace qor {
namespace {

// A member counts as the group's only while its activeCommand is the group's block; an empty
// place, or an axis that another command has taken, does not.
bool owns(const AxesGroupRecord& group, const AxisRecord* axis) {
    return axis && axis->activeCommand == group.block;
}

bool mayBeTaken(const AxesGroupRecord& group, const AxisRecord& axis) {
    switch (axis.axisState) {
    // An owner that lets go leaves Standstill behind, also for a successor and under a superimposed move.
    case AxisState::Standstill: return !axis.activeCommand && !hasFlag(axis, kSuperimposedActive);
    case AxisState::GroupMotion: return owns(group, &axis);
    // An axis in ContinuousMotion can be taken while it moves, but only if neither a command nor a
    // superimposed one still holds it.
    case AxisState::ContinuousMotion: return !axis.activeCommand && !axis.superimposedCommand;
    default: return false;
    }
}

// The message has room for the low half of an address.
int lowBits(const void* address) {
    return static_cast<int>(reinterpret_cast<uintptr_t>(address));
}

void release(AxisRecord& axis) {
    handOver(axis, axis.slots[0].displacement, StateAfter::Standstill);
    // A command that is on the axis after the hand-over is a successor. It keeps the velocity and
    // acceleration of the later slots, which are zeroed only when nobody follows.
    const bool succeeded = axis.activeCommand != nullptr;
    // Without a successor the axis must be slower than one step of full acceleration can stop:
    // with 1000 and a step of 0.001, below 1.
    BLK_ASSERT(succeeded || std::abs(axis.slots[0].velocity) < axis.params.maxAccelerationSystem * axis.axisStepTime);
    for (SetpointSlot& slot : std::span(axis.slots).subspan(1)) {
        slot.displacement = 0;
        if (!succeeded)
            slot.velocity = slot.acceleration = 0;
    }
}

}  // namespace

Sample axesSample(const AxesGroupRecord& group, int k) {
    Sample sample{group.settings.nAxes};
    for (int i = 0; i < sample.n; ++i) {
        const AxisRecord* axis = group.groupAxes[i];
        if (!axis)
            continue;
        const SetpointSlot slot = group.axesAttached ? axis->slots[k] : wholeSetpoint(*axis, k);
        // Attached slots already hold absolute positions, because attachAxes folds the base into
        // them. Before that the base is added here: base 100 and displacement 5 give 105.
        sample.position(i) = group.axesAttached ? slot.displacement : axis->basePosition + slot.displacement;
        sample.velocity(i) = slot.velocity;
        sample.acceleration(i) = slot.acceleration;
        sample.fourth(i) = slot.torque;
    }
    return sample;
}

void writeAxes(AxesGroupRecord& group, int k, const Sample& axes) {
    for (int i = 0; i < axes.n; ++i)
        if (AxisRecord* axis = group.groupAxes[i]; owns(group, axis))
            axis->slots[k] = {axes.position(i), axes.velocity(i), axes.acceleration(i), axes.fourth(i)};
}

// Members that the group does not own count as resting, so they never hold it back.
bool axesAreAtRest(const AxesGroupRecord& group, int k) {
    return std::ranges::all_of(membersOf(group), [&](const AxisRecord* axis) {
        return !owns(group, axis) || isAtRest(*axis, axis->slots[k].velocity);
    });
}

// One followed member is enough to move the start to sample 1 for the whole group, as all members
// share one plan.
int planStartSample(const AxesGroupRecord& group) {
    const auto isFollowed = [](const AxisRecord* axis) { return axis && planStartSlot(*axis) == 1; };
    return std::ranges::any_of(membersOf(group), isFollowed) ? 1 : 0;
}

bool hasCoastingMember(const AxesGroupRecord& group) {
    return !group.axesAttached && std::ranges::any_of(membersOf(group), [](const AxisRecord* axis) {
        return axis && !isAtRest(*axis, axis->slots[0].velocity);
    });
}

int checkMembers(const AxesGroupRecord& group) {
    const std::span<AxisRecord* const> members = membersOf(group);
    // This must come first: the loop below dereferences each member without a further check.
    if (std::ranges::count(members, nullptr) > 0)
        return kErrAxisFailed;
    // Counting down, the message names the highest failing index: if axes 0 and 2 are both in a
    // wrong state, it reports 2.
    for (int i = group.settings.nAxes - 1; i >= 0; --i) {
        const AxisRecord& axis = *members[i];
        if (!mayBeTaken(group, axis)) {
            blkPrintf("AG Compute: invalid state(axis=%i, state=%i, p=%i,%i)!\n", i, static_cast<int>(axis.axisState),
                      lowBits(axis.activeCommand), lowBits(group.block));
            return kErrAxisFailed;
        }
        // A group that runs between its axes would drive some of them a step ahead of the others.
        if (axis.lastStepTime != members.front()->lastStepTime)
            return kErrAxisFailed;
    }
    return kOk;
}

// Members are dereferenced unchecked, so checkMembers must have returned kOk before.
void attachAxes(AxesGroupRecord& group) {
    blkPrintf("AG Compute: attach axes\n");
    for (AxisRecord* axis : membersOf(group)) {
        takeOverIdle(*axis, group.block);
        beginMotion(*axis, AxisState::GroupMotion);
        fold(*axis, -axis->basePosition);  // the group commands absolute positions
        axis->targetOffset = 0;
    }
    group.axesAttached = true;
    group.historyIsStale = false;
}

// An axis that another command has taken meanwhile is left untouched, yet the group counts as
// detached afterwards.
void releaseAxes(AxesGroupRecord& group) {
    for (AxisRecord* axis : group.groupAxes)
        if (owns(group, axis))
            release(*axis);
    group.axesAttached = false;
}

// Ownership is not asked here, so a member that the group has not taken or has lost is stopped
// too.
void failAxes(AxesGroupRecord& group, int code) {
    for (AxisRecord* axis : membersOf(group))
        if (axis && axis->axisState != AxisState::ErrorStop && axis->axisState != AxisState::Disabled)
            enterErrorStop(*axis, code);
    group.axesAttached = false;
    // Stays set until attachAxes takes the members again and clears it.
    group.historyIsStale = true;
}

}  // namespace qor
