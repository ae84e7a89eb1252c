// A short round of the table of command pairs; qorgrouppairs plays it whole.
#include <gtest/gtest.h>

#include "tests/MC_COORD/group/pairs.hpp"

namespace qor::test {
namespace {

// A prime stride walks every dimension of the table.
TEST(GroupPairs, KeepTheAxesWithinTheirLimitsAndEveryCommandTrue) {
    const PairRound round = playPairs(1009);
    EXPECT_GT(round.cases, 100U);
    for (const std::string& fault : round.faults)
        ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace qor::test
