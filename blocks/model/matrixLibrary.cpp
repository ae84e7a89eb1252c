// Dense matrices: norms, products and linear equations.
#include "blocks/model/matrixLibrary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "simulink/h/errors.hpp"
#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::model {
namespace {

// Carries out the dense matrix operations on storage that the caller provides, with the elements
// of a column next to each other. The operations that take a status do nothing once it holds an
// error, so a caller can chain them and test it at the end. Errors are set and printed where they
// are found, by the check functions at the top or by mRowExchange. The products all go through
// multiply, and mGauss2 reduces a system to triangular form before it leaves the rest to mUSolve2.
void fail(int& status, int code, const char* cause, const char* operation) {
    status = code;
    blkPrintf("Matrix Error: '%s' in function: '%s'\n", cause, operation);
}

[[gnu::cold]] void failOnSize(int& status, const char* operation, const char* dimension, int count) {
    status = kErrDimensionsTooBig;
    blkPrintf("Matrix Error: '%s' in function: '%s', number of %s: %i\n", "Dimension(s) are too big", operation,
              dimension, count);
}

// The checks answer true when the operation must not go on.
inline bool mCheckDims(int& status, const char* operation, int rows, int columns) {
    // An earlier error stops the operation without a second message, so the status keeps the first
    // cause.
    if (status != kOk)
        return true;
    if (rows > kMaxDimension)
        failOnSize(status, operation, "rows", rows);
    else if (columns > kMaxDimension)
        failOnSize(status, operation, "columns", columns);
    return status != kOk;
}

template <class... Matrices>
bool checkMatrices(int& status, const char* operation, const Matrices&... matrices) {
    // The fold stops at the first matrix that fails, and the later ones are not looked at.
    return (mCheckDims(status, operation, matrices.rows, matrices.columns) || ...);
}

bool checkVector(int& status, const char* operation, std::span<const double> x) {
    // The length stands for both dimensions, so a vector that is too long is reported as a number
    // of rows.
    const int length = static_cast<int>(x.size());
    return mCheckDims(status, operation, length, length);
}

bool mCheckMatEps(int& status, const char* operation, double divisor) {
    // The limit is absolute and takes no account of the size of the other elements.
    const bool tooSmall = std::abs(divisor) < kMatEps;
    if (tooSmall)
        fail(status, kErrBelowMatEps, "Division by a value less than MatEps", operation);
    return tooSmall;
}

template <class Term>
double sumOver(int count, Term term) {
    double sum = 0;
    for (int index = 0; index < count; ++index)
        sum += term(index);
    return sum;
}

template <class Term>
double largestOver(int count, Term term) {
    // Starting from 0 is right for terms that are not negative, such as sums of magnitudes. With
    // no terms the result is 0.
    double largest = 0;
    for (int index = 0; index < count; ++index)
        largest = std::max(largest, term(index));
    return largest;
}

// Several rows at once: their sums stay in registers and do not wait for each other.
template <int kRows>
void multiplyRows(double* product, ConstMatrix a, const double* x, int firstRow) {
    std::array<double, kRows> sums{};
    for (int column = 0; column < a.columns; ++column) {
        // The rows of a block are neighbours in memory, so one pointer per column reaches all of
        // them.
        const double* elements = &a(firstRow, column);
#pragma GCC unroll 8
        for (int row = 0; row < kRows; ++row)
            sums[row] += elements[row] * x[column];
    }
    std::copy(sums.begin(), sums.end(), product + firstRow);
}

// Splits the rows into blocks: 13 rows are taken as one block of 8, two of 2 and a single one. The
// product must not overlap a or x, because a finished block is stored before the next one reads
// them.
void multiply(double* product, ConstMatrix a, const double* x) {
    int row = 0;
    for (; row + 8 <= a.rows; row += 8)
        multiplyRows<8>(product, a, x, row);
    for (; row + 2 <= a.rows; row += 2)
        multiplyRows<2>(product, a, x, row);
    if (row < a.rows)
        multiplyRows<1>(product, a, x, row);
}

// Needs the rows below to be solved already. With 2 on the diagonal, 3 beside it, a right side of
// 11 and a solved value of 1, the result is (11 - 3·1)/2 = 4. x may be b itself, since the element
// of b is read before x is written.
void substituteRow(ConstMatrix upper, Matrix x, ConstMatrix b, int row) {
    const double reciprocal = 1 / upper(row, row);
    for (int column = 0; column < b.columns; ++column) {
        double rest = b(row, column);
        for (int solved = row + 1; solved < upper.rows; ++solved)
            rest -= upper(row, solved) * x(solved, column);
        x(row, column) = rest * reciprocal;
    }
}

void addMultipleOfRow(Matrix a, int target, int source, double factor, int firstColumn) {
    for (int column = firstColumn; column < a.columns; ++column)
        a(target, column) += factor * a(source, column);
}

// Looks from the diagonal down, because the rows above are finished. Among equal magnitudes the
// uppermost row stays, which saves an exchange.
int rowOfLargestPivot(ConstMatrix a, int column) {
    int best = column;
    for (int row = column + 1; row < a.rows; ++row) {
        if (std::abs(a(row, column)) > std::abs(a(best, column)))
            best = row;
    }
    return best;
}

}  // namespace

