// MC_MoveSuperimposed.
#include <cfloat>
#include <functional>
#include <optional>
#include <vector>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "tests/MC_SINGLE/move/moveValues.hpp"

namespace qor::test {
namespace {

// What the axis allows, as the rig's axis has it unless a case changes it.
struct AxisLimits {
    double velocity = 100;
    double acceleration = 500;
    double deceleration = 500;
    double jerk = 0;  // 0: not limited
};

// The positions differenced once, twice and three times, as whatever follows the axis sees them, against the axis's
// limits: a speed that grows against the acceleration, one that falls against the deceleration, and the larger of
// the two where the velocity turns. The slack is what rounding each position to its last place adds, and no more.
testing::AssertionResult differencesKeep(const Trace& trace, const AxisLimits& limits) {
    const Column& p = trace.position;
    const double dt = trace.Motion::step;
    const double rounding = largestMagnitude(p) * DBL_EPSILON;
    for (size_t k = 3; k < p.size(); ++k) {
        const double velocity = (p[k] - p[k - 1]) / dt;
        const double before = (p[k - 1] - p[k - 2]) / dt;
        const double acceleration = (velocity - before) / dt;
        const double jerk = (p[k] - 3 * p[k - 1] + 3 * p[k - 2] - p[k - 3]) / (square(dt) * dt);
        const double largest = std::max(limits.acceleration, limits.deceleration);
        const double ramp = velocity * before <= 0                  ? largest
                            : std::abs(velocity) > std::abs(before) ? limits.acceleration
                                                                    : limits.deceleration;
        const std::tuple<const char*, double, double> checks[] = {
            {"velocity", velocity, limits.velocity + 2 * rounding / dt},
            {"acceleration", acceleration, ramp + 4 * rounding / square(dt)},
            {"jerk", jerk, limits.jerk > 0 ? limits.jerk + 8 * rounding / (square(dt) * dt) : INFINITY}};
        for (const auto& [what, value, bound] : checks)
            if (std::abs(value) > bound)
                return testing::AssertionFailure()
                       << "step " << k << ": differenced " << what << ' ' << value << " beyond " << bound;
    }
    return testing::AssertionSuccess();
}

constexpr MoveValues kExtra = {.at = 0.5, .target = -10, .velocity = 30, .acceleration = 200, .deceleration = 200};

// The axis's trace with the superimposed move beside the main commands that addMain gives, and without it; with
// extraAhead its block runs before theirs.
struct BesideAndAlone {
    Trace both;
    Trace alone;
};

template <typename AddMain>
BesideAndAlone traceBesideMain(double duration, const Params& axis, const MoveValues& extra, bool extraAhead,
                               const AddMain& addMain) {
    const auto traceWith = [&](bool withExtra) {
        CommandRig rig(duration, axis);
        if (withExtra && extraAhead)
            addMove(rig, "extra", "Superimposed", extra);
        addMain(rig);
        if (withExtra && !extraAhead)
            addMove(rig, "extra", "Superimposed", extra);
        return rig.run();
    };
    return {traceWith(true), traceWith(false)};
}

// Where the sum keeps the axis's limits, the motion is exactly the sum: here the braking main move and the
// superimposed one take half of MaxJerk each.
TEST(SuperimposedMove, AddsToAMoveOrACoast) {
    MoveValues halfJerk = kExtra;
    halfJerk.jerk = 2000;
    const struct {
        const char* kind;
        MoveValues move;
        int afterwards;
    } cases[] = {
        {"Absolute", {.target = 100, .velocity = 50}, Discrete},
        {"Absolute", {.target = 25, .velocity = 50, .deceleration = 250, .jerk = 2000}, Standstill},
        {"ContinuousRelative", {.target = 5, .endVelocity = 40}, Continuous},
    };
    for (const auto& c : cases) {
        const auto traceWith = [&](bool main, bool extra) {
            CommandRig rig(2.5, {{"MaxJerk", 4000}});
            if (main)
                addMove(rig, "main", c.kind, c.move);
            if (extra)
                addMove(rig, "extra", "Superimposed", halfJerk);
            return rig.run();
        };
        const Trace both = traceWith(true, true);
        const Trace extra = traceWith(false, true);
        Motion sum = traceWith(true, false);
        for (size_t k = 0; k < sum.position.size(); ++k) {
            sum.position[k] += extra.position[k];
            sum.velocity[k] += extra.velocity[k];
        }
        EXPECT_LT(largestDifference(both.position, sum.position), 1e-7);
        EXPECT_LT(largestDifference(both.velocity, sum.velocity), 1e-7);
        ASSERT_EQ(both.doneStep("extra"), extra.doneStep("extra"));
        EXPECT_EQ(both.state.at(both.doneStep("extra") + 1), c.afterwards);
        EXPECT_EQ(both.console, "");
    }
}

// Each command keeps the axis's limits, their sum would not: the superimposed move runs slower or waits, never the axis
// beyond them, and it adds its whole way. The main motion is a velocity ramp at the full acceleration, a move that
// brakes with the full jerk or the full deceleration, or a cruise that leaves little of the velocity, also for ever;
// in either block order.
TEST(SuperimposedMove, KeepsTheSumOfBothChannelsWithinTheAxisLimits) {
    const struct {
        const char* what;
        Params axis;
        const char* kind;
        MoveValues main;
        MoveValues extra;
        Bounds bounds;
    } cases[] = {
        {"beside a ramp",
         {{"MaxAccelerationAppl", 100}, {"MaxDecelerationAppl", 100}},
         "Velocity",
         {.velocity = 50},
         {.at = 0.2, .target = 5, .velocity = 20, .acceleration = 50, .deceleration = 50},
         {.acceleration = 100}},
        {"beside a braking with jerk",
         {{"MaxJerk", 4000}},
         "Absolute",
         {.target = 25, .velocity = 50, .deceleration = 250},
         kExtra,
         {.jerk = 4000}},
        {"beside a braking harder than the ramps",
         {{"MaxDecelerationAppl", 200}},
         "Absolute",
         {.target = 30, .velocity = 50},
         {.at = 0.55, .target = 5, .velocity = 30, .acceleration = 300, .deceleration = 150},
         {.deceleration = 200}},
        {"beside a fast cruise",
         {},
         "Absolute",
         {.target = 150, .velocity = 80},
         {.at = 0.3, .target = 10, .velocity = 40, .acceleration = 300, .deceleration = 300},
         {}},
        {"beside an endless velocity that leaves a fortieth of its own",
         {},
         "Velocity",
         {.velocity = 99},
         {.at = 0.3, .target = 1, .velocity = 40, .acceleration = 300, .deceleration = 300},
         {}},
    };
    for (const auto& c : cases) {
        for (const bool extraRunsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (extraRunsFirst ? ", superimposed move ahead" : ""));
            const auto [both, alone] = traceBesideMain(2.5, c.axis, c.extra, extraRunsFirst, [&](CommandRig& rig) {
                if (std::string(c.kind) == "Velocity")
                    rig.runAt("main", 0, c.main.velocity);
                else
                    addMove(rig, "main", c.kind, c.main);
            });
            EXPECT_TRUE(isSound(both, c.bounds));
            EXPECT_EQ(firstEqual(both.state, ErrorStop), kNever);
            ASSERT_NE(both.doneStep("extra"), kNever);
            EXPECT_NEAR(both.position.back() - alone.position.back(), c.extra.target, 1e-9);
            EXPECT_EQ(both.velocity.back(), alone.velocity.back());
        }
    }
}

// The other way round: a move that takes the main channel beneath a running superimposed move, queued from the start
// or given while it runs, would speed up into the sum at its own limits. It runs slower, or holds the velocity that it
// found until its pace fits; the axis never goes beyond its limits, and each command still covers its whole way.
TEST(SuperimposedMove, AMainMoveThatStartsBeneathItKeepsTheSumWithinTheAxisLimits) {
    const MoveValues first = {.target = 10, .velocity = 50};
    const MoveValues extra = {.at = 0.1, .target = 20, .velocity = 50};
    const struct {
        const char* what;
        Params axis;
        MoveValues next;
        MoveValues extra;
        Bounds bounds;
    } cases[] = {
        {"queued from the start", {}, {.target = 40, .velocity = 100, .mode = Buffered}, extra, {}},
        {"given while it runs", {}, {.at = 0.15, .target = 40, .velocity = 100, .mode = Buffered}, extra, {}},
        {"blending into it", {}, {.at = 0.15, .target = 40, .velocity = 100, .mode = BlendingLow}, extra, {}},
        {"with jerk",
         {{"MaxJerk", 5000}},
         {.at = 0.15, .target = 40, .velocity = 100, .mode = Buffered},
         extra,
         {.jerk = 5000}},
        // No pace fits beside a superimposed move at the axis's velocity: the next move waits at rest until it ends.
        {"beside the full velocity",
         {},
         {.target = 40, .velocity = 100, .mode = Buffered},
         {.at = 0.1, .target = 60, .velocity = 100},
         {}},
    };
    for (const auto& c : cases) {
        for (const bool extraRunsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (extraRunsFirst ? ", superimposed move ahead" : ""));
            const auto [both, alone] = traceBesideMain(3, c.axis, c.extra, extraRunsFirst, [&](CommandRig& rig) {
                addMove(rig, "main", "Relative", first);
                addMove(rig, "next", "Relative", c.next);
            });
            EXPECT_TRUE(isSound(both, c.bounds));
            EXPECT_EQ(firstEqual(both.state, ErrorStop), kNever);
            EXPECT_NE(both.doneStep("extra"), kNever);
            EXPECT_NE(both.doneStep("next"), kNever);
            EXPECT_TRUE(restsAt(both, alone.position.back() + c.extra.target, 1e-9));
        }
    }
}

