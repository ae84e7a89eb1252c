// Arcs and spline paths.
#include <map>
#include <numbers>
#include <random>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

using std::numbers::pi;

const GroupSetup kPlane = {.start = {10, 0}};
const GroupSetup kSpace = {.axes = 3, .nLinear = 3, .start = {10, 0, 0}};

// The angle that the axes have turned through, from the first radius towards the second.
double sweptAngle(const GroupLog& log, const Row& first, const Row& second) {
    double angle = 0;
    for (size_t k = 0; k < log.size(); ++k) {
        double along = 0;
        double across = 0;
        for (size_t i = 0; i < first.size(); ++i) {
            along += log.position(k)[i] * first[i];
            across += log.position(k)[i] * second[i];
        }
        EXPECT_NEAR(std::hypot(along, across), 10, 1e-9);
        angle += std::remainder(std::atan2(across, along) - angle, 2 * pi);
    }
    return angle;
}

TEST(GroupArc, TurnsThroughTheAngleAndInTheSenseAskedFor) {
    const Row x = {1, 0};
    const Row y = {0, 1};
    const Row tilted = {0, 0.6, 0.8};
    const struct {
        const char* what;
        GroupSetup setup;
        Arc arc;
        Row second;
        double angle;
        How how = {};
    } cases[] = {
        {"border, left", kPlane, {ThroughBorder, {0, 10}, {-10, 0}}, y, pi},
        {"border, right", kPlane, {ThroughBorder, {-6, -8}, {0, 10}}, y, -1.5 * pi, {.system = Acs}},
        {"centre, choice 1", kPlane, {AboutCentre, {0, 0}, {0, 10}, 1}, y, -1.5 * pi},
        {"centre, choice 2", kPlane, {AboutCentre, {0, 0}, {0, 10}, 2}, y, pi / 2, {.jerk = 3000}},
        {"a full circle", kPlane, {AboutCentre, {0, 0}, {10, 0}, 2}, y, 2 * pi},
        {"no way at all", kPlane, {AboutCentre, {0, 0}, {10, 0}, 1}, y, 0},
        {"relative centre", kPlane, {AboutCentre, {-10, 0}, {-10, 10}, 2}, y, pi / 2, {.relative = true}},
        {"relative border", kPlane, {ThroughBorder, {-10, 10}, {-20, 0}}, y, pi, {.relative = true}},
        {"border in space", kSpace, {ThroughBorder, {0, 6, 8}, {0, -6, -8}}, tilted, 1.5 * pi, {.system = Pcs}},
        {"centre, shorter", kSpace, {AboutCentre, {0, 0, 0}, {0, 6, 8}, 1}, tilted, pi / 2},
        {"centre, longer", kSpace, {AboutCentre, {0, 0, 0}, {0, 6, 8}, 2}, tilted, -1.5 * pi},
        {"radius, half", kSpace, {WithRadius, {0, -8, 6}, {-10, 0, 0}, 1}, tilted, pi},
        {"relative radius", kSpace, {WithRadius, {0, -8, 6}, {-10, 6, 8}, 2}, tilted, -1.5 * pi, {.relative = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupModel model(2.7, c.setup);
        model.arc("arc", 1, c.arc, c.how);
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log));
        EXPECT_NE(log.doneAt("arc"), kNever);
        EXPECT_NEAR(sweptAngle(log, c.second.size() == 2 ? x : Row{1, 0, 0}, c.second), c.angle, 1e-9);
        EXPECT_EQ(log.timesPrinted("Circle: center=["), 1U);
    }
}

// At 100 on a radius of 10 it would turn with 1000 against its 400: it keeps 320 of them for the turning.
TEST(GroupArc, AnArcTooTightForItsVelocityIsDrivenSlower) {
    GroupModel model(2.0, kPlane);
    model.arc("arc", 1, {AboutCentre, {0, 0}, {-10, 0}, 2}, {.velocity = 100, .acceleration = 400});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 400));
    EXPECT_TRUE(arrives(log, "arc", {-10, 0}));
    EXPECT_NEAR(largestOf(0, log.size(), [&](size_t k) { return log.speed(k); }), std::sqrt(320 * 10.0), 1e-6);
}

// Turning adds a jerk of its own, v³ k² along the path and 3 v a k across it, which every axis of the plane takes a
// share of. On axes whose MaxJerk is the arc's jerk, each axis keeps it; on axes that bear ten times as much, the
// arc fits already and runs as on axes without a jerk limit.
TEST(GroupArc, EveryAxisKeepsItsJerkWhereTheArcTurns) {
    constexpr double kJerk = 8000;
    const How how = {.velocity = 100, .acceleration = 400, .jerk = kJerk};
    const struct {
        const char* what;
        GroupSetup setup;
        Arc arc;
    } cases[] = {
        {"tight, in the plane", kPlane, {AboutCentre, {0, 0}, {-10, 0}, 2}},
        {"wide, in the plane", {.start = {40, 0}}, {AboutCentre, {0, 0}, {0, -40}, 2}},
        {"in a tilted plane of space", kSpace, {AboutCentre, {0, 0, 0}, {0, 6, 8}, 2}},
    };
    for (const auto& c : cases) {
        std::map<double, size_t> doneAt;
        for (const double axisJerk : {0.0, kJerk, 10 * kJerk}) {
            SCOPED_TRACE(testing::Message() << c.what << ", axes bearing " << axisJerk);
            GroupSetup setup = c.setup;
            setup.axisChanges = {{"MaxJerk", axisJerk}};
            GroupModel model(4.0, setup);
            model.arc("arc", 1, c.arc, how);
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 400, axisJerk));
            EXPECT_TRUE(arrives(log, "arc", c.arc.end));
            doneAt[axisJerk] = log.doneAt("arc");
        }
        EXPECT_GT(doneAt[kJerk], doneAt[0]) << c.what;
        EXPECT_EQ(doneAt[10 * kJerk], doneAt[0]) << c.what;
    }
}

TEST(GroupArc, AFurtherCoordinateRisesInProportion) {
    GroupModel model(1.0, {.axes = 3, .start = {10, 0, 1}});
    model.arc("helix", 1, {AboutCentre, {0, 0, 77}, {0, 10, 6}, 2});
    const GroupLog log = model.run();
    EXPECT_TRUE(arrives(log, "helix", {0, 10, 6}));
    for (size_t k = 0; k < log.size(); ++k)
        ASSERT_NEAR(log.position(k)[2], 1 + 5 * std::atan2(log.position(k)[1], log.position(k)[0]) / (pi / 2), 1e-9);
}

