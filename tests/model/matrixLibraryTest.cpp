// The matrix library and the conversion to discrete time, called directly.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "blocks/model/discretise.hpp"
#include "tests/support/console.hpp"
#include "tests/support/linearSystem.hpp"

namespace qor::model {
namespace {

using namespace test;

// Calls the matrix functions and the discretisation without a model around them. A matrix is a
// view of numbers that the caller keeps, stored column by column, with its rows and columns given
// beside the pointer. Functions that can fail take a status that starts at 0; once it holds an
// error, later calls with it do nothing, so a sequence needs one check at its end. Console
// collects the printed messages so that their text and number can be compared.
TEST(Matrix, NormsOfAMatrixThatIsNotSquare) {
    const Console console;
    const Row elements = {1, -2, -2, 4, 0, 0};
    // As two rows this is [1 -2 0; -2 4 0]. The Frobenius norm is sqrt(1 + 4 + 4 + 16) = 5 and the
    // sum of magnitudes is 9.
    const ConstMatrix a{elements.data(), 2, 3};
    int status = 0;
    EXPECT_EQ(mNorm(status, a, Norm::Frobenius), 5);
    EXPECT_EQ(mNorm(status, a, Norm::SumOfMagnitudes), 9);
    // The same numbers as three rows have the columns (1, -2, -2) and (4, 0, 0), so the first row
    // gives the largest sum, 1 + 4 = 5.
    EXPECT_EQ(mNorm(status, {elements.data(), 3, 2}, Norm::LargestRowSum), 5);
    EXPECT_EQ(mNorm(status, {elements.data(), 1, 6}, Norm::LargestColumnSum), 4);
    // An unknown norm gives 0 and a console line but leaves the status at 0, so it does not stop a
    // sequence.
    EXPECT_EQ(mNorm(status, a, static_cast<Norm>(7)), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.text, "Unknown norm #i in mNorm()\n");
}

TEST(Matrix, GaussWithPivotingUndoesAProduct) {
    constexpr int kOrder = 11;
    Row a = randomColumn(kOrder * kOrder, 1);
    // A first pivot of 0 cannot be divided by, so the solution is reached only if rows are
    // exchanged.
    a[0] = 0;
    const Row solution = randomColumn(kOrder * 3, 2);
    Row sides(solution.size());
    int status = 0;
    mMulAB(status, {sides.data(), kOrder, 3}, {a.data(), kOrder, kOrder}, {solution.data(), kOrder, 3});
    const Matrix first{sides.data(), kOrder, 1};
    // Columns lie one after the other, so the second and third right-hand sides start kOrder
    // numbers into the data.
    const Matrix others{&sides[kOrder], kOrder, 2};
    // The views of the right-hand sides are passed again as the results, so the solution
    // overwrites sides, which is then compared with the numbers that the product was made from.
    mGauss2(status, {a.data(), kOrder, kOrder}, first, others, first, others, Pivoting::On);
    EXPECT_EQ(status, 0);
    EXPECT_LT(largestDifference(sides, solution), 1e-12);
}

TEST(Matrix, AFailureIsNamedOnceAndStopsTheSequence) {
    const auto solve = [](int& status, Matrix a) { mGauss2(status, a, {}, {}, {}, {}, Pivoting::Off); };
    // In {1, 2, 2, 4} the first pivot is good and elimination leaves 4 - 2·2 = 0, which is met
    // later, in mUSolve2. In {0, 1, 1, 0} the first pivot itself is 0. The views with 1000001 rows
    // or columns claim far more than the four numbers behind them, so their size must be refused
    // before an element is touched.
    const struct {
        Row elements;
        std::function<void(int&, Matrix)> operation;
        int code;
        const char* message;
    } cases[] = {
        {{1, 2, 2, 4}, solve, -510, "'Division by a value less than MatEps' in function: 'mUSolve2'"},
        {{0, 1, 1, 0}, solve, -510, "'Division by a value less than MatEps' in function: 'mGauss2'"},
        {Row(4), [](int& status, Matrix a) { mRowExchange(status, a, 0, 2); }, -509,
         "'Submatrix out of dimensions' in function: 'mRowExchange'"},
        {Row(4),
         [](int& status, Matrix a) {
             mCopy(status, a, {a.data, 1000001, 1});
         },
         -508, "'Dimension(s) are too big' in function: 'mCopy', number of rows: 1000001"},
        {Row(4),
         [](int& status, Matrix a) {
             mMulAB(status, a, a, {a.data, 2, 1000001});
         },
         -508, "'Dimension(s) are too big' in function: 'mMulAB', number of columns: 1000001"},
    };
    // Bound by value, because the operations write to elements and the table is const.
    for (auto [elements, operation, code, message] : cases) {
        const Console console;
        const Matrix a{elements.data(), 2, 2};
        int status = 0;
        operation(status, a);
        // Taken after the first call, which may have changed the matrix before it failed. The
        // repeated call and mAddConstToDiag must then leave both the numbers and the console as
        // they are.
        const Row afterFailure = elements;
        operation(status, a);
        mAddConstToDiag(status, a, 1);
        EXPECT_EQ(status, code);
        EXPECT_EQ(elements, afterFailure);
        EXPECT_EQ(console.text, std::string("Matrix Error: ") + message + '\n');
    }
}

TEST(Matrix, PrintsRowByRowWhenAskedTo) {
    const Console console;
    const Row elements = {1, 2, 3, 0.1234567891};
    // Nothing of this call may appear in the expected text, which begins with matrix 'A'.
    mPrint(0x8000, "quiet", {elements.data(), 2, 2});
    mPrint(0x1000, "A", {elements.data(), 2, 2});
    EXPECT_EQ(console.text,
              "Matrix 'A' [2/2]\n"
              "                 1                  3 \n"
              "                 2        0.123456789 \n\n");
}

TEST(Discretise, ChoosesOrderAndSquarings) {
    // At duration 1 and accuracy 1e-9 the orders 1, 2 and 4 need 9, 5 and 1 squarings. Order 7 is
    // cut to 4, while 0 and -1 leave the choice to the plan, which takes 2 or 3 here. An accuracy
    // of NaN gives the same plan as 0, and an infinite duration gives no squarings.
    const struct {
        PadeRequest request;
        double duration;
        PadePlan expected;
    } cases[] = {
        {{1, 1e-9}, 1, {1, 9}},     {{2, 1e-9}, 1, {2, 5}},      {{7, 1e-9}, 1, {4, 1}},     {{0, 1e-9}, 1, {3, 2}},
        {{-1, 1e-9}, 0.01, {2, 0}}, {{0, 1e-9}, 0.1, {2, 1}},    {{1, 0}, 1, {1, 17}},       {{1, kNaN}, 1, {1, 17}},
        {{4, 1}, 1e12, {4, 40}},    {{4, 1}, kInfinity, {4, 0}}, {{1, 0}, 1e308, {1, 1025}}, {{0, 1e-9}, 0.005, {2, 0}},
    };
    for (const auto& [request, duration, expected] : cases) {
        const PadePlan plan = planPade(request, duration, 1, 2, 1);
        EXPECT_EQ(plan.order, expected.order) << duration;
        EXPECT_EQ(plan.squarings, expected.squarings) << duration;
    }
}

// One step of 0.5 on x' = x + u: what is left is the approximant's own error, with its leading coefficient.
TEST(Discretise, EachOrderHasTheErrorOfItsApproximant) {
    // For order p the logarithm of the approximant is off by about z^(2p+1) / divisor. At order 1
    // and z = 0.5, ad is 1.25 / 0.75, its logarithm 0.51083, and 0.01083 · 12 / 0.125 = 1.04,
    // within the 0.05 allowed.
    const double errorDivisors[] = {12, -720, 100800, -25401600};
    for (int order = 1; order <= kHighestPadeOrder; ++order) {
        const double one = 1;
        double ad = 0;
        double bd = 0;
        std::array<double, discretiseScratchSize(1, 1)> scratch{};
        int status = 0;
        // The step must not be halved here: at order 1 a single squaring would leave a quarter of
        // the expected error.
        mContToDiscrete(status, {&ad, 1, 1}, {&bd, 1, 1}, {&one, 1, 1}, {&one, 1, 1}, 0.5, {order, 1}, scratch);
        EXPECT_NEAR((std::log(ad) - 0.5) * errorDivisors[order - 1] / std::pow(0.5, 2 * order + 1), 1, 0.05);
        // With both coefficients 1 the input matrix is ad - 1, just as the exact one is exp(Ts) -
        // 1.
        EXPECT_NEAR(bd, ad - 1, 1e-15);
    }
}

}  // namespace
}  // namespace qor::model