double mNorm(int& status, ConstMatrix a, Norm kind) {
    if (checkMatrices(status, "mNorm", a))
        return 0;
    const auto rowSum = [a](int row) { return sumOver(a.columns, [&](int j) { return std::abs(a(row, j)); }); };
    const auto columnSum = [a](int column) { return sumOver(a.rows, [&](int i) { return std::abs(a(i, column)); }); };
    const auto squares = [a](int column) { return sumOver(a.rows, [&](int i) { return square(a(i, column)); }); };
    switch (kind) {
    case Norm::Frobenius: return std::sqrt(sumOver(a.columns, squares));
    case Norm::LargestRowSum: return largestOver(a.rows, rowSum);
    case Norm::LargestColumnSum: return largestOver(a.columns, columnSum);
    case Norm::SumOfMagnitudes: return sumOver(a.columns, columnSum);
    }
    // Reached with a value that is not one of the enumerators. The status is left as it is.
    blkPrintf("Unknown norm #i in mNorm()\n");
    return 0;
}

void mAddConstToDiag(int& status, Matrix a, double constant) {
    if (checkMatrices(status, "mAddConstToDiag", a))
        return;
    for (int index = 0; index < std::min(a.rows, a.columns); ++index)
        a(index, index) += constant;
}

void mRowExchange(int& status, Matrix a, int firstRow, int secondRow) {
    if (checkMatrices(status, "mRowExchange", a))
        return;
    // Equal row numbers are allowed and leave the matrix unchanged, which happens whenever a pivot
    // is already in place.
    if (std::min(firstRow, secondRow) < 0 || std::max(firstRow, secondRow) >= a.rows) {
        fail(status, kErrOutsideMatrix, "Submatrix out of dimensions", "mRowExchange");
        return;
    }
    for (int column = 0; column < a.columns; ++column)
        std::swap(a(firstRow, column), a(secondRow, column));
}

void mCopy(int& status, Matrix result, ConstMatrix a) {
    // The check here makes a message name mCopy; mConstMul would report the same matrix under its
    // own name.
    if (!checkMatrices(status, "mCopy", a))
        mConstMul(status, result, a, 1);
}

// The dimensions are those of a, and result must have room for them. Each element depends on its
// own counterpart alone, so a matrix may be scaled in place.
void mConstMul(int& status, Matrix result, ConstMatrix a, double factor) {
    if (checkMatrices(status, "mConstMul", a))
        return;
    for (int column = 0; column < a.columns; ++column) {
        for (int row = 0; row < a.rows; ++row)
            result(row, column) = factor * a(row, column);
    }
}

void mCopyVec(int& status, std::span<double> result, std::span<const double> x) {
    if (checkVector(status, "mCopyVec", x))
        return;
    for (std::size_t index = 0; index < x.size(); ++index)
        result[index] = x[index];
}

