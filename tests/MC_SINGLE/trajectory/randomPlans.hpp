// Seeded random requests for both planners, over many orders of magnitude. The tests and the soak share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

struct RandomPlansVerdict {
    std::vector<std::string> failures;  // each with the request that failed
    std::int64_t refused = 0;           // requests at the edges of scale that the planner refused, as it may
    std::int64_t checkRefusals = 0;     // plans that the check refused, for their own request or one nearby
};

// Plans, checks and judges `count` requests, and describes those that fail. The check of each jerk-limited plan must
// also agree with a plain one, on its request and on one nearby.
RandomPlansVerdict judgeRandomPlans(std::uint64_t seed, std::int64_t count);

}  // namespace qor::test