// A direct move that takes over from an arc brakes it along the arc, through rest and back to where it took over. A
// further coordinate follows the arc's length in proportion, and its axis, braked at its deceleration, was carried on
// through rest under the same acceleration, above what it bears while it speeds up (acceleration below deceleration):
// it tripped, and the group stopped with -708.
TEST(GroupAbort, ByADirectMoveOverAnArcTurnsAFurtherAxisBackWithinItsAcceleration) {
    const struct {
        const char* what;
        std::vector<AxisBounds> own;
        double step;
        Arc arc;
        How arcHow;
        double directAt;
        Row target;
    } cases[] = {
        {"jerk-limited, the third axis turned back",
         {{90.118, 1233.589, 1233.589, 11344.51},
          {123.171, 1352.496, 1352.496, 27555.22},
          {133.893, 1065.92, 1236.095, 20736.39},
          {143.556, 1161.517, 1161.517, 22043.12},
          {147.595, 1408.698, 1408.698, 29252.56}},
         0.002,
         {ThroughBorder, {2.7202, -8.5244}, {-4.1023, -14.3139, 39.6434, 8.2624, 35.4346}},
         {.velocity = 56.6046, .acceleration = 978.7167, .jerk = 9434.512, .relative = true},
         0.116,
         {-14.2864, -45.2816, -52.6307, -67.4002, -5.729}},
        {"no jerk limit, six axes, the fifth turned back",
         {{157.422, 1083.896, 1083.896, 0},
          {115.978, 1466.118, 1707.864, 0},
          {90.646, 1179.625, 1179.625, 0},
          {122.522, 1346.636, 1346.636, 0},
          {106.552, 1104.434, 1198.09, 0},
          {107.311, 1250.986, 1250.986, 0}},
         0.001,
         {ThroughBorder, {-2.1821, 6.0977}, {2.6072, 10.4572, -33.3808, -22.6143, 38.0436, 20.2946}},
         {.velocity = 31.4522, .acceleration = 461.1123, .relative = true},
         0.428,
         {8.465, -34.0423, 69.1922, -29.1935, 42.9734, -44.0337}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The group bears what every axis does.
        const double velocity = std::ranges::min(c.own, {}, &AxisBounds::velocity).velocity;
        const double acceleration = std::ranges::min(c.own, {}, &AxisBounds::acceleration).acceleration;
        const double jerk = c.arcHow.jerk > 0 ? std::ranges::min(c.own, {}, &AxisBounds::jerk).jerk : 0;
        GroupSetup setup = {.axes = static_cast<int>(c.own.size()),
                            .groupChanges = {{"groupMaxVelocity", velocity},
                                             {"groupMaxAcceleration", acceleration},
                                             {"groupMaxJerk", jerk}},
                            .axisChanges = {{"AxisKind", 0}}};
        for (const AxisBounds& axis : c.own)
            setup.eachAxisChanges.push_back(axesBearing(axis));
        GroupModel model(4.0, setup, c.step);
        model.arc("arc", model.during(0.01, 0.11), c.arc, c.arcHow);
        model.direct("direct", model.during(c.directAt, c.directAt + 0.1), c.target, {.buffer = Aborts});
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
        for (size_t i = 0; i < log.axes.size(); ++i) {
            const AxisBounds& own = c.own[i];
            EXPECT_EQ(firstSet(log.axes[i].errorId), kNever) << "axis " << i;
            const Bounds bounds = {.velocity = own.velocity,
                                   .acceleration = own.acceleration,
                                   .deceleration = own.deceleration,
                                   .jerk = own.jerk,
                                   .velocityTolerance = 5e-4};
            EXPECT_TRUE(isSound(log.axes[i], bounds)) << "axis " << i;
        }
        EXPECT_TRUE(arrives(log, "direct", c.target));
    }
}

TEST(GroupArc, RefusesWhatIsNoArc) {
    const struct {
        const char* what;
        GroupSetup setup;
        Arc arc;
        int code;
        How how = {};
    } cases[] = {
        {"points on a line", kPlane, {ThroughBorder, {5, 5}, {0, 10}}, -106},
        {"points on a line in space", kSpace, {ThroughBorder, {5, 5, 5}, {0, 10, 10}}, -106},
        {"a half circle has no plane", kSpace, {AboutCentre, {0, 0, 0}, {-10, 0, 0}}, -106},
        {"radius in the plane", kPlane, {WithRadius, {0, 0, 10}, {0, 10}}, -106},
        {"radius too small", kSpace, {WithRadius, {0, 0, 7}, {0, 10, 0}}, -106},
        {"radius along the chord", kSpace, {WithRadius, {0, 10, 10}, {0, 10, 0}}, -106},
        {"radius without a chord", kSpace, {WithRadius, {0, 0, 10}, {10, 0, 0}}, -106},
        {"one translation", {.nLinear = 1}, {AboutCentre, {5, 0}, {10, 0}}, -106},
        {"more translations than coordinates", {.nLinear = 3}, {AboutCentre, {5, 0}, {10, 0}}, -106},
        {"unequal radii", kPlane, {AboutCentre, {0, 0}, {0, 10.01}}, -702},
        {"no such mode", kPlane, {4, {0, 0}, {0, 10}}, -700},
        {"no such choice", kPlane, {AboutCentre, {0, 0}, {0, 10}, 0}, -700},
        {"no centre", kPlane, {AboutCentre, {kNaN, 0}, {0, 10}}, -700},
        {"the twin has no defaults", kPlane, {AboutCentre, {0, 0}, {0, 10}}, -700, {.velocity = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupModel model(0.02, c.setup);
        model.arc("arc", 1, c.arc, c.how);
        const GroupLog log = model.run();
        EXPECT_TRUE(failsWith(log, "arc", c.code));
        EXPECT_TRUE(neverMoves(log));
        EXPECT_EQ(countSet(log.groupState()), log.size() - 1);
        EXPECT_EQ(largestMagnitude(log.groupState()), GroupStandby);
        EXPECT_FALSE(log.asserted());
    }
}

// By the recursive definition.
double basis(const Row& knots, size_t i, int degree, double u) {
    if (degree == 0)
        return knots[i] <= u && u < knots[i + 1] ? 1 : 0;
    const auto share = [](double part, double whole) { return whole > 0 ? part / whole : 0; };
    return share(u - knots[i], knots[i + degree] - knots[i]) * basis(knots, i, degree - 1, u) +
           share(knots[i + degree + 1] - u, knots[i + degree + 1] - knots[i + 1]) * basis(knots, i + 1, degree - 1, u);
}

Row curveAt(const SplinePath& path, double u) {
    Row point(path.points[0].size(), 0.0);
    double total = 0;
    for (size_t j = 0; j < path.points.size(); ++j) {
        const double weight = path.weights[j] * basis(path.knots, j, 5, std::min(u, 1 - 1e-15));
        total += weight;
        for (size_t i = 0; i < point.size(); ++i)
            point[i] += weight * path.points[j][i];
    }
    for (double& value : point)
        value /= total;
    return point;
}

SplinePath weightedBend() {
    SplinePath path = kBend;
    path.knots = {0, 0, 0, 0, 0, 0, 0.3, 0.55, 1, 1, 1, 1, 1, 1};
    path.weights = {1, 1.2, 0.8, 2, 1, 0.7, 1, 1};
    return path;
}

// The velocities are the rate of the positions, so that each step moves by their mean to within a quarter of a step's
// acceleration.
testing::AssertionResult pathRunsSmoothly(const GroupLog& log, double acceleration = 200) {
    for (const Motion& axis : log.axes)
        if (auto result = isSound(axis, {.acceleration = acceleration}); !result)
            return result;
    return log.asserted() ? testing::AssertionFailure() << log.console : testing::AssertionSuccess();
}

TEST(GroupPath, FollowsItsCurveUnderItsTimeLaw) {
    const auto ramp = [](double time) { return 2.0 / 6 * std::pow(2 * time, 3) - 1.0 / 6 * std::pow(2 * time, 4); };
    const auto ownLaw = [&](double time) {
        return time < 0.5 ? ramp(time) : time > 1.5 ? 1 - ramp(2 - time) : 1.0 / 6 + (time - 0.5) * 2 / 3;
    };
    const auto givenLaw = [](double time) { return time < 0.5 ? time * time : 1 - std::pow(2 - time, 2) / 3; };
    for (const bool given : {false, true}) {
        SplinePath path = weightedBend();
        if (given) {
            path.totalTime = path.rampTime = 0;
            path.law = {{0, 0.25}, {0, 1.5}, {0.25, -0.75}, {0, 0}, {0, 0}, {0, 0}};
            path.lawTimes = {0, 0.5, 2};
        }
        GroupModel model(2.1);
        model.path("path", 1, path, {.ports = given});
        model.setParam(1.0, "path", "ControlPoints", "[1 2]");
        const GroupLog log = model.run();
        EXPECT_TRUE(pathRunsSmoothly(log));
        EXPECT_EQ(log.doneAt("path"), 2001U);
        for (size_t k = 1; k <= 2001; k += 10) {
            const double time = static_cast<double>(k - 1) * kStep;
            ASSERT_TRUE(isAt(log.position(k), curveAt(path, given ? givenLaw(time) : ownLaw(time)), 1e-9)) << k;
        }
    }
}

// The largest fall of the speed in a step, from `begin` until the group stands.
double hardestBraking(const GroupLog& log, size_t begin) {
    return largestOf(begin, restStep(log, begin), [&](size_t k) { return (log.speed(k) - log.speed(k + 1)) / kStep; });
}

TEST(GroupPath, AHaltBrakesForwardsAlongTheCurve) {
    const SplinePath path = weightedBend();
    Rows curve;
    for (int i = 0; i <= 400; ++i)
        curve.push_back(curveAt(path, i / 400.0));
    const std::pair<double, double> cases[] = {{0.001, 100}, {0.2, 100}, {1.0, 100}, {1.0, 3}, {1.8, 20}, {1.9, 1}};
    for (const auto& [time, deceleration] : cases) {
        SCOPED_TRACE(time);
        GroupModel model(2.2);
        model.path("path", 1, path);
        model.groupHalt("halt", model.from(time), deceleration);
        const GroupLog log = model.run();
        EXPECT_TRUE(pathRunsSmoothly(log));
        EXPECT_NE(log.doneAt("halt"), kNever);
        EXPECT_GE(leastOf(0, log.size(), [&](size_t k) { return log.velocity(k)[0]; }), 0);
        EXPECT_LT(
            leastOf(1, curve.size(), [&](size_t i) { return distanceFromSegment(log.end(), curve[i - 1], curve[i]); }),
            1e-3);
        // Where the curve is long enough, the path brakes at the deceleration at most, and not much longer than
        // a line would.
        const size_t braking = log.stepAt(time) + 1;
        if (deceleration == 100) {
            EXPECT_LE(hardestBraking(log, braking), 1.01 * deceleration);
            const double brakingTime = static_cast<double>(restStep(log, braking) - braking) * kStep;
            EXPECT_LE(brakingTime, 2 * log.speed(braking) / deceleration + kStep);
        }
    }
}

// At a steady pace on the curve, wherever the halt comes, the hardest braking of its law may fall between the moments
// at which the stretch looks at it: it still brakes at the deceleration, to within what a step of the log shows.
TEST(GroupPath, AHaltKeepsItsDecelerationBetweenTheMomentsItLooksAt) {
    const SplinePath path = weightedBend();
    for (int step = 630; step <= 1470; step += 20) {
        GroupModel model(2.2);
        model.path("path", 1, path);
        model.groupHalt("halt", model.from(step * kStep), 100);
        const GroupLog log = model.run();
        const size_t braking = log.stepAt(step * kStep) + 1;
        EXPECT_LE(hardestBraking(log, braking), (1 + 1e-3) * 100) << step;
    }
}

// In the last steps the path's law already takes back its braking. A halt whose jerk is lower than the law's there
// takes the least jerk that comes to rest, which is the law's own, and steps no acceleration.
TEST(GroupPath, AHaltInTheLastStepsKeepsTheJerkOfThePathsOwnLaw) {
    const SplinePath path = weightedBend();
    const auto largestJerk = [](const GroupLog& log) {
        double largest = 0;
        for (const Motion& axis : log.axes)
            for (size_t k = 3; k < axis.position.size(); ++k) {
                const Column& x = axis.position;
                largest =
                    std::max(largest, std::abs(x[k] - 3 * x[k - 1] + 3 * x[k - 2] - x[k - 3]) / std::pow(kStep, 3));
            }
        return largest;
    };
    GroupModel alone(2.2);
    alone.path("path", 1, path);
    const GroupLog free = alone.run();
    const size_t end = free.doneAt("path");
    ASSERT_NE(end, kNever);
    for (size_t before = 2; before <= 12; ++before) {
        SCOPED_TRACE(testing::Message() << before << " steps before the end");
        GroupModel model(2.2);
        model.path("path", 1, path);
        model.groupHalt("halt", model.from(static_cast<double>(end - before) * kStep), 100, 1);
        const GroupLog log = model.run();
        EXPECT_TRUE(pathRunsSmoothly(log));
        EXPECT_NE(log.doneAt("halt"), kNever);
        EXPECT_LE(largestJerk(log), 1.5 * largestJerk(free));
    }
}

// Under group and axis limits of 1000, a path at about 70 units/s and a halt with 800.
TEST(GroupPath, AHaltWithinTheLimitsBrakesWithinThemAndIsDone) {
    const Params strong = {{"MaxAccelerationSystem", 1000},
                           {"MaxAccelerationAppl", 1000},
                           {"MaxDecelerationSystem", 1000},
                           {"MaxDecelerationAppl", 1000}};
    const SplinePath gentle = {
        {{0, 0}, {8, 1}, {16, 3}, {24, 4}, {32, 4}, {40, 5}, {48, 6}, {56, 6}}, {}, {}, 1.0, 0.25};
    for (const double time : {0.3, 0.5, 0.6}) {
        GroupModel model(1.2, {.groupChanges = {{"groupMaxAcceleration", 1000}}, .axisChanges = strong});
        model.path("path", 1, gentle);
        model.groupHalt("halt", model.from(time), 800);
        const GroupLog log = model.run();
        const size_t braking = log.stepAt(time) + 1;
        EXPECT_TRUE(pathRunsSmoothly(log, 1000)) << time;
        EXPECT_GT(log.speed(braking), 50) << time;
        EXPECT_LE(hardestBraking(log, braking), 1.01 * 800) << time;
        EXPECT_NE(log.doneAt("halt"), kNever) << time;
        EXPECT_EQ(log.codeOf("halt"), 0) << time;
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << time;
    }
}

// A random walk of control points that turns by up to `turn` at each, with random weights and inner knots.
SplinePath randomPath(std::mt19937& engine, int coords, double turn) {
    std::uniform_real_distribution<double> unit(0, 1);
    const auto between = [&](double low, double high) { return low + (high - low) * unit(engine); };
    constexpr int kPoints = 9;
    SplinePath path;
    Row point(coords, 0.0);
    Row heading(coords, 0.0);
    heading[0] = 1;
    for (int j = 0; j < kPoints; ++j) {
        path.points.push_back(point);
        path.weights.push_back(j == 0 ? 1 : between(0.6, 1.6));
        Row turned = heading;
        for (double& value : turned)
            value += between(-turn, turn);
        const double size = norm(turned);
        for (int i = 0; i < coords; ++i)
            heading[i] = turned[i] / size;
        const double stride = between(3, 10);
        for (int i = 0; i < coords; ++i)
            point[i] += stride * heading[i];
    }
    Row inner;
    for (int j = 0; j < kPoints - 6; ++j)
        inner.push_back(between(0.1, 0.9));
    std::ranges::sort(inner);
    path.knots = Row(6, 0.0);
    path.knots.insert(path.knots.end(), inner.begin(), inner.end());
    path.knots.insert(path.knots.end(), 6, 1.0);
    double way = 0;
    for (size_t j = 1; j < path.points.size(); ++j)
        way += distance(path.points[j], path.points[j - 1]);
    path.totalTime = way / between(20, 40);
    path.rampTime = between(0.1, 0.45) * path.totalTime;
    return path;
}

// The way and its fall in a step, from the positions alone.
double wayOfStep(const GroupLog& log, size_t k) {
    return distance(log.position(k + 1), log.position(k)) / kStep;
}

double turnOfStep(const GroupLog& log, size_t k) {
    double along = 0;
    const Row before = log.position(k - 1);
    const Row here = log.position(k);
    const Row after = log.position(k + 1);
    for (size_t i = 0; i < here.size(); ++i)
        along += (here[i] - before[i]) * (after[i] - here[i]);
    return along;
}

// By the axes' accelerations, and by the changes of their velocities.
double largestAcceleration(const GroupLog& log) {
    double largest = 0;
    for (const Motion& axis : log.axes)
        for (size_t k = 1; k < axis.velocity.size(); ++k)
            largest = std::max(
                {largest, std::abs(axis.acceleration[k]), std::abs(axis.velocity[k] - axis.velocity[k - 1]) / kStep});
    return largest;
}

// The largest acceleration of any coordinate from step `from` on, by the second differences of its positions.
double largestDifferencedAcceleration(const GroupLog& log, size_t from, double step = kStep) {
    double largest = 0;
    for (const Motion& axis : log.axes)
        for (size_t k = std::max<size_t>(from, 1); k + 1 < axis.position.size(); ++k)
            largest = std::max(
                largest, std::abs(axis.position[k + 1] - 2 * axis.position[k] + axis.position[k - 1]) / (step * step));
    return largest;
}

// How a halt on a path came to rest.
enum class HaltEnd { AsAsked, Harder, AtPathEnd };

// What a halt may do where braking as asked cannot keep the axes' limits.
enum class Beyond {
    Nothing,
    OwnLaw,       // brake as hard as the path's own law does
    GroupsLimit,  // brake up to the group's acceleration
};

// A halt at `time` on a path whose axes are limited to what the path needs alone, or to the halt's deceleration if
// that is more: braking along the curve and turning across it together stay within that. By the positions alone the
// way never turns back, and it ends on the curve, at rest, with the halt Done. Where the curve is long enough, the way
// brakes at the deceleration at most; where it is not, the path's own law runs on and comes to rest at its end.
HaltEnd judgeHaltOnPath(const SplinePath& path, const GroupLog& own, const Rows& curve, double time,
                        double deceleration, double jerk, Beyond beyond = Beyond::Nothing) {
    const int coords = static_cast<int>(path.points[0].size());
    const double limit = std::max(largestAcceleration(own), deceleration) * (1 + 1e-6);
    const Params limits = {{"MaxAccelerationSystem", limit},
                           {"MaxAccelerationAppl", limit},
                           {"MaxDecelerationSystem", limit},
                           {"MaxDecelerationAppl", limit}};
    GroupModel model(
        path.totalTime + 3,
        {.axes = coords, .nLinear = coords, .groupChanges = {{"groupMaxAcceleration", limit}}, .axisChanges = limits});
    model.path("path", 1, path);
    model.groupHalt("halt", model.from(time), deceleration, jerk);
    const GroupLog log = model.run();
    SCOPED_TRACE(testing::Message() << "at " << time << " with " << deceleration << " and jerk " << jerk);

    EXPECT_TRUE(pathRunsSmoothly(log, limit));
    EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever);
    const size_t done = log.doneAt("halt");
    EXPECT_NE(done, kNever) << log.codeOf("halt") << log.console;
    if (done == kNever)
        return HaltEnd::AsAsked;
    EXPECT_EQ(log.speed(done), 0);
    const size_t braking = log.stepAt(time) + 1;
    const size_t rest = restStep(log, braking);
    const auto fall = [](const GroupLog& run, size_t k) { return wayOfStep(run, k) - wayOfStep(run, k + 1); };
    // A path that already brakes harder comes down to the deceleration at the jerk, or at once.
    const double before = largestOf(braking - 1, braking + 2, [&](size_t k) { return fall(own, k); });
    const auto allowed = [&](size_t k) {
        return (1 + 1e-3) * kStep *
               (jerk > 0 || k < braking + 2 ? std::max(deceleration, before / kStep) : deceleration);
    };
    const bool atEnd = distance(log.end(), path.points.back()) < 1e-6;
    // Where the path's own law runs on, its positions may turn harder than the accelerations that it shows.
    const double ownTurning = atEnd ? largestDifferencedAcceleration(own, braking + 2) : 0;
    EXPECT_LE(largestDifferencedAcceleration(log, braking + 2), std::max(limit, ownTurning) * (1 + 1e-6));
    const double ownHardest = largestOf(braking - 1, own.size() - 2, [&](size_t k) { return fall(own, k); });
    const double hardest = largestOf(braking, rest, [&](size_t k) { return fall(log, k); });
    const double beyondAsked = largestOf(braking, rest, [&](size_t k) { return fall(log, k) - allowed(k); });
    if (atEnd || (beyond == Beyond::OwnLaw && beyondAsked > 0))
        EXPECT_LE(hardest, (1 + 1e-3) * ownHardest);
    else if (beyond == Beyond::GroupsLimit)
        EXPECT_LE(hardest, (1 + 1e-3) * limit * kStep);
    else
        EXPECT_LE(beyondAsked, 0);
    EXPECT_GE(leastOf(braking, rest, [&](size_t k) { return turnOfStep(log, k); }), 0);
    EXPECT_LT(
        leastOf(1, curve.size(), [&](size_t i) { return distanceFromSegment(log.end(), curve[i - 1], curve[i]); }),
        1e-4);
    return atEnd ? HaltEnd::AtPathEnd : beyondAsked > 0 ? HaltEnd::Harder : HaltEnd::AsAsked;
}

struct RandomPath {
    SplinePath path;
    GroupLog own;  // the path alone
    Rows curve;
};

RandomPath randomPathRun(std::mt19937& engine, int round) {
    const int coords = round % 3 == 2 ? 3 : 2;
    RandomPath run{randomPath(engine, coords, round % 2 == 0 ? 0.6 : 1.5), {}, {}};
    GroupModel alone(run.path.totalTime + 0.05, {.axes = coords, .nLinear = coords});
    alone.path("path", 1, run.path);
    run.own = alone.run();
    EXPECT_NE(run.own.doneAt("path"), kNever) << round << run.own.console;
    for (int i = 0; i <= 3000; ++i)
        run.curve.push_back(curveAt(run.path, i / 3000.0));
    return run;
}

// Seeded random paths in the plane and in space, halted in the run-up, at cruise, where the curve bends and near the
// end, with and without a jerk limit.
TEST(GroupPath, AHaltOnARandomPathKeepsItsDecelerationAndTheAxesLimits) {
    std::mt19937 engine(24);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 14; ++round) {
        SCOPED_TRACE(round);
        const RandomPath run = randomPathRun(engine, round);
        const SplinePath& path = run.path;
        const double moments[] = {unit(engine) * path.rampTime, path.rampTime + unit(engine) * kStep * 50,
                                  path.totalTime / 2 + (unit(engine) - 0.5) * path.totalTime / 3,
                                  path.totalTime - path.rampTime * (0.3 + unit(engine))};
        for (const double time : moments) {
            const double deceleration = 20 + 580 * unit(engine);
            const double jerk = unit(engine) < 0.5 ? 0 : 2000 + 40000 * unit(engine);
            judgeHaltOnPath(path, run.own, run.curve, time, deceleration, jerk);
        }
    }
}

// Halts given so near the end, and so softly, that many cannot come to rest within their deceleration before the
// curve ends: those come to rest at its end, as the path's own law does.
TEST(GroupPath, AHaltNearTheEndOfARandomPathComesToRestOnItWithinTheLimits) {
    std::mt19937 engine(31);
    std::uniform_real_distribution<double> unit(0, 1);
    int atEnd = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const RandomPath run = randomPathRun(engine, round);
        const SplinePath& path = run.path;
        // The velocities that finite differences give may miss the positions of a sharp curve by more than the
        // judge allows, before any halt.
        if (!pathRunsSmoothly(run.own, largestAcceleration(run.own) * (1 + 1e-6)))
            continue;
        const double moments[] = {path.totalTime - path.rampTime * (1 + 0.5 * unit(engine)),
                                  path.totalTime - path.rampTime * unit(engine)};
        for (const double time : moments) {
            const double deceleration = 5 + 60 * unit(engine);
            const double jerk = unit(engine) < 0.5 ? 0 : 500 + 20000 * unit(engine);
            const HaltEnd end = judgeHaltOnPath(path, run.own, run.curve, time, deceleration, jerk, Beyond::OwnLaw);
            atEnd += end == HaltEnd::AtPathEnd ? 1 : 0;
        }
    }
    EXPECT_GE(atEnd, 12);
}

