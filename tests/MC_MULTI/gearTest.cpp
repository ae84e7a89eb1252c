// MC_GearIn and MC_GearInPos.
#include <array>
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

// Reduced from random programs: a jerk-limited catch-up behind a master that still speeds up or brakes. The catch-up
// once aimed at the master's velocity two steps ahead, or at that led by a time that it switched on and off, and
// ended with the slave's acceleration dropped for a step: the slave met the law with a jump of up to 44 times its
// jerk, and chattered on its way.
TEST(GearIn, CatchesUpBehindAMasterThatChangesSpeedWithinTheSlavesJerk) {
    struct Case {
        const char* what;
        double numerator, denominator;
        double firstVelocity, secondVelocity, masterAcceleration, masterJerk;
        double couplingTime;
        double slaveVelocity, slaveAcceleration, slaveJerk;
    };
    for (const Case& c : {
             Case{"twice a master that speeds up", 2, 1, 72, 0, 275, 2300, 0.1, 700, 1150, 9700},
             Case{"half a master that speeds up backwards", 1, 2, -158, 0, 268, 2585, 0.06, 140, 196, 1890},
             Case{"twice a master that turns round", -2, 1, -79, 17, 1500, 18000, 0.5, 670, 6700, 79000},
         }) {
        SCOPED_TRACE(c.what);
        const Params slaveLimits = {{"MaxVelocitySystem", 2 * c.slaveVelocity},
                                    {"MaxVelocityAppl", c.slaveVelocity},
                                    {"MaxAccelerationSystem", 2 * c.slaveAcceleration},
                                    {"MaxAccelerationAppl", c.slaveAcceleration},
                                    {"MaxDecelerationSystem", 2 * c.slaveAcceleration},
                                    {"MaxDecelerationAppl", c.slaveAcceleration},
                                    {"MaxJerk", c.slaveJerk}};
        const Params masterLimits = {{"MaxVelocitySystem", 400},      {"MaxVelocityAppl", 200},
                                     {"MaxAccelerationSystem", 4000}, {"MaxAccelerationAppl", 2000},
                                     {"MaxDecelerationSystem", 4000}, {"MaxDecelerationAppl", 2000},
                                     {"MaxJerk", c.masterJerk}};
        Rig rig(1.5, {slaveLimits}, {masterLimits});
        rig.runAt(rig.master, 0, c.firstVelocity, c.masterAcceleration, c.masterJerk);
        if (c.secondVelocity != 0)
            rig.runAt(rig.master, 0.2, c.secondVelocity, c.masterAcceleration, c.masterJerk);
        const CouplingBlock gear = gearIn({{"RatioNumerator", c.numerator},
                                           {"RatioDenominator", c.denominator},
                                           {"Acceleration", 0},
                                           {"Deceleration", 0}});
        rig.coupleAt(c.couplingTime, gear);
        const Log log = rig.model.run();
        const size_t inGear = firstSet(couplingStatus(log, gear).done);
        ASSERT_LT(inGear, log.stepAt(1.4));
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], c.numerator / c.denominator, inGear), 1e-8);
        EXPECT_TRUE(slaveIsSound(log, {.velocity = c.slaveVelocity,
                                       .acceleration = c.slaveAcceleration,
                                       .jerk = c.slaveJerk,
                                       .begin = log.stepAt(c.couplingTime)}));
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

// Reduced from random programs: a slave within a step's acceleration of the law went in gear at once and took the
// law's velocity and acceleration within one step, 10 to 20 times its jerk. It goes at once only where that bend keeps
// its jerk; otherwise a short ramp on top of the law takes up the gap.
TEST(GearIn, GoesInGearAtOnceOnlyWhereTheBendKeepsTheSlavesJerk) {
    struct Case {
        const char* what;
        double numerator, denominator;
        double slaveVelocity;  // of its own, before the coupling; the master runs steady at 40
        bool bendsWithinJerk;
    };
    for (const Case& c : {
             Case{"a velocity gap of 0.4", 1, 2, 20.4, false},
             Case{"a velocity gap of 0.4 against the master", -2, 1, -79.6, false},
             Case{"a velocity gap of 0.004", 1, 2, 20.004, true},
         }) {
        SCOPED_TRACE(c.what);
        const Params slaveLimits = {{"MaxVelocitySystem", 400}, {"MaxVelocityAppl", 200}, {"MaxJerk", 20000}};
        Rig rig(1.5, {slaveLimits});
        rig.runAt(rig.master, 0, 40);
        rig.runAt(rig.slave, 0, c.slaveVelocity, 200, 20000);
        const CouplingBlock gear =
            gearIn({{"RatioNumerator", c.numerator}, {"RatioDenominator", c.denominator}, {"Jerk", 20000}});
        rig.coupleAt(1, gear);
        const Log log = rig.model.run();
        const size_t inGear = firstSet(couplingStatus(log, gear).done);
        ASSERT_LT(inGear, log.stepAt(1.4));
        EXPECT_EQ(inGear == log.stepAt(1), c.bendsWithinJerk);
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], c.numerator / c.denominator, inGear), 1e-8);
        EXPECT_TRUE(slaveIsSound(log, {.velocity = 200, .jerk = 20000, .begin = log.stepAt(0.9)}));
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

// Reduced from random programs: a slave at rest, coupled just after the master has begun to speed up, is within a
// step's acceleration of the law and goes onto it by a short ramp. The ramp was sized as if the law kept its
// acceleration, so that its own jerk and the master's, which still bends the law, added up to 1.29 times the slave's.
// Behind a master without a jerk limit the ramp knows that bending only from the master's samples of this step.
TEST(GearIn, RampsOntoALawThatTheMasterStillBendsWithinTheSlavesJerk) {
    const Params slaveLimits = {{"MaxVelocitySystem", 1880},
                                {"MaxVelocityAppl", 940},
                                {"MaxAccelerationSystem", 1628},
                                {"MaxAccelerationAppl", 814},
                                {"MaxDecelerationSystem", 1628},
                                {"MaxDecelerationAppl", 814},
                                {"MaxJerk", 30239}};
    struct Case {
        const char* what;
        double masterJerkLimit;  // 0: only the master's own move keeps a jerk, which the ramp reads from its samples
        bool masterMovesFirst;
    };
    for (const Case& c : {Case{"the master first", 7365, true}, Case{"the coupling first", 7365, false},
                          Case{"a master without a jerk limit, the coupling first", 0, false}}) {
        SCOPED_TRACE(c.what);
        const Params masterLimits = {{"MaxVelocitySystem", 458},     {"MaxVelocityAppl", 229},
                                     {"MaxAccelerationSystem", 396}, {"MaxAccelerationAppl", 198},
                                     {"MaxDecelerationSystem", 396}, {"MaxDecelerationAppl", 198},
                                     {"MaxJerk", c.masterJerkLimit}};
        Rig rig(0.5, {slaveLimits}, {masterLimits});
        const CouplingBlock gear =
            gearIn({{"RatioNumerator", -4}, {"RatioDenominator", 2}, {"Acceleration", 0}, {"Deceleration", 0}});
        if (!c.masterMovesFirst)
            rig.coupleAt(0.005, gear);
        rig.runAt(rig.master, 0, -101.6, 198, 7365);
        if (c.masterMovesFirst)
            rig.coupleAt(0.005, gear);
        const Log log = rig.model.run();
        const size_t inGear = firstSet(couplingStatus(log, gear).done);
        ASSERT_LT(inGear, log.stepAt(0.4));
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], -2, inGear), 1e-8);
        EXPECT_TRUE(slaveIsSound(log, {.velocity = 940, .acceleration = 814, .jerk = 30239}));
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

// The geared master speeds up at 200, beyond the catch-up's Acceleration of 50: a valid command, which once failed
// with -720 as no plan could end with that acceleration. The catch-up now aims at the hardest acceleration that it may
// end with, and joins the law once the master runs steady.
TEST(GearIn, CatchesUpBehindAMasterThatAcceleratesBeyondItsLimits) {
    for (const double jerk : {2000.0, 0.0}) {
        SCOPED_TRACE(jerk);
        Rig rig(3);
        rig.runAt(rig.master, 0, 100, 400);
        const CouplingBlock gear = gearIn({{"Acceleration", 50}, {"Deceleration", 50}, {"Jerk", jerk}});
        rig.coupleAt(0.1, gear);
        const Log log = rig.model.run();
        const Status status = couplingStatus(log, gear);
        EXPECT_EQ(countSet(status.errorId), 0U);
        const size_t inGear = firstSet(status.done);
        ASSERT_LT(inGear, log.stepAt(2.9));
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 0.5, inGear), 1e-8);
        EXPECT_TRUE(slaveIsSound(log, {.acceleration = 50, .jerk = jerk, .begin = log.stepAt(0.1), .end = inGear}));
    }
}

// Reduced from random programs: behind a master that speeds up and turns round, a jerk-limited catch-up carried the
// master's acceleration on over the whole of its long plan, aimed at a velocity that the master could never reach, and
// ran the slave into its own velocity limit (-711). The forecast now stops at the master's and the slave's limits.
// Planned again from where it had begun as the target moved, the catch-up also changed its acceleration by up to
// 1.09 times a step's jerk where one plan gave way to the next; it now plans from the set-point that the axis puts out.
TEST(GearIn, CatchesUpWithoutAimingBeyondWhatTheMasterCanReach) {
    const Params slaveLimits = {{"MaxVelocitySystem", 250},
                                {"MaxVelocityAppl", 125},
                                {"MaxAccelerationSystem", 1100},
                                {"MaxAccelerationAppl", 550},
                                {"MaxDecelerationSystem", 1100},
                                {"MaxDecelerationAppl", 550},
                                {"MaxJerk", 1750}};
    const Params masterLimits = {{"MaxVelocitySystem", 140},
                                 {"MaxVelocityAppl", 70},
                                 {"MaxAccelerationSystem", 620},
                                 {"MaxAccelerationAppl", 310},
                                 {"MaxDecelerationSystem", 620},
                                 {"MaxDecelerationAppl", 310},
                                 {"MaxJerk", 980}};
    for (const bool masterMovesFirst : {true, false}) {
        SCOPED_TRACE(masterMovesFirst);
        Rig rig(3, {slaveLimits}, {masterLimits});
        const CouplingBlock gear =
            gearIn({{"RatioNumerator", -1}, {"RatioDenominator", 1}, {"Acceleration", 0}, {"Deceleration", 0}});
        if (!masterMovesFirst)
            rig.coupleAt(0.05, gear);
        rig.runAt(rig.master, 0, 63, 310, 980);
        rig.runAt(rig.master, 0.8, -45, 310, 980);
        if (masterMovesFirst)
            rig.coupleAt(0.05, gear);
        const Log log = rig.model.run();
        const Status status = couplingStatus(log, gear);
        EXPECT_EQ(countSet(status.errorId), 0U);
        const size_t inGear = firstSet(status.done);
        ASSERT_LT(inGear, log.stepAt(2.5));
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], -1, inGear), 1e-8);
        EXPECT_LT(largestMagnitude(log["slave:2"]), 80.0);  // the master reaches 63 at most
        EXPECT_TRUE(slaveIsSound(log, {.velocity = 125, .acceleration = 550, .jerk = 1750}));
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

// Reduced from random programs: the catch-up joined a law that the master still bent (its jerk geared by 5 / 3 to
// 66,720) with an acceleration off the law's by up to the catch-up's Jerk times a step, and the two changes together
// took the slave to 1.26 times its MaxJerk in the step after. It joins only where the difference fits beside the law's
// own change, and plans once more otherwise.
TEST(GearIn, JoinsALawThatTheMasterStillBendsWithinTheSlavesJerk) {
    const Params slaveLimits = {{"MaxVelocitySystem", 840},      {"MaxVelocityAppl", 420.208},
                                {"MaxAccelerationSystem", 8675}, {"MaxAccelerationAppl", 4337.749},
                                {"MaxDecelerationSystem", 8675}, {"MaxDecelerationAppl", 4337.749},
                                {"MaxJerk", 113191.314}};
    const Params masterLimits = {{"MaxVelocitySystem", 297},      {"MaxVelocityAppl", 148.615},
                                 {"MaxAccelerationSystem", 3068}, {"MaxAccelerationAppl", 1534.128},
                                 {"MaxDecelerationSystem", 3068}, {"MaxDecelerationAppl", 1534.128},
                                 {"MaxJerk", 40032.283}};
    Rig rig(2, {slaveLimits}, {masterLimits});
    rig.model.step = 0.004;
    const CouplingBlock gear = gearIn({{"RatioNumerator", 5},
                                       {"RatioDenominator", 3},
                                       {"Acceleration", 0},
                                       {"Deceleration", 0},
                                       {"Jerk", 96016.948}});
    rig.runAt(rig.master, 0, -32.498, 1534.128, 40032.283);
    rig.model.add("move", "MC_MoveAbsolute", {rig.master, rig.model.from(0.908), 96.556, 98.937, 0, 0, 0, Aborting});
    rig.runAt(rig.master, 1.054, -49.79, 1534.128, 40032.283);
    rig.coupleAt(1.088, gear);
    const Log log = rig.model.run();
    const Status status = couplingStatus(log, gear);
    EXPECT_EQ(countSet(status.errorId), 0U);
    const size_t inGear = firstSet(status.done);
    ASSERT_LT(inGear, log.stepAt(1.5));
    EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 5.0 / 3, inGear), 1e-8);
    EXPECT_TRUE(slaveIsSound(log, {.velocity = 420.208, .acceleration = 4337.749, .jerk = 113191.314}));
}

constexpr const char* kStartSync = "coupling:2";
constexpr const char* kInSync = "coupling:3";
constexpr const char* kBusy = "coupling:5";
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

