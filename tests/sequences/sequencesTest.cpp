// A short round of random command sequences. `make soak` plays a long one.
#include <gtest/gtest.h>

#include "tests/sequences/round.hpp"

namespace qor::test {
namespace {

TEST(RandomSequences, KeepTheAxesSoundAndTheOutputsTrue) {
    const Round round = playRound(0, 20000);
    for (const std::string& fault : round.faults)
        ADD_FAILURE() << fault;
    // A round in which most commands are refused would prove little.
    EXPECT_GT(round.done, round.started / 4);
    EXPECT_GT(round.aborted, round.started / 10);
}

// Sequences once judged wrongly, for what a coupling and its successor do on purpose. A coupling steps onto its law at
// once when the slave is within a step at its limits, by position and velocity, also where a profile takes the slave
// from it in the step after (4804, 6216, 26889, 35040, 35150) or where the slave moved against the law (23582). One
// that cannot begin lets an owner that it displaced go at once, and the slave coasts (17723). A halt that takes the
// slave from it ends a hundredth of a step early, as it does on any axis (131945).
TEST(RandomSequences, KnowWhatACouplingAndItsSuccessorDoOnPurpose) {
    constexpr Rig kCoupled[] = {Rig::Coupled};
    for (const uint64_t seed : {4804, 6216, 17723, 23582, 26889, 35040, 35150, 131945})
        for (const std::string& fault : playRound(seed, 1, kCoupled).faults)
            ADD_FAILURE() << fault;
}

// A group alone, on axes that bear its limits and no more: no command within them may fail or trip an axis.
TEST(RandomSequences, KeepAGroupWithinItsLimitsAndItsCommandsTrue) {
    constexpr Rig kLoneGroup[] = {Rig::LoneGroup};
    const Round round = playRound(0, 20000, kLoneGroup);
    for (const std::string& fault : round.faults)
        ADD_FAILURE() << fault;
    EXPECT_GT(round.done, round.started / 4);
    EXPECT_GT(round.aborted, round.started / 10);
}

}  // namespace
}  // namespace qor::test
