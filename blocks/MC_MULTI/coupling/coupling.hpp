// The frame that all couplings share: Execute, supervision, taking and releasing the slave, and the status outputs.
// A block adds only its law from master to slave.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "blocks/MC_MULTI/coupling/hermiteRamp.hpp"
#include "blocks/MC_SINGLE/axis/axisPlanning.hpp"
#include "blocks/MC_SINGLE/axis/command.hpp"

namespace qor {

constexpr int kMostMasters = 2;
constexpr size_t kFirstMaster = 0;
constexpr size_t kSecondMaster = 1;

// The order matters: Busy from Request on, Active from Synchronizing on. MC_CamIn prints the numbers.
enum class CouplingState {
    Idle = 0,
    Request = 10,           // accepted; takes the slave, or waits for it in or outside the queue
    WaitMasterWindow = 13,  // MC_GearInPos owns the slave and holds its velocity
    Synchronizing = 20,     // a gear on its way to the law; a cam or a combination for as long as it is coupled
    Ending = 21,            // one last step at constant velocity
    Release = 22,
    SyncLag2 = 28,  // a gear's slot 2 is on the law, which the axis puts out two steps later
    SyncLag1 = 29,
    InSync = 30,     // for a cam, the step of EndOfProfile
    CycleEnd1 = 31,  // one step before that
    CycleEnd2 = 32,
    Done = 40,  // idle again once Execute is 0
};

struct CouplingRecord {
    CouplingState state = CouplingState::Idle;
    int errorId = kOk;          // stands until the next start
    bool queuedSecond = false;  // for claimAxis
    bool unwrapsMasters = false;
    std::array<double, kMostMasters> wrapOffsets{};  // of the masters, when the unwrapping began
    HermiteRamp ramp;                                // its clock is the slave's stepsInCommand
    HermiteRamp rampTail;                            // follows `ramp` where a ramp-in comes in two pieces
    bool valuesEdited = false;                       // the host has set a parameter since the last step
    int runOutSteps = 0;                             // in Ending, this one included
};

struct CouplingLaw;

// What a law works on during one step.
struct Coupling {
    SimStruct* block;
    const CouplingLaw& law;
    CouplingRecord& record;
    std::span<const AxisRecord* const> masters;
    AxisRecord& slave;
    double stepTime;
};

// What a waiting coupling tells the slave's queue.
struct Junction {
    BufferMode mode;
    double entryVelocity = 0;  // with which the command ahead may blend
    double endVelocity = 0;
    double endAcceleration = 0;
    std::optional<double> profileEnd = {};  // a cam's last position; the other laws have no target
};

enum class Parting {
    AtOnce,  // the slave is handed on in the step of a failure
    RunOut,  // a master's failure leads through Ending and Release, and the release is announced
};

// The inputs are the masters, the slave, any other reference, Execute and the block's values. The first outputs repeat
// the masters and the slave.
struct CouplingLaw {
    const char* name;  // in messages
    int masters = 1;
    int executePort;
    Parting parting;
    uint32_t coupledFlag = 0;  // raised on the slave at the activation
    uint32_t releasedFlag;     // cleared at the release
    uint32_t releaseRequest = 0;
    bool clearsTarget = false;  // an Aborting start zeroes the slave's targetOffset
    bool queuesAtRest = false;  // straight into the queue's first place, it registers no end velocity

    void (*writeDeviation)(const Coupling&) = nullptr;  // optional; in every step and state
    bool (*latch)(Coupling&);                           // at the start; false if the values are invalid
    bool (*takeValues)(Coupling&);                      // the start's defaults and checks, of the values as they stand
    Junction (*junction)(const Coupling&);              // in every step in which it waits
    void (*activate)(Coupling&);        // the slave is its own and folded to lawStartSlot: begin, and write the slots
    void (*follow)(Coupling&);          // in every later step
    bool (*isInSync)(const Coupling&);  // while it is Active
    // Optional, both or neither. The slave's slot 1 afresh, where the law makes it of the masters' slot 1 and of what
    // it planned against them in the step before; nothing where it plans a way of its own. `settle` calls settleSlave
    // with the block's record.
    std::optional<KinematicState> (*slotOne)(const Coupling&) = nullptr;
    void (*settle)(SimStruct*) = nullptr;
};

// One step of a coupling block, but for writing the status, whose `done` is InGear or InSync.
CommandStatus stepCoupling(SimStruct* S, const CouplingLaw& law, CouplingRecord& record,
                           bool hasOtherReferences = true);

// Writes the slave's slot 1 afresh from the masters' slot 1, where the law makes it of them alone, for a follower of
// the slave that runs before this block (handOver.hpp, settleSlotOne).
void settleSlave(SimStruct* S, const CouplingLaw& law, CouplingRecord& record);

// For the laws

void beginCoupling(Coupling& coupling, CouplingState state);

// The slave is handed on in this step.
void failCoupling(Coupling& coupling, int code);

// Tells the slave how its phase offset reaches it: `gain` slave units per master unit where the law stands now, and
// the law's `curvature` there (slave units per square master unit). A halt of the offset then brakes it so that the
// slave keeps its limits on top of what the master may ask through the law.
void tellPhaseGain(Coupling& coupling, double gain, double curvature = 0);

// The slot at which the law takes up the slave in this step: 1 where a follower of the slave has read slot 1 already
// (handOver.hpp), else 0. The law's clock begins there, so the slot 1 that it writes then is the one that was read.
inline int lawStartSlot(const Coupling& coupling) {
    return planStartSlot(coupling.slave);
}

// Writes the slave's slots 1 and 2. A value that is not finite writes nothing, fails the coupling and returns false.
inline bool writeSetpoints(Coupling& coupling, const KinematicState& next, const KinematicState& afterNext) {
    if (!isFinite(next) || !isFinite(afterNext)) {
        failCoupling(coupling, kErrInvalidParameter);
        return false;
    }
    coupling.slave.slots[1] = slotOf(next);
    coupling.slave.slots[2] = slotOf(afterNext);
    return true;
}

// From here on the slave's displacements are absolute positions, until a wrap moves its basePosition again.
inline void unfoldSlave(Coupling& coupling) {
    fold(coupling.slave, -coupling.slave.basePosition);
}

// A ramp is added to the law that it cancels, so an offset must not be so large that the slave's position is lost in
// its rounding.
inline bool canRampFrom(const AxisRecord& slave, const KinematicState& offset) {
    return std::abs(offset.position) * std::numeric_limits<double>::epsilon() < positionTolerance(slave) &&
           allFinite(offset.velocity, offset.acceleration);
}

// The time of a slot on the clock of the ramp.
inline double rampTimeOf(const Coupling& coupling, int slot) {
    return timeOfSlot(coupling.slave.stepsInCommand, slot, coupling.stepTime);
}

}  // namespace qor
