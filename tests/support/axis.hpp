// Axes in test models, and the columns of an axis and of a command block by name.
#pragma once

#include "tests/support/model.hpp"

namespace qor::test {

// The parameters of a linear axis: range ±1000, software limits ±900 (off), velocity 100, acceleration and
// deceleration 500, each with a system limit of twice that, no jerk limit, torque 50.
Params axisParams(const Params& changes = {});

struct Drive {
    Value fault = 0;
    Value position = 0;
    Value velocity = 0;
    Value torque = 0;
    Value negativeSwitch = 0;
    Value homeSwitch = 0;
    Value positiveSwitch = 0;
};

// An Aborting torque control of 10 (ramp 100) that carries the axis up to velocity 50 at 400 and the given jerk.
Params torqueControl(double jerk);

// Adds the axis `name` and an MC_Power `name + "Power"` that enables it in the first step. Returns the reference.
std::string addAxis(Model& model, const std::string& name, const Params& changes = {}, const Drive& drive = {});

struct Motion {
    double step;
    Column position;
    Column velocity;
    Column acceleration;
    Column torque = {};
    Column state = {};
    Column errorId = {};
};

Motion motionOf(const Log& log, const std::string& axis);

// For comparing with Motion::state.
enum State { Disabled, Standstill, Homing, Discrete, Continuous, Synchronized, InGroup, Stopping, ErrorStop };

struct Status {
    Column done;
    Column aborted;
    Column busy;
    Column active;
    Column error;
    Column errorId;
};

// Done, CommandAborted, Busy, Active, Error and ErrorID, from the output `firstPort` on.
Status statusOf(const Log& log, const std::string& block, int firstPort = 1);

}  // namespace qor::test