// Soft halts all along seeded random paths that turn sharply, on axes limited to what each path needs: where the curve
// ahead turns too sharply for braking as asked, the halt brakes harder, up to the group's acceleration, or where
// nothing keeps the limits, runs the path's own law to its end; never beyond an axis's limits.
TEST(GroupPath, AHaltBeforeABendTooSharpForItsDecelerationBrakesHarderWithinTheLimits) {
    std::mt19937 engine(77);
    std::uniform_real_distribution<double> unit(0, 1);
    std::map<HaltEnd, int> ends;
    for (int round = 0; round < 48; ++round) {
        SCOPED_TRACE(round);
        const RandomPath run = randomPathRun(engine, 2 * round + 1);
        const SplinePath& path = run.path;
        if (!pathRunsSmoothly(run.own, largestAcceleration(run.own) * (1 + 1e-6)))
            continue;
        constexpr int kMoments = 12;
        for (int moment = 1; moment < kMoments; ++moment) {
            const double time = path.totalTime * (moment + unit(engine) - 0.5) / kMoments;
            const double deceleration = 5 + 40 * unit(engine);
            const double jerk = unit(engine) < 0.5 ? 0 : 500 + 20000 * unit(engine);
            ++ends[judgeHaltOnPath(path, run.own, run.curve, time, deceleration, jerk, Beyond::GroupsLimit)];
        }
    }
    // Of the 440 halts 4 brake harder than asked, before a bend that needs it, and at least 190 as asked; without the
    // harder braking those 4 would run on to the path's end. A table of the way that missed the curve made 30 brake
    // harder than asked, by their positions, and 165 as asked.
    EXPECT_GE(ends[HaltEnd::Harder], 3);
    EXPECT_GE(ends[HaltEnd::AsAsked], 190);
}

