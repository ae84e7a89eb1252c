// MC_GearIn and MC_GearInPos.
#include <cmath>
#include <random>
#include <utility>

#include "tests/MC_MULTI/rig.hpp"

namespace qor::test {
namespace {

TEST(GearIn, CatchesUpInTheShortestTimeAndThenKeepsItsOffset) {
    struct Case {
        double slaveVelocity, numerator, jerk, time;
    };
    // The master runs at 40; acceleration 200, deceleration 100.
    for (const Case& c : {Case{0, 3, 0, 0.3}, Case{0, -3, 2000, 0.3 + 0.1}, Case{70, 1, 0, 0.5},
                          Case{-20, 2, 0, 0.2 + 0.2}, Case{20, 1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.slaveVelocity << ' ' << c.numerator << ' ' << c.jerk);
        Rig rig(3);
        rig.runAt(rig.master, 0, 40);
        rig.runAt(rig.master, 2, -30);
        if (c.slaveVelocity != 0)
            rig.runAt(rig.slave, 0, c.slaveVelocity);
        const CouplingBlock gear = gearIn({{"RatioNumerator", c.numerator}, {"Deceleration", 100}, {"Jerk", c.jerk}});
        rig.coupleAt(0.5, gear);
        const Log log = rig.model.run();
        const size_t inGear = firstSet(couplingStatus(log, gear).done);
        ASSERT_NEAR(inGear, 500 + c.time / kStep, 1.001);
        EXPECT_NEAR(log["slave:2"][inGear], 20 * c.numerator, 1e-9);
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], c.numerator / 2, inGear), 1e-8);
        EXPECT_TRUE(isSound(motionOf(log, "slave"),
                            {.acceleration = 200, .deceleration = 100, .jerk = c.jerk, .begin = 501, .end = 2000}));
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

TEST(GearIn, GetsInGearWhileTheMasterAcceleratesInEitherBlockOrder) {
    std::mt19937 random(5);
    const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const bool masterMovesFirst = round % 2 == 0;
        const CouplingBlock gear = gearIn({{"RatioNumerator", round % 5 == 0 ? -1 : 1},
                                           {"Acceleration", between(150, 400)},
                                           {"Deceleration", between(150, 400)},
                                           {"Jerk", round % 3 == 0 ? 0 : between(2000, 50000)}});
        Rig rig(1.9);
        rig.runAt(rig.slave, 0, between(-40, 40));
        if (!masterMovesFirst)
            rig.coupleAt(0.5, gear);
        rig.runAt(rig.master, 0, 100, between(10, 50));
        if (masterMovesFirst)
            rig.coupleAt(0.5, gear);
        const Log log = rig.model.run();
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], round % 5 == 0 ? -0.5 : 0.5,
                              firstSet(couplingStatus(log, gear).done)),
                  1e-8);
        EXPECT_TRUE(slaveIsSound(log));
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

TEST(GearIn, FailsWhenTheMasterAcceleratesBeyondItsLimitsAndLeavesNoNoticeBehind) {
    Rig rig(1);
    rig.runAt(rig.master, 0, 100, 400);
    const CouplingBlock gear = gearIn({{"Acceleration", 50}, {"Deceleration", 50}, {"Jerk", 2000}});
    rig.moveTo("first", rig.slave, 0.2, 3, 30, Buffered);
    rig.moveTo("second", rig.slave, 0.2, 6, 30, Buffered);
    rig.coupleAt(0.1, gear);
    const Log log = rig.model.run();
    EXPECT_EQ(firstEqual(couplingStatus(log, gear).errorId, -720), 100U);
    EXPECT_EQ(countSet(couplingStatus(log, gear).busy), 0U);
    EXPECT_TRUE(statusOf(log, "first").done.back());
    EXPECT_TRUE(statusOf(log, "second").done.back());
}

constexpr const char* kStartSync = "coupling:2";
constexpr const char* kInSync = "coupling:3";
constexpr const char* kDeviation = "coupling:9";

