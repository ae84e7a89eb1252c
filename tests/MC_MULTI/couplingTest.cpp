// What all four couplings do alike: take the slave, queue for it, fail, and let it go.
#include <cmath>

#include "blocks/MC_MULTI/coupling/coupling.hpp"
#include "host/simulation.hpp"
#include "tests/MC_MULTI/rig.hpp"

namespace qor::test {
namespace {

// The parameter is one of the four couplings, so each TEST_P below runs once for each of them. The
// static helpers read GetParam(), which is valid only while a parameterised test runs.
struct EveryCoupling : testing::TestWithParam<CouplingBlock> {
    static CouplingBlock inMode(int mode) { return changed(GetParam(), {{"BufferMode", mode}}); }
    static Status status(const Log& log) { return couplingStatus(log, GetParam()); }
    static bool isGear() { return GetParam().name.starts_with("Gear"); }

    // With the default settings the slave follows at half the master's speed, hence the 0.5.
    // Counting starts where the coupling first reports done, because the slave is still catching
    // up before that.
    static double slipInSync(const Log& log) {
        return largestSlip(log["slave:1"], log["master:1"], 0.5, firstSet(status(log).done));
    }
};

// The empty first argument leaves the test names without a prefix. The names come from printing
// the block, so what it prints must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(, EveryCoupling, testing::Values(gearIn(), gearInPos(), combineAxes(), camIn()),
                         testing::PrintToStringParamName());

// Blocks run in the order in which they are added, so the coupling takes its step before the
// master's command in one pass and after it in the other. Both must keep the slip below 1e-8.
TEST_P(EveryCoupling, FollowsInEitherBlockOrderAndLikeItsParameterVariant) {
    for (const bool masterMovesFirst : {true, false}) {
        SCOPED_TRACE(masterMovesFirst);
        const auto run = [&](const CouplingBlock& block) {
            Rig rig(3);
            if (!masterMovesFirst)
                rig.coupleAt(0.3, block);
            rig.runAt(rig.master, 0, 40);
            if (masterMovesFirst)
                rig.coupleAt(0.3, block);
            return rig.model.run();
        };
        const Log log = run(GetParam());
        EXPECT_EQ(firstSet(status(log).busy), 300U);
        EXPECT_EQ(firstSet(status(log).active), 300U);
        EXPECT_EQ(log["slave:5"].back(), Synchronized);
        EXPECT_LT(slipInSync(log), 1e-8);
        EXPECT_TRUE(slaveIsSound(log));
        EXPECT_FALSE(log.asserted()) << log.console;

        const Log twin = run(bound(GetParam()));
        EXPECT_EQ(twin["slave:1"], log["slave:1"]);
        EXPECT_EQ(status(twin).done, status(log).done);
    }
}

// The unwrapped axis gets the same commands as the master, but its logged position runs on past
// the modulus of 50, so the slave can be compared with it. About 4 s at 40 carry the master over
// three wraps before it turns back at 60.
TEST_P(EveryCoupling, FollowsTheTravelOfAModuloMasterBothWays) {
    Rig rig(9, {}, startingAt(3, modulo(50, 2)));
    const std::string unwrapped = addAxis(rig.model, "unwrapped", modulo(50, 3), {.position = 3});
    for (const std::string& axis : {rig.master, unwrapped}) {
        rig.runAt(axis, 0, 40);
        rig.runAt(axis, 4, -60);
    }
    rig.coupleAt(0.3, GetParam());
    const Log log = rig.model.run();
    EXPECT_LT(largestSlip(log["slave:1"], log["unwrapped:1"], 0.5, firstSet(status(log).done)), 1e-8);
    EXPECT_TRUE(slaveIsSound(log));
    if (GetParam().name != "GearIn") {
        EXPECT_NEAR(log["coupling:9"].back(), 0, 1e-8);
    }
}

// The slave runs at 20 and passes 90, which is three wraps of its modulus of 30. Its logged
// position runs on, so a wrap that disturbed the motion would show as slip.
TEST_P(EveryCoupling, DrivesAModuloSlaveAcrossItsWraps) {
    Rig rig(6, startingAt(1, modulo(30, 3)));
    rig.runAt(rig.master, 0, 40);
    rig.coupleAt(0.3, GetParam());
    const Log log = rig.model.run();
    EXPECT_GT(log["slave:1"].back(), 90);
    EXPECT_LT(slipInSync(log), 1e-8);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST_P(EveryCoupling, TakesACoastingSlaveWithoutAJump) {
    Rig rig(3);
    rig.runAt(rig.master, 0, 40);
    rig.leaveCoasting(rig.slave, 10);
    rig.coupleAt(0.6, inMode(Buffered));
    const Log log = rig.model.run();
    EXPECT_EQ(log["slave:5"][599], Continuous);
    EXPECT_LT(slipInSync(log), 1e-8);
    EXPECT_TRUE(slaveIsSound(log));
    EXPECT_FALSE(log.asserted()) << log.console;
}

TEST_P(EveryCoupling, CountsASuperimposedMoveOnTheSlaveOnce) {
    Rig rig(4);
    rig.runAt(rig.master, 0, 40);
    rig.moveTo("move", rig.slave, 0, 4, 20);
    rig.model.add("nudge", "MC_MoveSuperimposed", {rig.slave, rig.model.from(0.05), 12, 15, 100, 100});
    rig.coupleAt(0.1, inMode(Buffered));
    const Log log = rig.model.run();
    // The nudge needs at least 12 / 15 = 0.8 s and must still be running when the coupling takes
    // the slave. Counted twice, its share would show as a jump in the slave's motion.
    EXPECT_TRUE(statusOf(log, "nudge").busy[firstSet(status(log).active)]);
    EXPECT_TRUE(status(log).done.back());
    EXPECT_TRUE(slaveIsSound(log));
}

TEST_P(EveryCoupling, WaitsItsTurnInAnyPlaceOfTheQueue) {
    // The moves after the first have nothing to do, so the queue moves up several places in one step.
    for (const int movesAhead : {1, 2, 3}) {
        SCOPED_TRACE(movesAhead);
        Rig rig(3);
        rig.runAt(rig.master, 0, 40);
        for (int move = 0; move < movesAhead; ++move)
            rig.moveTo("move" + std::to_string(move), rig.slave, 0.01 * move, 4, 20, Buffered);
        rig.coupleAt(0.1, inMode(Buffered));
        const Log log = rig.model.run();
        EXPECT_EQ(firstSet(status(log).busy), 100U);
        EXPECT_EQ(firstSet(status(log).active), firstSet(statusOf(log, "move" + std::to_string(movesAhead - 1)).done));
        EXPECT_LT(slipInSync(log), 1e-8);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

// When the move ends, the torque command gets the axis and passes it on within the same step, so
// the coupling finds itself two places further on than in its last step.
TEST_P(EveryCoupling, StartsWhenTheQueueHasMovedUpTwiceSinceItsLastStep) {
    Rig rig(3);
    rig.runAt(rig.master, 0, 40);
    rig.moveTo("move", rig.slave, 0, 4, 20);
    // A torque command hands the axis on in the step in which it gets it, if another command waits behind it.
    rig.model.add("torque", "MC_TorqueControl", {rig.slave, rig.model.from(0.05), 1, 10, 10, 100, 100, 0, 1, Buffered},
                  {{"TorqueDivisor", 1}});
    rig.coupleAt(0.1, inMode(Buffered));
    const Log log = rig.model.run();
    EXPECT_LT(slipInSync(log), 1e-8);
}

TEST_P(EveryCoupling, TellsTheMoveAheadAtWhichVelocityToEnd) {
    // The move runs at 30 and the coupling at 20; a cam blends as if it stood still.
    struct Case {
        Mode mode;
        double gear, cam;
    };
    // Low takes the smaller of 30 and 20, High the larger, Previous the move's 30 and Next the
    // coupling's 20. For the cam the second number is 0, so Low and Next end at rest while High
    // and Previous stay at 30.
    for (const Case& c : {Case{Buffered, 0, 0}, Case{BlendingLow, 20, 0}, Case{BlendingHigh, 30, 30},
                          Case{BlendingPrevious, 30, 30}, Case{BlendingNext, 20, 0}}) {
        SCOPED_TRACE(c.mode);
        Rig rig(1.5);
        rig.runAt(rig.master, 0, 40);
        rig.moveTo("move", rig.slave, 0, 20, 30);
        rig.coupleAt(0.3, inMode(c.mode));
        const Log log = rig.model.run();
        const size_t junction = firstSet(statusOf(log, "move").done);
        ASSERT_EQ(firstSet(status(log).active), junction);
        // At 30 per second the slave covers 0.03 in one step of 0.001 s, so the junction may fall
        // one step off the target.
        EXPECT_NEAR(log["slave:1"][junction], 20, 0.03);
        EXPECT_NEAR(log["slave:2"][junction], GetParam().name == "CamIn" ? c.cam : c.gear, 1e-6);
    }
}

TEST_P(EveryCoupling, LeavesTheQueueWhenItFailsThere) {
    // The second move joins either before the coupling, at 0.05, or after it, at 0.15, so the
    // coupling leaves once from the end of the queue and once from between two moves. The first
    // move needs over 0.6 s and is still running when the master fails at 0.3.
    for (const bool queuedSecond : {false, true}) {
        SCOPED_TRACE(queuedSecond);
        Rig rig(3, {}, {.drive = {.fault = "fault:0"}});
        rig.model.add("fault", "Steps", {}, {{"Times", 0.3}, {"Values", 1}});
        rig.moveTo("first", rig.slave, 0, 20, 30);
        rig.moveTo("second", rig.slave, queuedSecond ? 0.05 : 0.15, 10, 30, Buffered);
        rig.coupleAt(0.1, inMode(Buffered));
        rig.moveTo("third", rig.slave, 0.5, 15, 30, Buffered);
        const Log log = rig.model.run();
        EXPECT_EQ(firstEqual(status(log).errorId, -703), 300U);
        EXPECT_EQ(countSet(status(log).active), 0U);
        EXPECT_TRUE(statusOf(log, "second").done.back());
        EXPECT_TRUE(statusOf(log, "third").done.back());
        EXPECT_NEAR(log["slave:1"].back(), 15, 1e-6);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

TEST_P(EveryCoupling, IsDisplacedByAnAbortingMoveAndRefusedByAStop) {
    Rig rig(4);
    rig.runAt(rig.master, 0, 40);
    // Execute falls at 1.5 and rises again at 1.6, so the block is first displaced, then cleared,
    // and then started anew before the stop at 3.5.
    rig.couple(GetParam(), rig.model.steps({0.3, 1.5, 1.6}, {1, 0, 1}));
    rig.moveTo("move", rig.slave, 1.2, 30, 30);
    rig.model.add("stop", "MC_Stop", {rig.slave, rig.model.from(3.5), 200});
    const Log log = rig.model.run();
    const Status coupling = status(log);
    // The coupling was added before the move and so runs before it: the displacement at step 1200
    // reaches its outputs at 1201. The stop at 3500 shows one step late for the same reason.
    EXPECT_EQ(firstSet(coupling.aborted), 1201U);
    EXPECT_EQ(coupling.errorId[1201], -722);
    EXPECT_EQ(firstEqual(coupling.aborted, 0, 1201), 1500U);
    EXPECT_EQ(firstSet(coupling.busy, 1201), 1600U);
    EXPECT_EQ(firstSet(coupling.error), 3501U);
    EXPECT_EQ(coupling.errorId.back(), -703);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST_P(EveryCoupling, LetsTheSlaveCoastWhenTheMasterFails) {
    struct Case {
        Drive master;
        int code;
    };
    for (const Case& c : {Case{{.fault = "failure:0"}, -703}, Case{{.positiveSwitch = "failure:0"}, -708}}) {
        for (const bool masterMovesFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.code << ' ' << masterMovesFirst);
            Rig rig(2.5, {}, {.drive = c.master});
            rig.model.add("failure", "Steps", {}, {{"Times", 2}, {"Values", 1}});
            if (!masterMovesFirst)
                rig.coupleAt(0.3, GetParam());
            rig.runAt(rig.master, 0, 40);
            if (masterMovesFirst)
                rig.coupleAt(0.3, GetParam());
            const Log log = rig.model.run();
            EXPECT_EQ(firstSet(status(log).error), 2000U);
            EXPECT_EQ(status(log).errorId.back(), c.code);
            // The gears drop Busy in the step of the failure; the other two couplings keep it for
            // one step more.
            EXPECT_EQ(firstEqual(status(log).busy, 0, 2000), isGear() ? 2000U : 2001U);
            EXPECT_NEAR(log["slave:2"].back(), 20, 1e-9);
            EXPECT_EQ(log["slave:5"].back(), Continuous);
            EXPECT_TRUE(slaveIsSound(log));
        }
    }
}

TEST_P(EveryCoupling, AnswersOnlyItsOwnReleaseRequestAndOnlyAsTheOwner) {
    for (const uint32_t request : {kGearReleaseRequest, kCamEndRequest}) {
        SCOPED_TRACE(request);
        Rig rig(2.5);
        rig.runAt(rig.master, 0, 40);
        rig.coupleAt(0.4, inMode(Buffered), "queued");  // runs first, and sees the request while it still waits
        rig.coupleAt(0.3, GetParam());
        rig.tamperAt(2, [=](AxisRecord& slave) { slave.axisFlags |= request; });
        // The request is up for one step only. It has to be gone when the waiting coupling becomes
        // the owner at step 2001, or that one could answer it in its turn.
        rig.tamperAt(2.001, [=](AxisRecord& slave) { slave.axisFlags &= ~request; });
        const Log log = rig.model.run();
        // The gears answer the gear request and CamIn the cam request. CombineAxes answers
        // neither, so its Busy stays on and the queued coupling keeps waiting.
        const bool answers = request == kGearReleaseRequest ? isGear() : GetParam().name == "CamIn";
        EXPECT_EQ(firstEqual(status(log).busy, 0, 300), answers ? 2000 : kNever);
        EXPECT_EQ(countSet(status(log).errorId), 0U);
        EXPECT_EQ(firstSet(couplingStatus(log, GetParam(), "queued").active), answers ? 2001 : kNever);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

TEST_P(EveryCoupling, LetsTheSlaveGoWhenItsStateIsOverwritten) {
    Rig rig(0.3);
    rig.couple(GetParam(), 1);
    // The state is kept in the slave's record with the active command, so it can be overwritten
    // from outside the block. 15 is a value that the coupling does not know.
    rig.tamperAt(0.2, [](AxisRecord& slave) { workOf<CouplingRecord>(slave.activeCommand).state = CouplingState{15}; });
    const Log log = rig.model.run();
    EXPECT_EQ(firstEqual(status(log).errorId, -101), 200U);
    EXPECT_TRUE(log.printed(isGear() ? "GearIn: unexpected block state (15 t=0.200000)\n"
                                     : ": unexpected block state (15, t=0.200000)\n"));
    // The master has no command to move, so the freed slave is at rest and ends in Standstill
    // instead of Continuous.
    EXPECT_EQ(log["slave:5"].back(), Standstill);
}

TEST_P(EveryCoupling, DoesNotReviveASlaveThatWasSwitchedOff) {
    Rig rig(1);
    rig.model.add("switch", "MC_Power", {rig.slave, rig.model.steps({0, 0.5}, {1, 0})});
    rig.coupleAt(0.1, GetParam());
    const Log log = rig.model.run();
    EXPECT_EQ(firstEqual(status(log).errorId, -703), 500U);
    EXPECT_EQ(log["slave:5"][501], Disabled);
}

TEST_P(EveryCoupling, ShowsTheCodeOfASlaveInErrorStop) {
    Rig rig(3);
    rig.runAt(rig.master, 0, 40);
    rig.coupleAt(0.3, GetParam());
    // The slave runs at 20 by now, so a limit of 10 is broken at once. The axis goes to ErrorStop,
    // and the coupling must pass on the code of the axis, -711.
    rig.model.setParam(2, "slave", "MaxVelocityAppl", "10");
    const Log log = rig.model.run();
    EXPECT_EQ(firstSet(status(log).error), 2000U);
    EXPECT_EQ(status(log).errorId.back(), -711);
    EXPECT_EQ(log["slave:5"].back(), ErrorStop);
}

// An axis with invalid parameters publishes no reference.
void loseMasterBetween(Rig& rig, double from, double until) {
    rig.model.setParam(from, "master", "MaxJerk", "-1");
    rig.model.setParam(until, "master", "MaxJerk", "0");
}

TEST_P(EveryCoupling, LetsTheSlaveCoastWhenItLosesItsMaster) {
    Rig rig(2);
    rig.runAt(rig.master, 0, 40);
    rig.coupleAt(0.3, GetParam());
    loseMasterBetween(rig, 1, 1.5);
    const Log log = rig.model.run();
    EXPECT_EQ(firstEqual(status(log).errorId, -720), 1000U);
    EXPECT_EQ(status(log).error[1000], 1);
    EXPECT_EQ(firstEqual(status(log).busy, 0, 300), 1000U);
    // The master is valid again from 1.5 on, but a coupling that was driving its slave does not
    // resume: the code and Error are still there at the end.
    EXPECT_EQ(status(log).errorId.back(), -720);
    EXPECT_EQ(status(log).error.back(), 1);
    EXPECT_EQ(log["slave:5"].back(), Continuous);
    EXPECT_NEAR(log["slave:2"].back(), log["slave:2"][1002], 1e-9);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST_P(EveryCoupling, FreezesWithoutAReferenceWhileItWaits) {
    Rig rig(1.5);
    rig.moveTo("move", rig.slave, 0, 6, 20);
    rig.coupleAt(0.1, inMode(Buffered));
    loseMasterBetween(rig, 0.2, 0.3);
    const Log log = rig.model.run();
    // A waiting coupling shows -720 and drops Busy while the reference is gone, yet keeps its
    // place. Once the master is back it clears the code and starts when the move ends, unlike a
    // coupling that already drives its slave.
    EXPECT_EQ(status(log).errorId[250], -720);
    EXPECT_EQ(status(log).busy[250], 0);
    EXPECT_EQ(firstEqual(status(log).errorId, -720, 300), kNever);
    EXPECT_EQ(status(log).busy[301], 1);
    EXPECT_EQ(firstSet(status(log).active), firstSet(statusOf(log, "move").done));
    EXPECT_EQ(log["slave:5"].back(), Synchronized);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST_P(EveryCoupling, RefusesWrongReferencesAndAWrongStep) {
    for (const char* master : {"number:0", "table:6"}) {
        Rig rig(0.01);
        rig.model.add("number", "Constant", {}, {{"Value", 4096.5}});
        rig.model.add("table", "MCK_CamTableSelect", {0, 0, 1}, camTable());
        rig.master = master;
        rig.couple(GetParam(), 3);
        const Log log = rig.model.run();
        // Error repeats the value of Execute, so it is 3 here and not 1.
        EXPECT_EQ(status(log).error.back(), 3);
        EXPECT_EQ(status(log).errorId.back(), -720);
        EXPECT_EQ(log["coupling:0"].back(), 0);
    }
    Rig rig(0.01);
    rig.couple(GetParam(), 1);
    rig.model.blocks.back().sampleTime = 0.002;
    EXPECT_EQ(status(rig.model.run()).errorId.back(), -723);
}

testing::AssertionResult isRefused(const CouplingBlock& block) {
    // The slave's jerk limit is set to 50000 so that a Jerk of 50001 is just too high.
    Rig rig(0.4, {{{"MaxJerk", 50000}}});
    rig.runAt(rig.slave, 0, 10);
    rig.coupleAt(0.2, block);
    const Log log = rig.model.run();
    const Status status = couplingStatus(log, block);
    // A refusal has to come in the very step of the start, without Busy in any step, and leave the
    // slave running at 10 in Continuous.
    if (firstEqual(status.errorId, -700) != 200 || !status.error.back() || countSet(status.busy) > 0)
        return testing::AssertionFailure() << "the code is " << status.errorId.back();
    if (log["slave:5"].back() != int{Continuous} || std::abs(log["slave:2"].back() - 10) > 1e-9)
        return testing::AssertionFailure() << "the slave was disturbed";
    return testing::AssertionSuccess();
}

TEST_P(EveryCoupling, RefusesEverySettingThatIsNotFinite) {
    // The loop goes over the block's own list of settings, so a setting added to that list is
    // tried here without a change to this test.
    for (const Setting& setting : GetParam().settings) {
        for (const double value : {kNaN, kInfinity, -kInfinity}) {
            const CouplingBlock block = changed(GetParam(), {{setting.name, value}});
            EXPECT_TRUE(isRefused(block)) << setting.name << ' ' << value;
            EXPECT_TRUE(isRefused(bound(block))) << setting.name << ' ' << value;
        }
    }
}

TEST(Coupling, RefusesInvalidSettings) {
    // The ratio inputs are cut to whole numbers, so 0.9 becomes 0, and 2147483648 is one more than
    // a signed 32-bit integer holds. 501, 50001 and 101 lie just above the limits of 500, 50000
    // and 100. A mode of 0 is refused only in the bound variants; the plain ones take it as the
    // default, as the next test shows.
    const CouplingBlock cases[] = {
        gearIn({{"RatioNumerator", 0.9}}),
        gearIn({{"RatioNumerator", 2147483648.0}}),
        gearIn({{"RatioDenominator", -1}}),
        gearIn({{"Acceleration", -100}}),
        gearIn({{"Deceleration", 501}}),
        gearIn({{"Jerk", 50001}}),
        gearIn({{"BufferMode", 7}}),
        bound(gearIn({{"BufferMode", 0}})),
        bound(gearIn({{"RatioDenominator", 0.5}})),
        gearInPos({{"MasterStartDistance", -1}}),
        gearInPos({{"Acceleration", 501}}),
        gearInPos({{"SyncMode", 4}}),
        bound(gearInPos({{"SyncMode", 0}})),
        combineAxes({{"rampInVelocity", -1}}),
        combineAxes({{"GearRatioNumeratorM2", -1e10}}),
        bound(combineAxes({{"GearRatioDenominatorM2", 0}})),
        camIn({{"rampInVelocity", 101}}),
        camIn({{"StartMode", 5}}),
        bound(camIn({{"StartMode", 0}})),
    };
    for (const CouplingBlock& block : cases)
        EXPECT_TRUE(isRefused(block)) << "case " << &block - cases;
}

TEST(Coupling, TruncatesItsInputsAndGivesZerosTheirDefaults) {
    // A plain 1.9 counts as 1, but the bound variant keeps the fraction: 1.5 / 3 must equal the
    // default of 1 / 2, which a truncated 1 / 3 would not. A SlaveScaling of 1e-7 is small enough
    // to count as 0.
    const std::pair<CouplingBlock, CouplingBlock> cases[] = {
        {gearIn({{"RatioNumerator", 1.9}, {"Acceleration", 0}, {"BufferMode", 0}}), gearIn({{"Acceleration", 500}})},
        {bound(gearIn({{"Acceleration", 0}})), gearIn({{"Acceleration", 500}})},
        {bound(gearIn({{"RatioNumerator", 1.5}, {"RatioDenominator", 3}})), gearIn()},
        {gearInPos({{"Velocity", 0}, {"SyncMode", 0}}), gearInPos({{"Velocity", 100}})},
        {combineAxes({{"GearRatioDenominatorM1", 0}}), combineAxes({{"GearRatioDenominatorM1", 1}})},
        {camIn({{"MasterScaling", 0}, {"SlaveScaling", 1e-7}, {"StartMode", 0}}), camIn()},
        {bound(camIn({{"MasterScaling", 0}})), camIn()},
    };
    const auto slaveUnder = [](const CouplingBlock& block) {
        Rig rig(1);
        rig.runAt(rig.master, 0, 40);
        rig.coupleAt(0.3, block);
        return rig.model.run()["slave:1"];
    };
    for (const auto& pair : cases)
        EXPECT_EQ(slaveUnder(pair.first), slaveUnder(pair.second)) << "case " << &pair - cases;
}

// What the start would refuse ends the coupling, before the law can move the slave with it.
TEST(Coupling, LetsTheSlaveGoWhenAnEditIsOneThatItsStartWouldRefuse) {
    struct Case {
        CouplingBlock block;
        const char* param;
        const char* text;
    };
    const Case cases[] = {
        {gearIn(), "RatioDenominator", "0"},
        {gearIn(), "RatioDenominator", "0.5"},
        {gearIn(), "Deceleration", "-Inf"},
        {gearIn(), "BufferMode", "7"},
        {gearInPos(), "SlaveSyncPosition", "NaN"},
        {gearInPos(), "MasterStartDistance", "-1"},
        {gearInPos(), "SyncMode", "0"},
        {gearInPos(), "RatioNumerator", "3e9"},
        {combineAxes(), "GearRatioDenominatorM1", "0"},
        {combineAxes(), "rampInVelocity", "101"},
        {combineAxes(), "GearRatioNumeratorM2", "NaN"},
        {camIn(), "SlaveScaling", "Inf"},
        {camIn(), "MasterScaling", "-Inf"},
        {camIn(), "MasterOffset", "NaN"},
        {camIn(), "StartMode", "0"},
        {camIn(), "rampInVelocity", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << ' ' << c.param << ' ' << c.text);
        Rig rig(2.5);
        rig.runAt(rig.master, 0, 40);
        // The bound variant is needed, because its settings are parameters that can be edited
        // while the model runs. The start at 0.3 succeeds, and the edit comes at 2 s, when the
        // slave is following.
        rig.coupleAt(0.3, bound(c.block));
        rig.model.setParam(2, "coupling", c.param, c.text);
        const Log log = rig.model.run();
        EXPECT_EQ(firstEqual(couplingStatus(log, c.block).errorId, -700), 2000U);
        EXPECT_EQ(couplingStatus(log, c.block).busy[2000], 0);
        EXPECT_EQ(log["slave:5"].back(), Continuous);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

// As at the start, a limit of 0 is the slave's own.
TEST(Coupling, TakesALimitThatIsEditedToZeroInTheRun) {
    for (const char* param : {"Acceleration", "Deceleration", "Jerk"}) {
        for (const CouplingBlock& block : {gearIn(), gearInPos()}) {
            SCOPED_TRACE(testing::Message() << block << ' ' << param);
            Rig rig(1);
            rig.runAt(rig.master, 0, 40);
            rig.coupleAt(0.3, bound(block));
            // The edit comes 0.02 s after the start. With an acceleration of at most 500 the slave
            // has gained no more than 10 of its 20 by then, so the new limit acts while it is
            // still speeding up.
            rig.model.setParam(0.32, "coupling", param, "0");
            const Log log = rig.model.run();
            EXPECT_EQ(countSet(couplingStatus(log, block).errorId), 0U);
            EXPECT_EQ(couplingStatus(log, block).busy.back(), 1);
            EXPECT_TRUE(couplingStatus(log, block).done.back());
        }
    }
}

TEST(Coupling, FailsOnALawSoFarAwayThatRoundingWouldMoveTheSlave) {
    // Doubles near 1e300 are spaced far wider than the slave's whole travel, so the difference
    // between the law and the slave would lose the position 3 altogether.
    for (const CouplingBlock& block : {gearInPos({{"MasterSyncPosition", 1e300}}), camIn({{"SlaveOffset", 1e300}})}) {
        Rig rig(1, startingAt(3));
        rig.couple(block, 1);
        const Log log = rig.model.run();
        EXPECT_EQ(couplingStatus(log, block).errorId.back(), -700) << block;
        EXPECT_EQ(log["slave:1"].back(), 3) << block;
    }
}

TEST(Coupling, StopsASlaveThatWouldJumpFromWhereItIs) {
    // The master stands still, so the law stays put while the slave runs on from 7 at 30. With no
    // ramp the whole difference would have to be covered in one step.
    const Params noRamp = {{"rampInVelocity", 0}};
    for (const auto& [block, message] : {std::pair{combineAxes(noRamp), "CombineAxis: slve-osa nenavazuje(time=0.5"},
                                         std::pair{camIn(noRamp), "CamIn: vacka nenavazuje(time=0.5"}}) {
        SCOPED_TRACE(block);
        Rig rig(1, startingAt(7));
        rig.runAt(rig.slave, 0, 30);
        rig.model.add("nudge", "MC_MoveSuperimposed", {rig.slave, rig.model.from(0.2), 50, 10, 100, 100});
        rig.coupleAt(0.5, block);
        const Log log = rig.model.run();
        EXPECT_TRUE(log.printed(message)) << log.console;
        EXPECT_EQ(firstEqual(couplingStatus(log, block).errorId, -707), 500U);
        EXPECT_EQ(countSet(couplingStatus(log, block).busy), 0U);
        EXPECT_EQ(log["slave:6"].back(), -707);
        EXPECT_EQ(log["slave:5"].back(), ErrorStop);
        EXPECT_EQ(log["slave:2"].back(), 0);
        EXPECT_TRUE(slaveIsSound(log, {.acceleration = 1000}));
    }
}

TEST(Coupling, OverwritesTheTorqueOfTheCommandThatItDisplaces) {
    Rig rig(1);
    rig.model.add("torque", "MC_TorqueControl", {rig.slave, 1, 5, 100, 10, 100, 100, 0, 1, Aborting},
                  {{"TorqueDivisor", 1}});
    rig.coupleAt(0.5, gearIn());
    const Column torque = rig.model.run()["slave:4"];
    // The torque command still shows in step 500, where the coupling starts. From 501 on the
    // coupling must have written 0, or the axis would go on showing the old torque.
    EXPECT_GT(torque[500], 1);
    EXPECT_EQ(firstSet(torque, 501), kNever);
}

// A coupling leaves its slave the means to have it write the slave's next set-point afresh for a follower that runs
// first. Once the coupling's model has ended, nothing of that is left in the slave's record.
TEST(Coupling, WhoseModelEndsLeavesNoRewriteOfItsSlaveBehind) {
    Model living(1);
    living.add("runs", "MC_MoveVelocity", {addAxis(living, "first"), 1, 20, 100, 100, 0, 1, 1});
    addAxis(living, "middle");
    const std::shared_ptr<host::Simulation> machine = living.started();
    host::step(*machine);
    const auto referenceOf = [&](const char* axis) { return *machine->blocksByName.at(axis)->outputPointers[0]; };
    // The gear runs in a model of its own and gets the axes as plain numbers through Constant
    // blocks. It can therefore end while the slave's record, which belongs to the first model,
    // lives on to be looked at.
    Model ending(1);
    const std::string master = ending.add("master", "Constant", {}, {{"Value", referenceOf("first")}});
    const std::string slave = ending.add("slave", "Constant", {}, {{"Value", referenceOf("middle")}});
    ending.add("gear", "MCK_GearIn", {master, slave, 1}, with(gearIn().settings, {{"RatioDenominator", 1}}));
    std::shared_ptr<host::Simulation> couplings = ending.started();
    for (int step = 0; step < 10; ++step) {
        host::step(*machine);
        host::step(*couplings);
    }
    const AxisRecord& middle = *axisOf(referenceOf("middle"));
    // Without this the checks below would pass even if the gear had not started.
    ASSERT_NE(middle.settlingLaw.coupling, nullptr) << "the gear does not drive the middle axis";
    // The reset ends the model with the gear in it. The other model must still be alive here,
    // because middle refers to a record in it.
    couplings.reset();
    EXPECT_EQ(middle.settlingLaw.coupling, nullptr);
    EXPECT_EQ(middle.settlingLaw.settle, nullptr);
}

}  // namespace
}  // namespace qor::test
