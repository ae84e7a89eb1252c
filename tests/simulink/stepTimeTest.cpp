/*
 * Checks the choice that blkStepTime makes for a block: its own sample time if that is positive
 * and finite, else the solver's fixed step if that is positive, else 1 together with a message on
 * stderr. Each case fills a fresh SimStruct, so nothing carries over from the case before.
 */
#include <gtest/gtest.h>

#include "simulink/h/blkmacrs.hpp"
#include "tests/support/model.hpp"

namespace qor::test {
namespace {

constexpr const char* kFixStepMessage =
    "!!!!!!!!!UNPREDICTABLE RESULT (QOR's block require fix-step solver)!!!!!!!!!\n";

TEST(StepTime, IsTheBlocksOwnPeriodElseTheFixedStep) {
    const struct {
        double period;
        double fixedStep;
        double expected;
    } cases[] = {
        {0.01, 0.001, 0.01},
        {0, 0.001, 0.001},
        {INHERITED_SAMPLE_TIME, 0.001, 0.001},
        {kNaN, 0.001, 0.001},
        {kInfinity, 0.001, 0.001},
        {0.01, 0, 0.01},
        {0, 0, 1},
        {INHERITED_SAMPLE_TIME, -1, 1},
    };
    for (const auto& [period, fixedStep, expected] : cases) {
        SimStruct S{};
        ssSetSampleTime(&S, 0, period);
        S.fixedStep = fixedStep;
        testing::internal::CaptureStderr();
        EXPECT_EQ(blkStepTime(&S), expected) << period << ' ' << fixedStep;
        // An expected step of 1 can serve as the mark of the last resort because no case has 1 as
        // its period or fixed step. In the other cases stderr must stay empty.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected == 1 ? kFixStepMessage : "");
    }
}

}  // namespace
}  // namespace qor::test
