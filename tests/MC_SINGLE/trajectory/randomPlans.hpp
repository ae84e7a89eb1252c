// Seeded random requests for both planners, over many orders of magnitude. The tests and the soak share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

// Plans, checks and judges `count` requests, and describes those that fail.
std::vector<std::string> failuresOfRandomPlans(std::uint64_t seed, std::int64_t count);

}  // namespace qor::test
