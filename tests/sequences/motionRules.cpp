// What must hold for the set-points of every axis.
#include <algorithm>

#include "simulink/h/errors.hpp"
#include "tests/sequences/rules.hpp"

namespace qor::test {
namespace {

bool isOff(const AxisTrace& axis, size_t k) {
    return axis.steps[k].state == Disabled;
}

// The axis puts out the set-point that has failed its checks, with the code or, in a group, the warning. After a reset
// it may do so without having left ErrorStop for a whole step.
bool complains(const AxisTrace& axis, size_t k) {
    const AxisStep& was = axis.steps[k - 1];
    const AxisStep& now = axis.steps[k];
    return now.errorId == kWarning || (now.state == ErrorStop && (was.state != ErrorStop || was.velocity == 0));
}

// Whether any command of the axis gets its channel in a step from `first` to `last`, and passes the test.
template <class Test>
bool anyBegins(const Trace& trace, int axis, size_t first, size_t last, Test test) {
    return anyCommand(trace, axis, std::max<size_t>(first, 1), last, [&](const CommandTrace& command, size_t k) {
        return command.steps[k].active && !command.steps[k - 1].active && test(command);
    });
}

bool isCommanded(const Trace& trace, const AxisTrace& axis, size_t k) {
    return anyCommand(trace, axis.index, k, k, [](const CommandTrace& command, size_t at) {
        return command.steps[at].active && !isSuperimposed(command);
    });
}

bool isGrouped(const Trace& trace, const AxisTrace& axis, size_t k) {
    return axis.steps[k].state == InGroup || axis.steps[k - 1].state == InGroup ||
           anyCommand(trace, kTheGroup, before(k, 2), k,
                      [](const CommandTrace& command, size_t at) { return command.steps[at].active; });
}

// A stop's ramp counts as ended a hundredth of a step early.
double stepsCovered(const Trace& trace, const AxisTrace& axis, size_t k) {
    return runs(trace, axis.index, k - 1, k - 1, {Kind::Stop, Kind::Halt, Kind::HaltSuperimposed}) ? 1.01 : 1;
}

// Continuity

// What one step may change: the velocity, and the position beyond the way of the mean velocity.
struct Leeway {
    double velocity;
    double position;
};

Leeway leewayOf(const Trace& trace, const AxisTrace& axis, double acceleration, double share) {
    const double change = kMargin * acceleration * trace.step;
    return {change + 2 * velocityTolerance(axis), (share * change + velocityTolerance(axis)) * trace.step};
}

// A slave sees a change in its master's plan, or in the phase's, one step late, and then makes up for both steps.
double lateMasterAcceleration(const Trace& trace, const AxisTrace& slave, size_t k) {
    double gain = 1;
    for (const CommandTrace& command : trace.commands)
        if (command.steps[k - 1].active || command.steps[before(k, 2)].active)
            for (const double ratio : command.ratios)
                gain = std::max(gain, std::abs(ratio) * static_cast<double>(command.ratios.size()));
    double changed = 0;
    for (const AxisTrace& axis : trace.axes) {
        const auto isSource = [&](const CommandTrace& command) { return &axis != &slave || isSuperimposed(command); };
        if (anyBegins(trace, axis.index, before(k, 3), k, isSource) ||
            (&axis != &slave && axis.steps[k].state != Standstill))
            changed = std::max(changed, largestAcceleration(axis));
    }
    return 2 * gain * changed;
}

// A coupling takes up a difference of one step at the slave's limits at once, or by a ramp-in that is as short.
// Against the mean velocity of the step, a difference in velocity adds half a step of its way to the one in position.
Leeway ontoLaw(const Trace& trace, const AxisTrace& slave) {
    return {kInfinity, (slave.velocity + slave.acceleration * trace.step / 2) * trace.step};
}

bool isCouplingStartExempt(const Trace& trace, const AxisTrace& slave, size_t k) {
    return anyBegins(trace, slave.index, before(k, 3), k - 1,
                     [](const CommandTrace& command) { return isCoupling(command.kind); });
}

// A polynomial onto a law is not held to the slave's limits, and may exceed them where no sample shows it.
// MC_GearInPos also leaves out its last step, so as to be on the line when InSync rises.
bool isPolynomialExempt(const Trace& trace, const AxisTrace& slave, size_t k) {
    return anyCommand(trace, slave.index, k - 1, k - 1, [](const CommandTrace& command, size_t at) {
        return isOneOf(command.kind, {Kind::GearInPos, Kind::CombineAxes, Kind::CamIn}) && command.steps[at].active &&
               !command.steps[at].reached;
    });
}

// The slave of a cam gets the table's end for one step.
bool isTableEndExempt(const Trace& trace, const AxisTrace& slave, size_t k) {
    return anyCommand(trace, slave.index, before(k, 2), k + 2, [&](const CommandTrace& command, size_t at) {
        return command.endsWithTable && at > 0 && command.steps[at - 1].active && !command.steps[at].busy &&
               !isError(command.steps[at].errorId);
    });
}

// Two lines that only count as straight turn the velocity at once, by this share of it at most.
constexpr double kSharpestStraight = 0.1415;

// A stop that comes in the same step ends the second line before its block shows it Active.
bool isKinkExempt(const Trace& trace, size_t k) {
    const size_t joint = std::min(k - 1 + trace.groupLead, trace.size - 1);
    const auto isBlendingLine = [](const CommandTrace& command, size_t at) {
        const CommandStep& now = command.steps[at];
        return command.kind == Kind::Line && command.how.buffer > Queues && (now.active || !now.busy) &&
               !command.steps[at - 1].active && command.steps[at - 1].busy;
    };
    return joint > 0 && anyCommand(trace, kTheGroup, joint, joint, isBlendingLine);
}

// A path may begin up to a step at the group's velocity away from where the main motion stands, in each coordinate,
// and then jumps onto its curve. Where the main motion stands, a hand-over or a set position may hide.
bool isPathStartExempt(const Trace& trace, size_t k) {
    return anyCommand(trace, kTheGroup, before(k, 3), k, [](const CommandTrace& command, size_t at) {
        return command.kind == Kind::Path && command.steps[at].busy;
    });
}

// The group limits the path and not the axes, so what a curve adds is known only from the samples. Between them both
// channels may change their pace, and a direct move may do so at the limits of the axis.
double accelerationOfGroup(const Trace& trace, const AxisTrace& axis, size_t k) {
    const double shown = std::max(std::abs(axis.steps[k - 1].acceleration), std::abs(axis.steps[k].acceleration));
    // A direct move may run for a step that its block never shows as Active, when a command aborts it at once.
    const bool direct = anyCommand(trace, kTheGroup, before(k, 2), k + 1, [](const CommandTrace& command, size_t at) {
        return command.kind == Kind::Direct && command.steps[at].busy;
    });
    const double kink = isKinkExempt(trace, k) ? kSharpestStraight * kGroupVelocity / trace.step : 0;
    return shown + 2 * (direct ? largestAcceleration(axis) : kGroupAcceleration) + kink;
}

// A profile may take the axis, or go on along an edited table, as far from the axis's motion as one step at the axis's
// limits can make up for.
bool isProfileJoinExempt(const Trace& trace, const AxisTrace& axis, size_t k) {
    return anyCommand(trace, axis.index, before(k, 3), k, [&](const CommandTrace& command, size_t at) {
        if (command.kind != Kind::Profile || !command.steps[at].active)
            return false;
        const auto isEditedThen = [&](double time) {
            return std::abs(time / trace.step - static_cast<double>(at)) < 3;
        };
        return !command.steps[at - 1].active || std::ranges::any_of(command.editTimes, isEditedThen);
    });
}

Leeway leewayInStep(const Trace& trace, const AxisTrace& axis, size_t k) {
    const double own = largestAcceleration(axis);
    const bool coupled = isCoupled(trace, axis.index, before(k, 3), k - 1);
    const bool grouped = isGrouped(trace, axis, k);
    const Leeway oneStepAtFullSpeed = {kInfinity, axis.velocity * trace.step};
    if (complains(axis, k) && (coupled || grouped))  // neither is held to the limits of the axis
        return oneStepAtFullSpeed;
    if (axis.steps[k - 1].state == ErrorStop && axis.steps[k - 1].velocity != 0)
        return leewayOf(trace, axis, kSystemMargin * axis.deceleration, 0.25);

    // A coupling's step onto its law shows whatever command takes the slave from it right after, a profile too.
    if (coupled && isCouplingStartExempt(trace, axis, k))
        return ontoLaw(trace, axis);

    // Between two steps each motion that is at work may use all that the axis allows.
    const double offset = hasOffset(trace, axis.index, before(k, 2), k) ? own : 0;
    if (isProfileJoinExempt(trace, axis, k))
        return leewayOf(trace, axis, 2 * own + offset, 1);
    if (coupled) {
        // A stop that has taken the slave from its coupling ends as early as it does anywhere else.
        const double unseen = isPolynomialExempt(trace, axis, k) ? own : 0;
        const double covered = stepsCovered(trace, axis, k) * own;
        Leeway leeway = leewayOf(trace, axis, covered + offset + unseen + lateMasterAcceleration(trace, axis, k), 1);
        if (isTableEndExempt(trace, axis, k))
            leeway.position = oneStepAtFullSpeed.position;
        return leeway;
    }
    if (grouped && !isCommanded(trace, axis, k - 1)) {
        Leeway leeway = leewayOf(trace, axis, accelerationOfGroup(trace, axis, k) + offset, 1);
        if (isPathStartExempt(trace, k))
            leeway = {
                leeway.velocity + kGroupAcceleration * trace.step,
                leeway.position + std::sqrt(static_cast<double>(trace.axes.size())) * kGroupVelocity * trace.step};
        return leeway;
    }
    return leewayOf(trace, axis, stepsCovered(trace, axis, k) * (own + offset), 0.25);
}

// Jerk

// A jerk below the axis's tolerance is not given, on a stop as on every other command.
double jerkOf(const Trace& trace, const AxisTrace& axis, const How& how) {
    const double tolerance = kTolerance * kSystemMargin * axis.acceleration / trace.step;
    return how.jerk >= tolerance ? how.jerk : axis.jerk;
}

// A stop gives up its jerk limit rather than reverse the motion.
bool isHardStop(const Trace& trace, const AxisTrace& axis, const CommandTrace& command, size_t k) {
    if (!isOneOf(command.kind, {Kind::Stop, Kind::Halt}))
        return command.kind == Kind::HaltSuperimposed;
    const AxisStep& start = trace.axes[axis.index].steps[lifeUpTo(command, k).started];
    const double jerk = jerkOf(trace, axis, command.how);
    return start.velocity * start.acceleration < 0 &&
           start.acceleration * start.acceleration > 2 * jerk * std::abs(start.velocity);
}

// A coast drops an acceleration that would last for two steps or less. An owner that a command displaced and let go
// of in the same step, as a coupling does that cannot begin, still shows Active in that step.
bool beginsToCoast(const Trace& trace, const AxisTrace& axis, size_t k) {
    const auto drivesOn = [](const CommandTrace& command, size_t at) {
        return command.steps[at].active && !isSuperimposed(command) && !command.steps[at + 1].aborted;
    };
    return axis.steps[k].state == Continuous && !anyCommand(trace, axis.index, k - 1, k - 1, drivesOn);
}

// The axis's own stop ramp, a coupling, the group and a profile's table do not keep its jerk limit. Whether a
// superimposed halt has to give it up does not show in the sum of both motions.
bool isJerkExempt(const Trace& trace, const AxisTrace& axis, size_t k) {
    const auto stopsHard = [&](const CommandTrace& command, size_t at) {
        return command.steps[at].active && (command.kind == Kind::Profile || isHardStop(trace, axis, command, at));
    };
    return axis.steps[k - 1].state == ErrorStop || axis.steps[k].state == ErrorStop ||
           isCoupled(trace, axis.index, before(k, 3), k) || isGrouped(trace, axis, k) ||
           anyCommand(trace, axis.index, before(k, 2), k, stopsHard);
}

// State

// A successor that runs ahead of its owner in the step takes the axis one step after the hand-over, from the end that
// the owner left. For that step the junction stands as it was, with the acceleration that the successor asked for. A
// slave shows what its masters do, a step late.
bool takesOverLate(const Trace& trace, const AxisTrace& axis, size_t k) {
    const auto isMain = [](const CommandTrace& command) { return !isSuperimposed(command); };
    if (anyBegins(trace, axis.index, k, k, isMain))
        return true;
    const bool coupled = isCoupled(trace, axis.index, before(k, 2), k);
    return coupled && std::ranges::any_of(trace.axes, [&](const AxisTrace& master) {
               return &master != &axis && anyBegins(trace, master.index, k - 1, k, isMain);
           });
}

// Messages

// A plan that has no room to reach its end velocity fails its check and is used all the same. A gear on its way also
// says so when the law that it aims at is beyond its limits.
bool isAssertionExempt(const Trace& trace, size_t k, std::string_view line) {
    const auto isFrom = [line](std::string_view file) { return line.find(file) != line.npos; };
    return std::ranges::any_of(trace.commands, [&](const CommandTrace& command) {
        const CommandStep& was = command.steps[k - 1];
        const CommandStep& now = command.steps[k];
        if (!isOneOf(command.kind, {Kind::GearIn, Kind::GearInPos}))
            return isFrom("planCheck.cpp") && now.errorId == kWarning && (now.active || now.done);
        const bool failsNow = isError(now.errorId) && (was.busy || (now.execute && !was.execute));
        const bool isOnItsWay = (now.active && !now.reached) || failsNow;
        return isOnItsWay && (isFrom("planCheck.cpp") || isFrom("velocityChange.cpp") || isFrom("MC_GearIn.cpp"));
    });
}

}  // namespace

Verdict judgeLimits(const Trace& trace, const AxisTrace& axis) {
    for (size_t k = 1; k < trace.size; ++k) {
        const auto [position, velocity, acceleration, state, errorId] = axis.steps[k];
        if (!std::isfinite(position + velocity + acceleration))
            return faultAt(k, axis.name, " puts out a set-point that is no number");
        if (state == ErrorStop && !isError(errorId))
            return faultAt(k, axis.name, " is in ErrorStop without a code");
        if (state == Disabled || state == ErrorStop || errorId == kWarning || velocity == 0)
            continue;
        const double limit = velocity * acceleration > 0 ? axis.acceleration : axis.deceleration;
        if (std::abs(velocity) > kMargin * axis.velocity || std::abs(acceleration) > kMargin * limit)
            return faultAt(k, axis.name, " exceeds its limits without a code: ", velocity, ", ", acceleration);
    }
    return {};
}

Verdict judgeContinuity(const Trace& trace, const AxisTrace& axis) {
    // Most steps keep within this, which spares the search for the commands that are at work.
    const Leeway least = leewayOf(trace, axis, std::min(largestAcceleration(axis), kGroupAcceleration), 0.25);
    for (size_t k = 1; k < trace.size; ++k) {
        const AxisStep& was = axis.steps[k - 1];
        const AxisStep& now = axis.steps[k];
        const double change = now.velocity - was.velocity;
        const double slip = reduced(axis, now.position - was.position - trace.step * (was.velocity + change / 2));
        const auto isWithin = [&](const Leeway& leeway) {
            return std::abs(change) <= leeway.velocity && std::abs(slip) <= leeway.position;
        };
        if (!isOff(axis, k) && !isWithin(least) && !isWithin(leewayInStep(trace, axis, k)))
            return faultAt(k, axis.name, " jumps: its velocity by ", change, ", its position by ", slip);
    }
    return {};
}

Verdict judgeJerk(const Trace& trace, const AxisTrace& axis) {
    for (size_t k = 1; axis.jerk > 0 && k < trace.size; ++k) {
        const double change = std::abs(axis.steps[k].acceleration - axis.steps[k - 1].acceleration);
        const double rounding = 2 * kTolerance * kSystemMargin * axis.acceleration;
        const double allowed = kMargin * axis.jerk * trace.step + rounding;
        if (change <= allowed || isOff(axis, k) || isJerkExempt(trace, axis, k))
            continue;
        const int motions = hasOffset(trace, axis.index, before(k, 2), k) ? 2 : 1;
        const int dropped = beginsToCoast(trace, axis, k) ? 2 : 0;
        if (change > (motions * stepsCovered(trace, axis, k) + dropped) * allowed)
            return faultAt(k, axis.name, " exceeds its jerk limit by a factor of ", change / allowed);
    }
    return {};
}

// Commands within the limits add up to a motion within the limits, unless one has to undo with a weak jerk what another
// has built up, or turns round from the larger of acceleration and deceleration into the smaller.
Verdict judgeTrips(const Trace& trace, const AxisTrace& axis) {
    const auto hasOwnJerk = [](const CommandTrace& command) { return command.how.jerk > 0; };
    const bool isPlain = trace.rig == Rig::OneAxis && std::ranges::none_of(trace.commands, hasOwnJerk) &&
                         (axis.jerk == 0 || axis.acceleration == axis.deceleration) &&
                         !hasOffset(trace, axis.index, 0, trace.size);
    for (size_t k = 1; k < trace.size; ++k) {
        const int code = axis.steps[k].errorId;
        const bool isOverLimit = code == kErrVelocityLimit || code == kErrAccelerationLimit;
        if (code == kErrInternal || code == kErrNoSolution || (isPlain && isOverLimit))
            return faultAt(k, axis.name, " stops with ", code);
    }
    return {};
}

// Standstill is a promise that the axis does not move, whatever hands it on to whom. Nor does an axis rest with an
// acceleration standing, which would move it within the step: also not where the command that it was to hand on to
// has failed or gone.
Verdict judgeState(const Trace& trace, const AxisTrace& axis) {
    // The axis puts out a velocity below its tolerance as 0, so a motion that begins may show 0 for a step or two.
    const double unseen = 2 * kMargin * velocityTolerance(axis) / trace.step;
    for (size_t k = 1; k < trace.size; ++k) {
        const AxisStep& was = axis.steps[k - 1];
        const AxisStep& now = axis.steps[k];
        if (now.state == Standstill && std::abs(now.velocity) >= velocityTolerance(axis))
            return faultAt(k, axis.name, " shows Standstill at a velocity of ", now.velocity);
        // An acceleration may step to 0 where a ramp without a jerk limit has reached rest.
        const double standing = was.acceleration * now.acceleration > 0
                                    ? std::min(std::abs(was.acceleration), std::abs(now.acceleration))
                                    : 0;
        const bool rests = was.velocity == 0 && now.velocity == 0 && !takesOverLate(trace, axis, k);
        if ((rests && standing > unseen) || (now.state == Standstill && std::abs(now.acceleration) > unseen))
            return faultAt(k, axis.name, " rests with an acceleration of ", now.acceleration);
    }
    return {};
}

// Where the axes bear the path's limits and no more, the commands keep every axis within them: a line, an arc or a path
// alone, an abort, a stop, and the blends: a corner, and the sum of two motions in a hand-over.
Verdict judgeLoneGroupTrips(const Trace& trace) {
    const size_t trip = firstTrip(trace);
    if (trace.rig != Rig::LoneGroup || trip == trace.size)
        return {};
    for (const AxisTrace& axis : trace.axes)
        if (axis.steps[trip].errorId != kOk)
            return faultAt(trip, axis.name, " stops with ", axis.steps[trip].errorId,
                           " under commands within its limits");
    return {};
}

Verdict judgeMessages(const Trace& trace) {
    for (const auto& [k, text] : trace.messages) {
        for (size_t at = text.find("assertion"); at != text.npos; at = text.find("assertion", at + 1)) {
            const std::string line = text.substr(at, text.find('\n', at) - at);
            if (!isAssertionExempt(trace, k, line))
                return faultAt(k, line);
        }
    }
    return {};
}

}  // namespace qor::test