// The length comes from x, and result and y must be at least as long. The result may be one of the
// terms, as when a sum is built up in place.
void mAddxy(int& status, std::span<double> result, std::span<const double> x, std::span<const double> y) {
    if (checkVector(status, "mAddxy", x))
        return;
    for (std::size_t index = 0; index < x.size(); ++index)
        result[index] = x[index] + y[index];
}

// Expects as many elements in x as a has columns, and room for one per row in the product.
void mMulAx(int& status, std::span<double> product, ConstMatrix a, std::span<const double> x) {
    if (!checkMatrices(status, "mMulAx", a))
        multiply(product.data(), a, x.data());
}

void mMulAB(int& status, Matrix product, ConstMatrix a, ConstMatrix b) {
    if (checkMatrices(status, "mMulAB", a, b))
        return;
    // Each column of b is multiplied as a vector. The columns of the product are packed at a
    // distance of a.rows, and b must have as many rows as a has columns.
    for (std::ptrdiff_t column = 0; column < b.columns; ++column)
        multiply(product.data + column * a.rows, a, b.data + column * b.rows);
}

void mUSolve2(int& status, ConstMatrix upper, Matrix x1, Matrix x2, ConstMatrix b1, ConstMatrix b2) {
    if (checkMatrices(status, "mUSolve2", upper, b1, b2))
        return;
    // From the last row up, as each row needs the unknowns below it. Both right sides are solved
    // in the same pass, and elements below the diagonal are not read.
    for (int row = upper.rows - 1; row >= 0; --row) {
        if (mCheckMatEps(status, "mUSolve2", upper(row, row)))
            return;
        substituteRow(upper, x1, b1, row);
        substituteRow(upper, x2, b2, row);
    }
}

// Overwrites a with its triangular form. The right sides are copied first, so x1 may share its
// storage with b1 and x2 with b2. After an error x1 and x2 hold intermediate values.
void mGauss2(int& status, Matrix a, Matrix x1, Matrix x2, ConstMatrix b1, ConstMatrix b2, Pivoting pivoting) {
    if (checkMatrices(status, "mGauss2", a, b1, b2))
        return;
    mCopy(status, x1, b1);
    mCopy(status, x2, b2);
    // Stops before the last row, which has nothing below it to eliminate. Its diagonal element is
    // checked in mUSolve2.
    for (int pivot = 0; pivot + 1 < a.rows; ++pivot) {
        if (pivoting == Pivoting::On) {
            const int best = rowOfLargestPivot(a, pivot);
            // The right sides must follow each exchange, or their rows would belong to other
            // equations.
            for (const Matrix& matrix : {a, x1, x2})
                mRowExchange(status, matrix, pivot, best);
        }
        if (mCheckMatEps(status, "mGauss2", a(pivot, pivot)))
            return;
        for (int row = pivot + 1; row < a.rows; ++row) {
            // Taken before the row changes: with a pivot of 2 and an element of 6 the factor is
            // -3, and 6 - 3·2 leaves 0. The columns left of the pivot are already eliminated, so a
            // starts at the pivot, while the right sides need all their columns.
            const double factor = -a(row, pivot) / a(pivot, pivot);
            addMultipleOfRow(a, row, pivot, factor, pivot);
            addMultipleOfRow(x1, row, pivot, factor, 0);
            addMultipleOfRow(x2, row, pivot, factor, 0);
        }
    }
    mUSolve2(status, a, x1, x2, x1, x2);
}

void mPrint(unsigned flags, const char* label, ConstMatrix a) {
    // Tested first, so that without the flag no element is read.
    if ((flags & kPrintMatrices) == 0)
        return;
    blkPrintf("Matrix '%s' [%i/%i]\n", label, a.rows, a.columns);
    for (int row = 0; row < a.rows; ++row) {
        for (int column = 0; column < a.columns; ++column)
            blkPrintf("%18.9g ", a(row, column));
        blkPrintf("\n");
    }
    blkPrintf("\n");
}

}  // namespace qor::model
