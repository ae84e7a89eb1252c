/*
 * Checks what a double may carry between blocks: a number, which becomes an integer by truncation
 * and saturation, or a reference to an array, which is readable only while it is published.
 * publishArray enters the record under an owner's address and returns the signal, readArraySignal
 * looks that signal up, and withdrawPublished removes what the owner has entered. The tests share
 * this table, so each withdraws its records before its local arrays go out of scope.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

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

double shifted(double signal, int64_t bytes) {
    // The shift is made on the bit pattern, not on the numeric value, so the result stands for an
    // address that many bytes away.
    return std::bit_cast<double>(std::bit_cast<int64_t>(signal) + bytes);
}

TEST(Signals, OnlyAPublishedArrayIsReadAsOne) {
    // The tiny values matter most here: subnormal numbers have bit patterns that are small
    // integers, much like addresses, and must still be taken as numbers.
    for (const double number : {0.0, -0.0, 1.0, 65536.0, 1e-300, 5e-324, 3.2e-319, 8.7e-311, -1e-310, kNaN, kInfinity})
        EXPECT_FALSE(readArraySignal(number)) << number;

    const int owner = 0;
    ArrayRecord<4> array = {.count = 2, .data = {5, 6}};
    EXPECT_FALSE(readArraySignal(arraySignal(array))) << "not yet published";
    const double signal = publishArray(array, &owner);
    for (const int64_t bytes : {-8, 4, 8})
        EXPECT_FALSE(readArraySignal(shifted(signal, bytes))) << bytes;
    EXPECT_FALSE(publishedAddress<const double>(signal, ReferenceKind::Axis)) << "an array is no axis";
    ASSERT_TRUE(readArraySignal(signal));
    EXPECT_EQ(readArraySignal(signal)->values.back(), 6);
    // The count is changed after publication, so the reader has to compare it with the room for 4
    // elements at each read. Going back to 2 makes sure that the last check fails because of the
    // withdrawal alone.
    array.count = 5;
    EXPECT_FALSE(readArraySignal(signal)) << "more elements than room";
    array.count = 2;
    withdrawPublished(&owner);
    EXPECT_FALSE(readArraySignal(signal)) << "withdrawn";
}

// Many owners come and go, as the blocks of one model after another do; the table stays exact.
TEST(Signals, PublishedReferencesLiveExactlyAsLongAsTheirOwners) {
    constexpr int kOwners = 3000;
    std::vector<ArrayRecord<1>> arrays(kOwners);
    const auto live = [&](int index) { return readArraySignal(arraySignal(arrays[index])).has_value(); };
    // The same addresses are used again in each round. Withdrawing the even ones first shows that
    // a removal neither loses an odd neighbour nor leaves an even one behind.
    for (int round = 0; round < 3; ++round) {
        for (int index = 0; index < kOwners; ++index)
            publishArray(arrays[index], &arrays[index]);
        for (int index = 0; index < kOwners; index += 2)
            withdrawPublished(&arrays[index]);
        for (int index = 0; index < kOwners; ++index)
            ASSERT_EQ(live(index), index % 2 == 1) << "round " << round << ", array " << index;
        for (int index = 1; index < kOwners; index += 2)
            withdrawPublished(&arrays[index]);
        for (int index = 0; index < kOwners; ++index)
            ASSERT_FALSE(live(index)) << "round " << round << ", array " << index;
    }
}

}  // namespace
}  // namespace qor::test
