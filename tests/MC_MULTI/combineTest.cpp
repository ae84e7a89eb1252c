// MC_CombineAxes.
#include <cmath>

#include "tests/MC_MULTI/rig.hpp"

namespace qor::test {
namespace {

constexpr const char* kInSync = "coupling:3";
constexpr const char* kDeviation = "coupling:9";

TEST(CombineAxes, RampsOntoTheSumOfTwoMasters) {
    for (const double maxJerk : {0.0, 20000.0}) {
        SCOPED_TRACE(maxJerk);
        Rig rig(3, startingAt(-4, {{"MaxJerk", maxJerk}}));
        rig.secondMaster = addAxis(rig.model, "second", {}, {.position = 6});
        rig.runAt(rig.master, 0, 40);
        rig.runAt(rig.secondMaster, 0, 9);
        rig.model.add("nudge", "MC_MoveSuperimposed", {rig.secondMaster, rig.model.from(0.6), 12, 15, 100, 100});
        rig.coupleAt(0.4, combineAxes({{"GearRatioNumeratorM2", -2}, {"GearRatioDenominatorM2", 3}}));
        const Log log = rig.model.run();

        // Half the master less two thirds of the second master: 40 / 2 - 9 * 2 / 3 = 14 per second
        // when both run at speed. It reads the logged positions, so the nudge of the second master
        // at 0.6 is part of what the slave must follow.
        const auto law = [&](size_t k) { return log["master:1"][k] / 2 - log["second:1"][k] * 2 / 3; };
        const double offset = -4 - law(400);
        const double lawVelocity = 20 - 6;
        // The ramp lasts as long as the slower of two needs: covering the offset at 5 per second,
        // or gaining the law's speed of 14 at a twentieth of 500, which takes 14 / 25 = 0.56 s.
        const double duration = std::max(std::abs(offset) / 5, lawVelocity / (500 * 5 / 100.0));
        for (size_t k = 0; k < log.size(); ++k) {
            const double u = (static_cast<double>(k) - 400) * kStep / duration;
            // The start slope of -lawVelocity * duration cancels the law's own speed, so the slave
            // leaves its rest at -4 without a step in velocity.
            const double expected =
                u < 0 ? -4 : law(k) + hermiteOffset(offset, -lawVelocity * duration, u, maxJerk > 0);
            ASSERT_NEAR(log["slave:1"][k], expected, 1e-8) << k;
            ASSERT_NEAR(log[kDeviation][k], law(k) - log["slave:1"][k], 1e-9) << k;
        }
        // The division is cut to whole steps, and the 1 added gives the first step past the end of
        // the ramp.
        EXPECT_EQ(firstSet(log[kInSync]), 400 + static_cast<size_t>(duration / kStep) + 1);
        EXPECT_TRUE(slaveIsSound(log));
        EXPECT_EQ(log.console, "CombineAxis: start(t=0.400000)\n");
    }
}

// Without a ramp-in a difference within a step's reach is taken at once, as asked. A ramp-in, however short the
// difference asks it to be, lasts as long as the slave needs to keep its limits: 0.09 within one step would be 90 per
// second, and back to rest in the next.
TEST(CombineAxes, TakesUpASmallDifferenceAtOnceOnlyWithoutARampIn) {
    for (const double rampInVelocity : {0, 100}) {
        SCOPED_TRACE(rampInVelocity);
        Rig rig(0.2, startingAt(0.09));
        rig.couple(combineAxes({{"rampInVelocity", rampInVelocity}}), 1);
        const Log log = rig.model.run();
        if (rampInVelocity == 0) {
            EXPECT_EQ(log[kInSync][0], 1);
            EXPECT_EQ(log["slave:1"][1], 0);
        } else {
            EXPECT_EQ(log[kInSync][0], 0);
            EXPECT_EQ(log["slave:1"].back(), 0);
            EXPECT_TRUE(slaveIsSound(log));
        }
    }
}

TEST(CombineAxes, SupervisesTheSecondMasterAndKeepsItsFirstCode) {
    Rig rig(0.2);
    rig.secondMaster = addAxis(rig.model, "second", {}, {.fault = rig.model.from(0.1)});
    // The move displaces the coupling one step after the fault. Displacement alone would report
    // -722, and that must not replace the earlier -703.
    rig.moveTo("move", rig.slave, 0.101, 1, 10);
    rig.couple(combineAxes(), 1);
    const Log log = rig.model.run();
    const Status status = couplingStatus(log, combineAxes());
    EXPECT_EQ(firstEqual(status.errorId, -703), 100U);
    EXPECT_EQ(status.errorId.back(), -703);
    EXPECT_TRUE(statusOf(log, "move").active.back());
}

}  // namespace
}  // namespace qor::test
