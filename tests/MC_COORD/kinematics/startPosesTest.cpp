// Motions in machine coordinates from random poses of every geometry, singular ones among them.
//
// Whether a pose is singular is told here without the inverse that is judged: from the forward transform, whose
// Jacobian is taken by differences. From a regular pose a short line runs to its end with sound axes; from a singular
// one it is refused with -702, and no axis moves at all.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "tests/MC_COORD/group/checks.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"

namespace qor::test {
namespace {

constexpr double kAttachTime = 0.01;
constexpr double kMoveTime = 0.02;
constexpr int kPosesPerMachine = 8;
constexpr double kPi = std::numbers::pi;

Params paramsOf(const Machine& machine) {
    Params params;
    for (const double value : machine.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    return params;
}

Row forward(const Machine& machine, const Row& axes, int* code = nullptr) {
    const int n = machine.model->n;
    kin::Memory memory;
    Row pose(4 * n);
    const int result =
        kin::transform(*machine.model, machine.parameters, memory, MCC_KIN_A2M_POS, n, n, axes.data(), pose.data());
    if (code)
        *code = result;
    pose.resize(n);
    return pose;
}

// How far a machine is moved, and how its axes are spread, in the units of each coordinate.
struct Spread {
    Row axes;     // around the machine's own pose
    Row machine;  // of a line's offset
};

Spread spreadOf(const Machine& machine);

// 1 / (|J| |J^-1|) of the forward Jacobian, in the units of the spreads: about 1 for a well-conditioned machine, 0
// where the axes lose a direction of the machine.
double regularity(const Machine& machine, const Row& axes) {
    const int n = machine.model->n;
    const Spread spread = spreadOf(machine);
    constexpr double kDelta = 1e-6;
    std::vector<double> jacobian(static_cast<size_t>(n * n));
    std::vector<double> inverse(static_cast<size_t>(n * n));
    double norm = 0;
    for (int j = 0; j < n; ++j) {
        Row ahead = axes;
        Row behind = axes;
        ahead[j] += kDelta * spread.axes[j];
        behind[j] -= kDelta * spread.axes[j];
        const Row after = forward(machine, ahead);
        const Row before = forward(machine, behind);
        for (int i = 0; i < n; ++i) {
            jacobian[i * n + j] = (after[i] - before[i]) / (2 * kDelta * spread.machine[i]);
            norm += jacobian[i * n + j] * jacobian[i * n + j];
            inverse[i * n + j] = i == j ? 1 : 0;
        }
    }
    // Gauss-Jordan elimination with partial pivoting.
    for (int column = 0; column < n; ++column) {
        int pivot = column;
        for (int row = column + 1; row < n; ++row)
            if (std::abs(jacobian[row * n + column]) > std::abs(jacobian[pivot * n + column]))
                pivot = row;
        for (int k = 0; k < n; ++k) {
            std::swap(jacobian[column * n + k], jacobian[pivot * n + k]);
            std::swap(inverse[column * n + k], inverse[pivot * n + k]);
        }
        const double divisor = jacobian[column * n + column];
        if (divisor == 0)
            return 0;
        for (int k = 0; k < n; ++k) {
            jacobian[column * n + k] /= divisor;
            inverse[column * n + k] /= divisor;
        }
        for (int row = 0; row < n; ++row) {
            const double factor = row == column ? 0 : jacobian[row * n + column];
            for (int k = 0; k < n; ++k) {
                jacobian[row * n + k] -= factor * jacobian[column * n + k];
                inverse[row * n + k] -= factor * inverse[column * n + k];
            }
        }
    }
    double inverseNorm = 0;
    for (const double value : inverse)
        inverseNorm += value * value;
    return 1 / std::sqrt(norm * inverseNorm);
}

Spread spreadOf(const Machine& machine) {
    const kin::Model* model = machine.model;
    if (model == &kin::kPlanarArm)
        return {{20, 40, 40, 40}, {3, 3, 3, 3}};
    if (model == &kin::kTiltPlatform)
        return {{10, 10, 10}, {2, 2, 2}};
    if (model == &kin::kTeleBoom)
        return {{1, 0.3, 30, 0.5}, {2, 2, 2, 0.02}};
    if (model == &kin::kArm)
        return {{40, 30, 30, 40, 40, 40}, {5, 5, 5, 3, 3, 3}};
    if (model == &kin::kFiveBar)
        return {{10, 10, 5, 40}, {2, 2, 2, 3}};
    return {{10, 10, 10}, {3, 3, 3}};
}

// The same pose, or one next to it, in which the machine is singular; nothing for a geometry without such poses
// that its axes can stand in. `choice` picks one kind of singularity.
std::optional<Row> singularNear(const Machine& machine, const Row& axes, unsigned choice) {
    Row singular = axes;
    const kin::Model* model = machine.model;
    if (model == &kin::kPlanarArm) {
        singular[2] = choice % 2 == 0 ? 0 : 180;  // stretched or folded
    } else if (model == &kin::kTeleBoom) {
        singular[2] = 0;  // no telescope
    } else if (model == &kin::kArm) {
        const double kinds[][2] = {{4, 0}, {4, 180}, {2, 90}, {2, -90}};  // wrist straight or folded, elbow in line
        singular[static_cast<size_t>(kinds[choice % 4][0])] = kinds[choice % 4][1];
    } else if (model == &kin::kFiveBar) {
        // Proximal arm 0 and its distal arm in line: the joint lies at their whole length from motor 0.
        const double tool = axes[3] * std::numbers::pi / 180;
        const Row regular = forward(machine, axes);
        const double halfBase = machine.parameters[0] / 2;
        const double joint = std::atan2(regular[1] - machine.parameters[3] * std::sin(tool),
                                        regular[0] - machine.parameters[3] * std::cos(tool) + halfBase);
        const double arm = joint + (static_cast<double>(choice % 11) - 5) * std::numbers::pi / 180;
        const double reach = (machine.parameters[1] + machine.parameters[2]) * (1 - 1e-15);
        const Row pose{-halfBase + reach * std::cos(arm) + machine.parameters[3] * std::cos(tool),
                       reach * std::sin(arm) + machine.parameters[3] * std::sin(tool), axes[2], axes[3]};
        kin::Memory memory;
        std::copy(axes.begin(), axes.end(), memory.axes.begin());
        Row out(16);
        if (kin::transform(*model, machine.parameters, memory, MCC_KIN_M2A_POS, 4, 4, pose.data(), out.data()))
            return std::nullopt;
        singular.assign(out.begin(), out.begin() + 4);
        // Where the branches that the axes give the joint differ from the inverse's, the machine stands elsewhere.
        if (distance(forward(machine, singular), pose) > 1e-6)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return singular;
}

struct Start {
    Row axes;
    Row target;  // in MCS
    How how;
};

GroupLog runFrom(const Machine& machine, const Start& start, double duration = 1.5) {
    GroupModel model(duration, {.axes = static_cast<int>(start.axes.size()),
                                .nLinear = 3,
                                .start = start.axes,
                                .axisChanges = {{"MaxTorque", 0}}});
    model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
    model.line("move", model.from(kMoveTime), start.target, start.how);
    return model.run();
}

Start randomStart(const Machine& machine, const Row& axes, std::mt19937& random) {
    std::uniform_real_distribution<double> any(-1, 1);
    const Spread spread = spreadOf(machine);
    Row target = forward(machine, axes);
    for (size_t i = 0; i < target.size(); ++i)
        target[i] += spread.machine[i] * any(random);
    const How how = {.velocity = 10 + 15 * std::abs(any(random)),
                     .acceleration = 50 + 50 * std::abs(any(random)),
                     .jerk = any(random) > 0 ? 2000.0 : 0.0,
                     .system = any(random) > 0 ? Mcs : Pcs};
    return {axes, target, how};
}

std::string described(Machine machine, const Start& start) {
    machine.axes = start.axes;
    return nameOf(machine) + " to" + testing::PrintToString(start.target) +
           (start.how.system == Pcs ? " in PCS" : " in MCS");
}

TEST(StartPoses, NoMotionInMachineCoordinatesStartsFromASingularPoseAndEveryOtherRuns) {
    std::mt19937 random(16);
    std::uniform_real_distribution<double> any(-1, 1);
    int regular = 0;
    int singular = 0;
    for (const Machine& machine : allMachines()) {
        const Spread spread = spreadOf(machine);
        for (int pose = 0; pose < kPosesPerMachine; ++pose) {
            Row axes = machine.axes;
            for (size_t i = 0; i < axes.size(); ++i)
                axes[i] += spread.axes[i] * any(random);
            int code = kOk;
            forward(machine, axes, &code);
            if (isError(code) || regularity(machine, axes) < 0.02)
                continue;

            const Start start = randomStart(machine, axes, random);
            SCOPED_TRACE(described(machine, start));
            const GroupLog log = runFrom(machine, start);
            ++regular;
            EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
            EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), start.target, 1e-6));
            EXPECT_TRUE(runsSmoothly(log, 4000));

            const std::optional<Row> singularAxes = singularNear(machine, axes, static_cast<unsigned>(pose));
            if (!singularAxes)
                continue;
            ASSERT_LT(regularity(machine, *singularAxes), 1e-5);
            const Start fromSingular = randomStart(machine, *singularAxes, random);
            SCOPED_TRACE(described(machine, fromSingular));
            const GroupLog refused = runFrom(machine, fromSingular);
            ++singular;
            EXPECT_TRUE(failsWith(refused, "move", kErrNotReachable));
            for (size_t k = 0; k < refused.size(); ++k)
                ASSERT_EQ(refused.position(k), fromSingular.axes) << k;
            EXPECT_EQ(firstEqual(refused.groupState(), GroupErrorStop), kNever);
        }
    }
    // The draw must leave enough of both kinds to judge.
    EXPECT_GT(regular, 60);
    EXPECT_GT(singular, 30);
}

// A hair from a singular pose a small way of the tool is a long way of a joint. A line from there runs within every
// axis's limits, slower where its joints need it, or it is refused where it stands; it never error-stops the group, and
// never does a joint leap where its velocity and acceleration do not say.
TEST(StartPoses, ALineFromAHairBesideASingularPoseKeepsEveryJointWithinItsLimits) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> any(-1, 1);
    std::uniform_real_distribution<double> decades(-9, 0);
    int ran = 0;
    int refused = 0;
    int slowed = 0;
    for (const Machine& machine : allMachines()) {
        for (int pose = 0; pose < 2 * kPosesPerMachine; ++pose) {
            const std::optional<Row> singular = singularNear(machine, machine.axes, static_cast<unsigned>(pose));
            if (!singular)
                continue;
            Row axes = *singular;
            for (size_t i = 0; i < axes.size(); ++i)
                if (axes[i] != machine.axes[i])
                    axes[i] += (any(random) > 0 ? 1 : -1) * std::pow(10.0, decades(random));
            int code = kOk;
            forward(machine, axes, &code);
            if (isError(code))
                continue;
            const Start start = randomStart(machine, axes, random);
            SCOPED_TRACE(described(machine, start));
            const GroupLog log = runFrom(machine, start);
            EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
            for (const Motion& axis : log.axes)
                EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
            // A line that leaves the arm's reach is refused as a whole, and the transform reports the pose beyond it.
            if (log.doneAt("move") != kNever) {
                ++ran;
                EXPECT_FALSE(log.asserted()) << log.console;
                EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), start.target, 1e-6));
            } else if (log.codeOf("move") == kOk) {
                ++slowed;
                EXPECT_FALSE(log.asserted()) << log.console;
            } else {
                ++refused;
                EXPECT_TRUE(failsWith(log, "move", kErrNotReachable) || failsWith(log, "move", kErrInvalidValue));
                for (size_t k = 0; k < log.size(); ++k)
                    ASSERT_EQ(log.position(k), start.axes) << k;
            }
        }
    }
    EXPECT_GT(ran, 5);
    EXPECT_GT(slowed, 5);
    EXPECT_GT(refused, 5);
}

// A line within the group's limits that passes a hair from a singular pose asks a joint far beyond its own there: the
// arm's forearm and tool roll beside a nearly straight wrist, the boom's slew beside its tool a tenth from the slewing
// axis. It runs to its target at a pace that every joint bears, and never error-stops the group. So does a line from a
// thousandth and a ten-thousandth of a degree beside the stretched elbow, whose stretch comes down by only part of
// each try's measure, so that the tries have to settle faster than that.
TEST(StartPoses, ALinePastASingularPoseRunsAtAPaceThatEveryJointBears) {
    Machine boom = teleBoom({3.1365926952558354, -0.035348411151368664, 304.1800248950869, 0.13534841115136864});
    boom.parameters = {1, 20, 10, 1, 0, 0.1};
    const std::tuple<Machine, Row> cases[] = {
        {arm({20, 50, 25, 30, 1, 40}), {5, 3, 0, 0, 0, 0}},
        {arm({20, 50, 25, 30, 0.05, 40}), {5, 3, 0, 0, 0, 0}},
        {boom, {40, 0, 0, 0}},
        {arm({-45.049, 116.315, 90.001, 129.700, -32.237, -50.778}), {1.9, -2.2, 0.69, 0, 0, 0}},
        {arm({-45.049, 116.315, 89.999, 129.700, -32.237, -50.778}), {1.9, -2.2, 0.69, 0, 0, 0}},
        {arm({-45.049, 116.315, 90.0001, 129.700, -32.237, -50.778}), {1.9, -2.2, 0.69, 0, 0, 0}},
    };
    for (const auto& [machine, offset] : cases) {
        Row target = forward(machine, machine.axes);
        for (size_t i = 0; i < target.size(); ++i)
            target[i] += offset[i];
        const Start start = {machine.axes, target, {.velocity = 20, .acceleration = 200, .system = Mcs}};
        SCOPED_TRACE(described(machine, start));
        const GroupLog log = runFrom(machine, start, 8);
        EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), start.target, 1e-6));
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever);
        for (const Motion& axis : log.axes)
            EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
    }
}