// A seeded path whose control polygon turns by 60 to 160 degrees at one point, with a knot span of 1e-3 to 3e-2
// there: the curve bends through a peak of acceleration far narrower than the intervals between the moments at which
// a halt of the whole braking weighs it.
SplinePath pathWithAShortSharpBend(std::mt19937& engine, int coords) {
    std::uniform_real_distribution<double> unit(0, 1);
    SplinePath path = randomPath(engine, coords, 0.2);
    const size_t corner = 3 + engine() % 3;
    const double turn = (60 + 100 * unit(engine)) * pi / 180 * (unit(engine) < 0.5 ? 1 : -1);
    const Row centre = path.points[corner];
    for (size_t j = corner + 1; j < path.points.size(); ++j) {
        Row& point = path.points[j];
        const double x = point[0] - centre[0];
        const double y = point[1] - centre[1];
        point[0] = centre[0] + std::cos(turn) * x - std::sin(turn) * y;
        point[1] = centre[1] + std::sin(turn) * x + std::cos(turn) * y;
    }
    const size_t first = 6 + engine() % 2;  // of the two inner knots that come close
    path.knots[first + 1] = path.knots[first] + std::pow(10, -3 + 1.5 * unit(engine));
    std::sort(path.knots.begin() + 6, path.knots.end() - 6);
    path.knots[8] = std::min(path.knots[8], 0.995);
    return path;
}

