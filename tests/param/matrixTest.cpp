// Numbers and matrices as texts.
#include "blocks/param/matrix.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

#include "tests/support/model.hpp"

namespace qor::test {
namespace {

// Checks how numbers and bracketed matrices turn into text and back. Number texts are judged by
// reading them again with strtod and comparing with the value or with what printf rounds to, and
// the top of the double range gets its own treatment. Matrix texts are edited in place, parsed
// into values stored column by column, and written again from such values. The tests share no
// state; the random one has a fixed seed, so a failing round can be repeated.
TEST(NumberText, ChoosesBetweenPlainAndExponentForm) {
    const struct {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {0, 2, "0"},
        {-0.05, 2, "-0.05"},
        {0.25, 15, "0.25"},
        {1234.5, 15, "1234.5"},
        {1e-4, 15, "0.0001"},
        {1.5e-5, 15, "1.5e-5"},
        {1.5e7, 15, "15000000"},
        {1.5e8, 15, "1.5e8"},
        {1e12, 15, "1e12"},
        {3.14159, 2, "3.1416"},
        {31.4159, -7, "31.42"},
        {20.008, 2, "20.01"},
        {9.99996, 2, "10"},
        {99.99996, 2, "100"},
        {5e-324, 99, "5e-324"},
        {kNaN, 6, "NaN"},
        {kInfinity, 6, "Inf"},
        {-kInfinity, 6, "-Inf"},
        {123456789012, 15, "123456789012"},
        {1234567890123, 15, "1.234567890123e12"},
    };
    for (const auto& [value, digits, text] : cases)
        EXPECT_EQ(paramNumberToText(value, digits), text);
}

// Where the correctly rounded decimal would overflow, the text is that decimal cut toward zero.
TEST(NumberText, ReadsBackExactlyOrAsTheCorrectlyRoundedDecimal) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    std::mt19937_64 random(1);
    for (int round = 0; round < 20000; ++round) {
        // Odd rounds take any bit pattern and so reach every exponent; even rounds stay within 30
        // of zero, where the number of decimals changes at 1 and 10.
        double value =
            round % 2 ? std::bit_cast<double>(random()) : std::uniform_real_distribution<double>(-30, 30)(random);
        // Every tenth value lies less than a thousandth below the largest double: 53 random bits
        // scaled by 2^-63 stay under 2^-10. Only there can rounding overflow.
        if (round % 10 == 0)
            value = std::copysign(kLargest * (1 - std::ldexp(static_cast<double>(random() >> 11), -53 - 10)), value);
        if (!std::isnormal(value))
            continue;
        // With 15 digits the text has at least 17 significant ones, enough to restore any normal
        // double exactly.
        ASSERT_EQ(std::strtod(paramNumberToText(value, 15).c_str(), nullptr), value);

        const int digits = 2 + round % 11;
        // Magnitudes from 1 up to 10 get one decimal more. With 2 digits, 3.14159 becomes 3.1416,
        // but 31.4159 becomes 3.142e1, that is 31.42.
        const int decimals = digits + (std::abs(value) >= 1 && std::abs(value) < 10 ? 2 : 1);
        char rounded[40];
        std::snprintf(rounded, sizeof rounded, "%.*e", decimals, value);
        if (std::isinf(std::strtod(rounded, nullptr))) {
            // Dividing by 1e308 first keeps the scaling finite. With three decimals, 1.79769e308
            // gives 1797.69, is cut to 1797 and ends as 1.797e308.
            const double cut = std::trunc(value / 1e308 * std::pow(10.0, decimals)) / std::pow(10.0, decimals) * 1e308;
            // The expected value is itself computed with rounding, hence a tolerance. It is a
            // hundredth of the last decimal even at 12 digits, where that decimal is worth 1e295.
            ASSERT_NEAR(std::strtod(paramNumberToText(value, digits).c_str(), nullptr), cut, 1e293) << value;
        } else {
            ASSERT_EQ(std::strtod(paramNumberToText(value, digits).c_str(), nullptr), std::strtod(rounded, nullptr));
        }
    }
}

// Rounded to nearest, the largest numbers would read back as infinity: they are cut toward zero instead.
TEST(NumberText, ReadsBackFiniteAtTheTopOfTheRange) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    for (const double value : {kLargest, -kLargest, std::nextafter(kLargest, 0.0), 1.79769e308, 1.7976e308})
        for (int digits = 1; digits <= 16; ++digits) {
            const std::string text = paramNumberToText(value, digits);
            const double back = std::strtod(text.c_str(), nullptr);
            EXPECT_TRUE(std::isfinite(back)) << value << ' ' << digits << ": " << text;
            EXPECT_LE(std::abs(back), std::abs(value)) << text;
            // The cut may cost less than one unit of the last decimal, 1e305 for 2 digits. From 15
            // digits on, the bound is below the spacing of doubles here, so the number must come
            // back exactly.
            EXPECT_LT(std::abs(back - value), std::pow(10.0, 308 - digits - 1) * 1.0001) << text;
        }
    EXPECT_EQ(paramNumberToText(kLargest, 2), "1.797e308");
    EXPECT_EQ(paramNumberToText(-kLargest, 6), "-1.7976931e308");
    EXPECT_EQ(paramNumberToText(1.5e308, 2), "1.5e308");
}

