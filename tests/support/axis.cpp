/*
 * Puts an axis into a test's model and takes its results out of the log afterwards. addAxis adds a
 * QM_Axis block with the drive's signals and the defaults of axisParams, then an MC_Power block
 * connected to it. After the run, motionOf and statusOf collect output columns into structs that
 * are filled by position, so port order and field order must agree.
 */
#include "tests/support/axis.hpp"

namespace qor::test {

// The application limits are half of the system ones, such as 100 against 200 for velocity. The
// software limits of 900 lie inside the 1000 of the position but are off by default.
Params axisParams(const Params& changes) {
    return with({{"AxisKind", 1},
                 {"EnableLimitPos", false},
                 {"SWLimitPos", 900},
                 {"PositionMax", 1000},
                 {"EnableLimitNeg", false},
                 {"SWLimitNeg", -900},
                 {"PositionMin", -1000},
                 {"EnablePosLagMonitoring", false},
                 {"MaxPositionLag", 1},
                 {"MaxVelocitySystem", 200},
                 {"MaxVelocityAppl", 100},
                 {"MaxAccelerationSystem", 1000},
                 {"MaxAccelerationAppl", 500},
                 {"MaxDecelerationSystem", 1000},
                 {"MaxDecelerationAppl", 500},
                 {"MaxJerk", 0},
                 {"MaxTorque", 50},
                 {"TorquePerAcceleration", 0},
                 {"LimitSwitchInverted", false}},
                changes);
}

Params torqueControl(double jerk) {
    return {{"TorqueDivisor", 1},  {"Torque", 10}, {"TorqueRamp", 100}, {"Velocity", 50}, {"Acceleration", 400},
            {"Deceleration", 400}, {"Jerk", jerk}, {"Direction", 1},    {"BufferMode", 1}};
}

std::string addAxis(Model& model, const std::string& name, const Params& changes, const Drive& drive) {
    const Inputs inputs = {drive.fault,          drive.position,   drive.velocity,      drive.torque,
                           drive.negativeSwitch, drive.homeSwitch, drive.positiveSwitch};
    // The inner add comes first because MC_Power takes its result as an input. The caller gets the
    // result for MC_Power, not for the axis.
    return model.add(name + "Power", "MC_Power", {model.add(name, "QM_Axis", inputs, axisParams(changes)), 1});
}

Motion motionOf(const Log& log, const std::string& axis) {
    const auto column = [&](int port) { return log.output(axis, port); };
    return {log.step, column(1), column(2), column(3), column(4), column(5), column(6)};
}

Status statusOf(const Log& log, const std::string& block, int firstPort) {
    const auto column = [&](int offset) { return log.output(block, firstPort + offset); };
    return {column(0), column(1), column(2), column(3), column(4), column(5)};
}

}  // namespace qor::test