// A move that is handed an axis beneath a superimposed move runs at a slower pace while the sum needs it, and at its
// own once the superimposed move has ended.
TEST(SuperimposedMove, AMainMoveSlowedBesideItTakesItsOwnPaceOnceItEnds) {
    const MoveValues extra = {.at = 0.8, .target = -30, .velocity = 40};
    const MoveValues next = {.target = -250, .velocity = 100, .mode = Buffered};
    for (const double jerk : {0.0, 20000.0}) {
        for (const bool extraRunsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << (extraRunsFirst ? ", superimposed move ahead" : ""));
            const auto [both, alone] =
                traceBesideMain(5, {{"MaxJerk", jerk}}, extra, extraRunsFirst, [&](CommandRig& rig) {
                    addMove(rig, "main", "ContinuousRelative", {.target = -60, .velocity = 60, .endVelocity = -60});
                    addMove(rig, "next", "Absolute", next);
                });
            EXPECT_TRUE(differencesKeep(both, {.jerk = jerk}));
            EXPECT_EQ(countSet(both.errorId), 0U);
            const size_t extraDone = both.doneStep("extra");
            ASSERT_LT(extraDone, both.doneStep("next"));
            const Column after(both.velocity.begin() + static_cast<std::ptrdiff_t>(extraDone), both.velocity.end());
            EXPECT_NEAR(largestMagnitude(after), next.velocity, 1e-9);
            EXPECT_TRUE(restsAt(both, alone.position.back() + extra.target, 1e-9));
        }
    }
}

