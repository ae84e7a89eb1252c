// A short round of the table of command pairs, and of pairs drawn at random; qorgrouppairs plays either at length.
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

// Turns, speeds, accelerations and moments between those of the table, in the plane and in space; a relative target
// counts from where its command took over.
TEST(GroupPairs, DrawnAtRandomKeepTheLimitsAndEndAtTheirTargets) {
    const PairRound round = playRandomPairs(24, 150);
    for (const std::string& fault : round.faults)
        ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace qor::test
