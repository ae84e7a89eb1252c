// The speed of the jerk-limited planner, with and without its check, and of a running move.
#include <algorithm>
#include <cmath>

#include "bench/figure.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "simulink/h/errors.hpp"
#include "tests/MC_SINGLE/trajectory/planJudge.hpp"
#include "tests/MC_SINGLE/trajectory/referenceCheck.hpp"
#include "tests/support/axis.hpp"

namespace qor::bench {
namespace {

constexpr int kRounds = 20;

// The mean time of one call of `plan` on each of the 1,000 reference requests.
template <class Planning>
double microsecondsPerPlan(Planning plan) {
    static const std::vector<test::PlanRequest> requests = test::requestsWithOptimalDurations();
    const double elapsed = nanosecondsOf([&] {
        for (int round = 0; round < kRounds; ++round)
            for (const test::PlanRequest& request : requests)
                benchmark::DoNotOptimize(plan(request));
    });
    return elapsed / 1000 / static_cast<double>(kRounds * requests.size());
}

BreakpointPlan plan;

int planAlone(const test::PlanRequest& request) {
    return mcPlanMoveJerk(request.start, request.end, request.limits, plan);
}

int planAndCheck(const test::PlanRequest& request) {
    return planMove(request.start, request.end, request.limits, 0, plan);
}

// What a move did before its check looked at a segment's turn only near rest and beyond the lower limit.
int planAndCheckPlainly(const test::PlanRequest& request) {
    const int code = mcPlanMoveJerk(request.start, request.end, request.limits, plan);
    return isError(code) ? code : test::referenceCheckMoveJerk(request.start, request.end, request.limits, plan);
}

// Both in turn, so that a change of load on the machine falls on each alike, and the best of each.
double checkedAgainstPlainlyChecked() {
    constexpr int kTurns = 7;
    double checked = INFINITY;
    double plainly = INFINITY;
    for (int turn = 0; turn < kTurns; ++turn) {
        plainly = std::min(plainly, microsecondsPerPlan(planAndCheckPlainly));
        checked = std::min(checked, microsecondsPerPlan(planAndCheck));
    }
    return checked / plainly;
}

double nanosecondsPerMovingStep() {
    test::Model model(200);
    model.add("move", "MC_MoveAbsolute", {test::addAxis(model, "axis", {{"MaxJerk", 2000}}), 1, 900, 4});
    return nanosecondsPerStep(model);
}

// A superimposed move in the direction of a main move that cruises at the axis's velocity limit has no room until the
// main move brakes, and judges again in every step whether a pace fits beside it now.
double nanosecondsPerWaitingStep(double jerk) {
    test::Model model(3);
    const std::string axis = test::addAxis(model, "axis", {{"MaxJerk", jerk}});
    const std::string main = model.add("main", "MC_MoveAbsolute", {axis, 1, 900, 100});
    model.add("extra", "MC_MoveSuperimposed", {main, model.from(1), 5, 30});
    return nanosecondsPerStep(model, 1.01);
}

// A superimposed move that a fast cruise has slowed to a fraction of its pace, beside a main move that will slow to an
// endless coast, asks in every other step whether a faster pace fits beside it now.
double nanosecondsPerSlowedStep(double jerk) {
    test::Model model(3);
    const std::string axis = test::addAxis(model, "axis", {{"MaxJerk", jerk}});
    const std::string main = model.add("main", "MC_MoveContinuousRelative", {axis, 1, 2000, 90, 0, 0, 0, 1, 10});
    model.add("extra", "MC_MoveSuperimposed", {main, model.from(1), 30, 40});
    return nanosecondsPerStep(model, 1.01);
}

const Figure alone("moves: a jerk-limited plan, mean of 1,000 requests", 0.45, "us a plan",
                   [] { return microsecondsPerPlan(planAlone); });
const Figure checked("moves: a jerk-limited plan and its check, mean of 1,000 requests", 0.45, "us a plan",
                     [] { return microsecondsPerPlan(planAndCheck); });
const Figure againstPlain("moves: a plan and its check against a plan and the plain check", 0.8, "times",
                          checkedAgainstPlainlyChecked);
const Figure running("moves: a powered axis with a running move", 100, "ns a step", nanosecondsPerMovingStep);
const Figure waiting("moves: a superimposed move waiting beside a cruise at the velocity limit", 10000, "ns a step",
                     [] { return nanosecondsPerWaitingStep(0); });
const Figure waitingWithJerk("moves: the same with a jerk limit", 10000, "ns a step",
                             [] { return nanosecondsPerWaitingStep(2000); });
const Figure slowed("moves: a superimposed move slowed beside a cruise, asking for a faster pace", 10000, "ns a step",
                    [] { return nanosecondsPerSlowedStep(0); });
const Figure slowedWithJerk("moves: the same slowed move with a jerk limit", 10000, "ns a step",
                            [] { return nanosecondsPerSlowedStep(2000); });

}  // namespace
}  // namespace qor::bench
