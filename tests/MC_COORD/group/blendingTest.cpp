// Commands that join in motion: corners, hand-overs and aborts.
#include <map>
#include <numbers>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

constexpr How kCorner = {.buffer = BlendsLow, .transition = CornerDistance, .parameter = 8};

// An axis's limits; a jerk of 0 is none.
// What an axis bears and no more, braking as speeding up; a jerk of 0 is none.
struct Bearing {
    double velocity;
    double acceleration;
    double jerk;
};

// A group of axes that bear each its own, under group limits of their own.
GroupSetup bearingEachItsOwn(GroupSetup setup, const std::vector<Bearing>& axes, const Bearing& group) {
    setup.groupChanges = {{"groupMaxVelocity", group.velocity},
                          {"groupMaxAcceleration", group.acceleration},
                          {"groupMaxJerk", group.jerk}};
    setup.axisChanges = {{"AxisKind", 0}};
    for (const Bearing& axis : axes)
        setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
    return setup;
}

// The axes' parameters, and what their differenced positions keep either way of changing speed.
std::pair<std::vector<Params>, std::vector<Bearing>> bearingApart(const std::vector<AxisBounds>& axes) {
    std::vector<Params> each;
    std::vector<Bearing> bounds;
    for (const AxisBounds& own : axes) {
        each.push_back(axesBearing(own));
        bounds.push_back({own.velocity, std::max(own.acceleration, own.deceleration), own.jerk});
    }
    return {each, bounds};
}

// The Aborting command `name` comes to rest at its end, and no axis passes what it bears on the way.
void expectEndsWithinEachAxis(const GroupLog& log, const std::vector<Bearing>& axes, const std::string& name) {
    expectEachAxisWithinItsOwn(log, axes);
    const size_t done = log.doneAt(name);
    ASSERT_NE(done, kNever) << name << " ends with " << log.codeOf(name);
    EXPECT_EQ(log.speed(done), 0);
}

double closestTo(const GroupLog& log, const Row& point) {
    return leastOf(0, log.size(), [&](size_t k) { return distance(log.position(k), point); });
}

// The speed at which a corner of this turn and distance peaks at the lines' acceleration, 200: 1.5 sin(turn/2) v²/d.
double fittingSpeed(double turn, double distance) {
    return std::sqrt(200 * distance / (1.5 * std::sin(turn / 2)));
}

// Between the first ramp and the last.
double lowestSpeed(const GroupLog& log, const std::string& last) {
    return leastOf(400, log.doneAt(last) - 400, [&](size_t k) { return log.speed(k); });
}

TEST(GroupCorner, PassesAtTheDistanceOrDeviationAskedFor) {
    for (const double turn : {0.5, 1.57, 2.4}) {
        for (const int transition : {CornerDistance, CornerDeviation}) {
            for (const bool relative : {false, true}) {
                SCOPED_TRACE(testing::Message() << turn << ' ' << transition << ' ' << relative);
                const Row leg = {40 * std::cos(turn), 40 * std::sin(turn)};
                const Row target = {40 + leg[0], leg[1]};
                const double parameter = transition == CornerDistance ? 8 : 1.5;
                GroupModel model(2.2);
                model.line("first", 1, {40, 0}, {.jerk = relative ? 4000.0 : 0});
                model.line(
                    "second", 1, relative ? leg : target,
                    {.buffer = BlendsLow, .transition = transition, .parameter = parameter, .relative = relative});
                const GroupLog log = model.run();
                EXPECT_TRUE(runsSmoothly(log));
                ASSERT_TRUE(arrives(log, "second", target));
                const double deviation = transition == CornerDistance ? 3.0 / 8 * 8 * std::sin(turn / 2) : 1.5;
                const double distance = transition == CornerDistance ? 8 : 1.5 / (3.0 / 8 * std::sin(turn / 2));
                const double entry = std::min(50.0, fittingSpeed(turn, distance));
                EXPECT_NEAR(closestTo(log, {40, 0}), deviation, 50 * kStep);
                EXPECT_GT(lowestSpeed(log, "second"), 0.98 * entry * std::cos(turn / 2));
                EXPECT_LT(lowestSpeed(log, "second"), entry * std::cos(turn / 2) + 0.01);
            }
        }
    }
}

// Passed as a kink at speed, a turn of a few degrees would make the velocity jump by v times the turn in one step.
TEST(GroupCorner, ASlightTurnIsTakenRound) {
    for (const double turn : {0.001, 0.05, 0.13}) {
        for (const int transition : {CornerDistance, CornerDeviation}) {
            SCOPED_TRACE(testing::Message() << turn << ' ' << transition);
            const Row target = {40 + 40 * std::cos(turn), 40 * std::sin(turn)};
            GroupModel model(2.2);
            model.line("first", 1, {40, 0}, {.velocity = 100});
            model.line("second", 1, target,
                       {.velocity = 100, .buffer = BlendsNext, .transition = transition, .parameter = 2});
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log));
            EXPECT_TRUE(arrives(log, "second", target));
        }
    }
}

TEST(GroupCorner, StraightOnTheJunctionIsPassedAtTheBlendVelocity) {
    const std::pair<int, double> cases[] = {
        {BlendsLow, 30}, {BlendsHigh, 60}, {BlendsPrevious, 60}, {BlendsNext, 30}, {Queues, 0}};
    for (const auto& [buffer, velocity] : cases) {
        GroupModel model(2.5);
        model.line("first", 1, {18, 24}, {.velocity = 60});
        model.line("second", model.from(0.1), {18, 24},
                   {.velocity = 30, .buffer = buffer, .transition = CornerDeviation, .parameter = 1, .relative = true});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log)) << buffer;
        EXPECT_TRUE(arrives(log, "second", {36, 48})) << buffer;
        EXPECT_NEAR(log.speed(log.doneAt("first")), velocity, 1e-6) << buffer;
        EXPECT_LT(strayFromSegment(log, {0, 0}, {36, 48}), 1e-9);
    }
}

// sin(45°) 50 (1.5 × 50) / (0.98 × 200), and two steps of slack at 50: the corner keeps the lines' acceleration at
// the blend velocity.
TEST(GroupCorner, OneThatDoesNotFitIsMadeAsTightAsTheAccelerationAllows) {
    GroupModel model(2.2);
    model.line("first", 1, {40, 0});
    model.line("second", 1, {40, 40}, {.buffer = BlendsLow, .transition = CornerDistance, .parameter = 45});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(log.printed("BlendPoint revised: tmp=13.628829, len1=40.000000, vel=50.000000, c=200.000000\n"));
    EXPECT_GT(lowestSpeed(log, "second"), 0.999 * 50 * std::cos(std::numbers::pi / 4));
}

TEST(GroupCorner, OneThatCannotBeDrivenIsTakenAtRest) {
    const struct {
        const char* what;
        Row corner;
        Row target;
        double parameter;
        double jerk = 0;
    } cases[] = {
        {"a reversal", {30, 0}, {0, 1}, 5},
        {"no second leg", {30, 0}, {30, 0}, 5},
        {"no room to stop behind it", {30, 0}, {30, 4}, 3},
        {"no room to stop straight on", {30, 0}, {36, 0}, 0},
        {"no room to get up to speed", {7, 0}, {7, 30}, 6},
        {"nor without a run-up", {7, 0}, {7, 30}, 6, 4000},
        {"the blend point is the start", {5, 0}, {5, 30}, 5},
        {"a corner within the distance floor", {30, 0}, {30, 30}, 5e-5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupModel model(2.0);
        model.line("first", 1, c.corner, {.jerk = c.jerk});
        model.line("second", 1, c.target,
                   {.buffer = BlendsLow, .transition = CornerDistance, .parameter = c.parameter});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log));
        EXPECT_TRUE(arrives(log, "first", c.corner));
        EXPECT_TRUE(arrives(log, "second", c.target));
        EXPECT_GE(leastOf(0, log.size(), [&](size_t k) { return log.position(k)[0]; }), -1e-9);
    }
}

