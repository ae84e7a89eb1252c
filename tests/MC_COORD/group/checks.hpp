// What the tests of the group ask of every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/group.hpp"
#include "tests/support/soundness.hpp"

namespace qor::test {

// No axis jumps or leaves `bounds`, no assertion is printed, and the group never stops on an error.
inline testing::AssertionResult runsSmoothly(const GroupLog& log, const Bounds& bounds) {
    if (log.asserted() || firstEqual(log.groupState(), GroupErrorStop) != kNever)
        return testing::AssertionFailure() << log.console;
    for (const Motion& axis : log.axes)
        if (testing::AssertionResult result = isSound(axis, bounds); !result)
            return result << '\n' << log.console;
    return testing::AssertionSuccess();
}

// No assertion is printed, the group never stops on an error, and each axis keeps within limits of its own at every
// step and never trips: `axes[i]` holds the velocity, acceleration and jerk (0: none) of axis i, and its deceleration
// where that differs.
template <class Own>
void expectEachAxisWithinItsOwn(const GroupLog& log, const std::vector<Own>& axes) {
    EXPECT_FALSE(log.asserted()) << log.console;
    if (const size_t stopped = firstEqual(log.groupState(), GroupErrorStop); stopped != kNever)
        ADD_FAILURE() << "the group stops on error " << log.groupError()[stopped] << " in step " << stopped;
    for (size_t i = 0; i < log.axes.size(); ++i) {
        const Motion& axis = log.axes[i];
        const Own& own = axes[i];
        if (const size_t trips = firstSet(axis.errorId); trips != kNever)
            ADD_FAILURE() << "axis " << i << " stops with " << axis.errorId[trips] << " in step " << trips;
        Bounds bounds = {
            .velocity = own.velocity, .acceleration = own.acceleration, .jerk = own.jerk, .velocityTolerance = 5e-4};
        if constexpr (requires { own.deceleration; })
            bounds.deceleration = own.deceleration;
        EXPECT_TRUE(isSound(axis, bounds)) << "axis " << i;
    }
}

inline testing::AssertionResult runsSmoothly(const GroupLog& log, double acceleration = 200, double jerk = 0) {
    return runsSmoothly(log, {.velocity = 400, .acceleration = acceleration, .jerk = jerk, .velocityTolerance = 5e-4});
}

// What an axis bears and no more, its deceleration apart from its acceleration; a jerk of 0 is none.
struct AxisBounds {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};

// The parameters of an axis that bears these limits and no more.
inline Params axesBearing(const AxisBounds& own) {
    return {{"MaxVelocitySystem", own.velocity},
            {"MaxVelocityAppl", own.velocity},
            {"MaxAccelerationSystem", own.acceleration},
            {"MaxAccelerationAppl", own.acceleration},
            {"MaxDecelerationSystem", own.deceleration},
            {"MaxDecelerationAppl", own.deceleration},
            {"MaxJerk", own.jerk}};
}

// Axes that bear these limits and no more, braking as speeding up.
inline Params axesBearing(double velocity, double acceleration, double jerk) {
    return axesBearing(AxisBounds{velocity, acceleration, acceleration, jerk});
}

inline testing::AssertionResult isAt(const Row& position, const Row& expected, double tolerance = 1e-6) {
    if (distance(position, expected) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << testing::PrintToString(position) << " is not at "
                                       << testing::PrintToString(expected);
}

// The block shows Done, and the axes stand at the target in that step.
inline testing::AssertionResult arrives(const GroupLog& log, const std::string& block, const Row& target) {
    const size_t done = log.doneAt(block);
    if (done == kNever)
        return testing::AssertionFailure() << block << " ends with " << log.codeOf(block) << '\n' << log.console;
    return isAt(log.position(done), target);
}

// The block shows the code, and never Done.
inline testing::AssertionResult failsWith(const GroupLog& log, const std::string& block, int code) {
    const Status status = log.status(block);
    const Column& shown = code == -722 ? status.aborted : status.error;
    if (log.codeOf(block) == code && countSet(shown) > 0 && countSet(status.done) == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << block << " ends with " << log.codeOf(block) << " and is Done in "
                                       << countSet(status.done) << " steps\n"
                                       << log.console;
}

inline double distanceFromSegment(const Row& point, const Row& from, const Row& to) {
    double along = 0;
    for (size_t i = 0; i < point.size(); ++i)
        along += (point[i] - from[i]) * (to[i] - from[i]) / std::pow(distance(from, to), 2);
    Row nearest = from;
    for (size_t i = 0; i < point.size(); ++i)
        nearest[i] += std::clamp(along, 0.0, 1.0) * (to[i] - from[i]);
    return distance(point, nearest);
}

// The largest of `measure(k)` over the steps from `begin` to before `end`.
template <class Measure>
double largestOf(size_t begin, size_t end, Measure measure) {
    double largest = -kInfinity;
    for (size_t k = begin; k < end; ++k)
        largest = std::max(largest, measure(k));
    return largest;
}

template <class Measure>
double leastOf(size_t begin, size_t end, Measure measure) {
    return -largestOf(begin, end, [&](size_t k) { return -measure(k); });
}

inline double strayFromSegment(const GroupLog& log, const Row& from, const Row& to) {
    return largestOf(0, log.size(), [&](size_t k) { return distanceFromSegment(log.position(k), from, to); });
}

inline bool neverMoves(const GroupLog& log) {
    return largestOf(0, log.size(), [&](size_t k) { return distance(log.position(k), log.position(0)); }) < 1e-9;
}

// The first step from `begin` on in which all axes stand.
inline size_t restStep(const GroupLog& log, size_t begin) {
    while (begin < log.size() && log.speed(begin) > 0)
        ++begin;
    return begin;
}

inline const SplinePath kBend = {{{0, 0}, {5, 0}, {10, 2}, {15, 10}, {20, 18}, {28, 20}, {34, 16}, {40, 15}}};

}  // namespace qor::test
