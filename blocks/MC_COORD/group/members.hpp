// The group's dealings with its member axes.
#pragma once

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

// Slot k of all members; an empty entry gives zeros. While they are attached the positions are those that the group
// wrote, whatever periods a modulo axis has taken off since, and whatever a superimposed move of one axis adds.
Sample axesSample(const AxesGroupRecord& group, int k);

void writeAxes(AxesGroupRecord& group, int k, const Sample& axes);

// Of the members that the group owns.
bool axesAreAtRest(const AxesGroupRecord& group, int k);

// The first sample that a new plan may write: 1 where a follower has read slot 1 of a member in this step, which then
// stays as it is (handOver.hpp). A group that runs before its axes sees the stamp of their last step, whose slot 1 is
// the sample 1 that it writes.
int planStartSample(const AxesGroupRecord& group);

// Whether an axis that the group has yet to take is moving.
bool hasCoastingMember(const AxesGroupRecord& group);

// kErrAxisFailed unless every member is there, is free or the group's, and has run in the same step as the others.
int checkMembers(const AxesGroupRecord& group);

void attachAxes(AxesGroupRecord& group);

// Hands on the members that the group owns, standing at slot 0.
void releaseAxes(AxesGroupRecord& group);

// Every member brakes by itself, with the code. One that is Disabled or has its own error stays as it is.
void failAxes(AxesGroupRecord& group, int code);

}  // namespace qor