// Soft halts at many moments before, on and after such bends, and harder ones a few steps before the bend's peak,
// where the halt passes it nearly as fast as the path does with its braking on top: every coordinate keeps the axes'
// limits by its shown acceleration and by the second differences of its positions, and the halt is Done at rest on
// the curve; where the asked deceleration would pass the limits at the bend, it brakes harder, within the group's
// acceleration.
TEST(GroupPath, AHaltBeforeAShortSharpBendKeepsEveryCoordinateWithinTheLimits) {
    std::mt19937 engine(2024);
    std::uniform_real_distribution<double> unit(0, 1);
    std::map<HaltEnd, int> ends;
    int judged = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        const int coords = round % 3 == 2 ? 3 : 2;
        RandomPath run{pathWithAShortSharpBend(engine, coords), {}, {}};
        GroupModel alone(run.path.totalTime + 0.05, {.axes = coords, .nLinear = coords});
        alone.path("path", 1, run.path);
        run.own = alone.run();
        ASSERT_NE(run.own.doneAt("path"), kNever) << run.own.console;
        for (int i = 0; i <= 3000; ++i)
            run.curve.push_back(curveAt(run.path, i / 3000.0));
        if (!pathRunsSmoothly(run.own, largestAcceleration(run.own) * (1 + 1e-6)))
            continue;
        constexpr int kMoments = 16;
        for (int moment = 1; moment < kMoments; ++moment) {
            const double time = run.path.totalTime * (moment + unit(engine) - 0.5) / kMoments;
            const double deceleration = 5 + 40 * unit(engine);
            const double jerk = unit(engine) < 0.5 ? 0 : 500 + 20000 * unit(engine);
            ++ends[judgeHaltOnPath(run.path, run.own, run.curve, time, deceleration, jerk, Beyond::GroupsLimit)];
            ++judged;
        }
        // Just before the bend's peak the halt passes it nearly as fast as the path does, with its braking on top.
        size_t peak = 1;
        for (const Motion& axis : run.own.axes)
            for (size_t k = 1; k < axis.acceleration.size(); ++k)
                if (std::abs(axis.acceleration[k]) > std::abs(run.own.axes[0].acceleration[peak]) &&
                    std::abs(axis.acceleration[k]) >= largestAcceleration(run.own) * 0.999)
                    peak = k;
        for (const size_t before : {1, 2, 3, 5, 8, 13, 21}) {
            if (peak <= before + 2)
                continue;
            const double time = static_cast<double>(peak - before - 1) * kStep;
            ++ends[judgeHaltOnPath(run.path, run.own, run.curve, time, 50 + 300 * unit(engine), 0,
                                   Beyond::GroupsLimit)];
            ++judged;
        }
    }
    // Of the 398 halts 2 brake harder than asked and at least 190 as asked; the rest find no braking within the group's
    // acceleration before such a bend and come to rest at the path's end. A table of the way that missed the curve made
    // 21 brake harder than asked, by their positions, and 176 as asked.
    EXPECT_GE(judged, 350);
    EXPECT_GE(ends[HaltEnd::AsAsked], 190);
    EXPECT_GE(ends[HaltEnd::Harder], 1);
}

