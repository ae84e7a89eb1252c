// The plan of one channel of a group: a curve and the pace along it.
//
// A planner starts from a sample in the command's coordinate system, at plan time 0, and answers kOk, kNothingToDo or
// an error code. Only with kOk has it touched the plan, so a running plan survives an attempt that fails.
#pragma once

#include <cstdint>

#include "blocks/MC_COORD/planning/groupCommand.hpp"
#include "blocks/MC_SINGLE/trajectory/moveProfile.hpp"
#include "simulink/h/errors.hpp"

namespace qor {

constexpr int kNothingToDo = kWarning;
constexpr int kPlanEnded = kWarning;

// A line, an arc or a helix by its length s:
//     P(s) = origin + s direction + radial cos(curvature s) + tangential sin(curvature s)
struct PathPlan {
    Coords origin{};
    Coords direction{};
    int arcCoords = 0;  // the leading coordinates that turn; 0 on a line
    Vector3 radial;
    Vector3 tangential;
    double curvature = 0;
    double bearableJerk = kEndless;  // of the turning axes, in the plane of a jerk-limited arc
    MoveLimits limits;
    MoveProfile profile;  // s over time
};

// P(u) = start + u chord + (u⁴ - 2 u³ + u) bend, with u = time / duration. It has no acceleration at either end.
struct CornerSegment {
    double duration = 0;
    Coords start{};
    Coords chord{};
    Coords bend{};
};

constexpr int kHaltNodes = 257;

// A halt on a path: the way s along the curve over time, and the curve's parameter u by that way. Between two nodes
// s(u) is the quintic that takes s and its first two derivatives at both, so that it is smooth to the second.
struct SplineHalt {
    MoveProfile pace;  // s over time, from 0 at the halt
    int nodes = 0;     // 0: no halt, the path's own law runs
    std::array<double, kHaltNodes> parameter{};
    std::array<double, kHaltNodes> way{};    // s
    std::array<double, kHaltNodes> speed{};  // ds/du, above 0
    std::array<double, kHaltNodes> bend{};   // d²s/du²
};

struct SplinePlan {
    SplinePathRecord path;
    double startTime = 0;  // of the time law, at plan time 0
    SplineHalt halt;       // from plan time 0, in place of the time law
};

// What the owner of a stream writes in every step.
struct StreamPlan {
    Sample oneStepAhead;
    Sample twoStepsAhead;
    int64_t forCycle = 0;  // the group's step in which they are samples 1 and 2
    // Those of the owner's ramp, which holds for each coordinate on its own. A jerk of 0: it keeps no jerk limit.
    MoveLimits limits;
    // What an offset that runs beside it was planned against; the owner keeps within these while the offset runs. A
    // velocity of 0: no offset counts on it.
    MoveLimits shared;
};

// What a member axis bears, by its parameters.
struct AxisLimits {
    double velocity = 0;
    double acceleration = 0;
    double deceleration = 0;
    double jerk = 0;  // 0: no jerk limit
};

struct GroupPlan {
    GroupCommandKind kind = GroupCommandKind::None;  // tells which part holds; direct moves and stops run as lines
    CoordSystem system = CoordSystem::None;
    int n = 0;
    bool stopping = false;    // it brakes to rest, and reaches no target
    double followerPace = 1;  // at which a line that hands over at speed has its follower take on, through a transform
    PathPlan path;
    CornerSegment corner;
    SplinePlan spline;
    StreamPlan stream;
};

inline void beginPlan(GroupPlan& plan, GroupCommandKind kind, CoordSystem system, int n) {
    plan.kind = kind;
    plan.system = system;
    plan.n = n;
    plan.stopping = false;
    plan.followerPace = 1;
}

}  // namespace qor