TEST(GearInPos, GetsOntoTheSynchronousLine) {
    struct Case {
        const char* what;
        double slavePosition, slaveVelocity, masterVelocity, numerator;
    };
    const Case cases[] = {{"from rest", -10, 0, 20, 1},
                          {"from motion away", 0, -25, 20, 1},
                          {"from the synchronous point", 5, 0, 20, 1},
                          {"with a negative ratio", 20, 0, 20, -2},
                          {"behind a standing master", -10, 0, 0, 1}};
    for (const Case& c : cases) {
        for (const double jerk : {0.0, 5000.0}) {
            SCOPED_TRACE(testing::Message() << c.what << ", jerk " << jerk);
            Rig rig(3, startingAt(c.slavePosition));
            if (c.masterVelocity != 0)
                rig.runAt(rig.master, 0, c.masterVelocity);
            if (c.slaveVelocity != 0)
                rig.runAt(rig.slave, 0, c.slaveVelocity);
            rig.coupleAt(0.3, gearInPos({{"RatioNumerator", c.numerator}, {"Jerk", jerk}}));
            const Log log = rig.model.run();
            const size_t inSync = firstSet(log[kInSync]);
            ASSERT_NE(inSync, kNever);
            EXPECT_EQ(firstSet(log[kStartSync]), 300U);
            EXPECT_EQ(firstEqual(log[kStartSync], 0, 300), inSync - 1);
            EXPECT_EQ(log[kDeviation][300], 0);
            for (size_t k = 301; k < log.size(); ++k) {
                const double line = 5 + c.numerator / 2 * (log["master:1"][k] - 10);
                ASSERT_NEAR(log[kDeviation][k], log["slave:1"][k] - line, 1e-9) << k;
                ASSERT_TRUE(k < inSync || std::abs(log[kDeviation][k]) < 1e-8) << k;
            }
            EXPECT_TRUE(slaveIsSound(log));
            EXPECT_FALSE(log.asserted()) << log.console;
        }
    }
}

TEST(GearInPos, IsInSyncAtOnceOnlyWithinOneStepOfTheLine) {
    struct Case {
        double offset, velocity;
        bool atOnce;
    };
    for (const Case& c : {Case{0.05, 60, true}, Case{0.07, 60, false}, Case{0, 0, false}, Case{0.5, 1000, false}}) {
        Rig rig(0.01, startingAt(c.offset));
        rig.couple(gearInPos({{"Velocity", c.velocity}}), 1);
        EXPECT_EQ(rig.model.run()[kInSync][0], c.atOnce) << c.offset << ' ' << c.velocity;
    }
}

