// Building a group, its coordinates, and the blocks that read it.
#include <random>

#include "blocks/MC_COORD/group/groupRecord.hpp"
#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

TEST(AxesGroup, InvalidParametersGiveNoReference) {
    // Each entry spoils one parameter of an otherwise valid group. The NaNs matter on their own:
    // every ordered comparison with NaN is false, so a check that only asks whether a value is too
    // small or too large would let them pass.
    const Params cases = {
        {"nCoords", 1}, {"nCoords", 16},         {"nAxes", kNaN},        {"nLinear", 0},
        {"nLinear", 4}, {"groupMaxVelocity", 0}, {"groupMaxJerk", kNaN}, {"groupMaxAcceleration", kInfinity}};
    for (const Setting& change : cases) {
        const GroupLog log = GroupModel(0.005, {.groupChanges = {change}}).run();
        EXPECT_EQ(log["group:0"].back(), 0) << change.name;
        EXPECT_EQ(log.groupError().back(), -700);
        // The block that enables the group ends on its own code for a reference of 0, not on the
        // -700 that the group block shows.
        EXPECT_EQ(log["enable:3"].back(), -720);
        EXPECT_EQ(log["group:1[0]"].back(), 0);
    }
}

TEST(AxesGroup, RefusesToStartWhereItCannotDriveItsAxes) {
    GroupModel between(0.01);
    const auto group = std::ranges::find(between.blocks, "group", &Model::Block::name);
    // Puts the group's block at index 2 and moves the blocks from there on back by one, their
    // order kept. The rotation needs the block to be found: with end() as its middle, the last
    // iterator would lie beyond the vector.
    std::rotate(between.blocks.begin() + 2, group, group + 1);

    GroupModel busy(0.01);
    // The stop's Execute input is held at 1 for the whole run, so the second axis is not free when
    // the line asks for it.
    busy.add("axisStop", "MC_Stop", {"axis1Power:0", 1});

    const std::pair<GroupModel, int> cases[] = {
        {between, -708}, {busy, -708}, {GroupModel(0.01, {.groupChanges = {{"nCoords", 3}}}), -700}};
    // Copied out of the const table, because the line is still to be added to each model. The
    // edits to the block order above had to come before the table, which holds copies as well.
    for (auto [model, code] : cases) {
        model.line("move", 1, {5, 5});
        const GroupLog log = model.run();
        EXPECT_TRUE(failsWith(log, "move", code));
        EXPECT_TRUE(neverMoves(log));
        // The refusal belongs to the command alone: the group stays ready for the next one instead
        // of going to its error state.
        EXPECT_EQ(log.groupState().back(), GroupStandby);
    }
}

TEST(AxesGroup, FollowsItsIdleAxesAndSharesThemWithSingleAxisCommands) {
    GroupModel model(2.0);
    const auto moveAxis = [&](const std::string& name, double time, double distance) {
        model.add(name, "MC_MoveRelative", {"axis0Power:0", model.from(time), distance, 50, 200, 200, 0, Queues});
    };
    moveAxis("before", 0, 8);
    // Starts on the Done output of the single-axis move, with the first axis at 8. The target is
    // absolute, so the line runs from {8, 0} to {0, 6}, a way of 10.
    model.line("move", "before:1", {0, 6});
    // Comes while the line still runs. The 8 of the first move take 2 sqrt(8 / 200) = 0.4 s and
    // the line's 10 take 2 sqrt(10 / 200) = 0.45 s, so at 0.6 s this command has to queue behind
    // the group's motion on the axis.
    moveAxis("behind", 0.6, -3);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    // Holds over the whole log, so the group's first coordinate follows the axis also while a
    // single-axis command drives it.
    EXPECT_LT(largestDifference(log["group:1[0]"], log.axes[0].position), 1e-12);
    EXPECT_TRUE(arrives(log, "move", {0, 6}));
    EXPECT_GT(log.doneAt("behind"), log.doneAt("move"));
}

// No block sets an override, so the test does.
TEST(AxesGroup, TakesACoastingAxisWithoutAJump) {
    // Builds a fresh model for each case. The axis passes 5 and runs on at 30, so that at 0.4 s it
    // is a little beyond 10; braking at 200 takes another 30² / (2 × 200) = 2.25, which is why a
    // target of 12 is too near.
    const auto coasting = [] {
        GroupModel model(2.5);
        model.add("coast", "MC_MoveContinuousRelative", {"axis0Power:0", 1, 5, 50, 200, 200, 0, 1, 30});
        return model;
    };
    for (const Row& target : Rows{{40, 0}, {12, 0}, {0, 20}}) {  // ahead, too near to stop, aside
        // A pointer to the member function lets both kinds of move share the checks. The
        // acceleration allowed below is 4000 because the direct move runs at its axes' limits.
        for (const auto move : {&GroupModel::line, &GroupModel::direct}) {
            GroupModel model = coasting();
            (model.*move)("move", model.from(0.4), target, {});
            const GroupLog log = model.run();
            EXPECT_TRUE(runsSmoothly(log, 4000));
            EXPECT_TRUE(arrives(log, "move", target));
        }
    }

    GroupModel model = coasting();
    // Unlike the moves above, a superimposed line does not take the coasting axis over: it is
    // refused, and the axis runs on without a jump.
    model.line("offset", model.from(0.4), {0, 5}, {.superimposed = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "offset", -720));
}

