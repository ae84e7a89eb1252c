// References are the process's, so a block of one model may command an axis of another, and that model may end first.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "host/simulation.hpp"
#include "tests/support/axis.hpp"

namespace qor::test {
namespace {

constexpr double kAborting = 1;
constexpr double kBuffered = 2;
constexpr double kBlendingPrevious = 4;  // the command ahead ends at its own velocity

double output(const host::Simulation& simulation, const std::string& block, int port) {
    return *simulation.blocksByName.at(block)->outputPointers[port];
}

// A model of one command on an axis that it reaches by the axis's reference alone.
Model commanding(double reference, double velocity, double bufferMode) {
    Model model(10);
    model.add("run", "MC_MoveVelocity", {reference, 1, velocity, 500, 500, 0, 1, bufferMode});
    return model;
}

// A model of one axis, started and stepped once, and the axis's reference.
std::pair<std::shared_ptr<host::Simulation>, double> axisRunning() {
    Model machine(10);
    addAxis(machine, "axis");
    auto simulation = machine.started();
    host::step(*simulation);
    return {simulation, output(*simulation, "axis", 0)};
}

TEST(Ending, AModelThatEndsLetsGoOfTheAxisThatItsCommandOwns) {
    const auto [axisModel, reference] = axisRunning();

    auto first = commanding(reference, 20, kAborting).started();
    for (int k = 0; k < 200; ++k) {
        host::step(*axisModel);
        host::step(*first);
    }
    ASSERT_EQ(output(*first, "run", 1), 1) << "at its velocity";
    first.reset();  // the model ends and frees its blocks

    // The axis goes on by itself, and its positions are the integral of its velocities.
    double position = output(*axisModel, "axis", 1);
    double velocity = output(*axisModel, "axis", 2);
    for (int k = 0; k < 100; ++k) {
        host::step(*axisModel);
        const double nextVelocity = output(*axisModel, "axis", 2);
        const double nextPosition = output(*axisModel, "axis", 1);
        ASSERT_NEAR(nextPosition - position, kStep * (velocity + nextVelocity) / 2, 1e-9) << "step " << k;
        EXPECT_NEAR(nextVelocity, 20, 1e-9);
        position = nextPosition;
        velocity = nextVelocity;
    }

    // A command of a third model that waits for the axis to be free gets it.
    const auto next = commanding(reference, 5, kBuffered).started();
    bool reached = false;
    for (int k = 0; k < 500 && !reached; ++k) {
        host::step(*axisModel);
        host::step(*next);
        reached = output(*next, "run", 1) == 1;
    }
    EXPECT_TRUE(reached) << "the new command waits for a block that is gone";
    EXPECT_NEAR(output(*axisModel, "axis", 2), 5, 1e-9);
}

// A queued command that ends leaves the queue, so the command behind the owner is the next one, not a block that
// is gone.
TEST(Ending, AQueuedCommandThatEndsLeavesTheQueue) {
    const auto [axisModel, reference] = axisRunning();

    Model owner(10);
    owner.add("run", "MC_MoveRelative", {reference, 1, 30, 50, 500, 500, 0, kAborting});
    const auto moving = owner.started();
    auto queued = commanding(reference, 7, kBlendingPrevious).started();
    for (int k = 0; k < 50; ++k) {
        host::step(*axisModel);
        host::step(*moving);
        host::step(*queued);
    }
    queued.reset();
    bool done = false;
    for (int k = 0; k < 2000 && !done; ++k) {
        host::step(*axisModel);
        host::step(*moving);
        done = output(*moving, "run", 1) == 1;
    }
    ASSERT_TRUE(done);
    host::step(*axisModel);
    EXPECT_EQ(output(*axisModel, "axis", 2), 0) << "the move rests at its end, as one that nobody follows";
    EXPECT_NEAR(output(*axisModel, "axis", 1), 30, 1e-9);
}

// A group keeps pointers to its axes, which are gone with their model.
TEST(Ending, AGroupWhoseAxesEndStopsWithoutThem) {
    Model machine(10);
    addAxis(machine, "x");
    addAxis(machine, "y");
    auto axes = machine.started();
    host::step(*axes);

    Model cell(10);
    cell.add("group", "QM_AxesGroup", {},
             {{"nCoords", 2},
              {"nAxes", 2},
              {"nLinear", 2},
              {"groupMaxVelocity", 100},
              {"groupMaxAcceleration", 400},
              {"groupMaxJerk", 0}});
    cell.add("addX", "MC_AddAxisToGroup", {"group:0", output(*axes, "x", 0), 1, 0});
    cell.add("addY", "MC_AddAxisToGroup", {"addX:0", output(*axes, "y", 0), 1, 1});
    cell.add("enable", "MC_GroupEnable", {"addY:0", 1});
    const auto group = cell.started();
    for (int k = 0; k < 3; ++k) {
        host::step(*axes);
        host::step(*group);
    }
    ASSERT_EQ(output(*group, "group", 2), 1) << "GroupStandby";

    axes.reset();
    for (int k = 0; k < 10; ++k)
        ASSERT_FALSE(host::step(*group));
    EXPECT_EQ(output(*group, "group", 2), 8) << "GroupErrorStop";
    EXPECT_EQ(output(*group, "group", 3), -708);
}

}  // namespace
}  // namespace qor::test
