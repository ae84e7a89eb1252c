// The single-axis commands other than the positioning moves. Each figure holds the axis and its MC_Power too.
#include <algorithm>
#include <cmath>

#include "bench/figure.hpp"
#include "tests/support/axis.hpp"

namespace qor::bench {
namespace {

using namespace test;

// Registers one figure for each command, each of which builds its own model and times its steps.
// Most of them go through axisWith, which puts one command on one axis, and running, which leaves
// the start out of the mean. Idle blocks are too quick to time singly, so idle takes the
// difference between an axis with a hundred of them and the bare axis. The motions have to outlast
// this duration, or the mean would mix in steps at rest.
constexpr double kDuration = 200;

// An axis without a range, so that a command can run for as long as the measurement lasts.
Model axisWith(const std::string& type, const Inputs& values, const Params& params = {}) {
    Model model(kDuration);
    // The axis goes in before the command, which needs its reference as the first input. It is
    // therefore also the model's front block, which the track figure below relies on.
    Inputs inputs = {addAxis(model, "axis", {{"AxisKind", 0}, {"MaxJerk", 5000}})};
    inputs.insert(inputs.end(), values.begin(), values.end());
    model.add("command", type, inputs, params);
    return model;
}

double running(const Model& model) {
    return nanosecondsPerStep(model, 10 * kStep);
}

// The 601 points are 0.335 s apart and end at 201 s, one second after the model stops, so the
// profile is still running in the last step. The values swing between 0 and 2 and start at 0 with
// no slope.
Params longTable() {
    constexpr int kIntervals = 600;
    Row times;
    Row values;
    for (int i = 0; i <= kIntervals; ++i) {
        times.push_back(i * (kDuration + 1) / kIntervals);
        values.push_back(1 - std::cos(i * 0.1));
    }
    return {{"ProfileAlgorithm", 1}, {"IntervalCount", kIntervals}, {"times", times}, {"values", values}};
}

const Params kTrackParams = {{"Velocity", 0}, {"Acceleration", 0}, {"Deceleration", 0}, {"Jerk", 0}, {"History", 10}};

// A hundred of one block, less the axis that they are wired to.
double idle(const std::string& type, const Params& params = {}) {
    constexpr int kBlocks = 100;
    Model model(5);
    std::string reference = addAxis(model, "axis");
    // Timed before the blocks are added, since the same model is used for both measurements.
    const double axisAlone = nanosecondsPerStep(model);
    // Each block is wired to the reference that the one before it returned, and to nothing else,
    // so none is told to start.
    for (int i = 0; i < kBlocks; ++i)
        reference = model.add("command" + std::to_string(i), type, {reference}, params);
    return (nanosecondsPerStep(model) - axisAlone) / kBlocks;
}

// Reaching 50 at an acceleration of 0.1 would take 500 s, so the axis is still speeding up at the
// end.
const Figure velocity("commands: velocity move", 150, "ns a step", [] {
    return running(axisWith("MC_MoveVelocity", {1, 50, 0.1, 0, 0, 1, 1}));
});

const Figure stop("commands: stop", 150, "ns a step", [] {
    Model model = axisWith("MC_MoveVelocity", {1, 90, 0, 0, 0, 1, 1});
    // Braking from 90 at 0.1 would take 900 s. The stop starts at 1 s, and so does the timing.
    model.add("stop", "MC_Stop", {"command:0", model.from(1), 0.1});
    return nanosecondsPerStep(model, 1);
});

const Figure positions("commands: position profile of 600 intervals", 150, "ns a step",
                       [] { return running(axisWith("MC_PositionProfile", {1}, longTable())); });

const Figure accelerations("commands: acceleration profile of 600 intervals", 150, "ns a step", [] {
    return running(axisWith("MC_AccelerationProfile", {1, 1, 0.1}, longTable()));
});

// A torque of 5 at a ramp of 0.01 takes 500 s to build up, longer than the model runs.
const Figure torque("commands: torque control", 150, "ns a step", [] {
    return running(axisWith("MC_TorqueControl", {1, 5, 0.01, 50, 0, 0, 0, 1, 1}, {{"TorqueDivisor", 1e7}}));
});

const Figure homing("commands: homing search", 150, "ns a step", [] {
    return running(axisWith("MC_Home", {1, 1, 0, 10, 1e6, 1e6}));
});

const Figure inTrack("commands: track, on its reference and watching a software limit", 150, "ns a step", [] {
    Model model = axisWith("QM_Track", {2, 0, 1}, kTrackParams);
    Params& axis = model.blocks.front().params;
    axis = with(axis, {{"EnableLimitPos", true}});
    return running(model);
});

const Figure planning("commands: track, planning in every step", 1500, "ns a step", [] {
    return running(axisWith("QM_Track", {1e9, 1}, kTrackParams));
});

const Figure spline("commands: axis spline", 150, "ns a step", [] {
    Model model = axisWith("MC_MoveVelocity", {1, 50, 0.1, 0, 0, 1, 1});
    // Only the blocks added so far are slowed. The spline has to be added after this loop to keep
    // the shorter sample time and have steps to fill in between.
    for (Model::Block& block : model.blocks)
        block.sampleTime = 2 * kStep;
    model.add("spline", "QM_AxisSpline", {"command:0"});
    return running(model);
});

// The largest of seven results, so a met target holds for each of these types.
const Figure idleCommand("commands: the dearest idle block", 20, "ns a step", [] {
    return std::max({idle("MC_MoveVelocity"), idle("MC_Stop"), idle("MC_Home"), idle("MC_WriteParameter"),
                     idle("MC_TorqueControl", {{"TorqueDivisor", 1}}), idle("QM_Track", kTrackParams),
                     idle("MC_PositionProfile", {{"Algorithm", 1}, {"Count", 2}, {"times", 0}, {"values", 0}})});
});

}  // namespace
}  // namespace qor::bench