// A superimposed way that ends while a move waits in the queue moves that move's target along, as it does the target
// of the move that runs: the motion is the sum of the two, whatever waits.
TEST(SuperimposedMove, AddsToWhatWaitsBehindTheMainMove) {
    const std::pair<const char*, MoveValues> waiting[] = {
        {"Relative", {.target = 11.875, .velocity = 10, .mode = Buffered}},
        {"ContinuousRelative", {.target = 11.875, .velocity = 10, .mode = Buffered}},
        {"Additive", {.target = 11.875, .velocity = 10, .mode = Buffered}},
        {"Absolute", {.target = 31.875, .velocity = 10, .mode = Buffered}},
        {"Additive", {.target = 11.875, .velocity = 10, .mode = BlendingNext}},
    };
    for (const auto& [kind, values] : waiting) {
        for (const bool waitingRunsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind << " mode " << values.mode << (waitingRunsFirst ? " ahead" : ""));
            MoveValues next = values;
            next.at = 0.01;
            const auto traceWith = [&](bool main, bool extra) {
                CommandRig rig(5, {{"MaxJerk", 4000}});
                if (main && waitingRunsFirst)
                    addMove(rig, "next", kind, next);
                if (main)
                    addMove(rig, "main", "Absolute", {.target = 20, .velocity = 10});
                if (main && !waitingRunsFirst)
                    addMove(rig, "next", kind, next);
                if (extra)
                    addMove(rig, "extra", "Superimposed", {.at = 0.2, .target = 10, .velocity = 30});
                return rig.run();
            };
            const Trace both = traceWith(true, true);
            const Trace extra = traceWith(false, true);
            Motion sum = traceWith(true, false);
            for (size_t k = 0; k < sum.position.size(); ++k)
                sum.position[k] += extra.position[k];
            ASSERT_LT(extra.doneStep("extra"), both.doneStep("main"));
            EXPECT_LT(largestDifference(both.position, sum.position), 1e-9 * 2000);
            EXPECT_EQ(both.of("next").done.back(), 1);
            EXPECT_EQ(both.console, "");
        }
    }
}

// Beside a main motion that goes on for ever at the axis's velocity limit, a way in its direction can never be added:
// the move is refused at once rather than waiting for as long as the axis moves. Against it, or beside a motion that
// will brake, it runs.
TEST(SuperimposedMove, IsRefusedBesideAnEndlessMotionThatLeavesItNoVelocity) {
    const struct {
        const char* main;
        double velocity;
        double distance;
        int code;
    } cases[] = {
        {"Velocity", 100, 5, -700}, {"Velocity", -100, -5, -700}, {"Velocity", 100, -5, 0},
        {"Coast", 100, 5, -700},    {"Coast", 100, -5, 0},        {"Absolute", 100, 5, 0},
    };
    for (const auto& c : cases) {
        for (const bool extraRunsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.main << ' ' << c.velocity << ' ' << c.distance
                                            << (extraRunsFirst ? ", superimposed move ahead" : ""));
            CommandRig rig(2.5);
            if (extraRunsFirst)
                rig.superimpose("extra", 0.5, c.distance, 20);
            if (std::string(c.main) == "Velocity")
                rig.runAt("main", 0, c.velocity);
            else if (std::string(c.main) == "Coast")
                rig.coastAfter("main", 20, c.velocity);
            else
                addMove(rig, "main", "Absolute", {.target = 150, .velocity = c.velocity});
            if (!extraRunsFirst)
                rig.superimpose("extra", 0.5, c.distance, 20);
            const Trace trace = rig.run();
            if (c.code != 0)
                EXPECT_TRUE(failsWith(trace.of("extra"), c.code, 500));
            else
                EXPECT_NE(trace.doneStep("extra"), kNever);
            EXPECT_TRUE(isSound(trace));
            EXPECT_EQ(countSet(trace.errorId), 0U);
        }
    }
}