TEST(AxesGroup, CountsTheSuperimposedMoveOfAMemberOnce) {
    for (const int system : {Acs, Mcs}) {
        GroupModel model(2.0);
        model.line("first", 1, {0, 10}, {.system = system});
        model.line("second", 1, {0, 0}, {.system = system});
        // Takes 15 / 10 + 10 / 200 = 1.55 s, so it runs from 0.1 s to 1.65 s, across the change
        // from the first line to the second.
        model.add("offset", "MC_MoveSuperimposed", {"axis0Power:0", model.from(0.1), 15, 10, 200, 200});
        // Both lines are over by now, after about 0.45 s each, but the superimposed move still
        // holds the first axis for another 0.45 s.
        model.line("late", model.from(1.2), {0, 5}, {.system = system});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log));
        // Both lines ask for 0 on the first axis, so its end shows the offset alone. If the second
        // line took the offset into its start and it were then added again, or dropped it, the
        // axis would not end at 15.
        EXPECT_TRUE(isAt(log.end(), {15, 0}));
        EXPECT_TRUE(failsWith(log, "late", -708));  // the axis is not free
    }
}

TEST(AxesGroup, ReplansBothChannelsWhenAnOverrideChanges) {
    GroupModel model(3.0);
    model.line("main", 1, {60, 0}, {.relative = true});
    model.line("offset", 1, {0, 20}, {.velocity = 20, .superimposed = true, .relative = true});
    // Runs once, at 0.5 s, when both lines are at their full speed: their ramps take 50 / 200 =
    // 0.25 s and 20 / 200 = 0.1 s. The record is reached through the reference that the group
    // block puts out, and the flag is set together with the factor.
    model.afterStep = [](size_t step, const Log& log) {
        if (step == 500) {
            AxesGroupRecord& group = *groupOf(log["group:0"].back());
            group.settings.groupVelocityFactor = 0.5;
            group.groupFlags.overrideChanged = true;
        }
    };
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    // Half of 50 along x and half of 20 along y. A channel that kept its old plan would still show
    // its full speed here.
    EXPECT_TRUE(isAt(log.velocity(800), {25, 10}));
    EXPECT_TRUE(arrives(log, "main", {60, 20}));
}

TEST(GroupMembers, AreAddedOnlyWhileTheGroupIsDisabled) {
    Model model(0.02);
    const std::string x = addAxis(model, "x");
    const std::string y = addAxis(model, "y");
    // Runs at twice the step of the other blocks, which is what its refusal with -723 below rests
    // on.
    const std::string slow = model.add("slow", "QM_Axis", {}, axisParams(), 2 * kStep);
    const Params params = {{"nCoords", 2}, {"nAxes", 2}, {"nLinear", 2}, {"v", 1}, {"a", 1}, {"j", 0}};
    const std::string group = model.add("group", "QM_AxesGroup", {}, params);
    // The rows at time 0 build on one another: the first puts x at index 0, so repeating it
    // succeeds, while x at 1 and y at 0 are refused. An index must be a whole number in range, so
    // 0.7 and 1 + 1e-9 fail too. The same request for y succeeds at 0.005 s and fails at 0.01 s,
    // when the group is enabled.
    const struct {
        std::string axis;
        double ident;
        double time;
        int code;
    } cases[] = {{x, 0, 0, 0},        {x, 0, 0, 0},      {x, 1, 0, -700},        {y, 2, 0, -700}, {y, -1, 0, -700},
                 {y, kNaN, 0, -700},  {y, 0.7, 0, -700}, {y, 1 + 1e-9, 0, -700}, {y, 0, 0, -700}, {slow, 1, 0, -723},
                 {group, 1, 0, -720}, {y, 1, 0.005, 0},  {y, 1, 0.01, -703}};
    // The loop has to go by reference, as the number in each block's name is the row's distance
    // from the start of the table. The checks further down find the blocks by the same names.
    for (const auto& c : cases)
        model.add("add" + std::to_string(&c - cases), "MC_AddAxisToGroup",
                  {group, c.axis, model.from(c.time), c.ident});
    // Three rising edges: at 0 s the group still lacks y, at 0.007 s it is complete, and at 0.013
    // s it is already enabled and idle, which is no error. The falls between them are needed for a
    // new start and clear the error code.
    model.add("enable", "MC_GroupEnable", {group, model.steps({0, 0.003, 0.007, 0.012, 0.013}, {1, 0, 1, 0, 1})});
    const Log log = model.run();
    for (const auto& c : cases) {
        const std::string name = "add" + std::to_string(&c - cases);
        EXPECT_EQ(log.output(name, 4).back(), c.code) << name;
        EXPECT_EQ(log.output(name, 2).back(), c.code == 0) << name;
    }
    EXPECT_EQ(log["enable:3"][2], -720);
    EXPECT_EQ(log["enable:3"][3], 0);
    EXPECT_EQ(firstSet(log["enable:1"]), 7U);
    EXPECT_EQ(firstSet(log["enable:1"], 12), 13U);
    // The group block shows its new state one step after the enabling block reports Done.
    EXPECT_EQ(firstSet(log["group:2"]), 8U);
}

