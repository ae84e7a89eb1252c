// Random values for the commands of one axis, and for the couplings.
#include "tests/sequences/generator.hpp"

namespace qor::test {
namespace {

constexpr double kSteepestCam = 0.75;  // the table of addCamTable, at the largest scaling

// A block before its binding is chosen: an MC_ block takes the values on inputs, its twin as parameters.
struct Draft {
    std::string type;
    Params values;
    Inputs references = {};   // the axis alone, if there are none
    Params dialogFirst = {};  // parameters in both forms, before and after the values
    Params dialogLast = {};
};

Params operator+(Params first, const Params& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One given jerk in about fifteen lies far below the axis's tolerance, where it counts as not given.
double randomJerk(Dice& dice, const AxisSetup& axis) {
    const double share = dice.between(0.25, 1);
    return share < 0.3 ? share * 1e-6 : share * (axis.jerk > 0 ? axis.jerk : 20000);
}

// A limit of 0 is the axis's own.
How randomHow(Generator& generator, const AxisSetup& axis) {
    Dice& dice = generator.dice;
    return {.velocity = dice.between(0.2, 1) * axis.velocity,
            .acceleration = dice.oneIn(4) ? 0 : dice.between(0.25, 1) * axis.acceleration,
            .jerk = generator.givesJerks && dice.oneIn(2) ? randomJerk(dice, axis) : 0,
            .buffer = dice.oneIn(4) ? Aborts : Aborts + dice.below(6),
            .ports = dice.oneIn(2)};
}

Params randomRamps(Dice& dice, const AxisSetup& axis, const How& how) {
    return {{"Acceleration", how.acceleration},
            {"Deceleration", dice.oneIn(4) ? 0 : dice.between(0.25, 1) * axis.deceleration},
            {"Jerk", how.jerk}};
}

Draft draftMove(Generator& generator, CommandSetup& command, const AxisSetup& axis, const Params& ramps) {
    Dice& dice = generator.dice;
    const double reach = randomReach(generator);
    command.target = {dice.within(reach)};
    // Under the names that the blocks give them.
    const bool toPosition = isOneOf(command.kind, {Kind::Absolute, Kind::ContinuousAbsolute});
    const bool superimposed =
        !toPosition && !isOneOf(command.kind, {Kind::Relative, Kind::Additive, Kind::ContinuousRelative});
    const Params way = Params{{toPosition ? "Position" : "Distance", command.target[0]},
                              {superimposed ? "VelocityDiff" : "Velocity", command.how.velocity}} +
                       ramps;
    const Params queued = way + Params{{"BufferMode", command.how.buffer}};
    const Params direction = {{"Direction", dice.below(5)}};
    if (isOneOf(command.kind, {Kind::ContinuousAbsolute, Kind::ContinuousRelative}))
        command.velocity = dice.within(0.6 * axis.velocity);
    const Params end = {{"EndVelocity", command.velocity}};
    switch (command.kind) {
    case Kind::Absolute: return {"MoveAbsolute", queued + direction};
    case Kind::Relative: return {"MoveRelative", queued};
    case Kind::Additive: return {"MoveAdditive", queued};
    case Kind::ContinuousAbsolute: return {"MoveContinuousAbsolute", queued + direction + end};
    case Kind::ContinuousRelative: return {"MoveContinuousRelative", queued + end};
    default: return {"MoveSuperimposed", way};
    }
}

// A velocity that rises from rest and falls back to it within the axis's limits, so that its way is the triangle's.
// Some edits of the peak keep the table sound, and some of its time break the order of the times. Half of those that
// break it come a few steps after each start, so that the profile often leaves the queue just before its turn, when
// the command ahead has already planned its end for it.
Draft draftProfile(Generator& generator, CommandSetup& command, const AxisSetup& axis) {
    Dice& dice = generator.dice;
    const double step = generator.sequence.model.step;
    const double peak = dice.within(0.8 * axis.velocity);
    const double rise = std::max(2 * step, std::abs(peak) / axis.acceleration * dice.between(1.25, 3));
    const double end = rise + std::max(2 * step, std::abs(peak) / axis.deceleration * dice.between(1.25, 3));
    command.target = {peak * end / 2};
    command.how.acceleration = 0;

    Model& model = generator.sequence.model;
    if (dice.oneIn(2)) {
        const bool breaks = dice.oneIn(3);
        const bool afterStart = breaks && dice.oneIn(2);
        const double at = dice.between(0, model.stop);
        std::string trigger = command.name + ":3";  // Busy
        for (int delay = afterStart ? 1 + dice.below(4) : 0; delay > 0; --delay)
            trigger = model.delayed(trigger);
        if (!afterStart) {
            command.editTimes = {at};
            trigger = model.steps({at, at + step}, {1, 0});
        }
        const std::string name = command.name + "Edit";
        const std::string value = model.steps({0}, {breaks ? end + step : peak * dice.between(0, 1)});
        model.add(name, "psreal", {value, trigger},
                  {{"target", "." + command.name + (breaks ? ":times[1]" : ":values[1]")}, {"mode", 1}});
    }
    const Params scaling = {{"TimeScale", 1}, {"ArgumentScale", 1}, {"Offset", 0}, {"BufferMode", command.how.buffer}};
    return {"VelocityProfile",
            scaling,
            {},
            {{"ProfileAlgorithm", 1}, {"IntervalCount", 2}},
            {{"times", Row{0, rise, end}}, {"values", Row{0, peak, 0}}}};
}

Draft draftVelocityMove(Dice& dice, CommandSetup& command, const Params& ramps) {
    command.velocity = command.how.velocity;
    const Params modes = {{"Direction", dice.pick({1, 3, 4})}, {"BufferMode", command.how.buffer}};
    return {"MoveVelocity", Params{{"Velocity", command.velocity}} + ramps + modes};
}

// Couplings

// Under the names that the block gives its ratio: a combination has one for each of its masters.
Params randomRatio(Dice& dice, CommandSetup& command) {
    const int numerator = dice.pick({-2, -1, 1, 1, 2});
    const int denominator = dice.pick({1, 2, 3});
    command.ratios.push_back(static_cast<double>(numerator) / denominator);
    if (command.kind != Kind::CombineAxes)
        return {{"RatioNumerator", numerator}, {"RatioDenominator", denominator}};
    const std::string master = "M" + std::to_string(command.ratios.size());
    return {{"GearRatioNumerator" + master, numerator}, {"GearRatioDenominator" + master, denominator}};
}

// A smooth table of one period, or one that the master can leave.
std::string addCamTable(Generator& generator, CommandSetup& command) {
    command.endsWithTable = generator.dice.oneIn(3);
    const Rows polynomials = {{0, 0, 0, 100, -150, 60}, {10, 0, 0, -100, 150, -60}};
    Row coefficients = polynomials[0];
    coefficients.insert(coefficients.end(), polynomials[1].begin(), polynomials[1].end());
    const std::string name = command.name + "Table";
    generator.sequence.model.add(name, "MCK_CamTableSelect", {0, 0, 1},
                                 {{"camType", 4},
                                  {"intervalCount", 2},
                                  {"periodic", !command.endsWithTable},
                                  {"mValues", Row{-50, 50}},
                                  {"sValues", coefficients}});
    return name + ":6";
}

Draft draftCoupling(Generator& generator, CommandSetup& command, const Params& ramps) {
    Dice& dice = generator.dice;
    const Inputs axes = {"axis1:0", generator.chainEnds[0]};
    const Params mode = {{"BufferMode", command.how.buffer}};
    const Params rampIn = {{"rampInVelocity", dice.oneIn(8) ? 0 : command.how.velocity / 2}};
    command.donePort = 2;
    switch (command.kind) {
    case Kind::GearIn: return {"GearIn", randomRatio(dice, command) + ramps + mode, axes};
    case Kind::GearInPos: {
        command.donePort = 3;
        command.holdsForWindow = dice.oneIn(3);
        const Params line = {{"MasterSyncPosition", dice.within(30)},
                             {"SlaveSyncPosition", dice.within(30)},
                             {"MasterStartDistance", command.holdsForWindow ? 20 : 0},
                             {"Velocity", command.how.velocity}};
        return {"GearInPos", randomRatio(dice, command) + line + ramps + mode + Params{{"SyncMode", 2}}, axes};
    }
    case Kind::CombineAxes: {
        command.donePort = 3;
        const Params first = randomRatio(dice, command);
        return {"CombineAxes", first + randomRatio(dice, command) + mode + rampIn, {axes[0], "axis2:0", axes[1]}};
    }
    case Kind::CamIn: {
        command.ratios = {kSteepestCam};
        const Params placing = {{"MasterOffset", dice.within(10)},
                                {"SlaveOffset", dice.within(10)},
                                {"MasterScaling", dice.pick({1, 2, -1})},
                                {"SlaveScaling", dice.pick({1, 2, -1})},
                                {"StartMode", 1 + dice.below(4)}};
        return {"CamIn", placing + mode + rampIn, {axes[0], axes[1], addCamTable(generator, command)}};
    }
    default: {
        const double reach = randomReach(generator);
        command.target = {dice.within(reach)};
        command.how.relative = dice.oneIn(2);
        const Params shift = {{"PhaseShift", command.target[0]}, {"Velocity", command.how.velocity / 3}};
        const Params waiting = {{"BufferMode", dice.pick<int>({Aborts, Queues})}};
        return {command.how.relative ? "PhasingRelative" : "PhasingAbsolute", shift + ramps + waiting, axes};
    }
    }
}

Draft draft(Generator& generator, CommandSetup& command) {
    const AxisSetup& axis = generator.sequence.axes[command.axis];
    command.how = randomHow(generator, axis);
    const Params ramps = randomRamps(generator.dice, axis, command.how);
    const Params braking(ramps.begin() + 1, ramps.end());
    if (isCoupling(command.kind) || command.kind == Kind::Phasing)
        return draftCoupling(generator, command, ramps);
    switch (command.kind) {
    case Kind::Velocity: return draftVelocityMove(generator.dice, command, ramps);
    case Kind::Stop: return {"Stop", braking};
    case Kind::Halt: return {"Halt", braking};
    case Kind::HaltSuperimposed: return {"HaltSuperimposed", braking};
    case Kind::Profile: return draftProfile(generator, command, axis);
    default: return draftMove(generator, command, axis, ramps);
    }
}

}  // namespace

void addAxisCommand(Generator& generator, CommandSetup& command, const Value& execute) {
    const auto [type, values, references, dialogFirst, dialogLast] = draft(generator, command);
    std::string& chainEnd = generator.chainEnds[command.axis];
    Inputs inputs = references.empty() ? Inputs{chainEnd} : references;
    const int axisPort = references.empty() ? 0 : command.kind == Kind::CombineAxes ? 2 : 1;
    command.executePort = static_cast<int>(inputs.size());
    inputs.push_back(execute);

    Model& model = generator.sequence.model;
    if (command.how.ports) {
        for (const Setting& setting : values)
            inputs.push_back(setting.value);
        model.add(command.name, "MC_" + type, inputs, dialogFirst + dialogLast);
    } else {
        model.add(command.name, "MCK_" + type, inputs, dialogFirst + values + dialogLast);
    }
    chainEnd = command.name + ':' + std::to_string(axisPort);
}

}  // namespace qor::test