// A line that passes a few hundredths of a degree from the arm's straight wrist turns the forearm and the tool roll by
// half a turn within a few millimetres, and only there does it ask a joint beyond its own limits. It slows for that
// passage alone and keeps its own pace elsewhere. At the joints' 400 degrees/s and 4000 degrees/s² half a turn takes
// about 0.55 s, and each line alone takes 0.25 to 0.9 s; graded paces leave a passage up to a few times as slow as it
// needs, so 5 s is ample, where a line slowed as a whole takes 13 to 65 s. Every joint keeps its limits throughout.
TEST(StartPoses, ALinePassingBesideTheStraightWristSlowsOnlyWhereItsJointsNeedIt) {
    constexpr double kJointVelocity = 400;
    constexpr double kJointAcceleration = 4000;
    constexpr double kJointJerk = 40000;
    constexpr double kBound = 5;
    Machine longArm = arm();
    longArm.parameters = {400, 450, 420, 100, 360, 360};
    struct Case {
        Machine machine;
        Row axes;
        Row target;  // in MCS
        How how;
    };
    const Case cases[] = {
        {arm(),
         {50.959345918162569, 71.424412927025557, 31.876428598598231, 168.05699807362416, 3.1527764098426592,
          -93.548832928449784},
         {83.305070745178696, 98.545493481109133, 152.96815271375215, -47.213062643883212, -16.786066822155703,
          -88.238498705124698},
         {.velocity = 27.8144, .acceleration = 470.168, .jerk = 5000}},
        {arm(),
         {29.423416161630069, 72.660863091967371, 26.530411878382672, -56.017510383568094, 0.96408929456760495,
          67.372867086839619},
         {118.19163282151729, 70.88108685361783, 154.93375407130358, -111.32031191178908, -83.542943953680791,
          -54.021209728172771},
         {.velocity = 80.3182, .acceleration = 232.386, .jerk = 5000, .system = Pcs}},
        {arm(),
         {36.435922106592514, 61.625602781643877, 13.520169408515185, -58.534145432154347, -2.4051630754626383,
          86.784858486979061},
         {130.54266901850778, 82.877517598028092, 94.785449312890606, -30.930205082590078, -64.778661982717793,
          -135.39242052821177},
         {.velocity = 49.0893, .acceleration = 502.157, .system = Pcs}},
        {arm(),
         {36.821375190772464, 62.448810719291167, 28.900514400234425, 103.03834079415577, -1.0644025012333345,
          -33.578912329553788},
         {123.48740472300376, 99.096818633497051, 130.9983211563879, -58.597200131486254, -22.843224250382672,
          -98.114051460215805},
         {.velocity = 32.1806, .acceleration = 745.306, .jerk = 20000, .system = Pcs}},
        {longArm,
         {52.024314052739768, 44.015114039297593, 18.761119999490496, 158.35363213323117, 2.4537830481235483,
          -195.54221352375663},
         {487.44778994992805, 581.50072219096057, 450.94205876734446, 108.46568361078974, -43.535437628671104,
          132.7863747566077},
         {.velocity = 53.0175, .acceleration = 699.504}},
        {longArm,
         {2.2754674759787479, 73.638653084852109, 33.50845051783611, -85.191876294966278, 1.3620872596207303,
          23.56623763110877},
         {635.99576324547581, 54.008606104833184, 982.06562264380705, 102.64308729591571, -26.593813260158694,
          70.625321435370196},
         {.velocity = 88.6842, .acceleration = 736.932, .jerk = 20000, .system = Pcs}},
    };
    for (const Case& line : cases) {
        SCOPED_TRACE(described(line.machine, {line.axes, line.target, line.how}));
        const double jointJerk = line.how.jerk > 0 ? kJointJerk : 0;
        Params axes = axesBearing(kJointVelocity, kJointAcceleration, jointJerk);
        axes.push_back({"MaxTorque", 0});
        GroupModel model(kMoveTime + kBound + 0.5,
                         {.axes = 6,
                          .nLinear = 3,
                          .start = line.axes,
                          .groupChanges = {{"groupMaxVelocity", 500}, {"groupMaxAcceleration", 5000}},
                          .axisChanges = axes});
        model.chain("kin", line.machine.block, {model.from(kAttachTime)}, paramsOf(line.machine));
        model.line("move", model.from(kMoveTime), line.target, line.how);
        const GroupLog log = model.run();
        const size_t done = log.doneAt("move");
        ASSERT_NE(done, kNever) << "not Done within " << kBound << " s, code " << log.codeOf("move") << log.console;
        EXPECT_LT(static_cast<double>(done) * kStep - kMoveTime, kBound);
        EXPECT_TRUE(isAt(log.position(done), log.position(log.size() - 1), 0));
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), line.target, 1e-6));
        EXPECT_TRUE(runsSmoothly(log, {.velocity = kJointVelocity,
                                       .acceleration = kJointAcceleration,
                                       .jerk = jointJerk,
                                       .velocityTolerance = 5e-4}));
    }
}

// The arm with the longer links of the tables beside its wrist. Its joints keep 400 degrees/s and 4000 degrees/s² (and
// a MaxJerk where one is given) of twice as much that the machine itself bears, at the group's step of 2 ms.
constexpr double kWristJointVelocity = 400;
constexpr double kWristJointAcceleration = 4000;
constexpr double kWristJointJerk = 40000;
constexpr double kWristGroupStep = 0.002;

Machine armWithLongLinks() {
    Machine machine = arm();
    machine.parameters = {400, 450, 420, 100, 360, 360};
    return machine;
}

constexpr double kWristGroupAcceleration = 5000;

GroupModel modelBesideTheWrist(const Machine& machine, double stop, const Row& start, double jointJerk) {
    const Params axes = {{"MaxVelocitySystem", 2 * kWristJointVelocity},
                         {"MaxVelocityAppl", kWristJointVelocity},
                         {"MaxAccelerationSystem", 2 * kWristJointAcceleration},
                         {"MaxAccelerationAppl", kWristJointAcceleration},
                         {"MaxDecelerationSystem", 2 * kWristJointAcceleration},
                         {"MaxDecelerationAppl", kWristJointAcceleration},
                         {"MaxJerk", jointJerk},
                         {"MaxTorque", 0}};
    GroupModel model(stop,
                     {.axes = 6,
                      .nLinear = 3,
                      .start = start,
                      .groupChanges = {{"groupMaxVelocity", 500}, {"groupMaxAcceleration", kWristGroupAcceleration}},
                      .axisChanges = axes},
                     kWristGroupStep);
    model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
    return model;
}

// Every joint of a run beside the wrist within its limits, by its differenced positions.
testing::AssertionResult keepsTheWristJoints(const GroupLog& log, double jointJerk) {
    return runsSmoothly(log, {.velocity = kWristJointVelocity,
                              .acceleration = kWristJointAcceleration,
                              .jerk = jointJerk,
                              .velocityTolerance = 5e-4});
}

// Lines of the long arm beside its nearly straight wrist, with joints that bear 400 and 4000 (and 40000 under a jerk
// limit), at the group's step of 2 ms.
struct BesideTheWrist {
    Row axes;
    Row offset;  // relative, in the system of `how`
    How how;
    Row nextOffset;  // none, or counted from the first one's target (from where it takes over where it aborts)
    How next;
    double nextAfter;  // s
    double bound;      // s, to the last line's Done
};

void runBesideTheWrist(const BesideTheWrist& lines) {
    const Machine machine = armWithLongLinks();
    SCOPED_TRACE(described(machine, {lines.axes, lines.offset, lines.how}));
    const double jointJerk = lines.how.jerk > 0 ? kWristJointJerk : 0;
    GroupModel model = modelBesideTheWrist(machine, kMoveTime + lines.bound + 0.5, lines.axes, jointJerk);
    model.line("move", model.from(kMoveTime), lines.offset, lines.how);
    const bool hasNext = !lines.nextOffset.empty();
    if (hasNext)
        model.line("next", model.from(kMoveTime + lines.nextAfter), lines.nextOffset, lines.next);
    const GroupLog log = model.run();
    const std::string last = hasNext ? "next" : "move";
    const size_t done = log.doneAt(last);
    ASSERT_NE(done, kNever) << "not Done within " << lines.bound << " s, code " << log.codeOf(last) << log.console;
    EXPECT_LT(static_cast<double>(done) * kWristGroupStep - kMoveTime, lines.bound);
    if (!lines.how.superimposed) {
        Row target = log.array("group:1", static_cast<size_t>(kMoveTime / kWristGroupStep));
        for (size_t i = 0; i < target.size(); ++i)
            target[i] += lines.offset[i] + (hasNext ? lines.nextOffset[i] : 0);
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), target, 1e-6));
    }
    EXPECT_TRUE(keepsTheWristJoints(log, jointJerk));
}