TEST(GroupMembers, AreEnabledOnlyWhenEveryOneCanTakeACommand) {
    Model model(0.03);
    // The switch is on from 0.004 s to 0.01 s, and stops x with an error while it runs towards it.
    // The reset comes at 0.012 s, after the switch has let go.
    const std::string x = addAxis(model, "x", {}, {.positiveSwitch = model.steps({0.004, 0.01}, {1, 0})});
    model.add("run", "MC_MoveVelocity", {x, 1, 10, 500, 500, 0, 1, 1});
    const std::string y =
        model.add("yPower", "MC_Power", {model.add("y", "QM_Axis", {}, axisParams()), model.from(0.005)});
    model.add("reset", "MC_Reset", {x, model.from(0.012)});
    const Params params = {{"nCoords", 2}, {"nAxes", 2}, {"nLinear", 2}, {"v", 1}, {"a", 1}, {"j", 0}};
    const std::string group = model.add("group", "QM_AxesGroup", {}, params);
    model.add("addX", "MC_AddAxisToGroup", {group, x, 1, 0});
    model.add("addY", "MC_AddAxisToGroup", {"addX:0", y, 1, 1});
    // Each rising edge meets another state of the axes: at 0 s y has no power, which it gets at
    // 0.005 s; at 0.008 s x is in its error state; at 0.015 s x has been reset and both can take a
    // command.
    model.add("enable", "MC_GroupEnable", {"addY:0", model.steps({0, 0.002, 0.008, 0.009, 0.015}, {1, 0, 1, 0, 1})});
    const Log log = model.run();
    EXPECT_EQ(log["x:5"][8], ErrorStop);
    EXPECT_EQ(log["enable:3"][0], -703);
    EXPECT_EQ(log["enable:3"][8], -703);
    EXPECT_EQ(log["enable:2"][8], 1);
    EXPECT_EQ(firstSet(log["enable:1"]), 15U);
    EXPECT_EQ(firstSet(log["group:2"]), 16U);
    EXPECT_EQ(log["group:2"].back(), GroupStandby);
    // The two refused attempts leave no error on the group itself.
    EXPECT_EQ(log["group:3"].back(), 0);
}

TEST(GroupMembers, AMovingGroupCanBeNeitherUngroupedNorEnabled) {
    GroupModel model(0.6);
    model.line("move", 1, {5, 0});
    model.chain("enableAgain", "MC_GroupEnable", {model.from(0.1)});
    // The 5 of the move take 2 sqrt(5 / 200) = 0.32 s. The first request, at 0.1 s, therefore
    // meets a moving group and the second, at 0.5 s, one at rest.
    model.chain("ungroup", "MC_UngroupAllAxes", {model.steps({0.1, 0.2, 0.5}, {1, 0, 1})});
    model.line("late", model.from(0.55), {0, 0});
    const GroupLog log = model.run();
    EXPECT_EQ(log["enableAgain:3"].back(), -703);
    // The error flag falls with the input after 0.1 s, or 100 steps, but the code stays until the
    // block starts again, as the next check at step 499 shows.
    EXPECT_EQ(countSet(log["ungroup:3"]), 100U);
    EXPECT_EQ(log["ungroup:4"][499], -703);
    EXPECT_TRUE(arrives(log, "move", {5, 0}));
    EXPECT_EQ(log.doneAt("ungroup"), 500U);
    EXPECT_EQ(log.groupState().back(), GroupDisabled);
    EXPECT_TRUE(failsWith(log, "late", -703));
}

