// MC_CamIn.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tests/MC_MULTI/rig.hpp"

namespace qor::test {
namespace {

constexpr const char* kInSync = "coupling:2";
constexpr const char* kEndOfProfile = "coupling:8";
constexpr const char* kDeviation = "coupling:9";

constexpr double kCycle = 60;

// A polynomial in rising powers.
using Piece = Row;

double valueOf(const Piece& piece, double u, int derivative) {
    double sum = 0;
    for (int power = derivative; power < static_cast<int>(piece.size()); ++power) {
        const double factor = derivative == 0 ? 1 : derivative == 1 ? power : power * (power - 1);
        sum += factor * piece[power] * std::pow(u, power - derivative);
    }
    return sum;
}

Piece weightedSum(const std::vector<Piece>& basis, const Row& weights) {
    Piece sum(basis[0].size());
    for (size_t term = 0; term < basis.size(); ++term)
        for (size_t power = 0; power < sum.size(); ++power)
            sum[power] += weights[term] * basis[term][power];
    return sum;
}

// A periodic table along a sine, and the spline that it stands for, built from the Hermite basis functions.
struct Spline {
    explicit Spline(int type) : knots(type % 2 == 0 ? Row{0, 15, 30, 45, 60} : Row{0, 10, 27, 50, 60}) {
        constexpr double kRate = 2 * std::numbers::pi / kCycle;
        const auto sine = [&](size_t i) { return 4 * std::sin(kRate * knots[i]); };
        const auto slope = [&](size_t i) { return 4 * kRate * std::cos(kRate * knots[i]); };
        const auto chord = [&](size_t i) { return (sine(i + 1) - sine(i)) / (knots[i + 1] - knots[i]); };
        const auto meanChord = [&](size_t i) { return (chord(i > 0 ? i - 1 : 0) + chord(std::min<size_t>(i, 3))) / 2; };
        Row values;
        for (size_t i = 0; i < 4; ++i) {
            const double h = knots[i + 1] - knots[i];
            const double bend = -kRate * kRate * h * h;
            if (type <= 2) {
                pieces.push_back(weightedSum({{1, 0, -3, 2}, {0, 1, -2, 1}, {0, 0, 3, -2}, {0, 0, -1, 1}},
                                             {sine(i), h * meanChord(i), sine(i + 1), h * meanChord(i + 1)}));
                values.push_back(sine(i));
                continue;
            }
            pieces.push_back(weightedSum(
                {{1, 0, 0, -10, 15, -6},
                 {0, 1, 0, -6, 8, -3},
                 {0, 0, 0.5, -1.5, 1.5, -0.5},
                 {0, 0, 0, 10, -15, 6},
                 {0, 0, 0, -4, 7, -3},
                 {0, 0, 0, 0.5, -1, 0.5}},
                {sine(i), h * slope(i), bend * sine(i), sine(i + 1), h * slope(i + 1), bend * sine(i + 1)}));
            values.insert(values.end(), pieces.back().begin(), pieces.back().end());
        }
        if (type <= 2)
            values.push_back(0);
        table = {{"camType", type},
                 {"intervalCount", 4},
                 {"periodic", true},
                 {"mValues", type % 2 == 0 ? Row{0, kCycle} : knots},
                 {"sValues", values}};
    }

    double at(double x, int derivative = 0) const {
        x -= kCycle * std::floor(x / kCycle);
        const size_t i = std::upper_bound(knots.begin(), knots.end() - 1, x) - knots.begin() - 1;
        const double h = knots[i + 1] - knots[i];
        return valueOf(pieces[i], (x - knots[i]) / h, derivative) / std::pow(h, derivative);
    }

