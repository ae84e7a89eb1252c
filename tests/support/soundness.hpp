// The one check that a logged motion could drive a machine.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/axis.hpp"

namespace qor::test {

// The defaults are those of axisParams().
struct Bounds {
    double velocity = 100;
    double acceleration = 500;        // while the speed grows
    double deceleration = 0;          // while it falls; 0: the same
    double jerk = 0;                  // 0: the acceleration may step
    double positionSlack = 0.25;      // position against mean velocity, in largest acceleration × step²
    double velocityTolerance = 2e-4;  // the axis rounds velocities below this to 0
    double period = 0;                // of a modulo axis
    size_t begin = 0;                 // the steps to judge
    size_t end = kNever;
};

// Every value is finite and within its bound, and position, velocity and acceleration agree with each other's
// differences.
testing::AssertionResult isSound(const Motion& motion, const Bounds& bounds = {});

}  // namespace qor::test
