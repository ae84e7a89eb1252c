// The frame of a random sequence: its axes, their mishaps, the order of the blocks and the times of the commands.
#include "tests/sequences/generator.hpp"

#include <functional>

namespace qor::test {
namespace {

// Turns a rig and a seed into one Sequence: a model full of blocks with random inputs, and the
// lists of axes and commands that go with it. The start times are thrown first, then the axes and,
// for a group rig, the group are added, and last the blocks behind them in a random order. The
// parts share one Generator, whose dice, chain ends and command list change as blocks are added,
// so each step builds on what the earlier ones left there. A throw that is added, dropped or moved
// changes what the existing seeds yield.
constexpr int kBlocks = 12;
constexpr int kStarts = 40;
constexpr int kFirstStart = 3;  // the step by which axes and group are enabled

using Steps = std::vector<int>;

double stepOf(const Generator& generator) {
    return generator.sequence.model.step;
}

// Signals

// 1 for some steps from each of the rising `starts` on; a pulse ends before the next one begins.
std::string pulses(Generator& generator, const Steps& starts, int longest, double pulse = 1) {
    // With `pulse` 1 the signal rests at 0 and rises to 1; with `pulse` 0 it rests at 1 and drops
    // to 0. Without starts it stays at rest throughout.
    Row times = {0};
    Row values = {1 - pulse};
    for (size_t i = 0; i < starts.size(); ++i) {
        const int length = 1 + generator.dice.below(generator.dice.oneIn(3) ? 3 : longest);
        // The cut at one step ahead of the next start leaves a step at rest, so that the next
        // pulse has an edge of its own. Starts 10 and 12 with length 5 give a pulse from 10 to 11.
        // Starts 10 and 11 leave nothing of the first, which is skipped, and the pulse at 11
        // remains.
        const int end = i + 1 < starts.size() ? std::min(starts[i] + length, starts[i + 1] - 1) : starts[i] + length;
        if (end <= starts[i])
            continue;
        times.insert(times.end(), {starts[i] * stepOf(generator), end * stepOf(generator)});
        values.insert(values.end(), {pulse, 1 - pulse});
    }
    return generator.sequence.model.steps(times, values);
}

// Commands come in bursts, a step or two apart, with pauses in which some of them can end.
Steps randomStarts(Dice& dice) {
    const int longestPause = dice.pick({8, 20, 80, 200});
    Steps starts = {kFirstStart};
    // The gap is 0 to 3 steps or 0 to longestPause - 1, so two starts can share a step, but the
    // list never falls.
    while (starts.size() < kStarts)
        starts.push_back(starts.back() + (dice.oneIn(2) ? dice.below(4) : dice.below(longestPause)));
    return starts;
}

// Half of them close to the start of a command.
Steps mishapTimes(Dice& dice, const Steps& starts, int count) {
    Steps times;
    for (int i = 0; i < count; ++i) {
        const int start = starts[dice.below(starts.size())];
        // Near a command this is 2 steps ahead to 2 steps behind. As no start lies before
        // kFirstStart, the earliest result is 3 - 2 = 1, which still comes after the entry at time
        // 0 in pulses.
        times.push_back(start + (dice.oneIn(2) ? dice.below(5) - 2 : dice.below(50)));
    }
    // The times are thrown in any order, and pulses needs them rising.
    std::ranges::sort(times);
    return times;
}

// Axes

AxisSetup randomAxis(Generator& generator, bool hasJerkLimit) {
    Dice& dice = generator.dice;
    const Sequence& sequence = generator.sequence;
    // The index is the number of axes so far, so an axis must be appended to the sequence before
    // the next one is thrown.
    const size_t index = sequence.axes.size();
    if (sequence.rig == Rig::LoneGroup)
        return {.name = "axis" + std::to_string(index),
                .period = 0,
                .range = 1000,
                .velocity = kGroupVelocity,
                .acceleration = kGroupAcceleration,
                .deceleration = kGroupAcceleration,
                .jerk = 0};
    // A slave and the members of a group can mostly, but not always, bear what they are given.
    const double strength = sequence.rig == Rig::Group || (sequence.rig == Rig::Coupled && index == 0) ? 3 : 1;
    // Two axes in three get period 0, which gives them a range of 1000 instead of one period.
    const double period = dice.oneIn(3) ? dice.pick({10.0, 40.0, 360.0}) : 0;
    const double acceleration = strength * dice.between(300, 500);
    return {.name = "axis" + std::to_string(index),
            .period = period,
            .range = period > 0 ? period : 1000,
            .velocity = strength * 100,
            .acceleration = acceleration,
            .deceleration = dice.oneIn(2) ? acceleration : strength * dice.between(300, 500),
            .jerk = hasJerkLimit ? strength * dice.pick({2000.0, 10000.0, 100000.0}) : 0};
}

Params paramsOf(const AxisSetup& axis, Dice& dice, Rig rig) {
    // The die is thrown before the rig is looked at, so the number of throws here is the same for
    // every rig.
    const bool hasSoftwareLimits = dice.oneIn(4) && rig != Rig::LoneGroup;
    // For a range of 1000 this is 40 or 100 to either side, well inside the position limits at
    // 500.
    const double softwareLimit = dice.pick({0.04, 0.1}) * axis.range;
    return axisParams({{"AxisKind", axis.period > 0 ? 2 + dice.below(2) : 1},
                       {"EnableLimitPos", hasSoftwareLimits},
                       {"SWLimitPos", softwareLimit},
                       {"PositionMax", axis.range / 2},
                       {"EnableLimitNeg", hasSoftwareLimits},
                       {"SWLimitNeg", -softwareLimit},
                       {"PositionMin", -axis.range / 2},
                       {"MaxVelocitySystem", kSystemMargin * axis.velocity},
                       {"MaxVelocityAppl", axis.velocity},
                       {"MaxAccelerationSystem", kSystemMargin * axis.acceleration},
                       {"MaxAccelerationAppl", axis.acceleration},
                       {"MaxDecelerationSystem", kSystemMargin * axis.deceleration},
                       {"MaxDecelerationAppl", axis.deceleration},
                       {"MaxJerk", axis.jerk}});
}

// The drive follows one step late, and stops dead when it is off.
void addRandomAxis(Generator& generator, const Steps& starts, int mishaps, bool hasJerkLimit) {
    Dice& dice = generator.dice;
    Model& model = generator.sequence.model;
    const AxisSetup axis = randomAxis(generator, hasJerkLimit);
    // Gives 0 to `mishaps` pulses of at most 10 steps. With `mishaps` 0 the input stays at 0.
    const auto mishap = [&] { return pulses(generator, mishapTimes(dice, starts, dice.below(mishaps + 1)), 10); };
    // The braces fix the order of the three throws from left to right. The axis reads its own
    // output 1, which only a delay makes possible.
    const Inputs drive = {mishap(), model.delayed(axis.name + ":1"), 0, 0, mishap(), 0, mishap()};
    generator.chainEnds.push_back(model.add(axis.name, "QM_Axis", drive, paramsOf(axis, dice, generator.sequence.rig)));
    // This list and chainEnds grow together, because chainOnAxis uses one index for both.
    generator.sequence.axes.push_back(axis);
}

void chainOnAxis(Generator& generator, size_t axis, const std::string& type, const Value& input) {
    // The new block takes the old end as its reference and then becomes the end itself, so blocks
    // line up on the axis in the order of these calls.
    std::string& end = generator.chainEnds[axis];
    end = generator.sequence.model.add(generator.sequence.axes[axis].name + type, type, {end, input});
}

// The group

void addGroup(Generator& generator, int axes, bool hasJerkLimit) {
    GroupModel& model = generator.sequence.model;
    // Only the number of axes is needed here, since the group may be added before they exist.
    model.reference = model.add("group", "QM_AxesGroup", {},
                                {{"nCoords", axes},
                                 {"nAxes", axes},
                                 {"nLinear", axes},
                                 {"groupMaxVelocity", kGroupVelocity},
                                 {"groupMaxAcceleration", kGroupAcceleration},
                                 {"groupMaxJerk", hasJerkLimit ? 20000 : 0}});
}

// The group is taken apart when it has failed and at some other times, and put together again whenever it is disabled.
void addGroupKeepers(Generator& generator, const Steps& ungroupings) {
    GroupModel& model = generator.sequence.model;
    const std::string failed = "status:5";
    const std::string disabled = "status:8";
    // The status block comes later in the chain, so its output can be read here only with a delay.
    model.chain("ungroup", "MC_UngroupAllAxes", {model.delayed(failed)});
    model.chain("ungroupAnyway", "MC_UngroupAllAxes", {pulses(generator, ungroupings, 10)});
    model.chain("status", "MC_GroupReadStatus", {1});
    // Without the delay, the blocks below react in the same step in which the status shows the
    // group disabled.
    const std::string enable = generator.dice.oneIn(2) ? disabled : model.delayed(disabled, 1);
    for (int i = 0; const AxisSetup& axis : generator.sequence.axes)
        model.chain(axis.name + "Add", "MC_AddAxisToGroup", {axis.name + ":0", enable, i++});
    // The same signal adds the axes and enables the group, so this block has to stand behind those
    // that add them.
    model.chain("enable", "MC_GroupEnable", {enable});
}

// Commands

Kind randomAxisKind(Generator& generator) {
    using enum Kind;
    if (generator.superimposes && generator.dice.oneIn(5))
        return generator.dice.pick({Superimposed, Superimposed, HaltSuperimposed});
    // An item that is repeated in such a list is that much likelier: Absolute comes up 3 times in
    // 13.
    return generator.dice.pick({Absolute, Absolute, Absolute, Relative, Relative, Additive, Additive,
                                ContinuousAbsolute, ContinuousRelative, Velocity, Stop, Halt, Profile});
}

CommandSetup randomCommand(Generator& generator, int axesInUse) {
    using enum Kind;
    Dice& dice = generator.dice;
    const Rig rig = generator.sequence.rig;
    const std::string name = "command" + std::to_string(generator.sequence.commands.size());
    // Couplings go to axis 0, the slave that randomAxis makes three times as strong. The other
    // half are plain commands on any of the axes.
    if (rig == Rig::Coupled && dice.oneIn(2))
        return {name, dice.pick({GearIn, GearIn, GearInPos, CombineAxes, CamIn, Phasing, Phasing}), 0};
    if (rig == Rig::LoneGroup)
        return {name,
                dice.pick({Line, Line, Line, Line, Arc, Arc, Path, Path, Direct, GroupStop, GroupHalt, GroupHalt,
                           SetPosition}),
                kTheGroup};
    // Both group rigs have to return before the last line when no axes are in use, since
    // dice.below(0) would divide by zero.
    if (rig == Rig::Group && (axesInUse == 0 || !dice.oneIn(5)))
        return {name,
                dice.oneIn(2) ? Line : dice.pick({Arc, Arc, Arc, Direct, Direct, GroupStop, GroupHalt, GroupHalt}),
                kTheGroup};
    return {name, randomAxisKind(generator), dice.below(axesInUse)};
}

// Some blocks are started by the Done of a block ahead, which is the step of its hand-over, and some together with a
// block ahead, so that the queue fills in one step.
void addRandomCommand(Generator& generator, const Steps& starts, int axesInUse) {
    Dice& dice = generator.dice;
    std::vector<CommandSetup>& commands = generator.sequence.commands;
    CommandSetup command = randomCommand(generator, axesInUse);
    std::string execute;
    // The first command has no block ahead to refer to and always gets pulses of its own. After
    // it, 7 in 10 do, 1 in 10 shares an Execute, and 2 in 10 wait for a Done.
    const int how = commands.empty() ? 0 : dice.below(10);
    if (how >= 8) {
        const CommandSetup& ahead = commands[dice.below(commands.size())];
        execute = ahead.name + ':' + std::to_string(ahead.donePort);
    } else if (how == 7) {
        execute = commands[dice.below(commands.size())].execute;
    } else {
        execute = pulses(generator, starts, 100);
    }
    command.execute = execute;
    (command.axis == kTheGroup ? addGroupCommand : addAxisCommand)(generator, command, execute);
    // Appended only now, when its values are filled in, so that later blocks can refer to its
    // name, Done port and Execute. Its position also gives the next command its number.
    commands.push_back(command);
}

// Adds all blocks behind the axes and the group, in a random order.
void addClients(Generator& generator, const Steps& starts, int mishaps) {
    Dice& dice = generator.dice;
    const Sequence& sequence = generator.sequence;
    std::vector<std::function<void()>> adders;
    for (size_t axis = 0; axis < sequence.axes.size(); ++axis) {
        // Power rests at 1 and drops out for at most 10 steps at a time.
        const Value enable = pulses(generator, mishapTimes(dice, starts, dice.below(mishaps + 1)), 10, 0);
        // Resets are spread over the whole sequence, 40 to an axis, whether or not it has mishaps.
        const Value reset = pulses(generator, mishapTimes(dice, starts, kStarts), 10);
        adders.emplace_back([=, &generator] { chainOnAxis(generator, axis, "MC_Power", enable); });
        adders.emplace_back([=, &generator] { chainOnAxis(generator, axis, "MC_Reset", reset); });
    }
    if (isGroupRig(sequence.rig))
        adders.emplace_back([&] { addGroupKeepers(generator, mishapTimes(dice, starts, mishaps)); });

    // With no axes in use, all commands go to the group. That holds for two in three sequences of
    // Rig::Group.
    const bool groupAlone = sequence.rig == Rig::LoneGroup || (sequence.rig == Rig::Group && !dice.oneIn(3));
    const int axesInUse = groupAlone ? 0 : static_cast<int>(sequence.axes.size());
    std::vector<Steps> startsOfBlocks(kBlocks);
    // Dealing the rising starts out one by one keeps the list of each block rising too. A block
    // that gets none and throws its own pulses never starts.
    for (const int start : starts)
        startsOfBlocks[dice.below(kBlocks)].push_back(start);
    for (const Steps& own : startsOfBlocks)
        adders.emplace_back([=, &generator] { addRandomCommand(generator, own, axesInUse); });

    // A group alone is enabled in the first step, which needs its axes powered ahead of it.
    const size_t fixed = sequence.rig == Rig::LoneGroup ? 2 * sequence.axes.size() : 0;
    // Each round swaps one of the remaining adders into place and runs it at once. With two axes
    // in a lone group the first 4, power and reset of each axis, keep their places, and the
    // group's keepers and the 12 commands are mixed behind them.
    for (size_t i = 0; i < adders.size(); ++i) {
        if (i >= fixed)
            std::swap(adders[i], adders[i + dice.below(adders.size() - i)]);
        adders[i]();
    }
}

}  // namespace

Sequence randomSequence(Rig rig, uint64_t seed) {
    Dice dice = {std::mt19937_64(seed)};
    const double step = dice.pick({0.02, 0.01, 0.01, 0.004});
    const Steps starts = randomStarts(dice);
    const bool hasJerkLimit = dice.oneIn(2);
    // Half of the sequences on the other rigs have no mishaps either.
    const int mishaps = rig == Rig::LoneGroup ? 0 : dice.pick({0, 0, 1, 3});
    const int axes = rig == Rig::OneAxis ? 1 : rig == Rig::Coupled ? 3 : 2 + dice.below(2);
    const bool groupRunsFirst = dice.oneIn(3);

    constexpr int kLongestPulse = 160;
    // The time reaches 160 steps past the last start, while an Execute pulse lasts at most 100, so
    // at least 60 steps remain after it.
    Generator generator = {dice,
                           {rig, groupRunsFirst, GroupModel(Model((starts.back() + kLongestPulse) * step, step))}};
    // The generator holds a copy of the dice. From here on only that copy may be thrown, as the
    // local one would repeat the same numbers.
    generator.givesJerks = generator.dice.oneIn(2);
    generator.superimposes = generator.dice.oneIn(2) && rig != Rig::LoneGroup;
    generator.reach = generator.dice.pick({30, 30, 1});
    generator.system = Acs + generator.dice.below(3);

    if (isGroupRig(rig) && groupRunsFirst)
        addGroup(generator, axes, hasJerkLimit);
    for (int i = 0; i < axes; ++i)
        addRandomAxis(generator, starts, mishaps, hasJerkLimit);
    if (isGroupRig(rig) && !groupRunsFirst)
        addGroup(generator, axes, hasJerkLimit);
    // Comes last, because it needs the chain ends of all axes and the reference of the group.
    addClients(generator, starts, mishaps);
    // A member of a local variable is not moved by itself on return, so without std::move the
    // whole model would be copied.
    return std::move(generator.sequence);
}

}  // namespace qor::test