TEST(GearInPos, HoldsTheSlavesVelocityUntilTheWindowComesRound) {
    for (const double jerk : {0.0, 4000.0}) {
        SCOPED_TRACE(jerk);
        // The master starts beyond the window from 15 to 25, and meets it in its next turn.
        Rig rig(5, {}, startingAt(30, modulo(50)));
        rig.runAt(rig.master, 0, 29);
        rig.runAt(rig.slave, 0.25, 40, 100);
        const CouplingBlock gear = gearInPos(
            {{"MasterSyncPosition", 20}, {"SlaveSyncPosition", 12}, {"MasterStartDistance", 5}, {"Jerk", jerk}});
        rig.coupleAt(0.3, gear);
        const Log log = rig.model.run();
        const size_t start = firstSet(log[kStartSync]);
        ASSERT_NE(start, kNever);
        EXPECT_LE(log["master:1"][start], 15);
        EXPECT_GT(log["master:1"][start + 1], 15);
        EXPECT_EQ(firstSet(couplingStatus(log, gear).busy), 300U);
        EXPECT_EQ(firstSet(couplingStatus(log, gear).active), start);
        EXPECT_NEAR(log["slave:2"][start], jerk > 0 ? 5 + 100 * 100 / (2 * jerk) : 5, 0.003);
        EXPECT_TRUE(isSound(motionOf(log, "slave"), {.jerk = 2 * jerk, .begin = 300, .end = start}));
        EXPECT_NEAR(log["slave:1"].back(), 12 + (log["master:1"][start] + 29 * (5 - start * kStep) - 20) / 2, 1e-8);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

// The move to the sync point can put the slave onto it, or next to it, at a velocity far from the line's; from
// there the correction must still keep the limits. Among the draws are slaves that land on the point in a step.
TEST(GearInPos, ComesOntoTheLineWithinItsLimitsFromWhereverTheMoveLeavesIt) {
    std::mt19937 random(24);
    const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
    for (int round = 0; round < 40; ++round) {
        const double numerator = round % 2 == 0 ? -1 : 1;
        const double acceleration = between(200, 500);
        const double deceleration = round % 3 == 0 ? between(200, 500) : acceleration;
        const double jerk = round % 4 == 3 ? between(5000, 20000) : 0;
        const double masterVelocity = round % 5 == 0 ? 0 : between(5, 30);
        // The slave heads for the point at 50 and the line comes the other way, or stands. The master is placed so
        // that the line passes the point about when the slave gets there.
        const double slaveStart = numerator < 0 ? 0 : 200;
        const double masterStart = 60 - masterVelocity * between(1.8, 2.4);
        SCOPED_TRACE(testing::Message() << "round " << round << ": ratio " << numerator << ", A " << acceleration
                                        << ", D " << deceleration << ", jerk " << jerk << ", master at "
                                        << masterVelocity);
        Rig rig(8, startingAt(slaveStart), startingAt(masterStart));
        if (masterVelocity != 0)
            rig.runAt(rig.master, 0, masterVelocity, 500);
        const CouplingBlock gear = gearInPos({{"RatioNumerator", numerator},
                                              {"RatioDenominator", 1},
                                              {"MasterSyncPosition", 60},
                                              {"SlaveSyncPosition", 100},
                                              {"Velocity", 50},
                                              {"Acceleration", acceleration},
                                              {"Deceleration", deceleration},
                                              {"Jerk", jerk}});
        rig.coupleAt(0.05, gear);
        const Log log = rig.model.run();
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever) << log.console;
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], numerator, inSync), 1e-8);
        EXPECT_EQ(firstSet(log["slave:6"]), kNever);
        EXPECT_TRUE(isSound(motionOf(log, "slave"), {.acceleration = acceleration,
                                                     .deceleration = deceleration,
                                                     .jerk = jerk,
                                                     .positionSlack = 1,
                                                     .begin = 50,
                                                     .end = inSync}));
    }
}

// A line that accelerates leaves the correction less room; one that starts with the slave's own acceleration must
// still end, and within the axis's limits.
TEST(GearInPos, ComesOntoALineThatAcceleratesWithinTheAxisLimits) {
    for (const double masterAcceleration : {20.0, 60.0}) {
        for (const double jerk : {5000.0, 20000.0}) {
            for (const double numerator : {-1.0, 1.0}) {
                SCOPED_TRACE(testing::Message() << masterAcceleration << ' ' << jerk << ' ' << numerator);
                Rig rig(16, startingAt(numerator < 0 ? 0 : 200), startingAt(30));
                rig.runAt(rig.master, 0, 40, masterAcceleration);
                const CouplingBlock gear = gearInPos({{"RatioNumerator", numerator},
                                                      {"RatioDenominator", 1},
                                                      {"MasterSyncPosition", 60},
                                                      {"SlaveSyncPosition", 100},
                                                      {"Velocity", 50},
                                                      {"Acceleration", 250},
                                                      {"Deceleration", 250},
                                                      {"Jerk", jerk}});
                rig.coupleAt(0.05, gear);
                const Log log = rig.model.run();
                const size_t inSync = firstSet(log[kInSync]);
                ASSERT_NE(inSync, kNever) << log.console;
                EXPECT_EQ(firstSet(log["slave:6"]), kNever);
                EXPECT_TRUE(slaveIsSound(log));
            }
        }
    }
}

// The slave's speed from `begin` to `end` never exceeds the block's Velocity, nor the line's own where that is more.
testing::AssertionResult keepsVelocity(const Log& log, double velocity, double ratio, size_t begin, size_t end) {
    for (size_t k = begin; k < std::min(end, log.size()); ++k) {
        const double bound = std::max(velocity, std::abs(ratio * log["master:2"][k]));
        if (std::abs(log["slave:2"][k]) > bound * (1 + 1e-9))
            return testing::AssertionFailure()
                   << "the slave runs at " << log["slave:2"][k] << " against " << bound << " at step " << k;
    }
    return testing::AssertionSuccess();
}

