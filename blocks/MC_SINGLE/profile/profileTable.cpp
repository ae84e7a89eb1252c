// The shape of a profile table and its checks.
#include "blocks/MC_SINGLE/profile/profileTable.hpp"

#include <algorithm>
#include <cmath>

#include "blocks/MC_SINGLE/trajectory/quintic.hpp"
#include "simulink/h/errors.hpp"

namespace qor {
namespace {

// A quintic has six coefficients, so 100 polynomials take 600 values, about as many as the 601
// points of 600 intervals.
constexpr int kMaxIntervalsOfPoints = 600;
constexpr int kMaxIntervalsOfPolynomials = 100;

// Listed intervals share their ends, so 4 of them need 5 times. Equidistant ones need only the
// first and last.
size_t expectedTimes(const ProfileTable& table) {
    return hasListedTimes(table) ? static_cast<size_t>(table.intervalCount) + 1 : 2;
}

// With 4 intervals this gives 5 points, or 24 coefficients. The count must be positive, since a
// negative one would turn into a huge unsigned number.
size_t expectedValues(const ProfileTable& table) {
    const auto count = static_cast<size_t>(table.intervalCount);
    return hasPolynomials(table) ? kQuinticCoefficients * count : count + 1;
}

// A NaN makes every ordered comparison false, so it would slip through the later tests for rising
// times and for steps.
bool isFinite(std::span<const double> numbers) {
    return std::ranges::all_of(numbers, [](double number) { return std::isfinite(number); });
}

// The table is of a size that is allowed, holds numbers and covers the first step.
bool coversStart(const ProfileTable& table, double stepTime) {
    const int maxIntervals = hasPolynomials(table) ? kMaxIntervalsOfPolynomials : kMaxIntervalsOfPoints;
    // The order matters: the size test ensures at least two times before front() and back() read
    // them.
    return hasKnownAlgorithm(table) && table.intervalCount > 0 && table.intervalCount <= maxIntervals &&
           table.times.size() == expectedTimes(table) && isFinite(table.times) && isFinite(table.values) &&
           table.times.front() <= stepTime / 100 && table.times.back() >= stepTime;
}

// Starts at the second time because the caller has compared the first two. Equal times are refused
// too, as an interval of length 0 would be divided by.
int checkTimesRise(std::span<const double> times) {
    for (int i = 1; i + 1 < std::ssize(times); ++i) {
        if (times[i + 1] <= times[i]) {
            blkPrintf("mcProfile_CheckTimesValues: invalid times array (times[%i]=%lf, times[%i]=%lf)\n", i, times[i],
                      i + 1, times[i + 1]);
            return kErrInvalidKind;
        }
    }
    return kOk;
}

// Compares the end of each polynomial (u = 1) with the start of the next (u = 0). A step in
// position or velocity ends the search.
int checkPolynomialsJoin(const ProfileTable& table, const KinematicState& tolerances) {
    int code = kOk;
    for (int i = 0; i + 1 < table.intervalCount; ++i) {
        const KinematicState before = polynomialAt(table, i, 1);
        const KinematicState after = polynomialAt(table, i + 1, 0);
        if (std::abs(after.position - before.position) > tolerances.position) {
            blkPrintf("mcProfile_CheckTimesValues: step in position (interval=%i, pos1=%lf, pos2=%lf)\n", i,
                      before.position, after.position);
            return kErrInvalidParameter;
        }
        if (std::abs(after.velocity - before.velocity) > tolerances.velocity) {
            blkPrintf("mcProfile_CheckTimesValues: step in velocity (interval=%i, vel1=%lf, vel2=%lf)\n", i,
                      before.velocity, after.velocity);
            return kErrInvalidParameter;
        }
        if (std::abs(after.acceleration - before.acceleration) > tolerances.acceleration) {
            blkPrintf("mcProfile_CheckTimesValues: step in acceleration (interval=%i, acc1=%lf, acc2=%lf)\n", i,
                      before.acceleration, after.acceleration);
            // The loop goes on, so an error at a later join still overrides this warning.
            code = kWarning;
        }
    }
    return code;
}

}  // namespace

bool isWellFormed(const ProfileTable& table) {
    return hasKnownAlgorithm(table) && table.intervalCount > 0 && table.times.size() == expectedTimes(table) &&
           table.values.size() == expectedValues(table);
}

KinematicState polynomialAt(const ProfileTable& table, int interval, double u) {
    const KinematicState byU = quinticAt(&table.values[kQuinticCoefficients * static_cast<size_t>(interval)], u);
    const double rate = 1 / intervalLength(table, interval);
    return {byU.position, byU.velocity * rate, byU.acceleration * rate * rate};
}

int mcProfile_CheckTimesValues(const ProfileTable& table, double stepTime, const KinematicState& tolerances) {
    if (!coversStart(table, stepTime))
        return kErrInvalidParameter;
    if (table.intervalCount < 2 || table.times[0] >= table.times[1])
        return kErrInvalidKind;
    if (table.values.size() != expectedValues(table)) {
        blkPrintf("mcProfile_CheckTimesValues: invalid values array (size=%i, expected=%i)\n",
                  static_cast<int>(table.values.size()), static_cast<int>(expectedValues(table)));
        return kErrArraySize;
    }
    // Must precede the check of the joins, which divides by the interval lengths.
    if (const int code = checkTimesRise(table.times); isError(code))
        return code;
    return hasPolynomials(table) ? checkPolynomialsJoin(table, tolerances) : kOk;
}

}  // namespace qor
