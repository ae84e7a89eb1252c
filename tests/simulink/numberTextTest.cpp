// The number readers, judged by the C library.
#include "simulink/h/numberText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace qor {
namespace {

TEST(NumberText, ScansWhatTheCLibraryScans) {
    const char* const pieces[] = {"0", "1", "79", ".", "e", "-", "+", " ", "z", "400", "inf"};
    // The fixed seed draws the same texts at each run, so a failure can be repeated. A text has
    // zero to six pieces, which means that the empty text is tried too.
    std::mt19937 random(1);
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        for (auto count = random() % 7; count > 0; --count)
            text += pieces[random() % std::size(pieces)];

        char* end = nullptr;
        std::string_view rest = text;
        // The scan takes what it has read off the front of rest, so rest must equal the tail at
        // which the C library stopped. Where no number is found the library returns 0, hence
        // value_or(0).
        ASSERT_EQ(scanReal(rest).value_or(0), std::strtod(text.c_str(), &end)) << text;
        ASSERT_EQ(rest, end) << text;
        rest = text;
        ASSERT_EQ(scanInteger(rest, Radix::ByPrefix).value_or(0), std::strtoll(text.c_str(), &end, 0)) << text;
        ASSERT_EQ(rest, end) << text;
    }
}

TEST(NumberText, TakesHexadecimalAndSaturates) {
    // Hexadecimal .8 is a half and p2 multiplies it by four, which gives -2.
    EXPECT_EQ(parseReal("-0X.8p2"), -2);
    EXPECT_EQ(parseReal("0x1p-5000"), 0);
    EXPECT_EQ(parseReal("0x1p5000"), INFINITY);
    EXPECT_EQ(parseReal("0x-1"), std::nullopt);
    EXPECT_EQ(parseInteger("0x1F", Radix::ByPrefix), 31);
    EXPECT_EQ(parseInteger("0x1F"), std::nullopt);
    EXPECT_EQ(parseInteger("99999999999999999999"), INT64_MAX);
}

}  // namespace
}  // namespace qor