// The corner's acceleration and jerk point along its bend, which lies across the lines where they turn slightly: an
// axis that the lines hardly load may take nearly all of it. Its jerk, 3 sin(turn/2) v³ / d² at its ends, grows fast
// as a corner that does not fit on its legs is made tight. Each of these drove an axis beyond its limits.
TEST(GroupCorner, KeepsTheLinesJerkAndEveryAxissLimits) {
    constexpr double kSlightTurn = 0.0808;
    const struct {
        const char* what;
        Row corner;
        Row target;
        How first;
        How second;
        Bounds across;         // the second axis's
        double keptSpeed = 1;  // the least on the corner: one that does not fit is widened to keep its blend velocity
    } cases[] = {
        {"a slight turn too long for its legs, jerk-limited",
         {23.4, 0},
         {23.4 + 40 * std::cos(kSlightTurn), 40 * std::sin(kSlightTurn)},
         {.velocity = 97, .acceleration = 400, .jerk = 8000},
         {.velocity = 97,
          .acceleration = 400,
          .jerk = 8000,
          .buffer = BlendsNext,
          .transition = CornerDistance,
          .parameter = 1000},
         {.velocity = 400, .acceleration = 4000, .jerk = 8000},
         0.999 * 97 * std::cos(kSlightTurn / 2)},
        {"a right angle at the distance asked for, jerk-limited",
         {40, 0},
         {40, 40},
         {.velocity = 100, .acceleration = 400, .jerk = 4000},
         {.velocity = 100,
          .acceleration = 400,
          .jerk = 4000,
          .buffer = BlendsLow,
          .transition = CornerDistance,
          .parameter = 5},
         {.velocity = 400, .acceleration = 4000, .jerk = 4000}},
        {"an axis that bears less acceleration than the lines",
         {40, 0},
         {40 + 30 * std::cos(0.5236), 30 * std::sin(0.5236)},
         {},
         {.buffer = BlendsLow, .transition = CornerDistance, .parameter = 4},
         {.velocity = 400, .acceleration = 120}},
        {"an axis that bears less jerk than the lines",
         {40, 0},
         {40 + 30 * std::cos(0.5236), 30 * std::sin(0.5236)},
         {.jerk = 8000},
         {.jerk = 8000, .buffer = BlendsLow, .transition = CornerDeviation, .parameter = 0.3},
         {.velocity = 400, .acceleration = 4000, .jerk = 4000}},
        {"an axis that bears less than the blend velocity",
         {40, 0},
         {40 + 40 * std::cos(1.0472), 40 * std::sin(1.0472)},
         {.velocity = 100, .acceleration = 400},
         {.velocity = 40, .acceleration = 400, .buffer = BlendsHigh, .transition = CornerDistance, .parameter = 20},
         {.velocity = 60, .acceleration = 4000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bounds along = {.velocity = 400, .acceleration = 4000, .jerk = c.first.jerk > 0 ? 8000.0 : 0.0};
        const Params alongAxis = axesBearing(along.velocity, along.acceleration, along.jerk);
        const Params acrossAxis = axesBearing(c.across.velocity, c.across.acceleration, c.across.jerk);
        GroupModel model(3.0, {.eachAxisChanges = {alongAxis, acrossAxis}});
        model.line("first", 1, c.corner, c.first);
        model.line("second", 1, c.target, c.second);
        const GroupLog log = model.run();
        const testing::AssertionResult arrived = arrives(log, "second", c.target);
        EXPECT_TRUE(arrived);
        if (!arrived)
            continue;
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever);
        EXPECT_TRUE(isSound(log.axes[0], along));
        EXPECT_TRUE(isSound(log.axes[1], c.across));
        EXPECT_GT(lowestSpeed(log, "second"), c.keptSpeed);
    }
}

TEST(GroupCorner, AFollowerThatArrivesLateBlendsIfItStillCan) {
    for (const double jerk : {0, 4000}) {
        for (int step = 600; step < 1120; step += 7) {
            GroupModel model(2.4);
            model.line("first", 1, {40, 0}, {.jerk = jerk});
            model.line("second", model.from(step * kStep), {40, 40}, kCorner);
            const GroupLog log = model.run();
            ASSERT_TRUE(runsSmoothly(log, 700)) << step;
            ASSERT_TRUE(arrives(log, "second", {40, 40})) << step;
            EXPECT_TRUE(step > 680 || lowestSpeed(log, "second") >
                                          0.98 * fittingSpeed(std::numbers::pi / 2, 8) * std::cos(std::numbers::pi / 4))
                << step;
        }
    }
}

TEST(GroupCorner, AFollowerBlendsAlsoIfItArrivesWhileTheQueueMovesUp) {
    for (int step = 315; step < 322; ++step) {
        GroupModel model(2.5);
        model.line("first", 1, {5, 0});
        model.line("second", 1, {5, 40});
        model.line("third", model.from(step * kStep), {45, 40}, kCorner);
        const GroupLog log = model.run();
        EXPECT_GT(log.speed(log.doneAt("second")), 0.98 * fittingSpeed(std::numbers::pi / 2, 8)) << step;
    }
}

// At 25 the first line hands its braking over to a share of the second line's limits, 25 / (25 + 50) of them, and the
// second runs up beside it with the rest: both ramps last 25 / (200 / 3) s, and their sum keeps the second's limits.
// The second starts where that braking ends, beyond the first target.
// An arc waits for the first motion to end, as it could not share them and keep its start.
TEST(GroupHandOver, TheFollowerStartsWhileTheFirstMoveRunsOut) {
    for (const int system : {Acs, Mcs, Pcs}) {
        for (const bool arc : {false, true}) {
            SCOPED_TRACE(testing::Message() << system << ' ' << arc);
            GroupModel model(3.0);
            const How how = {.system = system, .buffer = BlendsNext, .transition = HandOver, .parameter = 0.5};
            model.line("first", 1, {40, 0}, {.system = system});
            if (arc)
                model.arc("second", 1, {AboutCentre, {40, 20}, {40, 40}, 2}, how);
            else
                model.line("second", 1, {40, 40}, how);
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log));
            ASSERT_TRUE(arrives(log, "second", {40, 40}));
            const size_t handOver = firstSet(log.status("second").active);
            if (arc) {
                EXPECT_TRUE(arrives(log, "first", {40, 0}));
                continue;
            }
            const double speed = log.speed(handOver);
            EXPECT_NEAR(speed, 25, 200 * kStep);
            // The velocity runs straight from (speed, 0) to 50 towards the target, past a little over 20.
            EXPECT_GT(lowestSpeed(log, "second"), 21);
            EXPECT_NEAR(static_cast<double>(log.doneAt("first") - handOver), 375, 2);
            // Braking with a share of the limits, it passes beyond the first target.
            EXPECT_GT(largestOf(0, log.size(), [&](size_t k) { return log.position(k)[0]; }), 40.5);
        }
    }
}

// A low TransitionParameter hands over while the first line already takes back its braking at its jerk. Its rest
// then brakes at the least jerk that comes to rest, where a step in its acceleration would jump each axis's; the sum
// keeps the two lines' jerks together.
TEST(GroupHandOver, LateInTheFirstLinesBrakingKeepsTheJerk) {
    constexpr double kJerk = 8000;
    for (const double parameter : {0.02, 0.05, 0.1}) {
        for (const double turn : {0.0, 1.57}) {
            SCOPED_TRACE(testing::Message() << parameter << ' ' << turn);
            GroupModel model(2.5);
            const How how = {.velocity = 80, .acceleration = 400, .jerk = kJerk};
            model.line("first", 1, {40, 0}, how);
            How handOver = how;
            handOver.buffer = BlendsNext;
            handOver.transition = HandOver;
            handOver.parameter = parameter;
            const Row target = {40 + 30 * std::cos(turn), 30 * std::sin(turn)};
            model.line("second", 1, target, handOver);
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 400, 2 * kJerk));
            EXPECT_TRUE(arrives(log, "second", target));
        }
    }
}

// The old motion brakes along its own arc, so its turning v² k fades with its speed instead of falling away at once:
// a hand-over out of an arc keeps each axis's jerk, and comes in the first step below the speed that its
// TransitionParameter asks for, with or without a jerk limit on the axes.
TEST(GroupHandOver, OutOfAnArcKeepsEachAxisWithinItsJerk) {
    constexpr double kJerk = 8000;
    constexpr double kSpeedLostInAStep = 400 * kStep;
    const How how = {.velocity = 80, .acceleration = 400, .jerk = kJerk};
    for (const double turn : {0.0, 1.57, 3.14159}) {
        for (const double parameter : {0.5, 0.9}) {
            for (const double axisJerk : {0.0, kJerk}) {
                SCOPED_TRACE(testing::Message() << turn << ' ' << parameter << ' ' << axisJerk);
                GroupModel model(3.0, {.axisChanges = {{"MaxJerk", axisJerk}}});
                model.arc("first", 1, {AboutCentre, {20, 0}, {40, 0}, 1}, how);
                How handOver = how;
                handOver.buffer = BlendsNext;
                handOver.transition = HandOver;
                handOver.parameter = parameter;
                const Row target = {40 + 30 * std::sin(turn), -30 * std::cos(turn)};  // the arc ends heading along -y
                model.line("second", 1, target, handOver);
                const GroupLog log = model.run();
                EXPECT_TRUE(runsSmoothly(log, 400, axisJerk));
                EXPECT_TRUE(arrives(log, "second", target));
                const double handOverSpeed = log.speed(firstSet(log.status("second").active));
                EXPECT_NEAR(handOverSpeed, how.velocity * parameter, kSpeedLostInAStep);
            }
        }
    }
}

