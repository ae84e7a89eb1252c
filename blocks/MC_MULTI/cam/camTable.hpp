// A cam profile: its check and its evaluation. Nothing here knows the host, allocates or keeps state.
#pragma once

#include <span>

#include "simulink/h/errors.hpp"
#include "simulink/h/numeric.hpp"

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

// A table whose type and sizes have been looked at, so that it can be evaluated several times for that one cost.
struct CamProfile {
    int code = kErrNoReference;  // why it cannot be evaluated; the other fields count only with kOk
    CamType type = {};
    int intervals = 0;
    bool periodic = false;
    CamRange range = {};
    const double* master = nullptr;
    const double* slave = nullptr;
};

constexpr int kErrOutsideTable = -701;

constexpr bool isKnown(CamType type) {
    return type >= CamType::Cubic && type <= CamType::Poly5Equidistant;
}

constexpr bool isEquidistant(CamType type) {
    return type == CamType::CubicEquidistant || type == CamType::Poly5Equidistant;
}

constexpr bool isQuintic(CamType type) {
    return type == CamType::Poly5 || type == CamType::Poly5Equidistant;
}

// Prints what is wrong with the table and returns its code. A step in the acceleration is only a warning, and is
// printed only when `printWarnings` is set.
int camTableCheck(const CamTable& table, bool printWarnings);

// Whether the table can be evaluated: kOk, or why not. It looks at the type and the sizes, and never walks the table.
int camFormCode(const CamTable& table, CamType type, int intervals);

inline CamRange camRangeOf(const CamTable& table, CamType type, int intervals) {
    return {table.mValues[0], table.mValues[isEquidistant(type) ? 1 : intervals]};
}

// Safe on a table that has not been checked.
inline CamProfile camProfileOf(const CamTable& table) {
    const auto type = static_cast<CamType>(toInt(table.camType));
    const int intervals = toInt(table.intervalCount);
    const int code = camFormCode(table, type, intervals);
    const CamRange range = isError(code) ? CamRange{} : camRangeOf(table, type, intervals);
    return {code, type, intervals, table.periodic, range, table.mValues.data(), table.sValues.data()};
}

// Writes `point` only on success. Returns kErrOutsideTable for an x outside a table that is not periodic. The search
// begins at `interval` and leaves its result there; any value will do, and a near one makes the cost independent of the
// table's length.
int mcCamTableEval(const CamProfile& profile, double x, CamPoint& point, int* interval = nullptr);

// The profile in one interval, at u = 0 (its start) to 1 (its end).
CamPoint camPointIn(const CamProfile& profile, int interval, double u);

}  // namespace qor
