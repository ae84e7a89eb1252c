// Where a positioning move is going, and the way there.
#pragma once

#include "blocks/MC_SINGLE/axis/commandValues.hpp"

namespace qor {

enum class TargetRule {
    Absolute,
    Relative,      // from the position at Execute
    Additive,      // from the end of the command ahead
    Superimposed,  // on top of whatever else moves the axis
};

struct MoveTarget {
    TargetRule rule = TargetRule::Absolute;
    Direction direction = Direction::ShortestWay;  // how a modulo axis goes there
    double distance = 0;                           // 0 in an absolute move
    double position = 0;                           // the target, as far as it can be told at the start
    double wrapOffset = 0;                         // the axis's, at the start
    double superimposedShift = 0;                  // the axis's, at the start
};

MoveTarget absoluteTarget(const AxisRecord& axis, double position, Direction direction);
MoveTarget targetAtDistance(const AxisRecord& axis, const SimStruct* block, TargetRule rule, BufferMode mode,
                            double distance);

// Where the move ends now that the superimposed ways folded since its start have moved it along.
double targetPosition(const AxisRecord& axis, const MoveTarget& target);

// Whether a linear axis may go there.
bool isWithinLimits(const AxisRecord& axis, double position);

// Whether the move, and every move on the main channel under a superimposed one, end where the axis may go. Also a
// superimposed motion that will still run when the move ends counts.
bool endsWithinLimits(const AxisRecord& axis, const MoveTarget& target, BufferMode mode);

// The way that a pending move expects to go from `start`, which counts from basePosition.
double expectedWay(const AxisRecord& axis, const MoveTarget& target, double start);

// The way of a move that has just got its channel and folded it. `velocity` is that channel's.
double wayFromHere(const AxisRecord& axis, const MoveTarget& target, double velocity);

}  // namespace qor