// Out of an arc whose further coordinates go four to seven times as far as the arc, the line runs up while the arc
// brakes beneath it. The braking runs in the arc's measure of its way, not in that of all the coordinates, which is as
// much longer as they go further; and where the line carries an axis through rest while the braking still pushes it,
// that axis bears only the lower of its acceleration and deceleration, which the arc alone did not need to keep to.
TEST(GroupHandOver, OutOfAnArcWhoseFurtherCoordinatesGoFurtherKeepsEachAxis) {
    const struct {
        const char* what;
        std::vector<AxisBounds> own;
        Params group;
        Arc arc;
        How arcHow;
        Row target;
        How lineHow;
    } cases[] = {
        {"the fourth axis carried through rest (acceleration 1128, deceleration 1385)",
         {{124.9, 1196.1, 1198.0, 0},
          {142.0, 1362.8, 1466.1, 0},
          {108.8, 1221.9, 1395.3, 21140},
          {120.8, 1128.2, 1384.9, 0},
          {132.0, 1380.1, 1443.7, 29202}},
         {{"groupMaxVelocity", 108.8}, {"groupMaxAcceleration", 1128.2}},
         {AboutCentre, {-29.59928, 0}, {-34.633366, -29.168054, -198.568, -201.933, 153.985}},
         {.velocity = 84.76, .acceleration = 494.08},
         {-43.589, -42.883, -221.286, -138.130, 123.691},
         {.velocity = 43.78,
          .acceleration = 885.07,
          .buffer = BlendsHigh,
          .transition = HandOver,
          .parameter = 0.6588}},
        {"jerk-limited, six axes",
         {{135.0, 1337.2, 1545.1, 11482},
          {106.9, 1203.8, 1308.9, 12347},
          {144.3, 945.6, 1126.5, 26473},
          {108.2, 1121.2, 1146.9, 16311},
          {116.7, 962.5, 1081.2, 9602},
          {119.7, 975.9, 1120.2, 24933}},
         {{"groupMaxVelocity", 106.9}, {"groupMaxAcceleration", 945.6}, {"groupMaxJerk", 9602}},
         {AboutCentre,
          {-13.515334308445542, 0},
          {-11.153755373570402, -13.307411709397105, -96.642, 32.158, -74.950, -48.936}},
         {.velocity = 67.03, .acceleration = 727.16, .jerk = 7240.5},
         {-4.206, -52.217, -198.583, -69.713, 75.743, -148.271},
         {.velocity = 48.04,
          .acceleration = 645.44,
          .jerk = 5367.9,
          .buffer = BlendsHigh,
          .transition = HandOver,
          .parameter = 0.9125}},
        // Without a jerk limit the line turns the fourth axis back (acceleration 1450, deceleration 1676) while the
        // arc's braking still drives it on: the two share only the lower of the two.
        {"no jerk limit, the fourth axis turned back",
         {{122.84, 1003.66, 1142.0, 0},
          {150.22, 1164.58, 1372.96, 0},
          {158.32, 1395.79, 1564.08, 0},
          {116.32, 1450.27, 1676.43, 0}},
         {{"groupMaxVelocity", 116.32}, {"groupMaxAcceleration", 1003.66}},
         {AboutCentre, {-37.08274097766249, 0}, {-67.13707133025379, -21.722497680370868, -166.4322, 225.2631}},
         {.velocity = 59.2058, .acceleration = 856.0862},
         {-32.9922, 10.823, -329.4468, -43.3926},
         {.velocity = 97.4037,
          .acceleration = 641.5703,
          .buffer = BlendsLow,
          .transition = HandOver,
          .parameter = 0.6248}},
        // Every axis bears less deceleration than acceleration, so the lower of the two is the deceleration here.
        {"jerk-limited, each axis's deceleration the lower",
         {{112.43, 1309.65, 1211.13, 14391.06},
          {151.95, 1359.43, 1134.97, 15135.59},
          {93.08, 829.31, 731.13, 25282.97},
          {148.54, 871.56, 811.05, 18155.25}},
         {{"groupMaxVelocity", 93.08}, {"groupMaxAcceleration", 731.13}, {"groupMaxJerk", 14391.06}},
         {AboutCentre, {-28.89825948787337, 0}, {-13.817938405280072, -24.65143641807421, -100.6355, 72.5267}},
         {.velocity = 78.5572, .acceleration = 661.1903, .jerk = 4606.7957},
         {-46.2202, -61.4264, -115.7623, 86.4362},
         {.velocity = 74.3082,
          .acceleration = 552.1327,
          .jerk = 11101.1675,
          .buffer = BlendsLow,
          .transition = HandOver,
          .parameter = 0.5706}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupSetup setup = {.axes = static_cast<int>(c.own.size()), .nLinear = 2, .groupChanges = c.group};
        for (const AxisBounds& axis : c.own)
            setup.eachAxisChanges.push_back(axesBearing(axis));
        GroupModel model(6.0, setup);
        model.arc("arc", 1, c.arc, c.arcHow);
        model.line("line", 1, c.target, c.lineHow);
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
        for (size_t i = 0; i < log.axes.size(); ++i) {
            const AxisBounds& own = c.own[i];
            const Bounds bounds = {.velocity = own.velocity,
                                   .acceleration = own.acceleration,
                                   .deceleration = own.deceleration,
                                   .jerk = c.lineHow.jerk > 0 ? own.jerk : 0,
                                   .velocityTolerance = 5e-4};
            EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
        }
        EXPECT_TRUE(arrives(log, "line", c.target));
    }
}

// A hand-over that turns back adds no accelerations: the old braking and the new run-up point the same way.
TEST(GroupHandOver, TurningBackKeepsTheLimitsOfTheFollower) {
    for (const double turn : {0.0, 1.57, 2.36, 3.14159}) {
        for (const double parameter : {0.5, 0.9}) {
            for (const bool arc : {false, true}) {
                SCOPED_TRACE(testing::Message() << turn << ' ' << parameter << ' ' << arc);
                GroupModel model(3.0);
                const Row target = {40 + 30 * std::cos(turn), 30 * std::sin(turn)};
                if (arc)
                    model.arc("first", 1, {AboutCentre, {20, 0}, {40, 0}, 1}, {.acceleration = 400});
                else
                    model.line("first", 1, {40, 0}, {.acceleration = 400});
                model.line("second", 1, target, {.buffer = BlendsNext, .transition = HandOver, .parameter = parameter});
                const GroupLog log = model.run();
                EXPECT_TRUE(runsSmoothly(log, 400));
                EXPECT_TRUE(arrives(log, "second", target));
                EXPECT_LE(largestOf(0, log.size(), [&](size_t k) { return log.speed(k); }), 50 + 1e-6);
            }
        }
    }
}

TEST(GroupHandOver, ADirectMoveOutsideAcsNeitherTakesNorGivesOne) {
    GroupModel model(1.8);
    model.line("first", 1, {20, 0});
    model.direct("second", 1, {20, 20}, {.buffer = BlendsPrevious, .transition = HandOver, .parameter = 1});
    model.line("third", 1, {0, 20}, {.buffer = BlendsNext, .transition = HandOver, .parameter = 1});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 4000));
    EXPECT_TRUE(arrives(log, "first", {20, 0}));
    EXPECT_TRUE(arrives(log, "second", {20, 20}));
    EXPECT_TRUE(arrives(log, "third", {0, 20}));
}