// Velocity 0 stands for the axis's limit, and counts as no step's way here.
TEST(GearInPos, IsInSyncAtOnceOnlyOnTheLine) {
    struct Case {
        double offset, velocity;
        bool atOnce;
    };
    for (const Case& c : {Case{0, 60, true}, Case{0.05, 60, false}, Case{0, 0, false}, Case{0.5, 1000, false}}) {
        Rig rig(0.01, startingAt(c.offset));
        rig.couple(gearInPos({{"Velocity", c.velocity}}), 1);
        EXPECT_EQ(rig.model.run()[kInSync][0], c.atOnce) << c.offset << ' ' << c.velocity;
    }
}

// A slave that starts within a step's way of the line, or a little beyond, comes onto it within its limits: it is not
// set onto the line in one step. The master cruises, speeds up or brakes when the coupling starts, and the slave runs
// at the line's velocity, so that the step's way alone lies between them.
TEST(GearInPos, ComesOntoTheLineWithinItsLimitsFromWithinAStepOfIt) {
    constexpr double kStart = 0.3;
    constexpr double kVelocity = 60;
    constexpr double kRamp = 100;       // of the master
    constexpr double kSlaveRamp = 400;  // which brings the slave to its velocity before the start
    constexpr double kChange = 0.28;
    constexpr double kCruise = 20;
    constexpr double kAhead = 10;  // the sync point lies this far ahead of the master's start
    const double stepWay = kStep * kVelocity;
    std::mt19937 random(2402);
    std::uniform_real_distribution<double> steps(-2, 2);
    int withinAStep[2] = {};
    for (const double change : {0.0, kRamp, -kRamp}) {
        for (const double numerator : {-2.0, -1.0, 1.0, 2.0}) {
            for (const double jerk : {0.0, 5000.0}) {
                for (int draw = 0; draw < 4; ++draw) {
                    const double distance = draw == 0 ? 0 : steps(random) * stepWay;
                    // Where both stand at the start, from closed forms of their ramps.
                    const double masterVelocity = kCruise + change * (kStart - kChange);
                    const double masterAt =
                        kCruise * (kStart - kCruise / (2 * kRamp)) + change * square(kStart - kChange) / 2;
                    const double slaveVelocity = numerator * masterVelocity;
                    const double slaveAt = slaveVelocity * (kStart - std::abs(slaveVelocity) / (2 * kSlaveRamp));
                    SCOPED_TRACE(testing::Message() << "master changing by " << change << ", ratio " << numerator
                                                    << ", jerk " << jerk << ", slave " << distance << " off the line");
                    Rig rig(3);
                    rig.runAt(rig.master, 0, kCruise, kRamp);
                    if (change != 0)
                        rig.runAt(rig.master, kChange, kCruise + std::copysign(kCruise / 2, change), kRamp);
                    rig.runAt(rig.slave, 0, slaveVelocity, kSlaveRamp);
                    const CouplingBlock gear =
                        gearInPos({{"RatioNumerator", numerator},
                                   {"RatioDenominator", 1},
                                   {"MasterSyncPosition", masterAt + kAhead},
                                   {"SlaveSyncPosition", slaveAt + numerator * kAhead - distance},
                                   {"Velocity", kVelocity},
                                   {"Jerk", jerk}});
                    rig.coupleAt(kStart, gear);
                    const Log log = rig.model.run();
                    const size_t start = log.stepAt(kStart);
                    const double offset =
                        log["slave:1"][start] - slaveAt + numerator * (masterAt - log["master:1"][start]) + distance;
                    if (std::abs(offset) < stepWay)
                        ++withinAStep[offset > 0];
                    const size_t inSync = firstSet(log[kInSync]);
                    ASSERT_NE(inSync, kNever) << "from " << offset << log.console;
                    for (size_t k = inSync; k < log.size(); ++k)
                        ASSERT_LT(std::abs(log[kDeviation][k]), 1e-8) << k;
                    EXPECT_EQ(firstSet(log["slave:6"]), kNever);
                    EXPECT_TRUE(isSound(motionOf(log, "slave"),
                                        {.acceleration = 200 + std::abs(numerator) * kRamp, .begin = start - 2}));
                }
            }
        }
    }
    EXPECT_GT(withinAStep[0], 10);
    EXPECT_GT(withinAStep[1], 10);
}

// On an axis of a wide range, far out, a slave that is a millionth of its position off the line is still a visible way
// off: it closes on the line, here by a chase beside a line near the axis's limit, and is in sync only once it is on
// it.
TEST(GearInPos, IsOnTheLineOnlyWithinRoundingOfItsPositionOnAWideAxis) {
    constexpr double kFarOut = 1e8;
    constexpr double kSpeed = 90;
    constexpr double kStart = 0.6;
    const Params wide = {{"PositionMin", -1e9}, {"PositionMax", 1e9}};
    Rig rig(4, startingAt(kFarOut, wide), startingAt(kFarOut, wide));
    rig.runAt(rig.master, 0, kSpeed);
    rig.runAt(rig.slave, 0, kSpeed);
    // Both stand at the same place when the coupling starts, the slave on its sync point and ahead of the line.
    const double there = kFarOut + kSpeed * (kStart - kSpeed / 400);
    const double ahead = 1e-6 * kFarOut;
    rig.coupleAt(kStart, gearInPos({{"RatioDenominator", 1},
                                    {"MasterSyncPosition", there + ahead},
                                    {"SlaveSyncPosition", there},
                                    {"Velocity", 100}}));
    const Log log = rig.model.run();
    const size_t start = log.stepAt(kStart);
    ASSERT_NEAR(log["slave:1"][start] - log["master:1"][start], 0, 1e-6);
    const size_t inSync = firstSet(log[kInSync]);
    ASSERT_NE(inSync, kNever);
    EXPECT_GT((inSync - start) * kStep, ahead / 100);
    for (size_t k = inSync; k < log.size(); ++k)
        ASSERT_LT(std::abs(log[kDeviation][k]), 1e-6) << k;
    EXPECT_EQ(firstSet(log["slave:6"]), kNever);
    EXPECT_TRUE(isSound(motionOf(log, "slave"), {.begin = start}));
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

// A start window narrower than the master's step is passed over between two samples: the synchronisation begins in the
// step in which the master's next position lies beyond it, as it would on entering a wider one.
TEST(GearInPos, StartsWhenTheMasterPassesOverANarrowWindow) {
    for (const double reach : {1e-6, 1e-3, 0.01}) {
        SCOPED_TRACE(reach);
        Rig rig(4, {}, startingAt(-20));
        rig.runAt(rig.master, 0, 40, 400);
        rig.runAt(rig.slave, 0, 10, 100);
        const CouplingBlock gear =
            gearInPos({{"MasterSyncPosition", 0.0123}, {"SlaveSyncPosition", 30}, {"MasterStartDistance", reach}});
        rig.coupleAt(0.3, gear);
        const Log log = rig.model.run();
        const size_t start = firstSet(log[kStartSync]);
        ASSERT_NE(start, kNever);
        // The master's position a step ahead of the one shown.
        EXPECT_LE(log["master:1"][start], 0.0123 - reach);
        EXPECT_GE(log["master:1"][start + 1], 0.0123 + reach);
        EXPECT_NE(firstSet(log[kInSync]), kNever);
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

// Under a `jerk` limit the slave turns its acceleration against the line only at that jerk, so from a velocity r
// against the line and an acceleration a that drives it further out, it comes to at least |r| + a² / 2 jerk: its reach.
// The block sees the line two steps ahead and no further, so a line whose acceleration turns against the slave by d in
// a step raises the reach by (a d + d² / 2) / jerk, whatever the slave then does; that it cannot help. Anything more
// is the slave's own doing.
struct Reach {
    double value;
    double outward;  // the acceleration against the line that drives it further out
};

Reach reachAgainstLine(double relative, double relativeAcceleration, double jerk) {
    const double outward = std::max(0.0, directionOf(relative) * relativeAcceleration);
    return {std::abs(relative) + square(outward) / (2 * jerk), outward};
}

// From `begin` to `end` the slave runs within the block's Velocity, or the line's own where that is more, as it may to
// reach the line's velocity; or within Velocity of the line, at which it closes on it; or not faster than it started.
// Under a `jerk` limit its velocity against the line passes Velocity only by what the line's turns force on its reach.
testing::AssertionResult keepsVelocity(const Log& log, double velocity, double ratio, size_t begin, size_t end,
                                       double jerk = 0) {
    const double startSpeed = std::abs(log["slave:2"][begin]);
    const auto relative = [&](size_t k) { return log["slave:2"][k] - ratio * log["master:2"][k]; };
    const auto relativeAcceleration = [&](size_t k) { return log["slave:3"][k] - ratio * log["master:3"][k]; };
    double reachBound = velocity;
    for (size_t k = begin; k < std::min(end, log.size()); ++k) {
        const double slave = log["slave:2"][k];
        const double line = ratio * log["master:2"][k];
        if (jerk > 0 && k > begin) {
            const Reach before = reachAgainstLine(relative(k - 1), relativeAcceleration(k - 1), jerk);
            const double turn =
                std::max(0.0, directionOf(relative(k - 1)) * ratio * (log["master:3"][k - 1] - log["master:3"][k]));
            reachBound = std::max(velocity, std::min(reachBound, before.value)) +
                         (before.outward * turn + square(turn) / 2) / jerk;
        }
        const double bound = std::max(velocity, std::abs(line)) * (1 + 1e-9);
        const double relativeBound = std::max(velocity, jerk > 0 ? reachBound : 0) * (1 + 1e-9);
        if (std::abs(slave) > bound && std::abs(slave - line) > relativeBound && std::abs(slave) > startSpeed)
            return testing::AssertionFailure() << "the slave runs at " << slave << " beside a line at " << line
                                               << " against " << relativeBound << " at step " << k;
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
    for (const auto& [jerk, speedUp] : {std::pair{0.0, 1.8}, {20000.0, 1.8}, {0.0, 1.6}, {20000.0, 1.6}}) {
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
        // The line's speeding up, which lasts 0.35 s, is over before the slave reaches it.
        EXPECT_GT(inSync, log.stepAt(speedUp + 0.35));
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 1, inSync), 1e-8);
        EXPECT_TRUE(keepsVelocity(log, 50, 1, 100, inSync));
        EXPECT_TRUE(
            isSound(motionOf(log, "slave"),
                    {.acceleration = 150, .jerk = 1.1 * jerk, .positionSlack = 1, .begin = 100, .end = inSync}));
    }
}

// From `begin` to `end` the slave accelerates within the block's `limit`, or, where the line takes nearly all of it,
// within what the line takes and a tenth of the limit beside. Under a `jerk` limit the slave takes back a change of the
// line's acceleration only at its jerk, so what the line's acceleration has changed by within that time comes on top.
testing::AssertionResult keepsAcceleration(const Log& log, double limit, double ratio, size_t begin, size_t end,
                                           double jerk = 0) {
    const size_t turning = jerk > 0 ? static_cast<size_t>(2 * limit / jerk / kStep) + 2 : 0;
    for (size_t k = begin; k < std::min(end, log.size()); ++k) {
        const double slave = log["slave:3"][k];
        const double line = ratio * log["master:3"][k];
        double change = 0;
        for (size_t earlier = k - std::min(k, turning); earlier < k; ++earlier)
            change = std::max(change, std::abs(line - ratio * log["master:3"][earlier]));
        if (std::abs(slave) > std::max(limit, std::abs(line) + limit / 10) * (1 + 1e-9) + change)
            return testing::AssertionFailure() << "the slave accelerates at " << slave << " beside a line at " << line
                                               << " against " << limit << " at step " << k;
    }
    return testing::AssertionSuccess();
}

// A cubic under way takes the slave onto a line at 20, and then the master speeds up at nearly all of the slave's
// limit, which the cubic could not foresee. The chase takes over from where the slave is, in time: without it the
// cubic's own acceleration would come on top of the line's, beyond the limits. The step of the hand-over is judged
// with the others, from differenced positions.
TEST(GearInPos, HandsACubicThatTheLineOverloadsOnToAChaseWithoutAJump) {
    struct Case {
        double offset, speedUp, acceleration;
    };
    // The cubic's acceleration is against the line's in its first half and with it in its second, on either side.
    for (const Case& c : {Case{0.3, 0.31, 480}, Case{-0.3, 0.31, 480}, Case{-0.3, 0.36, 495}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", speeding up at " << c.speedUp << " by "
                                        << c.acceleration);
        Rig rig(1, startingAt(2));
        rig.runAt(rig.slave, 0, 20, 500);
        rig.runAt(rig.master, 0, 20, 500);
        rig.runAt(rig.master, c.speedUp, 60, c.acceleration);
        // At 0.3 s the master is at 5.6 and the slave at 7.6, a step's way short of its sync point and on its way
        // there: the rest is left to a cubic.
        const CouplingBlock gear = gearInPos({{"RatioNumerator", 1},
                                              {"RatioDenominator", 1},
                                              {"MasterSyncPosition", 5.6 - c.offset},
                                              {"SlaveSyncPosition", 7.69},
                                              {"Velocity", 50},
                                              {"Acceleration", 500},
                                              {"Deceleration", 500}});
        rig.coupleAt(0.3, gear);
        const Log log = rig.model.run();
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever) << log.console;
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 1, inSync), 1e-8);
        EXPECT_EQ(firstSet(log["slave:6"]), kNever);
        EXPECT_TRUE(keepsAcceleration(log, 500, 1, 300, inSync));
        EXPECT_TRUE(isSound(motionOf(log, "slave"), {.begin = 300}));
    }
}

