// The tables of the profile blocks: positions, velocities or accelerations over time. This header knows no host.
#pragma once

#include <span>

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor {

// What the values of a table mean.
enum class ProfileKind { Position, Velocity, Acceleration };

enum class ProfileAlgorithm {
    ListedPoints = 1,
    EquidistantPoints,
    ListedPolynomials,
    EquidistantPolynomials,
};

// A view of a block's parameters. Polynomials are position-like in every kind, and run over 0..1 in their interval.
struct ProfileTable {
    ProfileKind kind;
    ProfileAlgorithm algorithm;
    int intervalCount;
    std::span<const double> times;   // the ends of all intervals, or only the first and the last of them
    std::span<const double> values;  // one point for each end, or the coefficients of each interval in rising powers
};

constexpr bool hasKnownAlgorithm(const ProfileTable& table) {
    return table.algorithm >= ProfileAlgorithm::ListedPoints &&
           table.algorithm <= ProfileAlgorithm::EquidistantPolynomials;
}

constexpr bool hasListedTimes(const ProfileTable& table) {
    return table.algorithm == ProfileAlgorithm::ListedPoints || table.algorithm == ProfileAlgorithm::ListedPolynomials;
}

constexpr bool hasPolynomials(const ProfileTable& table) {
    return table.algorithm == ProfileAlgorithm::ListedPolynomials ||
           table.algorithm == ProfileAlgorithm::EquidistantPolynomials;
}

// Whether the algorithm is known and both arrays have the size that it needs. Only then may a table be read.
bool isWellFormed(const ProfileTable& table);

inline double intervalLength(const ProfileTable& table, int interval) {
    if (hasListedTimes(table))
        return table.times[interval + 1] - table.times[interval];
    return (table.times[1] - table.times[0]) / table.intervalCount;
}

// The polynomial of an interval at the fraction u of it, with its derivatives by the table's time.
KinematicState polynomialAt(const ProfileTable& table, int interval, double u);

// Whether a command may start on the table: kOk, kWarning for a step in the acceleration, or an error code.
// `tolerances` holds the largest steps between two polynomials that count as none.
int mcProfile_CheckTimesValues(const ProfileTable& table, double stepTime, const KinematicState& tolerances);

}  // namespace qor