// A line that takes over at once from a line that has only begun to speed up, a little further on and a few degrees
// off its way, on axes of which the last bears a tenth of the others' jerk. From where the braking beneath it comes to
// rest, its way asks more of that axis than the way from where it took over, for which its jerk was chosen: it comes
// down in proportion, and the sum keeps each axis within its jerk.
TEST(GroupHandOver, ALineFromWhereTheBrakingEndsKeepsEachAxisWithinItsJerk) {
    const std::vector<AxisBounds> axes = {{100, 1839, 1205, 57783}, {100, 1510, 1510, 38383}, {77, 1949, 1949, 5452}};
    GroupSetup setup = {
        .axes = 3,
        .nLinear = 3,
        .groupChanges = {{"groupMaxVelocity", 131.5}, {"groupMaxAcceleration", 1830}, {"groupMaxJerk", 46608}}};
    for (const AxisBounds& axis : axes)
        setup.eachAxisChanges.push_back(axesBearing(axis));
    GroupModel model(2.0, setup);
    model.line("first", model.from(0.01), {21.586, -11.680, 23.598},
               {.velocity = 37.5, .acceleration = 1830, .jerk = 7867});
    model.line("second", model.from(0.01), {22.147, -12.089, 24.177},
               {.velocity = 40.6,
                .acceleration = 1830,
                .jerk = 8517,
                .buffer = BlendsLow,
                .transition = HandOver,
                .parameter = 1000});
    const GroupLog log = model.run();
    for (size_t i = 0; i < axes.size(); ++i) {
        const Bounds bounds = {.velocity = axes[i].velocity,
                               .acceleration = axes[i].acceleration,
                               .deceleration = axes[i].deceleration,
                               .jerk = axes[i].jerk * (1 + 1e-5),
                               .velocityTolerance = 5e-4};
        EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
    }
    EXPECT_TRUE(arrives(log, "second", {22.147, -12.089, 24.177}));
}

TEST(GroupHandOver, ARefusedFollowerLetsTheFirstMoveEndOnItsTarget) {
    GroupModel model(1.0);
    model.line("first", 1, {20, 0});
    model.arc("refused", 1, {AboutCentre, {20, 1}, {20, 5}},
              {.buffer = BlendsLow, .transition = HandOver, .parameter = 0.5});
    model.line("behind", 1, {0, 0});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(arrives(log, "first", {20, 0}));
    EXPECT_TRUE(failsWith(log, "refused", -702));
    EXPECT_TRUE(failsWith(log, "behind", -702));
    EXPECT_EQ(log.groupState().back(), GroupStandby);
}

TEST(GroupAbort, ALineTakesOverInWhicheverStepWithoutAJump) {
    for (int step = 1; step < 760; step += step < 5 || step > 645 ? 1 : 37) {
        GroupModel model(2.0);
        model.line("old", 1, {20, 0});
        model.line("queued", 1, {20, 40});
        model.line("new", model.from(step * kStep), {5, -10}, {.system = Acs + step % 3, .buffer = Aborts});
        const GroupLog log = model.run();
        ASSERT_TRUE(runsSmoothly(log, 400)) << step;
        ASSERT_TRUE(arrives(log, "new", {5, -10})) << step;
        EXPECT_TRUE(failsWith(log, "queued", -722)) << step;
        EXPECT_TRUE(step > 650 || failsWith(log, "old", -722)) << step;
    }
}

// The axes can do no more than the path's speed. Whichever way the new line turns, the sum of its run-up and the old
// motion's braking keeps to that, and to the line's acceleration (and, with one, its jerk).
TEST(GroupAbort, ALineAtCruiseSpeedHandsOverWithinEveryLimit) {
    constexpr double kSpeed = 50;
    const GroupSetup atTheLimit = {.axisChanges = {{"MaxVelocityAppl", kSpeed}, {"MaxVelocitySystem", kSpeed}}};
    for (const double jerk : {0.0, 4000.0}) {
        for (const double degrees : {0, 10, 30, 60, 90, 120, 150, 170, 180}) {
            const double turn = degrees * std::numbers::pi / 180;
            for (const double length : {40.0, 14.0, 3.0}) {
                GroupModel model(3.0, atTheLimit);
                const How how = {.velocity = kSpeed, .acceleration = 200, .jerk = jerk};
                model.line("old", 1, {80, 0}, how);
                const Row way = {length * std::cos(turn), length * std::sin(turn)};
                How aborting = how;
                aborting.buffer = Aborts;
                aborting.relative = true;
                model.line("new", model.from(0.5), way, aborting);
                const GroupLog log = model.run();
                const std::string what = std::to_string(degrees) + " degrees, " + std::to_string(length) + " long";
                for (const Motion& axis : log.axes)
                    ASSERT_TRUE(isSound(axis, {.velocity = kSpeed, .acceleration = 200, .jerk = jerk})) << what;
                ASSERT_TRUE(runsSmoothly(log, 200, jerk)) << what;
                const Row from = log.position(501);
                EXPECT_TRUE(arrives(log, "new", {from[0] + way[0], from[1] + way[1]})) << what;
                EXPECT_LE(largestOf(0, log.size(), [&](size_t k) { return log.speed(k); }), kSpeed * (1 + 1e-9));
            }
        }
    }
}

// Each axis bears limits of its own, and a command's limits are only those that its own way leaves to the axes: x
// bears 400 and y 1000, so a line along y may ask 1000 of the path. The motion that it displaces still runs along x,
// and brakes beneath it within what x bears; so does one that a direct move or an arc displaces, below the group's
// acceleration where the axes bear less. A line that starts where that braking ends runs more along x than from where
// it took over, and keeps to what x bears of its new way.
TEST(GroupAbort, TheOldMotionBrakesWithinWhatEachAxisBearsAlongItsWay) {
    const auto bearing = [](double acceleration) {
        return Params{{"MaxAccelerationSystem", acceleration},
                      {"MaxAccelerationAppl", acceleration},
                      {"MaxDecelerationSystem", acceleration},
                      {"MaxDecelerationAppl", acceleration}};
    };
    const GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", 100}, {"groupMaxAcceleration", 2000}},
                              .axisChanges = {{"MaxVelocitySystem", 100}, {"MaxVelocityAppl", 100}},
                              .eachAxisChanges = {bearing(400), bearing(1000)}};
    enum class Second { AbortingLine, AbortingLineAcross, HandOverLine, AbortingDirect, AbortingArc };
    for (const Second second : {Second::AbortingLine, Second::AbortingLineAcross, Second::HandOverLine,
                                Second::AbortingDirect, Second::AbortingArc}) {
        for (const double jerk : {0.0, 40000.0}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(second) << ", jerk " << jerk);
            GroupModel model(3.0, setup);
            model.line("first", 1, {60, 0}, {.velocity = 100, .acceleration = 396, .jerk = jerk});
            const Row target = {40, 30};
            const How along = {.velocity = 100, .acceleration = 1000, .jerk = jerk, .buffer = Aborts};
            if (second == Second::AbortingLine)
                model.line("second", model.from(0.4), target, along);
            else if (second == Second::AbortingLineAcross)
                model.line("second", model.from(0.4), {0, 20},
                           {.velocity = 100, .acceleration = 990, .jerk = jerk, .buffer = Aborts, .relative = true});
            else if (second == Second::HandOverLine)
                model.line("second", 1, {60, 30},
                           {.velocity = 100,
                            .acceleration = 1000,
                            .jerk = jerk,
                            .buffer = BlendsNext,
                            .transition = HandOver,
                            .parameter = 0.9});
            else if (second == Second::AbortingDirect)
                model.direct("second", model.from(0.4), target, {.buffer = Aborts});
            else
                model.arc("second", model.from(0.4), {AboutCentre, {0, 15}, {0, 30}, 2},
                          {.velocity = 50, .acceleration = 396, .jerk = jerk, .buffer = Aborts, .relative = true});
            const GroupLog log = model.run();
            if (const size_t stop = firstEqual(log.groupState(), GroupErrorStop); stop != kNever) {
                ADD_FAILURE() << "the group stops on error " << log.groupError()[stop];
                continue;
            }
            for (size_t i = 0; i < log.axes.size(); ++i)
                EXPECT_TRUE(isSound(
                    log.axes[i], {.velocity = 100, .acceleration = i == 0 ? 400.0 : 1000.0, .velocityTolerance = 5e-4}))
                    << "axis " << i;
            if (second == Second::HandOverLine)
                EXPECT_TRUE(arrives(log, "second", {60, 30}));
            else if (second == Second::AbortingLineAcross)
                EXPECT_TRUE(arrives(log, "second", {log.position(401)[0], 20}));
            else if (second != Second::AbortingArc)
                EXPECT_TRUE(arrives(log, "second", target));
            else
                EXPECT_TRUE(arrives(log, "second", {log.position(401)[0], 30}));
        }
    }
}

TEST(GroupAbort, DoneWaitsUntilTheOldMotionHasComeBack) {
    GroupModel model(2.0);
    model.line("old", 1, {80, 0});
    model.line("new", model.from(0.5), {0, 0.1}, {.buffer = Aborts, .relative = true});
    model.line("other", model.from(0.5), {0, 0}, {.system = Acs});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 400));
    EXPECT_TRUE(arrives(log, "new", {log.position(501)[0], 0.1}));
    EXPECT_TRUE(arrives(log, "other", {0, 0}));
}