// A slave that lands on its sync point on a step, at its full Velocity, while the line comes the other way: the
// correction must not overshoot the Velocity nor brake beyond the limits, and from InSync on the slave is on the line.
TEST(GearInPos, LandsOnItsSyncPointAndStillComesOntoTheLineWithinItsVelocity) {
    struct Case {
        double numerator, slaveStart, masterVelocity, jerk, masterAcceleration = 500;
    };
    // In the last two the line still speeds up while the slave closes on it at its Velocity.
    const Case cases[] = {{-1, 0, 30, 0}, {1, 200, 30, 0},     {-1, 0, 30, 20000}, {1, 200, 30, 20000},
                          {-1, 0, 40, 0}, {1, 200, 40, 20000}, {-1, 0, 40, 0, 8},  {1, 200, 40, 20000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << " from " << c.slaveStart << ", master at "
                                        << c.masterVelocity << ", jerk " << c.jerk);
        Rig rig(12, startingAt(c.slaveStart), startingAt(0));
        rig.runAt(rig.master, 0, c.masterVelocity, c.masterAcceleration);
        const CouplingBlock gear = gearInPos({{"RatioNumerator", c.numerator},
                                              {"RatioDenominator", 1},
                                              {"MasterSyncPosition", 60},
                                              {"SlaveSyncPosition", 100},
                                              {"Velocity", 50},
                                              {"Acceleration", 500},
                                              {"Deceleration", 500},
                                              {"Jerk", c.jerk}});
        rig.coupleAt(0.1, gear);
        const Log log = rig.model.run();
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever) << log.console;
        EXPECT_EQ(firstEqual(log[kInSync], 0, inSync), kNever);
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], c.numerator, inSync), 1e-8);
        EXPECT_TRUE(keepsVelocity(log, 50, c.numerator, 100, inSync));
        EXPECT_EQ(firstSet(log["slave:6"]), kNever);
        EXPECT_TRUE(isSound(motionOf(log, "slave"), {.jerk = c.jerk, .positionSlack = 1, .begin = 100}));
    }
}

// The slave closes on the line at its Velocity when the line speeds up towards it, faster than half the block's
// acceleration: it must brake with the line to stay within its Velocity, and does. Under a jerk limit the master is
// jerk-limited too, as a slave could not follow a step of the line's acceleration at once; the line's own jerk then
// adds to the slave's.
TEST(GearInPos, KeepsItsVelocityWhileTheLineSpeedsUpTowardsIt) {
    // The line speeds up while the slave closes on it, or while a polynomial takes it onto the line.
    for (const auto& [jerk, speedUp] : {std::pair{0.0, 2.5}, {20000.0, 2.5}, {0.0, 2.3}, {20000.0, 2.3}}) {
        SCOPED_TRACE(testing::Message() << "jerk " << jerk << ", speeding up at " << speedUp);
        Rig rig(16, startingAt(-100));
        rig.runAt(rig.master, 0, 10, 500);
        rig.runAt(rig.master, speedUp, 45, 100, jerk / 10);
        const CouplingBlock gear = gearInPos({{"RatioNumerator", 1},
                                              {"RatioDenominator", 1},
                                              {"MasterSyncPosition", 0},
                                              {"SlaveSyncPosition", 0},
                                              {"Velocity", 50},
                                              {"Acceleration", 150},
                                              {"Deceleration", 150},
                                              {"Jerk", jerk}});
        rig.coupleAt(0.1, gear);
        const Log log = rig.model.run();
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever) << log.console;
        EXPECT_GT(inSync, log.stepAt(3));
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 1, inSync), 1e-8);
        EXPECT_TRUE(keepsVelocity(log, 50, 1, 100, inSync));
        EXPECT_TRUE(
            isSound(motionOf(log, "slave"),
                    {.acceleration = 150, .jerk = 1.1 * jerk, .positionSlack = 1, .begin = 100, .end = inSync}));
    }
}

