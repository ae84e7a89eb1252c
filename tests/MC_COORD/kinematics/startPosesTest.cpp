// Motions in machine coordinates from random poses of every geometry, singular ones among them.
//
// Whether a pose is singular is told here without the inverse that is judged: from the forward transform, whose
// Jacobian is taken by differences. From a regular pose a short line runs to its end with sound axes; from a singular
// one it is refused with -702, and no axis moves at all.
#include <random>

#include "tests/MC_COORD/group/checks.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"

namespace qor::test {
namespace {

constexpr double kAttachTime = 0.01;
constexpr double kMoveTime = 0.02;
constexpr int kPosesPerMachine = 8;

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

GroupLog runFrom(const Machine& machine, const Start& start) {
    GroupModel model(1.5, {.axes = static_cast<int>(start.axes.size()),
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

}  // namespace
}  // namespace qor::test