// Elements are counted from 0 in reading order across rows, so index 2 of the second case is the 3
// after the semicolon. Blanks and separators survive. An expression such as 3*k may follow the
// target, but it can neither be replaced nor counted past.
TEST(MatrixText, ReplacesOneWholeElementOrNothing) {
    const struct {
        const char* text;
        int index;
        const char* result;
    } cases[] = {
        {"[1 2 3]", 1, "[1 7.5 3]"},
        {"[ 1,2 ;3,  4 ]", 2, "[ 1,2 ;7.5,  4 ]"},
        {"[Inf NaN -Inf]", 2, "[Inf NaN 7.5]"},
        {"[1 3*k]", 0, "[7.5 3*k]"},
        {"[1 3*k 5]", 1, "none"},
        {"[1 3*k 5]", 2, "none"},
        {"[1 2] 3", 2, "none"},
        {"[1 2]", -1, "none"},
        {"5", 0, "none"},
    };
    for (const auto& [text, index, result] : cases)
        EXPECT_EQ(matrixTextReplaceElement(text, index, "7.5").value_or("none"), result) << text;
}

TEST(MatrixText, ParsesIntoColumnsAndFlattensUnevenRows) {
    const struct {
        const char* text;
        ParsedMatrix expected;
    } cases[] = {
        {"[1 2 3;4 5 6]", {0, 2, {1, 4, 2, 5, 3, 6}}},
        {"[ +1 , 0x10 ; -Inf,1e2 ] ", {0, 2, {1, -kInfinity, 16, 100}}},
        {"[1 2;3]", {-1, 1, {1, 2, 3}}},
        {"[1 2;3;4 5 6]", {-1, 1, {1, 2, 3, 4, 5, 6}}},
        {"[1 2 3 4 5 6 7]", {-300}},
        {"[]", {-220}},
        {"[1 2;]", {-220}},
        {"[1,,2]", {-220}},
        {"[1 2e]", {-220}},
        {"5", {-106}},
        {"", {-106}},
        {" [1]", {-106}},
        {"[1 2] x", {-106}},
    };
    for (const auto& [text, expected] : cases) {
        // The 6 is the most values accepted: six in uneven rows still pass, seven give -300.
        const ParsedMatrix parsed = matrixTextParse(text, 6);
        // Comparing all three members also requires a refused text to leave rows and values at
        // their defaults. Uneven rows are no refusal: [1 2;3] gives -1 and still delivers 1, 2, 3
        // as one row.
        EXPECT_EQ(std::tie(parsed.code, parsed.rows, parsed.values),
                  std::tie(expected.code, expected.rows, expected.values))
            << text;
    }
}

TEST(MatrixText, WritesRowByRow) {
    const Row values = {1, 4, 2, 5, 3, 6};
    EXPECT_EQ(matrixTextFromArray(values, 2), "[1 2 3;4 5 6]");
    // No rows means an empty matrix even when values are passed.
    EXPECT_EQ(matrixTextFromArray(values, 0), "[]");
    EXPECT_EQ(matrixTextFromArray({}, 1), "[]");
}

}  // namespace
}  // namespace qor::test