TEST(GroupMembers, ACommandFailsIfTheGroupIsRebuiltBeforeItStarts) {
    GroupModel model(0.2);
    // One signal starts all five blocks in the same step, in the order in which they are added.
    // After it the group has the same axes at the same indices and is enabled again, so the
    // pending move cannot tell from that alone that its group was taken apart; it still has to
    // fail.
    const std::string go = model.from(0.1);
    model.line("move", go, {5, 0});
    model.chain("ungroup", "MC_UngroupAllAxes", {go});
    model.chain("addAgain0", "MC_AddAxisToGroup", {"axis0:0", go, 0});
    model.chain("addAgain1", "MC_AddAxisToGroup", {"axis1:0", go, 1});
    model.chain("enableAgain", "MC_GroupEnable", {go});
    EXPECT_TRUE(failsWith(model.run(), "move", -703));
}

TEST(GroupMembers, AnUngroupingThatAnotherHasForestalledLeavesTheRebuiltGroupAlone) {
    GroupModel model(0.3);
    model.line("move", 1, {5, 0});
    // Takes the first axis away from the running line, which puts the group into its error state
    // before any ungrouping starts.
    model.add("takeAway", "MC_Halt", {"axis0Power:0", model.from(0.01)});
    const std::string again = model.from(0.1010);
    model.add("reset0", "MC_Reset", {"axis0:0", again});
    model.add("reset1", "MC_Reset", {"axis1:0", again});
    // Added before the other ungrouping, so it runs ahead of it within a step, although it starts
    // one step later, at 101. It is done at 102, while the other has been under way since step 100
    // and must not take the rebuilt group apart when its turn comes.
    model.chain("second", "MC_UngroupAllAxes", {again});
    model.chain("first", "MC_UngroupAllAxes", {model.from(0.1)});
    model.chain("addAgain0", "MC_AddAxisToGroup", {"axis0:0", again, 0});
    model.chain("addAgain1", "MC_AddAxisToGroup", {"axis1:0", again, 1});
    model.chain("enableAgain", "MC_GroupEnable", {again});
    const GroupLog log = model.run();
    EXPECT_EQ(log.groupState()[100], GroupErrorStop);
    EXPECT_EQ(log.doneAt("second"), 102U);
    EXPECT_EQ(log.groupState().back(), GroupStandby);
}

// Adds a block that reads `quantity`, and returns its array.
std::string addReader(GroupModel& model, const std::string& quantity, int system) {
    // The name is made of both arguments, such as Position0 for system 0, so a model can hold one
    // reader for each pair of quantity and system.
    const std::string name = quantity + std::to_string(system);
    model.chain(name, "MC_GroupReadActual" + quantity, {1, system});
    model.logArray(name + ":5", model.axisCount);
    return name + ":5";
}

TEST(GroupSetPosition, InAcsRenamesTheAxesPositionsWithoutMovingThem) {
    GroupModel model(1.0, {.start = {3, 5}});
    model.setPosition("absolute", model.from(0.01), {10, 20}, Acs);
    // Adds to the positions just set: {10, 20} becomes {11, 19}. It is added before the line that
    // starts in the same step, so the line already counts from the new values.
    model.chain("relative", "MC_GroupSetPosition", {model.from(0.02), model.array({1, -1}), 1, Acs});
    model.line("move", model.from(0.02), {15, 19});
    const std::string axes = addReader(model, "Position", Acs);
    const std::string machine = addReader(model, "Position", Mcs);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_EQ(log.doneAt("absolute"), 10U);
    EXPECT_TRUE(isAt(log.array(axes, 11), {10, 20}));
    EXPECT_TRUE(isAt(log.array(machine, 11), {10, 20}));
    EXPECT_TRUE(isAt(log.position(21), {3, 5}));
    // From {11, 19} to {15, 19} the line goes 4 along the first axis. The outputs never took the
    // renaming, so they go from {3, 5} to {7, 5}.
    EXPECT_TRUE(arrives(log, "move", {7, 5}));
}