    Row knots;
    std::vector<Piece> pieces;
    Params table;
};

void expectSlaveOnSpline(int type, int startMode, bool jerkLimited) {
    constexpr double kMasterOffset = 1.2345, kSlaveOffset = -2, kMasterScaling = 0.7, kSlaveScaling = -1.5;
    constexpr size_t kStart = 300;
    const Spline spline(type);
    Rig rig(4, startingAt(3, {{"MaxJerk", jerkLimited ? 20000 : 0}}));
    rig.runAt(rig.master, 0, 23);
    rig.runAt(rig.master, 1.5, 33, 30);
    rig.coupleAt(0.3, camIn({{"MasterOffset", kMasterOffset},
                             {"SlaveOffset", kSlaveOffset},
                             {"MasterScaling", kMasterScaling},
                             {"SlaveScaling", kSlaveScaling},
                             {"StartMode", startMode},
                             {"rampInVelocity", 9}},
                            spline.table));
    const Log log = rig.model.run();
    const Motion master = motionOf(log, "master");
    const Motion slave = motionOf(log, "slave");

    const double masterOrigin = kMasterOffset + (startMode == 1 || startMode == 3 ? master.position[kStart] : 0);
    const double slaveOrigin = kSlaveOffset + (startMode == 2 || startMode == 3 ? 3 : 0);
    const auto cam = [&](size_t k, int derivative) {
        const double x = (master.position[k] - masterOrigin) / kMasterScaling;
        return kSlaveScaling * spline.at(x, derivative) / std::pow(kMasterScaling, derivative);
    };
    const double offset = 3 - slaveOrigin - cam(kStart, 0);
    const double velocityOffset = -cam(kStart, 1) * 23;
    const double accelerationOffset = jerkLimited ? -cam(kStart, 2) * 23 * 23 : 0;
    const double duration = std::max(std::abs(offset) / 9, std::abs(velocityOffset) / (500 * 9 / 100.0));
    EXPECT_EQ(firstSet(log[kInSync]), kStart + static_cast<size_t>(duration / kStep) + 1);

    for (size_t k = 0; k < log.size(); ++k) {
        const double target = kSlaveScaling * spline.at((master.position[k] - kMasterOffset) / kMasterScaling);
        ASSERT_NEAR(log[kDeviation][k], target + kSlaveOffset - slave.position[k], 1e-9) << k;
        if (k <= kStart)
            continue;
        const double u = std::min(1.0, static_cast<double>(k - kStart) * kStep / duration);
        const double ramp = hermiteOffset(offset, velocityOffset * duration, u, jerkLimited) +
                            accelerationOffset * std::pow(duration * u, 2) * std::pow(1 - u, 3) / 2;
        ASSERT_NEAR(slave.position[k], slaveOrigin + cam(k, 0) + ramp, 1e-8) << k;
        if (u < 1)
            continue;
        const double v = master.velocity[k];
        ASSERT_NEAR(slave.velocity[k], cam(k, 1) * v, 1e-8) << k;
        ASSERT_NEAR(slave.acceleration[k], cam(k, 2) * v * v + cam(k, 1) * master.acceleration[k], 1e-8) << k;
    }
    EXPECT_TRUE(slaveIsSound(log));
    EXPECT_FALSE(log.asserted()) << log.console;
}

TEST(CamIn, RampsOntoEveryKindOfTableInEveryStartMode) {
    for (const int type : {1, 2, 3, 4}) {
        for (const int startMode : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", StartMode " << startMode);
            expectSlaveOnSpline(type, startMode, (type + startMode) % 2 == 0);
        }
    }
}

TEST(CamIn, PulsesInTheStepsInWhichTheMasterEntersACycle) {
    for (const bool masterMovesFirst : {true, false}) {
        SCOPED_TRACE(masterMovesFirst);
        const CouplingBlock cam = camIn({}, Spline(4).table);
        Rig rig(5, {}, {modulo(kCycle)});
        if (!masterMovesFirst)
            rig.couple(cam, 1);
        rig.runAt(rig.master, 0, 41);
        if (masterMovesFirst)
            rig.couple(cam, 1);
        const Log log = rig.model.run();
        for (size_t k = 1; k < log.size(); ++k)
            ASSERT_EQ(log[kEndOfProfile][k], log["master:1"][k] < log["master:1"][k - 1]) << k;
        EXPECT_EQ(log.timesPrinted("cycle end"), 3U);
        EXPECT_TRUE(log.printed("): cycle end(i=3, cycle=2, x=180.0")) << log.console;
        EXPECT_TRUE(log.printed("CamIn: start(t=0.000000)\nCamIn: ramp-in(t=0.000000 rt=0.000000 r0=")) << log.console;
    }
}

// Reduced from random programs: a ramp-in as long as rampInVelocity asks (here 40 / (500 x 45 / 100) = 0.18 s) took
// up the slave's velocity gap at up to 4 times that share of its acceleration, 1.8 times its limit, and the axis
// stopped with -712. The ramp is lengthened until the slave keeps its limits on the law, also where the master then
// comes to rest or speeds up again, and the slave's jerk where it has one.
TEST(CamIn, RampsInWithinTheSlavesLimits) {
    struct Case {
        const char* what;
        double slaveJerk;
        double masterHalts;  // 0: the master runs on at 80
    };
    for (const Case& c : {Case{"a cubic ramp", 0, 0}, Case{"a quintic ramp", 20000, 0},
                          Case{"a cubic ramp while the master comes to rest", 0, 1.05},
                          Case{"a quintic ramp while the master speeds up again", 20000, 1.02}}) {
        SCOPED_TRACE(c.what);
        Rig rig(3, {{{"MaxJerk", c.slaveJerk}}}, {{{"MaxJerk", 20000}}});
        rig.runAt(rig.master, 0, 80, 400, 20000);
        if (c.masterHalts > 0)
            rig.runAt(rig.master, c.masterHalts, c.slaveJerk > 0 ? 95 : 10, 400, 20000);
        const CouplingBlock cam = camIn({{"StartMode", 3}, {"rampInVelocity", 45}});
        rig.coupleAt(1, cam);
        const Log log = rig.model.run();
        const Status status = couplingStatus(log, cam);
        EXPECT_EQ(firstEqual(log["slave:6"], -712), kNever);
        EXPECT_EQ(countSet(status.errorId), 0U);
        EXPECT_LT(firstSet(status.done), log.stepAt(2.9));
        EXPECT_TRUE(slaveIsSound(log, {.velocity = 100, .acceleration = 500, .jerk = c.slaveJerk}));
    }
}

// A slave at rest behind a master at 80 on the table x / 2: one polynomial from the slave's rest onto the law's 40
// runs on to about 60 (the way lost while it speeds up is made up at half the gap again, whatever the ramp's length),
// and the axis, which bears 45, stopped with -711 or -712. The ramp now comes up to the law's velocity first and
// makes up the way within the velocity that is left.
TEST(CamIn, RampsOntoALawNearTheSlavesVelocityWithoutRunningPastIt) {
    for (const double slaveJerk : {0.0, 20000.0}) {
        SCOPED_TRACE(slaveJerk);
        Rig rig(6, {{{"MaxVelocityAppl", 45}, {"MaxJerk", slaveJerk}}}, {{{"MaxJerk", 20000}}});
        rig.runAt(rig.master, 0, 80, 400, 20000);
        const CouplingBlock cam = camIn({{"StartMode", 3}, {"rampInVelocity", 40}});
        rig.coupleAt(1, cam);
        const Log log = rig.model.run();
        const Status status = couplingStatus(log, cam);
        EXPECT_EQ(firstSet(log["slave:6"]), kNever);
        EXPECT_EQ(countSet(status.errorId), 0U);
        EXPECT_LT(firstSet(status.done), log.stepAt(5));
        EXPECT_NEAR(log["slave:2"].back(), 40, 1e-9);
        EXPECT_TRUE(slaveIsSound(log, {.velocity = 45, .acceleration = 500, .jerk = slaveJerk}));
    }
}

// Reduced from random programs: a slave running at -191 is cammed onto a law at 32 that speeds up at 284 behind a
// master still speeding up. No ramp keeps the slave's acceleration if that of the master might turn at once, so the
// ramp kept the length first asked for, and the axis stopped with -712 within 0.05 s. It now takes a ramp that keeps
// the limits on the law as it stands.
TEST(CamIn, RampsInWithinTheSlavesLimitsBehindAMasterThatSpeedsUpHard) {
    const Params slaveLimits = {{"MaxVelocitySystem", 794},     {"MaxVelocityAppl", 396.694},
                                {"MaxAccelerationSystem", 998}, {"MaxAccelerationAppl", 498.906},
                                {"MaxDecelerationSystem", 998}, {"MaxDecelerationAppl", 498.906},
                                {"MaxJerk", 12700.116}};
    const Params masterLimits = {{"MaxVelocitySystem", 480},     {"MaxVelocityAppl", 239.508},
                                 {"MaxAccelerationSystem", 593}, {"MaxAccelerationAppl", 296.2},
                                 {"MaxDecelerationSystem", 593}, {"MaxDecelerationAppl", 296.2},
                                 {"MaxJerk", 7649.191}};
    Rig rig(3, {slaveLimits}, {masterLimits});
    rig.model.step = 0.002;
    rig.runAt(rig.master, 0, 44.044, 296.2, 7649.191);
    rig.runAt(rig.master, 0.613, -203.364, 296.2, 7649.191);
    rig.runAt(rig.slave, 0, -191.076, 498.906, 12700.116);
    const CouplingBlock cam = camIn({{"StartMode", 3}, {"rampInVelocity", 181.962}},
                                    {{"mValues", Row{-3000, 3000}}, {"sValues", Row{2873.3, 0, -2873.3}}});
    rig.coupleAt(0.895, cam);
    const Log log = rig.model.run();
    EXPECT_EQ(firstSet(log["slave:6"]), kNever);
    EXPECT_EQ(countSet(couplingStatus(log, cam).errorId), 0U);
    EXPECT_TRUE(slaveIsSound(log, {.velocity = 396.694, .acceleration = 498.906, .jerk = 12700.116}));
}

// A table that still curves at its end (a cubic through 0, 0 and 10 bends by -0.025 per square unit there): at 41 the
// slave's acceleration of -42 fell to 0 within one step as the coast began, twice its jerk of 20,000. It is now taken
// back within that jerk before the coast.
TEST(CamIn, TakesTheAccelerationBackWithinTheJerkWhereATableEndsOnACurve) {
    const CouplingBlock cam = camIn({}, {{"camType", 1}, {"mValues", Row{-20, 0, 20}}, {"sValues", Row{0, 0, 10}}});
    Rig rig(1.5, {{{"MaxJerk", 20000}}});
    rig.runAt(rig.master, 0, 41);
    rig.couple(cam, 1);
    const Log log = rig.model.run();
    const Status status = couplingStatus(log, cam);
    const Column& master = log["master:1"];
    size_t out = 0;
    while (out < log.size() && master[out] <= 20)
        ++out;
    ASSERT_LT(out, log.size());
    EXPECT_EQ(countSet(status.errorId), 0U);
    EXPECT_EQ(status.busy.back(), 0);
    EXPECT_TRUE(log.printed("CamIn: end(t="));
    EXPECT_LT(std::abs(log["slave:3"][out - 1]), 50);
    EXPECT_GT(std::abs(log["slave:3"][out - 1]), 30);
    EXPECT_EQ(log["slave:3"].back(), 0);
    EXPECT_TRUE(slaveIsSound(log, {.acceleration = 500, .jerk = 20000, .begin = out - 10}));
}

// A table that ends speeding the slave up (slope 0.8 and curvature 0.02: velocity 32.8 and acceleration 33.7 behind a
// master at 41) beside a velocity limit of 33: taken back at its jerk of 2,000, the acceleration would carry the
// slave on by 0.28, past that limit, and the axis stopped with -711. It is taken back harder where it must be.
TEST(CamIn, KeepsTheVelocityLimitWhileItTakesTheAccelerationBackAtATablesEnd) {
    const CouplingBlock cam = camIn(
        {}, {{"camType", 3}, {"mValues", Row{-20, 0, 20}}, {"sValues", Row{-10, 10, 0, 0, 0, 0, 0, 10, 0, 0, 4, -2}}});
    Rig rig(1, {{{"MaxJerk", 2000}, {"MaxVelocityAppl", 33}}});
    rig.runAt(rig.master, 0, 41);
    rig.couple(cam, 1);
    const Log log = rig.model.run();
    const Column& velocity = log["slave:2"];
    EXPECT_GT(*std::max_element(velocity.begin(), velocity.end()), 32.99);
    EXPECT_TRUE(slaveIsSound(log, {.velocity = 33, .acceleration = 500}));
    EXPECT_EQ(log["slave:6"].back(), 0);
    EXPECT_EQ(log["slave:5"].back(), Continuous);
    EXPECT_EQ(log["slave:3"].back(), 0);
}

// A master that fails while the table still bends the slave: its acceleration of about -40 fell to 0 within one step
// as the coast began, twice its jerk of 20,000. It is taken back within that jerk now, and the slave is released
// then, coasting. As before, Error stands beside Busy in the step of the failure only.
TEST(CamIn, TakesTheAccelerationBackWithinTheJerkWhenTheMasterFails) {
    struct Case {
        Drive master;
        int code;
    };
    for (const Case& c : {Case{{.fault = "failure:0"}, -703}, Case{{.positiveSwitch = "failure:0"}, -708}}) {
        SCOPED_TRACE(c.code);
        const CouplingBlock cam = camIn({}, {{"camType", 1}, {"mValues", Row{-20, 0, 20}}, {"sValues", Row{0, 0, 10}}});
        Rig rig(1, {{{"MaxJerk", 2000}}}, {.drive = c.master});
        rig.model.add("failure", "Steps", {}, {{"Times", 0.45}, {"Values", 1}});
        rig.runAt(rig.master, 0, 41);
        rig.couple(cam, 1);
        const Log log = rig.model.run();
        const Status status = couplingStatus(log, cam);
        const size_t failure = firstSet(status.error);
        ASSERT_EQ(failure, 450U);
        EXPECT_LT(log["slave:3"][failure], -5);
        EXPECT_EQ(firstEqual(status.busy, 0, failure), failure + 1);
        const size_t released = firstEqual(log["slave:3"], 0, failure);
        EXPECT_GT(released, failure + 1);
        EXPECT_TRUE(log.printed("CamIn: end(t="));
        EXPECT_EQ(status.errorId.back(), c.code);
        EXPECT_EQ(log["slave:5"].back(), Continuous);
        EXPECT_EQ(log["slave:6"].back(), 0);
        EXPECT_TRUE(slaveIsSound(log, {.acceleration = 500, .jerk = 2000, .begin = failure - 10}));
    }
}

// Past the end of a table that is not periodic the slave goes on along the end's slope (here the profile is x / 2
// throughout): the end value alone held it back within the step in which the master passed the end, by up to a step's
// way, and its velocity jumped twice.
TEST(CamIn, LetsTheSlaveCoastAtEitherEndOfATable) {
    for (const double velocity : {41, -41}) {
        for (const bool masterMovesFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << velocity << ' ' << masterMovesFirst);
            const CouplingBlock cam = camIn({}, {{"mValues", Row{-20, 20}}, {"sValues", Row{-10, 0, 10}}});
            Rig rig(1);
            if (!masterMovesFirst)
                rig.couple(cam, 1);
            rig.runAt(rig.master, 0, velocity);
            if (masterMovesFirst)
                rig.couple(cam, 1);
            const Log log = rig.model.run();
            const Status status = couplingStatus(log, cam);
            const Column& master = log["master:1"];
            size_t out = 0;
            while (out < log.size() && std::abs(master[out]) <= 20)
                ++out;
            ASSERT_LT(out, log.size());
            EXPECT_NEAR(log["slave:1"][out], master[out] / 2, 1e-9);
            EXPECT_EQ(firstEqual(status.busy, 0), masterMovesFirst ? out : out + 1);
            EXPECT_EQ(countSet(status.errorId), 0U);
            EXPECT_NEAR(log["slave:2"].back(), velocity / 2, 1e-9);
            EXPECT_TRUE(slaveIsSound(log, {.acceleration = 1e-6, .begin = out - 3}));
            EXPECT_TRUE(log.printed("CamIn: end(t="));
            EXPECT_FALSE(log.asserted()) << log.console;
        }
    }
}

