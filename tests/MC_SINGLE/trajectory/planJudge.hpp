// Judges a plan by integrating it, inside its segments too. It shares no code with the library.
#pragma once

#include <string>
#include <vector>

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor::test {

struct PlanRequest {
    KinematicState start;
    KinematicState end;
    MoveLimits limits;         // jmax 0 asks for a trapezoid
    double knownDuration = 0;  // of some motion that meets the request, or 0
};

// What is wrong with the plan: a missed end, a broken limit, or more time than a known motion takes. Empty if nothing.
// A state beyond the limits excuses what full jerk cannot avoid.
std::string faultOf(const PlanRequest& request, const BreakpointPlan& plan);

// The request with all its digits, to be pasted into a test.
std::string describe(const PlanRequest& request);

// 1,000 requests whose knownDuration is the shortest possible, computed independently.
std::vector<PlanRequest> requestsWithOptimalDurations();

}  // namespace qor::test
