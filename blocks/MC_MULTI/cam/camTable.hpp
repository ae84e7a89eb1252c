// A cam profile: its check and its evaluation. Nothing here knows the host, allocates or keeps state.
#pragma once

#include <span>

namespace qor {

enum class CamType { Cubic = 1, CubicEquidistant, Poly5, Poly5Equidistant };

// A view of the table as the user wrote it, so any field may be nonsense.
struct CamTable {
    double camType = 0;               // a CamType
    double intervalCount = 0;         // N
    bool periodic = false;            // the profile repeats along the master axis
    std::span<const double> mValues;  // N + 1 master positions, or the two ends of an equidistant table
    std::span<const double> sValues;  // N + 1 slave positions, or six coefficients for each interval of a quintic table
};

// The slave value at one master position x, and its derivatives with respect to x.
struct CamPoint {
    double value = 0;
    double slope = 0;
    double curvature = 0;
};

struct CamRange {
    double start = 0;
    double end = 0;
};

constexpr int kErrOutsideTable = -701;

constexpr bool isEquidistant(CamType type) {
    return type == CamType::CubicEquidistant || type == CamType::Poly5Equidistant;
}

constexpr bool isQuintic(CamType type) {
    return type == CamType::Poly5 || type == CamType::Poly5Equidistant;
}

// Prints what is wrong with the table and returns its code. A step in the acceleration is only a warning, and is
// printed only when `printWarnings` is set.
int camTableCheck(const CamTable& table, bool printWarnings);

// Writes `point` only on success. Returns kErrOutsideTable for an x outside a table that is not periodic. Safe on a
// table that has not been checked, and never walks it. The search begins at `interval` and leaves its result there;
// any value will do, and a near one makes the cost independent of the table's length.
int mcCamTableEval(const CamTable& table, double x, CamPoint& point, int* interval = nullptr);

// Empty when mValues is too short.
CamRange camRange(const CamTable& table);

// The profile in one interval, at u = 0 (its start) to 1 (its end). The table's type and sizes must have been checked.
CamPoint camPointIn(const CamTable& table, int interval, double u);

}  // namespace qor
