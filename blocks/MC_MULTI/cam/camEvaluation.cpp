// Evaluation of a cam profile at one master position.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "blocks/MC_MULTI/cam/camTable.hpp"
#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

// A master this share of the range beyond an end of a table still counts as on that end.
constexpr double kEndTolerance = 1e-6;

// The table's form, once type and sizes are known to be usable.
struct Profile {
    CamType type;
    int intervals;
    const double* master;
    const double* slave;
};

inline Profile profileOf(const CamTable& table) {
    return {static_cast<CamType>(toInt(table.camType)), toInt(table.intervalCount), table.mValues.data(),
            table.sValues.data()};
}

CamRange rangeOf(const Profile& profile) {
    return {profile.master[0], profile.master[isEquidistant(profile.type) ? 1 : profile.intervals]};
}

inline double widthOf(const Profile& profile, int interval) {
    if (isEquidistant(profile.type))
        return (profile.master[1] - profile.master[0]) / profile.intervals;
    return profile.master[interval + 1] - profile.master[interval];
}

int checkForm(const CamTable& table, const Profile& profile) {
    const bool typeIsKnown = profile.type >= CamType::Cubic && profile.type <= CamType::Poly5Equidistant;
    BLK_ASSERT(typeIsKnown);
    if (!typeIsKnown)
        return kErrNoSolution;
    BLK_ASSERT(profile.intervals > 0);
    if (profile.intervals <= 0)
        return kErrInvalidParameter;

    const auto intervals = static_cast<std::size_t>(profile.intervals);
    const std::size_t masterSize = isEquidistant(profile.type) ? 2 : intervals + 1;
    const std::size_t slaveSize = isQuintic(profile.type) ? kQuinticCoefficients * intervals : intervals + 1;
    if (table.mValues.size() < masterSize || table.sValues.size() < slaveSize)
        return kErrInvalidParameter;
    const CamRange range = rangeOf(profile);
    return range.start < range.end ? kOk : kErrInvalidParameter;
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
int searchInterval(const Profile& profile, double x, int guess) {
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

Place locate(const Profile& profile, double x, int guess) {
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
CamPoint quinticPoint(const Profile& profile, const Place& place) {
    const double* coefficients = profile.slave + std::ptrdiff_t{kQuinticCoefficients} * place.interval;
    const auto [value, slope, curvature] = quinticAt(coefficients, place.u);
    return {value, slope, curvature};
}

// The tangent, in units of u, at the point that an interval shares with its neighbour: the plain mean of both chord
// slopes. At an end of the table it is the interval's own chord, also for a periodic table.
inline double tangentToward(const Profile& profile, const Place& place, int neighbour) {
    const auto rise = [&](int interval) { return profile.slave[interval + 1] - profile.slave[interval]; };
    if (neighbour < 0 || neighbour >= profile.intervals)
        return rise(place.interval);
    const double stretch = isEquidistant(profile.type) ? 1 : place.width / widthOf(profile, neighbour);
    return (rise(place.interval) + rise(neighbour) * stretch) / 2;
}

// The cubic Hermite segment c0 + c1 u + c2 u^2 + c3 u^3 through the interval's two points.
inline CamPoint cubicPoint(const Profile& profile, const Place& place) {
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

inline CamPoint pointAt(const Profile& profile, const Place& place) {
    const CamPoint perUnit = isQuintic(profile.type) ? quinticPoint(profile, place) : cubicPoint(profile, place);
    return {perUnit.value, perUnit.slope / place.width, perUnit.curvature / square(place.width)};
}

}  // namespace

int mcCamTableEval(const CamTable& table, double x, CamPoint& point, int* interval) {
    const Profile profile = profileOf(table);
    if (const int code = checkForm(table, profile); isError(code))
        return code;
    if (!std::isfinite(x))
        return kErrInvalidParameter;
    if (!bringIntoRange(x, rangeOf(profile), table.periodic))
        return kErrOutsideTable;
    const Place place = locate(profile, x, interval ? *interval : 0);
    point = pointAt(profile, place);
    if (interval)
        *interval = place.interval;
    return kOk;
}

CamRange camRange(const CamTable& table) {
    const Profile profile = profileOf(table);
    const int last = isEquidistant(profile.type) ? 1 : profile.intervals;
    return last > 0 && static_cast<std::size_t>(last) < table.mValues.size() ? rangeOf(profile) : CamRange{};
}

CamPoint camPointIn(const CamTable& table, int interval, double u) {
    const Profile profile = profileOf(table);
    return pointAt(profile, {interval, widthOf(profile, interval), u});
}

}  // namespace qor