// The axes' outputs stay, but for the rounding of a position, or nothing is set at all.
TEST(GroupSetPosition, InAcsTakesOnlyWhatTheAxesCanHoldWithoutMovingTheirOutputs) {
    struct Case {
        Row start;
        Row position;
        bool relative;
        int code;
    };
    // The values end up within 1000 either way, both ends included. A relative request is judged
    // by its sum: 999.95 alone would fit, but 0.1 + 999.95 = 1000.05 is refused, while 0.1 - 999.1
    // = -999 is taken.
    std::vector<Case> cases = {
        {{0.1, -7}, {1e12, 0}, false, -700},     {{0.1, -7}, {1e15, 0}, false, -700},
        {{0.1, -7}, {0, 1e17}, false, -700},     {{0.1, -7}, {-1000.5, 0}, false, -700},
        {{0.1, -7}, {999.95, 0}, true, -700},    {{0.1, -7}, {1e-300, -1000}, false, 0},
        {{999.9, -7}, {-999.9, 1000}, false, 0}, {{0.1, -7}, {-999.1, 1000}, true, 0},
    };
    std::mt19937 random(16);
    std::uniform_real_distribution<double> anywhere(-1000, 1000);
    for (int i = 0; i < 20; ++i)
        cases.push_back({{anywhere(random), anywhere(random)}, {anywhere(random), anywhere(random)}, false, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << &c - cases.data());
        GroupModel model(0.03, {.start = c.start});
        model.setPosition("set", model.from(0.01), c.position, Acs, c.relative);
        const std::string axes = addReader(model, "Position", Acs);
        const GroupLog log = model.run();
        EXPECT_EQ(log["set:5"].back(), c.code);
        EXPECT_EQ(log.doneAt("set"), c.code == 0 ? 10 : kNever);
        // Checks every step, not just the last, so a jump that is taken back would show. After a
        // refusal the outputs may not differ even by a rounding.
        for (size_t k = 0; k < log.size(); ++k)
            ASSERT_LE(distance(log.position(k), log.position(0)), c.code == 0 ? 1e-12 : 0.0) << k;
        for (size_t i = 0; i < 2; ++i) {
            const double wanted = c.code != 0 ? c.start[i] : c.relative ? c.start[i] + c.position[i] : c.position[i];
            // The tolerance grows with the value, as the rounding of a double does.
            EXPECT_NEAR(log.array(axes, 20)[i], wanted, 1e-12 * (1 + std::abs(wanted))) << i;
        }
    }
}

TEST(GroupSetPosition, InPcsPlacesTheFrameAndAHeldPointStaysWhereItIs) {
    // In radians, and more than half a turn on purpose: the frame has to keep 4 as it is, since
    // the line below is to end at 4 + 7 = 11 and not a full turn away.
    const double turn = 4;
    GroupModel model(2.0, {.axes = 3, .start = {10, 0, turn}});
    model.setPosition("absolute", 1, {0, 0, 0}, Pcs);
    model.line("move", model.from(0.01), {5, 0, 7}, {.system = Pcs});
    // Shifts the product's coordinates at the held point from {5, 0, 7} to {6, 1, 7}. The point
    // that was the origin is now called {1, 1, 0}, so the line back to it ends at the start pose.
    model.setPosition("relative", model.from(0.5), {1, 1, 0}, Pcs, true);
    model.line("back", model.from(0.6), {1, 1, 0}, {.system = Pcs});
    const std::string product = addReader(model, "Position", Pcs);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 300));
    EXPECT_TRUE(isAt(log.array(product, 0), {0, 0, 0}));
    EXPECT_TRUE(arrives(log, "move", {10 + 5 * std::cos(turn), 5 * std::sin(turn), turn + 7}));
    EXPECT_TRUE(isAt(log.array(product, 550), {6, 1, 7}));
    EXPECT_TRUE(arrives(log, "back", {10, 0, turn}));
}

TEST(GroupSetPosition, UnderATiltedFrameAnAnglePassesHalfATurnWithoutAJump) {
    GroupModel model(1.0, {.axes = 6, .nLinear = 3, .start = {0, 0, 0, 2.5, 0.3, 0}});
    model.setPosition("frame", 1, {0, 0, 0, 0, 0, 0.1}, Pcs);
    model.line("move", model.from(0.01), {10, 0, 0, 2, 0, 0.1}, {.system = Pcs});
    const std::string product = addReader(model, "Position", Pcs);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    // The angle starts at 2.5 and goes about 2 further, past half a turn at 3.14. Taken afresh
    // from a rotation it would come back within half a turn either way, and the axis would jump by
    // 2π.
    EXPECT_GT(log.end()[3], 4);
    EXPECT_TRUE(isAt(log.array(product, 999), {10, 0, 0, 2, 0, 0.1}));
}

