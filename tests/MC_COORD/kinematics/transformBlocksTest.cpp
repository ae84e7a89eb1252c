// The transform blocks on a group: attaching, and moving through each geometry.
#include "tests/MC_COORD/group/checks.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"

namespace qor::test {
namespace {

// Simulates a group of axes with a transform block chained to it and checks the logged axes, pose
// and outputs. Most tests call equipped(), which raises Execute of "kin" at 0.01, then add moves
// from 0.02 on; run() plays the whole schedule and returns the log the checks read. Expected poses
// and torques come from kin::transform, called directly with the same parameter list the block
// gets, so block and geometry must agree. A parameter changed during a run therefore has to be
// changed in the Machine as well before a pose is computed from it.
enum Port { Done = 1, Busy, Error, ErrorID };

constexpr double kAttachTime = 0.01;
// Later than kAttachTime, so that the transform is in place when a move starts. The gap also
// leaves room for the parameter changes at 0.015, which must act before the first motion.
constexpr double kMoveTime = 0.02;
constexpr double kAxisRounding = 5e-4;  // an axis puts out a smaller velocity as 0

// Names follow the index, p0, p1 and so on, so setParam on "p1" changes what machine.parameters[1]
// holds.
Params paramsOf(const Machine& machine) {
    Params params;
    for (const double value : machine.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    return params;
}

// The group is enabled under the identity, and gets its transform "kin" later.
GroupModel equipped(const Machine& machine, double stop, double secondEdge = 100) {
    GroupModel model(stop, {.axes = static_cast<int>(machine.axes.size()),
                            .nLinear = 3,
                            .start = machine.axes,
                            .axisChanges = {{"MaxTorque", 0}}});
    // Execute rises at kAttachTime, drops one step before secondEdge and rises again there,
    // because a second rising edge needs a low step first. The default of 100 lies beyond the end
    // of every run here, so Execute then simply stays high.
    model.chain("kin", machine.block, {model.steps({kAttachTime, secondEdge - kStep, secondEdge}, {1, 0, 1})},
                paramsOf(machine));
    return model;
}

// Four blocks of values, from the geometry itself.
Row converted(const Machine& machine, KinRequest request, Row values) {
    const int n = machine.model->n;
    kin::Memory memory;
    Row result(4 * n);
    // A bare position of n values is padded with zeros to three blocks, the length handed to the
    // transform. The result has a fourth block, starting at 3 * n, which the torque check reads.
    values.resize(3 * n);
    // Both calls share one memory, so the requested conversion follows one made at the machine's
    // starting axes. The second call then writes to the same result.
    kin::transform(*machine.model, machine.parameters, memory, MCC_KIN_A2M_POS, n, n, machine.axes.data(),
                   result.data());
    kin::transform(*machine.model, machine.parameters, memory, request, n, n, values.data(), result.data());
    return result;
}

Row poseOf(const Machine& machine, const Row& axes) {
    Row pose = converted(machine, MCC_KIN_A2M_POS, axes);
    pose.resize(axes.size());
    return pose;
}

Row nudged(const Machine& machine) {
    Row axes = machine.axes;
    // Even and odd axes move by different amounts, 1.4 and 2.6, or 0.035 and 0.065 on the boom, so
    // that the axes don't all travel equally.
    for (size_t i = 0; i < axes.size(); ++i)
        axes[i] += (machine.model == &kin::kTeleBoom ? 0.05 : 2) * (i % 2 == 0 ? 0.7 : 1.3);
    return axes;
}

void expectDerivativeOf(const Column& values, const Column& derivative, double share, double slack) {
    // The central difference reads one sample on each side, so the range stops before the last
    // one. The slack is absolute and keeps the limit above zero even where the derivative is zero
    // throughout.
    const double miss = largestOf(25, values.size() - 1, [&](size_t k) {
        return std::abs((values[k + 1] - values[k - 1]) / (2 * kStep) - derivative[k]);
    });
    EXPECT_LE(miss, share * largestMagnitude(derivative) + slack);
}

TEST(TransformBlocks, AxesAndMachineCoordinatesAgreeAlongLinesInBothSystems) {
    for (const Machine& machine : allMachines()) {
        SCOPED_TRACE(nameOf(machine));
        const How gently = {.velocity = 20, .acceleration = 30, .jerk = 100};
        How inAcs = gently;
        inAcs.system = Acs;
        GroupModel model = equipped(machine, 3.5);
        model.line("out", model.from(kMoveTime), poseOf(machine, nudged(machine)), gently);
        model.line("back", model.from(kMoveTime), machine.axes, inAcs);
        const GroupLog log = model.run();

        EXPECT_TRUE(arrives(log, "out", nudged(machine)));
        EXPECT_TRUE(arrives(log, "back", machine.axes));
        // Exact equality: attaching the transform must not move an axis at all.
        EXPECT_EQ(log.position(log.stepAt(kMoveTime)), machine.axes);
        const auto misfit = [&](size_t k) {
            return distance(log.array("group:1", k), poseOf(machine, log.position(k)));
        };
        EXPECT_LT(largestOf(log.stepAt(kAttachTime) + 1, log.size(), misfit), 1e-6);
        EXPECT_FALSE(log.asserted() || log.printed("diff")) << log.console;

        // Half the steps until "out" is done, a point at which the axes are under way and the
        // torque depends on more than the pose.
        const size_t midway = log.doneAt("out") / 2;
        const Row forces = converted(machine, MCC_KIN_M2A_ACC, log.array("group:1", midway));
        for (size_t i = 0; i < log.axes.size(); ++i) {
            expectDerivativeOf(log.axes[i].position, log.axes[i].velocity, 1e-3, kAxisRounding);
            // A velocity put out as 0 is wrong by up to kAxisRounding, and the difference quotient
            // divides that by 2 * kStep, so the slack grows by the same factor.
            expectDerivativeOf(log.axes[i].velocity, log.axes[i].acceleration, 2e-2, kAxisRounding / (2 * kStep));
            EXPECT_NEAR(log.axes[i].torque[midway], forces[3 * log.axes.size() + i], 1e-6);
        }
    }
}

// A straight wrist is a target like any other. Out of it, only the axes can move, as from every singular pose.
TEST(TransformBlocks, ADirectMoveTakesTheArmIntoAStraightWristAndTheAxesTakeItOut) {
    const Machine machine = arm();
    // With the fifth axis at 0 the fourth and sixth turn about the same line, and only their sum
    // fixes the pose. 70 - 20 and 30 + 20 both give 50, which is why the arm may arrive at 30 and
    // 20 below.
    const Row straight = poseOf(machine, {35, 60, 10, 70, 0, -20});
    for (const int system : {Mcs, Pcs}) {
        GroupModel model = equipped(machine, 1.5);
        model.direct("in", model.from(kMoveTime), straight, {.system = system});
        model.direct("out", model.from(0.5), poseOf(machine, machine.axes), {.system = system});
        model.line("away", model.from(0.6), machine.axes, {.system = Acs});
        const GroupLog log = model.run();
        EXPECT_TRUE(arrives(log, "in", {35, 60, 10, 30, 0, 20}));
        EXPECT_TRUE(isAt(log.array("group:1", log.doneAt("in")), straight));
        EXPECT_TRUE(failsWith(log, "out", kErrNotReachable));
        EXPECT_TRUE(isAt(log.position(log.stepAt(0.6)), {35, 60, 10, 30, 0, 20}));
        EXPECT_TRUE(arrives(log, "away", machine.axes));
        EXPECT_TRUE(runsSmoothly(log, 4000));
    }
}

TEST(TransformBlocks, AMoveThatTheGeometryRefusesMovesNothingAndAnAxisMoveStillRuns) {
    Machine noTool = teleBoom();
    noTool.parameters[1] = 0;
    Machine slackCables = cableAbove();
    slackCables.axes = {1, 1, 1};
    // The code depends on the geometry as well as the target: {0, 500} gives -103 on the planar
    // arm and -702 on the five-bar. In other cases the parameters or starting axes are what was
    // altered.
    const struct {
        Machine machine;
        Row target;
        int code;
    } cases[] = {
        {planarArm(), {0, 500}, -103},
        {planarArm({5, 20, 0, -30}), {-50, 150}, -702},
        {fiveBar(), {0, 500}, -702},
        {noTool, {50, 50, 50}, -106},
        {teleBoom({0.4, 0.7, 120}), {50, 50, 50}, -700},
        {slackCables, {30, 30, 60}, -702},
    };
    for (const auto& [machine, target, code] : cases) {
        SCOPED_TRACE(nameOf(machine));
        GroupModel model = equipped(machine, 0.6);
        model.direct("refused", model.from(kMoveTime), target);
        model.line("axes", model.from(0.1), nudged(machine), {.system = Acs});
        const GroupLog log = model.run();
        // The attach itself succeeds in every case; the refusal comes only with the move that
        // needs the geometry.
        EXPECT_EQ(log.output("kin", Done).back(), 1);
        EXPECT_TRUE(failsWith(log, "refused", code));
        EXPECT_EQ(log.position(log.stepAt(0.1)), machine.axes);
        EXPECT_TRUE(arrives(log, "axes", nudged(machine)));
    }
}

TEST(TransformBlocks, MachineCoordinatesComeBackOnceTheCablesMeet) {
    Machine machine = cableAbove();
    machine.axes = {50, 50, 50};
    GroupModel model = equipped(machine, 2.5);
    model.line("tighten", model.from(kMoveTime), cableAbove().axes, {.velocity = 100, .system = Acs});
    // Commanded at the same time as "tighten", while the axes still stand at 50, 50, 50, yet it
    // has to end at the axes its pose was computed from.
    model.line("move", model.from(kMoveTime), poseOf(machine, {82, 96, 84}));
    const GroupLog log = model.run();
    EXPECT_TRUE(arrives(log, "move", {82, 96, 84}));
    EXPECT_TRUE(runsSmoothly(log));
}

TEST(TransformBlocks, ARefusedAttachLeavesTheInstalledTransformAlone) {
    const Machine machine = arm();
    const Row target = poseOf(machine, nudged(machine));
    // Without an intruder, time is the second rising edge of "kin" itself. With one, "kin" keeps
    // its single edge and the other block executes at time. A null intruder with time 100 has no
    // second attach within the run, which gives the undisturbed reference.
    const auto run = [&](const How& how, double time, const Machine* intruder) {
        GroupModel model = equipped(machine, 1, intruder ? 100 : time);
        model.line("move", model.from(kMoveTime), how.superimposed ? Row{3, 2, 1} : target, how);
        model.line("back", model.from(0.7), poseOf(machine, machine.axes));
        if (intruder)
            model.chain("intruder", intruder->block, {model.from(time)}, paramsOf(*intruder));
        return model.run();
    };
    Machine noLiftTilt = planarArm();
    Machine noCable = cableAbove();
    noLiftTilt.parameters[0] = noCable.parameters[0] = 3;
    const Machine other = fiveBar();
    // At 0.1 the first move has been commanded; 0.65 lies between the commands at 0.02 and 0.7.
    // The two machines with a bad first parameter are tried at 0.65 and report their own codes,
    // -700 and -106, instead of -703.
    const struct {
        How how;
        double time;
        const Machine* intruder;  // null: a second Execute of the installed block
        int code;
    } cases[] = {
        {{}, 0.65, &noLiftTilt, -700},
        {{}, 0.65, &noCable, -106},
        {{}, 0.1, &other, -703},
        {{}, 0.1, nullptr, -703},
        {{.system = Pcs}, 0.65, &other, -703},
        {{.superimposed = true}, 0.1, &other, -703},
    };
    for (const auto& [how, time, intruder, code] : cases) {
        const GroupLog log = run(how, time, intruder);
        const GroupLog undisturbed = run(how, 100, nullptr);
        const std::string block = intruder ? "intruder" : "kin";
        EXPECT_EQ(firstSet(log.output(block, Error)), log.stepAt(time));
        EXPECT_EQ(log.output(block, ErrorID).back(), code);
        // Compared sample by sample without tolerance. This includes "back", commanded at 0.7
        // after each refusal, so the installed transform must still convert its target as before.
        for (size_t i = 0; i < log.axes.size(); ++i)
            EXPECT_EQ(log.axes[i].position, undisturbed.axes[i].position);
    }
}

TEST(TransformBlocks, AChangedParameterActsAtTheNextCall) {
    Machine machine = cableAbove();
    GroupModel model = equipped(machine, 0.6);
    model.setParam(0.015, "kin", "p1", "105");
    // An axis target does not depend on the parameter, so the axes end in the same place either
    // way and only the pose shows whether 105 was taken up.
    model.line("move", model.from(kMoveTime), nudged(machine), {.system = Acs});
    const GroupLog log = model.run();
    // Changed only now, since the block had to start with the old value while the expected pose
    // needs the new one.
    machine.parameters[1] = 105;
    EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), poseOf(machine, nudged(machine))));
}

