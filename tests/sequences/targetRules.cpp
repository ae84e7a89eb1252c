// What Done, InVelocity and InSync promise.
#include <numeric>
#include <span>

#include "simulink/h/errors.hpp"
#include "tests/sequences/rules.hpp"

namespace qor::test {
namespace {

// One axis

// How far the axis may have gone past a point that it reached within the last step.
double overrun(const Trace& trace, const AxisTrace& axis, size_t k) {
    const double speed = std::abs(axis.steps[k].velocity);
    return positionTolerance(axis) + (speed > 0 ? (speed + largestAcceleration(axis) * trace.step) * trace.step : 0);
}

// With the whole periods, which the velocity tells.
double wayOf(const Trace& trace, const AxisTrace& axis, size_t first, size_t last) {
    double way = 0;
    for (size_t k = first; k < last; ++k) {
        const double expected = axis.steps[k].velocity * trace.step;
        way += expected + reduced(axis, axis.steps[k + 1].position - axis.steps[k].position - expected);
    }
    return way;
}

// Even a Buffered successor changes the end of a continuous move.
bool isBlendedInto(const Trace& trace, const CommandTrace& command, size_t first, size_t last) {
    return anyCommand(trace, command.axis, first, last, [&](const CommandTrace& other, size_t at) {
        const int gentlest = command.velocity != 0 ? Queues : BlendsLow;
        return &other != &command && other.steps[at].busy && other.how.buffer >= gentlest && !isSuperimposed(other);
    });
}

// The distance that superimposed moves add between two steps. Unknown if one of them does not begin and end there.
std::optional<double> offsetBetween(const Trace& trace, const CommandTrace& command, size_t first, size_t last) {
    double sum = 0;
    for (const CommandTrace& other : trace.commands) {
        if (other.axis != command.axis || &other == &command || !isSuperimposed(other) || other.kind == Kind::Phasing)
            continue;
        if (other.steps[before(first, 2)].active || other.steps[before(first, 1)].active || other.steps[first].active ||
            other.steps[last].active)
            return {};
        for (size_t k = first + 1; k <= last; ++k) {
            if (!other.steps[k - 1].active || other.steps[k].active)
                continue;
            if (other.kind != Kind::Superimposed || !other.steps[k].done || k == last)
                return {};
            sum += other.target[0];
        }
    }
    return sum;
}

Verdict judgeMove(const Trace& trace, const CommandTrace& command, size_t k) {
    const AxisTrace& axis = trace.axes[command.axis];
    const auto [started, activated] = lifeUpTo(command, k);
    const bool isRelative = isOneOf(command.kind, {Kind::Relative, Kind::ContinuousRelative});
    // A superimposed way that ends while a move waits moves its target along, as it does while the move runs; an
    // additive move counts from where the move ahead has taken the axis, which holds what ended before.
    const size_t since = command.kind == Kind::Additive ? activated : started;
    const std::optional<double> offset = offsetBetween(trace, command, since, k);
    if (!offset)
        return {};

    double target = command.target[0] + *offset;
    double slack = overrun(trace, axis, k) + (*offset != 0 ? 10 * positionTolerance(axis) : 0);
    if (isRelative) {
        target += axis.steps[started].position;
    } else if (command.kind == Kind::Additive) {
        target += axis.steps[activated].position;
        slack += overrun(trace, axis, activated) + overrun(trace, axis, before(activated, 1));
    }
    const AxisStep& now = axis.steps[k];
    if (const double miss = reduced(axis, now.position - target); std::abs(miss) > slack)
        return faultAt(k, command.name, " is Done ", miss, " from its target");

    const bool hadNoRoom = command.steps[k].errorId == kWarning && command.velocity != 0;
    if (std::abs(now.velocity - command.velocity) > 10 * velocityTolerance(axis) && !hadNoRoom &&
        !isBlendedInto(trace, command, started, k))
        return faultAt(k, command.name, " is Done at a velocity of ", now.velocity);
    return {};
}

Verdict judgeVelocity(const Trace& trace, const CommandTrace& command, size_t k) {
    const AxisTrace& axis = trace.axes[command.axis];
    const double speed = std::abs(axis.steps[k].velocity);
    if (std::abs(speed - command.velocity) > velocityTolerance(axis) &&
        !hasOffset(trace, command.axis, before(k, 1), k))
        return faultAt(k, command.name, " has not reached its velocity, but ", speed);
    return {};
}

// A gear that runs before its master's commands sees each new one a step late.
Verdict judgeGear(const Trace& trace, const CommandTrace& command, size_t k) {
    const AxisTrace& slave = trace.axes[command.axis];
    double gap = slave.steps[k].velocity;
    double slack = largestAcceleration(slave) * trace.step;
    for (size_t i = 0; i < command.ratios.size(); ++i) {
        const AxisTrace& master = trace.axes[i + 1];
        if (master.steps[k].state == Disabled)
            return {};
        gap -= command.ratios[i] * master.steps[k].velocity;
        slack += std::abs(command.ratios[i]) * 2 * largestAcceleration(master) * trace.step;
    }
    if (std::abs(gap) > slack && !hasOffset(trace, command.axis, before(k, 1), k))
        return faultAt(k, command.name, " is in sync ", gap, " from its masters' velocity");
    return {};
}

// Under a gear that stays in sync, with no other offset about.
Verdict judgePhaseShift(const Trace& trace, const CommandTrace& command, size_t k) {
    const size_t started = lifeUpTo(command, k).started;
    const auto gear = std::ranges::find_if(trace.commands, [&](const CommandTrace& other) {
        return isOneOf(other.kind, {Kind::GearIn, Kind::GearInPos}) && other.steps[before(started, 1)].reached &&
               other.steps[k].reached && lifeUpTo(other, k).started < started;
    });
    const auto isOtherOffset = [&](const CommandTrace& other, size_t at) {
        return &other != &command && isSuperimposed(other) && other.steps[at].active;
    };
    if (!command.how.relative || gear == trace.commands.end() ||
        anyCommand(trace, command.axis, before(started, 2), k, isOtherOffset))
        return {};

    const AxisTrace& slave = trace.axes[0];
    const AxisTrace& master = trace.axes[1];
    const double ratio = gear->ratios[0];
    const double miss =
        wayOf(trace, slave, started, k) - ratio * (wayOf(trace, master, started, k) + command.target[0]);
    const double lateMaster = 2 * largestAcceleration(master) * trace.step * trace.step;
    if (std::abs(miss) > std::abs(ratio) * (positionTolerance(slave) + lateMaster))
        return faultAt(k, command.name, " is Done ", miss, " from its shift");
    return {};
}

// The group

// A millionth of the way of a thousand steps at the group's velocity.
double distanceFloor(const Trace& trace) {
    return kMargin * kTolerance * 1000 * trace.step * kGroupVelocity;
}

bool groupStands(const Trace& trace, size_t k) {
    return std::ranges::all_of(
        trace.axes, [k](const AxisTrace& axis) { return std::abs(axis.steps[k].velocity) < velocityTolerance(axis); });
}

// The last step up to k in which the group stood without a command. No offset outlasts that.
size_t lastCalm(const Trace& trace, size_t k) {
    const auto isBusy = [](const CommandTrace& command, size_t at) { return command.steps[at].busy; };
    while (k > 0 && (!groupStands(trace, k) || anyCommand(trace, kTheGroup, k, k, isBusy)))
        --k;
    return k;
}

// The rest of an aborted motion, or of one that has handed over, runs out as an offset beneath the commands after it.
bool mayCarryRest(const Trace& trace, size_t calm, size_t k) {
    return anyCommand(trace, kTheGroup, calm + 1, k, [&](const CommandTrace& command, size_t at) {
        const bool startsInMotion = command.steps[at].active && !command.steps[at - 1].busy && !groupStands(trace, at);
        return startsInMotion || (command.steps[at].busy && asksForHandOver(command)) ||
               (command.steps[at].active && command.how.buffer == Aborts && lifeUpTo(command, at).started > calm + 1);
    });
}

// A member's own superimposed move shifts the group's targets until the group has let go of that axis.
bool hasShiftedMember(const Trace& trace, size_t k) {
    return std::ranges::any_of(trace.axes, [&](const AxisTrace& axis) {
        size_t free = before(k, 1);
        while (free > 0 && axis.steps[free].state != Standstill)
            --free;
        return hasOffset(trace, axis.index, free, k);
    });
}

Row positionAt(const Trace& trace, size_t k) {
    Row position;
    for (const AxisTrace& axis : trace.axes)
        position.push_back(axis.steps[k].position);
    return position;
}

// The point that a move's target counts from. Unknown behind a hand-over.
std::optional<Row> originOf(const Trace& trace, const CommandTrace& command, size_t k) {
    if (!command.how.relative)
        return shiftAt(trace, lifeUpTo(command, k).started);  // unknown behind a position set while ungrouping
    const auto [started, activated] = lifeUpTo(command, k);
    const bool waited = started < activated;
    const size_t step = activated + (waited ? 0 : 1) - trace.groupLead;
    // An aborting line, arc or direct move counts from where it took over, even if it comes back there to start.
    if (command.how.buffer == Aborts)
        return positionAt(trace, step);
    if (waited && asksForHandOver(command))
        return {};
    // Behind a stop or a halt that has nothing left to brake, a move is under way a step before it is Active.
    const auto movesAhead = [](const CommandTrace& other, size_t at) {
        return other.steps[at].active && !isGroupStop(other);
    };
    if (waited && groupStands(trace, step - 1) &&
        !anyCommand(trace, kTheGroup, activated - 1, activated - 1, movesAhead))
        return positionAt(trace, step - 1);
    if (groupStands(trace, step))
        return positionAt(trace, step);

    // The line ahead has blended into this one, which counts from its target.
    for (const CommandTrace& ahead : trace.commands) {
        if (!waited || ahead.kind != Kind::Line || !ahead.steps[activated].done || !ahead.steps[activated - 1].active ||
            hasHandedOver(trace, ahead, activated))
            continue;
        std::optional<Row> target = originOf(trace, ahead, activated);
        if (target)
            std::ranges::transform(*target, ahead.target, target->begin(), std::plus());
        return target;
    }
    return {};
}

// What is left of the way to the target. A line that is Done in a blend has to be heading straight for it.
double missOfGroup(const Trace& trace, const CommandTrace& command, const Row& origin, size_t arrival) {
    Row way;
    Row velocity;
    for (const AxisTrace& axis : trace.axes) {
        const double target = origin[axis.index] + command.target[axis.index];
        way.push_back(reduced(axis, target - axis.steps[arrival].position));
        velocity.push_back(axis.steps[arrival].velocity);
    }
    if (groupStands(trace, arrival))
        return norm(way);
    const double ahead = std::inner_product(way.begin(), way.end(), velocity.begin(), 0.0) / norm(velocity);
    const double aside = std::sqrt(std::max(norm(way) * norm(way) - ahead * ahead, 0.0));
    return std::max(aside, -ahead - norm(velocity) * trace.step);
}

// Done comes in the step in which the axes put out the end, in either block order.
Verdict judgeGroupMove(const Trace& trace, const CommandTrace& command, size_t k) {
    const Life life = lifeUpTo(command, k);
    const size_t arrival = k;
    const size_t calm = lastCalm(trace, life.started);
    if (hasOffset(trace, kTheGroup, calm, k) || hasShiftedMember(trace, k) || hasHandedOver(trace, command, k))
        return {};
    if (!groupStands(trace, arrival)) {
        if (command.kind != Kind::Line || !isBlendedInto(trace, command, life.started, k))
            return faultAt(k, command.name, " is Done in motion");
        const auto wraps = [](const AxisTrace& axis) { return axis.period > 0; };  // and so hides the way that is left
        if (mayCarryRest(trace, calm, k) || std::ranges::any_of(trace.axes, wraps))
            return {};
    }
    const std::optional<Row> origin = originOf(trace, command, k);
    if (const double miss = origin ? missOfGroup(trace, command, *origin, arrival) : 0; miss > distanceFloor(trace))
        return faultAt(k, command.name, " is Done ", miss, " from its target");
    return {};
}

// A halt lets later commands in: one behind it may be a step under way before the halt has left the queue, and a
// superimposed one does not wait at all.
Verdict judgeGroupStop(const Trace& trace, const CommandTrace& command, size_t k) {
    const size_t arrival = k;
    const bool isOvertaken =
        command.kind == Kind::GroupHalt && (groupStands(trace, arrival - 1) || hasOffset(trace, kTheGroup, k - 1, k));
    if (groupStands(trace, arrival) || isOvertaken || hasShiftedMember(trace, k))
        return {};
    return faultAt(k, command.name, " is Done before the group stands");
}

// Superimposed moves of an axis and of the group

// Alone, on axes that stood. Beneath a move of one axis, judgeMove counts it in.
Verdict judgeSuperimposedMove(const Trace& trace, const CommandTrace& command, size_t k) {
    const size_t started = lifeUpTo(command, k).started;
    const bool isAlone = std::ranges::none_of(trace.commands, [&](const CommandTrace& other) {
        const auto steps = std::span(other.steps).first(k + 1).subspan(before(started, 3));
        return &other != &command && std::ranges::any_of(steps, &CommandStep::busy);
    });
    if (!isAlone || !groupStands(trace, started))
        return {};
    for (size_t i = 0; i < command.target.size(); ++i) {
        const bool ofGroup = command.axis == kTheGroup;
        const AxisTrace& axis = trace.axes[ofGroup ? i : command.axis];
        const double miss = wayOf(trace, axis, started, k) - command.target[i];
        if (std::abs(miss) > (ofGroup ? distanceFloor(trace) : positionTolerance(axis)))
            return faultAt(k, command.name, " is Done ", miss, " from its distance");
    }
    return {};
}

// A profile whose table stayed as it was covers the way of its table from where it took the axis, plus what
// superimposed moves add meanwhile.
Verdict judgeProfile(const Trace& trace, const CommandTrace& command, size_t k) {
    const AxisTrace& axis = trace.axes[command.axis];
    const size_t activated = lifeUpTo(command, k).activated;
    const auto isEditedBefore = [&](double time) { return time / trace.step <= static_cast<double>(k) + 1; };
    if (std::ranges::any_of(command.editTimes, isEditedBefore))
        return {};
    // The way counts from where the profile took the axis, which holds what a superimposed move had covered by then.
    const std::optional<double> offset = offsetBetween(trace, command, activated, k);
    if (!offset)
        return {};
    const double target = axis.steps[activated].position + command.target[0] + *offset;
    const double slack = overrun(trace, axis, k) + (*offset != 0 ? 10 * positionTolerance(axis) : 0);
    if (const double miss = reduced(axis, axis.steps[k].position - target); std::abs(miss) > slack)
        return faultAt(k, command.name, " is Done ", miss, " from the end of its table");
    return {};
}

Verdict judgeClaim(const Trace& trace, const CommandTrace& command, size_t k) {
    switch (command.kind) {
    case Kind::Superimposed: return judgeSuperimposedMove(trace, command, k);
    case Kind::Profile: return judgeProfile(trace, command, k);
    case Kind::Velocity:
    case Kind::Stop:
    case Kind::Halt: return judgeVelocity(trace, command, k);
    case Kind::GearIn:
    case Kind::GearInPos:
    case Kind::CombineAxes: return judgeGear(trace, command, k);
    case Kind::HaltSuperimposed:
    case Kind::CamIn: return {};
    case Kind::Phasing: return judgePhaseShift(trace, command, k);
    case Kind::Line:
    case Kind::Arc:
    case Kind::Path:
    case Kind::Direct: return (command.how.superimposed ? judgeSuperimposedMove : judgeGroupMove)(trace, command, k);
    case Kind::SetPosition: return {};
    case Kind::GroupStop:
    case Kind::GroupHalt: return judgeGroupStop(trace, command, k);
    default: return judgeMove(trace, command, k);
    }
}

}  // namespace

std::optional<Row> shiftAt(const Trace& trace, size_t k) {
    std::vector<std::pair<size_t, const CommandTrace*>> settings;
    for (const CommandTrace& command : trace.commands)
        for (size_t at = 1; command.kind == Kind::SetPosition && at <= k; ++at) {
            // Done of the last one stands in the step in which Execute falls, and may run into the next.
            const CommandStep& was = command.steps[at - 1];
            const CommandStep& now = command.steps[at];
            if (now.done && (!was.done || (now.execute && !was.execute)))
                settings.emplace_back(at, &command);
        }
    std::ranges::sort(settings);
    // One that is Done while the axes change their state may have come as the group was taken apart, or put together
    // again, and set axes that were no longer members, or none.
    const auto isTakenApart = [&](size_t at) {
        return std::ranges::any_of(trace.axes, [at](const AxisTrace& axis) {
            return axis.steps[at].state == InGroup || axis.steps[at].state != axis.steps[at - 1].state;
        });
    };
    std::optional<Row> shift = Row(trace.axes.size());
    for (const auto& [at, command] : settings) {
        if (!command->how.relative && !isTakenApart(at))
            shift = Row(trace.axes.size());
        if (isTakenApart(at) || !shift)
            shift.reset();
        for (size_t i = 0; shift && i < shift->size(); ++i)
            (*shift)[i] = command->how.relative ? (*shift)[i] - command->target[i]
                                                : trace.axes[i].steps[at].position - command->target[i];
    }
    return shift;
}

Verdict judgeTargets(const Trace& trace, const CommandTrace& command) {
    for (size_t k = 1; k < trace.size; ++k) {
        const CommandStep& now = command.steps[k];
        if (now.reached || (now.done && !command.steps[k - 1].done))
            if (Verdict verdict = judgeClaim(trace, command, k))
                return verdict;
    }
    return {};
}

}  // namespace qor::test