TEST(CamIn, HandsTheSlaveOnAtOnceWhenTheMasterIsOutsideTheTable) {
    Rig rig(0.5, {}, startingAt(900));
    rig.couple(camIn(), 1);
    rig.moveTo("move", rig.slave, 0.1, 2, 30, Buffered);
    const Log log = rig.model.run();
    EXPECT_EQ(couplingStatus(log, camIn()).errorId[0], -701);
    EXPECT_EQ(countSet(couplingStatus(log, camIn()).busy), 0U);
    EXPECT_TRUE(statusOf(log, "move").done.back());
}

TEST(CamIn, CarriesRelativeOriginsAcrossWrapsWhileItWaits) {
    Rig rig(4, startingAt(28, modulo(30, 3)), startingAt(45, modulo(50, 3)));
    rig.runAt(rig.master, 0, 20);
    rig.model.add("move", "MC_MoveRelative", {rig.slave, 1, 8, 10, 200, 200});
    rig.coupleAt(0.1, camIn({{"StartMode", 3}, {"BufferMode", Buffered}}));
    const Log log = rig.model.run();
    EXPECT_NEAR(log["slave:1"].back() - log["slave:1"][100], (log["master:1"].back() - log["master:1"][100]) / 2, 1e-8);
    EXPECT_TRUE(slaveIsSound(log));
}