// Also through a target of the main channel that the superimposed way would carry out of the range, the target of the
// move that runs or of either move in the queue.
TEST(SuperimposedMove, IsRefusedWhereItWouldTakeATargetOutOfRange) {
    const std::tuple<double, Row, double, int> cases[] = {
        {995, {}, 10, -700}, {995, {}, -10, 0},           {1, {995}, 10, -700},    {1, {985}, 10, 0},
        {1, {995}, -10, 0},  {300, {500, 995}, 10, -700}, {300, {500, 985}, 10, 0}};
    for (const auto& [first, queued, distance, code] : cases) {
        SCOPED_TRACE(testing::Message() << first << ' ' << queued.size() << ' ' << distance);
        CommandRig rig(1);
        addMove(rig, "main", "Absolute", {.target = first, .velocity = 50});
        for (size_t i = 0; i < queued.size(); ++i)
            addMove(rig, "queued" + std::to_string(i), "Absolute",
                    {.target = queued[i], .velocity = 50, .mode = Buffered});
        addMove(rig, "extra", "Superimposed", {.at = 0.5, .target = distance, .velocity = 10});
        const Trace trace = rig.run();
        EXPECT_EQ(trace.of("extra").errorId.at(501), code);
        EXPECT_EQ(countSet(trace.errorId), 0U);
    }
}

// A move that would end out of range once a superimposed way that still runs has been added is refused at its start.
TEST(SuperimposedMove, AMoveThatWouldEndOutOfRangeThroughItIsRefused) {
    for (const auto& [target, mode, code] :
         {std::tuple{995.0, double{Buffered}, -700}, {985.0, double{Buffered}, 0}, {995.0, double{Aborting}, 0}}) {
        CommandRig rig(0.5);
        addMove(rig, "main", "Absolute", {.target = 100, .velocity = 10});
        addMove(rig, "extra", "Superimposed", {.at = 0.1, .target = 10, .velocity = 1});
        addMove(rig, "late", "Absolute", {.at = 0.2, .target = target, .mode = mode});
        const Trace trace = rig.run();
        EXPECT_EQ(trace.of("late").errorId.at(201), code) << target << ' ' << mode;
        EXPECT_EQ(countSet(trace.errorId), 0U);
    }
}

// On an axis without an owner the first runs on the main channel, and a second one adds to its target.
TEST(SuperimposedMove, ASecondOneIsRefusedWhereTheFirstWouldTakeItPastTheLimit) {
    for (const auto& [second, code, end] : {std::tuple{4.0, -700, 104.0}, {1.0, 0, 105.0}, {-4.0, 0, 100.0}}) {
        CommandRig rig(1, {{"EnableLimitPos", true}, {"SWLimitPos", 105}}, {.position = 100});
        addMove(rig, "first", "Superimposed", {.target = 4, .velocity = 20});
        addMove(rig, "second", "Superimposed", {.at = 0.05, .target = second, .velocity = 20});
        const Trace trace = rig.run();
        EXPECT_EQ(trace.of("second").errorId.back(), code) << second;
        EXPECT_TRUE(restsAt(trace, end)) << second;
    }
}

// A fast cruise leaves the superimposed move a fifth of its pace; the main motion then slows to an end velocity at
// which it goes on for ever. From then on the room is wide: the move takes a faster pace as soon as that fits, from
// where it stands and within the axis's limits, rather than keep for the rest of its way the pace that it found at its
// start (Done after 4.7 s where 1.9 s suffice).
TEST(SuperimposedMove, TakesAFasterPaceOnceTheMainMotionSlows) {
    const MoveValues main = {.target = 100, .velocity = 90, .endVelocity = 10};
    const MoveValues extra = {.at = 0.3, .target = 30, .velocity = 40, .acceleration = 300, .deceleration = 300};
    for (const double jerk : {0.0, 20000.0}) {
        for (const bool extraRunsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << (extraRunsFirst ? ", superimposed move ahead" : ""));
            const Params axis = {{"MaxJerk", jerk}};
            const auto [both, alone] = traceBesideMain(6, axis, extra, extraRunsFirst, [&](CommandRig& rig) {
                addMove(rig, "main", "ContinuousRelative", main);
            });
            EXPECT_TRUE(differencesKeep(both, {.jerk = jerk}));
            EXPECT_EQ(countSet(both.errorId), 0U);
            EXPECT_LT(both.doneStep("extra"), 2000U);
            EXPECT_NEAR(both.position.back() - alone.position.back(), extra.target, 1e-9);
        }
    }
}

// The axis's rig with other limits, its range wide, as the planner's tolerance counts by it.
Params axisWith(const AxisLimits& limits) {
    return {{"AxisKind", 0},
            {"PositionMax", 1e4},
            {"PositionMin", -1e4},
            {"MaxVelocitySystem", 3 * limits.velocity},
            {"MaxVelocityAppl", limits.velocity},
            {"MaxAccelerationSystem", 3 * std::max(limits.acceleration, limits.deceleration)},
            {"MaxAccelerationAppl", limits.acceleration},
            {"MaxDecelerationSystem", 3 * std::max(limits.acceleration, limits.deceleration)},
            {"MaxDecelerationAppl", limits.deceleration},
            {"MaxJerk", limits.jerk}};
}

