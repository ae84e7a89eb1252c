// The check of a cam table: its form, its sizes, and that the profile runs on without a step.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "blocks/MC_MULTI/cam/camTable.hpp"
#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// The boundary between the last interval and the first; every other one has the number of the interval before it.
constexpr int kCycleBoundary = -1;

// The number comes straight from the user, so the result may be no enumerator at all; hasBasicForm
// asks isKnown before anything relies on it.
CamType typeOf(const CamTable& table) {
    return static_cast<CamType>(toInt(table.camType));
}

bool isFinite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

// The order of the terms matters: the size of mValues is tested before its first two elements are
// read. A fractional type such as 2.5 fails the comparison with its own integer, and NaN fails it
// too. The first pair of master points is compared here for every type, which is why
// checkMasterArray begins with the second pair.
bool hasBasicForm(const CamTable& table) {
    return isKnown(typeOf(table)) && table.camType == toInt(table.camType) && std::isfinite(table.intervalCount) &&
           table.intervalCount >= 2 && table.mValues.size() >= 2 && table.mValues[0] < table.mValues[1] &&
           isFinite(table.mValues) && isFinite(table.sValues);
}

int reportSize(const char* name, std::span<const double> values, double expected) {
    blkPrintf("MC_CamTableSelect: invalid %s array (size=%i, expected=%i)\n", name, static_cast<int>(values.size()),
              toInt(expected));
    return kErrArraySize;
}

// For 4 intervals a cubic table needs 5 values and a quintic one 24. The comparison stays in
// double, so a huge count cannot overflow an int. A fractional count is refused here as well, so
// the later steps can convert it without loss.
int checkSlaveArray(const CamTable& table) {
    const double intervals = std::trunc(table.intervalCount);
    const double expected = isQuintic(typeOf(table)) ? kQuinticCoefficients * intervals : intervals + 1;
    if (intervals != table.intervalCount || static_cast<double>(table.sValues.size()) != expected)
        return reportSize("sValues", table.sValues, expected);
    return kOk;
}

int checkMasterArray(const CamTable& table) {
    const std::span<const double> points = table.mValues;
    if (isEquidistant(typeOf(table)))
        return points.size() == 2 ? kOk : reportSize("mValues", points, 2);

    const int expected = toInt(table.intervalCount) + 1;
    const int size = static_cast<int>(points.size());
    // A wrong size does not end the check: the part that both lengths cover is still walked, and a
    // disorder found there replaces the size code. With 4 intervals and 7 points, the loop
    // compares up to index 4.
    const int code = size == expected ? kOk : reportSize("mValues", points, expected);
    for (int next = 2; next < std::min(size, expected); ++next) {
        // Equal neighbours are refused too, since an interval of width 0 would later be divided
        // by.
        if (points[next - 1] >= points[next]) {
            blkPrintf("MC_CamTableSelect: invalid mValues array (mValues[%i]=%lf, mValues[%i]=%lf)\n", next - 1,
                      points[next - 1], next, points[next]);
            return kErrInvalidKind;
        }
    }
    return code;
}

// The value may step by a millionth of the spread of the intervals' start values; each derivative by that much more
// over a tenth of the master range.
CamPoint allowedSteps(const CamProfile& profile) {
    // A quintic interval's start value is the first of its coefficients, so the walk strides from
    // one set to the next.
    const std::size_t stride = isQuintic(profile.type) ? kQuinticCoefficients : 1;
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (int interval = 0; interval < profile.intervals; ++interval) {
        lowest = std::min(lowest, profile.slave[stride * interval]);
        highest = std::max(highest, profile.slave[stride * interval]);
    }
    const double length = (profile.range.end - profile.range.start) / 10;
    const double value = 1e-6 * (highest - lowest);
    // Start values from 0 to 100 over a master range of 360 allow 1e-4 in the value, about 2.8e-6
    // in the slope and 7.7e-8 in the curvature. If all start values are equal, the limits are 0
    // and the smallest difference counts as a step.
    return {value, value / length, value / length / length};
}

// The member pointer picks the same field from both sides of a boundary and from the allowed
// steps, so one function serves all three quantities.
struct Quantity {
    double CamPoint::*field;
    const char* name;
    const char* label;
};
constexpr Quantity kPosition = {&CamPoint::value, "position", "pos"};
constexpr Quantity kVelocity = {&CamPoint::slope, "velocity", "vel"};
constexpr Quantity kAcceleration = {&CamPoint::curvature, "acceleration", "acc"};

