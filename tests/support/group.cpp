// Axes groups in test models.
#include "tests/support/group.hpp"

#include <cmath>

namespace qor::test {
namespace {

std::string axisName(int i) {
    return "axis" + std::to_string(i);
}

// Appends without merging: a name in both lists stays twice, the later one behind. The constraint
// keeps this operator away from other types in the namespace.
template <class List>
List operator+(List first, const List& second) requires std::is_same_v<List, Params> || std::is_same_v<List, Inputs> {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Params limitsOf(const How& how) {
    return {{"Velocity", how.velocity}, {"Acceleration", how.acceleration}, {"Jerk", how.jerk}};
}

// The order counts, because onPorts() drops the names and leaves only positions for the MC_
// blocks. The same holds for limitsOf().
Params modesOf(const How& how) {
    return {{"CoordSystem", how.system},
            {"BufferMode", how.buffer},
            {"TransitionMode", how.transition},
            {"TransitionParameter", how.parameter},
            {"Superimposed", how.superimposed ? 1 : 0}};
}

Inputs onPorts(const Params& params) {
    Inputs inputs;
    for (const Setting& setting : params)
        inputs.push_back(setting.value);
    return inputs;
}

// The default How makes "Linear" into MCK_MoveLinearAbsolute; with ports and relative both set it
// is MC_MoveLinearRelative.
std::string typeOf(const std::string& shape, const How& how) {
    return (how.ports ? "MC_Move" : "MCK_Move") + shape + (how.relative ? "Relative" : "Absolute");
}

// With ports, the target needs a block of its own that supplies it as an array signal, and the
// values follow it as inputs in their order. Otherwise only execute is an input, and the rest are
// parameters by name.
void addPointMove(GroupModel& model, const std::string& name, const std::string& type, const Value& execute,
                  const Row& target, const Params& values, bool ports) {
    if (ports)
        model.chain(name, type, Inputs{execute, model.array(target)} + onPorts(values));
    else
        model.chain(name, type, {execute}, values + Params{{"Position", target}});
}

}  // namespace

// Clamped knots for a spline of degree 5: six zeros, the inner knots, six ones, which is points +
// 6 in all from 6 points on. For 8 points the inner knots are 1/3 and 2/3, 14 knots together; 6
// points have none.
Row evenKnots(size_t points) {
    Row knots(6, 0.0);
    for (size_t i = 6; i < points; ++i)
        knots.push_back(static_cast<double>(i - 5) / static_cast<double>(points - 5));
    knots.insert(knots.end(), 6, 1.0);
    return knots;
}

// Starts the chain at the group's block, then hangs one MC_AddAxisToGroup for each axis and the
// MC_GroupEnable on it. Commands that a test adds later follow these, since `reference` is left at
// the enabling block.
GroupModel::GroupModel(double stop, const GroupSetup& setup, double step) : Model(stop, step), axisCount(setup.axes) {
    // with() throws on a name that is not listed here, so groupChanges can only alter these six.
    const Params groupParams = with({{"nCoords", setup.axes},
                                     {"nAxes", setup.axes},
                                     {"nLinear", setup.nLinear},
                                     {"groupMaxVelocity", 100},
                                     {"groupMaxAcceleration", 400},
                                     {"groupMaxJerk", 0}},
                                    setup.groupChanges);
    const Params axisLimits = {{"MaxVelocitySystem", 500},      {"MaxVelocityAppl", 400},
                               {"MaxAccelerationSystem", 5000}, {"MaxAccelerationAppl", 4000},
                               {"MaxDecelerationSystem", 5000}, {"MaxDecelerationAppl", 4000}};
    if (setup.groupFirst)
        reference = add("group", "QM_AxesGroup", {}, groupParams);
    // Limits come first and the changes for a single axis last, so the more specific setting
    // stands behind the general one. eachAxisChanges and start may be shorter than the number of
    // axes: the rest get no changes and position 0. Only axis 0 gets the fault.
    for (int i = 0; i < axisCount; ++i)
        addAxis(
            *this, axisName(i),
            axisLimits + setup.axisChanges +
                (i < std::ssize(setup.eachAxisChanges) ? setup.eachAxisChanges[i] : Params{}),
            {.fault = i == 0 ? setup.firstAxisFault : 0, .position = i < std::ssize(setup.start) ? setup.start[i] : 0});
    if (!setup.groupFirst)
        reference = add("group", "QM_AxesGroup", {}, groupParams);
    for (int i = 0; i < axisCount; ++i)
        chain("add" + std::to_string(i), "MC_AddAxisToGroup", {axisName(i) + "Power:0", setup.enable, i});
    chain("enable", "MC_GroupEnable", {setup.enable});
    // Lets GroupLog::array("group:1", k) find its columns, group:1[0] and on.
    logArray("group:1", axisCount);
}

// Puts the current reference in front of the inputs, then makes output 0 of the new block the
// reference. Each command so depends on the one added before it, and the order of calls in a test
// is the order of the chain.
void GroupModel::chain(const std::string& name, const std::string& type, Inputs inputs, Params params) {
    inputs.insert(inputs.begin(), reference);
    reference = add(name, type, std::move(inputs), std::move(params));
}

// The block count makes the name unique, as long as blocks are only added. The block stands
// outside the chain and leaves `reference` alone.
std::string GroupModel::array(const Row& values) {
    return add("array" + std::to_string(blocks.size()), "para", {0, 1}, {{"useInputSize", false}, {"apar", values}});
}

void GroupModel::line(const std::string& name, const Value& execute, const Row& target, const How& how) {
    addPointMove(*this, name, typeOf("Linear", how), execute, target, limitsOf(how) + modesOf(how), how.ports);
}

// Unlike line(), passes no velocity, acceleration or jerk: those fields of `how` have no effect
// here.
void GroupModel::direct(const std::string& name, const Value& execute, const Row& target, const How& how) {
    addPointMove(*this, name, typeOf("Direct", how), execute, target, modesOf(how), how.ports);
}

// On ports the circle's values come in the order mode, auxiliary point, end point, choice, ahead
// of limits and modes. As parameters the two points come last.
void GroupModel::arc(const std::string& name, const Value& execute, const Arc& arc, const How& how) {
    const Params values = limitsOf(how) + modesOf(how);
    if (how.ports)
        chain(name, typeOf("Circular", how),
              Inputs{execute, arc.mode, array(arc.aux), array(arc.end), arc.choice} + onPorts(values));
    else
        chain(name, typeOf("Circular", how), {execute},
              Params{{"CircMode", arc.mode}, {"PathChoice", arc.choice}} + values +
                  Params{{"EndPoint", arc.end}, {"AuxPoint", arc.aux}});
}

// Only the two times and the modes move to ports; the tables are parameters in both variants.
// Missing knots and weights are filled in from the number of control points, one row of `points`
// each. The limits in `how` are not used.
void GroupModel::path(const std::string& name, const Value& execute, const SplinePath& path, const How& how) {
    const Params values = Params{{"xtt", path.totalTime}, {"xrt", path.rampTime}} + modesOf(how);
    const Params tables = {{"ControlPoints", path.points},
                           {"PK", path.knots.empty() ? evenKnots(path.points.size()) : path.knots},
                           {"Weights", path.weights.empty() ? Row(path.points.size(), 1.0) : path.weights},
                           {"PV", path.law},
                           {"PT", path.lawTimes},
                           {"Reserved2", 0}};
    if (how.ports)
        chain(name, "MC_MovePath", Inputs{execute} + onPorts(values), tables);
    else
        chain(name, "MCK_MovePath", {execute}, values + Params{{"Reserved1", 0}} + tables);
}

void GroupModel::groupStop(const std::string& name, const Value& execute, double deceleration, double jerk) {
    chain(name, "MC_GroupStop", {execute, deceleration, jerk});
}

void GroupModel::groupHalt(const std::string& name, const Value& execute, double deceleration, double jerk) {
    chain(name, "MC_GroupHalt", {execute, deceleration, jerk});
}

void GroupModel::setPosition(const std::string& name, const Value& execute, const Row& position, int system,
                             bool relative) {
    chain(name, "MCK_GroupSetPosition", {execute},
          {{"Relative", relative}, {"CoordSystem", system}, {"Position", position}});
}

// Throws where the run fails, as Model::run() does. A model made from a plain Model has axisCount
// 0, so its log holds no axes and the rows by axis are empty unless the caller sets the count.
GroupLog GroupModel::run() const {
    GroupLog log = {Model::run(), {}};
    for (int i = 0; i < axisCount; ++i)
        log.axes.push_back(motionOf(log, axisName(i)));
    return log;
}

Row GroupLog::position(size_t k) const {
    Row row;
    for (const Motion& axis : axes)
        row.push_back(axis.position.at(k));
    return row;
}

Row GroupLog::velocity(size_t k) const {
    Row row;
    for (const Motion& axis : axes)
        row.push_back(axis.velocity.at(k));
    return row;
}

// Takes in all axes of the group, not just the first nLinear.
double GroupLog::speed(size_t k) const {
    return norm(velocity(k));
}

// Needs a logArray() of the signal for at least as many elements as there are axes; a missing
// column throws.
Row GroupLog::array(const std::string& signal, size_t k) const {
    Row row;
    for (size_t i = 0; i < axes.size(); ++i)
        row.push_back((*this)[signal + "[" + std::to_string(i) + "]"].at(k));
    return row;
}

double norm(const Row& vector) {
    return distance(vector, Row(vector.size(), 0.0));
}

// Euclidean, over the elements of `a`; a shorter `b` throws through at(). From {0, 0} to {3, 4} it
// is 5.
double distance(const Row& a, const Row& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b.at(i)) * (a[i] - b.at(i));
    return std::sqrt(sum);
}

}  // namespace qor::test
