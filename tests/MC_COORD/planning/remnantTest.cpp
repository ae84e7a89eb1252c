// A start that is barely moving beside another motion, and when it may be planned as one from rest.
#include "blocks/MC_COORD/planning/line.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

constexpr double kStep = 0.001;

// Beside it, axis 0 keeps 100 to speed up and 80 to slow down, and a jerk of 5000; axis 1, with no jerk limit of its
// own, keeps 400 and 300; axis 2 keeps all of its acceleration but none of its jerk.
struct Remnant {
    const char* what;
    int axis;
    double velocity;
    double acceleration;
    bool fits;
};

TEST(Remnant, FitsInAStepOnlyWhereItsJumpKeepsWhatTheOtherMotionLeaves) {
    std::array<AxisLimits, kMaxCoords> left{};
    left[0] = {.velocity = 50, .acceleration = 100, .deceleration = 80, .jerk = 5000};
    left[1] = {.velocity = 50, .acceleration = 400, .deceleration = 300, .jerk = 0};
    std::array<AxisLimits, kMaxCoords> own{};
    own[0] = {.velocity = 100, .acceleration = 1000, .deceleration = 800, .jerk = 50000};
    own[1] = {.velocity = 100, .acceleration = 1000, .deceleration = 1000, .jerk = 0};
    left[2] = {.velocity = 100, .acceleration = 1000, .deceleration = 1000, .jerk = 0};
    own[2] = {.velocity = 100, .acceleration = 1000, .deceleration = 1000, .jerk = 20000};
    // The jump v/step² + a/step against the jerk left, and v/step + a against the lower of the accelerations left.
    const Remnant remnants[] = {
        {"a velocity whose jerk just fits", 0, 4.9e-3, 0, true},
        {"a velocity whose jerk is a tenth too much", 0, 5.5e-3, 0, false},
        {"a velocity whose jerk is ten times too much", 0, 5e-2, 0, false},
        {"an acceleration whose jerk just fits", 0, 0, 4.9, true},
        {"an acceleration whose jerk is a tenth too much", 0, 0, 5.5, false},
        {"the two together, each within, their sum beyond", 0, 3e-3, 3, false},
        {"on an axis without jerk limit, a velocity within the lower of its two", 1, 0.29, 0, true},
        {"on an axis without jerk limit, a velocity within one, not the other", 1, 0.35, 0, false},
        {"on an axis without jerk limit, both together within", 1, 0.2, 90, true},
        {"on an axis without jerk limit, both together a tenth beyond", 1, 0.2, 130, false},
        {"on an axis without jerk limit, ten times beyond", 1, 2, 1000, false},
        {"on an axis whose jerk the other motion takes whole, the least velocity", 2, 1e-9, 0, false},
    };
    for (const Remnant& remnant : remnants) {
        SCOPED_TRACE(remnant.what);
        Sample start{3};
        start.velocity(remnant.axis) = remnant.velocity;
        start.acceleration(remnant.axis) = -remnant.acceleration;
        EXPECT_EQ(remnantFitsInAStep(start, kStep, left, own), remnant.fits);
    }
}

}  // namespace
}  // namespace qor
