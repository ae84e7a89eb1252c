// Evaluation of a cam profile at one master position.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "blocks/MC_MULTI/cam/camTable.hpp"
#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// A master this share of the range beyond an end of a table still counts as on that end.
constexpr double kEndTolerance = 1e-6;

inline double widthOf(const CamProfile& profile, int interval) {
    if (isEquidistant(profile.type))
        return (profile.master[1] - profile.master[0]) / profile.intervals;
    return profile.master[interval + 1] - profile.master[interval];
}

// Brings x into the range, by whole cycles or within the tolerance of an end. False when it lies outside the table.
bool bringIntoRange(double& x, CamRange range, bool periodic) {
    if (x >= range.start && x <= range.end)
        return true;
    const double length = range.end - range.start;
    if (periodic) {
        const double farEnd = x > range.end ? range.start : range.end;
        x -= std::trunc((x - farEnd) / length) * length;
    } else if (std::max(x - range.end, range.start - x) >= kEndTolerance * length) {
        return false;
    }
    x = std::clamp(x, range.start, range.end);
    return true;
}

struct Place {
    int interval;
    double width;
    double u;
};

// Widens a bracket around `guess` by doubling until it holds x, then halves it. A point on a breakpoint belongs to the
// interval that ends there.
int searchInterval(const CamProfile& profile, double x, int guess) {
    int low = std::clamp(guess, 0, profile.intervals - 1);
    int high = low + 1;
    for (int reach = 1; low > 0 && x <= profile.master[low]; reach *= 2)
        high = std::exchange(low, std::max(low - reach, 0));
    for (int reach = 1; high < profile.intervals && x > profile.master[high]; reach *= 2)
        low = std::exchange(high, std::min(high + reach, profile.intervals));
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (x > profile.master[middle] ? low : high) = middle;
    }
    return low;
}

Place locate(const CamProfile& profile, double x, int guess) {
    if (isEquidistant(profile.type)) {
        const double width = widthOf(profile, 0);
        const double intervalsPassed = (x - profile.master[0]) / width;
        const int interval = std::clamp(toInt(intervalsPassed), 0, profile.intervals - 1);
        return {interval, width, intervalsPassed - interval};
    }
    const int interval = searchInterval(profile, x, guess);
    const double width = widthOf(profile, interval);
    return {interval, width, (x - profile.master[interval]) / width};
}

// Both kinds of interval give their derivatives with respect to u.
CamPoint quinticPoint(const CamProfile& profile, const Place& place) {
    const double* coefficients = profile.slave + std::ptrdiff_t{kQuinticCoefficients} * place.interval;
    const auto [value, slope, curvature] = quinticAt(coefficients, place.u);
    return {value, slope, curvature};
}

// The tangent, in units of u, at the point that an interval shares with its neighbour: the plain mean of both chord
// slopes. At an end of the table it is the interval's own chord, also for a periodic table.
inline double tangentToward(const CamProfile& profile, const Place& place, int neighbour) {
    const auto rise = [&](int interval) { return profile.slave[interval + 1] - profile.slave[interval]; };
    if (neighbour < 0 || neighbour >= profile.intervals)
        return rise(place.interval);
    const double stretch = isEquidistant(profile.type) ? 1 : place.width / widthOf(profile, neighbour);
    return (rise(place.interval) + rise(neighbour) * stretch) / 2;
}

// The cubic Hermite segment c0 + c1 u + c2 u^2 + c3 u^3 through the interval's two points.
inline CamPoint cubicPoint(const CamProfile& profile, const Place& place) {
    const int interval = place.interval;
    const double u = place.u;
    const double c0 = profile.slave[interval];
    const double rise = profile.slave[interval + 1] - c0;
    const double c1 = tangentToward(profile, place, interval - 1);
    const double endTangent = tangentToward(profile, place, interval + 1);
    const double c2 = 3 * rise - 2 * c1 - endTangent;
    const double c3 = -2 * rise + c1 + endTangent;
    return {((c3 * u + c2) * u + c1) * u + c0, (3 * c3 * u + 2 * c2) * u + c1, 6 * c3 * u + 2 * c2};
}

inline CamPoint pointAt(const CamProfile& profile, const Place& place) {
    const CamPoint perUnit = isQuintic(profile.type) ? quinticPoint(profile, place) : cubicPoint(profile, place);
    const double perWidth = 1 / place.width;
    return {perUnit.value, perUnit.slope * perWidth, perUnit.curvature * square(perWidth)};
}

}  // namespace

int camFormCode(const CamTable& table, CamType type, int intervals) {
    BLK_ASSERT(isKnown(type));
    if (!isKnown(type))
        return kErrNoSolution;
    BLK_ASSERT(intervals > 0);
    if (intervals <= 0)
        return kErrInvalidParameter;

    const auto count = static_cast<std::size_t>(intervals);
    if (table.mValues.size() < (isEquidistant(type) ? 2 : count + 1) ||
        table.sValues.size() < (isQuintic(type) ? kQuinticCoefficients * count : count + 1))
        return kErrInvalidParameter;
    const CamRange range = camRangeOf(table, type, intervals);
    return range.start < range.end ? kOk : kErrInvalidParameter;
}

int mcCamTableEval(const CamProfile& profile, double x, CamPoint& point, int* interval) {
    if (isError(profile.code))
        return profile.code;
    if (!std::isfinite(x))
        return kErrInvalidParameter;
    if (!bringIntoRange(x, profile.range, profile.periodic))
        return kErrOutsideTable;
    const Place place = locate(profile, x, interval ? *interval : 0);
    point = pointAt(profile, place);
    if (interval)
        *interval = place.interval;
    return kOk;
}

CamPoint camPointIn(const CamProfile& profile, int interval, double u) {
    return pointAt(profile, {interval, widthOf(profile, interval), u});
}

}  // namespace qor