// A line that hands over at speed beside a nearly straight wrist, into a corner or a follower, or one that aborts a
// superimposed line and so runs beside its braking: each slows only where its joints need it, keeps the velocity at
// which it hands over, and ends at its target long before a line stretched as a whole would (11 s and more). The
// last two blend into a faster follower, so that the first line runs up beyond its own velocity before it hands over.
TEST(StartPoses, ALineThatHandsOverOrRunsBesideTheOtherChannelSlowsOnlyWhereItsJointsNeedIt) {
    const BesideTheWrist cases[] = {
        {{57.643202194687, 72.874305000642, 13.384881269332, -9.740427035426, 3.357405340471, -39.933643991132},
         {47.00723, -20.764726, 19.907888, -12.059769, -2.073142, 12.239536},
         {.velocity = 140.5643, .acceleration = 728.161, .buffer = Aborts, .relative = true},
         {-33.650707, 50.496408, -34.812895, -14.617891, -4.477646, 15.826116},
         {.velocity = 44.463,
          .acceleration = 238.483,
          .buffer = BlendsNext,
          .transition = CornerDistance,
          .parameter = 6.9399,
          .relative = true},
         0,
         5},
        {{-42.466975594761, 49.123004192095, 35.810903726992, 139.280718767459, -3.184360676385, -127.210052984854},
         {48.293568, -41.819268, 40.401332, -3.165932, -5.572158, -9.634434},
         {.velocity = 85.5199,
          .acceleration = 231.081,
          .jerk = 5000,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         {-45.975983, -23.12356, -40.980197, -15.126709, 9.95705, -4.813503},
         {.velocity = 93.9306,
          .acceleration = 560.75,
          .jerk = 5000,
          .system = Pcs,
          .buffer = BlendsNext,
          .transition = CornerDistance,
          .parameter = 4.5125,
          .relative = true},
         0,
         6},
        {{-53.945168172146, 47.817843749526, 21.270301195408, -136.527309209782, -1.247628440272, -54.111757524165},
         {55.37093, -24.136035, -34.074262, -3.754748, -9.541159, -16.926641},
         {.velocity = 96.6168, .acceleration = 498.557, .system = Pcs, .buffer = Aborts, .relative = true},
         {24.150083, 31.408764, 57.610405, -19.08718, 3.461893, 9.551795},
         {.velocity = 68.2297,
          .acceleration = 440.933,
          .system = Pcs,
          .buffer = BlendsHigh,
          .transition = CornerDeviation,
          .parameter = 1.1824,
          .relative = true},
         0,
         6},
        {{-8.098057833719, 40.851891826309, 38.532655395358, -121.506119685111, -3.068906167791, 46.158516260205},
         {-56.140629, 48.053831, 50.568629, 0.90359, -14.724869, 13.710938},
         {.velocity = 71.21,
          .acceleration = 357.469,
          .jerk = 20000,
          .system = Pcs,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         {9.221542, 3.667016, 0.394963, 5.956675, -2.407699, 2.452903},
         {.velocity = 93.6714,
          .acceleration = 522.516,
          .jerk = 20000,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         0.036,
         12},
        {{22.436880424740167, 55.52839752500944, 24.475486338928537, -143.31074533391407, 0.5945907891868025,
          -156.8431996241139},
         {-51.086281, -34.952003, 16.390489, -19.379637, -3.939744, 4.885969},
         {.velocity = 53.9943,
          .acceleration = 552.363,
          .jerk = 5000,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         {-38.060674, -41.503762, 49.010848, 12.712078, -7.515043, -12.407973},
         {.velocity = 121.3367,
          .acceleration = 764.243,
          .jerk = 5000,
          .system = Pcs,
          .buffer = BlendsNext,
          .transition = CornerDistance,
          .parameter = 8.4726,
          .relative = true},
         0,
         4},
        {{-44.89928460779712, 65.6377744771768, 35.28061829318376, 36.890958329065114, -1.767208543498622,
          40.05320402892602},
         {33.008118, 47.483765, 15.904121, -13.185755, -0.687885, 12.035848},
         {.velocity = 54.7944, .acceleration = 496.764, .buffer = Aborts, .relative = true},
         {36.432941, -25.724292, 52.336084, 3.951619, -3.327668, 14.923914},
         {.velocity = 138.6945,
          .acceleration = 392.58,
          .buffer = BlendsNext,
          .transition = CornerDistance,
          .parameter = 7.8579,
          .relative = true},
         0,
         4},
        // The first line's pieces near its start are too short for their pace, and its follower starts where it ends.
        {{15.972075711465465, 70.13398386223199, 15.694463391280703, -85.35324803940445, 3.5393503442112206,
          -156.56731893376084},
         {-28.544471, 9.868398, -9.656182, 11.11867, 0.922988, 19.905384},
         {.velocity = 144.7898, .acceleration = 640.571, .jerk = 5000, .buffer = Aborts, .relative = true},
         {-46.335774, 47.123954, 34.117058, 4.999057, -4.224483, -9.139526},
         {.velocity = 115.3543, .acceleration = 538.934, .jerk = 5000, .buffer = BlendsNext, .relative = true},
         0,
         3},
    };
    for (const BesideTheWrist& lines : cases)
        runBesideTheWrist(lines);
}

// An Aborting main line or direct move over a superimposed line that still moves beside the arm's nearly straight
// wrist, on joints that bear what runBesideTheWrist gives them. The offset brakes within every joint's limits, its
// jerk among them, and the command starts where the sum comes to rest: no refusal, no error stop, and Done at its
// target counted from where it took over.
struct OverAMovingOffset {
    Row axes;
    Row offset;  // of the superimposed line, relative
    How how;
    Row target;  // of the Aborting command, relative
    How next;
    bool direct;
    double after;  // s, from the superimposed line's Execute to the Aborting command's
};

void runOverAMovingOffset(const OverAMovingOffset& row) {
    constexpr double kBound = 6;
    const Machine machine = armWithLongLinks();
    SCOPED_TRACE(described(machine, {row.axes, row.offset, row.how}));
    const double jointJerk = row.how.jerk > 0 ? kWristJointJerk : 0;
    GroupModel model = modelBesideTheWrist(machine, kMoveTime + row.after + kBound, row.axes, jointJerk);
    model.line("offset", model.from(kMoveTime), row.offset, row.how);
    const double takesOver = kMoveTime + row.after;
    if (row.direct)
        model.direct("aborting", model.from(takesOver), row.target, row.next);
    else
        model.line("aborting", model.from(takesOver), row.target, row.next);
    const GroupLog log = model.run();
    const size_t done = log.doneAt("aborting");
    ASSERT_NE(done, kNever) << "not Done, code " << log.codeOf("aborting") << log.console;
    // The group takes the command over in its next step, or in the one after where it runs after its clients.
    const auto first = static_cast<size_t>(std::lround(takesOver / kWristGroupStep));
    const Row end = log.array("group:1", log.size() - 1);
    double miss = std::numeric_limits<double>::infinity();
    for (size_t k = first; k <= first + 2; ++k) {
        const Row from = log.array("group:1", k);
        double worst = 0;
        for (size_t i = 0; i < end.size(); ++i)
            worst = std::max(worst, std::abs(from[i] + row.target[i] - end[i]));
        miss = std::min(miss, worst);
    }
    EXPECT_LT(miss, 1e-6) << "not at the target counted from where it took over";
    EXPECT_TRUE(keepsTheWristJoints(log, jointJerk));
}

TEST(StartPoses, AnAbortingMoveOverAMovingSuperimposedLineStartsOnceTheOffsetRestsWithinTheJoints) {
    const OverAMovingOffset cases[] = {
        {{46.827814249545725, 68.07932918439039, 2.44528260863333, 78.65097679739449, 0.43277539714519536,
          52.760983117568},
         {-10.002185, 15.416795, 14.132298, 3.335027, -3.161457, -3.139806},
         {.velocity = 72.9135,
          .acceleration = 768.757,
          .jerk = 5000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         {9.815896, 14.480557, 25.564262, 1.539822, -14.444182, -10.184572},
         {.velocity = 122.6439, .acceleration = 323.293, .jerk = 20000.0, .buffer = Aborts, .relative = true},
         false,
         0.118},
        {{53.045128389406585, 59.71059041645569, 20.8365416198802, -146.10139340430857, -1.2365440471747267,
          -13.533425407539596},
         {-8.586869, -9.020979, 15.955857, 2.786073, 2.920389, -4.5672},
         {.velocity = 90.1364,
          .acceleration = 437.008,
          .jerk = 20000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         {-31.126922, -53.404688, 2.985891, 15.445071, 3.087214, 1.741305},
         {.velocity = 40.3941, .acceleration = 432.345, .jerk = 20000.0, .buffer = Aborts, .relative = true},
         false,
         0.233},
        {{-6.8711315182371635, 47.39204378715686, 28.260441236548033, 116.13976990897766, -2.619527541879073,
          -32.94337740296257},
         {-1.281409, 9.255555, -3.547518, -3.832931, 3.594702, 2.636304},
         {.velocity = 80.3626,
          .acceleration = 422.584,
          .jerk = 20000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         {-33.138362, -59.675934, -34.920593, 11.32721, -10.695685, -1.60049},
         {.velocity = 61.4829, .acceleration = 325.572, .jerk = 5000.0, .buffer = Aborts, .relative = true},
         false,
         0.136},
        {{42.152881458196674, 77.23800100543917, 26.530874102658977, -158.96389539395838, 0.8869791751491549,
          150.81388629122523},
         {15.784531, 0.449998, -13.347021, 3.328766, -2.650633, 5.396631},
         {.velocity = 92.9212,
          .acceleration = 418.842,
          .jerk = 5000.0,
          .system = Pcs,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         {-10.391995, 37.602181, -10.269058, -19.93661, 1.203287, 11.457775},
         {.velocity = 76.4251,
          .acceleration = 559.913,
          .jerk = 5000.0,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         false,
         0.383},
        {{-40.70132876202985, 59.88560154237731, 16.009082877450226, 67.75451155837501, -0.36226592922366674,
          12.728136104398544},
         {-17.319595, -5.773075, -6.179498, -1.87436, 1.740756, -5.033823},
         {.velocity = 132.3003, .acceleration = 665.208, .buffer = Aborts, .superimposed = true, .relative = true},
         {-50.403293, 59.296391, 59.74274, -11.796679, -13.099873, -12.000853},
         {.buffer = Aborts, .relative = true},
         true,
         0.209},
        {{-21.979344298275237, 73.50555915282088, 28.584571153976995, 33.16225968887019, 10.276844592878227,
          29.92020125348398},
         {-14.790907, -11.249445, 7.46414, 2.736439, -4.078329, 5.281153},
         {.velocity = 111.2772,
          .acceleration = 566.871,
          .jerk = 5000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         {-52.43262, -6.767772, -27.370558, -7.160876, 2.303737, -15.343407},
         {.buffer = Aborts, .relative = true},
         true,
         0.157},
        {{49.170601906728265, 66.36859254479297, 2.766370812771161, 37.04124067291269, 1.5065383867872957,
          77.99606130973328},
         {-4.510691, -2.197381, 0.303354, 3.341311, 0.188446, -1.280939},
         {.velocity = 93.8663,
          .acceleration = 217.745,
          .system = Pcs,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         {24.405851, 57.982526, 11.182048, -4.256013, -9.889524, 0.089542},
         {.system = Pcs, .buffer = Aborts, .relative = true},
         true,
         0.276},
        // The offset comes to rest in the samples already sent after its plan has ended: the direct move starts only
        // then, where the group stands.
        {{-38.171842227072474, 70.65751962319844, 26.465697891457253, -95.23936904896615, -3.9564080121870293,
          36.35059239170883},
         {-10.001954, -2.61925, -4.02314, 3.263023, -3.576481, 0.599656},
         {.velocity = 59.5854, .acceleration = 617.537, .buffer = Aborts, .superimposed = true, .relative = true},
         {-26.814284, -18.698582, 16.431556, -17.917647, -1.222139, -11.648263},
         {.buffer = Aborts, .relative = true},
         true,
         0.217},
    };
    for (const OverAMovingOffset& row : cases)
        runOverAMovingOffset(row);
}

// A halt or a stop of a main line, of a superimposed one over a main channel at rest, or of both, moving beside the
// arm's nearly straight wrist on joints that bear the lines alone. Each channel brakes along its own way, or both slow
// together on one clock, more gently where a joint would not bear the stop's deceleration there: no error stop, every
// joint within its limits, and the halt or stop Done only once all rests.
struct HaltBesideTheWrist {
    Row axes;
    std::optional<Row> main;    // relative, in the system of `how`
    std::optional<Row> offset;  // relative, superimposed
    How how;                    // of the main line; the superimposed one takes its own speed below
    How superimposed;
    double offsetAfter;  // s, from the main line's Execute to the superimposed one's
    double after;        // s, from the first line's Execute to the halt's or stop's
    bool stops;
    double deceleration;
    double jerk = 0;       // of the halt or stop
    double jointJerk = 0;  // each joint's MaxJerk, 0 for none
    // Where both channels slow together: at most this long from the halt or stop to Done, and the joints rest on the
    // way that they go without it.
    double slowsWithin = 0;
};

// How far the joints' pose lies from the way that they go in `log` from step k on, seen as straight pieces between
// its samples.
double distanceFromTheWay(const Row& pose, const GroupLog& log, size_t k) {
    double nearest = INFINITY;
    for (size_t j = k; j + 1 < log.size(); ++j) {
        const Row from = log.position(j);
        const Row to = log.position(j + 1);
        double along = 0;
        double squared = 0;
        for (size_t i = 0; i < pose.size(); ++i) {
            along += (pose[i] - from[i]) * (to[i] - from[i]);
            squared += (to[i] - from[i]) * (to[i] - from[i]);
        }
        const double share = squared > 0 ? std::clamp(along / squared, 0.0, 1.0) : 0;
        double apart = 0;
        for (size_t i = 0; i < pose.size(); ++i)
            apart += std::pow(pose[i] - from[i] - share * (to[i] - from[i]), 2);
        nearest = std::min(nearest, std::sqrt(apart));
    }
    return nearest;
}

// The group's motion along its own way over steps [from, to), by its differenced positions in machine coordinates:
// how hard it slows there at first, and at the most.
struct SlowingAlongTheWay {
    double first = 0;
    double hardest = 0;
};

SlowingAlongTheWay slowingAlongTheWay(const GroupLog& log, size_t from, size_t to) {
    // Below this share of its top speed the way's direction is the differencing's rounding.
    constexpr double kLeastSpeedShare = 1e-3;
    const auto at = [&](size_t k) { return log.array("group:1", k); };
    const auto velocityAt = [&](size_t k) {
        const Row before = at(k - 1);
        const Row after = at(k + 1);
        Row velocity(before.size());
        for (size_t i = 0; i < before.size(); ++i)
            velocity[i] = (after[i] - before[i]) / (2 * kWristGroupStep);
        return velocity;
    };
    double topSpeed = 0;
    for (size_t k = std::max<size_t>(from, 1); k < to && k + 1 < log.size(); ++k)
        topSpeed = std::max(topSpeed, norm(velocityAt(k)));
    SlowingAlongTheWay slowing;
    bool isFirst = true;
    for (size_t k = std::max<size_t>(from, 1); k < to && k + 1 < log.size(); ++k) {
        const Row velocity = velocityAt(k);
        const double speed = norm(velocity);
        if (!(speed > kLeastSpeedShare * topSpeed))
            continue;
        const Row before = at(k - 1);
        const Row now = at(k);
        const Row after = at(k + 1);
        double along = 0;
        for (size_t i = 0; i < now.size(); ++i)
            along += (after[i] - 2 * now[i] + before[i]) / (kWristGroupStep * kWristGroupStep) * velocity[i];
        const double slows = -along / speed;
        if (isFirst)
            slowing.first = slows;
        isFirst = false;
        slowing.hardest = std::max(slowing.hardest, slows);
    }
    return slowing;
}

void runHaltBesideTheWrist(const HaltBesideTheWrist& row) {
    constexpr double kBound = 6;
    // Of a joint, in degrees: a pace on one clock keeps the way to rounding, a braking of each channel on its own way
    // leaves it by tenths or more.
    constexpr double kOnTheWay = 1e-3;
    const Machine machine = armWithLongLinks();
    SCOPED_TRACE(
        described(machine, {row.axes, row.main ? *row.main : *row.offset, row.main ? row.how : row.superimposed}));
    const auto modelOf = [&](bool brakes) {
        GroupModel model = modelBesideTheWrist(machine, kMoveTime + row.after + kBound, row.axes, row.jointJerk);
        if (row.main)
            model.line("main", model.from(kMoveTime), *row.main, row.how);
        if (row.offset)
            model.line("offset", model.from(kMoveTime + row.offsetAfter), *row.offset, row.superimposed);
        if (brakes)
            model.chain("brake", row.stops ? "MCK_GroupStop" : "MCK_GroupHalt", {model.from(kMoveTime + row.after)},
                        {{"Deceleration", row.deceleration}, {"Jerk", row.jerk}});
        return model;
    };
    const GroupLog log = modelOf(true).run();
    EXPECT_EQ(log.codeOf("brake"), 0) << log.console;
    const size_t done = log.doneAt("brake");
    ASSERT_NE(done, kNever) << "not Done" << log.console;
    // By the joints themselves: the last samples of a braking may move them by less than the machine's rounding.
    for (size_t i = 0; i < log.axes.size(); ++i)
        EXPECT_EQ(log.axes[i].position[done], log.axes[i].position.back()) << "joint " << i + 1 << " moves after Done";
    EXPECT_TRUE(keepsTheWristJoints(log, row.jointJerk));
    if (row.slowsWithin > 0) {
        const size_t given = static_cast<size_t>(std::lround((kMoveTime + row.after) / kWristGroupStep));
        ASSERT_GE(done, given);
        EXPECT_LE(static_cast<double>(done - given) * kWristGroupStep, row.slowsWithin) << "Done so long after it";
        const GroupLog unbraked = modelOf(false).run();
        EXPECT_LE(distanceFromTheWay(log.end(), unbraked, given - 1), kOnTheWay) << "the joints rest off their way";
        // Along the way of the sum the stop's deceleration holds, or the plans' own where they braked harder as it
        // came; differencing the samples rounds it by a per mille.
        constexpr double kDifferenced = 1.001;
        const double asked = row.deceleration > 0 ? row.deceleration : kWristGroupAcceleration;
        const SlowingAlongTheWay slowing = slowingAlongTheWay(log, given - 1, done + 1);
        EXPECT_LE(slowing.hardest, kDifferenced * std::max(asked, slowing.first))
            << "slows harder than the stop along its way";
    }
}

TEST(StartPoses, AHaltOrStopBesideTheStraightWristBrakesEveryChannelWithinTheJoints) {
    const How superimposed = {.superimposed = true, .relative = true};
    const HaltBesideTheWrist cases[] = {
        // The main line alone, halted with the group's deceleration and stopped with its own.
        {{57.419835710981005, 56.65281381986089, 22.58008753591979, 84.82630597265674, -1.6948171659132067,
          -148.00663277486186},
         Row{1.53788, 50.34435, -2.25302, -6.07722, 10.21437, 6.31493},
         std::nullopt,
         {.velocity = 136.722, .acceleration = 379.34, .relative = true},
         superimposed,
         0,
         0.346,
         false,
         0},
        {{9.094458359936809, 88.8024236455806, 33.5473233542382, 58.94571266672514, -1.124706593301801,
          115.00793841917158},
         Row{19.42521, 2.85465, 38.36868, 8.02906, 4.23296, -18.71815},
         std::nullopt,
         {.velocity = 48.452, .acceleration = 713.19, .relative = true},
         superimposed,
         0,
         0.025,
         true,
         1024},
        // A superimposed line alone, in PCS.
        {{-84.79175796005768, 58.627538389066956, 7.764722318889673, 89.49291848069697, -1.3251044536174392,
          164.77320704612646},
         std::nullopt,
         Row{-14.79692, -5.53148, 21.80826, -2.68594, 4.18104, -5.52418},
         {},
         {.velocity = 31.835, .acceleration = 526.83, .system = Pcs, .superimposed = true, .relative = true},
         0,
         0.29,
         true,
         0},
        // Both channels, in PCS.
        {{9.42067523868323, 62.12083934934255, 5.622856671887717, -56.319336546232364, 8.247507254769479,
          148.57125539686928},
         Row{-19.49321, -51.89367, 5.82441, 7.56822, -4.48876, -17.70027},
         Row{15.74134, -8.99934, -10.64023, -4.65369, 4.32928, 4.8126},
         {.velocity = 66.227, .acceleration = 768.38, .system = Pcs, .relative = true},
         {.velocity = 71.49, .acceleration = 221.72, .system = Pcs, .superimposed = true, .relative = true},
         0.018,
         0.042,
         false,
         2009.2},  // A halt with Jerk 0 over joints that limit their jerk ramps its deceleration within it.
        {{72.58858526083137, 74.54994396314213, 20.467221711031762, 132.19709720767946, 1.6806290889759967,
          -51.22392081519743},
         Row{-15.9588, 5.06201, 48.6895, -9.39236, -12.92328, -10.048},
         std::nullopt,
         {.velocity = 115.682, .acceleration = 615.37, .jerk = 30000.0, .buffer = Aborts, .relative = true},
         superimposed,
         0,
         0.341,
         false,
         2115.0,
         0,
         40000.0},
        // A stop of the main line that no braking along its path fits: the line slows on its plan's own clock.
        {{-58.95023133233643, 80.37481214224462, 43.87711758884262, 136.78535963065218, 0.9292379718816102,
          -87.74802631999582},
         Row{-27.52181, 52.79568, 7.86952, -17.87237, 8.23358, -7.06757},
         std::nullopt,
         {.velocity = 38.714, .acceleration = 374.11, .buffer = Aborts, .relative = true},
         superimposed,
         0,
         0.094,
         true,
         0,
         0,
         0},
        // Both channels, where no braking of each on its own way fits: both slow together on one clock.
        {{21.070055123369258, 42.76926824867091, 6.564286253481598, -137.65157134628652, 0.827973342949371,
          123.74446972046104},
         Row{45.99281, -12.29156, -47.6367, 3.11195, -3.65777, 10.01294},
         Row{-11.45696, 11.29226, 12.12801, -0.25968, -3.79723, 5.10053},
         {.velocity = 50.235, .acceleration = 610.39, .buffer = Aborts, .relative = true},
         {.velocity = 105.996, .acceleration = 214.3, .buffer = Aborts, .superimposed = true, .relative = true},
         0.093,
         0.161,
         true,
         0,
         0,
         0},
        // A stop of a line beside an offset that stands at the start of its plan walks the line's braking.
        {{53.445559429757566, 44.639743390715545, 2.33720861005746, -108.25551513576852, 2.50238032369925,
          5.778872075584246},
         Row{6.04132, -5.23555, 57.63718, -11.19477, 10.48468, 2.17931},
         Row{14.58662, -4.89217, 15.13074, -3.74133, 4.15061, -4.72176},
         {.velocity = 49.278, .acceleration = 197.98, .buffer = Aborts, .relative = true},
         {.velocity = 76.665, .acceleration = 409.98, .buffer = Aborts, .superimposed = true, .relative = true},
         0.173,
         0.282,
         true,
         0,
         0,
         0},
        // A stop with Jerk 0 of an offset alone that no braking fits: the offset runs out on its plan.
        {{37.42141638822177, 42.40803978569336, 5.671584447750128, 16.072340403519235, -1.5111753890215953,
          -105.68021083424793},
         std::nullopt,
         Row{-12.19247, -10.13805, -6.21775, -7.46942, -0.36743, -7.36534},
         {},
         {.velocity = 102.696,
          .acceleration = 827.31,
          .jerk = 30000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0,
         0.103,
         true,
         0,
         0,
         40000.0},
        // A halt of an offset alone is Done with the last sample of the offset's braking.
        {{-34.57271441897748, 64.3489008769448, 1.665990567230374, 159.34867180556785, 19.897463464721746,
          -118.02515115551248},
         std::nullopt,
         Row{16.56138, 9.26133, 12.44847, 2.13579, 0.21705, -1.96082},
         {},
         {.velocity = 114.144,
          .acceleration = 264.6,
          .jerk = 4000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0,
         0.077,
         false,
         0,
         9995.4,
         40000.0},
        // Both channels stopped while the offset still speeds up: slowed on one clock, they rest on the way of their
        // sum within 0.07 s, where a braking of each on its own way more gently ran on for 1.4 s and 66 degrees off it.
        {{-52.06122723567699, 87.96571993747293, 12.513412715185828, -139.84755865791928, 3.802870773575966,
          -163.64287145566794},
         Row{-40.2701, 25.00938, 50.98703, -17.57101, 8.82239, -10.16826},
         Row{-0.18196, -17.76051, -17.3388, 4.32553, -3.1686, -3.20731},
         {.velocity = 145.922, .acceleration = 540.14, .jerk = 30000.0, .buffer = Aborts, .relative = true},
         {.velocity = 105.606,
          .acceleration = 881.72,
          .jerk = 30000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.027,
         0.068,
         true,
         1867.5,
         0.0,
         40000.0,
         0.1},
        // A halt of both under a low jerk: 0.85 s on one clock, where braking each on its own way took 1.6 s and ended
        // 16 degrees off the way.
        {{-83.47747758330866, 63.7334197586359, 17.530338873577072, 74.15420238472882, 2.417540187210114,
          -5.264161842313882},
         Row{-31.75185, 24.62149, 10.45647, 11.59747, -2.98061, -14.08505},
         Row{-2.04846, -2.03997, 15.97132, -3.24372, -2.82494, -5.58108},
         {.velocity = 41.723, .acceleration = 685.05, .jerk = 15000.0, .buffer = Aborts, .relative = true},
         {.velocity = 80.236,
          .acceleration = 459.94,
          .jerk = 4000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.172,
         0.251,
         false,
         0.0,
         9417.1,
         40000.0,
         1.0},
        // A stop of both in PCS, as fast as the group bears: on one clock, where each on its own way ended 37 degrees
        // off the way.
        {{-32.234715527985124, 42.8066000634872, 7.087073522577859, 43.48963660865937, -3.207409627935908,
          72.17394663000513},
         Row{12.72377, 59.68475, -47.03115, 12.90522, -5.98223, -9.22134},
         Row{-5.39387, 5.37672, -13.1624, -2.20496, 1.26775, 0.16447},
         {.velocity = 38.151,
          .acceleration = 588.47,
          .jerk = 30000.0,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         {.velocity = 158.067,
          .acceleration = 605.28,
          .jerk = 30000.0,
          .system = Pcs,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.116,
         0.299,
         true,
         0.0,
         0.0,
         40000.0,
         0.25},
        // A stop of both that each channel's own braking as asked would bear: on one clock the joints still rest on
        // their way, where that braking left it by 0.8 degrees.
        {{51.87357127232917, 46.886409730241795, 16.32284842053145, 117.17488124678135, -18.233324716510673,
          -20.212367269285068},
         Row{-10.79508, -15.23222, -36.69036, -17.87849, 8.36276, 15.02009},
         Row{14.22741, -4.33128, -9.9644, -0.72042, -1.78175, -0.9342},
         {.velocity = 126.957, .acceleration = 216.11, .jerk = 30000.0, .buffer = Aborts, .relative = true},
         {.velocity = 72.572,
          .acceleration = 898.8,
          .jerk = 30000.0,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.024,
         0.118,
         true,
         1251.2,
         0.0,
         40000.0,
         0.25},
        // A stop of both in PCS that no clock fitted from its first sample: beside the wrist the plans' own jerk
        // already asked the joints for all they bear, so each channel braked on its own way, and the joints rested
        // 0.54 degrees off it. On a clock that lets the plans run on for a few samples first, they rest on it.
        {{-41.77954264578305, 65.24811402467438, 28.268511422401044, 12.898736517981916, 1.1097891831866478,
          -122.16134600304328},
         Row{-17.03972, 26.89452, -3.12423, -8.21473, 5.4069, -2.22163},
         Row{6.13988, -8.05085, -5.16885, -4.92516, 1.83018, 3.5518},
         {.velocity = 46.298,
          .acceleration = 578.86,
          .jerk = 15000.0,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         {.velocity = 148.156,
          .acceleration = 664.26,
          .jerk = 30000.0,
          .system = Pcs,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.068,
         0.161,
         true,
         2276.0,
         0,
         40000.0,
         0.4},
        // A halt of both in PCS, given while the plans brake by their own: on the clock their deceleration added to the
        // halt's, and the sum slowed at 1.6 times the halt's Deceleration along its way.
        {{84.79356235452306, 84.73750279964412, 7.283482007660228, 100.38019467182613, 21.22748097197661,
          138.41471382104578},
         Row{-21.54366, -38.5243, 34.99727, -17.04578, 7.10089, -9.45512},
         Row{-17.59179, -13.05502, 5.58944, -5.67763, 2.65826, -4.95253},
         {.velocity = 144.988,
          .acceleration = 289.35,
          .jerk = 4000.0,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         {.velocity = 149.22,
          .acceleration = 407.63,
          .jerk = 4000.0,
          .system = Pcs,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.067,
         0.172,
         false,
         650.9,
         0,
         40000.0,
         0.35},
        // A stop of both as fast as the group bears, without a jerk limit, that rested 4.4 degrees off the way.
        {{-76.73494841962304, 46.38134666283335, 20.934599294467763, 159.01097571775927, -1.9932320276683042,
          102.8487400919862},
         Row{-26.23134, -12.47937, -56.49166, 0.59801, 13.91499, 0.98053},
         Row{-12.39201, -2.75821, -10.06563, 2.53892, -4.1455, 2.79499},
         {.velocity = 31.633, .acceleration = 186.15, .buffer = Aborts, .relative = true},
         {.velocity = 130.771, .acceleration = 253.92, .buffer = Aborts, .superimposed = true, .relative = true},
         0.1,
         0.352,
         true,
         0,
         0,
         0,
         0.2},
        // A stop of both without a jerk limit, at nearly the group's deceleration, which the joints bear only at half
        // of it: at that half the sum's way passes it by rounding on an even fall, and a pace shaped by the braking
        // of the sum's path speed passes a joint. The even one is taken, Done within 0.06 s, not the next gentler
        // braking's 0.19 s.
        {{84.548218824165588, 50.224662558381794, 32.409027414490993, -121.05046052780726, 5.4999120136507127,
          37.948405029189132},
         Row{39.471477639641051, -7.8119237624313742, -39.943962413987165, -15.677264604408556, 13.208106797680657,
             11.233131564845444},
         Row{8.5086075149776104, 3.7434418335154671, 4.8003693593453605, 2.0982584792400898, 2.9145828869826373,
             0.7035466027178825},
         {.velocity = 145.81937845132944, .acceleration = 323.32168230732947, .buffer = Aborts, .relative = true},
         {.velocity = 102.8774843169811,
          .acceleration = 823.91743491236707,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.042372496531246903,
         0.20310134714334499,
         true,
         4516.0506239661217,
         0,
         0,
         0.1},
    };
    for (const HaltBesideTheWrist& row : cases)
        runHaltBesideTheWrist(row);
}

// A halt or stop of a main line beside a superimposed one, both still moving, through a transform on joints that bear
// the lines alone: both slow on one clock, and the sum, the group's motion, slows along its way by no more than the
// stop's Deceleration, or the plans' own where they braked harder as it came. An even fall of plan time's rate added
// the plans' own slowing, reached later in their time, to its own: the sum slowed at 1.65 and 1.05 times the
// Deceleration, and was Done after 0.68 and 0.38 s, where a pace shaped by the braking of the sum's own path speed
// rests within 0.34 and 0.11 s.
struct SumOnOneClock {
    Machine machine;
    Row main;    // relative, in MCS
    Row offset;  // relative, superimposed
    How how;
    How superimposed;
    double offsetAfter;  // s, from the main line's Execute to the superimposed one's
    double after;        // s, from the main line's Execute to the halt's or stop's
    bool stops;
    double deceleration;
    double jerk;
    double slowsWithin;  // s, from the halt or stop to Done
};

TEST(StartPoses, AHaltOrStopOfASumOnOneClockSlowsAlongItsWayWithinItsDeceleration) {
    // Joints that bear 400 and 4000, and a jerk of 100000; the group's own limits are those of any GroupModel.
    constexpr double kJointJerk = 100000;
    const SumOnOneClock cases[] = {
        // TeleBoom: a halt without a jerk limit, which ramps within the joints' jerk, 5 ms after the offset set out.
        {teleBoom({-0.245662, 0.534818, 112.995257, 0.140139}),
         {7.355344, 6.067071, -4.186692, 0.081332},
         {2.036201, 2.954126, 1.912585, 0.012863},
         {.velocity = 20.24, .acceleration = 282.799, .jerk = 30000, .buffer = Aborts, .relative = true},
         {.velocity = 34.641,
          .acceleration = 156.708,
          .jerk = 4000,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.111,
         0.116,
         false,
         71.27,
         0,
         0.45},
        // LiftTilt's planar arm: a stop while the main line brakes by its own and the offset still speeds up.
        {planarArm({6.493099, 10.43851, 44.056614, -31.840945}),
         {3.961217, -5.947906, 0.410914, -0.065254},
         {1.426715, -1.089083, -1.063192, 0.48038},
         {.velocity = 14.142, .acceleration = 259.843, .jerk = 4000, .buffer = Aborts, .relative = true},
         {.velocity = 46.942,
          .acceleration = 313.395,
          .jerk = 30000,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.064,
         0.168,
         true,
         358.94,
         10846.1,
         0.2},
    };
    constexpr double kBound = 3;
    for (const SumOnOneClock& row : cases) {
        SCOPED_TRACE(nameOf(row.machine));
        const auto modelOf = [&](bool brakes) {
            GroupModel model(kMoveTime + row.after + kBound,
                             {.axes = static_cast<int>(row.machine.axes.size()),
                              .nLinear = 3,
                              .start = row.machine.axes,
                              .axisChanges = {{"MaxJerk", kJointJerk}, {"MaxTorque", 0}}},
                             kWristGroupStep);
            model.chain("kin", row.machine.block, {model.from(kAttachTime)}, paramsOf(row.machine));
            model.line("main", model.from(kMoveTime), row.main, row.how);
            model.line("offset", model.from(kMoveTime + row.offsetAfter), row.offset, row.superimposed);
            if (brakes)
                model.chain("brake", row.stops ? "MCK_GroupStop" : "MCK_GroupHalt", {model.from(kMoveTime + row.after)},
                            {{"Deceleration", row.deceleration}, {"Jerk", row.jerk}});
            return model;
        };
        const GroupLog log = modelOf(true).run();
        EXPECT_EQ(log.codeOf("brake"), 0) << log.console;
        EXPECT_TRUE(runsSmoothly(log, {.velocity = 400, .acceleration = 4000, .jerk = kJointJerk}));
        const size_t done = log.doneAt("brake");
        ASSERT_NE(done, kNever) << "not Done" << log.console;
        const size_t given = static_cast<size_t>(std::lround((kMoveTime + row.after) / kWristGroupStep));
        ASSERT_GE(done, given);
        EXPECT_LE(static_cast<double>(done - given) * kWristGroupStep, row.slowsWithin) << "Done so long after it";
        EXPECT_LE(distanceFromTheWay(log.end(), modelOf(false).run(), given - 1), 1e-3)
            << "the joints rest off their way";
        const SlowingAlongTheWay slowing = slowingAlongTheWay(log, given - 1, done + 1);
        EXPECT_LE(slowing.hardest, 1.001 * std::max(row.deceleration, slowing.first))
            << "slows harder than the stop along its way";
    }
}

// An Aborting line that takes over from a halt while both channels slow on one clock waits until they rest, and then
// runs within the joints to its target, counted from where it took over: given 10 ms, 100 ms or 300 ms into the halt
// it started from the plans' own time and error-stopped the group, or passed the joints' jerk 2.6 and 1.4 times.
TEST(StartPoses, AnAbortingLineOverAHaltOnOneClockWaitsUntilBothChannelsRest) {
    const Machine machine = armWithLongLinks();
    const Row axes = {-83.47747758330866, 63.7334197586359,  17.530338873577072,
                      74.15420238472882,  2.417540187210114, -5.264161842313882};
    constexpr double kHaltAfter = 0.251;
    for (const double takesOver : {0.01, 0.1, 0.3}) {
        SCOPED_TRACE(testing::Message() << "taking over " << takesOver << " s into the halt");
        GroupModel model = modelBesideTheWrist(machine, 4, axes, kWristJointJerk);
        model.line("main", model.from(kMoveTime), {-31.75185, 24.62149, 10.45647, 11.59747, -2.98061, -14.08505},
                   {.velocity = 41.723, .acceleration = 685.05, .jerk = 15000, .buffer = Aborts, .relative = true});
        model.line("offset", model.from(kMoveTime + 0.172),
                   {-2.04846, -2.03997, 15.97132, -3.24372, -2.82494, -5.58108},
                   {.velocity = 80.236,
                    .acceleration = 459.94,
                    .jerk = 4000,
                    .buffer = Aborts,
                    .superimposed = true,
                    .relative = true});
        model.chain("halt", "MCK_GroupHalt", {model.from(kMoveTime + kHaltAfter)},
                    {{"Deceleration", 0}, {"Jerk", 9417.1}});
        model.line("line", model.from(kMoveTime + kHaltAfter + takesOver), {10, -5, 8, 2, 1, -3},
                   {.velocity = 50, .acceleration = 300, .jerk = 15000, .buffer = Aborts, .relative = true});
        const GroupLog log = model.run();
        EXPECT_EQ(log.codeOf("line"), 0) << log.console;
        EXPECT_NE(log.doneAt("line"), kNever) << log.console;
        EXPECT_TRUE(keepsTheWristJoints(log, kWristJointJerk));
    }
}

// An Aborting line given 12 ms into a halt that no clock fitted, so that the halt braked each channel on its own way
// more gently than asked beside the wrist, waits until that braking rests, and then runs to its target counted from
// where it took over: braking the halt again beneath the line drove a wrist joint to 5.6 times its jerk, and the
// group refused a sample with -702.
TEST(StartPoses, AnAbortingLineOverAHaltBrakedOnItsOwnWayWaitsUntilItRests) {
    const Machine machine = armWithLongLinks();
    const Row axes = {31.5411334896704,  87.37481622653787,  4.886597042776685,
                      8.618681772866324, 0.8154538377342522, -92.85671846169518};
    constexpr double kHaltAfter = 0.112;
    GroupModel model = modelBesideTheWrist(machine, 3, axes, kWristJointJerk);
    model.line("main", model.from(kMoveTime), {-45.49801, -9.22542, -13.55885, 15.79206, 2.9456, 11.30238},
               {.velocity = 50.378, .acceleration = 150.65, .jerk = 15000, .buffer = Aborts, .relative = true});
    model.line("offset", model.from(kMoveTime + 0.087), {5.45095, -14.43545, 3.51593, 3.84531, 2.99872, 4.63684},
               {.velocity = 121.726,
                .acceleration = 762.04,
                .jerk = 30000,
                .buffer = Aborts,
                .superimposed = true,
                .relative = true});
    model.chain("halt", "MCK_GroupHalt", {model.from(kMoveTime + kHaltAfter)},
                {{"Deceleration", 393.2}, {"Jerk", 34928.2}});
    const Row offset = {10.72504, 7.45563, 0.14909, 6.30176, 1.72073, 8.06784};
    model.line("line", model.from(kMoveTime + kHaltAfter + 0.012), offset,
               {.velocity = 96.107, .acceleration = 327.3, .jerk = 30000, .buffer = Aborts, .relative = true});
    const GroupLog log = model.run();
    EXPECT_EQ(log.codeOf("line"), 0) << log.console;
    ASSERT_NE(log.doneAt("line"), kNever) << log.console;
    EXPECT_TRUE(keepsTheWristJoints(log, kWristJointJerk));
    const size_t given = static_cast<size_t>(std::lround((kMoveTime + kHaltAfter + 0.012) / kWristGroupStep));
    // It takes over at the sample after the one that the group puts out as it is given.
    Row target = log.array("group:1", given + 1);
    for (size_t i = 0; i < target.size(); ++i)
        target[i] += offset[i];
    EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), target, 1e-6));
}

// A superimposed direct move has no way in MCS through a transform: it is refused before the group plans anything.
TEST(StartPoses, ASuperimposedDirectMoveInMachineCoordinatesIsRefusedWithoutAnAssertion) {
    const Machine longArm = arm();
    GroupModel model(0.1, {.axes = 6, .nLinear = 3, .start = {10, 60, 20, 30, 20, 40}});
    model.chain("kin", longArm.block, {model.from(kAttachTime)}, paramsOf(longArm));
    model.direct("direct", model.from(kMoveTime), {1, 1, 1, 0, 0, 0}, {.superimposed = true, .relative = true});
    const GroupLog log = model.run();
    EXPECT_NE(log.codeOf("direct"), 0);
    EXPECT_EQ(log.console.find("assertion failed"), std::string::npos) << log.console;
}

// Lines from rest whose slow passages near the start are too short to reach the pace of the passage after them: each
// piece leaves as fast as it gets there, and the line still slows only where its joints need it (8.1 s and 4.3 s when
// stretched as a whole).
TEST(StartPoses, ALineWhosePassagesAreTooShortToReachTheirPaceSlowsOnlyWhereItsJointsNeedIt) {
    const BesideTheWrist cases[] = {
        {{-18.698413004937187, 40.22216441189575, 30.11775805373298, -148.87250241122888, 2.023275706849415,
          -146.81874027962994},
         {50.124865, 19.353566, -0.010954, -16.308113, -8.751357, 17.610964},
         {.velocity = 108.979, .acceleration = 381.603, .jerk = 20000, .buffer = Aborts, .relative = true},
         {},
         {},
         0,
         4},
        {{34.171246371495, 58.143396096181796, 14.118465752396416, 29.0543209335504, 0.6756204519408198,
          -40.432025646953235},
         {-5.883872, -11.822834, 37.991612, 9.412843, 12.314034, 9.541216},
         {.velocity = 140.1008,
          .acceleration = 456.876,
          .jerk = 20000,
          .system = Pcs,
          .buffer = Aborts,
          .relative = true},
         {},
         {},
         0,
         2.5},
    };
    for (const BesideTheWrist& line : cases)
        runBesideTheWrist(line);
}

// Beside a singular pose the joints' jerk grows with the transform's leverage as their velocity and acceleration do: a
// jerk-limited line from a hair beside a stretched elbow, a folded planar arm or the boom's slewing axis starts each
// joint no harder than its `MaxJerk`, at a pace that every joint bears, and runs to its target.
TEST(StartPoses, AJerkLimitedLineBesideASingularPoseKeepsEveryJointsJerk) {
    constexpr double kJointVelocity = 400;
    constexpr double kJointAcceleration = 4000;
    constexpr double kJointJerk = 40000;
    Machine boom = teleBoom({3.1365926952558354, -0.035348411151368664, 304.1800248950869, 0.13534841115136864});
    boom.parameters = {1, 20, 10, 1, 0, 0.1};
    Machine longArm = arm({102.488, 70.341, 90.01, 48.855, -116.969, 67.509});
    longArm.parameters = {400, 450, 420, 100, 360, 360};
    Machine fiveBarBesideInLine = fiveBar(0, {118.98349037496479, -22.414304257749368, -4.478715623425998, 297.08});
    fiveBarBesideInLine.parameters = {300, 400, 500, 50, 360, 0};
    const std::tuple<Machine, Row> cases[] = {
        {longArm, {0.6, 0.65, -0.45, 0, 0, 0}},
        {planarArm({5, 20, 0.01, -30}), {-1, -2, 1, 0}},
        {fiveBarBesideInLine, {4.7, -0.14, 1.67, 0}},
        {boom, {4, 1, 0, 0}},
    };
    Params axes = axesBearing(kJointVelocity, kJointAcceleration, kJointJerk);
    axes.push_back({"MaxTorque", 0});
    for (const auto& [machine, offset] : cases) {
        SCOPED_TRACE(nameOf(machine));
        GroupModel model(4, {.axes = machine.model->n, .nLinear = 3, .start = machine.axes, .axisChanges = axes});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        model.line("move", model.from(kMoveTime), offset,
                   {.velocity = 20, .acceleration = 200, .jerk = 20000, .system = Mcs, .relative = true});
        const GroupLog log = model.run();
        EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
        EXPECT_TRUE(runsSmoothly(log, {.velocity = kJointVelocity,
                                       .acceleration = kJointAcceleration,
                                       .jerk = kJointJerk,
                                       .velocityTolerance = 5e-4}));
    }
}

// A ten-thousandth of a degree beside the stretched elbow the joints' leverage peaks within a step: a jerk-limited line
// from there that the tries bring within each joint's jerk as read at the samples may still gain velocity between two
// of them that their accelerations do not say. It runs slower still, or is refused, and every joint stays sound.
TEST(StartPoses, AJerkLimitedLineWhoseLeveragePeaksWithinAStepKeepsEveryJointSound) {
    constexpr double kJointVelocity = 400;
    constexpr double kJointAcceleration = 4000;
    constexpr double kJointJerk = 40000;
    const Machine machine = arm({-45.049, 116.315, 90.0001, 129.700, -32.237, -50.778});
    Params axes = axesBearing(kJointVelocity, kJointAcceleration, kJointJerk);
    axes.push_back({"MaxTorque", 0});
    GroupModel model(1, {.axes = machine.model->n, .nLinear = 3, .start = machine.axes, .axisChanges = axes});
    model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
    model.line("move", model.from(kMoveTime), {0.632, -0.740, 0.229, 0, 0, 0},
               {.velocity = 20, .acceleration = 200, .jerk = 20000, .system = Mcs, .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, {.velocity = kJointVelocity,
                                   .acceleration = kJointAcceleration,
                                   .jerk = kJointJerk,
                                   .velocityTolerance = 5e-4}));
}

// The same lines, each with a second line that is added while the first one runs and blends into it: the first line is
// planned again to end at the blend velocity, and walked again, so it keeps the pace that its joints bear.
TEST(StartPoses, ALineThatBlendsIntoAnAddedOneKeepsThePaceThatEveryJointBears) {
    Machine boom = teleBoom({3.1365926952558354, -0.035348411151368664, 304.1800248950869, 0.13534841115136864});
    boom.parameters = {1, 20, 10, 1, 0, 0.1};
    const std::tuple<Machine, Row> cases[] = {
        {arm({20, 50, 25, 30, 1, 40}), {5, 3, 0, 0, 0, 0}},
        {boom, {40, 0, 0, 0}},
    };
    for (const auto& [machine, offset] : cases)
        for (const int buffer : {BlendsLow, BlendsNext}) {
            Row first = forward(machine, machine.axes);
            for (size_t i = 0; i < first.size(); ++i)
                first[i] += offset[i];
            // Straight on, so that the first line keeps its blend velocity up to its target.
            Row second = first;
            for (size_t i = 0; i < first.size(); ++i)
                second[i] += offset[i] / 4;
            SCOPED_TRACE(testing::Message() << machine.name << " blending " << buffer);
            GroupModel model(8, {.axes = static_cast<int>(machine.axes.size()),
                                 .nLinear = 3,
                                 .start = machine.axes,
                                 .axisChanges = {{"MaxTorque", 0}}});
            model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
            model.line("move", model.from(kMoveTime), first, {.velocity = 20, .acceleration = 200, .system = Mcs});
            model.line("next", model.from(kMoveTime + 0.05), second,
                       {.velocity = 20,
                        .acceleration = 200,
                        .system = Mcs,
                        .buffer = buffer,
                        .transition = CornerDistance,
                        .parameter = 1});
            const GroupLog log = model.run();
            EXPECT_NE(log.doneAt("next"), kNever) << log.codeOf("next") << log.console;
            EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), second, 1e-6));
            EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever);
            for (const Motion& axis : log.axes)
                EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
        }
}

// Two lines that meet in a corner beside a nearly straight wrist, where the corner at the blend velocity would swing
// the forearm and the tool roll far beyond their limits and into a pose that the axes cannot follow. The corner and the
// second line are walked with the first line, which hands over at a pace that every joint bears.
TEST(StartPoses, ACornerBesideASingularPoseIsTakenAtAPaceThatEveryJointBears) {
    struct Corner {
        int transition;
        double parameter;
        int buffer;
        double velocity;
        double acceleration;
        double jerk;
        Row axes;
        Row first;
        Row second;
    };
    const Corner cases[] = {
        {CornerDeviation,
         0.5,
         BlendsNext,
         24,
         77,
         0,
         {13, 45, 31, 28.5, -0.76, 35},
         {3.3, -1.3, 1.5, -1.6, 1.8, 0},
         {-2.2, -3.4, -4.4, 1.4, 2.4, 2.8}},
        {CornerDistance,
         1.5,
         BlendsLow,
         24,
         77,
         0,
         {13, 45, 31, 28.5, -0.76, 35},
         {3.3, -1.3, 1.5, -1.6, 1.8, 0},
         {-2.2, -3.4, -4.4, 1.4, 2.4, 2.8}},
        // The second line turns back: it takes on after the corner at the pace at which it was walked.
        {CornerDeviation,
         0.4,
         BlendsLow,
         15.7,
         58.9,
         2000,
         {16.01, 58.25, 30.78, 39.69, -1.16, 34.7},
         {-2.38, 2.72, 0.59, 0.26, 2.69, 0.99},
         {2.18, -1.07, -1.48, -0.58, -3.28, -0.87}},
    };
    for (const Corner& row : cases) {
        const Machine machine = arm(row.axes);
        Row first = forward(machine, machine.axes);
        for (size_t i = 0; i < first.size(); ++i)
            first[i] += row.first[i];
        Row second = first;
        for (size_t i = 0; i < second.size(); ++i)
            second[i] += row.second[i];
        SCOPED_TRACE(testing::Message() << "transition " << row.transition << " buffer " << row.buffer);
        GroupModel model(12, {.axes = 6, .nLinear = 3, .start = machine.axes, .axisChanges = {{"MaxTorque", 0}}});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        const How how = {.velocity = row.velocity, .acceleration = row.acceleration, .jerk = row.jerk, .system = Mcs};
        model.line("move", model.from(kMoveTime), first, how);
        How blending = how;
        blending.buffer = row.buffer;
        blending.transition = row.transition;
        blending.parameter = row.parameter;
        model.line("next", model.from(kMoveTime), second, blending);
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.codeOf("next");
        EXPECT_NE(log.doneAt("next"), kNever) << log.codeOf("next");
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), second, 1e-6));
        for (const Motion& axis : log.axes)
            EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
    }
}

// A superimposed line added to a line beside a nearly straight wrist: the sum of the two swings the forearm and the
// tool roll past their limits where neither alone does. The superimposed line is walked beside the main motion, and it
// runs at a pace at which the joints bear the sum.
TEST(StartPoses, ASuperimposedLineBesideASingularPoseKeepsEveryJointWithinItsLimits) {
    struct Sum {
        double velocity;
        double acceleration;
        double jerk;
        double addedAt;
        Row axes;
        Row first;
        Row offset;
    };
    const Sum cases[] = {
        {15.5,
         94.7,
         2000,
         0.111,
         {24.95, 49.9, 20.68, 28.5, 0.09, 39.7},
         {4.16, -0.45, -2.3, 0.27, 1.05, 0.62},
         {0.42, 0.75, -0.86, -0.45, 0.82, 0.16}},
        {14.8,
         83.5,
         2000,
         0.157,
         {14.41, 59.59, 16.5, 37.78, 0.1, 33.6},
         {-3.11, 3.07, -1.1, 2.26, -2.39, -2.26},
         {-0.54, -0.16, 0.56, 0.62, 0.11, 0.64}},
        {16.3,
         82.9,
         0,
         0.107,
         {28.64, 40.51, 29.24, 25.38, 0.47, 31.79},
         {-1.01, -3.2, 1.29, 1.45, -0.43, 1.75},
         {-1.03, -0.9, 0.98, 0.61, 0.11, 0.78}},
        // It ends before the main line, whose rest is walked with the offset that it leaves.
        {23.4,
         94.4,
         2000,
         0.278,
         {27.32, 40.2, 33.6, 32.32, 0.78, 45.68},
         {0.22, 4.67, 2.07, 2.25, -0.58, -0.53},
         {-0.65, -1.34, 0.63, -0.08, -0.31, 0.16}},
        // No pace carries it beside the main line, so it waits for that line's rest and then runs as it would alone.
        {24.85,
         66.98,
         2000,
         0.39,
         {24.29, 56.74, 32.6, 29.23, 0.23, 49.4},
         {-1.7, 0.13, 2.71, 1.57, -0.94, 0.38},
         {-1.26, -1.44, 0.64, 0.36, 0.62, -0.55}},
        {12.04,
         68.22,
         0,
         0.173,
         {10.76, 42.84, 22.71, 26.6, -0.19, 36.39},
         {-4.94, -0.81, 4.11, -2.89, -2.17, -0.56},
         {1.06, 1.38, 1.3, 0.1, -0.82, -0.38}},
    };
    for (const Sum& row : cases) {
        const Machine machine = arm(row.axes);
        Row first = forward(machine, machine.axes);
        Row end = first;
        for (size_t i = 0; i < first.size(); ++i) {
            first[i] += row.first[i];
            end[i] = first[i] + row.offset[i];
        }
        SCOPED_TRACE(described(machine, {machine.axes, first, {}}));
        GroupModel model(12, {.axes = 6, .nLinear = 3, .start = machine.axes, .axisChanges = {{"MaxTorque", 0}}});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        const How how = {.velocity = row.velocity, .acceleration = row.acceleration, .jerk = row.jerk, .system = Mcs};
        model.line("move", model.from(kMoveTime), first, how);
        How added = how;
        added.superimposed = true;
        added.relative = true;
        model.line("offset", model.from(row.addedAt), row.offset, added);
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.codeOf("offset");
        EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move");
        EXPECT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), end, 1e-6));
        for (const Motion& axis : log.axes)
            EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
    }
}

// A line that takes over by superposition from one beside a nearly straight wrist and turns back: the rest of the first
// line runs out beneath the second, and the sum would swing the forearm and the tool roll past their limits. The second
// line is walked beside that run-out, and it runs at a pace at which the joints bear the sum, or waits for its end.
TEST(StartPoses, AHandOverBesideASingularPoseKeepsEveryJointWithinItsLimits) {
    struct Takeover {
        int buffer;
        double parameter;
        double velocity;
        double acceleration;
        double jerk;
        Row axes;
        Row first;
        Row second;
    };
    const Takeover cases[] = {
        {BlendsNext,
         0.89,
         24.5,
         63.7,
         2000,
         {15.07, 51.87, 15.89, 28.65, -0.57, 42},
         {0.22, 2.22, -1.34, -1.34, -1.84, -2.08},
         {-0.16, 0.86, -0.2, 0.54, -0.29, 2.38}},
        {BlendsHigh,
         0.79,
         14.7,
         61,
         0,
         {10.01, 55.8, 33.66, 20.68, 0.65, 36.62},
         {0.44, 1.68, 0.32, -0.16, 0.49, -1.01},
         {-0.41, -0.21, -0.32, -0.65, -0.17, 1.63}},
        {BlendsPrevious,
         0.74,
         19.5,
         72.4,
         2000,
         {20.44, 49.25, 33.61, 37.66, 0.1, 48.08},
         {-1.04, -1.51, 2.28, -0.63, 0.91, 0.5},
         {-0.62, 2.43, 0.06, 0.88, -1.81, -1.41}},
        // The joints do not bear the braking of the first line: it runs out on its own plan, and the second line
        // waits for its end.
        {BlendsNext,
         0.73,
         24.7,
         82.6,
         0,
         {21.05, 44.69, 19.79, 23.23, 0.36, 40.06},
         {3.46, -3.2, 1.52, -1.37, -1.49, 1.03},
         {-2.02, 4.51, -3.85, 2.53, 2.67, -0.97}},
    };
    for (const Takeover& row : cases) {
        const Machine machine = arm(row.axes);
        Row first = forward(machine, machine.axes);
        Row second = first;
        for (size_t i = 0; i < first.size(); ++i) {
            first[i] += row.first[i];
            second[i] = first[i] + row.second[i];
        }
        SCOPED_TRACE(described(machine, {machine.axes, second, {}}));
        GroupModel model(6, {.axes = 6, .nLinear = 3, .start = machine.axes, .axisChanges = {{"MaxTorque", 0}}});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        const How how = {.velocity = row.velocity, .acceleration = row.acceleration, .jerk = row.jerk, .system = Mcs};
        model.line("move", model.from(kMoveTime), first, how);
        How handing = how;
        handing.buffer = row.buffer;
        handing.transition = HandOver;
        handing.parameter = row.parameter;
        model.line("next", model.from(kMoveTime), second, handing);
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.codeOf("next");
        EXPECT_NE(log.doneAt("next"), kNever) << log.codeOf("next");
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), second, 1e-6));
        for (const Motion& axis : log.axes)
            EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
    }
}

// A superimposed line beside a line that hands over round a corner at speed: the walk sees the main line's plan, not
// the corner and its follower, so the offset shares that line only where it ends before the corner begins. Here it
// cannot, since the main motion leaves the slow joint little; it waits at rest until the main motion rests or runs on
// a plan that it can share, and then runs within every joint's limits to the summed target, as the same program does
// without a transform.
TEST(StartPoses, ASuperimposedLineBesideALineThatHandsOverAtSpeedWaitsUntilItCanShare) {
    struct Beside {
        Row axes;
        double turn;  // of the follower from the first line, in radians
        Row lengths;
        int buffer;
        int transition;
        double parameter;
        System system;
        Row offset;
        How added;
        double addedAt;
        double jointVelocity;
        double jointAcceleration;
    };
    const Beside cases[] = {
        {{-30.69, 65.544, 41.25, -15.181, 41.605, -33.743},
         0.297,
         {7, 5.71},
         BlendsNext,
         CornerDistance,
         1,
         Mcs,
         {2.296, -0.212, -2.628, 0, 0, 0},
         {.velocity = 20, .acceleration = 100, .buffer = Aborts},
         0.252,
         30,
         4000},
        {{-10.318, 44.864, 28.628, -18.271, -25.936, -19.738},
         0.217,
         {6.35, 5.43},
         BlendsPrevious,
         CornerDeviation,
         1,
         Pcs,
         {-1.974, 0.837, 1.039, 0, 0, 0},
         {.velocity = 5, .acceleration = 50, .buffer = Aborts},
         0.171,
         45,
         300},
        {{-30, 60.099, 23.713, 33.058, -22.676, -14.576},
         1.947,
         {6.04, 3.91},
         BlendsLow,
         CornerDistance,
         1,
         Mcs,
         {-3.146, -4.878, -1.914, 0, 0, 0},
         {.velocity = 40, .acceleration = 50, .buffer = Aborts},
         0.273,
         45,
         300},
        {{-15.585, 63.86, 26.828, -38.107, -39.923, -17.712},
         0.218,
         {6.87, 4.76},
         BlendsNext,
         CornerDeviation,
         2,
         Pcs,
         {5.271, -3.077, 1.882, 0, 0, 0},
         {.velocity = 20, .acceleration = 50, .buffer = Aborts},
         0.096,
         400,
         600},
        {{19.013, 41.533, 27.003, -16.007, 29.389, -22.678},
         1.206,
         {7.95, 4.12},
         BlendsNext,
         CornerDeviation,
         0.5,
         Mcs,
         {-3.782, 0.366, 0.226, 0, 0, 0},
         {.velocity = 5, .acceleration = 300, .buffer = Queues},
         0.219,
         45,
         300},
    };
    for (const Beside& row : cases) {
        const Machine machine = arm(row.axes);
        const Row start = forward(machine, machine.axes);
        Row first = start;
        first[0] += row.lengths[0];
        Row second = first;
        second[0] += row.lengths[1] * std::cos(row.turn);
        second[1] += row.lengths[1] * std::sin(row.turn);
        Row end = second;
        for (size_t i = 0; i < end.size(); ++i)
            end[i] += row.offset[i];
        SCOPED_TRACE(described(machine, {machine.axes, first, {.system = row.system}}));
        const Params joints = {{"MaxTorque", 0},
                               {"MaxVelocityAppl", row.jointVelocity},
                               {"MaxAccelerationAppl", row.jointAcceleration},
                               {"MaxDecelerationAppl", row.jointAcceleration}};
        GroupModel model(3, {.axes = 6, .nLinear = 3, .start = machine.axes, .axisChanges = joints});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        const How main = {.velocity = 40, .acceleration = 300, .system = row.system};
        model.line("move", model.from(kMoveTime), first, main);
        How follower = main;
        follower.buffer = row.buffer;
        follower.transition = row.transition;
        follower.parameter = row.parameter;
        model.line("next", model.from(kMoveTime + 0.005), second, follower);
        How added = row.added;
        added.system = row.system;
        added.superimposed = true;
        added.relative = true;
        model.line("offset", model.from(row.addedAt), row.offset, added);
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.codeOf("offset");
        EXPECT_NE(log.doneAt("next"), kNever) << log.codeOf("next");
        EXPECT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), end, 1e-6));
        for (const Motion& axis : log.axes)
            EXPECT_TRUE(isSound(
                axis,
                {.velocity = row.jointVelocity, .acceleration = row.jointAcceleration, .velocityTolerance = 5e-4}));
    }
}

// Before it moves, a motion through a transform is judged along its whole way, and the transform is led back to where
// the motion starts: a boom that slews by three quarters of a turn along an arc about its axis starts without a jump.
TEST(StartPoses, AnArcThatWindsAJointBeyondHalfATurnStartsWhereTheJointStands) {
    Machine boom = teleBoom({0.3, 0.5, 400, -0.5});
    boom.parameters = {1, 20, 10, 1, 0, 0.1};
    const Row start = forward(boom, boom.axes);
    const Row centre = {0, 0, start[2], start[3]};
    const Row end = {start[1], -start[0], start[2], start[3]};
    GroupModel model(13, {.axes = 4, .nLinear = 3, .start = boom.axes, .axisChanges = {{"MaxTorque", 0}}});
    model.chain("kin", boom.block, {model.from(kAttachTime)}, paramsOf(boom));
    model.arc("move", model.from(kMoveTime), {AboutCentre, centre, end, 2}, {.velocity = 100, .acceleration = 100});
    const GroupLog log = model.run();
    EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
    EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), end, 1e-6));
    EXPECT_NEAR(std::abs(log.position(log.size() - 1)[0] - boom.axes[0]), 1.5 * std::numbers::pi, 1e-6);
    for (const Motion& axis : log.axes)
        EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
}

// A spline path keeps the timing that it is given, so it is not slowed for its joints; but it is known in full when it
// starts. Beside the arm's straight wrist some sample of it would throw the forearm and tool roll beyond their
// acceleration: a hair beside it the first one, a degree or a tenth beside it one under way, which could then only
// error-stop the group. Every such path is refused with -702 where the arm stands, and no axis moves. Farther from the
// straight wrist the same path runs to its end, with every joint within its limits.
TEST(StartPoses, ASplinePathOfWhichAnySampleNoJointCanTakeIsRefusedWhereTheArmStands) {
    struct PathCase {
        double wrist;
        int system;
        bool runs;
    };
    for (const auto& [wrist, system, runs] :
         {PathCase{0.01, Mcs, false}, PathCase{0.001, Mcs, false}, PathCase{1, Mcs, false}, PathCase{0.1, Mcs, false},
          PathCase{-0.2, Pcs, false}, PathCase{3, Mcs, true}, PathCase{-3, Pcs, true}}) {
        const Machine machine = arm({20, 50, 25, 30, wrist, 40});
        SCOPED_TRACE(nameOf(machine) + (system == Pcs ? " in PCS" : " in MCS"));
        const Row start = forward(machine, machine.axes);
        SplinePath path{.points = {}, .totalTime = 0.5, .rampTime = 0.125, .lawTimes = {0, 0.5}};
        for (int point = 0; point < 6; ++point)
            path.points.push_back({start[0] + point, start[1] + 0.6 * point, start[2], start[3], start[4], start[5]});
        GroupModel model(1.5, {.axes = 6, .nLinear = 3, .start = machine.axes, .axisChanges = {{"MaxTorque", 0}}});
        model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
        model.path("move", model.from(kMoveTime), path, {.system = system});
        const GroupLog log = model.run();
        EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
        if (runs) {
            EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move");
            EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), path.points.back(), 1e-6));
            for (const Motion& axis : log.axes)
                EXPECT_TRUE(isSound(axis, {.velocity = 400, .acceleration = 4000, .velocityTolerance = 5e-4}));
            continue;
        }
        EXPECT_TRUE(failsWith(log, "move", kErrNotReachable)) << log.codeOf("move");
        size_t moves = kNever;
        for (size_t k = 0; k < log.size() && moves == kNever; ++k)
            if (log.position(k) != machine.axes)
                moves = k;
        EXPECT_EQ(moves, kNever) << "an axis has moved";
    }
}