// A line faster than the axis may ever go cannot be reached: the block says so, and the axis does not trip.
TEST(GearInPos, RefusesALineBeyondTheAxisLimitWithoutTrippingTheAxis) {
    for (const double jerk : {0.0, 20000.0}) {
        SCOPED_TRACE(jerk);
        Rig rig(3, startingAt(0, {{"AxisKind", 0}}), startingAt(0, {{"AxisKind", 0}}));
        rig.runAt(rig.master, 0, 80, 500);
        const CouplingBlock gear = gearInPos({{"RatioNumerator", 2}, {"RatioDenominator", 1}, {"Jerk", jerk}});
        rig.coupleAt(0.5, gear);
        const Log log = rig.model.run();
        EXPECT_EQ(log["coupling:8"].back(), kErrNotReachable);
        EXPECT_EQ(firstSet(log["slave:6"]), kNever);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

// Seeded random starts: ahead of the line or behind it, moving either way, behind a master that still accelerates,
// with ratios of both signs, a start window or none, with and without jerk. Either the slave comes onto the line
// within its limits, or the block says that the line is out of reach, which it can only be where the line is faster
// than Velocity. The axis never trips.
TEST(GearInPos, ReachesInSyncWithinItsLimitsFromRandomStarts) {
    std::mt19937 random(2024);
    const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
    int unreachable = 0;
    for (int round = 0; round < 48; ++round) {
        const double ratio = (round % 2 == 0 ? -1.0 : 1.0) * (round % 3 == 0 ? 1.5 : 1);
        const double acceleration = between(150, 500);
        const double deceleration = between(150, 500);
        const double jerk = round % 4 < 2 ? 0 : between(5000, 50000);
        const double masterVelocity = round % 5 == 0 ? 0 : between(-60, 60);
        // Mostly a Velocity that leaves the slave room to close on the line; in every seventh round less than the
        // line itself needs.
        const double lineSpeed = std::abs(ratio * masterVelocity);
        const double velocity =
            round % 7 == 6 ? std::max(10.0, lineSpeed - 10) : std::min(lineSpeed + between(15, 40), 100.0);
        const double slaveVelocity = round % 3 == 1 ? 0 : between(-30, 30);
        const double startDistance = round % 6 == 5 ? between(5, 30) : 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ": ratio " << ratio << ", V " << velocity << ", A "
                                        << acceleration << ", D " << deceleration << ", jerk " << jerk << ", master at "
                                        << masterVelocity << ", slave at " << slaveVelocity);
        // The move to SlaveSyncPosition may first lead away from the line, and the slave closes on it at what Velocity
        // leaves beyond the line's own.
        // Neither axis has a range, so that the long runs stay clear of its ends.
        Rig rig(30, startingAt(between(-150, 150), {{"AxisKind", 0}, {"MaxJerk", jerk > 0 ? 60000 : 0}}),
                startingAt(between(-50, 50), {{"AxisKind", 0}}));
        // The master still speeds up when the coupling starts.
        if (masterVelocity != 0)
            rig.runAt(rig.master, 0.2, masterVelocity, between(20, 200));
        if (slaveVelocity != 0)
            rig.runAt(rig.slave, 0, slaveVelocity, 500);
        const CouplingBlock gear = gearInPos({{"RatioNumerator", 2 * ratio},
                                              {"RatioDenominator", 2},
                                              {"MasterSyncPosition", between(-50, 50)},
                                              {"SlaveSyncPosition", between(-50, 50)},
                                              {"MasterStartDistance", startDistance},
                                              {"Velocity", velocity},
                                              {"Acceleration", acceleration},
                                              {"Deceleration", deceleration},
                                              {"Jerk", jerk}});
        rig.coupleAt(0.3, gear);
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
        const size_t inSync = firstSet(log[kInSync]);
        const size_t failed = firstEqual(log["coupling:8"], kErrNotReachable);
        const size_t end = std::min(inSync, failed);
        if (failed != kNever) {
            ++unreachable;
            EXPECT_GT(std::abs(ratio * log["master:2"][failed]), velocity);
        }
        // With a start window the master may never come into it.
        if (failed == kNever && startDistance == 0) {
            ASSERT_NE(inSync, kNever) << "ErrorID " << log["coupling:8"].back() << ", deviation "
                                      << log[kDeviation].back() << log.console;
        }
        if (inSync != kNever) {
            EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], ratio, inSync), 1e-8);
        }
        const double startSpeed = std::abs(log["slave:2"][300]);
        EXPECT_TRUE(keepsVelocity(log, std::max(velocity, startSpeed), ratio, 300, end));
    }
    EXPECT_LT(unreachable, 12);
}

}  // namespace
}  // namespace qor::test
