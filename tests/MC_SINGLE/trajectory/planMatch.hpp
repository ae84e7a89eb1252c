// Comparing phases and breakpoints with expected pairs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "blocks/MC_SINGLE/trajectory/records.hpp"

namespace qor::test {

using Pairs = std::vector<std::pair<double, double>>;

// The two overloads let consistsOf compare phases and breakpoints alike.
inline std::pair<double, double> pairOf(const Phase& phase) {
    return {phase.duration, phase.value};
}

inline std::pair<double, double> pairOf(const Breakpoint& breakpoint) {
    return {breakpoint.time, breakpoint.acceleration};
}

template <class Item, int Capacity>
testing::AssertionResult consistsOf(const PlanList<Item, Capacity>& list, const Pairs& expected) {
    Pairs pairs;
    for (const Item& item : list)
        pairs.push_back(pairOf(item));
    // Comparing the sizes first keeps the index below within both lists.
    bool same = pairs.size() == expected.size();
    // Stops at the first pair that differs; a NaN never matches.
    for (size_t k = 0; same && k < pairs.size(); ++k)
        same = std::hypot(pairs[k].first - expected[k].first, pairs[k].second - expected[k].second) < 1e-12;
    // The output operator binds tighter than the conditional, so the actual pairs are printed only
    // on failure.
    return same ? testing::AssertionSuccess() : testing::AssertionFailure() << testing::PrintToString(pairs);
}

}  // namespace qor::test