// The same beside the planar arm's stretched elbow, a path in PCS whose samples under way the elbow cannot take.
TEST(StartPoses, ASplinePathPastTheStretchedElbowIsRefusedWhereThePlanarArmStands) {
    const Machine machine = planarArm({5, 15.2389, 0.5, -36.174});
    const Row start = forward(machine, machine.axes);
    const Rows offsets = {{0, 0, 0, 0},
                          {-0.69, 1.421, -1.614, -0.166},
                          {-0.357, -0.064, -1.567, -0.542},
                          {-0.629, 0.684, -1.006, -0.013},
                          {1.207, 2.105, 0.838, 0.287},
                          {2.406, 2.227, 1.101, 0.198}};
    SplinePath path{.points = {}, .totalTime = 0.5, .rampTime = 0.125, .lawTimes = {0, 0.5}};
    for (const Row& offset : offsets) {
        path.points.push_back(start);
        for (int i = 0; i < 4; ++i)
            path.points.back()[i] += offset[i];
    }
    GroupModel model(1.2, {.axes = 4, .nLinear = 3, .start = machine.axes, .axisChanges = {{"MaxTorque", 0}}});
    model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
    model.path("move", model.from(kMoveTime), path, {.system = Pcs});
    const GroupLog log = model.run();
    EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
    EXPECT_TRUE(failsWith(log, "move", kErrNotReachable)) << log.codeOf("move");
    EXPECT_EQ(log.end(), machine.axes);
}