// The profile on both sides of a boundary, in the order in which the messages give them.
struct Boundary {
    int number;
    CamPoint first;
    CamPoint second;
};

// A difference equal to the limit still passes. `print` silences only the message, never the
// result.
bool hasStep(const Boundary& boundary, const Quantity& quantity, const CamPoint& allowed, bool print = true) {
    const double first = boundary.first.*quantity.field;
    const double second = boundary.second.*quantity.field;
    const bool steps = std::abs(second - first) > allowed.*quantity.field;
    if (!steps || !print)
        return steps;
    if (boundary.number == kCycleBoundary) {
        blkPrintf("MC_CamTableSelect: step in %s (interval=cycle, %s1=%lf, %s2=%lf)\n", quantity.name, quantity.label,
                  first, quantity.label, second);
    } else {
        blkPrintf("MC_CamTableSelect: step in %s (interval=%i, %s1=%lf, %s2=%lf)\n", quantity.name, boundary.number,
                  quantity.label, first, quantity.label, second);
    }
    return true;
}

int checkCycleClosure(const Boundary& closure, const CamPoint& allowed) {
    // Both are evaluated before they are combined, so a table that fails in both gets both
    // messages.
    const bool positionSteps = hasStep(closure, kPosition, allowed);
    const bool velocitySteps = hasStep(closure, kVelocity, allowed);
    return positionSteps || velocitySteps ? kErrInvalidParameter : kOk;
}

int checkQuinticContinuity(const CamProfile& profile, bool printWarnings) {
    const CamPoint allowed = allowedSteps(profile);
    const int last = profile.intervals - 1;
    int code = kOk;
    for (int interval = 0; interval < last; ++interval) {
        // The end of one interval meets the start of the next; 5 intervals give boundaries 0 to 3.
        // camPointIn scales the derivatives to master units, so intervals of different widths
        // compare directly.
        const Boundary boundary = {interval, camPointIn(profile, interval, 1), camPointIn(profile, interval + 1, 0)};
        if (hasStep(boundary, kPosition, allowed) || hasStep(boundary, kVelocity, allowed))
            return kErrInvalidParameter;
        // A warning lets the loop go on, so later boundaries can still report or fail.
        if (hasStep(boundary, kAcceleration, allowed, printWarnings))
            code = kWarning;
    }
    if (!profile.periodic)
        return code;

    // The slave must come back to its start value: a periodic profile that gains a net distance in
    // each cycle fails here.
    const Boundary closure = {kCycleBoundary, camPointIn(profile, last, 1), camPointIn(profile, 0, 0)};
    const int closureCode = checkCycleClosure(closure, allowed);
    if (hasStep(closure, kAcceleration, allowed, printWarnings))
        code = kWarning;
    // The closure's error is held back until the acceleration has been looked at, and then
    // outranks any warning.
    return isError(closureCode) ? closureCode : code;
}

// Between its intervals a cubic table is smooth by construction, and its acceleration is not expected to be.
int checkCubicContinuity(const CamProfile& profile) {
    if (!profile.periodic)
        return kOk;
    const int last = profile.intervals - 1;
    // The start of the table comes first here, which changes only the order in the message, as
    // hasStep takes the absolute difference. The end tangents are the outer intervals' own chords,
    // so equidistant points 0, 1, 2, 1, 0 close in position but not in velocity (1 against -1 per
    // interval).
    const Boundary closure = {kCycleBoundary, camPointIn(profile, 0, 0), camPointIn(profile, last, 1)};
    return checkCycleClosure(closure, allowedSteps(profile));
}

}  // namespace

int camTableCheck(const CamTable& table, bool printWarnings) {
    if (!hasBasicForm(table))
        return kErrInvalidKind;
    if (const int code = checkSlaveArray(table); isError(code))
        return code;
    if (const int code = checkMasterArray(table); isError(code))
        return code;
    // The checks above already cover what camFormCode demands, so the profile's own code is not
    // looked at again. They must stay ahead of this line, because the continuity checks index the
    // arrays without bounds.
    const CamProfile profile = camProfileOf(table);
    return isQuintic(profile.type) ? checkQuinticContinuity(profile, printWarnings) : checkCubicContinuity(profile);
}

}  // namespace qor
