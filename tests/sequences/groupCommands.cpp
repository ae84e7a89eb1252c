// Random values for the commands of the group.
#include "tests/sequences/generator.hpp"

namespace qor::test {
namespace {

How randomHow(Generator& generator) {
    Dice& dice = generator.dice;
    const int transition = dice.pick<int>({0, HandOver, CornerDistance, CornerDeviation});
    return {.velocity = dice.between(20, kGroupVelocity),
            .acceleration = dice.between(100, kGroupAcceleration),
            .jerk = generator.givesJerks && dice.oneIn(2) ? dice.between(500, 20000) : 0,
            .system = dice.oneIn(8) ? Acs + dice.below(3) : generator.system,
            .buffer = Aborts + dice.below(6),
            .transition = transition,
            .parameter = transition == HandOver ? dice.between(0, 1.2) : dice.between(0, 8),
            .superimposed = generator.superimposes && dice.oneIn(4),
            .relative = dice.oneIn(3),
            .ports = dice.oneIn(2)};
}

// Always relative: through fixed points from an unknown start, an arc might be all but endless.
Arc randomArc(Dice& dice, const Row& end) {
    const double bulge = dice.pick({-1.0, -0.3, 0.1, 0.3});
    Row border = end;
    border[0] = end[0] / 2 - bulge * end[1];
    border[1] = end[1] / 2 + bulge * end[0];
    if (end.size() == 2 && dice.oneIn(2))
        return {AboutCentre, border, end, 1.0 + dice.below(2)};
    return {ThroughBorder, border, end};
}

}  // namespace

void addGroupCommand(Generator& generator, CommandSetup& command, const Value& execute) {
    Dice& dice = generator.dice;
    GroupModel& model = generator.sequence.model;
    How& how = command.how = randomHow(generator);
    if (isGroupStop(command)) {
        how.superimposed = false;
        const std::string type = command.kind == Kind::GroupStop ? "GroupStop" : "GroupHalt";
        if (how.ports)
            return model.chain(command.name, "MC_" + type, {execute, how.acceleration, how.jerk});
        return model.chain(command.name, "MCK_" + type, {execute},
                           {{"Deceleration", how.acceleration}, {"Jerk", how.jerk}});
    }

    const double reach = randomReach(generator);
    for (size_t i = 0; i < generator.sequence.axes.size(); ++i)
        command.target.push_back(dice.within(reach));
    if (command.kind == Kind::Line) {
        model.line(command.name, execute, command.target, how);
    } else if (command.kind == Kind::Arc) {
        how.relative = true;
        model.arc(command.name, execute, randomArc(dice, command.target), how);
    } else {
        if (how.superimposed)
            how.system = Acs;  // the only system in which a direct move can be an offset
        model.direct(command.name, execute, command.target, how);
    }
}

}  // namespace qor::test
