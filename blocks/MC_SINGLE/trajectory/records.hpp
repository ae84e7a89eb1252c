// The records that the trajectory library and its callers exchange. The library plans motion in one dimension, in
// the caller's position unit and seconds. It knows no host and allocates nothing.
#pragma once

#include <array>
#include <cstddef>

#include "simulink/h/message.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {

constexpr double kEndless = 1e37;  // the end time of a stop plan

struct KinematicState {
    double position = 0;
    double velocity = 0;
    double acceleration = 0;
};

inline bool isFinite(const KinematicState& state) {
    return allFinite(state.position, state.velocity, state.acceleration);
}

// The state after `time` at a constant jerk.
constexpr KinematicState advanced(const KinematicState& state, double jerk, double time) {
    const double gain = jerk * time;
    return {state.position + (state.velocity + (state.acceleration / 2 + gain * (1.0 / 6)) * time) * time,
            state.velocity + (state.acceleration + gain / 2) * time, state.acceleration + gain};
}

constexpr KinematicState mirrored(const KinematicState& state) {
    return {-state.position, -state.velocity, -state.acceleration};
}

struct MoveLimits {
    double range = 0;          // the motion's position scale, of which the position tolerance is taken
    double vmax = 0;           // 0 asks the planners for a stop plan
    double amax = 0;           // while the speed grows
    double dmax = 0;           // while the speed falls
    double jmax = 0;           // see hasJerkLimit
    double dt = 0;             // the caller's step
    bool mayOvershoot = true;  // a plan may pass the target and come back
};

// A jerk that would need a million steps to build up amax means "not given".
constexpr bool hasJerkLimit(const MoveLimits& limits) {
    return limits.jmax > limits.amax * kRelativeTolerance / limits.dt;
}

constexpr double positionToleranceOf(const MoveLimits& limits) {
    return kRelativeTolerance * limits.range;
}

// A list with room for the longest plan. Range-for visits the `count` items in use.
template <class Item, int Capacity = 16>
struct PlanList {
    static constexpr int kCapacity = Capacity;

    int count = 0;
    std::array<Item, kCapacity> items{};

    Item& operator[](int index) { return items[static_cast<std::size_t>(index)]; }
    const Item& operator[](int index) const { return items[static_cast<std::size_t>(index)]; }
    Item* begin() { return items.data(); }
    Item* end() { return items.data() + count; }
    const Item* begin() const { return items.data(); }
    const Item* end() const { return items.data() + count; }
    Item& back() { return (*this)[count - 1]; }
    const Item& back() const { return (*this)[count - 1]; }

    void append(const Item& item) {
        const bool hasRoom = count < kCapacity;
        BLK_ASSERT(hasRoom);
        if (hasRoom)
            (*this)[count++] = item;
    }

    // All of them, or none where they do not fit: one test of the room for a list of known length.
    template <std::size_t Count>
    void append(const std::array<Item, Count>& list) {
        const bool hasRoom = count <= kCapacity - static_cast<int>(Count);
        BLK_ASSERT(hasRoom);
        if (!hasRoom)
            return;
        for (const Item& item : list)
            items[static_cast<std::size_t>(count++)] = item;
    }
};

struct Phase {
    double duration = 0;
    double value = 0;  // the jerk; in a list that is not in jerk form, the acceleration
};

// Phases that follow each other from time 0 without gaps.
struct PhaseList : PlanList<Phase> {
    bool jerkForm = true;
};

// Leaves out a phase of duration 0, and one that rounding has made negative.
inline void appendPhase(PhaseList& phases, double duration, double value) {
    if (duration > 0)
        phases.append({duration, value});
}

struct Breakpoint {
    double time = 0;  // since the start of the plan
    double acceleration = 0;
    double duration = 0;  // of the segment that ends here; a difference of times would lose a short, late segment
};

// The acceleration over time: linear between breakpoints, and a step where a segment has duration 0.
// The first breakpoint lies at time 0. A move needs 16 at most; the room beyond is for a path that changes its pace
// along the way, passage by passage.
using BreakpointPlan = PlanList<Breakpoint, 64>;

inline double durationOf(const PhaseList& phases) {
    double total = 0;
    for (const Phase& phase : phases)
        total += phase.duration;
    return total;
}

inline double durationOf(const BreakpointPlan& plan) {
    return plan.count > 0 ? plan.back().time : 0;
}

}  // namespace qor