// The line brakes harder than the block may, under a jerk limit, while the slave is on its way to its sync point. The
// move leaves that braking to what comes after it: a plan that had to end with it would fail, and say so.
TEST(GearInPos, LeavesALinesBrakingBeyondItsLimitsOutOfTheMove) {
    Rig rig(12, startingAt(36.9, {{"AxisKind", 0}, {"MaxJerk", 60000}}), startingAt(17.3, {{"AxisKind", 0}}));
    rig.runAt(rig.master, 0.2, -37.38, 136.28, 10000);
    rig.runAt(rig.master, 1.7272, -26.432, 136.28, 10000);
    rig.runAt(rig.slave, 0, 3.12, 500);
    const CouplingBlock gear = gearInPos({{"RatioNumerator", -5},
                                          {"RatioDenominator", 2},
                                          {"MasterSyncPosition", 14.3},
                                          {"SlaveSyncPosition", -7.8},
                                          {"Velocity", 28.76},
                                          {"Acceleration", 246.6},
                                          {"Deceleration", 467.45},
                                          {"Jerk", 14000}});
    rig.coupleAt(0.3, gear);
    const Log log = rig.model.run();
    EXPECT_FALSE(log.asserted()) << log.console;
    const size_t inSync = firstSet(log[kInSync]);
    ASSERT_NE(inSync, kNever);
    EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], -2.5, inSync), 1e-8);
    EXPECT_TRUE(isSound(motionOf(log, "slave"), {.jerk = 14000 + 2.5 * 10000, .begin = 300}));
}

// A start of a slave and a master that move at velocities, the master changing its velocity once or not at all.
struct RandomStart {
    double numerator, denominator, velocity, acceleration, deceleration, jerk;
    double slaveStart, slaveVelocity, masterStart, masterVelocity, masterAcceleration;
    double change = 0, changedVelocity = 0;  // the master's second velocity, from `change` on; 0: none
    double masterSync, slaveSync, startDistance;
    double masterFrom = 0.2;  // when the master's first velocity is commanded

    double ratio() const { return numerator / denominator; }
};

// The motions of a start, and the gear in position that takes the slave at 0.3 s.
// Where the master's commands run after the coupling, it sees the master's last sample only as a forecast.
enum class MasterDrive { BeforeCoupling, AfterCoupling };

void drive(Rig& rig, const RandomStart& c, double masterJerk = 0, MasterDrive order = MasterDrive::BeforeCoupling) {
    const auto driveMaster = [&] {
        rig.runAt(rig.master, c.masterFrom, c.masterVelocity, c.masterAcceleration, masterJerk);
        if (c.change > 0)
            rig.runAt(rig.master, c.change, c.changedVelocity, c.masterAcceleration, masterJerk);
    };
    if (order == MasterDrive::BeforeCoupling)
        driveMaster();
    if (c.slaveVelocity != 0)
        rig.runAt(rig.slave, 0, c.slaveVelocity, 500);
    rig.coupleAt(0.3, gearInPos({{"RatioNumerator", c.numerator},
                                 {"RatioDenominator", c.denominator},
                                 {"MasterSyncPosition", c.masterSync},
                                 {"SlaveSyncPosition", c.slaveSync},
                                 {"MasterStartDistance", c.startDistance},
                                 {"Velocity", c.velocity},
                                 {"Acceleration", c.acceleration},
                                 {"Deceleration", c.deceleration},
                                 {"Jerk", c.jerk}}));
    if (order == MasterDrive::AfterCoupling)
        driveMaster();
}

// An axis that bears far more than the slaves here: a master that runs faster than they may, or a follower of one.
const Params kStrongAxis = {{"AxisKind", 0},
                            {"MaxVelocitySystem", 500},
                            {"MaxVelocityAppl", 400},
                            {"MaxAccelerationAppl", 4000},
                            {"MaxDecelerationAppl", 4000},
                            {"MaxAccelerationSystem", 5000},
                            {"MaxDecelerationSystem", 5000}};

// A slave that starts at `position` on an axis that bears `acceleration` either way and, unless it is 0, `maxJerk`.
AxisSetup slaveAxisAt(double position, double acceleration, double maxJerk = 60000) {
    return startingAt(position, {{"AxisKind", 0},
                                 {"MaxJerk", maxJerk},
                                 {"MaxAccelerationAppl", acceleration},
                                 {"MaxDecelerationAppl", acceleration}});
}

// A second slave geared 1:1 to the first, so that what the first puts out is also what a master gives.
void addFollower(Rig& rig) {
    rig.model.add("follows", "MCK_GearIn", {rig.slave, addAxis(rig.model, "follower", kStrongAxis), 1},
                  with(gearIn({{"Acceleration", 4000}, {"Deceleration", 4000}}).settings, {{"RatioDenominator", 1}}));
}

// The slave reaches InSync without an error and keeps exactly to the line from there: the step of InSync, or kNever.
size_t syncsOntoTheLine(const Log& log, double ratio) {
    EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
    const size_t inSync = firstSet(log[kInSync]);
    EXPECT_NE(inSync, kNever);
    if (inSync != kNever) {
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], ratio, inSync), 1e-8);
    }
    return inSync;
}

// A slave that chases the line at its velocity limit, when the master begins to speed up the same way: the chase brakes
// against the line in that very step, as the line's next samples need, and under a jerk limit it keeps its own
// velocity while its offset from the line takes up the line's new acceleration. The axis keeps its limits.
TEST(GearInPos, ChasingAtTheVelocityLimitBrakesAsSoonAsTheMasterSpeedsUp) {
    const RandomStart cases[] = {
        {.numerator = -2,
         .denominator = 1,
         .velocity = 69.93,
         .acceleration = 556.12,
         .deceleration = 547.16,
         .jerk = 0,
         .slaveStart = -53.06,
         .slaveVelocity = -29.06,
         .masterStart = 2.527,
         .masterVelocity = 16.05,
         .masterAcceleration = 325.97,
         .change = 1.887,
         .changedVelocity = 28.47,
         .masterSync = -23.40,
         .slaveSync = -40.56,
         .startDistance = 0,
         .masterFrom = 0},
        {.numerator = -2,
         .denominator = 3,
         .velocity = 58.388,
         .acceleration = 683.83,
         .deceleration = 608.23,
         .jerk = 37615.2,
         .slaveStart = 133.11,
         .slaveVelocity = 0,
         .masterStart = -47.176,
         .masterVelocity = -93.3275,
         .masterAcceleration = 252.786,
         .change = 2.393,
         .changedVelocity = -133.619,
         .masterSync = 30.4143,
         .slaveSync = 47.0423,
         .startDistance = 0,
         .masterFrom = 0},
        // The master brakes within a few steps, without a jerk limit, while the slave speeds up to the axis's limit.
        {.numerator = 2,
         .denominator = 1,
         .velocity = 68.8306,
         .acceleration = 969.737,
         .deceleration = 686.881,
         .jerk = 10378.9,
         .slaveStart = -78.9948,
         .slaveVelocity = 0,
         .masterStart = 37.0156,
         .masterVelocity = 17.2602,
         .masterAcceleration = 345.812,
         .change = 2.01752,
         .changedVelocity = 13.156,
         .masterSync = -6.88084,
         .slaveSync = 23.1129,
         .startDistance = 0,
         .masterFrom = 0},
    };
    for (const RandomStart& c : cases) {
        SCOPED_TRACE(testing::Message() << "jerk " << c.jerk);
        const Params limits = {{"AxisKind", 0},
                               {"MaxVelocitySystem", 125},
                               {"MaxAccelerationAppl", 2000},
                               {"MaxDecelerationAppl", 2000},
                               {"MaxAccelerationSystem", 2500},
                               {"MaxDecelerationSystem", 2500},
                               {"MaxJerk", c.jerk > 0 ? 60000 : 0}};
        Rig rig(18, startingAt(c.slaveStart, limits), startingAt(c.masterStart, kStrongAxis));
        drive(rig, c);
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
        const double ratio = c.ratio();
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever);
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], ratio, inSync), 1e-8);
        // A line that brakes hands its turn on to the slave's velocity against it, as far as the slave's Jerk forces.
        const bool brakes = std::abs(c.changedVelocity) < std::abs(c.masterVelocity);
        EXPECT_TRUE(keepsVelocity(log, c.velocity, ratio, firstSet(log[kStartSync]), inSync, brakes ? c.jerk : 0));
        EXPECT_TRUE(slaveIsSound(log, {.velocity = 100, .acceleration = 2000}));
        // Under a jerk limit the slave's own velocity turns at its jerk while it closes, whatever the line does.
        if (c.jerk > 0) {
            const Column& velocity = log["slave:2"];
            for (size_t k = firstSet(log[kStartSync]) + 2; k < inSync; ++k)
                ASSERT_LE(std::abs(velocity[k] - 2 * velocity[k - 1] + velocity[k - 2]), 1.001 * c.jerk * square(kStep))
                    << k;
        }
    }
}

// From `begin` to `end` the slave's acceleration over every step, from its differenced positions, keeps the block's
// `limit`, or, where the line's own differenced acceleration next to that step takes nearly all of it, what the line
// takes and a tenth of the limit beside.
testing::AssertionResult keepsDifferencedAcceleration(const Log& log, double limit, double ratio, size_t begin,
                                                      size_t end) {
    const Column& slave = log["slave:1"];
    const Column& master = log["master:1"];
    const auto differenced = [&](const Column& column, size_t k) {
        return (column[k] - 2 * column[k - 1] + column[k - 2]) / square(kStep);
    };
    for (size_t k = std::max<size_t>(begin, 3); k + 1 < std::min(end, log.size()); ++k) {
        double line = 0;
        for (const size_t near : {k - 1, k, k + 1})
            line = std::max(line, std::abs(ratio * differenced(master, near)));
        const double acceleration = differenced(slave, k);
        if (std::abs(acceleration) > std::max(limit, line + limit / 10) * (1 + 1e-9))
            return testing::AssertionFailure() << "over the step to " << k << " the slave accelerates at "
                                               << acceleration << " beside a line at " << line << " against " << limit;
    }
    return testing::AssertionSuccess();
}

// Without a jerk limit a master that stops speeding up at once, within a step, while the slave chases the line at its
// limit beside it: the line then goes a little further over that step than the mean of its velocities, and the chase,
// whose room follows the line's velocities, would take that on top of its own acceleration, for one step beyond the
// limit. The slave's differenced acceleration keeps the limit in that step too, whether the block sees the master's
// samples or a forecast of the last one. Without a jerk limit, where a follower of the slave runs first, the block puts
// the kept set-point afresh onto the line as the master then stands, and that must not pass the axis's limit either.
TEST(GearInPos, KeepsItsAccelerationOverTheStepInWhichTheMasterStopsSpeedingUp) {
    struct Case {
        RandomStart start;
        MasterDrive order;
    };
    const Case cases[] = {{{.numerator = -3,
                            .denominator = 2,
                            .velocity = 24.558,
                            .acceleration = 458.764,
                            .deceleration = 457.211,
                            .jerk = 0,
                            .slaveStart = 82.8365,
                            .slaveVelocity = -29.8574,
                            .masterStart = -12.2581,
                            .masterVelocity = 44.9416,
                            .masterAcceleration = 272.902,
                            .change = 0.71056,
                            .changedVelocity = 45.9978,
                            .masterSync = 20.7846,
                            .slaveSync = 41.1991,
                            .startDistance = 0,
                            .masterFrom = 0.31159},
                           MasterDrive::BeforeCoupling},
                          {{.numerator = 3,
                            .denominator = 2,
                            .velocity = 43.0739,
                            .acceleration = 470.871,
                            .deceleration = 455.295,
                            .jerk = 0,
                            .slaveStart = -4.91437,
                            .slaveVelocity = -25.7458,
                            .masterStart = -10.4296,
                            .masterVelocity = -58.8745,
                            .masterAcceleration = 142.961,
                            .masterSync = 36.7486,
                            .slaveSync = -55.2686,
                            .startDistance = 0,
                            .masterFrom = 0},
                           MasterDrive::BeforeCoupling},
                          {{.numerator = -2,
                            .denominator = 3,
                            .velocity = 25.8069,
                            .acceleration = 347.141,
                            .deceleration = 326.056,
                            .jerk = 0,
                            .slaveStart = 47.9714,
                            .slaveVelocity = -10.3415,
                            .masterStart = 27.3789,
                            .masterVelocity = -35.0886,
                            .masterAcceleration = 554.094,
                            .change = 0.59282,
                            .changedVelocity = -40.3445,
                            .masterSync = 38.6069,
                            .slaveSync = 38.665,
                            .startDistance = 0,
                            .masterFrom = 0.31},
                           MasterDrive::AfterCoupling}};
    for (const auto& [c, order] : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", master at "
                                        << c.masterAcceleration);
        Rig rig(14, startingAt(c.slaveStart, {{"AxisKind", 0}}), startingAt(c.masterStart, kStrongAxis));
        drive(rig, c, 0, order);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        if (inSync == kNever)
            continue;
        EXPECT_TRUE(keepsDifferencedAcceleration(log, std::max(c.acceleration, c.deceleration), c.ratio(),
                                                 log.stepAt(0.3), inSync));
        EXPECT_TRUE(keepsVelocity(log, c.velocity, c.ratio(), firstSet(log[kStartSync]), inSync));
    }
}

