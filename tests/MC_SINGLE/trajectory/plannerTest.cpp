// The two planners and their checks.
#include "blocks/MC_SINGLE/trajectory/planner.hpp"

#include "simulink/h/errors.hpp"
#include "tests/MC_SINGLE/trajectory/planJudge.hpp"
#include "tests/MC_SINGLE/trajectory/planMatch.hpp"
#include "tests/MC_SINGLE/trajectory/randomPlans.hpp"
#include "tests/MC_SINGLE/trajectory/referenceCheck.hpp"
#include "tests/support/console.hpp"

namespace qor::test {
namespace {

constexpr MoveLimits kTrapezoid{100, 10, 4, 5, 0, 0.001};
constexpr MoveLimits kJerk{100, 5, 4, 5, 20, 0.001};

constexpr MoveLimits withoutOvershoot(MoveLimits limits) {
    limits.mayOvershoot = false;
    return limits;
}

// The planner may refuse a request at the edges of scale, but these it plans, distances of 1e300 too.
TEST(Planners, RandomRequestsGetSoundPlans) {
    const RandomPlansVerdict verdict = judgeRandomPlans(1, 100000);
    EXPECT_EQ(verdict.failures, std::vector<std::string>{});
    EXPECT_EQ(verdict.refused, 0);
}

TEST(JerkPlanner, TakesTheShortestPossibleTime) {
    const Console console;
    const std::vector<PlanRequest> requests = requestsWithOptimalDurations();
    ASSERT_EQ(requests.size(), 1000u);
    for (const PlanRequest& request : requests) {
        BreakpointPlan plan;
        ASSERT_EQ(planMove(request.start, request.end, request.limits, 0, plan), kOk) << describe(request);
        EXPECT_EQ(faultOf(request, plan), "") << describe(request);
        EXPECT_NEAR(durationOf(plan) / request.knownDuration, 1, 1e-8) << describe(request);
    }
    EXPECT_EQ(console.text, "");
}

TEST(Planners, AwkwardRequestsGetSoundPlans) {
    const PlanRequest requests[] = {
        {{0, 8}, {0}, kTrapezoid},              // at the target, but at speed
        {{0, 8}, {2, -3}, kTrapezoid},          // past the target, and back through it
        {{0, 5}, {2.5 - 5e-5}, kTrapezoid},     // just too short to stop
        {{}, {3.125 - 5e-5, 5}, kTrapezoid},    // just too short to speed up
        {{0, 12}, {5, 13}, kTrapezoid},         // above vmax throughout
        {{}, {9}, {100, 5, 4, 5, 1e9, 0.001}},  // ramps far shorter than a step
        {{0, 3}, {1}, {100, 5, 4, 5, 1e300, 0.001}},
        {{0, 4}, {0.1}, {100, 5, 1, 5, 20, 0.001}},  // turns round, with either limit the lower
        {{0, 4}, {0.1}, {100, 5, 5, 1, 20, 0.001}},
        {{0, 9, 7}, {1, -8}, kJerk},  // both ends beyond the limits
        // Distance and jerk would overflow together, and the start moves away from the target.
        {{0, -100}, {1e300}, {4e300, 100, 500, 500, 2e4, 0.001}},
        {{0, -50}, {1e294}, {4e294, 100, 500, 500, 2e4, 0.001}},
        // Braking beyond dmax at vmax, with ramps 1e-16 of the move: the ramp to dmax must not be lost.
        {{0, -10, 11}, {100}, {200, 10, 11, 10, 1e17, 0.001}},
        {{0, -30.047509471239586, 0.52146370868933523},
         {782.91128013202854},
         {2180.721903371209, 30.047509471239586, 1.8637619719540057, 0.52131140532649545, 6136674540801.8369, 0.001}},
        // All that is left is one ramp of the acceleration, and the velocity is off by a rounding error.
        {{0, 17.127981143834056, 0.03260776347944605},
         {125.60612636343906, 17.246992540326122},
         {16.78, 17.246992540326122, 1.1385598929527545, 1.1385598929527545, 0.0044670773996099136, 0.001},
         7.2995998991739688},
        // Two short ramps reach the end exactly; missing them by a rounding error means a detour of seconds.
        {{0, 0.93400745218007197, 0.0021814511560312244},
         {0.0028406387704856925, 0.93401040583794903, 0.0020258807494300292},
         {1, 1.3671708372733515, 0.020557499792153034, 0.020557499792153034, 1.491224457905542, 0.001},
         0.0030413398656657284},
        // A bare change of velocity ends at the position tolerance by the sum of its phases, and just outside it by
        // the sum of its breakpoints. The plan that is run is the solver's.
        {{0, 0x1.746c5e04bbfd6p-6, -0x1.9b783c4311b64p-14},
         {0x1.4fd16b07b191ep+1},
         {0x1.4fd18109b7602p+1, 0x1.1749e399c50b7p-5, 0x1.9d04accb25a96p-14, 0x1.9d04accb25a96p-14,
          0x1.14cff28957b68p-4, 0.001}},
        {{0, 0x1.596689613df64p+4, -0x1.617a3533bf2fbp-5},
         {0x1.5182064fe6969p+12},
         {0x1.51821c6e84cedp+12, 0x1.8e9380f4816d9p+8, 0x1.54dc9a7aa93e8p-1, 0x1.617a3533bf2fbp-5, 0x1.5d649146540cap+4,
          0.001}},
    };
    for (const PlanRequest& request : requests) {
        const Console console;
        BreakpointPlan plan;
        EXPECT_EQ(planMove(request.start, request.end, request.limits, 0, plan), kOk) << describe(request);
        EXPECT_EQ(console.text + faultOf(request, plan), "") << describe(request);
    }
}

TEST(Planners, GiveTheKnownPlans) {
    const double peakTime = 5 * std::sqrt(2.0) / 6;
    const double endTime = 3 * std::sqrt(2.0) / 2;
    const MoveLimits stop{100, 0, 4, 5, 0, 0.001};
    const MoveLimits jerkStop{100, 0, 4, 5, 20, 0.001};
    const struct {
        PlanRequest request;
        int code;
        Pairs plan;
    } cases[] = {
        {{{}, {30}, kTrapezoid}, kOk, {{0, 4}, {2.5, 4}, {2.5, 0}, {3.25, 0}, {3.25, -5}, {5.25, -5}, {5.25, 0}}},
        {{{}, {-5}, kTrapezoid}, kOk, {{0, -4}, {peakTime, -4}, {peakTime, 5}, {endTime, 5}, {endTime, 0}}},
        {{{0, 12}, {20}, kTrapezoid},
         kOk,
         {{0, -5}, {0.4, -5}, {0.4, 0}, {0.96, 0}, {0.96, -5}, {2.96, -5}, {2.96, 0}}},
        {{{}, {9e-5}, kTrapezoid}, kWarning, {{0, 0}}},
        {{{0, 3}, {9}, stop}, kWarning, {{0, -5}, {0.6, -5}, {0.6, 0}, {kEndless, 0}}},
        {{{}, {30}, kJerk}, kOk, {{0, 0}, {0.2, 4}, {1.25, 4}, {1.45, 0}, {6.1, 0}, {6.35, -5}, {7.1, -5}, {7.35, 0}}},
        {{{}, {3.625, 5}, kJerk}, kOk, {{0, 0}, {0.2, 4}, {1.25, 4}, {1.45, 0}}},
        {{{7, 2}, {7 + 9e-5, 2}, kJerk}, kWarning, {{0, 0}}},
        {{{7, 2, 1}, {7, 2, 1}, kJerk}, kWarning, {{0, 1}}},
        {{{0, 2}, {9}, jerkStop}, kWarning, {{0, 0}, {0.25, -5}, {0.4, -5}, {0.65, 0}, {kEndless, 0}}},
        {{{0, 0, 2}, {9}, jerkStop},
         kWarning,
         {{0, 2}, {0.1 + std::sqrt(0.005), -std::sqrt(2.0)}, {0.1 + std::sqrt(0.02), 0}, {kEndless, 0}}},
    };
    for (const auto& [request, code, expected] : cases) {
        const Console console;
        BreakpointPlan plan;
        EXPECT_EQ(planMove(request.start, request.end, request.limits, 0, plan), code) << describe(request);
        EXPECT_TRUE(consistsOf(plan, expected)) << describe(request);
        EXPECT_EQ(console.text, "") << describe(request);
    }
}

TEST(TrapezoidPlanner, GivesUpAnEndVelocityForWhichThereIsNoRoom) {
    const Console console;
    BreakpointPlan plan;
    EXPECT_EQ(planMove({}, {0.5, 8}, kTrapezoid, 0, plan), kWarning);
    EXPECT_TRUE(consistsOf(plan, {{0, 4}, {0.5, 4}, {0.5, 0}}));
    EXPECT_TRUE(console.text.starts_with("mcCheckMove: FinalPosition 0.500000,2.000000(sf=0.500000,vf=8.000000)\n"));
    EXPECT_NE(console.text.find("assertion failed"), std::string::npos);

    EXPECT_EQ(mcPlanMove(-2.8, -8, -1, kTrapezoid, plan), kWarning);
    EXPECT_TRUE(consistsOf(plan, {{0, 5}, {0.4, 5}, {0.4, 0}}));
}

TEST(Planners, RefuseWhatTheyCannotDo) {
    const std::pair<PlanRequest, int> cases[] = {
        {{{0, 8}, {2}, withoutOvershoot(kTrapezoid)}, kErrNotReachable},
        {{{}, {0.5, 8}, withoutOvershoot(kTrapezoid)}, kErrNotReachable},
        {{{}, {5, -3}, withoutOvershoot(kTrapezoid)}, kErrNotReachable},
        {{{}, {5}, {100, 10, 0, 5, 0, 0.001}}, kErrInvalidParameter},
        {{{}, {5}, {100, -1, 4, 5, 20, 0.001}}, kErrInvalidParameter},
        {{{}, {5}, {100, NAN, 4, 5, 20, 0.001}}, kErrInvalidParameter},
        {{{}, {NAN}, kTrapezoid}, kErrInvalidParameter},
        {{{0, INFINITY}, {5}, kJerk}, kErrInvalidParameter},
        {{{}, {1e300}, {100, 1e-300, 4, 5, 0, 0.001}}, kErrNoSolution},
        {{{}, {1e300}, {100, 1e-300, 4, 5, 20, 0.001}}, kErrNoSolution},
        // A distance that overflows even in the solver's units: its plan would end somewhere else.
        {{{0, -1e-4}, {1e300}, {4e300, 1e-4, 1, 1, 1e20, 0.001}}, kErrNoSolution},
    };
    const Console console;
    for (const auto& [request, code] : cases) {
        BreakpointPlan plan;
        EXPECT_EQ(planMove(request.start, request.end, request.limits, 0, plan), code) << describe(request);
    }
}

// Each plan is made for one request, and checked against another.
TEST(Checks, SayWhatIsWrong) {
    const struct {
        PlanRequest planned;
        PlanRequest checked;
        int code;
        const char* message;
    } cases[] = {
        {{{}, {30}, kTrapezoid},
         {{}, {30}, {100, 9, 4, 5, 0, 0.001}},
         kErrNoSolution,
         "mcCheckMove: CheckVelocity 10.000000(v0=0.000000,vf=0.000000,vm=9.000000)\n"},
        {{{0, 8}, {2}, kTrapezoid},
         {{0, 8}, {2}, withoutOvershoot(kTrapezoid)},
         kErrErrorStop,
         "mcCheckMove: CheckPosition 6.400000(sf=2.000000)\n"},
        {{{}, {30}, kJerk}, {{0, 0, 1}, {30}, kJerk}, kErrNoSolution, "mcCheckMoveJerk: start a(1.000000 0.000000)\n"},
        {{{}, {30}, kJerk}, {{}, {30}, {100, 4, 4, 5, 20, 0.001}}, kErrNoSolution, "mcCheckMoveJerk: v2(4.600000)\n"},
        {{{}, {30}, kJerk},
         {{}, {30}, {100, 5, 5, 4, 20, 0.001}},
         kErrNoSolution,
         "mcCheckMoveJerk: a5(       -5.0000000000)\n"},
        {{{}, {30}, kJerk}, {{}, {31}, kJerk}, kErrNoSolution, "mcCheckMoveJerk: final(30.000000 "},
        {{{0, 5}, {1}, kJerk}, {{0, 5}, {1}, withoutOvershoot(kJerk)}, kErrErrorStop, "mcCheckMoveJerk: s2("},
        // The acceleration is held through the turn, where braking at more than dmax meets speeding up at amax.
        {{{0, -4, 5}, {30}, {100, 5, 5, 5, 20, 0.001}},
         {{0, -4, 5}, {30}, {100, 5, 5, 4.9, 20, 0.001}},
         kErrNoSolution,
         "mcCheckMoveJerk: a1(        5.0000000000)\n"},
    };
    for (const auto& [planned, checked, code, message] : cases) {
        BreakpointPlan plan;
        ASSERT_EQ(planMove(planned.start, planned.end, planned.limits, 0, plan), kOk);
        const Console console;
        const auto& [start, end, limits, known] = checked;
        EXPECT_EQ(limits.jmax > 0 ? mcCheckMoveJerk(start, end, limits, plan)
                                  : mcCheckMove(end.position, start.velocity, end.velocity, limits, plan),
                  code);
        EXPECT_TRUE(console.text.starts_with(message)) << console.text;
    }
}

// One segment from -10 to +10 at jerk 20: the velocity starts and ends at 1, and is negative between 0.113 and 0.887 s,
// where the acceleration is -7.75 and +7.75. Both ends are excused, as the ends of the request.
TEST(Checks, JudgeTheAccelerationWhereTheVelocityTurnsInsideASegment) {
    BreakpointPlan plan;
    plan.append({0, -10, 0});
    plan.append({1, 10, 1});
    const KinematicState start{0, 1, -10};
    const KinematicState end{1 - 5 + 20.0 / 6, 1, 10};
    const struct {
        double limit;
        int code;
    } cases[] = {{8, kOk}, {5, kErrNoSolution}};
    for (const auto& [limit, code] : cases) {
        const MoveLimits limits{100, 2, limit, limit, 30, 0.001};
        const Console console;
        EXPECT_EQ(mcCheckMoveJerk(start, end, limits, plan), code) << limit;
        EXPECT_EQ(referenceCheckMoveJerk(start, end, limits, plan), code) << limit;
        EXPECT_EQ(console.text.starts_with("mcCheckMoveJerk: a1(       -7.74"), code != kOk) << console.text;
    }
}

// A pulse of the acceleration from rest, to a peak near the limit of speeding up and back to 0.
TEST(Checks, KeepTheMarginOfTheLimitAtEveryBreakpoint) {
    const struct {
        double amax;
        double dmax;
        double share;  // of amax, at the peak
        int code;
    } cases[] = {{2, 2, 1 + 0.9e-6, kOk},
                 {2, 2, 1 + 1.1e-6, kErrNoSolution},
                 {2, 3, 1 + 0.9e-6, kOk},
                 {2, 3, 1 + 1.1e-6, kErrNoSolution},
                 {3, 2, 1 + 1.1e-6, kErrNoSolution},
                 {3, 2, 0.9, kOk}};
    for (const auto& [amax, dmax, share, code] : cases) {
        const double peak = share * amax;
        BreakpointPlan plan;
        plan.append({0, 0, 0});
        plan.append({1, peak, 1});
        plan.append({2, 0, 1});
        const KinematicState start{};
        const KinematicState end{peak, peak, 0};
        const MoveLimits limits{100, 100, amax, dmax, 30, 0.001};
        const Console console;
        EXPECT_EQ(mcCheckMoveJerk(start, end, limits, plan), code) << amax << " " << dmax << " " << share;
        EXPECT_EQ(referenceCheckMoveJerk(start, end, limits, plan), code) << amax << " " << dmax << " " << share;
    }
}

}  // namespace
}  // namespace qor::test