// A tilted frame turns the product's angles onto the machine's by more than their own share of the way, so a line from
// rest is walked through the axes; an angle axis that speeds up is held to its acceleration, not to a deceleration
// that it bears beyond it.
TEST(GroupSetPosition, UnderATiltedFrameALineFromRestSpeedsUpEachAngleAxisWithinItsAcceleration) {
    const std::vector<AxisBounds> axes = {{100, 5000, 5000, 0}, {100, 5000, 5000, 0}, {100, 5000, 5000, 0},
                                          {3.8, 85, 120, 0},    {5.2, 220, 220, 0},   {4.4, 150, 150, 0}};
    std::vector<Params> each;
    std::vector<AxisBounds> bounds;
    for (const AxisBounds& own : axes) {
        each.push_back(axesBearing(own));
        // Only velocity and acceleration go into the check. The fourth axis bears 85 when speeding
        // up but 120 when braking, so a bound taken from its deceleration would hide a run-up that
        // is too fast.
        bounds.push_back({own.velocity, own.acceleration, 0, 0});
    }
    const GroupSetup setup = {
        .axes = 6,
        .nLinear = 3,
        .start = {6.157, 4.623, -13.70, -1.164, 0.0681, -1.057},
        .groupChanges = {{"groupMaxVelocity", 55}, {"groupMaxAcceleration", 3260}, {"groupMaxJerk", 0}},
        .axisChanges = {{"AxisKind", 0}},
        .eachAxisChanges = each};
    GroupModel model(1.0, setup);
    model.setPosition("frame", 1, Row(6, 0.0), Pcs);
    model.line("move", model.from(0.02), {0, 16.2, -4.3, -0.266, 0.597, 0.595},
               {.velocity = 36.6, .acceleration = 2440, .system = Pcs});
    const GroupLog log = model.run();
    expectEachAxisWithinItsOwn(log, bounds);
    EXPECT_NE(log.doneAt("move"), kNever) << "the line ends with " << log.codeOf("move");
}

// A line that takes over a direct move in PCS under a tilted frame would brake it beneath itself along the product's
// tangent, which no pace of the line keeps within the angle axes: the old move brakes to rest along its way in the
// axes instead, and the line starts from rest there, towards its target counted from where it took over.
TEST(GroupAbort, ALineOverADirectMoveUnderATiltedFrameThatNoPaceBearsBesideItsBrakingStartsWhereItRests) {
    // Keeps acceleration and deceleration apart, as the first three axes brake harder than they
    // speed up.
    struct Own {
        double velocity;
        double acceleration;
        double deceleration;
        double jerk;
    };
    const std::vector<Own> axes = {{40.017182671188046, 2983.58171769233, 4177.014404769262, 23674.212278011648},
                                   {82.77033653746525, 2260.2838285205303, 3164.3973599287424, 24415.603015320907},
                                   {110.59014327280573, 3973.635495526141, 5563.089693736597, 45351.92653595689},
                                   {3.5566599584755823, 218.69010751181332, 218.69010751181332, 1958.4432909757738},
                                   {3.8202967442054443, 93.60427476868983, 93.60427476868983, 210.27647274465772},
                                   {3.366604723639489, 81.15651300650602, 81.15651300650602, 1802.1898761867064}};
    std::vector<Params> each;
    std::vector<Own> bounds;
    for (const Own& own : axes) {
        const Params params = {{"MaxVelocitySystem", 2 * own.velocity},
                               {"MaxVelocityAppl", own.velocity},
                               {"MaxAccelerationSystem", 2 * own.acceleration},
                               {"MaxAccelerationAppl", own.acceleration},
                               {"MaxDecelerationSystem", 2 * own.deceleration},
                               {"MaxDecelerationAppl", own.deceleration},
                               {"MaxJerk", own.jerk}};
        each.push_back(params);
        // One bound serves both ways of changing speed, so it has to be the larger: 4177 for the
        // first axis, which speeds up at 2984 at most.
        bounds.push_back({own.velocity, std::max(own.acceleration, own.deceleration), 0, own.jerk});
    }
    const GroupSetup setup = {.axes = 6,
                              .nLinear = 3,
                              .start = {19.90052475371761, 16.66775453234115, -19.037642971886296, -0.4283013501414049,
                                        0.5651456708736051, 0.9296160451965834},
                              .groupChanges = {{"groupMaxVelocity", 40.017182671188046},
                                               {"groupMaxAcceleration", 2260.2838285205303},
                                               {"groupMaxJerk", 23674.212278011648}},
                              .axisChanges = {{"AxisKind", 0},
                                              {"SWLimitPos", 1e6},
                                              {"PositionMax", 2e6},
                                              {"SWLimitNeg", -1e6},
                                              {"PositionMin", -2e6}},
                              .eachAxisChanges = each};
    const Row way = {-25.951461355960657, 3.726945233693442,  -2.883095059881448,
                     -0.4039601094860378, 0.2259845259042439, 0.48471862490611417};
    GroupModel model(3.0, setup);
    model.setPosition("frame", 1, {-0.7024541454224433, -9.006703492506524, 29.19905981455274, 0, 0, 0}, Pcs);
    model.direct("old", model.from(0.02),
                 {0.48722982638751944, -6.44103584231641, 0.18524051986954504, 0.10369242641858634, 0.16130980232896486,
                  0.06877494012461705},
                 {.system = Pcs});
    model.line("line", model.from(0.312), way,
               {.velocity = 36.92625222581973,
                .acceleration = 1929.843885562331,
                .jerk = 6600.290259400963,
                .system = Pcs,
                .buffer = Aborts,
                .transition = 10,
                .relative = true});
    const std::string product = addReader(model, "Position", Pcs);
    const GroupLog log = model.run();
    expectEachAxisWithinItsOwn(log, bounds);
    const size_t done = log.doneAt("line");
    // Has to end the test here, because kNever is no step whose speed could be read.
    ASSERT_NE(done, kNever) << "the line ends with " << log.codeOf("line");
    EXPECT_EQ(log.speed(done), 0);
    // The line comes in step 312, and the pose it took over at shows one step later. It is
    // relative, so its target is that pose plus its way, in the product's coordinates.
    Row target = log.array(product, 313);
    for (size_t i = 0; i < target.size(); ++i)
        target[i] += way[i];
    EXPECT_TRUE(isAt(log.array(product, done), target));
}