// A seeded path that bends through a knot span of 0.024 after a long one, on axes that bear what the path's set-points
// show at most: a halt at 10 a little before the bend, whose hardest turning fell between the moments that a sampled
// check weighed, drove an axis 0.4 % beyond its limit, and the group stopped with -708.
TEST(GroupPath, AHaltWhoseHardestTurningFallsBetweenItsMomentsKeepsTheLimits) {
    const SplinePath path = {
        {{0, 0},
         {3.6117542113978796, -0.58651202643390155},
         {7.6812870874665649, -2.0453215248514143},
         {13.151679465516681, -2.8712146431085639},
         {21.622504482615149, -5.1411591271578416},
         {15.581858817614902, 0.82494836091067558},
         {8.7980021215574205, 8.0042822353852703},
         {2.5115772519278226, 12.437454956016015},
         {-3.0255455157556215, 17.257318873399417}},
        {0, 0, 0, 0, 0, 0, 0.32527503857028728, 0.81214979679462596, 0.83595598781202318, 1, 1, 1, 1, 1, 1},
        {1, 0.9606902682834465, 1.500106053385672, 1.2534662512798149, 1.0877093273752863, 0.99930802665853824,
         1.434433071137946, 1.3388050721943914, 1.4425386277282684},
        1.5347516922628437,
        0.50013943889912205};
    constexpr double kCoarseStep = 0.002;
    GroupModel alone(path.totalTime + 0.05, {}, kCoarseStep);
    alone.path("path", 1, path);
    const GroupLog own = alone.run();
    ASSERT_NE(own.doneAt("path"), kNever) << own.console;
    double limit = 0;
    for (const Motion& axis : own.axes)
        for (const double acceleration : axis.acceleration)
            limit = std::max(limit, std::abs(acceleration));
    limit *= 1 + 1e-9;
    const Params limits = {{"MaxAccelerationSystem", limit},
                           {"MaxAccelerationAppl", limit},
                           {"MaxDecelerationSystem", limit},
                           {"MaxDecelerationAppl", limit}};
    for (int step = 150; step <= 200; ++step) {
        SCOPED_TRACE(step);
        const double time = step * kCoarseStep;
        GroupModel model(3, {.groupChanges = {{"groupMaxAcceleration", limit}}, .axisChanges = limits}, kCoarseStep);
        model.path("path", 1, path);
        model.groupHalt("halt", model.from(time), 10);
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
        EXPECT_NE(log.doneAt("halt"), kNever);
        EXPECT_LE(largestDifferencedAcceleration(log, log.stepAt(time) + 3, kCoarseStep), limit * (1 + 1e-6));
    }
}

// A straight path whose parameter runs unevenly along it: its points lie on a line at random strides, two inner knots
// come close, and the weights are random, so that the way per unit of u rises and falls sharply. Nothing turns: each
// coordinate's acceleration is the braking along the line, and the part of d²C/du² that comes from the way's own rate
// along u has to cancel against the halt table's second derivative.
SplinePath unevenStraightPath(std::mt19937& engine) {
    std::uniform_real_distribution<double> unit(0, 1);
    const double heading = unit(engine) * 2 * pi;
    SplinePath path;
    double way = 0;
    for (int j = 0; j < 9; ++j) {
        path.points.push_back({way * std::cos(heading), way * std::sin(heading)});
        path.weights.push_back(0.6 + unit(engine));
        way += j % 3 == 1 ? 0.3 + unit(engine) : 5 + 10 * unit(engine);
    }
    const double first = 0.2 + 0.2 * unit(engine);
    path.knots = {0, 0, 0, 0, 0, 0, first, first + std::pow(10, -3 + 1.5 * unit(engine)), 0.7 + 0.2 * unit(engine),
                  1, 1, 1, 1, 1, 1};
    path.totalTime = way / 30;
    path.rampTime = 0.2 * path.totalTime;
    return path;
}

// Halts at cruise on such paths, with a way left that braking as asked needs half of at most: each comes to rest on the
// line, without a turn back, well before its end, about as soon as braking as asked would, and within the group's
// acceleration by its positions' second differences.
TEST(GroupPath, AHaltOnAStraightPathWhoseParameterRunsUnevenlyComesToRestAsAsked) {
    std::mt19937 engine(3);
    int judged = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const SplinePath path = unevenStraightPath(engine);
        GroupModel alone(path.totalTime + 0.05);
        alone.path("path", 1, path);
        const GroupLog own = alone.run();
        ASSERT_NE(own.doneAt("path"), kNever) << own.console;
        const double limit = std::max(largestAcceleration(own), 300.0) * (1 + 1e-6);
        const Params limits = {{"MaxAccelerationSystem", limit},
                               {"MaxAccelerationAppl", limit},
                               {"MaxDecelerationSystem", limit},
                               {"MaxDecelerationAppl", limit}};
        constexpr int kMoments = 40;
        for (int moment = 1; moment < kMoments; ++moment) {
            const double time = path.totalTime * moment / kMoments;
            if (time < path.rampTime || time > path.totalTime - path.rampTime)
                continue;
            for (const double deceleration : {50.0, 300.0}) {
                const size_t braking = own.stepAt(time) + 1;
                const double speed = own.speed(braking);
                if (distance(own.position(braking), path.points.back()) < speed * speed / deceleration)
                    continue;
                SCOPED_TRACE(testing::Message() << "at " << time << " with " << deceleration);
                GroupModel model(path.totalTime + 1,
                                 {.groupChanges = {{"groupMaxAcceleration", limit}}, .axisChanges = limits});
                model.path("path", 1, path);
                model.groupHalt("halt", model.from(time), deceleration, 0);
                const GroupLog log = model.run();
                const size_t done = log.doneAt("halt");
                ASSERT_NE(done, kNever) << log.console;
                EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever);
                const size_t rest = restStep(log, braking);
                EXPECT_LE(static_cast<double>(rest - braking) * kStep, 1.25 * speed / deceleration + 2 * kStep);
                EXPECT_GT(distance(log.end(), path.points.back()), 0.25 * speed * speed / deceleration);
                EXPECT_LT(distanceFromSegment(log.end(), path.points.front(), path.points.back()), 1e-9);
                EXPECT_GE(leastOf(braking, rest, [&](size_t k) { return turnOfStep(log, k); }), 0);
                EXPECT_LE(largestDifferencedAcceleration(log, braking + 2), limit * (1 + 1e-6));
                ++judged;
            }
        }
    }
    EXPECT_GE(judged, 200);
}