// At the very start and end of a jerk-limited move, the old motion's braking way is below the distance floor.
TEST(GroupAbort, AMoveWithNothingToDoEndsExactlyWhereItTookOver) {
    for (const int step : {1, 2, 3, 4, 5, 300, 743, 744, 745, 746, 747, 748, 749}) {
        GroupModel model(3.0);
        model.line("old", 1, {20, 0}, {.jerk = 2000});
        model.line("new", model.from(step * kStep), {0, 0}, {.jerk = 2000, .buffer = Aborts, .relative = true});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log)) << step;
        EXPECT_TRUE(arrives(log, "new", log.position(step + 1))) << step;
    }
}

TEST(GroupAbort, AnArcIsResolvedFromWhereItTookOver) {
    GroupModel model(3.0);
    model.line("old", 1, {80, 0});
    model.arc("new", model.from(0.5), {ThroughBorder, {30, 10}, {20, 20}}, {.buffer = Aborts});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 600));
    EXPECT_TRUE(arrives(log, "new", {20, 20}));
}

TEST(GroupAbort, ADirectMoveBrakesFirstAndAPathHasToBeginWhereThatEnds) {
    GroupModel model(2.0);
    model.line("old", 1, {80, 0});
    model.direct("direct", model.from(0.5), {0, 30}, {.buffer = Aborts});
    model.line("again", model.from(1.0), {0, 80});
    model.path("path", model.from(1.5), kBend, {.buffer = Aborts});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 4000));
    EXPECT_NEAR(largestMagnitude(log.axes[0].position), log.position(501)[0] + 50.0 * 50 / (2 * 400), 1e-9);
    EXPECT_TRUE(arrives(log, "direct", {0, 30}));
    EXPECT_TRUE(failsWith(log, "path", -707));
    EXPECT_EQ(log.groupState().back(), GroupStandby);
}

// Wherever the aborted line is, its own braking and the way back lie beneath the new command's target.
TEST(GroupAbort, ARelativeDirectMoveOrArcCountsFromWhereItTookOver) {
    const Arc quarter = {AboutCentre, {10, 0}, {10, 10}, 2};
    for (const double time : {0.1, 0.5}) {
        for (const int kind : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << time << ' ' << kind);
            GroupModel model(3.0);
            model.line("old", 1, {80, 0});
            const How how = {.system = kind == 1 ? Acs : Mcs, .buffer = Aborts, .relative = true};
            if (kind == 2)
                model.arc("new", model.from(time), quarter, how);
            else
                model.direct("new", model.from(time), {0, 10}, how);
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, kind == 2 ? 200 : 4000));  // a direct move runs at its axes' limits
            const Row& origin = log.position(static_cast<size_t>(time / kStep) + 1);
            EXPECT_TRUE(arrives(log, "new", {origin[0] + (kind == 2 ? 10 : 0), 10}));
        }
    }
}

// TransitionMode 10 asks an Aborting command to be planned from the present motion as it is. A line that goes on along
// the motion does so and keeps its speed for the first 0.1 s; a line that turns, a direct move or an arc would turn the
// velocity within a step, so they take over as any Aborting command does, and a relative target counts from where they
// took over.
TEST(GroupAbort, AMoveAskedToStartFromThePresentMotionTurnsNoAxisAtOnce) {
    enum class New { LineAlong, LineAcross, LineBack, Direct, Arc };
    constexpr int kPlannedAfresh = 10;
    const Arc quarter = {AboutCentre, {0, 10}, {10, 10}, 1};
    for (const double jerk : {0.0, 4000.0}) {
        for (const New kind : {New::LineAlong, New::LineAcross, New::LineBack, New::Direct, New::Arc}) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << ", new command " << static_cast<int>(kind));
            GroupModel model(3.0, {.axisChanges = {{"MaxJerk", jerk}}});
            model.line("old", 1, {80, 0}, {.jerk = jerk});
            const How how = {.jerk = jerk, .buffer = Aborts, .transition = kPlannedAfresh, .relative = true};
            const Row way = kind == New::LineAlong    ? Row{20, 0}
                            : kind == New::LineAcross ? Row{0, 20}
                            : kind == New::LineBack   ? Row{-20, 0}
                            : kind == New::Arc        ? Row{10, 10}
                                                      : Row{0, 10};
            if (kind == New::Arc)
                model.arc("new", model.from(0.5), quarter, how);
            else if (kind == New::Direct)
                model.direct("new", model.from(0.5), way, how);
            else
                model.line("new", model.from(0.5), way, how);
            const GroupLog log = model.run();
            const double acceleration = kind == New::Direct ? 4000 : 200;  // a direct move runs at its axes' limits
            ASSERT_TRUE(runsSmoothly(log, acceleration, jerk));
            const Row& origin = log.position(501);
            EXPECT_TRUE(arrives(log, "new", {origin[0] + way[0], origin[1] + way[1]}));
            if (kind == New::LineAlong) {
                const double slowest = leastOf(501, 601, [&](size_t k) { return log.speed(k); });
                EXPECT_GT(slowest, 50 * (1 - 1e-6)) << "the line along the motion keeps its speed";
            }
        }
    }
}

// The direct move speeds up at its axes' limits when the arc takes over; under the arc's low jerk the acceleration
// would carry the speed far beyond, so the way back drops the jerk, and comes no faster than the group went.
TEST(GroupAbort, TheWayBackOfAnArcIsNoFasterThanTheGroupWent) {
    GroupModel model(3.0);
    model.direct("old", 1, {80, 0});
    model.arc("new", model.from(0.01), {AboutCentre, {10, 0}, {10, 10}, 2},
              {.jerk = 500, .buffer = Aborts, .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 4000));
    // The speed that it took over at lies a step of the direct move's run-up beyond the one shown before.
    EXPECT_LE(largestOf(12, log.size(), [&](size_t k) { return log.speed(k); }), log.speed(11) + 4000 * kStep);
    EXPECT_TRUE(arrives(log, "new", {log.position(11)[0] + 10, 10}));
}

// Late in a direct move's hard braking, an Aborting arc whose own jerk is low brakes the old motion and comes back to
// where it took over. Taken back under the arc's jerk, the deceleration a would carry the speed v through rest and on
// to a²/2j - v the other way, faster than an axis bears: the braking comes to rest under the jerk that rest asks
// instead, up to the group's. Under a frame turned about z each axis takes its part of that through the frame: where y
// bears little, a run back that the product's own coordinates would bear still passes y's velocity.
TEST(GroupAbort, LateInAHardBrakingAnArcComesBackNoFasterThanEachAxisBears) {
    struct Case {
        int system;
        double yVelocity;
        double arcJerk;
        double at;  // s
    };
    const Case cases[] = {{Pcs, 114.4, 940, 0.4}, {Pcs, 114.4, 940, 0.422}, {Pcs, 114.4, 940, 0.44},
                          {Mcs, 114.4, 940, 0.4}, {Mcs, 114.4, 940, 0.422}, {Mcs, 114.4, 940, 0.44},
                          {Pcs, 60, 2350, 0.55}};
    // The same way along the machine's axes, turned by the frame or not.
    const std::map<int, Row> targets = {{Pcs, {57.4, -3.46, -1.97}}, {Mcs, {-31.4, 13.8, 0}}};
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << "arc at " << row.at << " with jerk " << row.arcJerk << ", y bearing "
                                        << row.yVelocity << ", system " << row.system);
        const std::vector<Bearing> axes = {{105.7, 5215, 26490}, {row.yVelocity, 3723, 7692}, {50.5, 4880, 13210}};
        GroupModel model(6.0, bearingEachItsOwn({.axes = 3}, axes, {50.5, 3723, 7692}));
        if (row.system == Pcs)
            model.setPosition("frame", 1, {24.7, -16.7, -1.97}, Pcs);
        model.direct("old", model.from(0.02), targets.at(row.system), {.system = row.system});
        model.arc("arc", model.from(row.at), {ThroughBorder, {33.51, -8.34, 0}, {38.7, -42.48, 0}},
                  {.velocity = 35,
                   .acceleration = 1897,
                   .jerk = row.arcJerk,
                   .system = row.system,
                   .buffer = Aborts,
                   .relative = true});
        const GroupLog log = model.run();
        ASSERT_GT(log.speed(static_cast<size_t>(std::lround(row.at / kStep))), 10) << "the old motion still runs";
        expectEndsWithinEachAxis(log, axes, "arc");
    }
}