TEST(GroupSetPosition, ATiltedFrameMovesNoAxisWhosePitchIsBeyondAQuarterTurn) {
    // The pitch of 2 lies beyond a quarter turn, 1.57. The same orientation also has angles with a
    // pitch of π - 2 = 1.14, and a frame that went over to those would send the angle axes to
    // another pose.
    const Row pose = {1, 2, 3, 0.5, 2, -4};
    GroupModel model(0.05, {.axes = 6, .nLinear = 3, .start = pose});
    model.line("hold", 1, pose, {.system = Pcs});
    model.setPosition("frame", model.from(0.02), Row(6, 0.0), Pcs);
    const GroupLog log = model.run();
    EXPECT_EQ(log.doneAt("frame"), 20U);
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(neverMoves(log));
}

TEST(GroupSetPosition, UnderATiltedFrameABlendKeepsAnAngleThatHasPassedHalfATurn) {
    GroupModel model(2.2, {.axes = 6, .nLinear = 3, .start = {0, 0, 0, 0, 0.1, 0}});
    model.setPosition("frame", 1, Row(6, 0.0), Pcs);
    model.line("first", 1, {40, 0, 0, 6, 0, 0}, {.system = Pcs});
    model.line("second", 1, {40, 40, 0, 7, 0, 0},
               {.system = Pcs, .buffer = BlendsLow, .transition = CornerDistance, .parameter = 8});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 400));
    // Only near 7, since the start's pitch of 0.1 tilts the frame and the machine's angle differs
    // a little from the product's. An angle that lost a full turn would miss by 6.28.
    EXPECT_NEAR(log.end()[3], 7, 0.1);
}

TEST(GroupSetPosition, RefusesWhatWouldMakeTheAxesJump) {
    // The move lasts 0.32 s, so each request at 0.1 s meets it under way. Moving the product's
    // frame is refused only while the move itself runs in PCS; one in MCS does not depend on it.
    // The other rows fail for their arguments: the system, an array that is too short, or a NaN.
    const struct {
        Row position;
        int system;
        int moveSystem;
        int code;
    } cases[] = {{{1, 1}, Acs, Mcs, -703},   {{1, 1}, Pcs, Pcs, -703}, {{1, 1}, Pcs, Mcs, 0},
                 {{1, 1}, Mcs, Mcs, -105},   {{1}, Pcs, Mcs, -213},    {{1, 1}, 4, Mcs, -700},
                 {{kNaN, 1}, Pcs, Mcs, -700}};
    for (const auto& c : cases) {
        GroupModel model(0.5);
        model.line("move", 1, {5, 0}, {.system = c.moveSystem});
        model.setPosition("set", model.from(0.1), c.position, c.system);
        const GroupLog log = model.run();
        EXPECT_EQ(log["set:5"].back(), c.code) << &c - cases;
        EXPECT_EQ(log["set:4"].back(), c.code != 0);
        EXPECT_TRUE(arrives(log, "move", {5, 0}));
    }
}

// After an ungrouping, for example, there is nothing to set, and Done would be untrue.
TEST(GroupSetPosition, InAcsRefusesAGroupWithoutAxes) {
    GroupModel model(0.1, {.enable = 0});
    model.setPosition("set", model.from(0.01), {1, 1}, Acs);
    const GroupLog log = model.run();
    EXPECT_EQ(log["set:5"].back(), -703);
    EXPECT_EQ(countSet(log["set:1"]), 0U);
}

// The numbers are output indices of the status block, used as they are to read the log. The names
// after Constant count on from 9, so Accelerating is 10 and InPosition 12.
enum Port { Valid = 1, Moving = 3, Standby = 6, Constant = 9, Accelerating, Decelerating, InPosition };