// The set-points take the curve's slope from the point a thousandth of u ahead. Where the curve's speed along u
// rises, as it does towards the end of this S-shaped path, that slope is the longer one, and a halt or stop whose
// jerk along the curve is the axes' own would pass it on the axis along the curve: in the path's run-down, every
// moment of the last third of a second, each axis keeps its MaxJerk.
TEST(GroupPath, AHaltInThePathsRunDownKeepsEveryAxisWithinItsJerk) {
    constexpr double kJerk = 8000;
    const SplinePath path = {
        .points = {{0, 0}, {7, 0}, {14, 1.5}, {21, 2}, {28, 1.5}, {34, 0}, {40, 0}}, .totalTime = 1.6, .rampTime = 0.4};
    const GroupSetup setup = {.groupChanges = {{"groupMaxJerk", 20000}}, .axisChanges = axesBearing(100, 400, kJerk)};
    const Bounds bounds = {.velocity = 100, .acceleration = 400, .jerk = kJerk, .velocityTolerance = 5e-4};
    for (const bool halts : {true, false}) {
        for (double time = path.totalTime - 0.33; time < path.totalTime; time += 0.0117) {
            SCOPED_TRACE(testing::Message() << (halts ? "a halt" : "a stop") << " at " << time);
            GroupModel model(path.totalTime + 1, setup);
            model.path("path", 1, path, {.velocity = 50, .acceleration = 400, .jerk = kJerk});
            if (halts)
                model.groupHalt("second", model.from(time), 0, kJerk);
            else
                model.groupStop("second", model.from(time), 0, kJerk);
            const GroupLog log = model.run();
            for (const Motion& axis : log.axes)
                EXPECT_TRUE(isSound(axis, bounds));
            EXPECT_NE(log.doneAt("second"), kNever) << log.console;
        }
    }
}

// The fall of the speed that the velocity set-points show, over step k. An axis shows a velocity below its tolerance
// (1e-6 of MaxVelocitySystem, 500 in these models) as 0, which in the last step before rest, where the whole speed is
// of that size, takes up to that tolerance off the speed of each such axis: the fall is reckoned without it.
double shownFall(const GroupLog& log, size_t k) {
    constexpr double kShownAsRest = 1e-6 * 500;
    double rounded = 0;
    for (size_t j : {k, k + 1})
        for (const Motion& axis : log.axes)
            if (axis.velocity[j] == 0 && axis.position[j + 1] != axis.position[j])
                rounded += kShownAsRest * kShownAsRest;
    return (log.speed(k) - log.speed(k + 1) - std::sqrt(rounded)) / kStep;
}

// Halts all along seeded random paths, on axes that bear far more than the braking: where the curve's speed along its
// parameter changes fast, as around a short knot span, a table of the way by u that misses the curve between its
// nodes makes the points run faster or slower than the way, and brake harder than asked (1.29 times on these). By the
// positions alone the speed falls at most at d (1 + 1e-3) after the first two steps, or where the path itself already
// brakes harder and the jerk takes that back, at no more than it did; so does the speed that the velocities show,
// which are the rate of the positions (a slope from a point a thousandth of u ahead showed 1.0225 d on seed 1002 with
// the axes bearing 1e6); the way never turns back and ends on the curve.
TEST(GroupPath, AHaltWhereTheCurvesSpeedAlongItsParameterChangesBrakesWithinItsDecelerationByItsPositions) {
    constexpr double kBorne = 1e5;
    const Params strong = {{"MaxAccelerationSystem", kBorne},
                           {"MaxAccelerationAppl", kBorne},
                           {"MaxDecelerationSystem", kBorne},
                           {"MaxDecelerationAppl", kBorne}};
    std::mt19937 engine(1002);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto fall = [](const GroupLog& log, size_t k) { return (wayOfStep(log, k) - wayOfStep(log, k + 1)) / kStep; };
    int judged = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const RandomPath run = randomPathRun(engine, round);
        const SplinePath& path = run.path;
        const int coords = static_cast<int>(path.points[0].size());
        for (int moment = 1; moment < 10; ++moment) {
            const double time = path.totalTime * (moment + unit(engine) - 0.5) / 10;
            const double deceleration = 20 + 580 * unit(engine);
            const double jerk = unit(engine) < 0.5 ? 0 : 2000 + 40000 * unit(engine);
            SCOPED_TRACE(testing::Message() << "at " << time << " with " << deceleration << " and jerk " << jerk);
            GroupModel model(path.totalTime + 3, {.axes = coords,
                                                  .nLinear = coords,
                                                  .groupChanges = {{"groupMaxAcceleration", kBorne}},
                                                  .axisChanges = strong});
            model.path("path", 1, path);
            model.groupHalt("halt", model.from(time), deceleration, jerk);
            const GroupLog log = model.run();
            ASSERT_NE(log.doneAt("halt"), kNever) << log.console;
            if (distance(log.end(), path.points.back()) < 1e-6)
                continue;  // the curve was too short for it
            const size_t braking = log.stepAt(time) + 1;
            const size_t rest = restStep(log, braking);
            const double before = largestOf(braking - 1, braking + 2, [&](size_t k) { return fall(run.own, k); });
            const double allowed = (1 + 1e-3) * (jerk > 0 ? std::max(deceleration, before) : deceleration);
            EXPECT_LE(largestOf(braking + 2, rest, [&](size_t k) { return fall(log, k); }), allowed);
            EXPECT_LE(largestOf(braking + 2, rest, [&](size_t k) { return shownFall(log, k); }), allowed);
            EXPECT_GE(leastOf(braking, rest, [&](size_t k) { return turnOfStep(log, k); }), 0);
            EXPECT_LT(leastOf(1, run.curve.size(),
                              [&](size_t i) { return distanceFromSegment(log.end(), run.curve[i - 1], run.curve[i]); }),
                      1e-4);
            ++judged;
        }
    }
    EXPECT_GE(judged, 150);
}

