// A master and a slave axis, and the blocks that move and couple them.
#pragma once

#include <ostream>

#include "blocks/MC_SINGLE/axis/axisRecord.hpp"
#include "tests/support/soundness.hpp"

namespace qor::test {

enum Mode { Aborting = 1, Buffered, BlendingLow, BlendingHigh, BlendingPrevious, BlendingNext };

// A coupling block. Its settings are in port order, so they serve as inputs and as parameters.
struct CouplingBlock {
    std::string name;  // without "MC_"
    Params settings;
    Params table = {};   // of a cam
    bool bound = false;  // the MCK_ variant
};

inline std::ostream& operator<<(std::ostream& stream, const CouplingBlock& block) {
    return stream << block.name;
}

// As they stand, all four make the slave go half as far as the master, and get there from any start.
CouplingBlock gearIn(const Params& changes = {});
CouplingBlock gearInPos(const Params& changes = {});
CouplingBlock combineAxes(const Params& changes = {});
CouplingBlock camIn(const Params& changes = {}, const Params& tableChanges = {});
Params camTable(const Params& changes = {});

CouplingBlock changed(CouplingBlock block, const Params& changes);
CouplingBlock bound(CouplingBlock block);

struct AxisSetup {
    Params changes = {};
    Drive drive = {};
};

AxisSetup startingAt(double position, const Params& changes = {});
Params modulo(double period, int kind = 2);

// The axes are called "master" and "slave". Blocks run in the order in which they are added.
struct Rig {
    explicit Rig(double stop, const AxisSetup& slave = {}, const AxisSetup& master = {});

    void runAt(const std::string& axis, double time, double velocity, double acceleration = 200, double jerk = 0);
    void moveTo(const std::string& name, const std::string& axis, double time, double position, double velocity,
                Mode mode = Aborting);
    void leaveCoasting(const std::string& axis, double velocity);  // from 0.3 s on, at the latest
    void couple(const CouplingBlock& block, const Value& execute, const std::string& name = "coupling");
    void coupleAt(double time, const CouplingBlock& block, const std::string& name = "coupling");
    void shift(const std::string& name, const std::string& type, const Value& execute, const Params& changes);

    // Lets a test do what no block does: `change` gets the slave's record before the step at `time`.
    void tamperAt(double time, const std::function<void(AxisRecord&)>& change);

    Model model;
    std::string master;
    std::string slave;
    std::string secondMaster;  // of MC_CombineAxes; the first one unless it is set
};

// `done` is InGear or InSync.
Status couplingStatus(const Log& log, const CouplingBlock& block, const std::string& name = "coupling");

// The slave's set-points agree with each other within the bound that couplings keep.
testing::AssertionResult slaveIsSound(const Log& log, Bounds bounds = {});

// The largest change of slave - ratio × master from the step `begin` on.
double largestSlip(const Column& slave, const Column& master, double ratio, size_t begin, size_t end = kNever);

// What a Hermite ramp leaves at u = time / duration of a start offset in position and velocity.
double hermiteOffset(double position, double velocityTimesDuration, double u, bool quintic);

}  // namespace qor::test