// Under a jerk limit, a slave that chases the line at the axis's velocity limit, or comes up to it with its
// acceleration, while the master begins to speed up the same way at once: holding its velocity against the line would
// carry the slave beyond the axis's limit for as long as its jerk takes to turn its acceleration, and trip the axis.
// The slave holds its own velocity instead and comes onto the line within the axis's limits, whether the block sees the
// master's samples or a forecast of the last one.
TEST(GearInPos, HoldsTheAxisLimitWhileTheLineSpeedsUpTowardsIt) {
    struct Case {
        RandomStart start;
        MasterDrive order;
        bool followed = false;
    };
    const Case cases[] = {{{.numerator = -5,
                            .denominator = 2,
                            .velocity = 22.3831,
                            .acceleration = 278.594,
                            .deceleration = 490.925,
                            .jerk = 11660,
                            .slaveStart = -16.6724,
                            .slaveVelocity = 22.8243,
                            .masterStart = -45.2447,
                            .masterVelocity = -35.9904,
                            .masterAcceleration = 165.144,
                            .change = 2.4494,
                            .changedVelocity = -39.2,
                            .masterSync = -21.4893,
                            .slaveSync = -9.8538,
                            .startDistance = 0,
                            .masterFrom = 0.383},
                           MasterDrive::BeforeCoupling},
                          {{.numerator = 2,
                            .denominator = 1,
                            .velocity = 21.1188,
                            .acceleration = 297.617,
                            .deceleration = 492.652,
                            .jerk = 7805.16,
                            .slaveStart = -42.6279,
                            .slaveVelocity = -25.8153,
                            .masterStart = 8.4187,
                            .masterVelocity = -48.5464,
                            .masterAcceleration = 142.965,
                            .masterSync = -1.9489,
                            .slaveSync = -26.7538,
                            .startDistance = 0,
                            .masterFrom = 0.31},
                           MasterDrive::AfterCoupling},
                          {{.numerator = -5,
                            .denominator = 3,
                            .velocity = 65.0757,
                            .acceleration = 495.505,
                            .deceleration = 486.394,
                            .jerk = 0,
                            .slaveStart = -101.299,
                            .slaveVelocity = -5.4728,
                            .masterStart = -32.4508,
                            .masterVelocity = 45.0203,
                            .masterAcceleration = 51.3064,
                            .change = 2.348,
                            .changedVelocity = 54.1021,
                            .masterSync = -9.609,
                            .slaveSync = -26.148,
                            .startDistance = 0,
                            .masterFrom = 0.2},
                           MasterDrive::AfterCoupling,
                           true}};
    for (const auto& [c, order, followed] : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", jerk " << c.jerk
                                        << (followed ? ", followed" : ""));
        Rig rig(24, startingAt(c.slaveStart, {{"AxisKind", 0}, {"MaxJerk", c.jerk > 0 ? 60000 : 0}}),
                startingAt(c.masterStart, kStrongAxis));
        if (followed)
            addFollower(rig);
        drive(rig, c, 0, order);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        if (inSync == kNever)
            continue;
        constexpr double kSlaveLimit = 100;  // its MaxVelocityAppl, which the chase reaches to within rounding
        const Column& velocity = log["slave:2"];
        for (size_t k = log.stepAt(0.3); k < inSync; ++k)
            ASSERT_LE(std::abs(velocity[k]), kSlaveLimit * (1 + 1e-12)) << "at step " << k;  // to rounding
        EXPECT_TRUE(slaveIsSound(log));
    }
}

// Under a jerk limit a master begins to accelerate while the slave already speeds up at its axis's limit. The line's
// new acceleration came on top of the slave's, and tripped the axis with -712: in the set-point that the block takes up
// afresh for a follower, behind a forecast of the master, and in the one that the chase writes, where the line's
// acceleration at a sample differs from what its velocities say over the step. The slave keeps its axis's
// acceleration and comes onto the line.
TEST(GearInPos, KeepsTheAxisAccelerationWhenTheMasterBeginsToAccelerate) {
    struct Case {
        RandomStart start;
        double masterJerk;
        double axisAcceleration;  // the slave's MaxAccelerationAppl and MaxDecelerationAppl
        MasterDrive order;
        bool followed = false;
    };
    const Case cases[] = {{{.numerator = 1,
                            .denominator = 3,
                            .velocity = 70.1918,
                            .acceleration = 121.239,
                            .deceleration = 121.239,
                            .jerk = 37667.6,
                            .slaveStart = 35.6558,
                            .slaveVelocity = 0,
                            .masterStart = -5.16796,
                            .masterVelocity = -229.699,
                            .masterAcceleration = 252.419,
                            .masterSync = 23.3558,
                            .slaveSync = -23.2925,
                            .startDistance = 0,
                            .masterFrom = 0.7777},
                           0,
                           121.239,
                           MasterDrive::AfterCoupling,
                           true},
                          {{.numerator = 2,
                            .denominator = 1,
                            .velocity = 47.8689,
                            .acceleration = 86.2873,
                            .deceleration = 86.2873,
                            .jerk = 6310.9,
                            .slaveStart = -115.685,
                            .slaveVelocity = 0,
                            .masterStart = -3.81569,
                            .masterVelocity = 0.899022,
                            .masterAcceleration = 31.5256,
                            .masterSync = -63.7241,
                            .slaveSync = 44.8795,
                            .startDistance = 0,
                            .masterFrom = 0.6447},
                           7647.66,
                           86.2873,
                           MasterDrive::BeforeCoupling},
                          {{.numerator = -1,
                            .denominator = 3,
                            .velocity = 34.0115,
                            .acceleration = 258.183,
                            .deceleration = 258.183,
                            .jerk = 5227.96,
                            .slaveStart = 55.3914,
                            .slaveVelocity = 0,
                            .masterStart = 35.0734,
                            .masterVelocity = -267.734,
                            .masterAcceleration = 645.155,
                            .change = 2.4988,
                            .changedVelocity = 205.733,
                            .masterSync = -9.18285,
                            .slaveSync = 62.4127,
                            .startDistance = 27.5007,
                            .masterFrom = 0.2372},
                           33359.8,
                           258.183,
                           MasterDrive::AfterCoupling}};
    for (const auto& [c, masterJerk, axisAcceleration, order, followed] : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", axis at "
                                        << axisAcceleration << (followed ? ", followed" : ""));
        Rig rig(25, slaveAxisAt(c.slaveStart, axisAcceleration), startingAt(c.masterStart, kStrongAxis));
        if (followed)
            addFollower(rig);
        drive(rig, c, masterJerk, order);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        if (inSync == kNever)
            continue;
        const Column& acceleration = log["slave:3"];
        for (size_t k = log.stepAt(0.3); k < inSync; ++k)
            ASSERT_LE(std::abs(acceleration[k]), axisAcceleration * (1 + 1e-6)) << "at step " << k;
    }
}

// From `begin` to `end` the slave's positions, differenced as a scope would, keep the axis's `velocity` and
// `acceleration`. Rounding of positions near 100, differenced twice over a millisecond, stays below 1e-7.
testing::AssertionResult keepsAxisLimitsByPositions(const Log& log, double velocity, double acceleration, size_t begin,
                                                    size_t end) {
    constexpr double kRounding = 1e-6;
    const Column& position = log["slave:1"];
    for (size_t k = std::max<size_t>(begin, 2); k < std::min(end, log.size()); ++k) {
        const double way = (position[k] - position[k - 1]) / kStep;
        const double change = (position[k] - 2 * position[k - 1] + position[k - 2]) / square(kStep);
        if (std::abs(way) > velocity + kRounding || std::abs(change) > acceleration + kRounding)
            return testing::AssertionFailure()
                   << "by its positions the slave runs at " << way << " and accelerates at " << change << " at step "
                   << k << " against " << velocity << " and " << acceleration;
    }
    return testing::AssertionSuccess();
}

// The slave's axis judges its set-points by their values, and a user's scope by the positions: differenced from one
// step to the next they must keep the axis's velocity and acceleration too. Under a jerk limit a master that starts or
// stops speeding up at once, within a step, beside a slave that chases the line at its axis's acceleration: the line
// then goes further or less far over that step than its velocities at the ends say, and the chase, which plans against
// those velocities afresh in every step and turns its own acceleration only at its jerk, took that up on top of the
// axis's limit without a trip (up to 1.11 times it); beside a jerk-limited master whose line turns, a slave that closes
// at the axis's velocity passed that a little (100.0009). Seeded starts, in either block order, one with a follower.
TEST(GearInPos, KeepsTheAxisLimitsByItsPositionsUnderAJerkLimit) {
    struct Case {
        RandomStart start;
        double axisAcceleration;  // the slave's MaxAccelerationAppl and MaxDecelerationAppl
        MasterDrive order;
        bool followed = false;
        double masterJerk = 0;
    };
    const Case cases[] = {{{.numerator = 5,
                            .denominator = 1,
                            .velocity = 19.7384,
                            .acceleration = 29.0075,
                            .deceleration = 29.0075,
                            .jerk = 3179.6248,
                            .slaveStart = 80.7779,
                            .slaveVelocity = 9.0047,
                            .masterStart = -3.4726,
                            .masterVelocity = 17.0823,
                            .masterAcceleration = 4.0596,
                            .change = 2.2573,
                            .changedVelocity = 12.349,
                            .masterSync = 18.9539,
                            .slaveSync = 16.6787,
                            .startDistance = 0,
                            .masterFrom = 0},
                           29.0075,
                           MasterDrive::BeforeCoupling},
                          {{.numerator = 1,
                            .denominator = 1,
                            .velocity = 56.4724,
                            .acceleration = 136.6539,
                            .deceleration = 136.6539,
                            .jerk = 4013.4652,
                            .slaveStart = 135.6915,
                            .slaveVelocity = 0,
                            .masterStart = 2.9909,
                            .masterVelocity = -64.1032,
                            .masterAcceleration = 98.3664,
                            .change = 0.6684,
                            .changedVelocity = -20.6612,
                            .masterSync = 32.0554,
                            .slaveSync = -50.6492,
                            .startDistance = 0,
                            .masterFrom = 0},
                           136.6539,
                           MasterDrive::AfterCoupling},
                          {{.numerator = 1,
                            .denominator = 1,
                            .velocity = 38.3934,
                            .acceleration = 35.9546,
                            .deceleration = 35.9546,
                            .jerk = 3895.9611,
                            .slaveStart = -58.2153,
                            .slaveVelocity = 0,
                            .masterStart = -46.2395,
                            .masterVelocity = 28.2499,
                            .masterAcceleration = 31.9229,
                            .change = 1.6753,
                            .changedVelocity = 5.8594,
                            .masterSync = 75.46,
                            .slaveSync = -51.2982,
                            .startDistance = 0,
                            .masterFrom = 0.2},
                           35.9546,
                           MasterDrive::BeforeCoupling,
                           true},
                          // A jerk-limited master, whose line turns while the slave closes at the axis's velocity.
                          {{.numerator = 3,
                            .denominator = 1,
                            .velocity = 32.6859,
                            .acceleration = 311.4198,
                            .deceleration = 361.8605,
                            .jerk = 2233.4679,
                            .slaveStart = 68.1688,
                            .slaveVelocity = 0,
                            .masterStart = 15.7238,
                            .masterVelocity = 28.7053,
                            .masterAcceleration = 125.0135,
                            .change = 2.2094,
                            .changedVelocity = 16.1926,
                            .masterSync = 9.5303,
                            .slaveSync = 52.5466,
                            .startDistance = 0,
                            .masterFrom = 0},
                           396.9834,
                           MasterDrive::BeforeCoupling,
                           false,
                           4979.2534}};
    for (const auto& [c, axisAcceleration, order, followed, masterJerk] : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", axis at "
                                        << axisAcceleration << (followed ? ", followed" : ""));
        Rig rig(25, slaveAxisAt(c.slaveStart, axisAcceleration), startingAt(c.masterStart, kStrongAxis));
        if (followed)
            addFollower(rig);
        drive(rig, c, masterJerk, order);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        if (inSync == kNever)
            continue;
        EXPECT_TRUE(keepsAxisLimitsByPositions(log, 100, axisAcceleration, log.stepAt(0.3), inSync));
    }
}