// A seeded path in space whose speed along its parameter falls nearly to rest at one point, where it turns through a
// tight bend, with a halt in its run-up: on axes that bear 1e6 the bend is passed at the halt's speed, and a bound that
// widened every range by a thousandth of u, and looked no finer than a 64th of a quarter of the braking, could prove
// no braking within the deceleration, so the halt braked 4.76 times as hard as asked. By the velocities, which are the
// rate of the positions, and by the positions wherever a step turns too little for its chord to cut the bend, the
// speed falls at the deceleration at most; where the axes bear only 1e5 the bend asks for the harder braking, and the
// halt comes to rest before it, within the axes' acceleration.
TEST(GroupPath, AHaltBeforeABendThatTheAxesCanTakeBrakesAsAskedThoughItsBoundIsLoose) {
    const SplinePath path = {
        {{0, 0, 0},
         {6.2104703799550718, 1.0637237179507248, -2.2039492349702718},
         {7.0536763987025886, -5.1753374093180646, 5.2251016610202701},
         {3.4386507696171278, -9.7706100460808099, 9.2575887820127676},
         {5.373219469252219, -7.4760485820299145, 7.2973965175873294},
         {3.3535347075704989, -5.5786241327277004, 8.5538612971601964},
         {4.117109371568386, -5.3350858870724016, 15.619331723283127},
         {0.12862290020960998, -4.7881902208018117, 19.365401510580629},
         {-7.7290574969744323, 0.61321723989589927, 20.723871291246592}},
        {0, 0, 0, 0, 0, 0, 0.15212679709178134, 0.23442006235447613, 0.28770663792949253, 1, 1, 1, 1, 1, 1},
        {1, 1.2983891953268125, 1.1849007920333918, 0.99230174965906781, 1.5876972424921652, 1.2419263956172002,
         1.4245905233330578, 1.4037701239188389, 0.66091612818325085},
        1.3793926632777518,
        0.49159618087987245};
    GroupModel alone(path.totalTime + 0.05, {.axes = 3, .nLinear = 3});
    alone.path("path", 1, path);
    const GroupLog own = alone.run();
    ASSERT_NE(own.doneAt("path"), kNever) << own.console;
    Rows curve;
    for (int i = 0; i <= 3000; ++i)
        curve.push_back(curveAt(path, i / 3000.0));
    const auto fall = [](const GroupLog& log, size_t k) { return (wayOfStep(log, k) - wayOfStep(log, k + 1)) / kStep; };
    // A chord within a thousandth of a radian of its neighbours' directions misses the arc by less than 1e-7 of it.
    const auto chordsAlign = [](const GroupLog& log, size_t k) {
        return turnOfStep(log, k) >= std::cos(1e-3) * wayOfStep(log, k - 1) * wayOfStep(log, k) * kStep * kStep &&
               turnOfStep(log, k + 1) >= std::cos(1e-3) * wayOfStep(log, k) * wayOfStep(log, k + 1) * kStep * kStep;
    };
    struct Halt {
        double time;
        double deceleration;
        double jerk;
    };
    constexpr Halt kHalts[] = {{0.292098, 272.187, 20083.876}, {0.25, 272.187, 0}, {0.33, 150, 20000}};
    for (const double borne : {1e6, 1e5}) {
        const Params limits = {{"MaxAccelerationSystem", borne},
                               {"MaxAccelerationAppl", borne},
                               {"MaxDecelerationSystem", borne},
                               {"MaxDecelerationAppl", borne}};
        const auto haltAt = [&](const Halt& halt) {
            GroupModel model(
                path.totalTime + 3,
                {.axes = 3, .nLinear = 3, .groupChanges = {{"groupMaxAcceleration", borne}}, .axisChanges = limits});
            model.path("path", 1, path);
            model.groupHalt("halt", model.from(halt.time), halt.deceleration, halt.jerk);
            return model.run();
        };
        for (const Halt& halt : kHalts) {
            SCOPED_TRACE(testing::Message() << "axes bearing " << borne << ", a halt at " << halt.time);
            const GroupLog log = haltAt(halt);
            ASSERT_NE(log.doneAt("halt"), kNever) << log.console;
            EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever);
            const size_t braking = log.stepAt(halt.time) + 1;
            const size_t rest = restStep(log, braking);
            const double before = largestOf(braking - 1, braking + 2, [&](size_t k) { return fall(own, k); });
            const double asked = halt.jerk > 0 ? std::max(halt.deceleration, before) : halt.deceleration;
            const double hardest = largestOf(braking + 2, rest, [&](size_t k) { return shownFall(log, k); });
            if (borne > 1e5) {
                EXPECT_LE(hardest, (1 + 1e-3) * asked);
                EXPECT_LE(
                    largestOf(braking + 2, rest, [&](size_t k) { return chordsAlign(log, k) ? fall(log, k) : 0.0; }),
                    (1 + 1e-3) * asked);
            } else {
                EXPECT_GT(hardest, asked);
                // A braking well beyond the deceleration is the softest that passes the bend, to a share of itself,
                // though the search for it spans the deceleration to the axes' 1e5: a halt asked for half a percent
                // less cannot brake as asked. One only just beyond it may be a softer one's too, which leaves more
                // room for the turning.
                if (hardest > 1.01 * asked) {
                    const Halt softer = {halt.time, 0.995 * hardest, halt.jerk};
                    const GroupLog again = haltAt(softer);
                    const double hardestAgain =
                        largestOf(braking + 2, restStep(again, braking), [&](size_t k) { return shownFall(again, k); });
                    EXPECT_GT(hardestAgain, (1 + 1e-3) * softer.deceleration);
                }
            }
            EXPECT_LE(largestAcceleration(log), borne * (1 + 1e-6));
            EXPECT_LT(leastOf(1, curve.size(),
                              [&](size_t i) { return distanceFromSegment(log.end(), curve[i - 1], curve[i]); }),
                      1e-4);
        }
    }
}

TEST(GroupPath, OneThatTakesOverFromAnotherStartsAtItsOwnBeginning) {
    GroupModel model(2.2);
    model.path("there", 1, kBend);
    model.path("again", model.from(0.002), kBend, {.buffer = Aborts});
    const GroupLog log = model.run();
    EXPECT_TRUE(pathRunsSmoothly(log));
    EXPECT_TRUE(arrives(log, "again", {40, 15}));
    EXPECT_GE(log.doneAt("again"), 2003U);
}

TEST(GroupPath, RefusesBadTables) {
    const auto changed = [](auto change) {
        SplinePath path = weightedBend();
        change(path);
        return path;
    };
    const struct {
        SplinePath path;
        int code;
        const char* message;
    } cases[] = {
        {changed([](auto& p) { p.totalTime = 0; }), -700,
         "invalid parametr1(xtt=0.000000, xrt=0.500000, tmode=0, bmode=2)"},
        {changed([](auto& p) { p.totalTime = 0.0025, p.rampTime = 0; }), -700, "parametr1"},
        {changed([](auto& p) { p.totalTime = kNaN; }), -700, "parametr1"},
        {changed([](auto& p) { p.knots[6] = 0; }), -700, "parametr2(idx=6, pk[0]=0.000000, pk[13]=1.000000,"},
        {changed([](auto& p) {
             p.lawTimes = {1, 2};
         }),
         -700, "parametr2(idx=-1"},
        {changed([](auto& p) { p.weights[2] = kInfinity; }), -700, ""},
        {changed([](auto& p) { p.law.pop_back(); }), -213,
         "(cnt=2, rowPC=8, colPC=2, colPK=14, rowPV=5, colPV=1, cntPT=2)"},
        {changed([](auto& p) { p.lawTimes = {}; }), -213, "cntPT=0"},
        {changed([](auto& p) {
             p = {Rows(3, {0, 0}), {0, 0, 0, 0, 0, 0, 1, 1, 1}};
         }),
         -213, "rowPC=3"},
        {changed([](auto& p) { p.points[0][1] = 0.2; }), -707, "step position sva=[0.000000 0.200000 0.000000]"},
        {changed([](auto& p) { p.rampTime = 0; }), -707, "step velocity"},
        {changed([](auto& p) { p.weights = Row(8, 0.0); }), -720, "RealizeSpline() FAILED (code=-106)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        GroupModel model(0.02);
        model.path("path", 1, c.path);
        const GroupLog log = model.run();
        EXPECT_TRUE(failsWith(log, "path", c.code));
        EXPECT_TRUE(log.printed(c.message)) << log.console;
        EXPECT_TRUE(neverMoves(log));
    }
}

TEST(GroupPath, RefusesKnotsThatWereEmptiedDuringTheRun) {
    GroupModel model(0.02);
    model.path("path", model.from(0.01), kBend);
    model.setParam(0.005, "path", "PK", "[]");
    EXPECT_TRUE(failsWith(model.run(), "path", -213));
}

TEST(GroupPath, ALawThatLeavesTheCurveStopsTheAxes) {
    SplinePath path = kBend;
    path.totalTime = path.rampTime = 0;
    path.law = {{0, kNaN}, {0, 0}, {0.25, 0}, {0, 0}, {0, 0}, {0, 0}};
    path.lawTimes = {0, 0.5, 2};
    GroupModel model(0.6);
    model.path("path", 1, path);
    const GroupLog log = model.run();
    EXPECT_TRUE(failsWith(log, "path", -106));
    for (const Motion& axis : log.axes) {
        EXPECT_TRUE(isSound(axis, {.acceleration = 5000}));
        EXPECT_EQ(axis.errorId.back(), -106);
    }
}

}  // namespace
}  // namespace qor::test