// Poses at the edges of the branches, and the forward transforms written out here without the blocks' code.

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix product(const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}

Matrix aboutZ(double angle) {
    return {{{std::cos(angle), -std::sin(angle), 0}, {std::sin(angle), std::cos(angle), 0}, {0, 0, 1}}};
}

Matrix aboutY(double angle) {
    return {{{std::cos(angle), 0, std::sin(angle)}, {0, 1, 0}, {-std::sin(angle), 0, std::cos(angle)}}};
}

Matrix aboutX(double angle) {
    return {{{1, 0, 0}, {0, std::cos(angle), -std::sin(angle)}, {0, std::sin(angle), std::cos(angle)}}};
}

// Yaw, pitch and roll about fixed axes.
Matrix fromAngles(double yaw, double pitch, double roll) {
    return product(aboutZ(yaw), product(aboutY(pitch), aboutX(roll)));
}

double apart(const Matrix& a, const Matrix& b) {
    double largest = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            largest = std::max(largest, std::abs(a[i][j] - b[i][j]));
    return largest;
}

struct ArmPose {
    Row point;
    Matrix rotation;
};

// The arm's chain of links Rz(joint) Tz(d) Tx(a) Rx(twist).
ArmPose armForward(const Machine& machine, const Row& axes) {
    const double d1 = machine.parameters[0];
    const double a2 = machine.parameters[1];
    const double d4 = machine.parameters[2];
    const double d6 = machine.parameters[3];
    const double perAxisUnit = kFullTurn / machine.parameters[4];
    const double links[6][3] = {{d1, 0, kPi / 2},  {0, a2, 0},      {0, 0, kPi / 2},
                                {d4, 0, -kPi / 2}, {0, 0, kPi / 2}, {d6, 0, 0}};
    Matrix rotation = aboutZ(0);
    std::array<double, 3> point{};
    for (int j = 0; j < 6; ++j) {
        const auto [d, a, twist] = links[j];
        const Matrix turned = product(rotation, aboutZ(axes[j] * perAxisUnit));
        for (int i = 0; i < 3; ++i)
            point[i] += turned[i][2] * d + turned[i][0] * a;
        rotation = product(turned, aboutX(twist));
    }
    return {{point[0], point[1], point[2]}, rotation};
}