// The block's own acceleration, judged the same way: under a jerk limit the smaller of Acceleration and Deceleration,
// or what the line's differenced acceleration next to the step takes and a tenth beside. A master that starts or stops
// speeding up within a step beside a slave that chases the line at that bound took the slave beyond it by up to a
// tenth, as a smaller share of the chase's room cannot take back an acceleration that the slave already has.
TEST(GearInPos, KeepsItsAccelerationByItsPositionsUnderAJerkLimit) {
    struct Case {
        RandomStart start;
        double axisAcceleration;  // the slave's MaxAccelerationAppl and MaxDecelerationAppl
        MasterDrive order;
    };
    const Case cases[] = {{{.numerator = 2,
                            .denominator = 3,
                            .velocity = 15.4165,
                            .acceleration = 365.3037,
                            .deceleration = 163.3887,
                            .jerk = 9461.5732,
                            .slaveStart = 86.8528,
                            .slaveVelocity = 0,
                            .masterStart = 16.1795,
                            .masterVelocity = 137.4854,
                            .masterAcceleration = 450.2188,
                            .change = 1.8871,
                            .changedVelocity = 61.5364,
                            .masterSync = 76.5765,
                            .slaveSync = 20.0195,
                            .startDistance = 0,
                            .masterFrom = 0},
                           365.3037,
                           MasterDrive::BeforeCoupling},
                          {{.numerator = -3,
                            .denominator = 1,
                            .velocity = 72.6574,
                            .acceleration = 224.6936,
                            .deceleration = 124.2047,
                            .jerk = 38815.5654,
                            .slaveStart = -22.3683,
                            .slaveVelocity = -31.5192,
                            .masterStart = 10.9655,
                            .masterVelocity = -21.4312,
                            .masterAcceleration = 53.9593,
                            .change = 1.3108,
                            .changedVelocity = -6.3361,
                            .masterSync = -0.3895,
                            .slaveSync = 34.0372,
                            .startDistance = 0,
                            .masterFrom = 0},
                           253.8309,
                           MasterDrive::BeforeCoupling},
                          {{.numerator = 2,
                            .denominator = 1,
                            .velocity = 30.8032,
                            .acceleration = 137.8661,
                            .deceleration = 122.491,
                            .jerk = 6497.6639,
                            .slaveStart = -2.6091,
                            .slaveVelocity = 0,
                            .masterStart = 26.7439,
                            .masterVelocity = -18.6064,
                            .masterAcceleration = 86.1765,
                            .change = 1.4227,
                            .changedVelocity = -9.6856,
                            .masterSync = -63.7019,
                            .slaveSync = 27.3971,
                            .startDistance = 0,
                            .masterFrom = 0.1827},
                           197.0994,
                           MasterDrive::AfterCoupling}};
    for (const auto& [c, axisAcceleration, order] : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", jerk " << c.jerk);
        Rig rig(25, slaveAxisAt(c.slaveStart, axisAcceleration), startingAt(c.masterStart, kStrongAxis));
        drive(rig, c, 0, order);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        if (inSync == kNever)
            continue;
        EXPECT_TRUE(keepsDifferencedAcceleration(log, std::min(c.acceleration, c.deceleration), c.ratio(),
                                                 firstSet(log[kStartSync]), inSync));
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

constexpr double kAxisVelocity = 100;      // the rig's MaxVelocityAppl
constexpr double kAxisAcceleration = 500;  // and its MaxAccelerationAppl and MaxDecelerationAppl
constexpr double kMasterJerk = 10000;      // where the slave has a jerk limit, so that the line has one too
constexpr std::array kNumerators = {1.0, 2.0, 3.0, 5.0};
constexpr std::array kDenominators = {1.0, 2.0, 3.0};

// In turn: any start; a line nearly as fast as Velocity; a line near the axis's limit; and the slave's move from rest
// to the sync point at 100 in whole steps at Velocity, on which it lands while the line comes the other way.
RandomStart drawStart(int round, std::mt19937& random) {
    const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
    if (round % 4 == 3) {
        const double sign = round % 8 == 3 ? -1 : 1;
        const double velocity = round % 16 < 8 ? 50 : 25;
        const double acceleration = round % 3 == 0 ? 250 : 500;
        return {.numerator = sign,
                .denominator = 1,
                .velocity = velocity,
                .acceleration = acceleration,
                .deceleration = acceleration,
                .jerk = round % 12 == 11 ? 20000.0 : 0,
                .slaveStart = sign < 0 ? 0.0 : 200,
                .slaveVelocity = 0,
                .masterStart = 0,
                .masterVelocity = between(10, 40),
                .masterAcceleration = 500,
                .masterSync = 60,
                .slaveSync = 100,
                .startDistance = 0};
    }
    const double sign = round % 2 == 0 ? -1 : 1;
    RandomStart start = {.numerator = sign * kNumerators[random() % kNumerators.size()],
                         .denominator = kDenominators[random() % kDenominators.size()],
                         .velocity = between(20, 60),
                         .acceleration = between(150, 500),
                         .deceleration = between(150, 500),
                         .jerk = round % 8 < 4 ? 0 : between(5000, 50000),
                         .slaveStart = between(-150, 150),
                         .slaveVelocity = round % 3 == 1 ? 0 : between(-30, 30),
                         .masterStart = between(-50, 50),
                         .masterVelocity = 0,
                         .masterAcceleration = between(20, 200),
                         .masterSync = between(-50, 50),
                         .slaveSync = between(-50, 50),
                         .startDistance = round % 10 == 9 ? between(5, 30) : 0};
    // The line's own acceleration stays within the axis's.
    start.masterAcceleration = std::min(start.masterAcceleration, 400 / std::abs(start.ratio()));
    const double lineSpeed = round % 4 == 1   ? start.velocity + between(-10, 10)
                             : round % 4 == 2 ? kAxisVelocity - between(1, 20)
                                              : between(0, 80);
    const double masterVelocity = (random() % 2 == 0 ? -1 : 1) * lineSpeed / std::abs(start.ratio());
    // Every master still speeds up when the coupling starts. Half of them later brake, or turn, to the line's speed.
    start.masterVelocity = masterVelocity;
    if (round % 8 < 2 || round % 8 == 4 || round % 8 == 5) {
        start.masterVelocity = (round % 8 == 5 ? -between(0.3, 0.8) : between(1.2, 1.5)) * masterVelocity;
        start.change = between(0.4, 2.5);
        start.changedVelocity = masterVelocity;
    }
    return start;
}

// The least time in which a body within `speed` and `acceleration` goes from (p0, v0) to (p1, v1), passing the end and
// coming back where it must: it speeds up one way to a peak and then the other way, or cruises at `speed` between.
double leastTransferTime(double p0, double v0, double p1, double v1, double speed, double acceleration) {
    double least = kInfinity;
    for (const double way : {1.0, -1.0}) {
        const double distance = way * (p1 - p0);
        const double from = way * v0;
        const double to = way * v1;
        const double peakSquared = acceleration * distance + (square(from) + square(to)) / 2;
        if (peakSquared < 0 || std::sqrt(peakSquared) < std::max(from, to))
            continue;
        const double peak = std::sqrt(peakSquared);
        if (peak <= speed) {
            least = std::min(least, (2 * peak - from - to) / acceleration);
        } else if (speed >= std::max(from, to)) {
            const double ramps = (2 * speed - from - to) / acceleration;
            const double rampWay = (2 * square(speed) - square(from) - square(to)) / (2 * acceleration);
            least = std::min(least, ramps + (distance - rampWay) / speed);
        }
    }
    return least;
}

// A lower bound on the time from `begin` in which the slave can be on the line: the first step at which a body within
// `speed` and `acceleration` that knew the master's whole motion could stand there with the line's velocity.
double leastTimeToLine(const Log& log, size_t begin, double ratio, double masterSync, double slaveSync, double speed,
                       double acceleration) {
    const double p0 = log["slave:1"][begin];
    const double v0 = log["slave:2"][begin];
    for (size_t k = begin; k < log.size(); ++k) {
        const double line = slaveSync + ratio * (log["master:1"][k] - masterSync);
        const double time = (k - begin) * kStep;
        if (leastTransferTime(p0, v0, line, ratio * log["master:2"][k], speed, acceleration) <= time + 1e-9)
            return time;
    }
    return kInfinity;
}

// Seeded random starts, through the host's blocks as a model has them: ahead of the line or behind it, moving either
// way, behind a master that speeds up, brakes or turns, with ratios of both signs, a start window or none, with and
// without jerk, lines near Velocity and near the axis's limit, and slaves that head for their sync point at Velocity
// while the line comes the other way.
// The slave comes onto the line within the time below and then holds it exactly, or the block says that the line is
// out of reach, which it may only where the line runs at the axis's limit. The axis never trips, and every step keeps
// the limits.
//
// The time to InSync: the move to the sync point at Velocity, from the slave's velocity at the start; closing on the
// line, D / m, where D is the largest deviation on the way and m the slave's margin over the line, Velocity or what
// the axis's limit leaves beyond the fastest line; twice the time for which the master changes its velocity after the
// start; speeding up and braking by the velocities involved; under a jerk limit the time to turn the acceleration.
// And soon, without a jerk limit and where the block sees the master's samples rather than a forecast of them: within
// three times the least time in which any slave within the axis's limit, Velocity beyond the fastest line and the
// larger of its accelerations beside the line's could be on the line, knowing the master's whole motion, which the
// block sees only two steps ahead and re-plans against in every step; plus, at the smaller acceleration, taking up the
// line's velocity and braking the way against it from the velocities involved. A slave that backs off before a line
// coming its way, lets it pass and then chases it at what the axis's limit leaves takes many times that. Each start
// runs again with a follower of the slave that runs first and the master's commands after the coupling: the follower
// keeps the slave's next set-point, which the block wrote against a forecast of the master's last sample.
TEST(GearInPos, ReachesInSyncInTimeWithinItsLimitsFromRandomStarts) {
    int unreachable = 0;
    int landings = 0;
    // The second seed has a chase that starts with its acceleration away from the line, under a jerk limit. The third
    // has lines whose acceleration turns against a slave that comes up to its Velocity against them under a jerk limit,
    // and, without one, masters that stop speeding up against the forecast of a followed slave's chase.
    const std::pair<unsigned, bool> seeds[] = {{2025U, false}, {32U, false}, {122U, false},
                                               {2025U, true},  {32U, true},  {122U, true}};
    for (const auto& [seed, followed] : seeds) {
        std::mt19937 random(seed);
        for (int round = 0; round < 48; ++round) {
            const RandomStart c = drawStart(round, random);
            const double ratio = c.ratio();
            SCOPED_TRACE(testing::Message()
                         << (followed ? "followed, " : "") << "seed " << seed << ", round " << round << ": ratio "
                         << c.numerator << '/' << c.denominator << ", V " << c.velocity << ", A " << c.acceleration
                         << ", D " << c.deceleration << ", jerk " << c.jerk << ", master at " << c.masterVelocity
                         << " then " << c.changedVelocity << " from " << c.change << ", slave at " << c.slaveVelocity
                         << " from " << c.slaveStart);
            const double masterJerk = c.jerk > 0 ? kMasterJerk : 0;
            Rig rig(45, startingAt(c.slaveStart, {{"AxisKind", 0}, {"MaxJerk", c.jerk > 0 ? 60000 : 0}}),
                    startingAt(c.masterStart, {{"AxisKind", 0}}));
            if (followed)
                addFollower(rig);
            drive(rig, c, masterJerk, followed ? MasterDrive::AfterCoupling : MasterDrive::BeforeCoupling);
            const Log log = rig.model.run();
            EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
            const size_t inSync = firstSet(log[kInSync]);
            const size_t failed = firstEqual(log["coupling:8"], kErrNotReachable);
            const size_t start = std::min(firstSet(log[kStartSync]), inSync);
            if (followed) {
                EXPECT_LT(largestSlip(log["follower:1"], log["slave:1"], 1, log.stepAt(0.3)), 1e-10);
            }
            if (start == kNever) {
                // Only a master that never comes into the start window leaves the slave waiting.
                EXPECT_GT(c.startDistance, 0);
                continue;
            }
            const size_t end = std::min({inSync, failed, log.size()});
            double deviation = 0;
            double fastestLine = 0;
            size_t masterChanging = 0;
            for (size_t k = start; k < end; ++k) {
                deviation = std::max(deviation, std::abs(log[kDeviation][k]));
                fastestLine = std::max(fastestLine, std::abs(ratio * log["master:2"][k]));
                masterChanging += log["master:3"][k] != 0;
                landings += k > start && log["slave:2"][k] != 0 && std::abs(log["slave:1"][k] - c.slaveSync) < 1e-9;
            }
            const double slower = std::min(c.acceleration, c.deceleration);
            if (failed != kNever) {
                // Only a line that leaves the slave nothing beyond it within the axis's limit is out of reach; its
                // velocity may change by 1.5 in the two steps that the block looks ahead.
                ++unreachable;
                const double margin = kAxisVelocity - std::abs(ratio * log["master:2"][failed]);
                EXPECT_LT(margin, 1.5) << "at a deviation of " << log[kDeviation][failed];
                EXPECT_EQ(inSync, kNever);
            } else {
                const double startSpeed = std::abs(log["slave:2"][start]);
                const double margin = std::min(c.velocity, kAxisVelocity - fastestLine);
                const double move =
                    (std::abs(c.slaveSync - log["slave:1"][start]) + square(startSpeed) / slower) / c.velocity;
                const double closing = deviation / margin;
                const double bound = move + closing + 2 * masterChanging * kStep +
                                     4 * (startSpeed + c.velocity + fastestLine) / slower +
                                     (c.jerk > 0 ? 6 * slower / c.jerk : 0) + 0.5;
                if (inSync == kNever) {
                    // A slave far from a line near the axis's limit may take longer than the run: it is on its way.
                    EXPECT_GT(start * kStep + bound, log.size() * kStep)
                        << "ErrorID " << log["coupling:8"].back() << ", deviation " << deviation << log.console;
                    EXPECT_LT(std::abs(log[kDeviation].back()), deviation - margin);
                } else {
                    EXPECT_LT((inSync - start) * kStep, bound) << "from a deviation of " << deviation;
                    if (c.jerk == 0 && !followed) {
                        double steepestLine = 0;
                        for (size_t k = start; k < inSync; ++k)
                            steepestLine = std::max(steepestLine, std::abs(ratio * log["master:3"][k]));
                        const double least = leastTimeToLine(
                            log, start, ratio, c.masterSync, c.slaveSync,
                            std::min(kAxisVelocity, c.velocity + fastestLine),
                            std::min(kAxisAcceleration, std::max(c.acceleration, c.deceleration) + steepestLine));
                        const double soon = 3 * least + 2 * (startSpeed + fastestLine + c.velocity) / slower + 0.5;
                        EXPECT_LT((inSync - start) * kStep, soon) << "where it could be on the line after " << least;
                    }
                    EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], ratio, inSync), 1e-8);
                    for (size_t k = inSync; k < log.size(); ++k)
                        ASSERT_LT(std::abs(log[kDeviation][k]), 1e-8) << k;
                }
            }
            // A slave that the block hands on runs on as the frame leaves it, which is not this block's motion.
            EXPECT_TRUE(keepsVelocity(log, c.velocity, ratio, start, end, c.jerk));
            EXPECT_TRUE(keepsAcceleration(log, std::max(c.acceleration, c.deceleration), ratio, start, end, c.jerk));
            EXPECT_TRUE(
                isSound(motionOf(log, "slave"),
                        {.jerk = c.jerk > 0 ? c.jerk + std::abs(ratio) * masterJerk : 0, .begin = 300, .end = failed}));
        }
    }
    // Only a quarter of the rounds put the line near the axis's limit.
    EXPECT_LE(unreachable, 24);
    EXPECT_GT(landings, 0);
}

