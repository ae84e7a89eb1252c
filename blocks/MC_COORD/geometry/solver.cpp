// Gauss-Jordan elimination with complete pivoting, and a short cut for three unknowns.
#include "blocks/MC_COORD/geometry/solver.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "blocks/MC_COORD/geometry/vector3.hpp"
#include "simulink/h/errors.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {
namespace {

using Index = std::size_t;

constexpr Index kSpace = 3;

// Places in the lists of rows and columns that have no pivot yet.
struct Pivot {
    Index row = 0;
    Index column = 0;
    double magnitude = 0;
};

Pivot largestElement(const double* A, Index n, std::span<const Index> rows, std::span<const Index> columns) {
    Pivot pivot;
    for (Index row = 0; row < rows.size(); ++row) {
        for (Index column = 0; column < columns.size(); ++column) {
            const double magnitude = std::abs(A[rows[row] * n + columns[column]]);
            if (magnitude > pivot.magnitude)
                pivot = {row, column, magnitude};
        }
    }
    return pivot;
}

// Moves one entry to the front and keeps the order of the others, which decides between equal pivots.
Index moveToFront(std::span<Index> list, Index place) {
    const Index chosen = list[place];
    for (; place > 0; --place)
        list[place] = list[place - 1];
    return list[0] = chosen;
}

// Cramer's rule takes one division where elimination takes four in a row, which tells in an iteration. It is as exact
// while the three rows stand well out of one plane.
std::optional<Vector3> solveThreeByDeterminant(const double* A, const double* b) {
    constexpr double kLeastVolume = 0.01;  // of the box on the rows, as a share of that of a rectangular one
    const Vector3 first = loadVector3(A);
    const Vector3 second = loadVector3(A + kSpace);
    const Vector3 third = loadVector3(A + 2 * kSpace);
    const Matrix3 adjugate{cross(second, third), cross(third, first), cross(first, second)};
    const double volume = dot(first, adjugate.x);
    if (!(square(volume) > square(kLeastVolume) * dot(first, first) * dot(second, second) * dot(third, third)))
        return std::nullopt;
    return adjugate * loadVector3(b) / volume;
}

}  // namespace

int mcSolveLinear(int n, int m, double* A, const double* b, double* x) {
    const bool sizesFit = n == m && n >= 0 && n <= kMaxUnknowns;
    BLK_ASSERT(sizesFit);
    if (!sizesFit)
        return kErrSingular;

    const auto size = static_cast<Index>(n);
    if (const std::optional<Vector3> solution = size == kSpace ? solveThreeByDeterminant(A, b) : std::nullopt) {
        storeVector3(*solution, x);
        return kOk;
    }

    // The first entries of the two lists are the pivots so far; the rest is still open.
    std::array<Index, kMaxUnknowns> rows;
    std::array<Index, kMaxUnknowns> columns;
    std::array<double, kMaxUnknowns> right;
    for (Index i = 0; i < size; ++i) {
        rows[i] = columns[i] = i;
        right[i] = b[i];
    }

    for (Index done = 0; done < size; ++done) {
        const std::span openRows(&rows[done], size - done);
        const std::span openColumns(&columns[done], size - done);
        const Pivot pivot = largestElement(A, size, openRows, openColumns);
        if (pivot.magnitude == 0)
            return kErrSingular;
        const Index pivotRow = moveToFront(openRows, pivot.row);
        const Index pivotColumn = moveToFront(openColumns, pivot.column);

        // A used column is never looked at again, so it need not be cleared.
        const double* source = A + pivotRow * size;
        for (Index row = 0; row < size; ++row) {
            double* target = A + row * size;
            if (row == pivotRow || target[pivotColumn] == 0)
                continue;
            const double factor = target[pivotColumn] / source[pivotColumn];
            for (const Index column : openColumns.subspan(1))
                target[column] -= factor * source[column];
            right[row] -= factor * right[pivotRow];
        }
    }

    for (Index i = 0; i < size; ++i)
        x[columns[i]] = right[rows[i]] / A[rows[i] * size + columns[i]];
    return kOk;
}

}  // namespace qor