Row boomForward(const Machine& machine, const Row& q) {
    const auto& p = machine.parameters;
    const double tool = q[1] + q[3];
    const double length = p[1] + p[2];
    const double radius = p[0] + q[2] * std::sin(q[1]) + length * std::cos(tool) - p[3] * std::sin(tool);
    return {radius * std::cos(q[0]) - p[4] * std::sin(q[0]), radius * std::sin(q[0]) + p[4] * std::cos(q[0]),
            q[2] * std::cos(q[1]) - length * std::sin(tool) - p[3] * std::cos(tool), tool + p[5]};
}

struct Uniform {
    std::mt19937 random;

    double operator()(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
};

// Upright or a random hair short of it, up and down in turn.
double pitchAtTheEdge(int draw, Uniform& between) {
    const double side = draw % 2 == 0 ? 1 : -1;
    const double shortOfUpright = draw % 3 == 0 ? 0 : std::pow(10, between(-9, -3));
    return side * (kPi / 2 - shortOfUpright);
}

// The five-bar with its distal arms in line, the joint at the middle of the elbows and above them, where its
// branches 0 put it.
Machine fiveBarInLine() {
    Machine machine = test::fiveBar();
    machine.parameters = {300, 400, 500, 50, 360, 0};
    const double elbow = std::acos((500 - 150) / 400.0);
    machine.axes = {180 - elbow * 180 / kPi, elbow * 180 / kPi, 3, 90};
    return machine;
}

Row fiveBarInLinePose() {
    return {0, 400 * std::sin(std::acos((500 - 150) / 400.0)) + 50, 3, 90};
}

// The five-bar with its distal arms in line and its elbows aslant. A line moves the elbows across its own way as well,
// so the side of the elbows' line on which a line keeps the joint is not the side of the line that they stand on.
Machine fiveBarInLineAslant() {
    Machine machine = fiveBarInLine();
    machine.axes = {122.0337149588805, -13.829332794004008, 5.178, 140.861};
    return machine;
}

// How far a pose lies from the one that the five-bar's axes give, on the side of the elbows' line that its branches
// name: the joint at its distal length from both elbows.
double fiveBarMiss(const Machine& machine, const Row& axes, const Row& pose) {
    const auto& p = machine.parameters;
    const double perUnit = kFullTurn / p[4];
    const auto elbow = [&](int motor) {
        const double angle = axes[static_cast<size_t>(motor)] * perUnit;
        return Row{(motor == 0 ? -0.5 : 0.5) * p[0] + p[1] * std::cos(angle), p[1] * std::sin(angle)};
    };
    const Row e0 = elbow(0);
    const Row e1 = elbow(1);
    const Row joint{pose[0] - p[3] * std::cos(pose[3] * perUnit), pose[1] - p[3] * std::sin(pose[3] * perUnit)};
    const double leftward = (e1[0] - e0[0]) * (joint[1] - e0[1]) - (e1[1] - e0[1]) * (joint[0] - e0[0]);
    const bool toTheRight = (static_cast<int>(p[5]) & 1) != 0;
    if (toTheRight ? leftward > 1e-9 : leftward < -1e-9)
        return kInfinity;
    return std::max({std::abs(distance(joint, e0) - p[2]), std::abs(distance(joint, e1) - p[2]),
                     std::abs(pose[2] - axes[2]), std::abs(pose[3] - axes[3])});
}

// The axes of the cables that hold a point.
Row cableLengths(const Machine& machine, const Row& point) {
    const auto& p = machine.parameters;
    const double anchors[3][2] = {{std::sqrt(p[2] * p[2] - p[3] * p[3]), p[3]}, {p[1], 0}, {0, 0}};
    Row axes;
    for (int i = 0; i < 3; ++i) {
        const double length = std::hypot(point[0] - anchors[i][0], point[1] - anchors[i][1], point[2]);
        axes.push_back(p[0] == 2 ? p[4 + i] - length : length);
    }
    return axes;
}

Machine cableAt(Machine machine, const Row& point) {
    machine.axes = cableLengths(machine, point);
    return machine;
}

struct EdgeCase {
    std::string what;
    Machine machine;
    Row shown;   // the pose that the axes stand in; for the arm only its point
    Row offset;  // of the line, in MCS
};

std::vector<EdgeCase> edgeCases() {
    std::vector<EdgeCase> cases;
    // The arm's wrist with its tool a hair short of upright, upright, and beyond, both ways: the joints come from
    // the inverse of such a pose, the judge from the chain above.
    const Machine arm = test::arm();
    const double machineUnits = arm.parameters[5] / kFullTurn;
    for (const double side : {1.0, -1.0}) {
        for (const double shortOfUpright : {1e-3, 2e-4, 1e-6, 1e-9, 0.0, -1e-4}) {
            const Row pose{
                150, 40, 60, 0.4 * machineUnits, side * (kPi / 2 - shortOfUpright) * machineUnits, -0.7 * machineUnits};
            kin::Memory memory;
            memory.configuration = 0;
            std::copy(arm.axes.begin(), arm.axes.end(), memory.axes.begin());
            Row out(24);
            EXPECT_EQ(
                kin::transform(*arm.model, arm.parameters, memory, MCC_KIN_M2A_POS, 6, 6, pose.data(), out.data()),
                kOk);
            Machine machine = arm;
            machine.axes.assign(out.begin(), out.begin() + 6);
            cases.push_back({"arm at pitch " + std::to_string(side * (90 - shortOfUpright * 180 / kPi)),
                             machine,
                             {},
                             {4, -3, 5, 0, 0, 0}});
        }
    }
    // Seeded random wrists at the edge: anywhere around, turned any way, a random hair short of upright or on it.
    Uniform between{std::mt19937(90)};
    for (int draw = 0; draw < 12; ++draw) {
        const Row pose{between(120, 180),
                       between(10, 70),
                       between(30, 90),
                       between(-kPi, kPi) * machineUnits,
                       pitchAtTheEdge(draw, between) * machineUnits,
                       between(-kPi, kPi) * machineUnits};
        kin::Memory memory;
        memory.configuration = 0;
        std::copy(arm.axes.begin(), arm.axes.end(), memory.axes.begin());
        Row out(24);
        if (kin::transform(*arm.model, arm.parameters, memory, MCC_KIN_M2A_POS, 6, 6, pose.data(), out.data()) != kOk)
            continue;
        Machine machine = arm;
        machine.axes.assign(out.begin(), out.begin() + 6);
        cases.push_back({"random arm " + std::to_string(draw),
                         machine,
                         {},
                         {between(-5, 5), between(-5, 5), between(-5, 5), 0, 0, 0}});
    }
    Machine issued = arm;
    issued.parameters = {400, 450, 420, 100, 360, 360};
    issued.axes = {10, 60, 20, 108.767786, -208.702053, 111.131351};
    cases.push_back({"arm at pitch 89.95", issued, {}, {10, 0, 0, 0, 0, 0}});

    // The boom's tool on either side of its slewing axis.
    for (const double lateral : {0.0, 7.0}) {
        for (const Row& axes : {Row{0.766, -0.724, 768.022, -2.248}, Row{0.766, 0.724, 768.022, -0.3}}) {
            Machine boom = teleBoom(axes);
            boom.parameters = {1, 20, 10, 1, lateral, 0.1};
            cases.push_back({"boom", boom, boomForward(boom, axes), {6, 8, -5, 0}});
        }
    }

    // Random booms leaning either way, so that the tool lies on either side of the slewing axis.
    for (int draw = 0; draw < 8; ++draw) {
        const double lean = (draw % 2 == 0 ? 1 : -1) * between(0.3, 1.2);
        const Row axes{between(-kPi, kPi), lean, between(300, 900), between(-3, 3)};
        Machine boom = teleBoom(axes);
        boom.parameters = {1, 20, 10, 1, between(0, 10), 0.1};
        cases.push_back({"random boom " + std::to_string(draw),
                         boom,
                         boomForward(boom, axes),
                         {between(-8, 8), between(-8, 8), between(-8, 8), 0}});
    }

    // Cables ending in the anchors' plane, from above and from below.
    // Where rounding puts the square of the height a hair below 0, or above.
    for (const Row& point : {Row{40, 30, 0}, Row{80.28, 35.96, 0}, Row{73.24, 43.42, 0}})
        cases.push_back({"cables above, in the plane", cableAt(cableAbove(), point), point, {3, -2, 4}});
    for (const Row& point : {Row{35, 25, 0}, Row{15.56, -49.53, 0}, Row{25.36, -54.46, 0}})
        cases.push_back({"cables below, in the plane", cableAt(cableBelow(), point), point, {-3, 2, -4}});
    for (int draw = 0; draw < 6; ++draw) {
        const bool above = draw % 2 == 0;
        const Row point{between(20, 80), above ? between(10, 50) : between(-50, -10), 0};
        const Row offset{between(-3, 3), between(-3, 3), (above ? 1 : -1) * between(1, 4)};
        cases.push_back(
            {"random cables in the plane", cableAt(above ? cableAbove() : cableBelow(), point), point, offset});
    }
    Machine wide = cableAbove();
    wide.parameters = {1, 1000, 1000, 800, 0, 0, 0};
    cases.push_back({"wide cables, in the plane", cableAt(wide, {700, 500, 0}), {700, 500, 0}, {0, 0, 10}});

    // The five-bar with its distal arms in line, the joint between the elbows; it leaves to the side of the elbows'
    // line on which its branches put the joint.
    const Machine fiveBar = fiveBarInLine();
    const Row fiveBarPose = fiveBarInLinePose();
    cases.push_back({"five-bar, distal arms in line", fiveBar, fiveBarPose, {0, 10, 0, 0}});
    cases.push_back({"five-bar, distal arms in line, sideways", fiveBar, fiveBarPose, {4, 3, 1, 0}});
    for (int draw = 0; draw < 4; ++draw)
        cases.push_back({"five-bar, distal arms in line, at random",
                         fiveBar,
                         fiveBarPose,
                         {between(-5, 5), between(2, 10), between(-2, 2), 0}});
    // Aslant, to the joint's side of the elbows' line as they move: beside the line they stand on, and across it.
    const Machine aslant = fiveBarInLineAslant();
    cases.push_back({"five-bar, distal arms in line aslant", aslant, {}, {5, 8.66, -1, 0}});
    cases.push_back({"five-bar, distal arms in line aslant, across the elbows' line", aslant, {}, {5, -8.66, 1, 0}});
    return cases;
}

// A relative line in MCS from where the machine stands at rest.
GroupLog lineFrom(const Machine& machine, const Row& offset, double stop) {
    GroupModel model(
        stop, {.axes = machine.model->n, .nLinear = 3, .start = machine.axes, .axisChanges = {{"MaxTorque", 0}}});
    model.chain("kin", machine.block, {model.from(kAttachTime)}, paramsOf(machine));
    model.line("move", model.from(kMoveTime), offset,
               {.velocity = 20, .acceleration = 200, .system = Mcs, .relative = true});
    return model.run();
}

// The shown pose is the axes' own, and no axis takes a step in the line's first steps that the line does not take.
TEST(StartPoses, AtTheEdgeOfABranchTheGroupShowsThePoseAndALineStartsWithoutAJump) {
    const size_t beforeMove = static_cast<size_t>(kMoveTime / kStep) - 1;
    for (const EdgeCase& edge : edgeCases()) {
        const Machine& machine = edge.machine;
        SCOPED_TRACE(edge.what + ", " + nameOf(machine));
        const int n = machine.model->n;
        const GroupLog log = lineFrom(machine, edge.offset, 1.2);
        ASSERT_EQ(log.position(beforeMove), machine.axes);

        const Row shown = log.array("group:1", beforeMove);
        if (machine.model == &kin::kArm) {
            const ArmPose pose = armForward(machine, machine.axes);
            const double perMachineUnit = kFullTurn / machine.parameters[5];
            EXPECT_LT(distance(Row(shown.begin(), shown.begin() + 3), pose.point), 1e-9);
            EXPECT_LT(apart(fromAngles(shown[3] * perMachineUnit, shown[4] * perMachineUnit, shown[5] * perMachineUnit),
                            pose.rotation),
                      1e-12)
                << testing::PrintToString(shown);
        } else if (edge.shown.empty()) {
            // Between elbows in line and aslant the five-bar's joint keeps only half of its digits, as the cables'
            // height below does; it is judged by its arms: at their lengths from it, on its branch's side.
            EXPECT_LT(fiveBarMiss(machine, machine.axes, shown), 1e-9) << testing::PrintToString(shown);
        } else {
            // In the cables' plane the height is the root of a difference of squares, and keeps half of its digits.
            const double tolerance = machine.block == "MC_SetKinTransform_Cable" ? 1e-5 : 1e-9;
            EXPECT_LT(distance(shown, edge.shown), tolerance) << testing::PrintToString(shown);
        }

        EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
        Row end = shown;
        for (int i = 0; i < n; ++i)
            end[i] += edge.offset[i];
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), end, 1e-6));
        // The axes stand where the line ends, not in its mirror image.
        if (machine.model == &kin::kFiveBar) {
            EXPECT_LT(fiveBarMiss(machine, log.end(), end), 1e-9);
        }
        if (machine.block == "MC_SetKinTransform_Cable") {
            EXPECT_LT(distance(cableLengths(machine, end), log.end()), 1e-9);
        }
        EXPECT_TRUE(runsSmoothly(log, 4000));
        // From rest at a constant acceleration the line's second step is three times its first, and a smooth map
        // of it gives each axis about the same; a jump makes the first the larger.
        size_t first = beforeMove + 1;
        while (first + 1 < log.size() && log.position(first) == log.position(first - 1))
            ++first;
        ASSERT_LT(first + 1, log.size());
        for (int i = 0; i < n; ++i) {
            const double firstStep = std::abs(log.position(first)[i] - log.position(first - 1)[i]);
            const double secondStep = std::abs(log.position(first + 1)[i] - log.position(first)[i]);
            EXPECT_LE(firstStep, 0.5 * secondStep + 1e-9) << "axis " << i;
        }
    }
}