// A master that starts from rest and speeds up slowly towards a line near the slave's velocity limit, while the slave
// stands far from it: the slave meets the line on its way soon, instead of heading for a sync point that the line
// reaches only much later, and then chasing the line at what the axis's limit leaves beyond it.
TEST(GearInPos, MeetsALineThatSpeedsUpSlowlyTowardsTheAxisLimitSoon) {
    struct Case {
        double numerator, velocity, acceleration, deceleration, slaveStart, masterStart, masterSync, slaveSync;
        double masterFrom, masterVelocity, masterAcceleration;
    };
    const Case cases[] = {{1, 29.11, 451.8, 365.9, -138.77, 21.72, 39.05, 27.95, 0.438, -91.48, 8.15},
                          {-1, 27.37, 189.8, 365.0, -46.31, -23.07, -45.03, 47.61, 0.387, -85.28, 24.15},
                          // The line comes towards the slave, speeding up at most of the block's acceleration: the
                          // slave closes on it no faster than it can brake against it.
                          {-2, 85.88, 42.69, 42.69, -92.52, 29.12, 45.78, -11.18, 0.567, 47.5, 18.08}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << ", master to " << c.masterVelocity << " at "
                                        << c.masterAcceleration);
        Rig rig(12, startingAt(c.slaveStart, {{"AxisKind", 0}}), startingAt(c.masterStart, {{"AxisKind", 0}}));
        rig.runAt(rig.master, c.masterFrom, c.masterVelocity, c.masterAcceleration);
        rig.coupleAt(0.3, gearInPos({{"RatioNumerator", c.numerator},
                                     {"RatioDenominator", 1},
                                     {"MasterSyncPosition", c.masterSync},
                                     {"SlaveSyncPosition", c.slaveSync},
                                     {"Velocity", c.velocity},
                                     {"Acceleration", c.acceleration},
                                     {"Deceleration", c.deceleration}}));
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
        const size_t start = firstSet(log[kStartSync]);
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever);
        const double fastestLine = std::abs(c.numerator * c.masterVelocity);
        const double lineAcceleration = std::abs(c.numerator * c.masterAcceleration);
        const double least =
            leastTimeToLine(log, start, c.numerator, c.masterSync, c.slaveSync, kAxisVelocity,
                            std::min(kAxisAcceleration, std::max(c.acceleration, c.deceleration) + lineAcceleration));
        const double slower = std::min(c.acceleration, c.deceleration);
        EXPECT_LT((inSync - start) * kStep, 3 * least + 2 * (fastestLine + c.velocity) / slower + 0.5)
            << "where it could be on the line after " << least;
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], c.numerator, inSync), 1e-8);
        EXPECT_TRUE(keepsVelocity(log, c.velocity, c.numerator, start, inSync));
        EXPECT_TRUE(keepsAcceleration(log, std::max(c.acceleration, c.deceleration), c.numerator, start, inSync));
        EXPECT_TRUE(slaveIsSound(log));
    }
}

// A slave that runs at Velocity towards a line coming its way, without a jerk limit, when the master begins to brake.
// Where a follower runs first and the master's commands after the coupling, the slave's next set-point rests on a
// forecast of the master; the follower keeps it, and the block re-reads it against the real line, so the master's
// step reaches the slave's velocity a step late. Running at Velocity itself towards the line, or at Velocity beside it,
// would then carry the slave beyond it, so the slave meets a line only where it sees the master's samples; behind a
// forecast it heads for its sync point within Velocity, and comes onto the line from there.
TEST(GearInPos, MeetsAComingLineOnlyWhereItSeesTheMastersSamples) {
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "followed" : "alone");
        Rig rig(8, startingAt(100.04, {{"AxisKind", 0}}), startingAt(43.61, {{"AxisKind", 0}}));
        if (followed)
            addFollower(rig);
        const RandomStart c = {.numerator = 1,
                               .denominator = 1,
                               .velocity = 32.01,
                               .acceleration = 344.6,
                               .deceleration = 248.2,
                               .jerk = 0,
                               .slaveStart = 100.04,
                               .slaveVelocity = 0,
                               .masterStart = 43.61,
                               .masterVelocity = 31.82,
                               .masterAcceleration = 139,
                               .change = 0.7336,
                               .changedVelocity = 0.54,
                               .masterSync = 12.88,
                               .slaveSync = -45.31,
                               .startDistance = 0,
                               .masterFrom = 0.022};
        drive(rig, c, 0, followed ? MasterDrive::AfterCoupling : MasterDrive::BeforeCoupling);
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever);
        if (!followed) {
            EXPECT_LT(inSync, log.stepAt(4));
        }
        EXPECT_TRUE(keepsVelocity(log, c.velocity, 1, firstSet(log[kStartSync]), inSync));
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 1, inSync), 1e-8);
    }
}

// Seeded starts behind a master whose own commands come after the coupling, and which the slave cannot foresee: a line
// that accelerates hard away from its sync point, one that comes towards a jerk-limited slave, a master that ends its
// acceleration while the slave holds its velocity at the axis's limit beside it. The slave comes onto the line soon,
// within a few times the least time in which a body within its limits that knew the master's whole motion could
// (the factor for a slave that sees the master two steps ahead and may have to turn back, plus the time to take up
// Velocity and, under a jerk limit, to turn its acceleration), and keeps the block's limits by its positions on the
// way.
TEST(GearInPos, ComesOntoTheLineSoonBehindAMasterThatItCannotForesee) {
    struct Case {
        RandomStart start;
        double axisAcceleration;  // the slave's MaxAccelerationAppl and MaxDecelerationAppl
        MasterDrive order;
        bool followed = false;  // a follower of the slave runs first and keeps its next set-point
    };
    const Case cases[] = {
        // a line that accelerates away from its sync point, so that the move to it ran the other way
        {{.numerator = 2,
          .denominator = 1,
          .velocity = 60.83,
          .acceleration = 127.64,
          .deceleration = 133.93,
          .jerk = 0,
          .slaveStart = -132.94,
          .slaveVelocity = 0,
          .masterStart = -23.69,
          .masterVelocity = -40.638,
          .masterAcceleration = 46.9,
          .change = 2.6178,
          .changedVelocity = -47.5,
          .masterSync = 20.55,
          .slaveSync = -18.81,
          .startDistance = 0,
          .masterFrom = 0.1523},
         500,
         MasterDrive::BeforeCoupling},
        {{.numerator = -1,
          .denominator = 2,
          .velocity = 20.97,
          .acceleration = 135.91,
          .deceleration = 209.6,
          .jerk = 0,
          .slaveStart = -57.24,
          .slaveVelocity = 0,
          .masterStart = -0.59,
          .masterVelocity = -190,
          .masterAcceleration = 164.16,
          .masterSync = 12.2,
          .slaveSync = -26.42,
          .startDistance = 0,
          .masterFrom = 1.2238},
         500,
         MasterDrive::AfterCoupling},
        // a line that comes towards a slave under a jerk limit, which fled from it at the line's speed less Velocity
        {{.numerator = -1,
          .denominator = 2,
          .velocity = 24.42,
          .acceleration = 422.99,
          .deceleration = 213.32,
          .jerk = 8828.37,
          .slaveStart = -149.49,
          .slaveVelocity = 0,
          .masterStart = -7.75,
          .masterVelocity = 163.719,
          .masterAcceleration = 718.9,
          .masterSync = 13.86,
          .slaveSync = 50.56,
          .startDistance = 0,
          .masterFrom = 0.301},
         500,
         MasterDrive::AfterCoupling},
        {{.numerator = 3,
          .denominator = 1,
          .velocity = 26.8,
          .acceleration = 193.17,
          .deceleration = 240.71,
          .jerk = 9613.72,
          .slaveStart = -34.97,
          .slaveVelocity = 0,
          .masterStart = -39.96,
          .masterVelocity = 27.604,
          .masterAcceleration = 59.14,
          .masterSync = 37.45,
          .slaveSync = -26.31,
          .startDistance = 0,
          .masterFrom = 0.6107},
         500,
         MasterDrive::BeforeCoupling},
        // a master that ends its acceleration while the slave holds its velocity at the axis's limit
        {{.numerator = 1,
          .denominator = 1,
          .velocity = 32.13,
          .acceleration = 489.73,
          .deceleration = 103.77,
          .jerk = 49792.93,
          .slaveStart = 123.48,
          .slaveVelocity = 0,
          .masterStart = 23.6,
          .masterVelocity = -81.385,
          .masterAcceleration = 379,
          .change = 2.1571,
          .changedVelocity = -40.926,
          .masterSync = -64.39,
          .slaveSync = -53,
          .startDistance = 0,
          .masterFrom = 0.2815},
         500,
         MasterDrive::BeforeCoupling},
        {{.numerator = -1,
          .denominator = 1,
          .velocity = 74.77,
          .acceleration = 262.66,
          .deceleration = 431,
          .jerk = 18839.88,
          .slaveStart = -101.46,
          .slaveVelocity = 0,
          .masterStart = -32.03,
          .masterVelocity = -77.505,
          .masterAcceleration = 276.12,
          .change = 2.4127,
          .changedVelocity = 56.175,
          .masterSync = -58.88,
          .slaveSync = 7.02,
          .startDistance = 0,
          .masterFrom = 0.2652},
         500,
         MasterDrive::BeforeCoupling},
        // behind a forecast, a line that has passed its sync point and runs away faster than Velocity: the move to the
        // sync point ran the other way, and the slave waited there for eight seconds before it chased the line
        {{.numerator = 1,
          .denominator = 2,
          .velocity = 18.34,
          .acceleration = 408.13,
          .deceleration = 414.66,
          .jerk = 0,
          .slaveStart = 142.67,
          .slaveVelocity = 0,
          .masterStart = -27.43,
          .masterVelocity = 134.83,
          .masterAcceleration = 26.345,
          .masterSync = 47.05,
          .slaveSync = -14.1,
          .startDistance = 0,
          .masterFrom = 0.301},
         500,
         MasterDrive::AfterCoupling,
         true},
    };
    for (const auto& [c, axisAcceleration, order, followed] : cases) {
        const double ratio = c.ratio();
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", V " << c.velocity
                                        << ", jerk " << c.jerk << ", master at " << c.masterVelocity << " from "
                                        << c.masterFrom);
        Rig rig(25, slaveAxisAt(c.slaveStart, axisAcceleration, c.jerk > 0 ? 60000 : 0),
                startingAt(c.masterStart, kStrongAxis));
        if (followed)
            addFollower(rig);
        drive(rig, c, c.jerk > 0 ? kMasterJerk : 0, order);
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
        EXPECT_EQ(firstEqual(log["coupling:8"], kErrNotReachable), kNever);
        const size_t start = firstSet(log[kStartSync]);
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever);
        double fastestLine = 0;
        double steepestLine = 0;
        for (size_t k = start; k < log.size(); ++k) {
            fastestLine = std::max(fastestLine, std::abs(ratio * log["master:2"][k]));
            steepestLine = std::max(steepestLine, std::abs(ratio * log["master:3"][k]));
        }
        const double least = leastTimeToLine(
            log, start, ratio, c.masterSync, c.slaveSync, std::min(kAxisVelocity, c.velocity + fastestLine),
            std::min(axisAcceleration, std::max(c.acceleration, c.deceleration) + steepestLine));
        const double slower = std::min(c.acceleration, c.deceleration);
        const double soon = 3 * least + 2 * c.velocity / slower + (c.jerk > 0 ? 6 * slower / c.jerk : 0) + 0.5;
        EXPECT_LT((inSync - start) * kStep, soon) << "where it could be on the line after " << least;
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], ratio, inSync), 1e-8);
        EXPECT_TRUE(keepsVelocity(log, c.velocity, ratio, start, inSync, c.jerk));
        const double blockAcceleration =
            c.jerk > 0 ? std::min(c.acceleration, c.deceleration) : std::max(c.acceleration, c.deceleration);
        EXPECT_TRUE(keepsDifferencedAcceleration(log, blockAcceleration, ratio, start, inSync));
    }
}

// Behind a forecast of its master, a slave on its way to its sync point while the line, which has passed it, runs away
// the other way faster than Velocity: the slave turns back towards the line within Velocity before it chases it. A
// chase from where it moved away kept that velocity against the line, and the line's braking carried the slave on to
// 1.4 times Velocity.
TEST(GearInPos, TurnsBackWithinItsVelocityBeforeItChasesALineThatRunsAway) {
    const RandomStart c = {.numerator = 1,
                           .denominator = 1,
                           .velocity = 44.78,
                           .acceleration = 135.61,
                           .deceleration = 209.57,
                           .jerk = 0,
                           .slaveStart = -76.24,
                           .slaveVelocity = -25.65,
                           .masterStart = -14.09,
                           .masterVelocity = -87.42,
                           .masterAcceleration = 231.68,
                           .change = 1.8745,
                           .changedVelocity = -37.655,
                           .masterSync = -50.45,
                           .slaveSync = 54.03,
                           .startDistance = 0,
                           .masterFrom = 0.304};
    Rig rig(25, slaveAxisAt(c.slaveStart, 500, 0), startingAt(c.masterStart, kStrongAxis));
    addFollower(rig);
    drive(rig, c, 0, MasterDrive::AfterCoupling);
    const Log log = rig.model.run();
    const size_t inSync = syncsOntoTheLine(log, 1);
    ASSERT_NE(inSync, kNever);
    EXPECT_TRUE(keepsVelocity(log, c.velocity, 1, firstSet(log[kStartSync]), inSync));
}

