// The position, velocity and acceleration profiles.
#include <array>
#include <cmath>

#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {
namespace {

// A kind's number is how often its table has to be integrated to give a position.
const std::string kKinds[] = {"PositionProfile", "VelocityProfile", "AccelerationProfile"};

// The defaults form a valid position table, so a test names only the members it changes.
// Algorithms 1 and 3 take a time for each knot, 2 and 4 only the first and last time with equal
// intervals between. Algorithms 1 and 2 take a value for each knot, 3 and 4 six coefficients for
// each interval.
struct Profile {
    int kind = 0;
    double algorithm = 1;
    double intervals = 2;
    Row times = {0, 1, 2};
    Row values = {0, 0.25, 1};
    double timeScale = 1;
    double argumentScale = 1;
    double offset = 0;
    int mode = Aborting;
};

void addProfile(CommandRig& rig, const Profile& p, const Value& execute, const std::string& prefix = "MC_",
                const std::string& name = "profile") {
    rig.command(
        name, prefix + kKinds[p.kind], execute,
        {{"TimeScale", p.timeScale}, {"ArgumentScale", p.argumentScale}, {"Offset", p.offset}, {"BufferMode", p.mode}},
        {{"ProfileAlgorithm", p.algorithm}, {"IntervalCount", p.intervals}},
        {{"times", p.times}, {"values", p.values}});
}

// A table that samples a random quintic, and the profiled quantity that it stands for.
struct Sampled {
    Profile profile;
    // Kept apart from profile.times, which holds only the two ends when the algorithm is even.
    Row knots;
    // Coefficients of the position by rising power of the table's time, whatever the kind of the
    // profile.
    std::array<double, 6> quintic;

    double derivative(int order, double time) const {
        double sum = 0;
        // tgamma(n + 1) is n!, so the quotient is the factor that differentiating leaves: the
        // first derivative of the cubic term gets 3! / 2! = 3 and time squared. Powers below the
        // order vanish, so the loop starts at the order.
        for (int power = order; power < 6; ++power)
            sum += quintic[power] * std::tgamma(power + 1) / std::tgamma(power - order + 1) *
                   std::pow(time, power - order);
        return sum;
    }

    // The expected value of the unscaled table. Coefficients reproduce the quintic itself, so
    // algorithms 3 and 4 need no interpolation here. The others know only the values at the knots
    // and are interpolated independently of the block under test.
    double quantityAt(double time) const {
        if (profile.algorithm > 2)
            return derivative(profile.kind, time);
        const Row& y = profile.values;
        size_t i = 0;
        // A time exactly on an inner knot stays in the interval before it, which gives the same
        // value. The bound stops at the last interval, so knots[i + 1] exists even for a time that
        // rounding puts past the end.
        while (i + 2 < knots.size() && knots[i + 1] < time)
            ++i;
        const double h = knots[i + 1] - knots[i];
        const double u = (time - knots[i]) / h;
        // Velocities and accelerations are joined by straight lines; only positions need the cubic
        // below, which keeps the velocity continuous.
        if (profile.kind > 0)
            return std::lerp(y[i], y[i + 1], u);
        const auto secant = [&](size_t j) { return (y[j + 1] - y[j]) / (knots[j + 1] - knots[j]); };
        // The slope at a knot is the mean of the secants on both sides. At the ends both indices
        // are clamped to the same interval: with six values, knot 5 takes secant(4) twice and so
        // gets that secant itself.
        const auto slope = [&](size_t j) { return (secant(j ? j - 1 : 0) + secant(std::min(j, y.size() - 2))) / 2; };
        // Cubic Hermite interpolation: u = 0 gives y[i] and u = 1 gives y[i + 1]. The slopes are
        // multiplied by h because they are per unit of time, while u runs from 0 to 1.
        return (1 + 2 * u) * (1 - u) * (1 - u) * y[i] + u * (1 - u) * (1 - u) * h * slope(i) +
               u * u * (3 - 2 * u) * y[i + 1] + u * u * (u - 1) * h * slope(i + 1);
    }