// A line from the edge of a branch into its mirror image, where the axes would show another pose than the one the
// line reached: the cables' point through the anchors' plane, the five-bar's joint through its elbows' line. The
// group refuses it with -702, and the axes stay where they stood.
TEST(StartPoses, ALineIntoTheMirrorImageOfABranchIsRefused) {
    struct Mirror {
        std::string what;
        Machine machine;
        Row offset;
    };
    Machine wide = cableAbove();
    wide.parameters = {1, 1000, 1000, 800, 0, 0, 0};
    const std::vector<Mirror> mirrors = {
        {"five-bar, distal arms in line, down", fiveBarInLine(), {0, -10, 0, 0}},
        {"five-bar, distal arms in line, sideways and down", fiveBarInLine(), {4, -3, 1, 0}},
        {"five-bar, distal arms in line aslant, on the joint's side of the elbows' line",
         fiveBarInLineAslant(),
         {-5, 8.66, 0, 0}},
        {"cables above, in the plane", cableAt(cableAbove(), {40, 30, 0}), {3, -2, -4}},
        {"cables above, a hair above the plane", cableAt(cableAbove(), {40, 30, 1e-4}), {0, 0, -4}},
        {"cables below, in the plane", cableAt(cableBelow(), {35, 25, 0}), {-3, 2, 4}},
        {"wide cables, in the plane", cableAt(wide, {700, 500, 0}), {0, 0, -10}},
    };
    for (const Mirror& mirror : mirrors) {
        SCOPED_TRACE(mirror.what);
        const Machine& machine = mirror.machine;
        const GroupLog log = lineFrom(machine, mirror.offset, 0.6);
        EXPECT_EQ(log.doneAt("move"), kNever);
        EXPECT_EQ(log.codeOf("move"), kErrNotReachable) << log.console;
        EXPECT_LT(largestOf(0, log.size(), [&](size_t k) { return distance(log.position(k), machine.axes); }), 1e-3);
    }
}

// Machine angle axes under a product frame near or at upright go on from where they stand.
TEST(StartPoses, UnderAFrameNearUprightTheAngleAxesStayWhereTheyStand) {
    const struct {
        double machinePitch;
        double productPitch;
    } cases[] = {{kPi / 2, 0},         {kPi / 2 - 1e-3, 0},         {kPi / 2 - 8.7e-4, 0},
                 {-kPi / 2 + 1e-6, 0}, {61 * kPi / 180 + 0.5, 0.5}, {kPi / 2, 0.5},
                 {-kPi / 2, -0.2}};
    struct Draw {
        double machinePitch, productPitch, machineYaw = 0.3, machineRoll = 0.7, productYaw = 0, productRoll = 0;
    };
    std::vector<Draw> draws;
    for (const auto& [machinePitch, productPitch] : cases)
        draws.push_back({machinePitch, productPitch});
    // Seeded random machines near upright, either way, under random product frames.
    Uniform between{std::mt19937(61)};
    for (int draw = 0; draw < 12; ++draw) {
        draws.push_back({pitchAtTheEdge(draw, between), between(-0.6, 0.6), between(-kPi, kPi), between(-kPi, kPi),
                         between(-0.6, 0.6), between(-0.6, 0.6)});
    }
    for (const Draw& d : draws) {
        const double machinePitch = d.machinePitch;
        const double productPitch = d.productPitch;
        SCOPED_TRACE(testing::Message() << "machine " << d.machineYaw << ' ' << machinePitch << ' ' << d.machineRoll
                                        << ", product " << d.productYaw << ' ' << productPitch << ' ' << d.productRoll);
        const Row start{100, 200, 300, d.machineYaw, machinePitch, d.machineRoll};
        GroupModel model(1, {.axes = 6, .nLinear = 3, .start = start});
        model.setPosition("frame", model.from(0.005), {0, 0, 0, d.productYaw, productPitch, d.productRoll}, Pcs);
        model.line("move", model.from(0.02), {10, 0, 0, 0, 0, 0},
                   {.velocity = 20, .acceleration = 200, .system = Pcs, .relative = true});
        const GroupLog log = model.run();
        ASSERT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
        const Row startAngles(start.begin() + 3, start.end());
        for (size_t k = 0; k < log.size(); ++k) {
            const Row axes = log.position(k);
            ASSERT_LT(distance(Row(axes.begin() + 3, axes.end()), startAngles), 1e-12) << k;
        }
        // The product's x axis in the machine: the frame is the machine's rotation after the product's undone.
        const Matrix machine = fromAngles(d.machineYaw, machinePitch, d.machineRoll);
        const Matrix product = fromAngles(d.productYaw, productPitch, d.productRoll);
        Row expected = start;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                expected[i] += 10 * machine[i][k] * product[0][k];
        EXPECT_TRUE(isAt(log.end(), expected, 1e-9));
        EXPECT_TRUE(runsSmoothly(log, 4000));
    }
}