// Behind a forecast of its master, a line that comes the slave's way: the slave meets it within Velocity. First, a
// slave just ahead of a line that comes up behind it, whose master has long passed its sync point: heading for
// SlaveSyncPosition took it 70 back the other way, and then it chased the line that had drawn away meanwhile, InSync
// after 4.16 s where 0.62 s will do. Second, a line that comes down on a slave at rest while it still speeds up slowly,
// with the sync point just beside the slave: heading there, to arrive at the line's growing velocity, needed a run-up
// that grew with it, so the slave crept away from the line and let it pass, never in sync in 12 s under its jerk limit.
TEST(GearInPos, MeetsALineThatComesItsWayBehindAForecast) {
    struct Case {
        const char* what;
        RandomStart start;
        double seconds;
        double slaveJerk;
    };
    const Case cases[] = {
        {"its sync point far behind",
         {.numerator = 1,
          .denominator = 1,
          .velocity = 50,
          .acceleration = 300,
          .deceleration = 300,
          .jerk = 0,
          .slaveStart = 0,
          .slaveVelocity = 40,
          .masterStart = -20,
          .masterVelocity = 30,
          .masterAcceleration = 500,
          .masterSync = -60,
          .slaveSync = -60,
          .startDistance = 0,
          .masterFrom = 0},
         8,
         0},
        {"the line still speeding up",
         {.numerator = 1,
          .denominator = 1,
          .velocity = 50,
          .acceleration = 70,
          .deceleration = 200,
          .jerk = 3000,
          .slaveStart = 0,
          .slaveVelocity = 0,
          .masterStart = 0,
          .masterVelocity = -40,
          .masterAcceleration = 5,
          .masterSync = -23.2,
          .slaveSync = 2,
          .startDistance = 0,
          .masterFrom = 0},
         12,
         60000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const RandomStart& c = k.start;
        Rig rig(k.seconds, slaveAxisAt(c.slaveStart, 500, k.slaveJerk), startingAt(c.masterStart, kStrongAxis));
        addFollower(rig);
        drive(rig, c, 0, MasterDrive::AfterCoupling);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, 1);
        ASSERT_NE(inSync, kNever);
        const size_t start = firstSet(log[kStartSync]);
        const double least = leastTimeToLine(log, start, 1, c.masterSync, c.slaveSync, kAxisVelocity, 500);
        const double ramps = 2 * c.velocity / c.acceleration + (c.jerk > 0 ? 6 * c.acceleration / c.jerk : 0);
        EXPECT_LT((inSync - start) * kStep, 3 * least + ramps + 0.5) << "where it could be on the line after " << least;
        EXPECT_TRUE(keepsVelocity(log, c.velocity, 1, start, inSync, c.jerk));
    }
}

// Behind a forecast of its master, a line that runs away from the slave faster than Velocity: the slave chases it,
// where the move to its sync point left it waiting there while the line drew away, never in sync. Under a jerk limit
// the second line then slows down below Velocity while the slave closes on it at Velocity; the slave stays in its chase
// and brakes with the line, where a move to the sync point taking over braked only at its own limit, and ran 1.03 times
// Velocity against the line. The third, without a jerk limit, runs away from a slave at rest just behind it, whose sync
// point lies behind.
TEST(GearInPos, ChasesALineThatRunsAwayBehindAForecast) {
    struct Case {
        RandomStart start;
        double masterJerk;
    };
    const Case cases[] = {
        {{.numerator = -1,
          .denominator = 2,
          .velocity = 58.52,
          .acceleration = 418.87,
          .deceleration = 425.31,
          .jerk = 4496.8,
          .slaveStart = 109.82,
          .slaveVelocity = 32.35,
          .masterStart = -6.98,
          .masterVelocity = -190,
          .masterAcceleration = 669.76,
          .masterSync = -72.06,
          .slaveSync = -19.93,
          .startDistance = 0,
          .masterFrom = 0.304},
         0},
        {{.numerator = -5,
          .denominator = 1,
          .velocity = 37.84,
          .acceleration = 235.75,
          .deceleration = 481.1,
          .jerk = 36365,
          .slaveStart = -112.2,
          .slaveVelocity = 17.58,
          .masterStart = -5.1,
          .masterVelocity = -8.761968,
          .masterAcceleration = 80,
          .change = 0.5617,
          .changedVelocity = -6.816,
          .masterSync = 18.8,
          .slaveSync = 0,
          .startDistance = 0,
          .masterFrom = 0.2},
         kMasterJerk},
        {{.numerator = 1,
          .denominator = 1,
          .velocity = 35,
          .acceleration = 400,
          .deceleration = 400,
          .jerk = 0,
          .slaveStart = 0,
          .slaveVelocity = 0,
          .masterStart = 0,
          .masterVelocity = 45,
          .masterAcceleration = 400,
          .masterSync = -40,
          .slaveSync = -40,
          .startDistance = 0,
          .masterFrom = 0.1},
         0},
    };
    for (const auto& [c, masterJerk] : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", V " << c.velocity);
        Rig rig(25, slaveAxisAt(c.slaveStart, 500, c.jerk > 0 ? 60000 : 0), startingAt(c.masterStart, kStrongAxis));
        addFollower(rig);
        drive(rig, c, masterJerk, MasterDrive::AfterCoupling);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        ASSERT_NE(inSync, kNever);
        const size_t start = firstSet(log[kStartSync]);
        double fastestLine = 0;
        double steepestLine = 0;
        for (size_t k = start; k < log.size(); ++k) {
            fastestLine = std::max(fastestLine, std::abs(c.ratio() * log["master:2"][k]));
            steepestLine = std::max(steepestLine, std::abs(c.ratio() * log["master:3"][k]));
        }
        const double least = leastTimeToLine(log, start, c.ratio(), c.masterSync, c.slaveSync,
                                             std::min(kAxisVelocity, c.velocity + fastestLine),
                                             std::min(500.0, std::max(c.acceleration, c.deceleration) + steepestLine));
        const double slower = std::min(c.acceleration, c.deceleration);
        const double soon = 3 * least + 2 * c.velocity / slower + (c.jerk > 0 ? 6 * slower / c.jerk : 0) + 0.5;
        EXPECT_LT((inSync - start) * kStep, soon) << "where it could be on the line after " << least;
        EXPECT_TRUE(keepsVelocity(log, c.velocity, c.ratio(), start, inSync, c.jerk));
        const double jerk = masterJerk > 0 ? c.jerk + std::abs(c.ratio()) * masterJerk : 0;
        EXPECT_TRUE(isSound(motionOf(log, "slave"), {.jerk = jerk, .begin = log.stepAt(0.31), .end = inSync}));
    }
}

// Under a jerk limit the slave's jerk is the line's plus that of its move against the line. A slave that begins its
// chase while the master still ramps its acceleration the same way would turn its own acceleration at its full Jerk on
// top of the line's turn, 1.4 times its MaxJerk here; the line turns at 0.8 times that, which the slave can follow,
// so the slave keeps its MaxJerk from the coupling on.
TEST(GearInPos, KeepsItsJerkWhileTheMasterStillRampsItsAcceleration) {
    constexpr double kJerk = 9039;
    Rig rig(8, slaveAxisAt(-142.98, 500, kJerk), startingAt(-12.03, kStrongAxis));
    rig.runAt(rig.slave, 0, -12.5, 250);
    rig.runAt(rig.master, 0.3, -26.06, 68.47, 3737);
    rig.runAt(rig.master, 1.8393, 13.73, 68.47, 3737);
    rig.coupleAt(0.3, gearInPos({{"RatioNumerator", 2},
                                 {"RatioDenominator", 1},
                                 {"MasterSyncPosition", 33},
                                 {"SlaveSyncPosition", -54.74},
                                 {"Velocity", 44.92},
                                 {"Acceleration", 119.51},
                                 {"Deceleration", 371.79},
                                 {"Jerk", kJerk}}));
    const Log log = rig.model.run();
    const size_t inSync = syncsOntoTheLine(log, 2);
    ASSERT_NE(inSync, kNever);
    EXPECT_TRUE(isSound(motionOf(log, "slave"), {.jerk = kJerk, .begin = log.stepAt(0.3), .end = inSync}));
}

// The slave's jerk by its positions, as a scope sees it, from `begin` to `end`, judged only where the line's own jerk
// near the step lies within `limit`.
testing::AssertionResult keepsDifferencedJerk(const Log& log, double limit, double ratio, size_t begin, size_t end) {
    const Column& slave = log["slave:1"];
    const Column& master = log["master:1"];
    const auto differenced = [&](const Column& column, size_t k) {
        return (column[k] - 3 * column[k - 1] + 3 * column[k - 2] - column[k - 3]) / (square(kStep) * kStep);
    };
    for (size_t k = std::max<size_t>(begin, 4); k + 1 < std::min(end, log.size()); ++k) {
        double line = 0;
        for (const size_t near : {k - 1, k, k + 1})
            line = std::max(line, std::abs(ratio * differenced(master, near)));
        const double jerk = differenced(slave, k);
        if (line <= limit && std::abs(jerk) > limit * (1 + 1e-3))
            return testing::AssertionFailure() << "over the step to " << k << " the slave's jerk is " << jerk
                                               << " beside a line at " << line << " against " << limit;
    }
    return testing::AssertionSuccess();
}

// A master that sets out at its jerk: its axis puts the first velocities, below its tolerance, out as 0 while their
// accelerations already grow, and a slave that closes on the line from the coupling on read the line's acceleration
// over a step as a step of thousands of units of jerk, or, behind a forecast, the master's slot that was not written
// yet as a real one. Where the line turns, the move's own jerk adds to it within the step, where no sample shows it.
// The slave keeps its MaxJerk by its positions: 1.19 times it before in the first row, which sees the master's
// samples; in the second, behind a forecast of them, 2.6 times where the unwritten slot was taken for a real one, and
// 1.07 times where the move took its whole jerk within a step beside the master's turn.
TEST(GearInPos, KeepsItsJerkBesideAMasterThatSetsOutAtItsJerk) {
    struct Case {
        RandomStart start;
        double masterJerk;
        MasterDrive order;
    };
    const Case cases[] = {
        {{.numerator = 1,
          .denominator = 2,
          .velocity = 67.188,
          .acceleration = 358.36,
          .deceleration = 479.89,
          .jerk = 3819.98,
          .slaveStart = 105.5066,
          .slaveVelocity = 0,
          .masterStart = -19.5358,
          .masterVelocity = -169.822,
          .masterAcceleration = 694.014,
          .masterSync = 56.6445,
          .slaveSync = 43.7791,
          .startDistance = 0,
          .masterFrom = 0.305},
         2859.85,
         MasterDrive::BeforeCoupling},
        {{.numerator = 2,
          .denominator = 1,
          .velocity = 44.915,
          .acceleration = 119.509,
          .deceleration = 371.788,
          .jerk = 9039.1,
          .slaveStart = -142.976,
          .slaveVelocity = -12.501,
          .masterStart = -12.032,
          .masterVelocity = -26.058,
          .masterAcceleration = 68.466,
          .change = 1.6747,
          .changedVelocity = 13.73,
          .masterSync = 33,
          .slaveSync = -54.739,
          .startDistance = 0,
          .masterFrom = 0.301},
         3737.07,
         MasterDrive::AfterCoupling},
    };
    // The master's velocity tolerance is that of a fast axis, 8e-3.
    const Params master = {{"AxisKind", 0},
                           {"MaxVelocitySystem", 8000},
                           {"MaxVelocityAppl", 4000},
                           {"MaxAccelerationAppl", 60000},
                           {"MaxDecelerationAppl", 60000},
                           {"MaxAccelerationSystem", 120000},
                           {"MaxDecelerationSystem", 120000},
                           {"MaxJerk", 0}};
    for (const auto& [c, masterJerk, order] : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.numerator << '/' << c.denominator << ", jerk " << c.jerk
                                        << ", master from " << c.masterFrom);
        Rig rig(4, slaveAxisAt(c.slaveStart, 500, c.jerk),
                startingAt(c.masterStart, with(master, {{"MaxJerk", masterJerk}})));
        drive(rig, c, masterJerk, order);
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
        const size_t end = std::min(firstSet(log[kInSync]), log.size());
        EXPECT_TRUE(keepsDifferencedJerk(log, c.jerk, c.ratio(), log.stepAt(0.3), end));
    }
}

// Behind a forecast of the master a slave that speeds up to its axis's velocity limit towards a line that runs away
// while the master still ramps its acceleration up: the forecast keeps the line's acceleration, and the master's turn
// reaches the slave's acceleration only as each of its slots is put afresh onto the line. The slave still takes its
// acceleration back in time, and comes onto the limit within its MaxJerk; before, it came there with an acceleration
// that the axis's steps cut at once, 1.4 and 8.2 times its MaxJerk by its positions in the followed rows.
TEST(GearInPos, ComesOntoTheAxisVelocityWithinItsJerkBehindAForecastOfAMasterThatTurns) {
    struct Case {
        bool followed;
        double masterFrom;
    };
    const Case cases[] = {{true, 0.4}, {true, 0.42}, {false, 0.35}};
    for (const auto& [followed, masterFrom] : cases) {
        SCOPED_TRACE(testing::Message() << (followed ? "followed" : "alone") << ", master from " << masterFrom);
        const RandomStart c = {.numerator = 2,
                               .denominator = 1,
                               .velocity = 100,
                               .acceleration = 500,
                               .deceleration = 450.74,
                               .jerk = 8359.92,
                               .slaveStart = 0,
                               .slaveVelocity = 0,
                               .masterStart = 0,
                               .masterVelocity = -33.37,
                               .masterAcceleration = 170.41,
                               .masterSync = 0,
                               .slaveSync = -60.64,
                               .startDistance = 0,
                               .masterFrom = masterFrom};
        constexpr double kMaxJerk = 10000;
        Rig rig(6, slaveAxisAt(c.slaveStart, 500, kMaxJerk), startingAt(c.masterStart, kStrongAxis));
        if (followed)
            addFollower(rig);
        drive(rig, c, 809.18, MasterDrive::AfterCoupling);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        ASSERT_NE(inSync, kNever);
        EXPECT_TRUE(keepsDifferencedJerk(log, kMaxJerk, c.ratio(), log.stepAt(0.3), inSync));
    }
}

// Under a jerk limit the chase comes within the planner's position tolerance of the line, a few 1e-5 here, and joined
// the line from there within one step: 2.8 times the slave's MaxJerk by its positions. It now closes that gap within
// its jerk before it joins the line.
TEST(GearInPos, ClosesTheLastOfTheGapWithinItsJerkBeforeItJoinsTheLine) {
    const double gaps[] = {-1.1147, 1.1147, -2.5};
    for (const double gap : gaps) {
        SCOPED_TRACE(testing::Message() << "gap " << gap);
        const RandomStart c = {.numerator = 5,
                               .denominator = 2,
                               .velocity = 100,
                               .acceleration = 144.77,
                               .deceleration = 115.06,
                               .jerk = 3617.8,
                               .slaveStart = 0,
                               .slaveVelocity = 0,
                               .masterStart = 0,
                               .masterVelocity = 23.87,
                               .masterAcceleration = 52.56,
                               .masterSync = 0,
                               .slaveSync = -gap,
                               .startDistance = 0,
                               .masterFrom = 0.3};
        constexpr double kMaxJerk = 4000;
        Rig rig(6, slaveAxisAt(c.slaveStart, 200, kMaxJerk), startingAt(c.masterStart, kStrongAxis));
        addFollower(rig);
        drive(rig, c, 143.15, MasterDrive::AfterCoupling);
        const Log log = rig.model.run();
        const size_t inSync = syncsOntoTheLine(log, c.ratio());
        ASSERT_NE(inSync, kNever);
        EXPECT_TRUE(keepsDifferencedJerk(log, kMaxJerk, c.ratio(), log.stepAt(0.3), inSync + 5));
    }
}

