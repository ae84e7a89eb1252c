// Blocks of a model that ends while another model, which owns the axes, runs on. Whatever the ending block owned or
// waited for, the living model's axes go on as a machine could, and its next command takes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "host/simulation.hpp"
#include "tests/support/files.hpp"
#include "tests/support/group.hpp"
#include "tests/support/soundness.hpp"

namespace qor::test {
namespace {

constexpr double kEnd = 0.3;   // when the model of the ending block ends
constexpr double kNext = 0.6;  // when the living model gives its next command
constexpr double kStop = 4;
constexpr double kJerk = 8000;  // the group's, and the axes'

size_t stepAt(double time) {
    return static_cast<size_t>(std::lround(time / kStep));
}

double outputOf(const host::Simulation& simulation, const std::string& block, int port) {
    return *simulation.blocksByName.at(block)->outputPointers[port];
}

// The two models, stepped in turn until the one ends. Each column is logged after the living model's step.
struct Both {
    std::vector<Motion> axes;
    Column groupState;
    Column nextDone;
    Column firstDone;  // of the living model's block "first", if it has one
    Column firstAborted;
};

using ReferenceOf = std::function<double(const std::string& publisher)>;
using Clients = std::function<void(Model& clients, const ReferenceOf& referenceOf)>;

Both runBoth(const Model& living, const Clients& addClients, const std::vector<std::string>& axes) {
    auto machine = living.started();
    host::step(*machine);
    Model ending(kStop);
    addClients(ending, [&](const std::string& publisher) { return outputOf(*machine, publisher, 0); });
    auto clients = ending.started();
    Both run;
    run.axes.assign(axes.size(), Motion{.step = kStep, .position = {}, .velocity = {}, .acceleration = {}});
    const auto record = [&] {
        for (size_t i = 0; i < axes.size(); ++i) {
            run.axes[i].position.push_back(outputOf(*machine, axes[i], 1));
            run.axes[i].velocity.push_back(outputOf(*machine, axes[i], 2));
            run.axes[i].acceleration.push_back(outputOf(*machine, axes[i], 3));
            run.axes[i].state.push_back(outputOf(*machine, axes[i], 5));
        }
        if (machine->blocksByName.contains("group"))
            run.groupState.push_back(outputOf(*machine, "group", 2));
        run.nextDone.push_back(outputOf(*machine, "next", 1));
        if (machine->blocksByName.contains("first")) {
            run.firstDone.push_back(outputOf(*machine, "first", 1));
            run.firstAborted.push_back(outputOf(*machine, "first", 2));
        }
    };
    record();
    for (size_t k = 1; k <= stepAt(kStop); ++k) {
        host::step(*machine);
        if (clients)
            host::step(*clients);
        record();
        if (k == stepAt(kEnd))
            clients.reset();  // the model ends and frees its blocks
    }
    return run;
}

// The ending model's group clients reach the living model's group through a constant that holds its reference.
Both runWithGroupClients(const Model& living, const std::function<void(GroupModel& clients)>& add) {
    return runBoth(living,
                   [&](Model& model, const ReferenceOf& referenceOf) {
                       GroupModel clients(model);
                       clients.reference = clients.add("reference", "Constant", {}, {{"Value", referenceOf("group")}});
                       add(clients);
                       model = clients;
                   },
                   {"axis0", "axis1"});
}

// Standstill means at rest, and an axis of a group at rest is not in motion for anybody.
testing::AssertionResult restsOnlyAtRest(const Motion& axis, size_t from) {
    for (size_t k = from; k < axis.velocity.size(); ++k)
        if (axis.state[k] == static_cast<double>(Standstill) && (axis.velocity[k] != 0 || axis.acceleration[k] != 0))
            return testing::AssertionFailure()
                   << "Standstill at v = " << axis.velocity[k] << ", a = " << axis.acceleration[k] << " in step " << k;
    return testing::AssertionSuccess();
}

// Group cases

struct GroupCase {
    const char* name;
    std::function<void(GroupModel& clients)> add;  // the chain begins at the group's reference
    bool livingLineFirst = false;                  // the living model moves before the ending block queues
    bool offsetStays = false;                      // what a superimposed motion leaves adds to the next target
};

const Params kTrack = {{"Velocity", 60},     {"Acceleration", 300}, {"Jerk", 4000},
                       {"CoordSystem", Mcs}, {"Superimposed", 0},   {"HistoryDepth", 0}};

// A G-code program of its own, in a folder beside the model of the ending block.
void addGcode(GroupModel& m, const std::string& program) {
    static const TempFolder folder;
    folder.write("nc/0001.nc", program);
    m.fileName = folder.modelFile();
    m.chain("gone", "QM_Gcode", {m.from(0.01)},
            {{"Folder", "nc"},
             {"Program", 1},
             {"BufferMode", Queues},
             {"TransitionMode", 0},
             {"TransitionParameter", 0},
             {"WorkOffsets", Row{0, 0, 0, 0, 0, 0}},
             {"ToolLengths", Row{0}},
             {"CutterRadii", Row{0}}});
}

const GroupCase kGroupCases[] = {
    {"line moving",
     [](GroupModel& m) {
         m.line("gone", m.from(0.01), {60, -40}, {.jerk = kJerk, .buffer = Aborts});
     }},
    {"line at rest",
     [](GroupModel& m) {
         m.line("gone", m.from(0.01), {3, 2}, {.buffer = Aborts});
     }},
    // The model of the ending blocks runs a step behind the living one: this is its last step.
    {"line given as it ends",
     [](GroupModel& m) {
         m.line("gone", m.from(kEnd - kStep), {-50, 50}, {.jerk = kJerk, .buffer = Aborts});
     },
     true},
    {"line queued",
     [](GroupModel& m) {
         m.line("gone", m.from(0.05), {-50, 50});
     },
     true},
    {"arc queued",
     [](GroupModel& m) {
         m.arc("gone", m.from(0.05), {AboutCentre, {40, 40}, {80, 0}});
     },
     true},
    {"path moving",
     [](GroupModel& m) {
         m.path("gone", m.from(0.01), {.points = {{0, 0}, {10, 0}, {20, 10}, {30, 10}, {40, 0}, {50, 0}, {60, 5}}},
                {.buffer = Aborts});
     }},
    {"path queued",
     [](GroupModel& m) {
         m.path("gone", m.from(0.05), {.points = {{0, 0}, {10, 0}, {20, 10}, {30, 10}, {40, 0}, {50, 0}, {60, 5}}});
     },
     true},
    {"stream moving",
     [](GroupModel& m) {
         m.chain("gone", "QM_GroupTrack", {m.array({30, -20}), 0, m.from(0.01)}, kTrack);
     }},
    {"stream superimposed moving",
     [](GroupModel& m) {
         m.chain("gone", "QM_GroupTrack", {m.array({30, -20}), 0, m.from(0.01)}, with(kTrack, {{"Superimposed", 1}}));
     },
     false, true},
    {"stream at rest",
     [](GroupModel& m) {
         m.chain("gone", "QM_GroupTrack", {m.array({0, 0}), m.from(0.01), 0}, kTrack);
     }},
    {"G-code moving", [](GroupModel& m) { addGcode(m, "G1 X60 Y-40 F3000\nG1 X0 Y40\n"); }},
    {"G-code dwelling", [](GroupModel& m) { addGcode(m, "G1 X10 F3000\nG4 P3000\nG1 X60\n"); }},
    {"halt moving", [](GroupModel& m) { m.groupHalt("gone", m.from(0.25), 100, kJerk); }, true},
    {"stop held", [](GroupModel& m) { m.groupStop("gone", m.from(0.2), 2000, kJerk); }, true},
};

TEST(EndingTable, AGroupGoesOnAfterTheBlocksOfAnEndingModel) {
    const Row target = {20, 30};
    for (const GroupCase& c : kGroupCases) {
        SCOPED_TRACE(c.name);
        GroupModel living(kStop, {.groupChanges = {{"groupMaxJerk", kJerk}}, .axisChanges = {{"MaxJerk", kJerk}}});
        if (c.livingLineFirst)
            living.line("first", living.from(0.01), {-30, -30}, {.velocity = 40, .jerk = kJerk, .buffer = Aborts});
        living.line("next", living.from(kNext), target, {.jerk = kJerk, .buffer = Queues});
        const Both run = runWithGroupClients(living, c.add);

        const size_t done = firstSet(run.nextDone);
        if (done == kNever) {
            ADD_FAILURE() << "the next command waits for a block that is gone";
            continue;
        }
        EXPECT_EQ(run.groupState.back(), GroupStandby);
        for (size_t k = stepAt(kEnd); k < run.groupState.size(); ++k) {
            if (run.groupState[k] != static_cast<double>(GroupStandby))
                continue;
            for (const Motion& axis : run.axes)
                ASSERT_TRUE(axis.velocity[k] == 0 && axis.acceleration[k] == 0) << "GroupStandby in motion, step " << k;
        }
        for (const Motion& axis : run.axes) {
            EXPECT_TRUE(isSound(axis, {.velocity = 100, .acceleration = 400, .jerk = kJerk, .positionSlack = 1}));
            EXPECT_TRUE(restsOnlyAtRest(axis, stepAt(kEnd)));
        }
        // A command that was only queued never moves the group: it keeps between the living model's points.
        if (c.livingLineFirst)
            for (size_t i = 0; i < run.axes.size(); ++i) {
                const auto [lowest, highest] = std::ranges::minmax(run.axes[i].position);
                EXPECT_GE(lowest, -30 - 1e-9);
                EXPECT_LE(highest, target[i] + 1e-9);
            }
        if (c.offsetStays)
            continue;
        EXPECT_NEAR(run.axes[0].position.back(), target[0], 1e-9);
        EXPECT_NEAR(run.axes[1].position.back(), target[1], 1e-9);
    }
}

// A superimposed command given in the last step of its model displaces the one that runs, and is gone before the
// group takes it: the displaced command shows what a displaced command shows, and its offset runs on to its end.
TEST(EndingTable, ASuperimposedCommandDisplacedByOneThatIsGoneBeforeItStartsIsAborted) {
    const Row target = {20, 30};
    GroupModel living(kStop, {.groupChanges = {{"groupMaxJerk", kJerk}}, .axisChanges = {{"MaxJerk", kJerk}}});
    living.line("first", living.from(0.01), {8, -4},
                {.velocity = 40, .jerk = kJerk, .buffer = Aborts, .superimposed = true});
    living.line("next", living.from(kNext), target, {.jerk = kJerk, .buffer = Queues});
    const Both run = runWithGroupClients(living, [](GroupModel& clients) {
        clients.line("gone", clients.from(kEnd - kStep), {-10, 10},
                     {.jerk = kJerk, .buffer = Aborts, .superimposed = true});
    });

    const size_t aborted = firstSet(run.firstAborted);
    EXPECT_NE(aborted, kNever);
    EXPECT_GT(aborted, stepAt(kEnd));
    EXPECT_EQ(firstSet(run.firstDone), kNever);
    EXPECT_NE(firstSet(run.nextDone), kNever);
    for (const Motion& axis : run.axes)
        EXPECT_TRUE(isSound(axis, {.velocity = 100, .acceleration = 400, .jerk = kJerk, .positionSlack = 1}));
    EXPECT_NEAR(run.axes[0].position.back(), target[0], 1e-9);
    EXPECT_NEAR(run.axes[1].position.back(), target[1], 1e-9);
}

// Axis cases. The living model has the axis "axis" and the axis "master", which runs at a constant velocity.

// What the living model does with the axis before the ending block comes.
enum class Before { Nothing, Move, Gear };

struct AxisCase {
    const char* name;
    std::function<void(Model& clients, const std::string& axis, const std::string& master)> add;
    Before before = Before::Nothing;
};

Params moveTo(double position, double buffer) {
    return {{"Position", position}, {"Velocity", 80},       {"Acceleration", 400}, {"Deceleration", 400},
            {"Jerk", kJerk},        {"BufferMode", buffer}, {"Direction", 0}};
}

Params atVelocity(double velocity) {
    return {{"Velocity", velocity}, {"Acceleration", 400}, {"Deceleration", 400},
            {"Jerk", kJerk},        {"Direction", 1},      {"BufferMode", 1}};
}

const Params kOneToOne = {{"RatioNumerator", 1}, {"RatioDenominator", 1}};

// A coupling's own values, and then the ramps with which it takes the axis at once.
Params aborting(Params values, double acceleration) {
    values.insert(values.end(),
                  {{"Acceleration", acceleration}, {"Deceleration", acceleration}, {"Jerk", kJerk}, {"BufferMode", 1}});
    return values;
}

const AxisCase kAxisCases[] = {
    {"move moving",
     [](Model& m, auto axis, auto) {
         m.add("gone", "MCK_MoveAbsolute", {axis, m.from(0.01)}, moveTo(200, 1));
     }},
    {"move at rest",
     [](Model& m, auto axis, auto) {
         m.add("gone", "MCK_MoveAbsolute", {axis, m.from(0.01)}, moveTo(5, 1));
     }},
    {"move queued",
     [](Model& m, auto axis, auto) {
         m.add("gone", "MCK_MoveAbsolute", {axis, m.from(0.05)}, moveTo(90, 2));
     },
     Before::Move},
    {"velocity moving",
     [](Model& m, auto axis, auto) {
         m.add("gone", "MCK_MoveVelocity", {axis, m.from(0.01)}, atVelocity(60));
     }},
    {"torque moving",
     [](Model& m, auto axis, auto) {
         m.add("gone", "MCK_TorqueControl", {axis, m.from(0.01)}, torqueControl(kJerk));
     }},
    {"superimposed moving",
     [](Model& m, auto axis, auto) {
         m.add(
             "gone", "MCK_MoveSuperimposed", {axis, m.from(0.01)},
             {{"Distance", 100}, {"VelocityDiff", 60}, {"Acceleration", 400}, {"Deceleration", 400}, {"Jerk", kJerk}});
     }},
    {"superimposed over a move",
     [](Model& m, auto axis, auto) {
         m.add("gone", "MCK_MoveSuperimposed", {axis, m.from(0.1)},
               {{"Distance", -100}, {"VelocityDiff", 30}, {"Acceleration", 80}, {"Deceleration", 80}, {"Jerk", kJerk}});
     },
     Before::Move},
    {"superimposed halting",
     [](Model& m, auto axis, auto) {
         const std::string moving = m.add(
             "gone", "MCK_MoveSuperimposed", {axis, m.from(0.01)},
             {{"Distance", 100}, {"VelocityDiff", 60}, {"Acceleration", 400}, {"Deceleration", 400}, {"Jerk", kJerk}});
         m.add("halt", "MCK_HaltSuperimposed", {moving, m.from(0.25)}, {{"Deceleration", 50}, {"Jerk", kJerk}});
     }},
    {"cam moving",
     [](Model& m, auto axis, auto master) {
         m.add("table", "MCK_CamTableSelect", {master, axis, 1},
               {{"camType", 1},
                {"intervalCount", 3},
                {"periodic", 0},
                {"mValues", Row{0, 10, 30, 60}},
                {"sValues", Row{0, 3, 8, 20}}});
         m.add("gone", "MCK_CamIn", {"table:0", "table:1", "table:6", m.from(0.01)},
               {{"MasterOffset", 0},
                {"SlaveOffset", 0},
                {"MasterScaling", 1},
                {"SlaveScaling", 1},
                {"StartMode", 4},
                {"BufferMode", 1},
                {"rampInVelocity", 5}});
     }},
    {"velocity queued",
     [](Model& m, auto axis, auto) {
         m.add("gone", "MCK_MoveVelocity", {axis, m.from(0.05)}, with(atVelocity(60), {{"BufferMode", 2}}));
     },
     Before::Move},
    {"phasing moving",
     [](Model& m, auto axis, auto master) {
         m.add("gone", "MCK_PhasingRelative", {master, axis, m.from(0.1)},
               aborting({{"PhaseShift", 50}, {"Velocity", 40}}, 200));
     },
     Before::Gear},
    {"gear moving",
     [](Model& m, auto axis, auto master) {
         m.add("gone", "MCK_GearIn", {master, axis, m.from(0.01)}, aborting(kOneToOne, 400));
     }},
};

TEST(EndingTable, AnAxisGoesOnAfterTheBlocksOfAnEndingModel) {
    constexpr double kTarget = -40;
    for (const AxisCase& c : kAxisCases) {
        SCOPED_TRACE(c.name);
        Model living(kStop);
        const Params limits = {{"MaxJerk", kJerk}, {"MaxVelocityAppl", 150}, {"MaxVelocitySystem", 300}};
        addAxis(living, "master", limits);
        living.add("masterRuns", "MCK_MoveVelocity", {"masterPower:0", 1}, atVelocity(20));
        addAxis(living, "axis", limits);
        std::string axis = "axisPower:0";
        if (c.before == Before::Move)
            axis = living.add("first", "MCK_MoveAbsolute", {axis, living.from(0.01)}, moveTo(-90, 1));
        if (c.before == Before::Gear) {
            living.add("first", "MCK_GearIn", {"masterRuns:0", axis, living.from(0.01)}, aborting(kOneToOne, 400));
            axis = "first:1";  // the slave
        }
        // A coupling never ends by itself, so only an Aborting move takes over from it.
        living.add("next", "MCK_MoveAbsolute", {axis, living.from(kNext)},
                   moveTo(kTarget, c.before == Before::Gear ? 1 : 2));
        const Both run = runBoth(
            living,
            [&](Model& model, const ReferenceOf& referenceOf) {
                const std::string reference = model.add("axisRef", "Constant", {}, {{"Value", referenceOf("axis")}});
                const std::string master = model.add("masterRef", "Constant", {}, {{"Value", referenceOf("master")}});
                c.add(model, reference, master);
            },
            {"axis"});

        if (firstSet(run.nextDone) == kNever) {
            ADD_FAILURE() << "the next command waits for a block that is gone";
            continue;
        }
        const Motion& motion = run.axes[0];
        EXPECT_TRUE(isSound(motion, {.velocity = 150,
                                     .acceleration = 500,
                                     .jerk = kJerk,
                                     .positionSlack = 1,
                                     .begin = stepAt(kEnd),
                                     .end = kNever}));
        EXPECT_TRUE(restsOnlyAtRest(motion, stepAt(kEnd)));
        EXPECT_EQ(motion.state.back(), Standstill);
        EXPECT_NEAR(motion.position.back(), kTarget, 1e-9);
        if (c.before == Before::Move) {
            EXPECT_LE(std::ranges::max(motion.position), 1e-9) << "a queued move has run";
        }
    }
}

}  // namespace
}  // namespace qor::test
