// The speed figures. Each is measured several times, and its best result is printed beside its target.
//
//     const Figure idle("axis: powered and idle", 50, "ns a step", [] { return nanosecondsPerStep(model()); });
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

#include "tests/support/model.hpp"

namespace qor::bench {

// Less is better. One measurement should take between 5 and 200 ms.
struct Figure {
    Figure(const char* name, double atMost, const char* unit, std::function<double()> measure);
};

double nanosecondsOf(const std::function<void()>& work);

// The mean over the model's steps from the time `begin` to its stop.
double nanosecondsPerStep(const test::Model& model, double begin = 0);

}  // namespace qor::bench
