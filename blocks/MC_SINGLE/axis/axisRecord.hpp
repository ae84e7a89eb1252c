// The record of one axis, which the axis block owns and every block on its reference works on.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "simulink/h/reference.hpp"

namespace qor {

enum class AxisParam {
    AxisKind,
    EnableLimitPos,
    SWLimitPos,
    PositionMax,
    EnableLimitNeg,
    SWLimitNeg,
    PositionMin,
    EnablePosLagMonitoring,
    MaxPositionLag,
    MaxVelocitySystem,
    MaxVelocityAppl,
    MaxAccelerationSystem,
    MaxAccelerationAppl,
    MaxDecelerationSystem,
    MaxDecelerationAppl,
    MaxJerk,
    MaxTorque,
    TorquePerAcceleration,
    LimitSwitchInverted,
    Count
};

inline constexpr std::array<ParamDecl, countOf<AxisParam>> kAxisParams = {{
    {"AxisKind"},
    {"EnableLimitPos"},
    {"SWLimitPos"},
    {"PositionMax"},
    {"EnableLimitNeg"},
    {"SWLimitNeg"},
    {"PositionMin"},
    {"EnablePosLagMonitoring"},
    {"MaxPositionLag"},
    {"MaxVelocitySystem"},
    {"MaxVelocityAppl"},
    {"MaxAccelerationSystem"},
    {"MaxAccelerationAppl"},
    {"MaxDecelerationSystem"},
    {"MaxDecelerationAppl"},
    {"MaxJerk"},
    {"MaxTorque"},
    {"TorquePerAcceleration"},
    {"LimitSwitchInverted"},
}};

enum class AxisIn {
    DriveFault,
    ActualPosition,
    ActualVelocity,
    ActualTorque,
    NegativeLimitSwitch,
    HomeSwitch,
    PositiveLimitSwitch,
    Count
};

enum class AxisOut { Axis, Position, Velocity, Acceleration, Torque, State, ErrorID, Count };

enum class AxisKind { Unbounded, Linear, ModuloWrapped, ModuloUnwrapped };

enum class AxisState {
    Disabled,
    Standstill,
    Homing,
    DiscreteMotion,
    ContinuousMotion,
    SynchronizedMotion,
    GroupMotion,
    Stopping,
    ErrorStop
};

// axisFlags
constexpr uint32_t kSuperimposedActive = 0x1;  // the superimposed slots are added to the main ones
constexpr uint32_t kPhaseShiftActive = 0x2;    // the superimposed slots hold a phase offset
constexpr uint32_t kCamCoupled = 0x4;
constexpr uint32_t kGearCoupled = 0x8;
constexpr uint32_t kOwnMotion = 0x10;        // the axis coasts, settles or runs its stop ramp
constexpr uint32_t kPositionRebased = 0x20;  // asks the axes group to read the axis afresh
constexpr uint32_t kMainChannelTaken = 0x100;
constexpr uint32_t kSuperimposedChannelTaken = 0x200;
constexpr uint32_t kPhasingChannelTaken = 0x400;
constexpr uint32_t kCamEndRequest = 0x800;  // no block of this library raises the three requests
constexpr uint32_t kGearReleaseRequest = 0x1000;
constexpr uint32_t kReplanRequest = 0x10000;
constexpr uint32_t kAxisStepping = 0x20000;  // the axis is within its own step

struct AxisParameters {
    AxisKind kind = AxisKind::Unbounded;
    bool enableLimitPos = false;
    bool enableLimitNeg = false;
    bool enablePosLagMonitoring = false;
    bool limitSwitchInverted = false;
    double swLimitPos = 0;
    double swLimitNeg = 0;
    double positionMax = 0;
    double positionMin = 0;
    double maxPositionLag = 0;
    double maxVelocitySystem = 0;
    double maxVelocityAppl = 0;
    double maxAccelerationSystem = 0;
    double maxAccelerationAppl = 0;
    double maxDecelerationSystem = 0;
    double maxDecelerationAppl = 0;
    double maxJerk = 0;  // 0: no jerk limit
    double maxTorque = 0;
    double torquePerAcceleration = 0;
};

// An infinite limit would make an infinite tolerance.
inline bool areValid(const AxisParameters& p) {
    const auto ordered = [](double application, double system) { return 0 < application && application <= system; };
    return p.positionMin < p.swLimitNeg && p.swLimitNeg <= p.swLimitPos && p.swLimitPos < p.positionMax &&
           ordered(p.maxVelocityAppl, p.maxVelocitySystem) && ordered(p.maxAccelerationAppl, p.maxAccelerationSystem) &&
           ordered(p.maxDecelerationAppl, p.maxDecelerationSystem) && p.maxPositionLag >= 0 && p.maxJerk >= 0 &&
           p.maxTorque >= 0 &&
           allFinite(p.positionMax - p.positionMin, p.maxVelocitySystem, p.maxAccelerationSystem,
                     p.maxDecelerationSystem, p.maxJerk, p.maxTorque, p.torquePerAcceleration);
}

struct SetpointSlot {
    double displacement = 0;  // from basePosition
    double velocity = 0;
    double acceleration = 0;
    double torque = 0;  // 0 unless a torque command or the group owns the axis
};

// For t, t + Ts and t + 2 Ts. Slot 0 is what the axis has already put out in this step.
using SetpointSlots = std::array<SetpointSlot, 3>;

struct MotionLimits {
    double velocity = 0;
    double acceleration = 0;
    double deceleration = 0;
    double jerk = 0;
};

// Where a command will end, as far as the commands behind it need to know.
struct QueuedMove {
    double target = 0;  // from basePosition
    double endVelocity = 0;
    double endAcceleration = 0;
    double velocity = 0;         // its speed limit
    bool reachesTarget = false;  // false for a command that only heads for the limit ahead
};

// The start of the axis's own coast, stop ramp or settling.
struct OwnMotion {
    double velocity = 0;
    double acceleration = 0;
    double jerk = 0;
    int64_t stepsOfLastSlot = 0;  // from that start to slot 2
    double turnTime = 0;          // of a settling: where its jerk turns round, from the start
    double endTime = 0;           // of a settling: where it rests; 0 for the other motions
};

// The coupling that drives the axis, for a follower that reads the axis in the next step before that coupling runs
// (handOver.hpp).
struct SettlingLaw {
    SimStruct* coupling = nullptr;
    void (*settle)(SimStruct* coupling) = nullptr;  // writes slot 1 afresh from the masters as they stand
    int64_t step = -1;                              // the stepCount in which that coupling has not run yet
};

struct MoveProfile;

// A move's plan as the other channel of the axis may read it, so that the sum of the two is judged on what will really
// be written. Along `profile`, slot k of the step with stepCount s lies at (s + k - anchorStep) Ts. It is the plan of
// `by` only while that block still holds its channel.
struct PublishedPlan {
    const SimStruct* by = nullptr;
    const MoveProfile* profile = nullptr;
    int64_t anchorStep = 0;
    bool endless = false;  // past its end the motion keeps its velocity until another command takes the channel
};

struct AxisRecord {
    SimStruct* block = nullptr;  // the axis block, for its inputs and its path
    AxisParameters params;       // the last valid values of its dialog
    bool dialogIsValid = false;
    AxisState axisState = AxisState::Disabled;
    uint32_t axisFlags = 0;
    int axisErrorID = kOk;       // a warning lasts one step, an error until MC_Reset
    bool stopRampBegun = false;  // in ErrorStop: the axis has had its first step there
    int64_t stepsInCommand = 0;  // operating steps since the owner took the axis
    int64_t stepCount = 0;       // all operating steps
    double axisStepTime = 0;
    double lastStepTime = -INFINITY;  // the simulation time of the axis's last step
    int64_t mainHeldUntilStep = -1;   // the last stepCount whose main slot 1 is held for a follower (handOver.hpp)
    int64_t superimposedHeldUntilStep = -1;  // the same for the superimposed slots of a master
    int64_t phaseFollowedInStep = -1;        // the stepCount in which a coupling last read its slave's phase, also of 0
    SettlingLaw settlingLaw;

