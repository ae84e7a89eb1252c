// Gauss-Jordan elimination with complete pivoting.
#include "blocks/MC_COORD/geometry/solver.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "simulink/h/errors.hpp"
#include "simulink/h/message.hpp"

namespace qor {
namespace {

using Index = std::size_t;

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

}  // namespace

int mcSolveLinear(int n, int m, double* A, const double* b, double* x) {
    const bool sizesFit = n == m && n >= 0 && n <= kMaxUnknowns;
    BLK_ASSERT(sizesFit);
    if (!sizesFit)
        return kErrSingular;

    const auto size = static_cast<Index>(n);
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
