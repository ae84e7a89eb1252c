// Blocks of a model that ends while another model, which owns the axes, runs on. Whatever the ending block owned or
// waited for, the living model's axes go on as a machine could, and its next command takes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "host/simulation.hpp"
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
};

using Clients = std::function<void(Model& clients, double reference)>;

Both runBoth(const Model& living, const Clients& addClients, const std::vector<std::string>& axes,
            const std::string& publisher) {
    auto machine = living.started();
    host::step(*machine);
    Model ending(kStop);
    addClients(ending, outputOf(*machine, publisher, 0));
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

// Standstill means at rest, and an axis of a group at rest is not in motion for anybody.
testing::AssertionResult restsOnlyAtRest(const Motion& axis, size_t from) {
    for (size_t k = from; k < axis.velocity.size(); ++k)
        if (axis.state[k] == static_cast<double>(Standstill) && (axis.velocity[k] != 0 || axis.acceleration[k] != 0))
            return testing::AssertionFailure() << "Standstill at v = " << axis.velocity[k] << ", a = "
                                               << axis.acceleration[k] << " in step " << k;
    return testing::AssertionSuccess();
}

// Group cases

struct GroupCase {
    const char* name;
    std::function<void(GroupModel& clients)> add;  // the chain begins at the group's reference
    bool livingLineFirst = false;                 // the living model moves before the ending block queues
    bool offsetStays = false;                     // what a superimposed motion leaves adds to the next target
};

const Params kTrack = {{"Velocity", 60},    {"Acceleration", 300}, {"Jerk", 4000},
                       {"CoordSystem", Mcs}, {"Superimposed", 0},   {"HistoryDepth", 0}};

const GroupCase kGroupCases[] = {
    {"line moving",
     [](GroupModel& m) { m.line("gone", m.from(0.01), {60, -40}, {.jerk = kJerk, .buffer = Aborts}); }},
    {"line at rest", [](GroupModel& m) { m.line("gone", m.from(0.01), {3, 2}, {.buffer = Aborts}); }},
    {"line queued", [](GroupModel& m) { m.line("gone", m.from(0.05), {-50, 50}); }, true},
    {"arc queued",
     [](GroupModel& m) { m.arc("gone", m.from(0.05), {AboutCentre, {40, 40}, {80, 0}}); }, true},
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
     [](GroupModel& m) { m.chain("gone", "QM_GroupTrack", {m.array({30, -20}), 0, m.from(0.01)}, kTrack); }},
    {"stream superimposed moving",
     [](GroupModel& m) {
         m.chain("gone", "QM_GroupTrack", {m.array({30, -20}), 0, m.from(0.01)}, with(kTrack, {{"Superimposed", 1}}));
     },
     false, true},
    {"stream at rest",
     [](GroupModel& m) { m.chain("gone", "QM_GroupTrack", {m.array({0, 0}), m.from(0.01), 0}, kTrack); }},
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
        const Both run = runBoth(
            living,
            [&](Model& model, double reference) {
                GroupModel clients(model);
                clients.reference = clients.add("reference", "Constant", {}, {{"Value", reference}});
                c.add(clients);
                model = clients;
            },
            {"axis0", "axis1"}, "group");

        const size_t done = firstSet(run.nextDone);
        ASSERT_NE(done, kNever) << "the next command waits for a block that is gone";
        EXPECT_EQ(run.groupState.back(), GroupStandby);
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

}  // namespace
}  // namespace qor::test
