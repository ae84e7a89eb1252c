// Dense matrices in storage that the caller owns.
//
// The caller threads one status through a whole sequence of operations and reads it once at the end: an operation
// that fails prints a message and sets the status, and no operation does anything while the status is not 0.
#pragma once

#include <cstddef>
#include <span>

namespace qor::model {

constexpr int kErrDimensionsTooBig = -508;
constexpr int kErrOutsideMatrix = -509;
constexpr int kErrBelowMatEps = -510;

constexpr int kMaxDimension = 1000000;
constexpr double kMatEps = 1e-15;  // the smallest magnitude that the library divides by

// Column-major, as the host stores its matrices.
template <class Element>
struct MatrixOf {
    Element* data = nullptr;
    int rows = 0;
    int columns = 0;

    Element& operator()(int row, int column) const { return data[row + static_cast<std::ptrdiff_t>(rows) * column]; }
    operator MatrixOf<const double>() const { return {data, rows, columns}; }
};
using Matrix = MatrixOf<double>;
using ConstMatrix = MatrixOf<const double>;

enum class Norm { Frobenius, LargestRowSum, LargestColumnSum, SumOfMagnitudes };
enum class Pivoting { Off, On };

double mNorm(int& status, ConstMatrix a, Norm kind);
void mAddConstToDiag(int& status, Matrix a, double constant);
void mRowExchange(int& status, Matrix a, int firstRow, int secondRow);

// These go element by element, so the result may be one of the operands.
void mCopy(int& status, Matrix result, ConstMatrix a);
void mConstMul(int& status, Matrix result, ConstMatrix a, double factor);
void mCopyVec(int& status, std::span<double> result, std::span<const double> x);
void mAddxy(int& status, std::span<double> result, std::span<const double> x, std::span<const double> y);

// A product must not share storage with its factors.
void mMulAx(int& status, std::span<double> product, ConstMatrix a, std::span<const double> x);
void mMulAB(int& status, Matrix product, ConstMatrix a, ConstMatrix b);

// Solve a·x1 = b1 and a·x2 = b2; each x may be its b. mUSolve2 takes an upper triangle, mGauss2 destroys a.
void mUSolve2(int& status, ConstMatrix upper, Matrix x1, Matrix x2, ConstMatrix b1, ConstMatrix b2);
void mGauss2(int& status, Matrix a, Matrix x1, Matrix x2, ConstMatrix b1, ConstMatrix b2, Pivoting pivoting);

// A debugging aid: prints only when flags has one of the kPrintMatrices bits.
constexpr unsigned kPrintMatrices = 0x7000;
void mPrint(unsigned flags, const char* label, ConstMatrix a);

}  // namespace qor::model