// A direct move near its top speed still takes back its acceleration under its own jerk, and would run up a little
// beyond the margin that its plan keeps from the axes' velocity. An Aborting arc brakes it first: taking that
// acceleration back, the braking may reach what the axes bear along the way, and keeps the old motion's jerk, rather
// than take it back faster to stay within the margin and pass the jerk that the most loaded axis bears.
TEST(GroupAbort, AnArcOverADirectMoveNearItsTopSpeedKeepsEachAxisJerk) {
    const std::vector<Bearing> axes = {{76.23, 1711.7, 21403},  {60.39, 1685.6, 14305},  {56.37, 5269.6, 19360},
                                       {115.99, 3771.2, 37200}, {119.87, 3263.7, 35975}, {54.8, 4307.9, 11173}};
    const GroupSetup setup = bearingEachItsOwn({.axes = 6, .nLinear = 3}, axes, {54.8, 1685.6, 11173});
    for (const double at : {0.105, 0.111, 0.115}) {
        SCOPED_TRACE(testing::Message() << "arc at " << at);
        GroupModel model(2.0, setup);
        model.direct("old", model.from(0.02), {-23.36, 57.19, 53.5, 0, 0, 0}, {.system = Acs});
        model.arc("arc", model.from(at), {ThroughBorder, {1.63, -9.739, 0, 0, 0, 0}, {-6.733, -14.99, 0, 0, 0, 0}},
                  {.velocity = 46.85,
                   .acceleration = 979.8,
                   .jerk = 2150,
                   .system = Acs,
                   .buffer = Aborts,
                   .relative = true});
        const GroupLog log = model.run();
        expectEndsWithinEachAxis(log, axes, "arc");
    }
}

// The same beneath an Aborting line, under a frame that tilts the machine's angles: the direct move, planned in the
// axes, still speeds up when the line takes over in PCS, and its braking takes back that acceleration beneath the line
// under the old motion's jerk, up to what the axes bear along the way.
TEST(GroupAbort, ALineOverADirectMoveUnderATiltedFrameKeepsEachAxisJerk) {
    const std::vector<Bearing> axes(6, Bearing{54.15, 4252, 7831});
    Params each = axesBearing(54.15, 4252, 7831);
    each.push_back({"MaxDecelerationSystem", 2 * 6378.0});
    each.push_back({"MaxDecelerationAppl", 6378});
    GroupSetup setup = {
        .axes = 6,
        .nLinear = 3,
        .start = {15.52, -17.32, 10.14, 0.731, 0.4761, 1.1287},
        .groupChanges = {{"groupMaxVelocity", 54.15}, {"groupMaxAcceleration", 4252}, {"groupMaxJerk", 7831}},
        .axisChanges = {{"AxisKind", 0}},
        .eachAxisChanges = std::vector<Params>(6, each)};
    for (const double at : {0.16, 0.17}) {
        SCOPED_TRACE(testing::Message() << "line at " << at);
        GroupModel model(2.5, setup);
        model.setPosition("frame", 1, {-1.35, -9.16, 11.17, 0, 0, 0}, Pcs);
        model.direct("old", model.from(0.02), {-47.84, 48.26, -22.36, 0, 0, 0}, {.system = Pcs});
        model.line(
            "line", model.from(at), {-41.33, 41.23, -38.39, 0, 0, 0},
            {.velocity = 48.88, .acceleration = 3030, .jerk = 4228, .system = Pcs, .buffer = Aborts, .relative = true});
        const GroupLog log = model.run();
        expectEndsWithinEachAxis(log, axes, "line");
    }
}

// A direct move that took over ten steps before still brakes the one ahead of it, and under a tilted frame a braking
// of that along the product's tangent beneath a line passed one axis's jerk at any pace of the line, which stopped the
// group. Both run straight in the axes, so the old motion brakes along its way in the axes, and the line starts there.
TEST(GroupAbort, ALineOverADirectMoveThatStillComesBackKeepsEachAxisJerkUnderATiltedFrame) {
    const std::vector<AxisBounds> axes = {{82.73, 4688, 4688, 5224},  {89.48, 4939, 4939, 22973},
                                          {59.71, 5165, 7748, 10529}, {104.5, 1801, 1801, 38470},
                                          {80.02, 1573, 2359, 21983}, {119.5, 3232, 3232, 35455}};
    const auto [each, bounds] = bearingApart(axes);
    const GroupSetup setup = {
        .axes = 6,
        .nLinear = 3,
        .start = {11.906, 16.630, 18.942, -1.01922, -0.08624, -0.53213},
        .groupChanges = {{"groupMaxVelocity", 59.71}, {"groupMaxAcceleration", 1573}, {"groupMaxJerk", 5224}},
        .axisChanges = {{"AxisKind", 0}},
        .eachAxisChanges = each};
    GroupModel model(4.0, setup);
    model.setPosition("frame", 1, {9.682, -28.860, -28.859, 0, 0, 0}, Pcs);
    model.direct("old", model.from(0.02), {-1.604, -8.231, -62.390, 0, 0, 0}, {.system = Pcs});
    model.direct("direct", model.from(0.787), {49.175, 16.595, -21.990, 0, 0, 0},
                 {.system = Pcs, .buffer = Aborts, .transition = 10, .relative = true});
    model.line("line", model.from(0.797), {53.691, -67.002, -26.086, 0, 0, 0},
               {.velocity = 35.69, .acceleration = 1205, .jerk = 2837, .system = Pcs, .buffer = Aborts});
    const GroupLog log = model.run();
    expectEndsWithinEachAxis(log, bounds, "line");
}

// A tilted frame bends the product's straight ways in the machine's angles. A direct move that takes over another one
// in PCS brakes it along its way in the axes: along the product's tangent an angle axis that the old move drove at its
// velocity would speed up beyond it while the group brakes, and its acceleration would step.
TEST(GroupAbort, ADirectMoveOverADirectMoveUnderATiltedFrameBrakesItWithinEachAngleAxis) {
    const std::vector<AxisBounds> axes = {{56.24, 1529, 2141, 13801},  {82.37, 3945, 5523, 16368},
                                          {58.75, 4211, 4211, 13717},  {5.282, 53.79, 53.79, 1831},
                                          {4.370, 248.9, 248.9, 1200}, {2.515, 164.9, 230.8, 1125}};
    const auto [each, bounds] = bearingApart(axes);
    const GroupSetup setup = {
        .axes = 6,
        .nLinear = 3,
        .start = {5.848, 7.110, -18.01, 0.8441613, 0.8823821, 0.3911009},
        .groupChanges = {{"groupMaxVelocity", 56.24}, {"groupMaxAcceleration", 1529}, {"groupMaxJerk", 13717}},
        .axisChanges = {{"AxisKind", 0}},
        .eachAxisChanges = each};
    GroupModel model(3.0, setup);
    model.setPosition("frame", 1, {0.07, -11.18, -25.72, 0, 0, 0}, Pcs);
    model.direct("old", model.from(0.02), {-3.99, -51.49, -21.61, -0.0034, 0.589, 0.556}, {.system = Pcs});
    model.direct("new", model.from(0.548), {26.49, -7.83, -37.39, -0.322, 0.274, -0.442},
                 {.system = Pcs, .buffer = Aborts});
    const GroupLog log = model.run();
    expectEndsWithinEachAxis(log, bounds, "new");
}

// Next to a pitch of 90 degrees a tilted frame turns the product's angles onto the machine's yaw and roll by a leverage
// that grows along the way. An Aborting line over a line still speeding up brakes it beneath itself along the product's
// tangent, within the share that the pose where it takes over leaves the angle axes; past that pose the braking alone
// asked them for more jerk than they bear at any pace of the line, and the group stopped on its error. The braking is
// eased until the line has a pace beside it.
TEST(GroupAbort, ALineOverALineNextToAPitchOf90DegreesEasesTheBrakingWithinEachAngleAxis) {
    const std::vector<Bearing> axes = {{91.031, 1440.45, 9370.65}, {91.031, 1440.45, 9370.65},
                                       {91.031, 1440.45, 9370.65}, {4.5516, 72.0227, 468.533},
                                       {4.5516, 72.0227, 468.533}, {4.5516, 72.0227, 468.533}};
    GroupModel model(
        4.0, bearingEachItsOwn(
                 {.axes = 6, .nLinear = 3, .start = {2.32906, 2.79852, -16.5771, -0.417363, 1.5607963, 0.95684}}, axes,
                 axes[0]));
    model.setPosition("frame", 1, {20.2474, 22.3888, -15.4091, 0, 0, 0}, Pcs);
    model.line("old", model.from(0.02), {35.5726, 39.017, 19.3767, 0.561755, 0.410714, 0.242863},
               {.velocity = 42.717, .acceleration = 1377.12, .jerk = 8412.6, .system = Pcs});
    const Row target = {16.8284, 4.4242, 10.399, 0.205019, -0.0964147, -0.368941};
    model.line(
        "line", model.from(0.09), target,
        {.velocity = 51.683, .acceleration = 1281.8, .jerk = 4364.3, .system = Pcs, .buffer = Aborts, .transition = 2});
    const GroupLog log = model.run();
    expectEndsWithinEachAxis(log, axes, "line");
    // The target in the machine's coordinates, turned through the frame.
    EXPECT_TRUE(isAt(log.end(), {-10.279682, -26.007609, -13.156427, -0.253959, 1.334666, 0.761036}, 1e-5));
}

