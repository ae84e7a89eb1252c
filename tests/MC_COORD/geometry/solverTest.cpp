// The linear solver and the identity transform.
#include "blocks/MC_COORD/geometry/solver.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "blocks/MC_COORD/geometry/kinTransform.hpp"
#include "tests/support/console.hpp"
#include "tests/support/model.hpp"

namespace qor {
namespace {

using Values = std::vector<double>;

// The matrix is built from unknowns drawn first, so the solution is known without a second solver.
// The fixed seed repeats the same systems on each run.
TEST(Solver, FindsTheUnknownsOfRandomSystemsInPlace) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> any(-1, 1);
    for (int n = 1; n <= kMaxUnknowns; ++n) {
        Values unknowns(n);
        Values matrix;
        Values right(n);
        std::ranges::generate(unknowns, [&] { return any(random); });
        // Each value is stored and used at once: the sums run row by row, so the matrix is laid
        // out by rows.
        for (double& sum : right)
            for (const double unknown : unknowns)
                sum += matrix.emplace_back(any(random)) * unknown;
        ASSERT_EQ(mcSolveLinear(n, n, matrix.data(), right.data(), right.data()), kOk);
        EXPECT_LT(test::largestDifference(right, unknowns), 1e-11);
    }
}

TEST(Solver, RefusesSingularAndMisshapenSystemsWithoutWriting) {
    const struct {
        int n;
        int m;
        Values matrix;
    } cases[] = {
        {2, 2, {1, 2, 2, 4}},
        {2, 2, {49, 0, 1, 0}},  // 1 - (1 / 49) 49 is not 0, and is no pivot
        {3, 3, {1, 2, 3, 2, 4, 6, 0, 1, 5}},
        {2, 1, {1, 0}},
        {30, 30, {}},
    };
    // Taken by copy, so that the solver gets a matrix it may write to while the table stays const.
    for (auto [n, m, matrix] : cases) {
        const test::Console console;
        // Serves as right side and result at once, so a write before the refusal would show. It
        // holds three values and the last matrix none: a size of 30 has to be refused before
        // either is read.
        Values x{5, 7, 9};
        EXPECT_EQ(mcSolveLinear(n, m, matrix.data(), x.data(), x.data()), kErrSingular);
        EXPECT_EQ(x, (Values{5, 7, 9}));
        EXPECT_EQ(console.text.empty(), m == n && n <= kMaxUnknowns);
    }
}

TEST(IdentityTransform, CopiesWhatTheRequestCovers) {
    const struct {
        int request;
        int nAxes;
        int code;
        Values out;
    } cases[] = {
        {MCC_KIN_M2A_POS, 2, kOk, {1, 2, 9, 9, 9, 9, 9, 9}},
        {MCC_KIN_A2M_VEL, 2, kOk, {1, 2, 3, 4, 9, 9, 9, 9}},
        {MCC_KIN_M2A_ACC, 2, kOk, {1, 2, 3, 4, 5, 6, 0, 0}},
        {MCC_KIN_A2M_ACC, 3, kErrInvalidParameter, Values(8, 9)},
        {7, 2, kErrInternal, Values(8, 9)},
    };
    const Values in{1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& [request, nAxes, code, expected] : cases) {
        // The 9s mark what is left alone. The acceleration request copies six values and sets the
        // last two to 0, although the input holds 7 and 8 there.
        Values out(8, 9);
        EXPECT_EQ(mcKinIdentity(nullptr, static_cast<KinRequest>(request), 2, nAxes, in.data(), out.data()), code);
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
}  // namespace qor