    SetpointSlots slots;
    SetpointSlots superimposedSlots;
    double basePosition = 0;
    double positionCorrection = 0;  // from the commanded coordinate to the drive's
    double wrapOffset = 0;          // the sum of the periods that wrapping has added to basePosition

    SimStruct* activeCommand = nullptr;  // writes slots 1 and 2
    SimStruct* bufferedCommand = nullptr;
    SimStruct* nextBufferedCommand = nullptr;
    SimStruct* superimposedCommand = nullptr;  // writes superimposedSlots 1 and 2
    SimStruct* mainNoticeBy = nullptr;         // who has to withdraw the notices in axisFlags
    SimStruct* superimposedNoticeBy = nullptr;

    double targetOffset = 0;  // of the active command, from basePosition; it only serves the queue
    double endVelocity = 0;   // with which the active command has to reach its target
    double endAcceleration = 0;
    MotionLimits activeLimits;
    QueuedMove bufferedMove;
    QueuedMove nextBufferedMove;
    bool activeReachesTarget = false;  // targetOffset is where the active command will come to its end
    double superimposedTarget = 0;     // where the superimposed motion will end, from basePosition
    PublishedPlan mainPlan;            // of a positioning move, a velocity move or a halt on the main channel
    PublishedPlan superimposedPlan;    // of a superimposed move or a superimposed halt
    // How a phase offset on the superimposed slots reaches the slave, as its coupling last told: slave units per
    // master unit, and what of the slave's limits the offset may use on top of the law, in master units. A gain of 0
    // means that no coupling has told, and the offset counts in the slave's own units and limits.
    double phaseGain = 0;
    MotionLimits phaseLimits;
    double superimposedShift = 0;  // the sum of the superimposed ways folded into basePosition, which the main motion's
                                   // targets follow
    double unblendedEndVelocity = 0;  // of the active and the buffered move, before a successor changed it
    double unblendedBufferedEndVelocity = 0;
    double handOverPoint = 0;  // where the command ahead ended, from basePosition