// The same leverage under a direct move that takes over such a line: the line brakes along the product's tangent first,
// and the braking that the pose where it took over bore passed an angle axis's jerk further on. It is walked through
// the axes and tried again more gently.
TEST(GroupAbort, ADirectMoveOverALineNextToAPitchOf90DegreesBrakesItWithinEachAngleAxis) {
    const std::vector<Bearing> axes = {{42.5217, 3408.34, 38049.4}, {42.5217, 3408.34, 38049.4},
                                       {42.5217, 3408.34, 38049.4}, {2.12609, 170.417, 1902.47},
                                       {2.12609, 170.417, 1902.47}, {2.12609, 170.417, 1902.47}};
    GroupModel model(
        4.0, bearingEachItsOwn(
                 {.axes = 6, .nLinear = 3, .start = {-2.34783, -16.9969, -19.3501, -0.858058, -1.5207963, 0.338464}},
                 axes, axes[0]));
    model.setPosition("frame", 1, {0.632698, 28.2882, 28.6837, 0, 0, 0}, Pcs);
    model.line("old", model.from(0.02), {-21.8475, -19.3147, 29.705, 0.194095, 0.00732203, -0.493661},
               {.velocity = 39.54, .acceleration = 3172.9, .jerk = 9526.9, .system = Pcs});
    model.direct("direct", model.from(0.246), {9.28786, -23.956, 32.692, 0.118411, 0.385502, -0.13139},
                 {.system = Pcs, .buffer = Aborts, .transition = 2, .relative = true});
    const GroupLog log = model.run();
    expectEndsWithinEachAxis(log, axes, "direct");
}

// A line that takes over a direct move next to a pitch of 90 degrees: the direct move ran straight in the axes, and in
// the product's coordinates its acceleration does not lie along its way, so that it brakes before the line starts.
// Braked in the product's coordinates, the yaw and the roll lost the jerk that the leverage gave them there at once,
// 17 and 2.7 times theirs; it brakes along its own way in the axes.
TEST(GroupAbort, ALineOverADirectMoveNextToAPitchOf90DegreesBrakesItWithinEachAngleAxis) {
    struct Taking {
        const char* name;
        Bearing linear;
        Bearing angle;
        Row start;
        Row frame;
        Row direct;
        How directHow;
        double at;
        Row target;
        How how;
    };
    const Taking cases[] = {
        {"machine at the pole",
         {112.670231, 3825.05745, 29711.1098},
         {8.02182795, 272.334161, 2115.35389},
         {18.5131573, -15.1056849, -9.79352757, -0.554726551, -1.57079633, -0.360846287},
         {-17.8284682, -3.26257563, 6.65035653, -0.47718094, -0.369142451, 0.410145371},
         {-37.6215416, -1.42393809, -10.4272938, -0.50646616, -0.132509335, 0.398006243},
         {.velocity = 47.6195902, .acceleration = 830.338513, .jerk = 13143.5861, .system = Pcs},
         0.0640087474,
         {21.9913263, -25.6240492, -21.1954835, -0.576372857, -0.31140422, 0.278856455},
         {.velocity = 70.8056475, .acceleration = 2086.71625, .jerk = 14142.4085, .system = Pcs, .buffer = Aborts}},
        {"upright frame",
         {105.849096, 3751.89589, 47763.8233},
         {8.34708579, 295.868344, 3766.57662},
         {100, 200, 300, 0.3, 1.57079607, 0.7},
         {0, 0, 0, 0, 0, 0},
         {-17.2533171, 17.4004948, 10.602288, -0.0123631318, 0.00311909786, 0.0655674799},
         {.velocity = 75.6210657, .acceleration = 2432.16438, .jerk = 46415.2181, .system = Pcs},
         0.211352331,
         {-38.6455642, -11.087567, 14.5368011, 0.0566984007, 0.0231627612, -0.0658688747},
         {.velocity = 66.1343142, .acceleration = 2643.95292, .jerk = 45709.6717, .system = Pcs, .buffer = Aborts}},
    };
    for (const Taking& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<Bearing> axes = {row.linear, row.linear, row.linear, row.angle, row.angle, row.angle};
        GroupSetup setup = bearingEachItsOwn({.axes = 6, .nLinear = 3, .start = row.start}, axes, row.linear);
        setup.axisChanges = {
            {"AxisKind", 0}, {"SWLimitPos", 1e6}, {"PositionMax", 2e6}, {"SWLimitNeg", -1e6}, {"PositionMin", -2e6}};
        GroupModel model(3.0, setup, 0.002);
        model.setPosition("frame", 1, row.frame, Pcs);
        model.direct("direct", model.from(0.02), row.direct, row.directHow);
        model.line("line", model.from(row.at), row.target, row.how);
        model.chain("shown", "MC_GroupReadActualPosition", {1, Pcs});
        model.logArray("shown:5", 6);
        const GroupLog log = model.run();
        expectEndsWithinEachAxis(log, axes, "line");
        const Row shown = log.array("shown:5", log.size() - 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(shown[i], row.target[i], 1e-6) << "coordinate " << i;
    }
}

// A line that its walk slowed next to a pitch of 90 degrees still speeds up, far below its own limits, when a direct
// move or an arc takes over. Its braking takes that acceleration back no faster than the line's own jerk would have;
// a gentler braking, tried where the angle axes do not bear the first, takes it back more gently too, rather than at
// that jerk, which passed the yaw's and the roll's by 5 and 23 times.
TEST(GroupAbort, OverALineSlowedNextToAPitchOf90DegreesTheGentlerBrakingTakesBackItsAccelerationMoreGently) {
    struct Taking {
        const char* name;
        Bearing linear;
        Bearing angle;
        Row start;
        Row frame;
        Row old;
        How oldHow;
        double at;
        Row target;
        Row aux;  // of an arc, else empty
        How how;
    };
    const Taking cases[] = {
        {"a direct move",
         {95.5469537, 4820.76103, 12127.1593},
         {11.8123109, 595.982664, 1499.26052},
         {12.6765874, -17.447639, 11.0429275, 0.514756433, 1.57053992, -0.596755651},
         {-9.16994706, -4.84389829, 27.1315609, 0, 0, 0},
         {-22.6886357, -7.29024877, 14.8787936, -0.0345741116, -0.207120322, -0.0351943404},
         {.velocity = 54.1093294, .acceleration = 2220.59452, .jerk = 8499.91928, .system = Pcs},
         0.423840147,
         {23.0061243, -2.48931791, 33.2303129, 0.0740030643, 0.0723650141, -0.0260603219},
         {},
         {.system = Pcs, .buffer = Aborts}},
        {"an arc",
         {78.7156365, 4998.14058, 5682.61926},
         {4.57069731, 290.221724, 329.966621},
         {-15.140464, -0.0695465971, -15.0449109, 0.330807617, 1.570671, 0.315946525},
         {29.9726924, 24.3843373, 24.7969619, 0, 0, 0},
         {44.2923269, 12.1209371, 17.9870811, 0.0242871227, -0.0270744141, -0.000862027181},
         {.velocity = 63.1126285, .acceleration = 2629.53334, .jerk = 3477.5591, .system = Pcs},
         0.0613876368,
         {55.0728239, 41.5433565, -14.8905459, -0.058701571, 0.0270989605, 0.0596417407},
         {36.9012501, 31.5152776, 1.54826758, -0.0172072242, 1.22731858e-05, 0.0293898568},
         {.velocity = 49.4918416, .acceleration = 1191.15175, .jerk = 4248.28849, .system = Pcs, .buffer = Aborts}},
    };
    for (const Taking& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<Bearing> axes(3, row.linear);
        axes.insert(axes.end(), 3, row.angle);
        GroupSetup setup = bearingEachItsOwn({.axes = 6, .nLinear = 3, .start = row.start}, axes, row.linear);
        setup.axisChanges = {
            {"AxisKind", 0}, {"SWLimitPos", 1e6}, {"PositionMax", 2e6}, {"SWLimitNeg", -1e6}, {"PositionMin", -2e6}};
        GroupModel model(8.0, setup, 0.002);
        model.setPosition("frame", 1, row.frame, Pcs);
        model.line("old", model.from(0.02), row.old, row.oldHow);
        if (row.aux.empty())
            model.direct("new", model.from(row.at), row.target, row.how);
        else
            model.arc("new", model.from(row.at), {ThroughBorder, row.aux, row.target}, row.how);
        const GroupLog log = model.run();
        expectEndsWithinEachAxis(log, axes, "new");
    }
}

// An arc 8e-7 short of a pitch of 90 degrees that crawls along the product's way while the yaw and the roll turn at
// half their velocity: a direct move that takes it over brakes it along the product's tangent, and even a sixteenth
// of the deceleration passed the yaw's and the roll's jerk 5.5 times. A gentler braking still is tried.
TEST(GroupAbort, ADirectMoveOverAnArcThatCrawlsNextToAPitchOf90DegreesBrakesItGentlyEnough) {
    const Bearing linear = {101.107677, 4595.94939, 40372.6461};
    const Bearing angle = {6.51542038, 296.164874, 2601.62997};
    std::vector<Bearing> axes(3, linear);
    axes.insert(axes.end(), 3, angle);
    GroupSetup setup = bearingEachItsOwn(
        {.axes = 6, .nLinear = 3, .start = {19.2427193, -6.86719918, 17.8717262, -0.38451081, 1.57079551, 0.141135071}},
        axes, linear);
    setup.axisChanges = {
        {"AxisKind", 0}, {"SWLimitPos", 1e6}, {"PositionMax", 2e6}, {"SWLimitNeg", -1e6}, {"PositionMin", -2e6}};
    GroupModel model(4.0, setup, 0.002);
    model.setPosition("frame", 1, {-4.50487408, 15.4020863, 13.8900515, 0.24871705, 0.552360625, -0.341619578}, Pcs);
    model.arc("old", model.from(0.02),
              {ThroughBorder,
               {-9.00857455, 45.1744976, 20.5158933, 0.253394221, 0.556625227, -0.33544387},
               {19.8206983, 53.8666103, 27.1417351, 0.258071392, 0.560889829, -0.329268163}},
              {.velocity = 88.1832422, .acceleration = 942.682717, .jerk = 20611.6719, .system = Pcs});
    const Row target = {-26.0153414, -5.07465455, -5.91848455, 0.249549888, 0.56475571, -0.349249671};
    model.direct(
        "new", model.from(0.123781036), target,
        {.velocity = 49.8696957, .acceleration = 4545.57068, .jerk = 32518.1839, .system = Pcs, .buffer = Aborts});
    model.chain("shown", "MC_GroupReadActualPosition", {1, Pcs});
    model.logArray("shown:5", 6);
    const GroupLog log = model.run();
    expectEndsWithinEachAxis(log, axes, "new");
    const Row shown = log.array("shown:5", log.size() - 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(shown[i], target[i], 1e-6) << "coordinate " << i;
}

// It brakes with its own acceleration and comes back first, and is refused at the point where it took over.
TEST(GroupAbort, AnArcThatCannotBeMadeIsRefusedOnceTheGroupHasComeBack) {
    GroupModel model(1.5);
    model.line("old", 1, {80, 0});
    model.arc("new", model.from(0.5), {ThroughBorder, {30, 0}, {40, 0}}, {.buffer = Aborts});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "new", -106));
    EXPECT_EQ(log.groupState().back(), GroupStandby);
    EXPECT_NEAR(largestMagnitude(log.axes[0].position), log.position(501)[0] + 50.0 * 50 / (2 * 200), 1e-9);
    EXPECT_NEAR(log.end()[0], log.position(501)[0], 1e-9);
}