TEST(TransformBlocks, AGeometryThatChangesAtRestGivesANewPoseAndNoJump) {
    for (const double anchor : {100, -1}) {
        Machine machine = cableAbove();
        machine.parameters[1] = anchor;
        GroupModel model = equipped(machine, 0.6);
        model.setParam(0.015, "kin", "p1", "105");
        // Set after equipped() has copied the old anchor into the block's parameters and before
        // poseOf() computes the target, which has to belong to the new geometry.
        machine.parameters[1] = 105;
        model.line("move", model.from(kMoveTime), poseOf(machine, nudged(machine)));
        const GroupLog log = model.run();
        EXPECT_TRUE(arrives(log, "move", nudged(machine))) << anchor;
        EXPECT_TRUE(runsSmoothly(log, 1000)) << anchor;
    }
}

TEST(TransformBlocks, OutputsFollowExecute) {
    GroupModel model(0.005, {.axes = 3});
    // The 2 checks that any nonzero value counts as set: Done answers it with 1, while Error of
    // the unattached block repeats the 2.
    const std::string execute = model.sequence({0, 2, 2, 0, 1, 0});
    model.chain("kin", cableAbove().block, {execute}, paramsOf(cableAbove()));
    // Wired to an axis signal instead of the group's chain, so it fails whenever Execute is set.
    // Its ErrorID is -720 in all six steps, even those where Execute is 0.
    model.add("alone", arm().block, {"axis0:0", execute}, paramsOf(arm()));
    const GroupLog log = model.run();
    EXPECT_EQ(log.output("kin", Done), (Column{0, 1, 1, 0, 1, 0}));
    EXPECT_EQ(countSet(log.output("kin", Busy)) + countSet(log.output("kin", Error)), 0U);
    EXPECT_EQ(log.output("alone", Error), log[execute]);
    EXPECT_EQ(log.output("alone", ErrorID), Column(6, -720));
}

}  // namespace
}  // namespace qor::test
