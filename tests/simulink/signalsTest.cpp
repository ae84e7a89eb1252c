#include <gtest/gtest.h>

#include <climits>

#include "simulink/h/array.hpp"
#include "tests/support/model.hpp"

namespace qor::test {
namespace {

TEST(Signals, ConversionToIntegerSaturates) {
    const std::pair<double, int> cases[] = {
        {2.9, 2}, {-2.9, -2}, {kNaN, 0}, {0x1p31, INT_MAX}, {-kInfinity, INT_MIN}, {-2147483647.5, -INT_MAX}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(toInt(value), expected) << value;
}

TEST(Signals, OnlyTheAddressOfAnArrayIsReadAsOne) {
    for (const double number : {0.0, -0.0, 1.0, 65536.0, 1e-300, 5e-324, -1e-310, kNaN, kInfinity})
        EXPECT_FALSE(readArraySignal(number)) << number;

    ArrayRecord<4> array = {.count = 2, .data = {5, 6}};
    EXPECT_FALSE(readArraySignal(std::bit_cast<double>(std::bit_cast<uint64_t>(arraySignal(array)) + 4)));
    ASSERT_TRUE(readArraySignal(arraySignal(array)));
    EXPECT_EQ(readArraySignal(arraySignal(array))->values.back(), 6);
    array.count = 5;
    EXPECT_FALSE(readArraySignal(arraySignal(array)));
}

}  // namespace
}  // namespace qor::test
