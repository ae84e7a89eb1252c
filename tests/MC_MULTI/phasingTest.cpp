// MC_PhasingAbsolute and MC_PhasingRelative.
#include <cmath>

#include "tests/MC_MULTI/rig.hpp"

namespace qor::test {
namespace {

constexpr const char* kAbsolute = "MC_PhasingAbsolute";
constexpr const char* kRelative = "MC_PhasingRelative";

Status shiftStatus(const Log& log, const std::string& name) {
    return statusOf(log, name, 2);
}

// Geared one to one to a standing master, the slave's position is the phase. The gear comes first, and in every step
// it puts the slave on the phase's next set-point before the phasing runs, so a shift, or a halt of one, begins a step
// after its Execute.
Rig gearedRig(double stop) {
    Rig rig(stop);
    rig.couple(gearIn({{"RatioDenominator", 1}}), 1);
    return rig;
}

TEST(Phasing, MovesTheSlaveByTheGainOfItsCoupling) {
    for (const auto& [coupling, gain] :
         {std::pair{gearIn(), 0.5}, {gearInPos(), 0.5}, {combineAxes(), 1.0}, {camIn(), 0.5}}) {
        SCOPED_TRACE(coupling);
        Rig rig(3);
        rig.runAt(rig.master, 0, 40);
        rig.coupleAt(0.3, coupling);
        rig.shift("shift", kAbsolute, rig.model.from(2), {{"PhaseShift", -7}});
        const Log log = rig.model.run();
        EXPECT_NEAR(log["master:1"][3000] - log["master:1"][2000], 40, 1e-9);
        EXPECT_NEAR(log["slave:1"][3000] - log["slave:1"][2000], 20 - 7 * gain, 1e-9);
        EXPECT_TRUE(slaveIsSound(log));
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

// The master has no part in the shift, so a shift goes on while its reference is missing.
TEST(Phasing, RunsOnWhileItsMasterIsMissing) {
    Rig rig(2.5);
    rig.runAt(rig.master, 0, 40);
    rig.coupleAt(0.3, gearIn());
    const std::string other = addAxis(rig.model, "other");
    rig.model.add("shift", kRelative, {other, rig.slave, rig.model.from(0.5), 10, 20, 100, 100, 0, 1});
    rig.model.setParam(0.7, "other", "MaxJerk", "-1");  // an axis with invalid parameters publishes no reference
    rig.model.setParam(0.9, "other", "MaxJerk", "0");
    const Log log = rig.model.run();
    const Status shift = shiftStatus(log, "shift");
    EXPECT_EQ(shift.errorId[800], -720);
    EXPECT_EQ(firstEqual(shift.errorId, -720, 1000), kNever);
    EXPECT_EQ(firstSet(shift.done), firstEqual(shift.busy, 0, 900));
    EXPECT_LT(firstSet(shift.done), 1500U);
    EXPECT_NEAR((log["slave:1"][2400] - log["master:1"][2400] / 2) - (log["slave:1"][400] - log["master:1"][400] / 2),
                5, 1e-9);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST(Phasing, MayAccelerateHarderThanAGearThatIsStillOnItsWay) {
    const Params gentle = {{"Acceleration", 100}, {"Deceleration", 100}, {"Jerk", 2000}};
    for (const CouplingBlock& gear : {gearIn(gentle), gearInPos(gentle)}) {
        Rig rig(3);
        rig.runAt(rig.master, 0, 40);
        rig.coupleAt(0.3, gear);
        rig.shift("shift", kAbsolute, rig.model.from(0.31), {{"Acceleration", 400}});
        const Log log = rig.model.run();
        EXPECT_TRUE(couplingStatus(log, gear).done.back()) << gear;
        EXPECT_FALSE(log.asserted()) << log.console;
    }
}

TEST(Phasing, TakesTheShortestTime) {
    struct Case {
        Params changes;
        double shift, time;
    };
    const Case cases[] = {
        {{{"Deceleration", 80}}, 10.01, 10.01 / 20 + 0.1 + 0.125},
        {{}, -1.1, 2 * std::sqrt(1.1 / 100)},
        {{{"Jerk", 1000}}, 10.01, 10.01 / 20 + 0.2 + 0.1},
        {{{"Jerk", 3e7}}, 10.01, 10.01 / 20 + 0.2 + 100 / 3e7},  // ramps far shorter than a step
        {{{"Velocity", 0}, {"Acceleration", 0}, {"Deceleration", 0}}, 30.05, 30.05 / 100 + 0.2},
    };
    for (const Case& c : cases) {
        for (const char* type : {kAbsolute, kRelative, "MCK_PhasingAbsolute", "MCK_PhasingRelative"}) {
            SCOPED_TRACE(testing::Message() << type << ", case " << &c - cases);
            Params changes = c.changes;
            changes.push_back({"PhaseShift", c.shift});
            Rig rig = gearedRig(1.2);
            rig.shift("shift", type, rig.model.during(0.1, 0.15), changes);
            const Log log = rig.model.run();
            const Status status = shiftStatus(log, "shift");
            const size_t done = 101 + static_cast<size_t>(c.time / kStep) + 1;
            EXPECT_EQ(firstSet(status.done), done);
            EXPECT_EQ(countSet(status.done), 1U);
            EXPECT_EQ(countSet(status.active), done - 100);
            EXPECT_NEAR(log["slave:1"].back(), c.shift, 1e-9);
            EXPECT_EQ(log["slave:2"].back(), 0);
            EXPECT_EQ(log.console, "");
        }
    }
}

TEST(Phasing, ASecondShiftAbortsOrFollowsTheFirst) {
    struct Case {
        const char* type;
        Mode mode;
        double time, phase;
    };
    // At 0.5 s the first shift, which is done after 0.8 s, has come to 5.98.
    for (const Case& c : {Case{kAbsolute, Aborting, 0.5, -3}, Case{kRelative, Aborting, 0.5, 2.98},
                          Case{kAbsolute, Aborting, 0.799, -3}, Case{kAbsolute, Buffered, 0.5, -3},
                          Case{kRelative, Buffered, 0.5, 2.98}, Case{kRelative, Aborting, 1, 7}}) {
        SCOPED_TRACE(testing::Message() << c.type << ' ' << c.mode << ' ' << c.time);
        Rig rig = gearedRig(2.5);
        rig.shift("first", kAbsolute, rig.model.from(0.1), {});
        rig.shift("second", c.type, rig.model.during(c.time, c.time + 0.01),
                  {{"PhaseShift", -3}, {"BufferMode", c.mode}});
        const Log log = rig.model.run();
        const Status first = shiftStatus(log, "first");
        const Status second = shiftStatus(log, "second");
        const bool aborts = c.mode == Aborting && c.time < 0.8;
        EXPECT_EQ(firstSet(first.aborted), aborts ? log.stepAt(c.time) + 1 : kNever);
        EXPECT_EQ(first.done.back(), !aborts);
        EXPECT_EQ(firstSet(second.busy), log.stepAt(c.time));
        EXPECT_EQ(firstSet(second.active), c.mode == Buffered ? firstSet(first.done) : log.stepAt(c.time));
        EXPECT_EQ(countSet(second.done), 1U);
        EXPECT_NEAR(log["slave:1"].back(), c.phase, 1e-9);
        EXPECT_TRUE(slaveIsSound(log));
        EXPECT_EQ(log.console, "");
    }
}

// A shift that starts, or takes the phase over from another, goes on from where the gear has put the slave: the slave's
// acceleration changes no faster than the shifts' jerk.
TEST(Phasing, AShiftGoesOnFromWhereTheGearHasPutTheSlave) {
    Rig rig = gearedRig(2);
    rig.shift("first", kAbsolute, rig.model.from(0.1), {{"Jerk", 2000}});
    rig.shift("second", kAbsolute, rig.model.from(0.3), {{"PhaseShift", -3}, {"Jerk", 2000}});
    const Log log = rig.model.run();
    EXPECT_NEAR(log["slave:1"].back(), -3, 1e-9);
    EXPECT_TRUE(slaveIsSound(log, {.jerk = 2000}));
}

TEST(Phasing, IsDoneWithAWarningWhenThereIsNothingToDo) {
    Rig rig = gearedRig(0.2);
    rig.shift("shift", kAbsolute, rig.model.from(0.1), {{"PhaseShift", 0}});
    const Status status = shiftStatus(rig.model.run(), "shift");
    EXPECT_EQ(firstSet(status.done), 102U);
    EXPECT_EQ(status.errorId.back(), -1);
}

TEST(Phasing, SharesItsChannelWithSuperimposedMoves) {
    Rig rig = gearedRig(3);
    const auto nudge = [&](const char* name, double time) {
        rig.model.add(name, "MC_MoveSuperimposed", {rig.slave, rig.model.from(time), 2, 15, 100, 100});
    };
    nudge("before", 0.1);
    rig.shift("refused", kAbsolute, rig.model.from(0.2), {});
    rig.shift("waiting", kRelative, rig.model.from(0.2), {{"PhaseShift", 4}, {"BufferMode", Buffered}});
    nudge("underPhase", 1.2);
    rig.shift("back", kRelative, rig.model.from(1.5), {{"PhaseShift", -4}});
    nudge("after", 2.2);
    const Log log = rig.model.run();
    EXPECT_EQ(shiftStatus(log, "refused").errorId.back(), -703);
    EXPECT_NEAR(log["slave:1"][1400], 2 + 4, 1e-9);
    EXPECT_EQ(statusOf(log, "underPhase").errorId.back(), -703);
    EXPECT_NEAR(log["slave:1"].back(), 2 + 2, 1e-9);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST(Phasing, IsAbortedByAHaltOrAMove) {
    struct Case {
        const char* type;
        Row inputs;
        double position;
    };
    // At 0.5 s the phase is 5.98 and moves at 20. A halt of the slave brakes from there, a halt of the phase from a
    // step later.
    for (const Case& c : {Case{"MC_HaltSuperimposed", {200}, 7}, Case{"MC_Halt", {200}, 6.98},
                          Case{"MC_MoveAbsolute", {1, 30, 200, 200}, 1}}) {
        SCOPED_TRACE(c.type);
        Rig rig = gearedRig(1.5);
        rig.shift("shift", kAbsolute, rig.model.from(0.1), {});
        Inputs inputs = {rig.slave, rig.model.from(0.5)};
        inputs.insert(inputs.end(), c.inputs.begin(), c.inputs.end());
        rig.model.add("other", c.type, inputs);
        const Log log = rig.model.run();
        EXPECT_EQ(firstEqual(shiftStatus(log, "shift").errorId, -722), 501U);
        EXPECT_NEAR(log["slave:1"].back(), c.position, 1e-6);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

// A quintic table of s(x) = slope x + bend x^2 over [-range, range], in equal intervals.
Params curvedTable(double slope, double bend, double range, int intervals) {
    const double width = 2 * range / intervals;
    Row coefficients;
    for (int i = 0; i < intervals; ++i) {
        const double x = -range + i * width;
        for (const double c :
             {slope * x + bend * x * x, (slope + 2 * bend * x) * width, bend * width * width, 0.0, 0.0, 0.0})
            coefficients.push_back(c);
    }
    return {{"camType", 4}, {"intervalCount", intervals}, {"mValues", Row{-range, range}}, {"sValues", coefficients}};
}

// The offset is in master units and reaches the slave through the law: times the gear's ratio, or times the cam's
// slope where the slave stands. Over a curved cam its deceleration reaches the slave's jerk too, as 3 curvature x the
// speed at which the cam is passed x that deceleration; a halt that took only the slope passed the slave's jerk there.
// A halt of the offset keeps the slave within its limits while the master speeds up at its own, with the halt's values
// left to the axis.
TEST(Phasing, AHaltOfTheOffsetKeepsTheSlaveWithinItsLimitsUnderAnyLaw) {
    const Params slaveLimits = {{"MaxVelocitySystem", 800},
                                {"MaxVelocityAppl", 400},
                                {"MaxAccelerationSystem", 4000},
                                {"MaxAccelerationAppl", 2000},
                                {"MaxDecelerationSystem", 4000},
                                {"MaxDecelerationAppl", 2000},
                                {"MaxJerk", 40000}};
    struct Law {
        std::string name;
        CouplingBlock coupling;
        double shiftAcceleration;
        std::vector<double> haltTimes;
    };
    const std::vector<double> halts = {1.02, 1.08, 1.3, 1.6};
    const std::vector<double> earlyHalts = {1.02, 1.08, 1.3};
    const auto gear = [](double ratio) { return gearIn({{"RatioNumerator", 2 * ratio}, {"RatioDenominator", 2}}); };
    const auto cam = [](double bend) {
        return camIn({{"StartMode", 3}, {"rampInVelocity", 100}}, curvedTable(-2, bend, 400, 8));
    };
    for (const Law& law :
         {Law{"gear 2", gear(2.0), 300, halts}, Law{"gear -1", gear(-1.0), 300, halts},
          Law{"gear 1.5", gear(1.5), 300, halts}, Law{"cam bending down", cam(-0.004), 200, earlyHalts},
          Law{"cam bending up", cam(0.004), 200, earlyHalts}}) {
        for (const double haltAt : law.haltTimes) {
            SCOPED_TRACE(testing::Message() << law.name << ", halt at " << haltAt);
            Rig rig(2.5, {slaveLimits}, {{{"MaxJerk", 10000}}});
            rig.runAt(rig.master, 0, 40, 500, 10000);
            rig.coupleAt(0.3, law.coupling);
            rig.shift("shift", kRelative, rig.model.from(1),
                      {{"PhaseShift", 20}, {"Velocity", 30}, {"Acceleration", law.shiftAcceleration}, {"Jerk", 3000}});
            rig.model.add("halt", "MC_HaltSuperimposed", {rig.slave, rig.model.from(haltAt), 0, 0});
            rig.runAt(rig.master, haltAt, 90, 500, 10000);
            const Log log = rig.model.run();
            EXPECT_EQ(statusOf(log, "halt").done.back(), 1);
            EXPECT_TRUE(slaveIsSound(log, {.velocity = 400, .acceleration = 2000, .jerk = 40000}));
            EXPECT_EQ(firstEqual(log["slave:6"], -712), kNever);
        }
    }
}

// On a slave with a vast range, an offset far below its position tolerance still moves it by the ratio times the
// offset: dropped when its halt ends, it would make the slave jump.
TEST(Phasing, KeepsAHaltedOffsetBelowTheSlavesPositionTolerance) {
    const Params vastRange = {
        {"PositionMax", 2e6}, {"PositionMin", -2e6}, {"SWLimitPos", 1.8e6}, {"SWLimitNeg", -1.8e6}};
    Rig rig(2, {vastRange}, {vastRange});
    rig.runAt(rig.master, 0, 20);
    rig.coupleAt(0.3, gearIn({{"RatioNumerator", 3}, {"RatioDenominator", 1}}));
    rig.shift("shift", kRelative, rig.model.from(1), {{"PhaseShift", 10}});
    rig.model.add("halt", "MC_HaltSuperimposed", {rig.slave, rig.model.from(1.1), 0, 0});
    const Log log = rig.model.run();
    const size_t halted = firstSet(statusOf(log, "halt").done);
    ASSERT_LT(halted, 1300U);
    EXPECT_GT(largestSlip(log["slave:1"], log["master:1"], 3, 1000, halted), 0.5);  // the offset that is kept
    EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 3, halted), 1e-9);
    EXPECT_TRUE(slaveIsSound(log));
}

// A shift back to 0, and a halt that ends within rounding of 0, leave a remnant of rounding in the offset. Kept, it
// held the phase bit, and every superimposed move was refused with -703 for good; dropped, it moves the slave by far
// less than its tolerances register.
TEST(Phasing, DropsARemnantOfRoundingSoThatSuperimposedMovesAreTakenAgain) {
    for (const bool halted : {false, true}) {
        SCOPED_TRACE(halted);
        Rig rig = gearedRig(3);
        rig.shift("out", kRelative, rig.model.from(0.1), {{"PhaseShift", 0.7}, {"Jerk", 5000}});
        rig.shift("back", kAbsolute, rig.model.from(1), {{"PhaseShift", 0}, {"Jerk", 5000}});
        if (halted)
            rig.model.add("halt", "MC_HaltSuperimposed", {rig.slave, rig.model.from(2), 0, 0});
        rig.model.add("nudge", "MC_MoveSuperimposed", {rig.slave, rig.model.from(2.5), 2, 15, 100, 100});
        const Log log = rig.model.run();
        EXPECT_EQ(statusOf(log, "nudge").errorId.back(), 0);
        EXPECT_TRUE(statusOf(log, "nudge").done.back());
        EXPECT_TRUE(slaveIsSound(log));
    }
}

TEST(Phasing, PlansAgainOnRequestAndLeavesTheMainChannelAlone) {
    Rig rig = gearedRig(1.5);
    rig.shift("shift", kAbsolute, rig.model.from(0.1), {});
    rig.tamperAt(0.4, [](AxisRecord& slave) {
        slave.velocityFactor = 0.5;
        slave.axisFlags |= kReplanRequest;
    });
    rig.tamperAt(0.401, [](AxisRecord& slave) { slave.axisFlags &= ~kReplanRequest; });
    const Log log = rig.model.run();
    EXPECT_NEAR(log["slave:2"][400], 20, 1e-9);
    EXPECT_NEAR(log["slave:2"][600], 10, 1e-9);
    EXPECT_TRUE(shiftStatus(log, "shift").done.back());
    EXPECT_NEAR(log["slave:1"].back(), 10, 1e-9);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST(Phasing, GivesTheChannelBackWhenItsPlanningFails) {
    Rig rig = gearedRig(2.5);
    rig.shift("first", kAbsolute, rig.model.from(0.1), {});
    rig.shift("failing", "MCK_PhasingAbsolute", rig.model.from(0.2), {{"BufferMode", Buffered}});
    rig.model.setParam(0.3, "failing", "Acceleration", "NaN");
    rig.shift("last", kAbsolute, rig.model.from(1), {{"PhaseShift", 3}, {"BufferMode", Buffered}});
    const Log log = rig.model.run();
    EXPECT_EQ(shiftStatus(log, "failing").errorId.back(), -700);
    EXPECT_NEAR(log["slave:1"].back(), 3, 1e-9);
}

TEST(Phasing, RefusesInvalidSettings) {
    const std::pair<const char*, Setting> cases[] = {
        {kAbsolute, {"PhaseShift", kNaN}}, {kAbsolute, {"Velocity", -1}},
        {kAbsolute, {"Velocity", 101}},    {kRelative, {"Acceleration", 501}},
        {kRelative, {"Deceleration", -1}}, {kRelative, {"Jerk", -10}},
        {kRelative, {"Jerk", kInfinity}},  {kAbsolute, {"BufferMode", 0}},
        {kAbsolute, {"BufferMode", 3}},    {"MCK_PhasingAbsolute", {"BufferMode", 1.5}}};
    for (const auto& [type, setting] : cases) {
        SCOPED_TRACE(setting.name + " " + setting.value.toml);
        Rig rig = gearedRig(0.2);
        rig.shift("shift", type, rig.model.from(0.1), {setting});
        const Log log = rig.model.run();
        EXPECT_EQ(firstEqual(shiftStatus(log, "shift").errorId, -700), 100U);
        EXPECT_EQ(countSet(shiftStatus(log, "shift").busy), 0U);
        EXPECT_EQ(countSet(log["slave:1"]), 0U);
    }
    Rig rig(0.01);
    rig.model.add("shift", kAbsolute, {0, rig.slave, 1});
    EXPECT_EQ(shiftStatus(rig.model.run(), "shift").errorId.back(), -720);
}

}  // namespace
}  // namespace qor::test
