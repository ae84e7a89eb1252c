/*
 * Checks the fifo against a std::deque over random pushes and pops, and then with positions
 * outside what it holds. The first test expects the console to stay empty; the second expects a
 * report there, and reads that still return a stored value.
 */
#include "simulink/h/fifo.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <random>

#include "tests/support/console.hpp"

namespace qor::test {
namespace {

TEST(Fifo, AgreesWithADequeOverRandomOperations) {
    constexpr int kCapacity = 7;
    const Console console;
    DoubleFifo<kCapacity> fifo;
    std::deque<double> expected;
    std::mt19937 random(1);
    for (int round = 0; round < 20000; ++round) {
        const int size = 1 + static_cast<int>(random() % 3);
        std::array<double, 3> values = {round + 0.1, round + 0.2, round + 0.3};
        if (random() % 2 == 0) {
            blkFifoPushVec(fifo, values.data(), size);
            expected.insert(expected.end(), values.begin(), values.begin() + size);
            while (expected.size() > kCapacity)
                expected.pop_front();
        } else {
            // Starts out equal to values, so slots that the fifo cannot fill must stay untouched:
            // with one element held and a size of 3, only the first may change.
            std::array<double, 3> popped = values;
            blkFifoPopVec(fifo, popped.data(), size);
            for (int i = 0; i < size && !expected.empty(); ++i, expected.pop_front())
                values[i] = expected.front();
            ASSERT_EQ(popped, values);
        }

        const int count = static_cast<int>(expected.size());
        // Negative positions count back from the newest element, so with 4 held, -1 is
        // expected[3].
        for (int position = -std::min(count, kCapacity - 1); position < count; ++position)
            ASSERT_EQ(blkFifoPeek(fifo, position), expected[position < 0 ? count + position : position]);
        if (count >= size) {
            blkFifoReadVec(fifo, values.data(), size, -1);
            ASSERT_TRUE(std::equal(expected.end() - size, expected.end(), values.begin()));
        }
    }
    EXPECT_EQ(console.text, "");
}

TEST(Fifo, ABadPositionIsReportedAndStaysInsideTheStorage) {
    for (const int position : {3, 5, -5, 1000, INT_MAX, INT_MIN}) {
        const Console console;
        DoubleFifo<5> fifo;
        // One element is held in the end, and 8 is the only number ever put in, so a read from
        // outside the storage would most likely show something else.
        blkFifoFill(fifo, 8);
        blkFifoClear(fifo);
        blkFifoPush(fifo, 8);
        std::array<double, 2> read = {};
        blkFifoReadVec(fifo, read.data(), 2, position);
        EXPECT_EQ(read, (std::array{8.0, 8.0}));
        EXPECT_EQ(blkFifoPeek(fifo, position), 8);
        EXPECT_TRUE(console.text.starts_with("\n!!!!!!!!!!!!!!!!assertion failed: file ")) << position;
    }
}

}  // namespace
}  // namespace qor::test