    // Real time 0 is table time 0 and not the first knot, so a table that begins at a negative
    // time is entered partway. With a time scale of 1.5, the knot at 0.2 is reached at 0.3.
    double scaledAt(double realTime) const {
        return profile.argumentScale * quantityAt(realTime / profile.timeScale) + profile.offset;
    }
};

Sampled sampleQuintic(int kind, int algorithm, Dice& dice) {
    constexpr int kIntervals = 5;
    const bool listed = algorithm % 2 == 1;
    // The draws in a braced list are made from left to right, so the order of these members
    // decides which random number each one gets. The constant coefficient is 0, and the first knot
    // lies at or before time 0.
    Sampled table = {{kind,
                      1.0 * algorithm,
                      kIntervals,
                      {},
                      {},
                      dice.between(0.6, 1.5),
                      dice.between(0.5, 2),
                      dice.between(-0.1, 0.1)},
                     {dice.between(-0.15, 0)},
                     {0, dice.between(-0.1, 0.1), dice.between(-0.2, 0.2), dice.between(-3, 3), dice.between(-3, 3),
                      dice.between(-3, 3)}};
    // Even the shortest table ends after time 0: five intervals of 0.05 from -0.15 reach 0.1.
    for (int i = 0; i < kIntervals; ++i)
        table.knots.push_back(table.knots.back() + (listed ? dice.between(0.05, 0.15) : 0.1));
    table.profile.times = listed ? table.knots : Row{table.knots.front(), table.knots.back()};

    for (int i = 0; i <= kIntervals; ++i) {
        if (algorithm <= 2)
            table.profile.values.push_back(table.derivative(kind, table.knots[i]));
        // Coefficients describe the position for every kind, so the order here is the power alone,
        // without the kind. They are Taylor coefficients over an interval mapped to 0..1, hence
        // the factor h to the power: an acceleration of 4 and h = 0.1 give 4 / 2 * 0.01 = 0.02.
        // The last knot begins no interval, which leaves 5 * 6 values.
        for (int power = 0; algorithm > 2 && i < kIntervals && power < 6; ++power)
            table.profile.values.push_back(table.derivative(power, table.knots[i]) / std::tgamma(power + 1) *
                                           std::pow(table.knots[i + 1] - table.knots[i], power));
    }
    return table;
}

// The position in every step and the velocity at the end, by Simpson's rule.
std::pair<Column, double> integrated(const Sampled& table, size_t steps, double duration) {
    constexpr int kParts = 8;
    const int kind = table.profile.kind;
    const auto f = [&](double time) { return table.scaledAt(time); };
    // A one-sided difference of second order with a spacing of 1e-6. It looks only backwards
    // because the table has nothing beyond its end.
    const double endSlope = (3 * f(duration) - 4 * f(duration - 1e-6) + f(duration - 2e-6)) / 2e-6;
    // The velocity with which the axis coasts on is the slope of a position table, the last value
    // of a velocity table, or the integral gathered so far of an acceleration table.
    const auto endVelocity = [&](double velocity) { return kind == 0 ? endSlope : kind == 1 ? f(duration) : velocity; };
    Column positions = {0};
    double position = 0;
    double velocity = 0;
    for (size_t part = 0; positions.size() < steps; ++part) {
        // Both bounds are clamped to the end of the table, so a part that crosses it is shortened,
        // and later parts have h = 0 and add nothing.
        const double from = std::min(part * kStep / kParts, duration);
        const double to = std::min((part + 1) * kStep / kParts, duration);
        const double h = to - from;
        const double area = h / 6 * (f(from) + 4 * f(from + h / 2) + f(to));
        // An acceleration is integrated twice over the part: Simpson's rule on (h - s) * f(s) has
        // no term at the end, where h - s is 0, and leaves h * h / 6 * (f(from) + 2 * f(middle)).
        // This uses the velocity at the start of the part, so it must come before the velocity is
        // updated.
        position = kind == 0   ? f(to)
                   : kind == 1 ? position + area
                               : position + velocity * h + h * h / 6 * (f(from) + 2 * f(from + h / 2));
        velocity += area;
        // One sample is kept for each whole step. Within the table the last factor is exactly 0;
        // beyond it, the factor is the time since the end and adds the coasting way.
        if ((part + 1) % kParts == 0)
            positions.push_back(position + endVelocity(velocity) * ((part + 1) * kStep / kParts - to));
    }
    return {positions, endVelocity(velocity)};
}

TEST(Profile, FollowsTheInterpolatedAndIntegratedTableAndCoastsOn) {
    Dice dice;
    // Kind and algorithm repeat together after 12 rounds, so 36 rounds give each of the 12 pairs
    // three random tables.
    for (int round = 0; round < 36; ++round) {
        Sampled table = sampleQuintic(round % 3, round % 4 + 1, dice);
        // The axis starts at 0, and a position table has to start where the axis is. Velocity and
        // acceleration tables keep their random offset.
        if (table.profile.kind == 0)
            table.profile.offset -= table.scaledAt(0);
        const double duration = table.knots.back() * table.profile.timeScale;
        for (const std::string& prefix : kPrefixes) {
            SCOPED_TRACE(testing::Message() << prefix << " round " << round);
            // The extra 0.05 s shows the coasting after the end.
            CommandRig rig(duration + 0.05);
            addProfile(rig, table.profile, 1, prefix);
            const Trace trace = rig.run();

            const auto [positions, endVelocity] = integrated(table, trace.size(), duration);
            EXPECT_LT(largestDifference(trace.position, positions), 1e-7);
            EXPECT_NEAR(trace.velocity.back(), endVelocity, 1e-7);
            const size_t done = firstSet(trace.of("profile").done);
            // Done comes in the first step at or after the end. The 0.01 keeps rounding from
            // costing a step: 300.0000001 would otherwise become 301.
            EXPECT_EQ(done, static_cast<size_t>(std::ceil(duration / kStep - 0.01)));
            EXPECT_EQ(trace.state.back(), Continuous);
            // Only tables of coefficients are held to a jerk limit, as they sample one smooth
            // quintic. The interpolated ones may bend at a knot.
            EXPECT_TRUE(isSound(trace, {.jerk = table.profile.algorithm > 2 ? 5000.0 : 0, .begin = 1, .end = done}));
            EXPECT_EQ(trace.console, "");
        }
    }
}

TEST(Profile, RestsExactlyWhereATableEndsBetweenTwoSteps) {
    // One table ends on a step, one clearly between two steps, and two so close to step 200 that a
    // tolerance in the comparison of times decides which step ends them.
    for (const double duration : {0.2, 0.200009, 0.2004, 0.199995}) {
        CommandRig rig(0.3);
        addProfile(rig, {.kind = 1, .algorithm = 2, .times = {0, duration}, .values = {0, 40, 0}}, 1);
        const Trace trace = rig.run();
        // The velocity is a triangle with a peak of 40, so its area is 40 * duration / 2, also
        // when the end falls inside a step.
        EXPECT_NEAR(trace.position.back(), 20 * duration, 1e-12) << duration;
        EXPECT_EQ(trace.velocity.back(), 0);
        EXPECT_EQ(trace.state.back(), Standstill);
    }
}

TEST(Profile, RefusesBadTablesAndValues) {
    struct Case {
        Profile profile;
        int code;
        const char* message = "";
    };
    // Each row breaks the default table in one respect. The rows with 601 and 101 intervals bring
    // the matching 602 and 606 values, so only the number of intervals can be refused. In the last
    // two rows the first interval ends at position 1 with velocity 2, and the second starts at
    // position 2 or with velocity 3.
    const Case cases[] = {
        {{.algorithm = 5}, -700},
        {{.algorithm = 1.5}, -700},
        {{.intervals = 2.5}, -700},
        {{.intervals = 1e300}, -700},
        {{.algorithm = 2, .intervals = 601, .times = {0, 1}, .values = Row(602)}, -700},
        {{.algorithm = 4, .intervals = 101, .times = {0, 1}, .values = Row(606)}, -700},
        {{.times = {0, 1}, .values = {}}, -700},
        {{.times = {0.1, 1, 2}}, -700},
        {{.times = {-2, -1, 0}}, -700},
        {{.values = {0, kNaN, 1}}, -700},
        {{.timeScale = -1}, -700},
        {{.argumentScale = kInfinity}, -700},
        {{.offset = kNaN}, -700},
        {{.mode = 7}, -700},
        {{.intervals = 1, .times = {0, 1}, .values = {0, 1}}, -106},
        {{.times = {0, 0, 1}}, -106},
        {{.times = {0, 2, 1}}, -106, "invalid times array (times[1]=2.000000, times[2]=1.000000)\n"},
        {{.values = {0, 1}}, -213, "invalid values array (size=2, expected=3)\n"},
        {{.algorithm = 3, .values = {0, 0, 1, 0, 0, 0, 2, 2, 1, 0, 0, 0}},
         -700,
         "step in position (interval=0, pos1=1."},
        {{.algorithm = 3, .values = {0, 0, 1, 0, 0, 0, 1, 3, 1, 0, 0, 0}},
         -700,
         "step in velocity (interval=0, vel1=2."},
    };
    for (const Case& c : cases) {
        for (const std::string& prefix : kPrefixes) {
            SCOPED_TRACE(testing::Message() << prefix << " case " << &c - cases);
            CommandRig rig(0.01);
            addProfile(rig, c.profile, rig.from(0.005), prefix);
            const Trace trace = rig.run();
            EXPECT_TRUE(failsWith(trace.of("profile"), c.code, 5));
            // A case without a message also demands that nothing at all is printed.
            EXPECT_TRUE(*c.message ? trace.printed(c.message) : trace.console.empty()) << trace.console;
            EXPECT_TRUE(neverMoves(trace));
        }
    }
}

TEST(Profile, OnlyWarnsOfAStepInTheAcceleration) {
    CommandRig rig(2);
    // The first interval is u * u and the second 1 + 2 * u - u * u. Both have position 1 and
    // velocity 2 where they meet, and only the acceleration steps, from 2 to -2.
    addProfile(rig, {.algorithm = 3, .values = {0, 0, 1, 0, 0, 0, 1, 2, -1, 0, 0, 0}}, 1);
    const Trace trace = rig.run();
    EXPECT_EQ(trace.timesPrinted("step in acceleration (interval=0, acc1=2.000000, acc2=-2.000000)\n"), 1U);
    EXPECT_EQ(trace.of("profile").done.back(), 1);
    EXPECT_EQ(countSet(trace.of("profile").errorId), 0U);
}

TEST(Profile, HasDefaultsOnItsPortsOnly) {
    // A zero is refused as it stands by the MCK_ block, while the MC_ block takes it as unset and
    // uses the default.
    for (const Profile& profile : {Profile{.timeScale = 0}, Profile{.argumentScale = 0}, Profile{.mode = 0}}) {
        CommandRig rig(2);
        addProfile(rig, profile, 1, "MCK_", "bound");
        addProfile(rig, profile, 1);
        const Trace trace = rig.run();
        EXPECT_TRUE(failsWith(trace.of("bound"), -700, 0));
        // The refused block leaves the axis alone, so the second one runs the default table to its
        // end at 1.
        EXPECT_NEAR(trace.position.back(), 1, 1e-12);
    }
}

TEST(Profile, StopsTheAxisRatherThanJump) {
    CommandRig rig(0.3);
    rig.runAt("run", 0, 30);
    // The table starts at 29 while the axis runs at 30, and this gap of 1 is already refused.
    addProfile(rig, {.kind = 1, .values = {29, 20, 0}}, rig.from(0.1));
    const Trace trace = rig.run();
    EXPECT_TRUE(failsWith(trace.of("profile"), -707, 100));
    EXPECT_TRUE(trace.printed("MCprofile: profil nenavazuje(t=0.100000 sa=0.000000 va=30.000000 sp=0.000000 vp=29."));
    EXPECT_EQ(trace.errorId.back(), -707);
    EXPECT_EQ(trace.velocity.back(), 0);
    EXPECT_TRUE(isSound(trace, {.deceleration = 1000}));
}

TEST(Profile, QueuesBlendsAndHandsOn) {
    CommandRig rig(1.5);
    rig.moveBy("move", 0, 20, 60);
    // With BlendingNext the move ahead ends at the profile's first velocity, 30. The profile ends
    // at 20, and the brake's accelerations add up to -200 * 0.2 / 2 = -20, which brings the axis
    // to rest.
    addProfile(rig, {.kind = 1, .times = {0, 0.1, 0.2}, .values = {30, 50, 20}, .mode = BlendingNext}, rig.from(0.1));
    addProfile(rig, {.kind = 2, .times = {0, 0.1, 0.2}, .values = {0, -200, 0}, .mode = Buffered}, rig.during(0.1, 0.2),
               "MC_", "brake");
    const Trace trace = rig.run();

    const Status first = trace.of("profile");
    const size_t begin = firstSet(trace.of("move").done);
    // While the profile waits, from step 100 until the move is done, errorId shows -724 but error
    // stays unset, so this number is a notice and no failure.
    EXPECT_EQ(countSet(first.errorId), begin - 100);
    EXPECT_EQ(first.errorId[150], -724);
    EXPECT_EQ(countSet(first.error), 0U);
    EXPECT_EQ(firstSet(first.active), begin);
    // The brake's Execute falls at 0.2, before the move can be done, as 20 units at 60 take at
    // least 0.33 s. A queued command keeps its place all the same.
    EXPECT_EQ(firstSet(trace.of("brake").active), begin + 200);
    // The profile covers (30 + 50) / 2 * 0.1 + (50 + 20) / 2 * 0.1 = 7.5, and the brake averages
    // 10 over 0.2 s, which makes 2.
    EXPECT_NEAR(trace.position.back() - trace.position[begin], 7.5 + 2, 1e-6);
    EXPECT_EQ(trace.state.back(), Standstill);
    EXPECT_TRUE(isSound(trace));
}

// Queued second, a profile asks the move ahead to end with its own start acceleration, which may lie beyond what that
// move's limits allow. The move ends with what they allow.
TEST(Profile, AsksNoMoveForMoreAccelerationThanItMayHave) {
    for (const double jerk : {0.0, 5000.0}) {
        CommandRig rig(3, {{"MaxJerk", jerk}});
        rig.chain("first", "MC_MoveRelative", {1, 10, 50, 100, 100, 0, Aborting});
        rig.chain("second", "MC_MoveAdditive", {1, 10, 50, 100, 100, 0, Buffered});
        // The table starts with an acceleration of 40 / 0.1 = 400, four times the 100 that the
        // moves ahead are given. Its own way is 40 * 0.2 / 2 = 4.
        addProfile(rig, {.kind = 1, .times = {0, 0.1, 0.2}, .values = {0, 40, 0}, .mode = Buffered}, 1);
        const Trace trace = rig.run();
        EXPECT_EQ(trace.console, "") << jerk;
        EXPECT_EQ(trace.of("profile").done.back(), 1) << jerk;
        EXPECT_NEAR(trace.position.back(), 20 + 4, 1e-9) << jerk;
    }
}

TEST(Profile, ContinuesACoastAndShowsTheErrorOfItsAxis) {
    CommandRig rig(1);
    rig.coastAfter("coast", 10, 60);
    // From 0.4 on the velocity grows from 60 by 100 per second. It is 100 at step 800 and would be
    // 100.1 at step 801, where the profile fails.
    addProfile(rig, {.kind = 2, .values = {100, 100, 100}, .mode = Buffered}, rig.from(0.4));
    const Trace trace = rig.run();
    EXPECT_TRUE(failsWith(trace.of("profile"), -711, 801));
    EXPECT_TRUE(isSound(trace, {.end = 801}));
}

// Whether the axis stands still only with no acceleration and no torque, which would move it within the step.
testing::AssertionResult restsOnlyWithoutAcceleration(const Trace& trace) {
    for (size_t k = 1; k < trace.size(); ++k) {
        // A velocity of 0 in a single step may be a reversal, which does need an acceleration. It
        // counts as rest only if the step before had 0 too or the axis reports Standstill.
        const bool rests = trace.velocity[k] == 0 && (trace.velocity[k - 1] == 0 || trace.state[k] == int{Standstill});
        if (rests && (trace.acceleration[k] != 0 || trace.torque[k] != 0))
            return testing::AssertionFailure() << "step " << k << " rests with an acceleration of "
                                               << trace.acceleration[k] << " and a torque of " << trace.torque[k];
    }
    return testing::AssertionSuccess();
}

// Queued second, a profile has the move ahead end at rest with its own start acceleration. When an edit breaks its
// table before its turn, the move must not leave that acceleration standing, however late the profile fails. Until
// the move's slots hold its end it goes back to its own end velocity; later it keeps the junction's and ends at rest.
TEST(Profile, LeavesNoAccelerationStandingWhenItFailsBeforeItsTurn) {
    // Every call builds a fresh rig that behaves the same up to the edit, so the junction found in
    // a run without an edit also holds for the edited ones. A negative time means no edit.
    const auto rigWith = [](double editAt) {
        CommandRig rig(1.2, {{"MaxJerk", 10000}, {"TorquePerAcceleration", 0.5}});
        rig.moveBy("first", 0, 5);
        rig.command("move", "MCK_MoveContinuousRelative", 1,
                    {{"Distance", 20},
                     {"Velocity", 50},
                     {"Acceleration", 0},
                     {"Deceleration", 0},
                     {"Jerk", 0},
                     {"BufferMode", Buffered},
                     {"EndVelocity", -20}});
        // The profile starts at velocity 0 with an acceleration of -80 / 0.5 = -160, and this is
        // the acceleration with which the move ahead is asked to end.
        addProfile(rig, {.kind = 1, .times = {0, 0.5, 1}, .values = {0, -80, 0}, .mode = BlendingLow}, 1);
        if (editAt >= 0)
            rig.setParam(editAt, "profile", "times", "[0 1.2 1]");
        return rig;
    };
    const size_t junction = firstSet(rigWith(-1).run().of("profile").active);
    ASSERT_LT(junction, 1000U);
    for (size_t early = 0; early <= 12; ++early) {
        SCOPED_TRACE(testing::Message() << "the edit " << early << " steps before the junction");
        const Trace trace = rigWith((junction - early) * kStep).run();
        EXPECT_TRUE(failsWith(trace.of("profile"), -106, junction - early));
        EXPECT_EQ(trace.of("move").done.back(), 1);
        EXPECT_TRUE(restsOnlyWithoutAcceleration(trace));
        // The end that the move planned for the profile lies within the junction's step, where the velocity does not
        // follow the acceleration exactly.
        EXPECT_TRUE(isSound(trace, {.jerk = 10000, .begin = early <= 1 ? junction + 1 : junction - early}));
        if (early == 0) {  // the profile has taken the axis, and fails: the axis takes the acceleration back itself
            // Taking back 160 at a jerk of 10000 lasts 0.016 s and leaves a velocity of -1.28.
            // Removing that velocity takes another sqrt(2) * 0.016 s, together 38.6 steps, rounded
            // up to 39. The checks below leave the settling step itself open and look at its
            // neighbours.
            const size_t settled = junction + static_cast<size_t>(std::ceil(160 * (1 + std::sqrt(2)) / 10000 / kStep));
            EXPECT_NEAR(trace.position.back(), 20, 0.03);
            EXPECT_EQ(trace.state[settled - 1], Continuous);
            EXPECT_EQ(trace.state[settled + 1], Standstill);
        } else if (early <= 2) {
            EXPECT_NEAR(trace.position.back(), 20, 1e-9);
            EXPECT_EQ(trace.state.back(), Standstill);
        } else {
            EXPECT_NEAR(trace.velocity.back(), -20, 1e-9);
            EXPECT_EQ(trace.state.back(), Continuous);
        }
    }
}

// Listed before the move ahead, the profile takes the axis one step after the junction, where the axis rests with the
// acceleration that the profile asked for: that is no Standstill.
TEST(Profile, AJunctionAtRestWithAnAccelerationIsNoStandstill) {
    CommandRig rig(2, {{"MaxJerk", 10000}});
    rig.moveBy("first", 0, 5);
    // Execute rises at 0.01, when both moves have been commanded at 0, so the profile queues
    // behind them although its block comes before the second move's.
    addProfile(rig, {.kind = 1, .times = {0, 0.5, 1}, .values = {0, -80, 0}, .mode = BlendingLow}, rig.from(0.01));
    rig.moveBy("move", 0, 20, 50, Buffered);
    const Trace trace = rig.run();
    const size_t junction = firstSet(trace.of("profile").active);
    ASSERT_EQ(junction, firstSet(trace.of("move").done) + 1);
    EXPECT_EQ(trace.acceleration[junction - 1], -160);
    // Checked in every step and not just at the junction, as the state must not flicker to
    // Standstill while an acceleration remains.
    for (size_t k = 0; k < trace.size(); ++k)
        ASSERT_TRUE(trace.state[k] != int{Standstill} || trace.acceleration[k] == 0) << k;
    EXPECT_EQ(trace.of("profile").done.back(), 1);
}

// An edit is checked as a start checks the table. One that fails stops the command with the table's code, and the axis.
TEST(Profile, StopsTheAxisWhenAnEditBreaksItsTable) {
    struct Case {
        const char* param;
        const char* text;
        int code;
        const char* message = "";
    };
    const Case cases[] = {
        {"ProfileAlgorithm", "9", -720, "MCprofile: neplatny algoritmus profilu(t=0.100000 alg=9)"},
        {"IntervalCount", "500", -700},
        {"times", "[]", -700},
        {"values", "[0 NaN 1]", -700},
        {"times", "[0 2 1]", -106, "invalid times array (times[1]=2.000000, times[2]=1.000000)"},
        {"values", "[0 1]", -213, "invalid values array (size=2, expected=3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param << " := " << c.text);
        CommandRig rig(0.2);
        addProfile(rig, {}, 1);
        rig.setParam(0.1, "profile", c.param, c.text);
        const Trace trace = rig.run();
        EXPECT_TRUE(failsWith(trace.of("profile"), c.code, 100));
        // The axis reports -700 where the profile itself reports -720; with the other codes the
        // two agree.
        EXPECT_EQ(trace.errorId.back(), c.code == -720 ? -700 : c.code);
        EXPECT_EQ(trace.state.back(), ErrorStop);
        if (*c.message) {
            // The table stays broken after the edit, but the message must not be repeated in each
            // later step.
            EXPECT_EQ(trace.timesPrinted(c.message), 1U);
        }
        EXPECT_TRUE(isSound(trace, {.deceleration = 1000}));
    }
}

// Each step goes the way that its velocities make, as the trapezoid of a linear velocity is exact. Where an edit
// changes the velocity a little, the way may differ by what that change makes in a step.
testing::AssertionResult followsItsVelocity(const Trace& trace) {
    for (size_t k = 1; k < trace.size(); ++k) {
        const double way = trace.position[k] - trace.position[k - 1];
        const double expected = kStep * (trace.velocity[k] + trace.velocity[k - 1]) / 2;
        // If the velocity goes from 6 to 6.3 in a step, 0.00615 is expected and 0.0003 more or
        // less is allowed. With an unchanged velocity only 1e-9 remains.
        if (std::abs(way - expected) > kStep * std::abs(trace.velocity[k] - trace.velocity[k - 1]) + 1e-9)
            return testing::AssertionFailure() << "step " << k << " goes " << way << " instead of " << expected;
    }
    return testing::AssertionSuccess();
}

// An edit that passes changes the motion from where the axis is, and never its position.
TEST(Profile, FollowsAnEditedTableFromWhereTheAxisIs) {
    struct Case {
        Profile profile;
        const char* param;
        const char* text;
    };
    // The edits come at 0.3. In the first row the velocity goes there from 6 to 6.3, in the second
    // from 6 to about 5.77, and in the last the acceleration goes from 10 to 4.
    const Case cases[] = {
        {{.kind = 1, .times = {0, 0.5, 1}, .values = {0, 10, 0}}, "values", "[0 10.5 0]"},
        {{.kind = 1, .times = {0, 0.5, 1}, .values = {0, 10, 0}}, "times", "[0 0.52 1]"},
        {{.kind = 0, .times = {0, 0.5, 1}, .values = {0, 0, 1}}, "values", "[0 0 1.2]"},
        {{.kind = 2, .times = {0, 0.5, 1}, .values = {10, 10, -10}}, "values", "[10 0 -10]"},
    };
    for (const Case& c : cases) {
        for (const std::string& prefix : kPrefixes) {
            SCOPED_TRACE(testing::Message() << prefix << kKinds[c.profile.kind] << ' ' << c.param);
            CommandRig rig(1.2);
            addProfile(rig, c.profile, 1, prefix);
            rig.setParam(0.3, "profile", c.param, c.text);
            const Trace trace = rig.run();
            EXPECT_EQ(countSet(trace.of("profile").error), 0U);
            EXPECT_EQ(trace.of("profile").done.back(), 1);
            EXPECT_TRUE(followsItsVelocity(trace));
            // A change of velocity is bounded by an acceleration of 1000, which is 1 in a step.
            for (size_t k = 1; k < trace.size(); ++k)
                ASSERT_LE(std::abs(trace.velocity[k] - trace.velocity[k - 1]), 1000 * kStep + 1e-9) << k;
            EXPECT_TRUE(trace.console.empty()) << trace.console;
        }
    }
}

// A change of velocity that the axis could not follow in a step fails as the start of such a table would.
TEST(Profile, StopsTheAxisRatherThanJumpAtAnEdit) {
    CommandRig rig(0.5);
    addProfile(rig, {.kind = 1, .times = {0, 0.5, 1}, .values = {0, 10, 0}}, 1, "MCK_");
    // The offset is finite, so it passes the check of the values, and the edit fails only because
    // of the velocity that it asks for.
    rig.setParam(0.3, "profile", "Offset", "1e308");
    const Trace trace = rig.run();
    EXPECT_TRUE(failsWith(trace.of("profile"), -707, 300));
    EXPECT_EQ(trace.errorId.back(), -707);
    EXPECT_TRUE(isSound(trace, {.deceleration = 1000}));
    EXPECT_TRUE(trace.printed("MCprofile: profil nenavazuje(t=0.300000"));
}

// Without a check of the step the axis would stand still in every other one of its steps.
TEST(Profile, RefusesAStepOtherThanItsAxis) {
    for (const std::string& prefix : kPrefixes) {
        CommandRig rig(0.2);
        addProfile(rig, {.kind = 1}, 1, prefix);
        // The last block is the profile just added, so this line has to follow addProfile
        // directly.
        rig.blocks.back().sampleTime = 2 * kStep;
        const Trace trace = rig.run();
        EXPECT_TRUE(failsWith(trace.of("profile"), -723, 0)) << prefix;
        EXPECT_TRUE(neverMoves(trace));
    }
}

}  // namespace
}  // namespace qor::test