    double velocityFactor = 1;  // overrides; no block of this library changes them
    double accelerationFactor = 1;
    double jerkFactor = 1;

    OwnMotion ownMotion;
};

// Null unless the signal is the reference of an axis.
inline AxisRecord* axisOf(double signal) {
    SimStruct* block = referencedBlock(signal, ReferenceKind::Axis);
    return block ? &workOf<AxisRecord>(block) : nullptr;
}

inline bool hasFlag(const AxisRecord& axis, uint32_t flags) {
    return (axis.axisFlags & flags) != 0;
}

// Also the period of a modulo axis.
inline double positionRange(const AxisRecord& axis) {
    return axis.params.positionMax - axis.params.positionMin;
}

inline bool isModulo(const AxisRecord& axis) {
    return axis.params.kind == AxisKind::ModuloWrapped || axis.params.kind == AxisKind::ModuloUnwrapped;
}

// The whole periods that bring a position into the range of a modulo axis.
inline double wrapShift(const AxisRecord& axis, double position) {
    const double excess = position - std::clamp(position, axis.params.positionMin, axis.params.positionMax);
    const double period = positionRange(axis);
    return excess == 0 ? 0 : -std::copysign(std::ceil(std::abs(excess) / period) * period, excess);
}

// A magnitude below its tolerance counts as 0, and as "not given" on an input.

inline double positionTolerance(const AxisRecord& axis) {
    return kRelativeTolerance * positionRange(axis);
}

inline double velocityTolerance(const AxisRecord& axis) {
    return kRelativeTolerance * axis.params.maxVelocitySystem;
}

inline double accelerationTolerance(const AxisRecord& axis) {
    return kRelativeTolerance * axis.params.maxAccelerationSystem;
}

inline double jerkTolerance(const AxisRecord& axis, double stepTime) {
    return accelerationTolerance(axis) / stepTime;
}

inline bool hasJerkLimit(const AxisRecord& axis, double stepTime) {
    return axis.params.maxJerk > jerkTolerance(axis, stepTime);
}

inline bool isAtRest(const AxisRecord& axis, double velocity) {
    return std::abs(velocity) < velocityTolerance(axis);
}

inline SetpointSlot operator+(const SetpointSlot& a, const SetpointSlot& b) {
    return {a.displacement + b.displacement, a.velocity + b.velocity, a.acceleration + b.acceleration,
            a.torque + b.torque};
}

// A main slot with the superimposed motion, if there is one.
inline SetpointSlot wholeSetpoint(const AxisRecord& axis, int slot = 0) {
    return hasFlag(axis, kSuperimposedActive) ? axis.slots[slot] + axis.superimposedSlots[slot] : axis.slots[slot];
}

// In the commands' coordinate. The axis puts it out with positionCorrection added.
inline double commandedPosition(const AxisRecord& axis, int slot = 0) {
    return axis.basePosition + wholeSetpoint(axis, slot).displacement;
}

// The commanded torque or, without one, the feed-forward of the acceleration.
inline double torqueOf(const AxisRecord& axis, const SetpointSlot& setpoint) {
    const bool commanded = std::abs(setpoint.torque) >= kRelativeTolerance * axis.params.maxTorque;
    if (commanded || axis.params.torquePerAcceleration == 0)
        return setpoint.torque;
    const double feedForward = axis.params.torquePerAcceleration * setpoint.acceleration;
    return std::isfinite(feedForward) ? feedForward : 0;
}

inline double driveInput(const AxisRecord& axis, AxisIn port) {
    return input(axis.block, port);
}

inline bool hasDriveFault(const AxisRecord& axis) {
    return driveInput(axis, AxisIn::DriveFault) != 0;
}

inline bool isSwitchActive(const AxisRecord& axis, AxisIn port) {
    return (driveInput(axis, port) != 0) != axis.params.limitSwitchInverted;
}

// The axis brakes from its next step on, and every command on it ends with the code.
inline void enterErrorStop(AxisRecord& axis, int code) {
    if (axis.axisState != AxisState::ErrorStop)
        axis.stopRampBegun = false;
    axis.axisState = AxisState::ErrorStop;
    axis.axisErrorID = code;
}

}  // namespace qor
