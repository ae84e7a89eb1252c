// What programs compute, in the real block and at the debug levels 0 and 3.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/special/qorlang/hostless.hpp"
#include "tests/support/script.hpp"

namespace qor::test {
namespace {

// The same text is compiled twice: here, and by the script block.
#define IN_BOTH_LANGUAGES(...) \
    __VA_ARGS__                \
    const char* const kSharedSource = #__VA_ARGS__;

// clang-format off
IN_BOTH_LANGUAGES(
    double history[8];
    double grid[3][4];
    int calls;

    int gcd(int a, int b) { calls++; if (b == 0) return a; return gcd(b, a % b); }
    double mean(double values[], int n) {
        // The loop body runs before the first test, so n has to be at least 1; the callers below
        // pass 4, 5 and 8.
        double total = 0.0; int i = 0;
        do total += values[i]; while (++i < n);
        return total / n;
    }
    int dense(int k) {
        // The loop in step passes k from -4 to 8, which covers the labels, the gaps at 0 and 3,
        // and values on both sides of the range. The gaps go to the default, which stands before
        // cases 4 and 5 and needs its break to stay out of them.
        int r = 0;
        switch (k) {
        case -2: r = 1; break;
        case -1: r += 2; break;
        case 1: case 2: return 40;
        default: r = 5; break;
        case 4: r = 7; break;
        case 5: r = 9;
        }
        return r;
    }
    int sparse(int k) { switch (k) { case 100000: return 1; case 3: break; case -7: return 3; } return 4; }
    double step(double u, int k) {
        // The state outlives the call, as do the global arrays and the counter, so a result
        // depends on the steps before it. The C++ copy and the script's copy start alike at 0.5.
        static double state = 0.5;
        double local[5];
        int i, j, bits = 0;
        // Going down from the end moves each value up one place; going up would spread history[0]
        // over the whole array.
        for (i = 7; i > 0; --i) history[i] = history[i - 1];
        // The chained assignment stores the updated state, not the old one.
        history[0] = state += 0.1 * (sin(u) - state);
        for (i = 0; i < 3; i++)
            for (j = 0; j < 4; j++) {
                // The diagonal is skipped and stays 0. In steps where k is a multiple of 3, the
                // break below also leaves column 3 as it was, and ends only the inner loop.
                if (j == i) continue;
                if (j > 2 && k % 3 == 0) break;
                grid[i][j] = grid[i][j] * 0.5 + history[i + j];
            }
        i = 0;
        // The first element is the exponential and each later one is its predecessor times u. The
        // test of i keeps local[-1] from being read.
        while (i < 5) { local[i] = i ? local[i - 1] * u : exp(-fabs(u)); i++; }
        // The mask keeps 16 bits each time, so the next shift by 2 stays far inside an int. The
        // argument of sparse runs from -7 to 4: it hits the label -7 at i = -4, and at i = 6 the
        // label 3, whose break leads to 4.
        for (i = -4; i < 8; i++) bits = ((bits << 2) ^ (dense(i + k % 2) * sparse(i - 3))) & 0xFFFF;
        // A truth value becomes bit 16, just above the mask: 65536 is added for k = 0 and for k
        // above 5.
        bits |= (k > 5 || !k) << 16;
        local[k % 5] -= mean(grid[k % 3], 4);
        // With k = 1, gcd(18, 84) goes through (84, 18), (18, 12), (12, 6) and (6, 0) to 6, which
        // adds five to calls. It stands in a statement of its own, so calls is final when the next
        // line reads it.
        i = gcd(k * 18, 84);
        return mean(local, 5) + mean(history, 8) + bits + i + calls + atan2(u, pow(2.0, 0.5));
    }
)
// clang-format on

TEST(ScriptLanguage, ComputesWhatCComputes) {
    constexpr int kSteps = 40;
    Column inputs;
    Column expected;
    for (int k = 0; k < kSteps; ++k) {
        // The input falls from 1.5 to -2.79 and changes sign after k = 13, so fabs and atan2 see
        // both signs.
        inputs.push_back(1.5 - 0.11 * k);
        // One pass in the order of k, because step remembers what it did before.
        expected.push_back(step(inputs.back(), k));
    }
    const std::string source =
        std::string(kSharedSource) + "double input(0) u, output(0) y; int k; void main(void) { y = step(u, k++); }";
    for (const int level : {0, 3}) {
        const ScriptFolder folder;
        Model model = folder.model(source, kSteps, {{"DebugLevel", level}});
        const std::string signal = model.sequence(inputs);
        model.blocks.front().inputs = {0, signal};
        const Log log = model.run();
        EXPECT_EQ(log.console, "");
        // The tolerance is relative to the expected value, since the two sides may round
        // differently in the last digits.
        for (int k = 0; k < kSteps; ++k)
            EXPECT_NEAR(log["script:1"][k], expected[k], 1e-13 * std::abs(expected[k])) << level << ", step " << k;
    }
}

// The value of y is what the last turn of the loop leaves, where turn is 1999.
struct Case {
    const char* body;  // of main
    double y;
    const char* globals = "";
};

// Every case runs a few thousand times on a small stack, so a statement that leaks a cell fails.
void expectResults(std::initializer_list<Case> cases) {
    const ScriptFolder folder;
    for (const Case& each : cases) {
        // The names y, n, u, turn, a, b and x are ready for use in a body. The globals are placed
        // before main, so they can hold functions too.
        const std::string source = std::string("double output(0) y; long output(1) n; double input(0) u; ") +
                                   each.globals + "\nvoid main(void) { long turn, a, b; double x; " +
                                   "for (turn = 0; turn < 2000; turn++) { " + each.body + " } }";
        for (const int level : {0, 3}) {
            // The first entry of the inputs is not visible to the script as input(0); the second
            // is, so u is 2.75 in these cases. The outputs are shifted likewise: "script:0" is the
            // result code and "script:1" is output(0).
            const Log log = folder.model(source, 1, {{"DebugLevel", level}, {"StackSize", 120}}, {0, 2.75}).run();
            EXPECT_EQ(log["script:0"].back(), 0) << each.body << "\n" << log.console;
            EXPECT_EQ(log["script:1"].back(), each.y) << each.body << " at level " << level;
            EXPECT_FALSE(log.asserted()) << each.body;
        }
    }
}

TEST(ScriptLanguage, ReadsLiterals) {
    // A leading zero does not mean octal: 010 counts as 10, giving 31 + 10 + 12 + 1.5. Hexadecimal
    // 0xFFFFFFFF is -1, while decimal 4294967295 keeps its value. Of the escapes, '\0' is the
    // digit with code 48 and '\q' is plain q. A character above 127 is negative.
    expectResults({
        {"y = 0x1F + 010 + 12L + 1.5L;", 54.5},
        {"y = 1. + .5 + 1e2 + 1.e1 + 25E-2;", 111.75},
        {"y = 0xFFFFFFFF + 4294967295;", 4294967294},
        {R"(y = 'a' + '\n' + '\0' + '\'' + '\\' "" + '\q';)", 97 + 10 + 48 + 39 + 92 + 113},
        {"y = '\xFF';", -1},
        {"y = true + false + QGOOD + QUNCERTAIN + QBAD;", 257},
        {"y = K * R + v;", 12.5, "const int K = -5; const double R = -2.5; volatile bool v;"},
    });
}

TEST(ScriptLanguage, DiffersFromCWhereItMeansTo) {
    // Integer division rounds down but the remainder keeps the sign of C: -4 * 10 - 1 is -41. Sums
    // do not wrap at 32 bits. In b *= 1.9 the factor is cut to 1 first, so b stays 10. The
    // operators | and & rank equally from left to right, as do == and <: (1 | 2) & 2 is 2 and (2
    // == 2) < 2 is 1, together 21. A double too large for a long becomes the lowest integer.
    expectResults({
        {"y = -7 / 2 * 10 + -7 % 2;", -41},
        {"y = 2000000000 + 2000000000;", 4e9},
        {"a = 7; a /= 2; b = 10; b *= 1.9; y = a * 100 + b;", 310},
        {"y = (1 | 2 & 2) * 10 + (2 == 2 < 2);", 21},
        {"a = 1; y = a + b = 4;", 5},
        {"y = (long)1e10 + (long)-2.9;", -2147483650},
        {"y = -(1 < 2) && 2;", 1},
        {"y = ((1 < 2) << 1 && 1) + (~(1 < 2) || 0);", 2},
        {"y = (1 ? 1 < 2 : 2) + (0 ? 1 < 2 : 2) && 1;", 1},
        {"y = f(1 < 2) + v[2 > 1];", 1, "long v[2]; long f(long k) { return k; }"},
    });
}

TEST(ScriptLanguage, AssignsAndIncrements) {
    // In the second case n goes 7, 3, 12, then y takes 12, adds 14, subtracts 14 and adds 12,
    // which is 24. In the third, the left operand stores 6 in v[1] before the right one reads it:
    // 6 * 4 + 6.
    expectResults({
        {"y = (a = 3) + 1; y += a;", 7},
        {"n = 7; n /= 2; n <<= 2; y = n++; y += ++n; y -= n--; y += --n;", 24},
        {"a = v[1] = v[0] = 4; y = (v[1] += 2) * a + v[1];", 30, "long v[2];"},
        {"v[0] = 5; w[1] = 2; v[0] += w[1] + f(); y = v[0];", 9, "long v[2], w[2]; long f(void) { return w[1]; }"},
    });
}

TEST(ScriptLanguage, KeepsNamesApart) {
    // Initial values of globals may call functions and read earlier globals. In the third case the
    // initial value of the local s still reads the global one, so it becomes 6.
    expectResults({
        {"y = p + q;", 7, "long f(long a, long b) { return a + b; } long k = 4, p = f(1, 2), q = k;"},
        {"y = f() * 10 + s;", 21, "long s = 1; long f(void) { static long s = 2; return s; }"},
        {"y = f();", 6, "long s = 3; long f(void) { long s = s * 2; return s; }"},
        {"y = first;", 0, "double first;"},
    });
}

TEST(ScriptLanguage, LeavesTheStackAsItWas) {
    // Surplus arguments are dropped: 1 + (1 + 2) + 1 is 5. A function that reaches its end without
    // a return gives 0 and does not run on into the next one. In the case with turn % 9 the last
    // turn takes the continue, so the 3 comes from an earlier turn.
    expectResults({
        {"a = 1; b = 2; turn % 2 ? a : b; (a ? b : a); y = a;", 1},
        {"a = 0; for (a ? 1 : 2; a < 3; a++ ? 1 : 2) y = a;", 2},
        {"a = 0; turn % 2 ? f() : f(); v; v[1]; u; y = 1;", 1, "long v[2]; void f(void) { ; }"},
        {"switch (turn % 4) { case 0: case 1: y = 1; case 2: break; } switch (turn) { default: y = 2; }", 2},
        {"switch (turn % 9) { case 1: case 2: case 3: case 4: case 6: case 7: continue; } y = 3;", 3},
        {"GetOptions(5, v) SetOptions(5, v); y = 1;", 1, "long v[2];"},
        {"y = 1 + f(1, 2, 3, 4) + g(5);", 5, "long f(long p, long q) { return p + q; } long g(void) { return 1; }"},
        {"y = 10 * f(0) + f(1);", 7, "long f(long k) { if (k) return 7; } long g(void) { return 9; }"},
        {"y = 1; f(0);", 1, "void f(long k) { if (k) return; } void g(void) { y = 9; }"},
        {"y = f(1) + f(2);", 3, "long f(long k) { switch (k) { case 2: break; default: return 3; } }"},
        {"f(); y = g();", 1, "void f(void) { long v[1]; v[0] = 0; } long g(void) { return 1; }"},
        {"f(); y = 0 + (0 + (0 + g()));", 1, "void f(void) { long v[1]; ; } long g(void) { return 1; }"},
    });
}

TEST(ScriptLanguage, SendsAFractionalSelectorToTheDefault) {
    // With u = 2.75 no label fits, neither 2 nor 3, while u + 0.25 is exactly 3 and does match.
    // The difference of two infinities is NaN, which has to reach the default instead of being
    // used as an index.
    expectResults({
        {"switch (u) { case 1: case 2: case 3: case 4: case 5: case 6: y = 1; break; default: y = 2; }", 2},
        {"switch (u + 0.25) { case 1: case 2: y = 3; break; case 3: case 4: case 5: case 6: y = 1; }", 1},
        {"switch (1e999 - 1e999) { case 0: case 1: case 2: case 3: case 4: case 5: break; default: y = 2; }", 2},
    });
}

TEST(ScriptLanguage, WorksOnListsAndArrays) {
    // After init, v is 1, 2, 3, 4 and m is 0, 10, 20, 30 row by row.
    const char* const kArrays =
        "double v[4], w[4], m[2][2]; void init(void) { long i; "
        "for (i = 0; i < 4; i++) { v[i] = i + 1; m[i / 2][i % 2] = 10 * i; } }";
    // poly takes a list from the highest power down, giving 11, but an array from the lowest up,
    // giving 17. array() puts its last argument at index 0, so poly over array(1.0, 2.0, 3.0) at
    // 10 is 123. The strides 3 and 2 pair v[0] with m[0][0] and v[3] with m[1][0]: 0 + 80. The
    // second copyarray overlaps itself and still has to read the old values: 7, 1, 2, 7 becomes 7,
    // 7, 1, 2, hence 2177. min passes over a NaN, and abs cuts 2.9 to 2.
    expectResults({
        {"y = min(3.0, 1.0, 2.0) + 10 * max(2, 3.0, 4.0) + 100 * sum(1.0, 2.0) + min(u) + sum(1, u);", 346.5},
        {"y = min(1.0, 1e999 - 1e999, 3.0);", 1},
        {"y = sum(1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1., 1.);", 18},
        {"y = poly(2.0, 1.0, 2.0, 3.0) + 100 * poly(3, 2.0, v) + poly(1, 9.0, 0.5);", 1711.5, kArrays},
        {"y = min(4, v) + 10 * max(3, v) + 100 * sum(2, subarray(2, v));", 731, kArrays},
        {"y = scal(2, v, m[1]) + 1000 * conv(2, v, m[1]);", 70080, kArrays},
        {"y = scal(2, v, m[0], 3, 2);", 80, kArrays},
        {"fillarray(w, 7, 4); copyarray(2, v, 0, w, 1); copyarray(3, w, 0, w, 1); y = poly(4, 10.0, w);", 2177,
         kArrays},
        {"y = 1000 + poly(3, 10.0, array(1.0, 2.0, 3.0)) - scal(2, array(2, u, 1.0), array(4.0, 1.0));", 1111},
        {"y = g + f(array(2, 5, 7));", 10, "double g = sum(2, array(1.0, 2.0)); long f(long v[]) { return v[0]; }"},
        {"QSet(y, 0); y = QGet(u) + QPropag(u) + QPropag(2, u, y);", 3 * 192},
        {"y = abs(-3) + abs(-2.9) + fmod(-7, 4) + ceil(u) + floor(u) + sqrt(16) + log(1);", 11},
        {"y = I2C(1, 2, v, 1, v, 1);", -105, "long v[2];"},
    });
}

TEST(ScriptLanguage, HasTheFunctionsOfC) {
    const ScriptFolder folder;
    const Log log = folder
                        .model(script::numbered("double output($) y$;", 9) +
                               "void main(void) { y0 = cos(.3); y1 = tan(.3); y2 = asin(.3); y3 = acos(.3); "
                               "y4 = atan(.3); y5 = sinh(.3); y6 = cosh(.3); y7 = tanh(.3); y8 = log(.3); }")
                        .run();
    const Row expected = {std::cos(.3),  std::tan(.3),  std::asin(.3), std::acos(.3), std::atan(.3),
                          std::sinh(.3), std::cosh(.3), std::tanh(.3), std::log(.3)};
    // The index is one higher than in the script, because output 0 of the block is the result
    // code.
    for (int output = 0; output < std::ssize(expected); ++output)
        EXPECT_DOUBLE_EQ(log.output("script", output + 1).back(), expected[output]) << output;
}

}  // namespace
}  // namespace qor::test
