// Random pairs of commands in machine coordinates through every geometry: a line or a direct move from rest, then a
// line queued or blended behind it, an arc or a direct move. Every joint is judged at every step from its positions,
// a command that the group takes never ends in an error stop, and one that is Done stands at its target.
#include <random>

#include "tests/MC_COORD/group/checks.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"

namespace qor::test {
namespace {

constexpr double kAttachTime = 0.01;
constexpr double kMoveTime = 0.02;
constexpr double kRunTime = 4;
constexpr int kScriptsPerMachine = 12;
constexpr double kJointVelocity = 400;
constexpr double kJointAcceleration = 4000;
constexpr double kJointJerk = 40000;
constexpr int kLinear = 3;  // translations first, as in every geometry's machine coordinates

enum class Kind { Line, BlendedLine, Arc, Direct };

struct Reach {
    double linear;   // of an offset in each translation
    double angular;  // in each angle
};

// Small beside each machine's size, so that a pair stays in the branch it starts on.
Reach reachOf(const Machine& machine) {
    if (machine.name == "arm")
        return {12, 4};
    if (machine.name == "boom")
        return {2, 0.05};
    return {4, 3};
}

Params paramsOf(const Machine& machine) {
    Params params;
    for (const double value : machine.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    return params;
}

struct Script {
    Row offset;  // of the first target from the start pose
    How first;
    bool firstIsDirect;
    Kind next;
    Row nextOffset;  // from the first target
    How then;
};

Script randomScript(const Machine& machine, std::mt19937& random) {
    std::uniform_real_distribution<double> any(-1, 1);
    const Reach reach = reachOf(machine);
    const int n = machine.model->n;
    const auto offset = [&] {
        Row row(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            row[static_cast<size_t>(i)] = (i < kLinear ? reach.linear : reach.angular) * any(random);
        return row;
    };
    const double jerk = any(random) > 0 ? 20000 : 0;
    const auto how = [&] {
        return How{
            .velocity = 20 + 20 * (1 + any(random)), .acceleration = 200 + 100 * (1 + any(random)), .jerk = jerk};
    };
    Script script{offset(), how(), any(random) > 0.5, static_cast<Kind>(std::uniform_int_distribution(0, 3)(random)),
                  offset(), how()};
    if (script.next == Kind::BlendedLine) {
        script.then.buffer = BlendsLow;
        script.then.transition = CornerDistance;
        script.then.parameter = reach.linear / 10;
    }
    return script;
}

Row plus(Row a, const Row& b) {
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

TEST(KinematicsRandomCommands, PairsThroughEveryGeometryKeepEveryJointAndEndWhereTheyAim) {
    const Machine machines[] = {arm(), teleBoom(), planarArm(), fiveBar(), cableAbove()};
    std::mt19937 random(20261231);
    for (const Machine& machine : machines)
        for (int script = 0; script < kScriptsPerMachine; ++script) {
            const Script s = randomScript(machine, random);
            SCOPED_TRACE(testing::Message() << nameOf(machine) << ", script " << script << ", then kind "
                                            << static_cast<int>(s.next) << ", jerk " << s.first.jerk);
            const int n = machine.model->n;
            Params axes = axesBearing(kJointVelocity, kJointAcceleration, s.first.jerk > 0 ? kJointJerk : 0);
            axes.push_back({"MaxTorque", 0});
            GroupModel model(kRunTime, {.axes = n, .nLinear = kLinear, .start = machine.axes, .axisChanges = axes});
            model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
            // The pose is read from the group once it is enabled, so the targets need no forward transform here.
            GroupLog standing = [&] {
                GroupModel still = model;
                still.stop = 2 * kMoveTime;
                return still.run();
            }();
            const Row start = standing.array("group:1", standing.size() - 1);
            const Row first = plus(start, s.offset);
            Row end = plus(first, s.nextOffset);
            if (s.firstIsDirect)
                model.direct("move", model.from(kMoveTime), first, {.system = Mcs});
            else
                model.line("move", model.from(kMoveTime), first, s.first);
            switch (s.next) {
            case Kind::Line:
            case Kind::BlendedLine: model.line("next", model.from(kMoveTime), end, s.then); break;
            case Kind::Direct: model.direct("next", model.from(kMoveTime), end, {.system = Mcs}); break;
            case Kind::Arc: {
                // About a centre beside the chord in the first plane, the other coordinates kept.
                for (int i = 2; i < n; ++i)
                    end[static_cast<size_t>(i)] = first[static_cast<size_t>(i)];
                Row centre = end;
                centre[0] = (first[0] + end[0]) / 2 - (end[1] - first[1]);
                centre[1] = (first[1] + end[1]) / 2 + (end[0] - first[0]);
                model.arc("next", model.from(kMoveTime), {AboutCentre, centre, end}, s.then);
                break;
            }
            }
            const GroupLog log = model.run();
            EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
            EXPECT_FALSE(log.asserted()) << log.console;
            const int code = log.codeOf("next");
            // A pair that runs into a pose that the transform cannot carry is refused before it moves.
            if (code == 0) {
                EXPECT_NE(log.doneAt("next"), kNever) << log.console;
                EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), end, 1e-6));
            } else {
                EXPECT_EQ(code, -702) << log.console;
            }
            for (const Motion& axis : log.axes)
                EXPECT_TRUE(isSound(axis, {.velocity = kJointVelocity,
                                           .acceleration = kJointAcceleration,
                                           .jerk = s.first.jerk > 0 ? kJointJerk : 0,
                                           .velocityTolerance = 5e-4}));
        }
}

}  // namespace
}  // namespace qor::test
