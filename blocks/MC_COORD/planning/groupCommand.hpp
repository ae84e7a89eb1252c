// A command to an axes group, as it waits in the group's queue.
#pragma once

#include <optional>

#include "blocks/MC_COORD/geometry/vector3.hpp"
#include "blocks/MC_COORD/planning/groupSettings.hpp"
#include "blocks/MC_SINGLE/axis/bufferMode.hpp"

namespace qor {

enum class GroupCommandKind {
    None,
    Stop,
    Direct,
    Line,
    Clockwise,         // an arc about its normal. With two translations the normal is -z, so that Clockwise turns
    Counterclockwise,  // from x towards y there.
    Path,
    Stream,       // the owner writes the samples itself
    Corner = 0xF  // only ever a plan, between two lines
};

// How a command joins the one ahead. Any other value up to 15 asks for nothing special.
enum class TransitionMode {
    None = 0,
    Superposition = 1,
    CornerDistance = 3,
    CornerDeviation = 4,
    Afresh = 0xA,  // an Aborting command that starts from the present motion as it is: stops and tracks
};

// What the slot's `centre` holds.
enum class CircMode { Resolved, Border, Centre, Radius };

struct GroupCommandWord {
    GroupCommandKind kind = GroupCommandKind::None;
    BufferMode bufferMode = {};
    TransitionMode transitionMode = TransitionMode::None;
    CoordSystem coordSystem = CoordSystem::None;
    bool superimposed = false;
    bool relative = false;    // until the group has added the start point
    bool keepsOwner = false;  // in the last place of the queue: the place stays the owner's when the queue moves up
    CircMode circMode = CircMode::Resolved;
    int sequenceNumber = 0;  // the client's own

    bool isStop() const { return kind == GroupCommandKind::Stop; }
    bool isLine() const { return kind == GroupCommandKind::Line; }
    bool isArc() const { return kind == GroupCommandKind::Clockwise || kind == GroupCommandKind::Counterclockwise; }
    bool isDirectOutsideAcs() const { return kind == GroupCommandKind::Direct && coordSystem != CoordSystem::Acs; }
    bool blends() const { return bufferMode >= BufferMode::BlendingLow && bufferMode <= BufferMode::BlendingNext; }

    // As messages show it.
    unsigned bits() const {
        const auto field = [](auto value, int lowestBit) { return static_cast<unsigned>(value) << lowestBit; };
        return field(kind, 0) | field(bufferMode, 4) | field(transitionMode, 8) | field(coordSystem, 12) |
               field(superimposed, 14) | field(relative, 15) | field(keepsOwner, 16) | field(sequenceNumber, 20);
    }
};

constexpr int kSplineDegree = 5;
constexpr int kSplineOrder = kSplineDegree + 1;

// A rational B-spline and the law by which its parameter u follows time. The client keeps the values.
struct SplinePathRecord {
    int dimension = 0;
    std::span<const double> controlPoints;  // one coordinate of all points after another
    std::span<const double> weights;        // one a point
    std::span<const double> knots;          // kSplineOrder more than points
    std::span<const double> coefficients;   // kSplineOrder for each interval of the law, lowest power first
    std::span<const double> breakpoints;    // the times that bound those intervals
};

struct GroupCommandSlot {
    double transitionParameter = 0;
    double velocity = 0;
    double acceleration = 0;  // also the deceleration
    double jerk = 0;          // 0: no jerk limit
    Coords target{};
    Vector3 centre;  // of an arc; see CircMode
    Vector3 normal;
    std::optional<Vector3> meantStart;  // of an arc, from a client that knows the target of the command ahead
    std::optional<Coords> comesBackTo;  // of an arc whose way in ends beside the point where it took over
    SplinePathRecord path;

    // While an offset brakes the motion that a line has aborted, the two share the line's limits.
    double runUpShare = 1;            // of the acceleration and the jerk
    bool sharesDeceleration = false;  // it brakes before the offset has come to rest
};

// A place in the queue. It is free without an owner.
struct GroupCommand {
    const void* owner = nullptr;  // the client block, or the group's record
    GroupCommandWord word;
    GroupCommandSlot slot;
    bool started = false;         // the group has planned it, or the way into it
    bool endsAtItsStart = false;  // the group has planned it and found nothing to do
};

// The owner is left to the caller.
inline GroupCommand stopCommand(CoordSystem system, double deceleration, double jerk) {
    GroupCommand stop;
    stop.word = {GroupCommandKind::Stop, BufferMode::Aborting, TransitionMode::Afresh, system};
    stop.slot.acceleration = deceleration;
    stop.slot.jerk = jerk;
    return stop;
}

// The speed at which a command that blends takes over from the one ahead.
inline double blendVelocity(const GroupCommand& ahead, const GroupCommand& follower) {
    switch (follower.word.bufferMode) {
    case BufferMode::BlendingLow: return std::min(ahead.slot.velocity, follower.slot.velocity);
    case BufferMode::BlendingHigh: return std::max(ahead.slot.velocity, follower.slot.velocity);
    case BufferMode::BlendingPrevious: return ahead.slot.velocity;
    case BufferMode::BlendingNext: return follower.slot.velocity;
    default: return 0;
    }
}

// A radius vector is a direction and a length, not a point.
inline void makeAbsolute(GroupCommand& command, const Coords& origin) {
    if (!command.word.relative)
        return;
    command.word.relative = false;
    for (int i = 0; i < kMaxCoords; ++i)
        command.slot.target[i] += origin[i];
    if (command.word.isArc() && command.word.circMode != CircMode::Radius)
        command.slot.centre = command.slot.centre + loadVector3(origin.data());
}

}  // namespace qor