// Under a product frame that tilts the machine's angle axes to a pitch of 90 degrees, or next to it.
namespace pole {

constexpr double kCommandTime = 0.02;
constexpr size_t kShownFrom = 10;           // steps, after the frame is placed
constexpr double kAxisAcceleration = 4000;  // of every axis of a GroupModel
constexpr double kAxisVelocity = 400;
const Row kMachinePoint = {100, 200, 300};
constexpr double kAxisStep = kAxisAcceleration * kStep * kStep;  // the second difference of an axis at its limit

Matrix transposed(const Matrix& a) {
    Matrix t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = a[j][i];
    return t;
}

Row times(const Matrix& a, const Row& v) {
    Row r(3, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            r[i] += a[i][k] * v[k];
    return r;
}

double dotOf(const Row& a, const Row& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The angles of a rotation nearest to `near`, on both sides of the pole; upright, the yaw is the one of `near`.
Rows anglesNear(const Matrix& r, const Row& near) {
    const double tilt = std::hypot(r[0][0], r[1][0]);
    const double yaw = tilt > 1e-12 ? std::atan2(r[1][0], r[0][0]) : near[0];
    Rows all;
    for (const double side : {0.0, kPi}) {
        const double a = yaw + side;
        const double pitch = std::atan2(-r[2][0], std::cos(a) * r[0][0] + std::sin(a) * r[1][0]);
        const double roll =
            std::atan2(std::sin(a) * r[0][2] - std::cos(a) * r[1][2], std::cos(a) * r[1][1] - std::sin(a) * r[0][1]);
        Row angles = {a, pitch, roll};
        for (int i = 0; i < 3; ++i)
            angles[i] += kFullTurn * std::round((near[i] - angles[i]) / kFullTurn);
        all.push_back(angles);
    }
    return all;
}

struct Draw {
    Row machine;  // yaw, pitch, roll of the machine's angle axes
    Row product;  // of the product, where the machine stands
    Row turn;     // of the product's angles
    bool alongYaw;
    double aslant = 0;  // added to the pitch's turn of a line along the yaw, so that it leaves the pole a hair off it
};

enum class Command { Line, Track, Direct };

GroupLog runFrom(const Row& machineAngles, const Row& productAngles, const Row& turn, Command command) {
    Row start = kMachinePoint;
    start.insert(start.end(), machineAngles.begin(), machineAngles.end());
    GroupModel model(1.6, {.axes = 6, .nLinear = 3, .start = start});
    model.setPosition("frame", model.from(0.005), {0, 0, 0, productAngles[0], productAngles[1], productAngles[2]}, Pcs);
    const Row offset = {10, 0, 0, turn[0], turn[1], turn[2]};
    if (command == Command::Line) {
        model.line("move", model.from(kCommandTime), offset,
                   {.velocity = 20, .acceleration = 200, .system = Pcs, .relative = true});
    } else if (command == Command::Direct) {
        model.direct("move", model.from(kCommandTime), offset, {.system = Pcs, .relative = true});
    } else {
        Row target = offset;
        for (int i = 0; i < 3; ++i)
            target[3 + i] += productAngles[i];
        model.chain("move", "QM_GroupTrack", {model.array(target), model.from(kCommandTime), 0},
                    {{"Velocity", 40},
                     {"Acceleration", 20},
                     {"Jerk", 0},
                     {"CoordSystem", Pcs},
                     {"Superimposed", 0},
                     {"HistoryDepth", 0}});
    }
    model.chain("shown", "MC_GroupReadActualPosition", {1, Pcs});
    model.logArray("shown:5", 6);
    return model.run();
}

// Leaving the pole along the machine's yaw: the product's x axis turns, in the machine, towards the yaw's way, and so
// away from the pole for a positive size.
Row turnAlongYaw(const Draw& d, const Matrix& frame, double size) {
    const double ca = std::cos(d.product[0]), sa = std::sin(d.product[0]);
    const double cb = std::cos(d.product[1]), sb = std::sin(d.product[1]);
    const Row way = times(transposed(frame), {std::cos(d.machine[0]), std::sin(d.machine[0]), 0});
    return {size * dotOf(way, {-sa, ca, 0}) / cb, size * dotOf(way, {-sb * ca, -sb * sa, -cb}), d.turn[2]};
}

// The product's pose that the machine's axes stand in: its point and its rotation.
struct ProductPose {
    Row point;
    Matrix turn;
};

ProductPose productPoseOf(const Matrix& frame, const Row& axes) {
    const Row point =
        times(transposed(frame), {axes[0] - kMachinePoint[0], axes[1] - kMachinePoint[1], axes[2] - kMachinePoint[2]});
    return {point, product(transposed(frame), fromAngles(axes[3], axes[4], axes[5]))};
}

// No axis steps beyond its velocity or its acceleration, differenced over the steps from `from` on.
void expectWithinTheAxes(const GroupLog& log, size_t from) {
    for (size_t k = std::max<size_t>(from, 2); k < log.size(); ++k)
        for (int i = 0; i < 6; ++i) {
            const double now = log.position(k)[i], before = log.position(k - 1)[i], earlier = log.position(k - 2)[i];
            ASSERT_LE(std::abs(now - 2 * before + earlier), kAxisStep) << "axis " << i << " at " << k;
            ASSERT_LE(std::abs(now - before), kAxisVelocity * kStep) << "axis " << i << " at " << k;
        }
}

// A line from rest in PCS, judged against its closed form: the product's point runs along its x axis and its angles
// turn in proportion, so the axes stand at every step in the pose of some point of the line, and the group shows that
// pose. Walked through the frame, the line runs as slowly as the angle axes need and ends Done at its target; it is
// refused from rest only where no pace would do, and then no axis moves. It never error-stops the group.
// Returns whether it ran (to Done, or still on its way).
bool judgeLine(const Draw& d, const Matrix& frame, const Row& turn, const GroupLog& log) {
    const Row start = log.position(0);
    const auto poseAlong = [&](double along) {
        return fromAngles(d.product[0] + along * turn[0], d.product[1] + along * turn[1],
                          d.product[2] + along * turn[2]);
    };
    EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
    for (size_t k = 1; k < log.size(); ++k) {
        const ProductPose pose = productPoseOf(frame, log.position(k));
        const double along = pose.point[0] / 10;
        if (!(std::hypot(pose.point[1], pose.point[2]) < 1e-9 && apart(pose.turn, poseAlong(along)) < 1e-9)) {
            ADD_FAILURE() << "the axes leave the line at " << k;
            break;
        }
        const Row shown = log.array("shown:5", k);
        if (k >= kShownFrom && !(distance({shown[0], shown[1], shown[2]}, pose.point) < 1e-9 &&
                                 apart(fromAngles(shown[3], shown[4], shown[5]), pose.turn) < 1e-9)) {
            ADD_FAILURE() << "the group shows another pose than the axes' at " << k;
            break;
        }
    }
    expectWithinTheAxes(log, 1);
    if (log.doneAt("move") != kNever) {
        const ProductPose end = productPoseOf(frame, log.end());
        EXPECT_LT(distance(end.point, {10, 0, 0}), 1e-9);
        EXPECT_LT(apart(end.turn, poseAlong(1)), 1e-9);
        return true;
    }
    // A hair from the pole a line may run so slowly that it is still on its way at the end of the run.
    if (log.output("move", 3).back() != 0) {  // Busy
        EXPECT_EQ(log.codeOf("move"), 0);
        return true;
    }
    EXPECT_EQ(log.codeOf("move"), -702) << log.console;
    EXPECT_EQ(largestOf(0, log.size(), [&](size_t j) { return distance(log.position(j), start); }), 0);
    return false;
}

}  // namespace pole

// Seeded random machines at and next to a pitch of 90 degrees either way, under random product frames, with a line and
// a track from rest that turn the product. A line is judged against its closed form (judgeLine). A track, which
// streams its own samples, is judged step by step against a twin run under an untilted frame, which gives the product's
// coordinates: while the axes follow, they give the pose that the frame asks for, the group shows that pose in product
// coordinates, and no angle axis steps beyond its acceleration; where they stop following, the group has refused with
// -702 before the step, and that step would have needed more than the axes' acceleration, which at 90 degrees itself is
// every way off the pole but along the yaw. Refused from rest, the group stays as it stands.
TEST(StartPoses, UnderAFrameAtUprightTheAngleAxesLeaveOnlyAsFastAsTheyCan) {
    using namespace pole;
    Uniform between{std::mt19937(24)};
    std::vector<Draw> draws;
    for (int draw = 0; draw < 36; ++draw) {
        const double side = draw % 2 == 0 ? 1 : -1;
        const double shortOfUpright = draw % 3 == 0 ? 0 : std::pow(10, between(-9, -1));
        draws.push_back({{between(-kPi, kPi), side * (kPi / 2 - shortOfUpright), between(-kPi, kPi)},
                         {between(-0.6, 0.6), between(-0.6, 0.6), between(-0.6, 0.6)},
                         {between(-0.3, 0.3), between(-0.3, 0.3), between(-0.3, 0.3)},
                         draw % 4 == 1});
    }
    // Where the yaw's rate is finite, and at these limits the line runs only slower than it was asked.
    for (const double shortOfUpright : {1e-3, 3e-3, 1e-2, 3e-2})
        draws.push_back({{between(-kPi, kPi), kPi / 2 - shortOfUpright, between(-kPi, kPi)},
                         {between(-0.6, 0.6), between(-0.6, 0.6), between(-0.6, 0.6)},
                         {between(-0.3, 0.3), between(-0.3, 0.3), between(-0.3, 0.3)},
                         false});
    draws.push_back({{0.3, kPi / 2, 0.7}, {0.2, 0.3, -0.1}, {0.1, 0.2, 0.3}, false});
    // Upright, a line a hair off the yaw's way: yaw and roll would re-split by less than a step of their acceleration
    // while their velocities stand still.
    for (const double aslant : {2e-4, -5e-5})
        draws.push_back({{-1.1, kPi / 2, 2.4}, {0.3, -0.2, 0.25}, {0, 0, 0.2}, true, aslant});

    int refused = 0;
    int ran = 0;
    int linesRanNearUpright = 0;
    for (Draw d : draws) {
        const Matrix frame = product(fromAngles(d.machine[0], d.machine[1], d.machine[2]),
                                     transposed(fromAngles(d.product[0], d.product[1], d.product[2])));
        const bool upright = std::abs(std::cos(d.machine[1])) < 1e-12;
        for (const Command command : {Command::Line, Command::Track}) {
            // The track moves each coordinate on its own, so only a line keeps to a way off the pole.
            const bool alongYaw = d.alongYaw && command == Command::Line;
            Row turn = alongYaw ? turnAlongYaw(d, frame, between(0.05, 0.3)) : d.turn;
            if (alongYaw)
                turn[1] += d.aslant;
            SCOPED_TRACE(testing::Message()
                         << (command == Command::Line ? "line" : "track") << " from "
                         << testing::PrintToString(d.machine) << " under " << testing::PrintToString(d.product)
                         << " turning " << testing::PrintToString(turn) << (alongYaw ? " along the yaw" : ""));
            const GroupLog log = runFrom(d.machine, d.product, turn, command);
            if (command == Command::Line) {
                const bool itRan = judgeLine(d, frame, turn, log);
                ran += itRan;
                refused += !itRan;
                linesRanNearUpright += log.doneAt("move") != kNever && !upright && !alongYaw;
                if (upright || alongYaw) {
                    EXPECT_EQ(itRan, alongYaw && d.aslant == 0) << "upright, only a line along the yaw leaves the pole";
                }
                continue;
            }
            const GroupLog twin = runFrom(d.product, d.product, turn, command);
            ASSERT_EQ(twin.groupError().back(), 0) << twin.console;

            const Row start = log.position(0);
            size_t k = 1;
            Rows asked;
            for (; k < log.size(); ++k) {
                const Row pcs = twin.position(k);
                const Row point =
                    times(frame, {pcs[0] - kMachinePoint[0], pcs[1] - kMachinePoint[1], pcs[2] - kMachinePoint[2]});
                const Matrix turned = product(frame, fromAngles(pcs[3], pcs[4], pcs[5]));
                const Row axes = log.position(k);
                const bool follows =
                    distance({axes[0], axes[1], axes[2]}, {kMachinePoint[0] + point[0], kMachinePoint[1] + point[1],
                                                           kMachinePoint[2] + point[2]}) < 1e-9 &&
                    apart(fromAngles(axes[3], axes[4], axes[5]), turned) < 1e-9;
                if (!follows) {
                    asked = anglesNear(turned, {axes[3], axes[4], axes[5]});
                    break;
                }
                // The product's pose that the group shows, once the frame is placed, is the one that the axes stand in.
                const Row shown = log.array("shown:5", k);
                if (k >= kShownFrom) {
                    ASSERT_LT(
                        distance({shown[0], shown[1], shown[2]},
                                 {pcs[0] - kMachinePoint[0], pcs[1] - kMachinePoint[1], pcs[2] - kMachinePoint[2]}),
                        1e-9)
                        << k;
                    ASSERT_LT(apart(fromAngles(shown[3], shown[4], shown[5]), fromAngles(pcs[3], pcs[4], pcs[5])), 1e-9)
                        << k;
                }
                // The step the axes took, against the two before.
                const Row before = log.position(k - 1);
                const Row earlier = k >= 2 ? log.position(k - 2) : before;
                for (int i = 3; i < 6; ++i)
                    ASSERT_LE(std::abs(axes[i] - 2 * before[i] + earlier[i]), kAxisStep) << "axis " << i << " at " << k;
            }
            if (k == log.size()) {
                ++ran;
                EXPECT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
                continue;
            }
            ++refused;
            const Row before = log.position(k - 1);
            const Row earlier = k >= 2 ? log.position(k - 2) : before;
            double needed = kInfinity;
            for (const Row& angles : asked) {
                double largest = 0;
                for (int i = 0; i < 3; ++i)
                    largest = std::max(largest, std::abs(angles[i] - 2 * before[3 + i] + earlier[3 + i]));
                needed = std::min(needed, largest);
            }
            // Next to the pole the rates are finite, and an axis may be the first to find them beyond its limits.
            if (log.groupError().back() == -708 && !upright)
                continue;
            EXPECT_EQ(log.codeOf("move"), -702) << log.console;
            EXPECT_GT(needed, 0.5 * kAxisStep) << "refused at " << k;
            // From rest the command is refused, and the group stays where it stands; under way it is abandoned, and
            // the axes brake by themselves.
            const bool stood = distance(before, start) < 1e-12;
            if (upright) {
                EXPECT_TRUE(stood) << "an axis moved before the refusal at " << k;
            }
            if (stood) {
                // Not even by the rounding of the frame's way there and back.
                EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever);
                EXPECT_EQ(largestOf(0, log.size(), [&](size_t j) { return distance(log.position(j), start); }), 0);
            } else {
                EXPECT_EQ(log.groupError().back(), -702);
            }
        }
    }
    // The draw must leave enough of both kinds to judge, and lines that run next to the pole, not along the yaw.
    EXPECT_GT(ran, 10);
    EXPECT_GT(refused, 10);
    EXPECT_GE(linesRanNearUpright, 4);
}

// A direct move moves the axes, not the product, so it leaves the pole at the axes' own rates: from upright, under
// random product frames, it turns the product as asked, within the axes' limits.
TEST(StartPoses, UnderAFrameAtUprightADirectMoveTurnsTheAxesWithinTheirLimits) {
    using namespace pole;
    Uniform between{std::mt19937(25)};
    for (int draw = 0; draw < 6; ++draw) {
        const Row machine = {between(-kPi, kPi), (draw % 2 == 0 ? 1 : -1) * kPi / 2, between(-kPi, kPi)};
        const Row productAngles = {between(-0.6, 0.6), between(-0.6, 0.6), between(-0.6, 0.6)};
        const Row turn = {between(-0.3, 0.3), between(-0.3, 0.3), between(-0.3, 0.3)};
        SCOPED_TRACE(testing::Message() << testing::PrintToString(machine) << " under "
                                        << testing::PrintToString(productAngles) << " turning "
                                        << testing::PrintToString(turn));
        const GroupLog log = runFrom(machine, productAngles, turn, Command::Direct);
        ASSERT_NE(log.doneAt("move"), kNever) << log.codeOf("move") << log.console;
        const Matrix frame = product(fromAngles(machine[0], machine[1], machine[2]),
                                     transposed(fromAngles(productAngles[0], productAngles[1], productAngles[2])));
        const Row end = log.end();
        const Row point = times(frame, {10, 0, 0});
        EXPECT_LT(distance({end[0], end[1], end[2]},
                           {kMachinePoint[0] + point[0], kMachinePoint[1] + point[1], kMachinePoint[2] + point[2]}),
                  1e-9);
        EXPECT_LT(apart(fromAngles(end[3], end[4], end[5]),
                        product(frame, fromAngles(productAngles[0] + turn[0], productAngles[1] + turn[1],
                                                  productAngles[2] + turn[2]))),
                  1e-9);
        for (size_t k = 2; k < log.size(); ++k)
            for (int i = 3; i < 6; ++i)
                ASSERT_LE(std::abs(log.position(k)[i] - 2 * log.position(k - 1)[i] + log.position(k - 2)[i]), kAxisStep)
                    << "axis " << i << " at " << k;
    }
}

}  // namespace
}  // namespace qor::test