TEST(GroupRead, ShowsTheMotionAndItsTrend) {
    for (const int system : {Acs, Mcs, Pcs}) {
        GroupModel model(1.4);
        model.line("move", model.from(0.01), {30, 40}, {.system = system});
        model.chain("status", "MC_GroupReadStatus", {1});
        // Enabled for the first 0.1 s only. Its last reading was taken during the run-up, so
        // Accelerating stays set to the end while Valid falls.
        model.chain("frozen", "MC_GroupReadStatus", {model.during(0, 0.1)});
        const std::string velocity = addReader(model, "Velocity", system);
        const std::string acceleration = addReader(model, "Acceleration", system);
        addReader(model, "Position", 0);
        const GroupLog log = model.run();
        // The way of 50 takes 50 / 50 + 50 / 200 = 1.25 s from 0.01 s on: the line speeds up until
        // 0.26 s, brakes from 1.01 s and rests from 1.26 s. Each sample lies well inside one
        // phase, and exactly one of the four outputs may be set there.
        const std::pair<size_t, Port> trends[] = {
            {5, InPosition}, {100, Accelerating}, {600, Constant}, {1200, Decelerating}, {1399, InPosition}};
        for (const auto& [k, trend] : trends)
            for (const Port port : {Constant, Accelerating, Decelerating, InPosition})
                EXPECT_EQ(log.output("status", port)[k], port == trend) << system << ' ' << k << ' ' << port;
        EXPECT_EQ(log.output("status", Standby)[5], 1);
        EXPECT_EQ(log.output("status", Moving)[600], 1);
        EXPECT_EQ(log.output("frozen", Accelerating).back(), 1);
        EXPECT_EQ(log.output("frozen", Valid).back(), 0);
        EXPECT_TRUE(isAt(log.array(velocity, 600), {30, 40}));
        // The way points along {0.6, 0.8}, so braking at 200 shows as {-120, -160}.
        EXPECT_TRUE(isAt(log.array(acceleration, 1200), {-120, -160}));
        EXPECT_EQ(log["Position0:4"].back(), -700);
    }
}

// A group may run before its axes: once they have run in the step, they put out the sample that it wrote for it, and
// so do the readers of every system. The frame places the product at (5, -3).
TEST(GroupRead, ShowsWhatTheAxesPutOutInEitherBlockOrder) {
    for (const bool groupFirst : {false, true}) {
        GroupModel model(0.8, {.groupFirst = groupFirst});
        model.setPosition("frame", 1, {5, -3}, Pcs);
        // The frame calls the start {5, -3}, so this target lies {30, 40} away from it and the
        // product's reading is the axes' position plus {5, -3} throughout.
        model.line("move", model.from(0.01), {35, 37}, {.system = Pcs});
        const std::string axes = addReader(model, "Position", Acs);
        const std::string machine = addReader(model, "Position", Mcs);
        const std::string product = addReader(model, "Position", Pcs);
        const std::string velocity = addReader(model, "Velocity", Mcs);
        const GroupLog log = model.run();
        for (size_t k = 5; k < log.size(); ++k) {
            SCOPED_TRACE(testing::Message() << (groupFirst ? "group first, step " : "axes first, step ") << k);
            const Row shown = log.position(k);
            ASSERT_TRUE(isAt(log.array(axes, k), shown, 1e-12));
            ASSERT_TRUE(isAt(log.array(machine, k), shown, 1e-12));
            ASSERT_TRUE(isAt(log.array(product, k), {shown[0] + 5, shown[1] - 3}, 1e-9));
            ASSERT_TRUE(isAt(log.array(velocity, k), log.velocity(k), 1e-12));
        }
    }
}

// The move ends a fifth of a step after step 1351, in which its speed is below the tolerance.
TEST(GroupRead, AnAccelerationAtRestIsAccelerating) {
    for (const int system : {Acs, Mcs, Pcs}) {
        GroupModel model(1.4);
        // The end falls between two steps because the line lasts 50.01 / 50 + 50 / 200 + 200 /
        // 2000 = 1.3502 s.
        model.line("move", 1, {50.01, 0}, {.jerk = 2000, .system = system});
        model.chain("status", "MC_GroupReadStatus", {1});
        const GroupLog log = model.run();
        // The search starts at step 1000 to pass over the run-up, which is over after 0.35 s.
        EXPECT_EQ(firstSet(log.output("status", Accelerating), 1000), 1351U) << system;
        EXPECT_EQ(log.output("status", Decelerating)[1351], 0) << system;
    }
}

}  // namespace
}  // namespace qor::test
