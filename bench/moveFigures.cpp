// The speed of the jerk-limited planner and of a running move.
#include "bench/figure.hpp"
#include "blocks/MC_SINGLE/trajectory/planner.hpp"
#include "tests/MC_SINGLE/trajectory/planJudge.hpp"
#include "tests/support/axis.hpp"

namespace qor::bench {
namespace {

double microsecondsPerPlan() {
    constexpr int kRounds = 20;
    const std::vector<test::PlanRequest> requests = test::requestsWithOptimalDurations();
    BreakpointPlan plan;
    const double elapsed = nanosecondsOf([&] {
        for (int round = 0; round < kRounds; ++round)
            for (const test::PlanRequest& request : requests)
                benchmark::DoNotOptimize(mcPlanMoveJerk(request.start, request.end, request.limits, plan));
    });
    return elapsed / 1000 / static_cast<double>(kRounds * requests.size());
}

double nanosecondsPerMovingStep() {
    test::Model model(200);
    model.add("move", "MC_MoveAbsolute", {test::addAxis(model, "axis", {{"MaxJerk", 2000}}), 1, 900, 4});
    return nanosecondsPerStep(model);
}

const Figure plan("moves: a jerk-limited plan, mean of 1,000 requests", 0.45, "us a plan", microsecondsPerPlan);
const Figure running("moves: a powered axis with a running move", 100, "ns a step", nanosecondsPerMovingStep);

}  // namespace
}  // namespace qor::bench