TEST(CamIn, LetsTheSlaveCoastWhileItsTableIsLostAndRampsOnWhenExecutedAgain) {
    for (const int startMode : {3, 4}) {
        SCOPED_TRACE(startMode);
        const CouplingBlock cam = camIn({{"StartMode", startMode}, {"rampInVelocity", 10}});
        Rig rig(2.5);
        rig.runAt(rig.master, 0, 40);
        rig.model.add("table", "MCK_CamTableSelect", {0, 0, rig.model.steps({0, 1.3, 1.31}, {1, 0, 1})}, cam.table);
        Inputs inputs = {rig.master, rig.slave, "table:6", rig.model.steps({0.3, 1.2, 1.4}, {1, 0, 1})};
        for (const Setting& setting : cam.settings)
            inputs.push_back(setting.value);
        rig.model.add("coupling", "MC_CamIn", inputs);
        rig.model.setParam(1, "table", "intervalCount", "1");
        rig.model.setParam(1.25, "table", "intervalCount", "2");
        const Log log = rig.model.run();
        const Status status = couplingStatus(log, cam);
        EXPECT_EQ(firstEqual(status.errorId, -720), 1000U);
        EXPECT_EQ(firstEqual(status.busy, 0, 300), 1000U);
        EXPECT_EQ(log["slave:5"][1300], Continuous);
        EXPECT_NEAR(log["slave:2"][1300], 20, 1e-9);
        EXPECT_EQ(firstSet(status.active, 1001), 1400U);
        EXPECT_EQ(firstEqual(status.errorId, -720, 1400), kNever);
        EXPECT_LT(largestSlip(log["slave:1"], log["master:1"], 0.5, firstSet(status.done)), 1e-8);
        EXPECT_TRUE(slaveIsSound(log));
    }
}

TEST(CamIn, FailsOnATableThatIsCutShortBeforeItsBlockHasSeenIt) {
    Rig rig(0.2);
    rig.model.add("table", "MCK_CamTableSelect", {0, 0, 1}, camTable(), 0.1);
    rig.model.add("coupling", "MC_CamIn", {rig.master, rig.slave, "table:6", 1});
    rig.model.setParam(0.05, "table", "sValues", "[]");
    const Log log = rig.model.run();
    EXPECT_EQ(firstEqual(couplingStatus(log, camIn()).errorId, -700), 50U);
    EXPECT_EQ(log["slave:5"][51], Standstill);
}

}  // namespace
}  // namespace qor::test
