// Where a positioning move is going, and the way there.
#include "blocks/MC_SINGLE/move/moveTarget.hpp"

namespace qor {
namespace {

// The way lengthened or shortened by one period, where the direction calls for it. An axis that stands on its target
// does not go round for a rounding error.
double turned(const AxisRecord& axis, double way, Direction direction) {
    const double period = positionRange(axis);
    const double tolerance = positionTolerance(axis);
    switch (direction) {
    case Direction::PositiveDirection: return way <= -tolerance ? way + period : way;
    case Direction::NegativeDirection: return way >= tolerance ? way - period : way;
    case Direction::ShortestWay: return std::abs(way) > period / 2 ? way - directionOf(way) * period : way;
    default: return way;
    }
}

double wayBetween(const AxisRecord& axis, double from, double to, Direction direction) {
    const double period = positionRange(axis);
    const bool nearRange = axis.params.positionMin - period < to && to < axis.params.positionMax + period;
    return isModulo(axis) && nearRange ? turned(axis, to - from, direction) : to - from;
}

// For an absolute or a relative target. `start` counts from basePosition.
double wayToPosition(const AxisRecord& axis, const MoveTarget& target, double start, Direction direction) {
    const double from = axis.basePosition + start;
    if (target.rule == TargetRule::Relative)
        return wayBetween(axis, from, targetPosition(axis, target), direction);
    return wayBetween(axis, isModulo(axis) ? from + wrapShift(axis, from) : from, targetPosition(axis, target),
                      direction);
}

Direction directionAlong(double way) {
    return way > 0 ? Direction::PositiveDirection : Direction::NegativeDirection;
}

}  // namespace

MoveTarget absoluteTarget(const AxisRecord& axis, double position, Direction direction) {
    return {.rule = TargetRule::Absolute,
            .direction = direction,
            .position = position,
            .superimposedShift = axis.superimposedShift};
}

MoveTarget targetAtDistance(const AxisRecord& axis, const SimStruct* block, TargetRule rule, BufferMode mode,
                            double distance) {
    // Only an Aborting take-over makes a superimposed motion part of the main one.
    double origin = commandedPosition(axis);
    if (mode != BufferMode::Aborting && rule == TargetRule::Relative)
        origin = axis.basePosition + axis.slots[0].displacement;
    else if (mode != BufferMode::Aborting && axis.activeCommand)
        origin = axis.basePosition + startOfWay(axis, block, mode);
    return {rule, directionAlong(distance), distance, origin + distance, axis.wrapOffset, axis.superimposedShift};
}

double targetPosition(const AxisRecord& axis, const MoveTarget& target) {
    const double wrapped = target.rule == TargetRule::Relative ? axis.wrapOffset - target.wrapOffset : 0;
    return target.position + wrapped + (axis.superimposedShift - target.superimposedShift);
}

bool isWithinLimits(const AxisRecord& axis, double position) {
    const AxisParameters& params = axis.params;
    if (params.kind != AxisKind::Linear)
        return true;
    return position <= (params.enableLimitPos ? params.swLimitPos : params.positionMax) &&
           position >= (params.enableLimitNeg ? params.swLimitNeg : params.positionMin);
}

// An Aborting take-over ends the superimposed motion. A new superimposed move displaces the one that runs and goes on
// from where that has got to, and so shifts every target on the main channel.
bool endsWithinLimits(const AxisRecord& axis, const MoveTarget& target, BufferMode mode) {
    if (target.rule != TargetRule::Superimposed) {
        const double yetToCome = mode == BufferMode::Aborting ? 0 : superimposedEnd(axis);
        return isWithinLimits(axis, targetPosition(axis, target) + yetToCome);
    }
    const double running = hasFlag(axis, kSuperimposedActive) ? axis.superimposedSlots[0].displacement : 0;
    bool within = isWithinLimits(axis, target.position);
    forEachMainEnd(axis, [&](double end) {
        within = within && isWithinLimits(axis, axis.basePosition + end + running + target.distance);
    });
    return within;
}

double expectedWay(const AxisRecord& axis, const MoveTarget& target, double start) {
    if (target.rule == TargetRule::Additive || target.rule == TargetRule::Superimposed)
        return target.distance;
    return wayToPosition(axis, target, start, target.direction);
}

double wayFromHere(const AxisRecord& axis, const MoveTarget& target, double velocity) {
    if (target.rule == TargetRule::Superimposed)
        return target.distance;
    // A blended command ahead has passed its target by a fraction of a step.
    if (target.rule == TargetRule::Additive)
        return axis.handOverPoint + target.distance;
    if (target.direction != Direction::CurrentDirection)
        return wayToPosition(axis, target, 0, target.direction);
    return wayToPosition(axis, target, 0, isAtRest(axis, velocity) ? Direction::ShortestWay : directionAlong(velocity));
}

}  // namespace qor