// Under a jerk limit, a master that speeds up at once away from a slave that chases it at its axis's velocity limit:
// the slave then holds that velocity, and its way over each step stays within the block's room as it did while it
// closed, instead of making up in one step what the steps before held back. The hold comes in the first second; later
// the slave runs a thousand units out, where its differenced positions carry a rounding of about 1e-7.
TEST(GearInPos, KeepsItsRoomWhileItHoldsTheAxisLimitBesideALineThatSpeedsUpAtOnce) {
    struct Case {
        double numerator, velocity, acceleration, deceleration, jerk, axisAcceleration;
        double slaveStart, masterStart, masterSync, slaveSync, couplingAt;
        double masterFrom, masterVelocity, masterAcceleration, masterJerk;
        MasterDrive order;
    };
    const Case cases[] = {{1, 82.22552773165748, 495.09234725185377, 106.21313993279142, 6983.622056038874,
                           495.09234725185377, -145.11772848237527, -12.608261005864833, -62.70160709086356,
                           66.24416781437662, 0.2, 0.2, 80.47808005263659, 394.46774106113384, 15004.116314355713,
                           MasterDrive::AfterCoupling}};
    const Params master = {{"AxisKind", 0},
                           {"MaxVelocitySystem", 4000},
                           {"MaxVelocityAppl", 3000},
                           {"MaxAccelerationAppl", 50000},
                           {"MaxDecelerationAppl", 50000},
                           {"MaxAccelerationSystem", 60000},
                           {"MaxDecelerationSystem", 60000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "V " << c.velocity << ", jerk " << c.jerk << ", master to "
                                        << c.masterVelocity << " at " << c.masterAcceleration);
        Rig rig(25, slaveAxisAt(c.slaveStart, c.axisAcceleration, c.jerk > 0 ? 60000 : 0),
                startingAt(c.masterStart, master));
        const auto driveMaster = [&] {
            rig.runAt(rig.master, c.masterFrom, c.masterVelocity, c.masterAcceleration, c.masterJerk);
        };
        if (c.order == MasterDrive::BeforeCoupling)
            driveMaster();
        rig.coupleAt(c.couplingAt, gearInPos({{"RatioNumerator", c.numerator},
                                              {"RatioDenominator", 1},
                                              {"MasterSyncPosition", c.masterSync},
                                              {"SlaveSyncPosition", c.slaveSync},
                                              {"Velocity", c.velocity},
                                              {"Acceleration", c.acceleration},
                                              {"Deceleration", c.deceleration},
                                              {"Jerk", c.jerk}}));
        if (c.order == MasterDrive::AfterCoupling)
            driveMaster();
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
        const size_t start = firstSet(log[kStartSync]);
        const size_t inSync = firstSet(log[kInSync]);
        ASSERT_NE(inSync, kNever);
        const double fastestLine = std::abs(c.numerator * c.masterVelocity);
        const double least = leastTimeToLine(
            log, start, c.numerator, c.masterSync, c.slaveSync, std::min(kAxisVelocity, c.velocity + fastestLine),
            std::min(c.axisAcceleration,
                     std::max(c.acceleration, c.deceleration) + std::abs(c.numerator * c.masterAcceleration)));
        const double slower = std::min(c.acceleration, c.deceleration);
        const double soon = 3 * least + 2 * c.velocity / slower + (c.jerk > 0 ? 6 * slower / c.jerk : 0) + 0.5;
        EXPECT_LT((inSync - start) * kStep, soon) << "where it could be on the line after " << least;
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], c.numerator, inSync), 1e-8);
        EXPECT_TRUE(keepsVelocity(log, c.velocity, c.numerator, start, inSync, c.jerk));
        const double blockAcceleration =
            c.jerk > 0 ? std::min(c.acceleration, c.deceleration) : std::max(c.acceleration, c.deceleration);
        EXPECT_TRUE(keepsDifferencedAcceleration(log, blockAcceleration, c.numerator, start,
                                                 std::min(inSync, start + log.stepAt(1))));
    }
}

// A master that reverses by a velocity command after an absolute move: in the step in which its velocity passes zero
// its differenced acceleration is a quarter above its own, and three times that on the line passes what the slave's
// axis allows, while the slave closes on the line at its Velocity. That leaves the move against the line no room for a
// step; the line is still within reach, and the slave closes on it.
TEST(GearInPos, ClosesOnALineWithinReachWhereAMastersStepAsksMoreThanTheAxisAllows) {
    constexpr double kMasterAcceleration = 10.62832037425956;
    constexpr double kSlaveAcceleration = 37.39801052404378;
    constexpr double kVelocity = 16.50172880546351;
    Rig rig(25,
            startingAt(105.81988315204259, {{"AxisKind", 0},
                                            {"MaxJerk", 60000},
                                            {"MaxAccelerationAppl", kSlaveAcceleration},
                                            {"MaxDecelerationAppl", kSlaveAcceleration}}),
            startingAt(-41.99353418437365, {{"AxisKind", 0},
                                            {"MaxVelocitySystem", 4000},
                                            {"MaxVelocityAppl", 3000},
                                            {"MaxAccelerationAppl", 50000},
                                            {"MaxDecelerationAppl", 50000},
                                            {"MaxAccelerationSystem", 60000},
                                            {"MaxDecelerationSystem", 60000}}));
    rig.coupleAt(0.3, gearInPos({{"RatioNumerator", -3},
                                 {"RatioDenominator", 1},
                                 {"MasterSyncPosition", -34.98038546724736},
                                 {"SlaveSyncPosition", -58.40452622175518},
                                 {"Velocity", kVelocity},
                                 {"Acceleration", kSlaveAcceleration},
                                 {"Deceleration", kSlaveAcceleration},
                                 {"Jerk", 8717.197537971833}}));
    rig.model.add("away", "MC_MoveAbsolute",
                  {rig.master, rig.model.from(0.8838983212507292), -320.0144126271869, 3.191170972781068,
                   kMasterAcceleration, kMasterAcceleration, 0, Aborting});
    rig.runAt(rig.master, 3.2532000951626863, 0.8088563945044583, kMasterAcceleration);
    const Log log = rig.model.run();
    EXPECT_EQ(firstSet(log["slave:6"]), kNever) << log.console;
    EXPECT_EQ(firstEqual(log["coupling:8"], kErrNotReachable), kNever);
    const size_t inSync = firstSet(log[kInSync]);
    ASSERT_NE(inSync, kNever);
    EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], -3, inSync), 1e-8);
    EXPECT_TRUE(keepsVelocity(log, kVelocity, -3, firstSet(log[kStartSync]), inSync, 8717.197537971833));
}

// Where another gear follows the slave and runs first, it has read the slave's next set-point by the time the gear in
// position plans; that set-point stays, and the gear in position plans from it, seeing its line one sample beyond the
// master's slots. Behind a master that keeps its acceleration that sample is known exactly from the last one, so the
// followed slave moves as an unfollowed one whose coupling starts a step later, step for step, to InSync and beyond.
// Seeded starts: the slave at rest or moving either way, a master that speeds up or brakes all along without a jerk,
// ratios of both signs, with and without a jerk limit.
TEST(GearInPos, AFollowedSlaveMovesAsOneWhoseCouplingStartsAStepLater) {
    constexpr double kStart = 0.3;
    constexpr double kRun = 8;
    // Once the slave's own run-up is over, so that the follower leaves it as it is.
    constexpr double kFollowing = 0.2;
    std::mt19937 random(808);
    const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
    int inSyncRounds = 0;
    for (int round = 0; round < 16; ++round) {
        const double numerator = round % 2 == 0 ? -1 : 1;
        const bool speedUp = round % 4 < 2;
        // The master keeps its acceleration from its start to the end of the run.
        const double masterAcceleration = speedUp ? between(4, 9) : between(5, 15);
        const double masterStart = speedUp ? between(0, 15) : between(25, 45);
        const double masterEnd = speedUp ? 95 : -95;
        const double jerk = round % 3 == 2 ? between(5000, 30000) : 0;
        const Params gear = {{"RatioNumerator", numerator},
                             {"RatioDenominator", 1},
                             {"MasterSyncPosition", between(-20, 60)},
                             {"SlaveSyncPosition", between(-40, 40)},
                             {"Velocity", between(40, 80)},
                             {"Acceleration", between(150, 450)},
                             {"Deceleration", between(150, 450)},
                             {"Jerk", jerk}};
        const double slaveStart = between(-100, 100);
        const double slaveVelocity = round % 3 == 0 ? 0 : between(-40, 40);
        SCOPED_TRACE(testing::Message() << "round " << round << ": master from " << masterStart << " at "
                                        << masterAcceleration << ", slave from " << slaveStart << " at "
                                        << slaveVelocity << ", jerk " << jerk);
        const auto run = [&](bool followed) {
            Rig rig(kRun, startingAt(slaveStart, {{"AxisKind", 0}, {"MaxJerk", 60000}}),
                    startingAt(0, {{"AxisKind", 0}}));
            if (followed) {
                const std::string follower = addAxis(rig.model, "follower", kStrongAxis);
                rig.model.add(
                    "follows", "MCK_GearIn", {rig.slave, follower, rig.model.from(kFollowing)},
                    with(gearIn({{"Acceleration", 4000}, {"Deceleration", 4000}}).settings, {{"RatioDenominator", 1}}));
            }
            rig.runAt(rig.master, 0, masterStart, 500);
            rig.runAt(rig.master, 0.1, masterEnd, masterAcceleration);
            if (slaveVelocity != 0)
                rig.runAt(rig.slave, 0, slaveVelocity, 500);
            rig.coupleAt(followed ? kStart : kStart + kStep, gearInPos(gear));
            return rig.model.run();
        };
        const Log followed = run(true);
        const Log late = run(false);
        const size_t begin = followed.stepAt(kStart);
        ASSERT_EQ(firstSet(late[kBusy]), begin + 1);
        const size_t inSync = firstSet(followed[kInSync]);
        EXPECT_EQ(inSync, firstSet(late[kInSync]));
        size_t apart = begin;
        while (apart < followed.size() && std::abs(followed["slave:1"][apart] - late["slave:1"][apart]) <= 1e-9)
            ++apart;
        EXPECT_EQ(apart, followed.size())
            << "the followed slave is " << followed["slave:1"][apart] - late["slave:1"][apart]
            << " off the one that starts later";
        EXPECT_LT(largestSlip(followed["follower:1"], followed["slave:1"], 1, begin), 1e-10);
        EXPECT_TRUE(slaveIsSound(followed, {.jerk = jerk, .begin = begin}));
        if (inSync != kNever) {
            ++inSyncRounds;
            EXPECT_LT(largestSlip(followed["slave:1"], followed["master:1"], numerator, inSync), 1e-8);
        }
    }
    EXPECT_GE(inSyncRounds, 10);
}

// Reduced from random programs: a slave that brakes out of its own motion at a Jerk of 372,590 ended its catch-up 0.36
// off the law's velocity, which the join let pass as up to Jerk times a step squared. The law's way from the step after
// on then lay off the plan's by that much times a step, and the slave's positions showed that as a jerk of 426,000
// against its MaxJerk of 390,773. The join now counts the step that the two gaps make in the positions together.
TEST(GearIn, JoinsTheLawWithoutAStepInThePositionsThatPassesTheJerk) {
    constexpr double kJerk = 390772.747;
    const Params slaveLimits = {{"MaxVelocitySystem", 2601.658},
                                {"MaxVelocityAppl", 1300.829},
                                {"MaxAccelerationSystem", 23037.829},
                                {"MaxAccelerationAppl", 11518.915},
                                {"MaxDecelerationSystem", 23037.829},
                                {"MaxDecelerationAppl", 11518.915},
                                {"MaxJerk", kJerk}};
    const Params masterLimits = {{"MaxVelocitySystem", 659.789},
                                 {"MaxVelocityAppl", 329.895},
                                 {"MaxAccelerationSystem", 6270.504},
                                 {"MaxAccelerationAppl", 3135.252},
                                 {"MaxDecelerationSystem", 6270.504},
                                 {"MaxDecelerationAppl", 3135.252},
                                 {"MaxJerk", 27570.869}};
    Rig rig(0.6, {slaveLimits}, {masterLimits});
    rig.runAt(rig.slave, 0.02, -489.409, 5759.457, 195386.374);
    rig.runAt(rig.master, 0.1, 219.648, 903.319, 7961.470);
    const CouplingBlock gear = gearIn({{"RatioNumerator", 1},
                                       {"RatioDenominator", 2},
                                       {"Acceleration", 4268.414},
                                       {"Deceleration", 4268.414},
                                       {"Jerk", 372589.673}});
    rig.coupleAt(0.065, gear);
    const Log log = rig.model.run();
    const Status status = couplingStatus(log, gear);
    EXPECT_EQ(countSet(status.errorId), 0U);
    const size_t inGear = firstSet(status.done);
    ASSERT_LT(inGear, log.stepAt(0.5));
    EXPECT_NEAR(log["slave:2"][inGear], log["master:2"][inGear] / 2, 1e-6);
    EXPECT_TRUE(keepsDifferencedJerk(log, kJerk, 0.5, log.stepAt(0.07), log.size()));
}

}  // namespace
}  // namespace qor::test
