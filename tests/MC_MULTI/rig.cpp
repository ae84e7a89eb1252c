/*
 * Sets up models in which a slave axis follows a master, and evaluates their logs. The coupling
 * factories only describe a block: default settings with a test's changes laid over them. Nothing
 * joins the model until couple() turns such a description into inputs or parameters, so one
 * description can serve several rigs. The order of a test's calls on the rig decides which block
 * runs first within a step.
 */
#include "tests/MC_MULTI/rig.hpp"

#include <algorithm>
#include <cmath>

namespace qor::test {
namespace {

// MCK_ types get their settings as named parameters. Other types get only the values, appended to
// the inputs by position, so the settings must stand in port order and `inputs` must end just
// before the first of them.
void addBlock(Model& model, const std::string& name, const std::string& type, Inputs inputs, const Params& settings) {
    const bool takesParameters = type.starts_with("MCK_");
    if (!takesParameters)
        for (const Setting& setting : settings)
            inputs.push_back(setting.value);
    model.add(name, type, inputs, takesParameters ? settings : Params{});
}

}  // namespace

CouplingBlock gearIn(const Params& changes) {
    const Params settings = {{"RatioNumerator", 1}, {"RatioDenominator", 2},
                             {"Acceleration", 200}, {"Deceleration", 200},
                             {"Jerk", 0},           {"BufferMode", 1}};
    return {"GearIn", with(settings, changes)};
}

CouplingBlock gearInPos(const Params& changes) {
    // The sync point lies on the 1:2 line through zero: master 10, slave 5. A change to the ratio
    // or to one sync position alone moves the line off zero.
    const Params settings = {{"RatioNumerator", 1},
                             {"RatioDenominator", 2},
                             {"MasterSyncPosition", 10},
                             {"SlaveSyncPosition", 5},
                             {"MasterStartDistance", 0},
                             {"Velocity", 60},
                             {"Acceleration", 200},
                             {"Deceleration", 200},
                             {"Jerk", 0},
                             {"BufferMode", 1},
                             {"SyncMode", 2}};
    return {"GearInPos", with(settings, changes)};
}

CouplingBlock combineAxes(const Params& changes) {
    // The second master has ratio 0/1 and adds nothing until a test changes it.
    const Params settings = {{"GearRatioNumeratorM1", 1}, {"GearRatioDenominatorM1", 2},
                             {"GearRatioNumeratorM2", 0}, {"GearRatioDenominatorM2", 1},
                             {"BufferMode", 1},           {"rampInVelocity", 5}};
    return {"CombineAxes", with(settings, changes)};
}

// Two master intervals take three slave points: 400 of slave way per 800 of master way, a slope of
// 0.5.
Params camTable(const Params& changes) {
    return with({{"camType", 2},
                 {"intervalCount", 2},
                 {"periodic", false},
                 {"mValues", Row{-800, 800}},
                 {"sValues", Row{-400, 0, 400}}},
                changes);
}

CouplingBlock camIn(const Params& changes, const Params& tableChanges) {
    const Params settings = {{"MasterOffset", 0}, {"SlaveOffset", 0}, {"MasterScaling", 1}, {"SlaveScaling", 1},
                             {"StartMode", 4},    {"BufferMode", 1},  {"rampInVelocity", 5}};
    return {"CamIn", with(settings, changes), camTable(tableChanges)};
}

CouplingBlock changed(CouplingBlock block, const Params& changes) {
    block.settings = with(block.settings, changes);
    return block;
}

CouplingBlock bound(CouplingBlock block) {
    block.bound = true;
    return block;
}

AxisSetup startingAt(double position, const Params& changes) {
    return {changes, {.position = position}};
}

Params modulo(double period, int kind) {
    return {{"AxisKind", kind}, {"PositionMin", 0}, {"PositionMax", period}, {"SWLimitNeg", 1}, {"SWLimitPos", 2}};
}

// The model must exist before addAxis can add to it, and `secondMaster` copies the finished
// `master`, so the declaration order of these members matters.
Rig::Rig(double stop, const AxisSetup& slaveSetup, const AxisSetup& masterSetup)
    : model(stop),
      master(addAxis(model, "master", masterSetup.changes, masterSetup.drive)),
      slave(addAxis(model, "slave", slaveSetup.changes, slaveSetup.drive)),
      secondMaster(master) {}

void Rig::runAt(const std::string& axis, double time, double velocity, double acceleration, double jerk) {
    // The block gets the speed as a magnitude and its sign as a direction: -20 becomes 20 with
    // direction 3.
    const int direction = velocity > 0 ? 1 : 3;
    model.add("run" + std::to_string(model.blocks.size()), "MC_MoveVelocity",
              {axis, model.from(time), std::abs(velocity), acceleration, acceleration, jerk, direction, Aborting});
}

void Rig::moveTo(const std::string& name, const std::string& axis, double time, double position, double velocity,
                 Mode mode) {
    model.add(name, "MC_MoveAbsolute", {axis, model.from(time), position, velocity, 200, 200, 0, mode});
}

// From rest, a velocity of 50 is reached after 0.1 s and 2.5 of the 7.5 units; the other 5 take
// another 0.1 s. In general the way lasts 0.15 s + |velocity| / 1000, up to a velocity of 150,
// which needs all of it to speed up.
void Rig::leaveCoasting(const std::string& axis, double velocity) {
    model.add("push", "MC_MoveContinuousRelative",
              {axis, 1, velocity * 0.15, std::abs(velocity), 500, 500, 0, Aborting, velocity});
}

void Rig::couple(const CouplingBlock& block, const Value& execute, const std::string& name) {
    Inputs inputs = {master, slave, execute};
    if (block.name == "CombineAxes")
        inputs = {master, secondMaster, slave, execute};
    if (block.name == "CamIn") {
        // The table is added first, because the cam reads its output 6 in the same step.
        model.add(name + "Table", "MCK_CamTableSelect", {master, slave, 1}, block.table);
        inputs = {master, slave, name + "Table:6", execute};
    }
    addBlock(model, name, (block.bound ? "MCK_" : "MC_") + block.name, inputs, block.settings);
}

void Rig::coupleAt(double time, const CouplingBlock& block, const std::string& name) {
    couple(block, model.from(time), name);
}

void Rig::shift(const std::string& name, const std::string& type, const Value& execute, const Params& changes) {
    const Params settings = {{"PhaseShift", 10},    {"Velocity", 20}, {"Acceleration", 100},
                             {"Deceleration", 100}, {"Jerk", 0},      {"BufferMode", 1}};
    addBlock(model, name, type, {master, slave, execute}, with(settings, changes));
}

void Rig::tamperAt(double time, const std::function<void(AxisRecord&)>& change) {
    // Keeps the hook set before, so several calls add up. The change comes after the step before
    // `time` has finished, so the step at `time` is the first to see it.
    model.afterStep = [=, earlier = model.afterStep](size_t finished, const Log& log) {
        if (earlier)
            earlier(finished, log);
        if (finished + 1 == log.stepAt(time))
            change(*axisOf(log["slave:0"].front()));
    };
}

// `name` must be the one given to couple(). GearInPos and CombineAxes show `done` one port later
// than the other two.
Status couplingStatus(const Log& log, const CouplingBlock& block, const std::string& name) {
    return statusOf(log, name, block.name == "GearIn" || block.name == "CamIn" ? 2 : 3);
}

// Overrides whatever position slack the caller passes.
testing::AssertionResult slaveIsSound(const Log& log, Bounds bounds) {
    bounds.positionSlack = 1;
    return isSound(motionOf(log, "slave"), bounds);
}

double largestSlip(const Column& slave, const Column& master, double ratio, size_t begin, size_t end) {
    end = std::min(end, slave.size());
    // An empty range, as when `begin` is kNever, yields infinity, so that a test's upper bound
    // fails instead of passing on no data.
    if (begin >= end)
        return kInfinity;
    Column slip;
    for (size_t k = begin; k < end; ++k)
        slip.push_back(slave[k] - ratio * master[k]);
    // Measured against the first slip, so a constant offset does not count: at ratio 0.5, master
    // 10, 12 and slave 8, 9 give slips 3, 3 and a result of 0.
    return largestDifference(slip, Column(slip.size(), slip[0]));
}

// Both forms start with the given offset and slope and end with neither; the quintic also has no
// second derivative at either end. The slope is per u, hence velocity times duration. With 8 for
// both arguments, u = 0.5 leaves 5 in the cubic and 5.25 in the quintic.
double hermiteOffset(double position, double velocityTimesDuration, double u, bool quintic) {
    if (u >= 1)
        return 0;
    const double rest = 1 - u;
    if (quintic)
        return std::pow(rest, 3) * (position * (1 + 3 * u + 6 * u * u) + velocityTimesDuration * u * (1 + 3 * u));
    return rest * rest * (position * (1 + 2 * u) + velocityTimesDuration * u);
}

}  // namespace qor::test
