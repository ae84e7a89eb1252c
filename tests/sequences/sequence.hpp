// A random model of axes and commands, with what the judge has to know about it.
#pragma once

#include <algorithm>

#include "tests/support/group.hpp"

namespace qor::test {

enum class Rig {
    OneAxis,
    Coupled,  // a slave, which is axis 0, and two masters
    Group,
    LoneGroup,  // a group whose axes bear the path's limits and no more, with nothing but group commands
};

inline bool isGroupRig(Rig rig) {
    return rig == Rig::Group || rig == Rig::LoneGroup;
}

struct AxisSetup {
    std::string name;
    double period;  // 0 for a linear axis
    double range;
    double velocity;  // the application limits; the system's are kSystemMargin times these
    double acceleration;
    double deceleration;
    double jerk;
};

constexpr double kSystemMargin = 2;
constexpr double kGroupVelocity = 100;
constexpr double kGroupAcceleration = 400;

enum class Kind {
    Absolute,
    Relative,
    Additive,
    ContinuousAbsolute,
    ContinuousRelative,
    Superimposed,
    Velocity,
    Stop,
    Halt,
    HaltSuperimposed,
    Profile,  // of velocities, whose table may be edited while it runs
    GearIn,
    GearInPos,
    CombineAxes,
    CamIn,
    Phasing,
    Line,
    Arc,
    Direct,
    GroupStop,
    GroupHalt,
    Path,
    SetPosition,
};

constexpr int kTheGroup = -1;  // in place of an axis

// One block. It keeps its values, and is started many times.
struct CommandSetup {
    std::string name;
    Kind kind;
    int axis;
    int executePort = 1;
    std::string execute = {};  // the signal on it
    int donePort = 1;          // the other status outputs follow
    How how = {};
    Row target = {};      // a position or a distance, for each axis that it moves
    double velocity = 0;  // that a continuous move ends at, or a velocity move keeps
    Row ratios = {};      // of a gear, for each master; of a cam, its steepest slope
    bool holdsForWindow = false;
    bool endsWithTable = false;
    Row editTimes = {};  // of a profile's table
    Row start = {};      // of a path; its end is the target
};

struct Sequence {
    Rig rig;
    bool groupRunsFirst;
    GroupModel model;  // its stop is the time of the last event
    std::vector<AxisSetup> axes = {};
    std::vector<CommandSetup> commands = {};
};

Sequence randomSequence(Rig rig, uint64_t seed);

inline bool isOneOf(Kind kind, std::initializer_list<Kind> kinds) {
    return std::ranges::count(kinds, kind) > 0;
}

inline bool isCoupling(Kind kind) {
    return isOneOf(kind, {Kind::GearIn, Kind::GearInPos, Kind::CombineAxes, Kind::CamIn});
}

// Its first status output is InVelocity, InGear or InSync.
inline bool isEndless(Kind kind) {
    return kind == Kind::Velocity || isCoupling(kind);
}

inline bool isGroupStop(const CommandSetup& command) {
    return isOneOf(command.kind, {Kind::GroupStop, Kind::GroupHalt});
}

inline bool asksForHandOver(const CommandSetup& command) {
    return command.how.transition == HandOver && command.how.buffer > Queues;
}

inline bool isSuperimposed(const CommandSetup& command) {
    return command.how.superimposed ||
           isOneOf(command.kind, {Kind::Superimposed, Kind::HaltSuperimposed, Kind::Phasing});
}

}  // namespace qor::test