// Where a faster pace is taken late in the superimposed way, in 2 to 4 ms steps, beside the end of a cruise or of two
// blended moves: the pace must fit where the velocity would rise and fall again within a step, which the set-points do
// not show but the positions do (1.03 times the axis's velocity), and its plan from that motion must end at the way's
// end, which a planner's tolerance may miss (4.4953 added of 4.5).
TEST(SuperimposedMove, AFasterPaceKeepsTheLimitsThatThePositionsShowAndAddsTheWholeWay) {
    const struct {
        const char* what;
        AxisLimits limits;
        double step;
        MoveValues extra;
        std::vector<MoveValues> main;
    } cases[] = {
        {"beside the end of a cruise",
         {.velocity = 60.83, .acceleration = 2592.15, .deceleration = 7019.36},
         0.004,
         {.at = 0.728, .target = 54.015, .velocity = 57.383},
         {{.target = 61.701, .velocity = 23.949, .acceleration = 648.012, .deceleration = 2708.277}}},
        {"beside two blended moves",
         {.velocity = 352.33, .acceleration = 1545.32, .deceleration = 4315.12, .jerk = 293293.2},
         0.002,
         {.at = 0.86, .target = 4.5, .velocity = 177.808},
         {{.target = 68.159,
           .velocity = 216.426,
           .acceleration = 1045.945,
           .deceleration = 3599.815,
           .jerk = 69355.541},
          {.target = -135.299,
           .velocity = 346.507,
           .acceleration = 1128.93,
           .deceleration = 4068.402,
           .jerk = 200702.105,
           .mode = BlendingHigh}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Params axis = axisWith(c.limits);
        const auto [both, alone] = traceBesideMain(3, axis, c.extra, true, [&](CommandRig& rig) {
            rig.step = c.step;
            for (size_t k = 0; k < c.main.size(); ++k)
                addMove(rig, "main" + std::to_string(k), "Relative", c.main[k]);
        });
        EXPECT_TRUE(differencesKeep(both, c.limits));
        EXPECT_EQ(countSet(both.errorId), 0U);
        EXPECT_TRUE(restsAt(both, alone.position.back() + c.extra.target, 1e-9));
    }
}

// The step in which the superimposed move starts follows one that its plan does not hold: beside a velocity ramp whose
// acceleration is being taken back with the axis's jerk, and beside a halt that brakes a move at its own rate, the
// positions of that step and the next show 1.001 and 1.05 times the axis's acceleration, where the set-points do not.
// The sum is judged from the step before the plan too. Beside a halt that brakes with jerk, the halt must tell its
// ramp: from the slots alone it would be taken for another plan, and the sum passes the axis's jerk (1.06 times).
TEST(SuperimposedMove, KeepsTheLimitsThatThePositionsShowFromTheStepBeforeItStarts) {
    const struct {
        const char* what;
        AxisLimits limits;
        double step;
        MoveValues extra;
        std::function<void(CommandRig&)> addMain;
    } cases[] = {
        {"beside the end of a velocity ramp",
         {.velocity = 236.46, .acceleration = 417.41, .deceleration = 686.46, .jerk = 37587.22},
         0.001,
         {.at = 0.253,
          .target = -65.522,
          .velocity = 86.929,
          .acceleration = 194.509,
          .deceleration = 251.751,
          .jerk = 5645.278},
         [](CommandRig& rig) { rig.runAt("main", 0, -147.174); }},
        {"beside a halt",
         {.velocity = 259.9, .acceleration = 1402.69, .deceleration = 4195.8},
         0.004,
         {.at = 0.104, .target = -64.019, .velocity = 121.076, .acceleration = 1047.974, .deceleration = 773.763},
         [](CommandRig& rig) {
             addMove(rig, "main", "Relative",
                     {.target = 59.412, .velocity = 105.845, .acceleration = 878.797, .deceleration = 1032.11});
             rig.command("halt", "MC_Halt", rig.from(0.088), {{"Deceleration", 0}, {"Jerk", 0}});
         }},
        // The main move's jerk still turns its acceleration up in the step in which the superimposed one sets out.
        {"beside the end of a jerk ramp",
         {.velocity = 94.1, .acceleration = 1027, .deceleration = 445.4, .jerk = 10969.4},
         0.001,
         {.at = 0.07,
          .target = 45.26,
          .velocity = 79.3,
          .acceleration = 787.34,
          .deceleration = 112.21,
          .jerk = 9330.34},
         [](CommandRig& rig) {
             addMove(rig, "main", "Relative",
                     {.at = 0.05, .target = 121.28, .velocity = 29.29, .acceleration = 620.07, .deceleration = 364.16});
         }},
        {"beside a halt with jerk",
         {.deceleration = 800, .jerk = 5000},
         0.001,
         {.at = 0.176, .target = -21.11, .velocity = 42.3, .acceleration = 73.2, .deceleration = 761.4, .jerk = 2827.7},
         [](CommandRig& rig) {
             addMove(
                 rig, "main", "Relative",
                 {.target = -196.5, .velocity = 30.54, .acceleration = 483.6, .deceleration = 226.2, .jerk = 2382.4});
             rig.command("halt", "MC_Halt", rig.from(117e-3), {{"Deceleration", 174.1}, {"Jerk", 4962.4}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [both, alone] = traceBesideMain(3, axisWith(c.limits), c.extra, false, [&](CommandRig& rig) {
            rig.step = c.step;
            c.addMain(rig);
        });
        EXPECT_TRUE(differencesKeep(both, c.limits));
        EXPECT_EQ(firstEqual(both.state, ErrorStop), kNever);
        EXPECT_NE(both.doneStep("extra"), kNever);
    }
}

// The time that a move at rest at both ends takes for `way` at the speed `velocity` with the ramps a and d.
double trapezoidTime(double way, double velocity, double a, double d) {
    const double rampWay = square(velocity) * (1 / a + 1 / d) / 2;
    if (rampWay >= way) {
        const double peak = std::sqrt(2 * way * a * d / (a + d));
        return peak / a + peak / d;
    }
    return velocity / a + velocity / d + (way - rampWay) / velocity;
}

// Beside a steady velocity the sum is that velocity plus the superimposed motion: along it the move has the rest of the
// velocity limit, against it its speeding up slows the axis and its braking speeds the axis up again. It keeps the rest
// of its own values, rather than slowing them all.
TEST(SuperimposedMove, BesideASteadyVelocityTakesWhatTheVelocityLeavesAndNoLess) {
    const struct {
        const char* what;
        AxisLimits limits;
        double mainVelocity;
        MoveValues extra;
        double velocity, acceleration, deceleration;  // what is left to the superimposed move
    } cases[] = {
        {"against it, braking harder than the axis may speed up",
         {.velocity = 100, .acceleration = 200, .deceleration = 1000},
         60,
         {.at = 1, .target = -20, .velocity = 50, .acceleration = 150, .deceleration = 800},
         50,
         150,
         200},
        {"against it, speeding up harder than the axis may brake",
         {.velocity = 100, .acceleration = 1000, .deceleration = 200},
         60,
         {.at = 1, .target = -20, .velocity = 50, .acceleration = 800, .deceleration = 150},
         50,
         200,
         150},
        {"against it, turning the axis round",
         {.velocity = 100, .acceleration = 1000, .deceleration = 200},
         20,
         {.at = 1, .target = -20, .velocity = 50, .acceleration = 150, .deceleration = 180},
         50,
         150,
         180},
        {"along it",
         {.velocity = 100, .acceleration = 500, .deceleration = 500},
         60,
         {.at = 1, .target = 20, .velocity = 50, .acceleration = 400, .deceleration = 400},
         40,
         400,
         400},
    };
    for (const auto& c : cases) {
        for (const bool extraRunsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (extraRunsFirst ? ", superimposed move ahead" : ""));
            const auto [both, alone] = traceBesideMain(3, axisWith(c.limits), c.extra, extraRunsFirst,
                                                       [&](CommandRig& rig) { rig.runAt("main", 0, c.mainVelocity); });
            EXPECT_TRUE(differencesKeep(both, c.limits));
            EXPECT_EQ(countSet(both.errorId), 0U);
            const double fits = trapezoidTime(std::abs(c.extra.target), c.velocity, c.acceleration, c.deceleration);
            const size_t done = both.doneStep("extra");
            ASSERT_NE(done, kNever);
            EXPECT_LE(static_cast<double>(done) * kStep - c.extra.at, fits + 3 * kStep);
            EXPECT_NEAR(both.position.back() - alone.position.back(), c.extra.target, 1e-9);
        }
    }
}

// Beside a velocity move, mostly in the block order in which the superimposed moves run first: a second one that takes
// over from the first during the ramp, and one that quickens while the ramp still turns its acceleration. Each judges
// the sum on the ramp as the velocity move told it, from the step in which it was told, and on the positions that its
// own channel put out. A second one with a low jerk over a first that still speeds up takes the jerk that it needs to
// take that acceleration back within the velocity limits, rather than dropping it in a step; that raised jerk is the
// one judged beside the main motion, which may jerk too, and where it would pass MaxJerk on the sum the move's own
// jerk is tried. One over a first that brakes harder than the second may takes that braking back before it rests.
TEST(SuperimposedMove, BesideAVelocityMoveKeepsTheLimitsWhereItTakesOverOrQuickens) {
    const struct {
        const char* what;
        AxisLimits limits;
        double step;
        std::vector<MoveValues> extras;
        double velocity, acceleration, deceleration;    // of the velocity move, backwards
        bool mainFirst = false;                         // in the block order
        std::optional<MoveValues> then = std::nullopt;  // a relative move that takes over from the velocity move
        double seconds = 3;
    } cases[] = {
        {"a second one taking over",
         {.velocity = 68.4, .acceleration = 1007.9, .deceleration = 631.1, .jerk = 38434.9},
         0.001,
         {{.at = 0.225, .target = -48.726, .velocity = 61.387, .acceleration = 599.624, .deceleration = 487.856},
          {.at = 0.434,
           .target = 13.616,
           .velocity = 50.684,
           .acceleration = 626.289,
           .deceleration = 543.007,
           .jerk = 23590.929}},
         28.622,
         94.321,
         227.308},
        {"one quickening",
         {.velocity = 69.8, .acceleration = 1480.8, .deceleration = 744.1, .jerk = 13177.7},
         0.002,
         {{.at = 0.323,
           .target = 6.143,
           .velocity = 19.306,
           .acceleration = 1340.666,
           .deceleration = 683.778,
           .jerk = 840.761}},
         67.374,
         230.92,
         182.501},
        {"a second one with a low jerk over one that speeds up",
         {.velocity = 167.7, .acceleration = 1136.8, .deceleration = 1120.7, .jerk = 52990.4},
         0.001,
         {{.at = 0.922, .target = -32.775, .velocity = 70.304, .acceleration = 957.727, .deceleration = 595.7},
          {.at = 0.966,
           .target = 45.462,
           .velocity = 71.499,
           .acceleration = 499.346,
           .deceleration = 1044.383,
           .jerk = 4506.446}},
         101.56,
         768.503,
         320.666},
        {"a second one with a low jerk over one that speeds up beside the ramp, which runs first",
         {.velocity = 186.4, .acceleration = 1922.0, .deceleration = 865.1, .jerk = 16029.1},
         0.002,
         {{.at = 0.226,
           .target = 35.362,
           .velocity = 51.327,
           .acceleration = 404.664,
           .deceleration = 685.771,
           .jerk = 8225.351},
          {.at = 0.236,
           .target = 47.295,
           .velocity = 167.982,
           .acceleration = 867.948,
           .deceleration = 465.116,
           .jerk = 1033.348}},
         87.473,
         329.133,
         414.678,
         true},
        {"a second one with a low jerk over one that brakes harder than the second may",
         {.velocity = 142.4, .acceleration = 1559.4, .deceleration = 1148.8, .jerk = 25007.1},
         0.001,
         {{.at = 0.782,
           .target = -16.179,
           .velocity = 124.908,
           .acceleration = 761.808,
           .deceleration = 811.264,
           .jerk = 20442.237},
          {.at = 0.991,
           .target = -33.304,
           .velocity = 96.933,
           .acceleration = 465.349,
           .deceleration = 539.538,
           .jerk = 437.342}},
         46.483,
         402.474,
         643.091,
         true},
        {"a second one with a low jerk beside a relative move that brakes at its jerk, which it keeps on the sum",
         {.velocity = 180.1, .acceleration = 1867.6, .deceleration = 1827.6, .jerk = 12282.1},
         0.001,
         {{.at = 1.191,
           .target = 17.892,
           .velocity = 97.111,
           .acceleration = 494.998,
           .deceleration = 533.705,
           .jerk = 7351.107},
          {.at = 1.25,
           .target = 55.103,
           .velocity = 13.645,
           .acceleration = 1620.907,
           .deceleration = 839.055,
           .jerk = 6748.828}},
         109.328,
         1077.291,
         638.966,
         true,
         MoveValues{.at = 0.324,
                    .target = -118.348,
                    .velocity = 143.535,
                    .acceleration = 510.431,
                    .deceleration = 1546.046,
                    .jerk = 1265.44,
                    .mode = Aborting},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandRig rig(c.seconds, axisWith(c.limits));
        rig.step = c.step;
        const auto addMain = [&] {
            rig.chain("main", "MC_MoveVelocity",
                      {rig.from(0.05), c.velocity, c.acceleration, c.deceleration, 0, kNegativeDirection, Aborting});
            if (c.then)
                addMove(rig, "then", "Relative", *c.then);
        };
        if (c.mainFirst)
            addMain();
        std::string last;
        for (size_t k = 0; k < c.extras.size(); ++k) {
            last = "extra" + std::to_string(k);
            addMove(rig, last, "Superimposed", c.extras[k]);
        }
        if (!c.mainFirst)
            addMain();
        const Trace trace = rig.run();
        EXPECT_TRUE(differencesKeep(trace, c.limits));
        EXPECT_EQ(countSet(trace.errorId), 0U);
        EXPECT_NE(trace.doneStep(last), kNever);
    }
}

TEST(SuperimposedMove, ASecondOneAddsToWhatTheFirstHasCovered) {
    CommandRig rig(2.5);
    addMove(rig, "main", "Absolute", {.target = 100, .velocity = 50});
    addMove(rig, "first", "Superimposed", kExtra);
    addMove(rig, "second", "Superimposed", {.at = 0.6, .target = 4, .velocity = 30});
    const Trace trace = rig.run();
    EXPECT_TRUE(isSound(trace));
    EXPECT_EQ(firstSet(trace.of("first").aborted), 601u);
    EXPECT_TRUE(restsAt(trace, 100 - 1 + 4));
}

TEST(SuperimposedMove, AnAbortingMoveEndsAtItsOwnTarget) {
    for (const std::string kind : {"Absolute", "Relative"}) {
        CommandRig rig(2.5);
        addMove(rig, "main", "Absolute", {.target = 100, .velocity = 50});
        addMove(rig, "extra", "Superimposed", kExtra);
        addMove(rig, "abort", kind, {.at = 0.7, .target = 20});
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace));
        EXPECT_EQ(firstSet(trace.of("extra").aborted), 701u);
        EXPECT_TRUE(restsAt(trace, 20 + (kind == "Relative" ? trace.position[700] : 0)));
    }
}

// The take-over finds the sum speeding up at the axis's acceleration close to its velocity limit; the new move's own
// jerk would take that acceleration back only far beyond the limit (-711). It takes the least jerk that keeps the
// limit, within the axis's.
TEST(SuperimposedMove, AnAbortingMoveWithALowJerkOverTheSumKeepsTheVelocityLimit) {
    for (const double velocity : {20.0, 95.0}) {
        SCOPED_TRACE(velocity);
        CommandRig rig(2.5, {{"MaxJerk", 20000}});
        addMove(rig, "main", "Absolute", {.target = 500, .velocity = 60});
        addMove(rig, "extra", "Superimposed", {.at = 0.3, .target = 30, .velocity = 35});
        addMove(rig, "late", "Relative", {.at = 0.33, .target = 40, .velocity = velocity, .jerk = 500});
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace, {.jerk = 20000}));
        EXPECT_EQ(firstEqual(trace.state, ErrorStop), kNever);
        EXPECT_NE(trace.doneStep("late"), kNever);
    }
}

// The take-over finds the sum braking at 1.24 times the axis's acceleration, 85 short of rest: the new move's own jerk
// would carry that braking through rest, where it speeds the axis up the other way beyond its acceleration (-712).
// It takes the braking back to the axis's acceleration before it rests, within the axis's jerk.
TEST(SuperimposedMove, AnAbortingMoveWithALowJerkOverASumThatBrakesHardKeepsTheAcceleration) {
    const AxisLimits limits = {.velocity = 457.38, .acceleration = 3140.61, .deceleration = 7788.71, .jerk = 456613.47};
    CommandRig rig(1.5, axisWith(limits));
    rig.step = 0.002;
    addMove(rig, "extra", "Superimposed", {.at = 0.362, .target = -26.843, .velocity = 375.403});
    addMove(rig, "main", "Relative", {.target = -136.847, .velocity = 449.442});
    addMove(rig, "late", "Relative",
            {.at = 0.374,
             .target = -103.983,
             .velocity = 311.196,
             .acceleration = 1467.574,
             .deceleration = 7696.078,
             .jerk = 15933.449});
    const Trace trace = rig.run();
    EXPECT_TRUE(differencesKeep(trace, limits));
    EXPECT_EQ(firstEqual(trace.state, ErrorStop), kNever);
    EXPECT_NE(trace.doneStep("late"), kNever);
}

TEST(SuperimposedMove, AReplanDoesNotUndoIt) {
    CommandRig rig(3.5);
    addMove(rig, "main", "Absolute", {.target = 100, .velocity = 50});
    addMove(rig, "extra", "Superimposed", kExtra);
    addMove(rig, "next", "Additive", {.at = 1.5, .target = 20, .mode = BlendingLow});
    const Trace trace = rig.run();
    EXPECT_TRUE(isSound(trace));
    EXPECT_TRUE(restsAt(trace, 110));
}

TEST(SuperimposedMove, OnTheMainChannelItEndsAtRestForAnySuccessor) {
    CommandRig rig(2);
    addMove(rig, "extra", "Superimposed", kExtra);
    addMove(rig, "next", "Absolute", {.at = 0.6, .target = -30, .mode = BlendingHigh});
    const Trace trace = rig.run();
    EXPECT_TRUE(isSound(trace));
    EXPECT_EQ(trace.velocity.at(trace.doneStep("extra")), 0);
    EXPECT_NEAR(trace.position.at(trace.doneStep("extra")), -10, kArrival);
    EXPECT_TRUE(restsAt(trace, -30));
}

// No plan exists for the second move, whose duration overflows. The first has just begun, or is at full speed.
TEST(SuperimposedMove, OneThatFailsInMotionStopsTheAxis) {
    for (const double at : {kExtra.at, 0.7}) {
        CommandRig rig(1, {{"AxisKind", 0}});
        addMove(rig, "main", "Absolute", {.target = 100, .velocity = 50});
        addMove(rig, "first", "Superimposed", kExtra);
        addMove(rig, "second", "Superimposed", {.at = at, .target = 1e308, .velocity = 0.01, .until = at + kStep});
        const Trace trace = rig.run();
        EXPECT_TRUE(isSound(trace, {.acceleration = 1000}));
        EXPECT_EQ(trace.of("second").errorId.back(), -720);
        EXPECT_EQ(trace.of("main").errorId.back(), -101);
        EXPECT_EQ(trace.velocity.back(), 0);
    }
}

TEST(SuperimposedMove, YieldsToAPhaseShift) {
    CommandRig rig(0.6);
    addMove(rig, "main", "Absolute", {.target = 100});
    addMove(rig, "extra", "Superimposed", kExtra);
    rig.afterStep = [](size_t, const Log& log) { axisOf(log["axis:0"].front())->axisFlags |= kPhaseShiftActive; };
    const Trace trace = rig.run();
    EXPECT_EQ(trace.of("extra").errorId.back(), -703);
    EXPECT_EQ(trace.of("main").active.back(), 1);
}

}  // namespace
}  // namespace qor::test