// A superimposed line that still speeds up when a main command displaces it takes its acceleration back within the
// jerk that its own plan kept, rather than at once.
TEST(GroupAbort, AnOffsetThatStillSpeedsUpBrakesWithinEachAxisJerk) {
    const GroupSetup setup = {
        .groupChanges = {{"groupMaxVelocity", 50}, {"groupMaxAcceleration", 200}, {"groupMaxJerk", 10000}},
        .axisChanges = axesBearing(100, 400, 20000)};
    const Bounds bounds = {.velocity = 100, .acceleration = 400, .jerk = 20000, .velocityTolerance = 5e-4};
    enum class Second { Direct, Line, Arc };
    for (const Second second : {Second::Direct, Second::Line, Second::Arc}) {
        for (const double time : {0.2, 0.45}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(second) << " at " << time);
            GroupModel model(3.0, setup);
            model.line("offset", 1, {-20, -25},
                       {.velocity = 45, .acceleration = 100, .jerk = 8000, .system = Acs, .superimposed = true});
            const How aborting = {.velocity = 40, .acceleration = 150, .jerk = 9000, .buffer = Aborts};
            How relative = aborting;
            relative.relative = true;
            const Row target = {10, -16};
            if (second == Second::Direct)
                model.direct("second", model.from(time), target, {.buffer = Aborts});
            else if (second == Second::Line)
                model.line("second", model.from(time), target, aborting);
            else
                model.arc("second", model.from(time), {AboutCentre, {0, 5}, {0, 10}, 2}, relative);
            const GroupLog log = model.run();
            EXPECT_TRUE(failsWith(log, "offset", -722));
            EXPECT_NE(log.doneAt("second"), kNever) << log.codeOf("second");
            for (size_t i = 0; i < log.axes.size(); ++i)
                EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
        }
    }
}

// A group that turns, on an arc, a path or a corner, brakes along the circle that it runs on, whatever displaces it:
// so the turning fades with its speed, and a path that displaces it keeps each axis's jerk as a line does. A corner
// may turn with most of the group's acceleration, and the circle still leaves room to brake at its jerk.
TEST(GroupAbort, WhateverDisplacesATurningMotionBrakesAlongItsCircle) {
    const GroupSetup setup = {
        .groupChanges = {{"groupMaxVelocity", 50}, {"groupMaxAcceleration", 200}, {"groupMaxJerk", 10000}},
        .axisChanges = axesBearing(100, 400, 20000)};
    const Bounds bounds = {.velocity = 100, .acceleration = 400, .jerk = 20000, .velocityTolerance = 5e-4};
    const SplinePath bend = {
        .points = {{0, 0}, {7, 0}, {14, 4}, {21, 6}, {28, 4}, {34, 0}, {40, 0}}, .totalTime = 1.2, .rampTime = 0.3};
    const How way = {.velocity = 40, .acceleration = 180, .jerk = 9000};
    const How aborting = {.velocity = 40, .acceleration = 150, .jerk = 9000, .buffer = Aborts};
    enum class First { Corner, Path, Arc };
    enum class Second { Direct, Line, Path };
    for (const First first : {First::Corner, First::Path, First::Arc}) {
        for (const Second second : {Second::Direct, Second::Line, Second::Path}) {
            for (const double time : {0.3, 0.6, 0.7, 0.9}) {
                SCOPED_TRACE(testing::Message()
                             << static_cast<int>(first) << " then " << static_cast<int>(second) << " at " << time);
                GroupModel model(4.0, setup);
                if (first == First::Corner) {
                    How corner = way;
                    corner.buffer = BlendsLow;
                    corner.transition = CornerDistance;
                    corner.parameter = 5;
                    model.line("old", 1, {20, 0}, way);
                    model.line("turn", 1, {20, 20}, corner);
                } else if (first == First::Path) {
                    model.path("old", 1, bend);
                } else {
                    model.arc("old", 1, {AboutCentre, {0, 15}, {0, 30}, 1}, way);
                }
                const Value start = model.from(time);
                if (second == Second::Direct)
                    model.direct("new", start, {-10, 30}, {.buffer = Aborts});
                else if (second == Second::Line)
                    model.line("new", start, {-10, 30}, aborting);
                else
                    model.path("new", start, bend, aborting);
                const GroupLog log = model.run();
                if (const size_t stop = firstEqual(log.groupState(), GroupErrorStop); stop != kNever)
                    ADD_FAILURE() << "the group stops on error " << log.groupError()[stop];
                for (size_t i = 0; i < log.axes.size(); ++i)
                    EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
                if (second != Second::Path) {
                    EXPECT_TRUE(arrives(log, "new", {-10, 30}));
                }
            }
        }
    }
}

}  // namespace
}  // namespace qor::test
