// The judge of a sequence. It sees only the ports and the command window. Where a rule makes an exception, that is
// something which the library does on purpose, and a function of its own with the reason above it.
#pragma once

#include <cmath>
#include <optional>
#include <sstream>

#include "simulink/h/errors.hpp"
#include "tests/sequences/trace.hpp"

namespace qor::test {

struct Fault {
    size_t step;
    std::string text;
};

using Verdict = std::optional<Fault>;

template <class... Parts>
Fault faultAt(size_t step, const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return {step, text.str()};
}

// Each rule answers with the first fault that it finds.

Verdict judgeLimits(const Trace& trace, const AxisTrace& axis);
Verdict judgeContinuity(const Trace& trace, const AxisTrace& axis);
Verdict judgeJerk(const Trace& trace, const AxisTrace& axis);
Verdict judgeTrips(const Trace& trace, const AxisTrace& axis);
Verdict judgeState(const Trace& trace, const AxisTrace& axis);
Verdict judgeLoneGroupTrips(const Trace& trace);
Verdict judgeMessages(const Trace& trace);

Verdict judgeOutputs(const Trace& trace, const CommandTrace& command);
Verdict judgeChannel(const Trace& trace, const CommandTrace& command);
Verdict judgeProgress(const Trace& trace, const CommandTrace& command);
Verdict judgeTargets(const Trace& trace, const CommandTrace& command);
Verdict judgeRefusals(const Trace& trace, const CommandTrace& command);

// What the rules share

// What the axes put out in step k, less the group's coordinates: a position that has been set moves nothing. Unknown
// behind one that was set while the group was taken apart.
std::optional<Row> shiftAt(const Trace& trace, size_t k);

constexpr double kTolerance = 1e-6;  // of an axis's range and system limits
constexpr double kMargin = 1 + kTolerance;

inline double positionTolerance(const AxisSetup& axis) {
    return kMargin * kTolerance * axis.range;
}

inline double velocityTolerance(const AxisSetup& axis) {
    return kTolerance * kSystemMargin * axis.velocity;
}

inline double largestAcceleration(const AxisSetup& axis) {
    return std::max(axis.acceleration, axis.deceleration);
}

// A way, less the whole periods of a modulo axis.
inline double reduced(const AxisSetup& axis, double way) {
    return axis.period > 0 ? std::remainder(way, axis.period) : way;
}

inline size_t before(size_t k, size_t steps) {
    return k - std::min(k, steps);
}

// Whether a command of one of the kinds is Active on the axis in any step from `first` to `last`.
inline bool runs(const Trace& trace, int axis, size_t first, size_t last, std::initializer_list<Kind> kinds) {
    return anyCommand(trace, axis, first, last, [&](const CommandTrace& command, size_t at) {
        return command.steps[at].active && isOneOf(command.kind, kinds);
    });
}

inline bool isCoupled(const Trace& trace, int axis, size_t first, size_t last) {
    return runs(trace, axis, first, last, {Kind::GearIn, Kind::GearInPos, Kind::CombineAxes, Kind::CamIn});
}

// A group move that has handed over by superposition runs out as an offset, while later moves go on from its target.
inline bool hasHandedOver(const Trace& trace, const CommandTrace& command, size_t k) {
    const auto takesOver = [&](const CommandTrace& next, size_t at) {
        const bool waited = next.steps[at - 1].busy && !next.steps[at - 1].active;
        return &next != &command && waited && asksForHandOver(next) &&
               (next.steps[at].active || next.steps[at].results() > 0);
    };
    return command.axis == kTheGroup && anyCommand(trace, kTheGroup, lifeUpTo(command, k).activated, k, takesOver);
}

// The first step in which an axis of the group has passed a limit, or failed.
inline size_t firstTrip(const Trace& trace) {
    size_t first = trace.size;
    for (const AxisTrace& axis : trace.axes)
        for (size_t k = 0; k < first; ++k)
            if (axis.steps[k].errorId != kOk)
                first = k;
    return first;
}

inline bool hasOffset(const Trace& trace, int axis, size_t first, size_t last) {
    return anyCommand(trace, axis, first, last, [](const CommandTrace& command, size_t at) {
        return command.steps[at].active && isSuperimposed(command);
    });
}

}  // namespace qor::test
