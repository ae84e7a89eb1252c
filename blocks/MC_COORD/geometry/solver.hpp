// Small square systems of linear equations.
#pragma once

namespace qor {

constexpr int kErrSingular = -501;
constexpr int kMaxUnknowns = 29;

// Solves A x = b by Gauss-Jordan elimination with complete pivoting. A has n columns and m rows, which must be equally
// many, lies row by row and may be overwritten. x may be b. Returns 0, or kErrSingular with x untouched.
int mcSolveLinear(int n, int m, double* A, const double* b, double* x);

}  // namespace qor
