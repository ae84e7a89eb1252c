// Random values for the commands of the group.
#include <cmath>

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

// Paths begin at the origin, where lines often end. A gentle bend, turned any way, run through in a time that keeps
// it within half of the path's limits.
void addPath(Generator& generator, CommandSetup& command, const Value& execute) {
    Dice& dice = generator.dice;
    const size_t n = generator.sequence.axes.size();
    const double turn = dice.between(-3.1, 3.1);
    const double bend = dice.within(1);
    const double scale = dice.between(0.3, 1);
    const double rise = n > 2 ? dice.within(10) : 0;
    SplinePath path = {{}, {}, {}, dice.between(1.5, 3), 0};
    path.rampTime = path.totalTime / 3;
    for (int j = 0; j < 8; ++j) {
        const double along = 6.0 * j * scale;
        const double aside = 15.0 * bend * scale * j * j / 49;
        Row point = {along * std::cos(turn) - aside * std::sin(turn), along * std::sin(turn) + aside * std::cos(turn)};
        if (n > 2)
            point.push_back(rise * j / 7);
        path.points.push_back(point);
    }
    command.start = path.points.front();
    command.target = path.points.back();
    command.how.relative = false;
    generator.sequence.model.path(command.name, execute, path, command.how);
}

void addSetPosition(Generator& generator, CommandSetup& command, const Value& execute) {
    Dice& dice = generator.dice;
    for (size_t i = 0; i < generator.sequence.axes.size(); ++i)
        command.target.push_back(dice.within(generator.reach));
    command.how.relative = dice.oneIn(2);
    command.donePort = 1;
    generator.sequence.model.setPosition(command.name, execute, command.target, Acs, command.how.relative);
}

}  // namespace

void addGroupCommand(Generator& generator, CommandSetup& command, const Value& execute) {
    Dice& dice = generator.dice;
    GroupModel& model = generator.sequence.model;
    How& how = command.how = randomHow(generator);
    if (command.kind == Kind::Path)
        return addPath(generator, command, execute);
    if (command.kind == Kind::SetPosition)
        return addSetPosition(generator, command, execute);
    if (isGroupStop(command)) {
        how.superimposed = false;
        const std::string type = command.kind == Kind::GroupStop ? "GroupStop" : "GroupHalt";
        if (how.ports)
            return model.chain(command.name, "MC_" + type, {execute, how.acceleration, how.jerk});
        return model.chain(command.name, "MCK_" + type, {execute},
                           {{"Deceleration", how.acceleration}, {"Jerk", how.jerk}});
    }

    const bool lone = generator.sequence.rig == Rig::LoneGroup;
    // There, arcs are never so small that they would have to creep.
    const double reach = lone && command.kind == Kind::Arc ? generator.reach : randomReach(generator);
    for (size_t i = 0; i < generator.sequence.axes.size(); ++i)
        command.target.push_back(dice.within(reach));
    if (command.kind == Kind::Line) {
        if (lone && dice.oneIn(3)) {
            how.relative = false;
            std::ranges::fill(command.target, 0.0);
        }
        model.line(command.name, execute, command.target, how);
    } else if (command.kind == Kind::Arc) {
        how.relative = true;
        if (lone && std::hypot(command.target[0], command.target[1]) < reach / 10)
            command.target[0] = reach;  // an arc that ends where it begins would have no plane
        model.arc(command.name, execute, randomArc(dice, command.target), how);
    } else {
        if (how.superimposed)
            how.system = Acs;  // the only system in which a direct move can be an offset
        model.direct(command.name, execute, command.target, how);
    }
}

}  // namespace qor::test
