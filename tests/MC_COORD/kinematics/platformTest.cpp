// The platform on three lifts, moved in machine coordinates into poses whose lifts give another pose too.
//
// Judged by a geometry of its own: the lifts of a pose in closed form, and the pose of the lifts by Newton's steps
// with a Jacobian of differences. The pose that the group shows must give the axes' lifts, move no faster than a
// motion in machine coordinates takes it, stand while the lifts stand, and follow the lifts in ACS from where it stood:
// it is the pose on the branch that the platform came along.
#include <optional>
#include <random>

#include "tests/MC_COORD/group/checks.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"
#include "tests/support/console.hpp"

namespace qor::test {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kAttachTime = 0.01;
constexpr double kMoveTime = 0.02;
constexpr int kLegs = 3;

// Parameters 1 to 5 and 7 of the block.
struct Platform {
    double base;
    double side;
    double leg;
    double height;
    double offset;        // of gamma, in machine units
    double unitsPerTurn;  // of the machine's angles
};

Platform platformOf(const Row& parameters) {
    return {parameters[1], parameters[2], parameters[3], parameters[4], parameters[5], parameters[7]};
}

// The heights of the carriages, and how high the lowest leg stands over its carriage against its length; nothing
// where a leg cannot span the way from its lift line to its corner.
struct Lifts {
    Row heights;
    double lowestRise;
};

std::optional<Lifts> liftsOf(const Platform& platform, const Row& pose) {
    const double perUnit = 2 * kPi / platform.unitsPerTurn;
    const double a = pose[0] * perUnit;
    const double b = pose[1] * perUnit;
    const double g = (pose[2] + platform.offset) * perUnit;
    // Rx(a) Ry(b) Rz(g), its first two columns: where the platform's own x and y axes point.
    const double r[3][2] = {
        {std::cos(b) * std::cos(g), -std::cos(b) * std::sin(g)},
        {std::cos(a) * std::sin(g) + std::sin(a) * std::sin(b) * std::cos(g),
         std::cos(a) * std::cos(g) - std::sin(a) * std::sin(b) * std::sin(g)},
        {std::sin(a) * std::sin(g) - std::cos(a) * std::sin(b) * std::cos(g),
         std::sin(a) * std::cos(g) + std::cos(a) * std::sin(b) * std::sin(g)},
    };
    // Corner i of the platform lies at 60 + 120 i degrees about its centre, its lift line 120 degrees further back.
    Lifts lifts{Row(kLegs), kInfinity};
    for (int i = 0; i < kLegs; ++i) {
        const double corner = (60 + 120 * i) * kPi / 180;
        const double line = corner - 2 * kPi / 3;
        const double u = platform.side / std::sqrt(3) * std::cos(corner);
        const double v = platform.side / std::sqrt(3) * std::sin(corner);
        double joint[3];
        for (int row = 0; row < 3; ++row)
            joint[row] = r[row][0] * u + r[row][1] * v;
        joint[2] += platform.height;
        const double across = std::hypot(joint[0] - platform.base / std::sqrt(3) * std::cos(line),
                                         joint[1] - platform.base / std::sqrt(3) * std::sin(line));
        if (!(across <= platform.leg))
            return std::nullopt;
        const double rise = std::sqrt(platform.leg * platform.leg - across * across);
        lifts.heights[i] = joint[2] - rise;
        lifts.lowestRise = std::min(lifts.lowestRise, rise / platform.leg);
    }
    return lifts;
}

double largestGap(const Row& a, const Row& b) {
    double gap = 0;
    for (size_t i = 0; i < a.size(); ++i)
        gap = std::max(gap, std::abs(a[i] - b[i]));
    return gap;
}

// 3 x 3 determinant of three columns.
double determinant(const Row& x, const Row& y, const Row& z) {
    return x[0] * (y[1] * z[2] - y[2] * z[1]) - y[0] * (x[1] * z[2] - x[2] * z[1]) + z[0] * (x[1] * y[2] - x[2] * y[1]);
}

// The columns of d lifts / d pose, by central differences.
std::optional<Rows> jacobianAt(const Platform& platform, const Row& pose) {
    const double delta = 1e-7 * platform.unitsPerTurn;
    Rows columns;
    for (int j = 0; j < kLegs; ++j) {
        Row ahead = pose;
        Row behind = pose;
        ahead[j] += delta;
        behind[j] -= delta;
        const auto up = liftsOf(platform, ahead);
        const auto down = liftsOf(platform, behind);
        if (!up || !down)
            return std::nullopt;
        Row column(kLegs);
        for (int i = 0; i < kLegs; ++i)
            column[i] = (up->heights[i] - down->heights[i]) / (2 * delta);
        columns.push_back(column);
    }
    return columns;
}

// Newton's steps from `pose` to the lifts, by Cramer's rule: from a pose a step's way off, the one of the same branch.
std::optional<Row> followed(const Platform& platform, const Row& lifts, Row pose) {
    for (int iteration = 0; iteration < 20; ++iteration) {
        const auto at = liftsOf(platform, pose);
        const auto columns = jacobianAt(platform, pose);
        if (!at || !columns)
            return std::nullopt;
        Row residual(kLegs);
        for (int i = 0; i < kLegs; ++i)
            residual[i] = lifts[i] - at->heights[i];
        if (largestGap(lifts, at->heights) < 1e-11 * (1 + platform.leg))
            return pose;
        const Rows& c = *columns;
        const double whole = determinant(c[0], c[1], c[2]);
        pose[0] += determinant(residual, c[1], c[2]) / whole;
        pose[1] += determinant(c[0], residual, c[2]) / whole;
        pose[2] += determinant(c[0], c[1], residual) / whole;
    }
    return std::nullopt;
}

// Which way the lifts turn the platform: the sign of the Jacobian's determinant, 0 where there is none.
double foldSide(const Platform& platform, const Row& pose) {
    const auto columns = jacobianAt(platform, pose);
    return columns ? std::copysign(1.0, determinant((*columns)[0], (*columns)[1], (*columns)[2])) : 0;
}

// Along the way from one pose through the other and as far again, where the determinant first changes its sign.
std::optional<Row> foldAlong(const Platform& platform, const Row& from, const Row& through) {
    const double first = foldSide(platform, from);
    Row inner = from;
    Row outer = from;
    for (int k = 1; k <= 40 && foldSide(platform, outer) == first; ++k) {
        inner = outer;
        for (int i = 0; i < kLegs; ++i)
            outer[i] = from[i] + (through[i] - from[i]) * k / 20.0;
    }
    if (first == 0 || foldSide(platform, outer) != -first)
        return std::nullopt;
    for (int halving = 0; halving < 50; ++halving) {
        Row middle(kLegs);
        for (int i = 0; i < kLegs; ++i)
            middle[i] = (inner[i] + outer[i]) / 2;
        (foldSide(platform, middle) == first ? inner : outer) = middle;
    }
    return inner;
}

// What the block shows for the lifts before it has seen any pose.
Row shownFirst(const Machine& machine, const Row& lifts) {
    kin::Memory memory;
    Row in = lifts;
    in.resize(9);
    Row out(12);
    if (kin::transform(*machine.model, machine.parameters, memory, MCC_KIN_A2M_POS, 3, 3, in.data(), out.data()))
        return {};
    out.resize(3);
    return out;
}

enum class Kind { Twin, BesideAFold, Regular };
enum class Into { Line, Track };

struct Case {
    Kind kind;
    Into into;
    Machine machine;
    Row start;     // the machine's pose at rest, from which the block shows itself
    Row target;    // of the motion into the pose
    Row offset;    // of the line from rest there
    Row aside;     // of the pose, where the lifts then go on their own way in ACS
    Row liftsWay;  // that way
};

std::string described(const Case& test) {
    const char* kinds[] = {"another pose gives its lifts", "beside a fold of the lifts", "a regular pose"};
    std::string text = std::string(kinds[static_cast<int>(test.kind)]) +
                       (test.into == Into::Line ? " by a line" : " by a track") + ", parameters";
    for (const double value : test.machine.parameters)
        text += " " + std::to_string(value);
    return text + ", from " + testing::PrintToString(test.start) + " to " + testing::PrintToString(test.target);
}

// Every pose of the way between, and a little beyond, keeps its legs a twentieth of their length above flat.
bool isWayOpen(const Platform& platform, const Row& from, const Row& to) {
    constexpr int kSamples = 200;
    for (int k = 0; k <= kSamples + 20; ++k) {
        Row pose(kLegs);
        for (int i = 0; i < kLegs; ++i)
            pose[i] = from[i] + (to[i] - from[i]) * k / kSamples;
        const auto lifts = liftsOf(platform, pose);
        if (!lifts || lifts->lowestRise < 0.05)
            return false;
    }
    return true;
}

// Whether the lifts can go straight from those of one pose to those of the other, the platform following them on its
// branch: near a fold the straight way may leave the lifts that the branch can give.
bool isLiftsWayOpen(const Platform& platform, const Row& from, const Row& to) {
    constexpr int kSamples = 200;
    const Row begin = liftsOf(platform, from)->heights;
    const Row end = liftsOf(platform, to)->heights;
    Row pose = from;
    for (int k = 1; k <= kSamples; ++k) {
        Row lifts(kLegs);
        for (int i = 0; i < kLegs; ++i)
            lifts[i] = begin[i] + (end[i] - begin[i]) * k / kSamples;
        const auto next = followed(platform, lifts, pose);
        if (!next)
            return false;
        pose = *next;
    }
    return largestGap(pose, to) < 1e-9 * platform.unitsPerTurn;
}

// In degrees or radians, turned by an offset of none, a little, about a turn or several; parameters 1 to 4 size the
// base, the platform, the legs and the centre's height.
Machine drawMachine(std::mt19937& random, int draw) {
    std::uniform_real_distribution<double> any(-1, 1);
    std::uniform_real_distribution<double> share(0, 1);
    const double turn = draw % 3 == 0 ? 360 : 2 * kPi;
    const double offsetTurns = std::array{0.0, 0.05 * any(random), 1 + 0.08 * any(random), 3 * any(random)}[draw % 4];
    Machine machine = tiltPlatform();
    machine.parameters[5] = offsetTurns * turn;
    machine.parameters[7] = turn;
    for (const auto& [parameter, least, spread] : {std::tuple{1, 150, 100}, {2, 60, 60}, {3, 100, 100}, {4, 150, 100}})
        machine.parameters[parameter] = least + spread * share(random);
    return machine;
}

Row drawPose(std::mt19937& random, const Platform& platform, double tilt, double turn) {
    std::uniform_real_distribution<double> any(-1, 1);
    const double perRadian = platform.unitsPerTurn / (2 * kPi);
    return {tilt * any(random) * perRadian, tilt * any(random) * perRadian, turn * any(random) * perRadian};
}

// Seeded machines, turns and poses of each kind; a pose beside a fold is found by halving along a random way from a
// random pose to where the Jacobian's determinant changes its sign.
std::vector<Case> drawCases() {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> any(-1, 1);
    std::uniform_real_distribution<double> share(0, 1);
    std::vector<Case> cases;
    const int wanted[] = {8, 8, 4};
    for (const Kind kind : {Kind::Twin, Kind::BesideAFold, Kind::Regular}) {
        int found = 0;
        for (int draw = 0; draw < 20000 && found < wanted[static_cast<int>(kind)]; ++draw) {
            Machine machine = drawMachine(random, draw);
            const Platform platform = platformOf(machine.parameters);
            const double perRadian = platform.unitsPerTurn / (2 * kPi);

            const Row start = drawPose(random, platform, 0.1, 0.2);
            Row target = drawPose(random, platform, 0.45, 0.6);
            if (kind == Kind::BesideAFold) {
                const auto fold = foldAlong(platform, start, target);
                if (!fold)
                    continue;
                // A little short of the fold, or a little beyond it.
                const double beside = (found % 2 == 0 ? -1 : 1) * 0.01 * share(random) * perRadian;
                const double way = std::sqrt(std::pow(target[0] - start[0], 2) + std::pow(target[1] - start[1], 2) +
                                             std::pow(target[2] - start[2], 2));
                for (int i = 0; i < kLegs; ++i)
                    target[i] = (*fold)[i] + beside * (target[i] - start[i]) / way;
            }
            const Row offset{0.05 * any(random) * perRadian, 0.05 * any(random) * perRadian,
                             0.05 * any(random) * perRadian};
            Row beyond = target;
            for (int i = 0; i < kLegs; ++i)
                beyond[i] += offset[i];
            const Row aside{0.01 * any(random) * perRadian, 0.01 * any(random) * perRadian,
                            0.01 * any(random) * perRadian};
            Row last = beyond;
            for (int i = 0; i < kLegs; ++i)
                last[i] += aside[i];
            const auto startLifts = liftsOf(platform, start);
            const auto targetLifts = liftsOf(platform, target);
            if (!startLifts || !targetLifts || !isWayOpen(platform, start, target) ||
                !isWayOpen(platform, target, beyond) || !isWayOpen(platform, beyond, last) ||
                !isLiftsWayOpen(platform, beyond, last))
                continue;
            Row liftsWay = liftsOf(platform, last)->heights;
            for (int i = 0; i < kLegs; ++i)
                liftsWay[i] -= liftsOf(platform, beyond)->heights[i];
            // The machine's start is where the block finds it: the lifts alone show no other.
            const Row shownStart = shownFirst(machine, startLifts->heights);
            if (shownStart.empty() || largestGap(shownStart, start) > 1e-9 * perRadian)
                continue;
            // Read afresh, the lifts of a pose of the first kind give another pose.
            const Row shownTarget = shownFirst(machine, targetLifts->heights);
            const bool showsAnother = shownTarget.empty() || largestGap(shownTarget, target) > 1e-6 * perRadian;
            if ((kind == Kind::Twin) != showsAnother && kind != Kind::BesideAFold)
                continue;
            machine.axes = startLifts->heights;
            cases.push_back(
                {kind, found % 2 == 0 ? Into::Line : Into::Track, machine, start, target, offset, aside, liftsWay});
            ++found;
        }
        EXPECT_EQ(found, wanted[static_cast<int>(kind)]);
    }
    return cases;
}

Params paramsOf(const Machine& machine) {
    Params params;
    for (const double value : machine.parameters)
        params.push_back({"p" + std::to_string(params.size()), value});
    return params;
}

struct PlatformRun {
    GroupLog log;
    double reached;  // the time at which the motion into the pose has surely come to rest
    double lineFromRest;
    double liftsMove;  // in ACS, a little
};

// Into the pose, a line from rest there, then a short motion of the lifts in ACS, each from rest.
PlatformRun runCase(const Case& test) {
    const double perRadian = test.machine.parameters[7] / (2 * kPi);
    const How how{.velocity = 0.8 * perRadian, .acceleration = 3 * perRadian, .system = Mcs};
    const double way =
        std::sqrt(std::pow(test.target[0] - test.start[0], 2) + std::pow(test.target[1] - test.start[1], 2) +
                  std::pow(test.target[2] - test.start[2], 2));
    PlatformRun run{};
    run.reached = kMoveTime + way / how.velocity + how.velocity / how.acceleration + 0.4;
    run.lineFromRest = run.reached + 0.1;
    run.liftsMove = run.lineFromRest + 0.5;
    GroupModel model(run.liftsMove + 0.4,
                     {.axes = kLegs, .nLinear = 3, .start = test.machine.axes, .axisChanges = {{"MaxTorque", 0}}});
    // Attached again at rest before the lifts move, which has the group read its pose from the lifts.
    const double attachedAgain = run.liftsMove - 0.1;
    model.chain("kin", test.machine.block, {model.steps({kAttachTime, attachedAgain - 0.01, attachedAgain}, {1, 0, 1})},
                paramsOf(test.machine));
    if (test.into == Into::Line) {
        model.line("into", model.from(kMoveTime), test.target, how);
    } else {
        model.chain("into", "QM_GroupTrack", {model.array(test.target), model.during(kMoveTime, run.reached - 0.2), 0},
                    {{"Velocity", how.velocity},
                     {"Acceleration", how.acceleration},
                     {"Jerk", 0},
                     {"CoordSystem", Mcs},
                     {"Superimposed", 0},
                     {"HistoryDepth", 0}});
    }
    model.line("fromRest", model.from(run.lineFromRest), test.offset,
               {.velocity = how.velocity, .acceleration = how.acceleration, .system = Mcs, .relative = true});
    model.line("lifts", model.from(run.liftsMove), test.liftsWay,
               {.velocity = 10, .acceleration = 100, .system = Acs, .relative = true});
    run.log = model.run();
    return run;
}

// From the step after the attach on, the shown pose gives the axes' lifts, and it moves only as a motion takes it: in
// machine coordinates within the motion's speed, in ACS as the independent geometry follows the lifts from the pose
// shown before, and not at all while the lifts stand.
testing::AssertionResult showsThePoseItCameTo(const Case& test, const GroupLog& log, double speed, double liftsMove) {
    const Platform platform = platformOf(test.machine.parameters);
    const double perRadian = platform.unitsPerTurn / (2 * kPi);
    const size_t first = log.stepAt(kAttachTime) + 2;
    if (largestGap(log.array("group:1", first), test.start) > 1e-9 * perRadian)
        return testing::AssertionFailure() << "the start shows " << testing::PrintToString(log.array("group:1", first));
    for (size_t k = first + 1; k < log.size(); ++k) {
        const Row shown = log.array("group:1", k);
        const Row before = log.array("group:1", k - 1);
        const Row lifts = log.position(k);
        const auto itsLifts = liftsOf(platform, shown);
        const auto failure = [&] {
            return testing::AssertionFailure() << "step " << k << " shows " << testing::PrintToString(shown)
                                               << " after " << testing::PrintToString(before) << ": ";
        };
        if (!itsLifts || largestGap(itsLifts->heights, lifts) > 1e-9 * (1 + platform.leg))
            return failure() << "not a pose of the lifts " << testing::PrintToString(lifts);
        if (lifts == log.position(k - 1)) {
            if (largestGap(shown, before) > 1e-12 * perRadian)
                return failure() << "the lifts stand";
        } else if (static_cast<double>(k) * log.step >= liftsMove) {
            const auto next = followed(platform, lifts, before);
            if (!next || largestGap(shown, *next) > 1e-7 * perRadian)
                return failure() << "the lifts' own way leads to "
                                 << (next ? testing::PrintToString(*next) : std::string("no pose"));
        } else if (largestGap(shown, before) > speed * log.step * (1 + 1e-6) + 1e-12 * perRadian) {
            return failure() << "faster than " << speed;
        }
    }
    return testing::AssertionSuccess();
}

// From rest at a constant acceleration the line's second step is three times its first; a jump makes the first the
// larger.
testing::AssertionResult startsWithoutAJump(const GroupLog& log, double time) {
    size_t first = log.stepAt(time);
    while (first + 1 < log.size() && log.position(first) == log.position(first - 1))
        ++first;
    if (first + 1 >= log.size())
        return testing::AssertionFailure() << "no axis moves after " << time;
    for (int i = 0; i < kLegs; ++i) {
        const double firstStep = std::abs(log.position(first)[i] - log.position(first - 1)[i]);
        const double secondStep = std::abs(log.position(first + 1)[i] - log.position(first)[i]);
        if (firstStep > 0.5 * secondStep + 1e-9)
            return testing::AssertionFailure()
                   << "lift " << i << " starts with " << firstStep << ", then " << secondStep;
    }
    return testing::AssertionSuccess();
}

TEST(Platform, ShowsThePoseIntoWhichItMovedAlsoWhereAnotherGivesTheSameLifts) {
    for (const Case& test : drawCases()) {
        SCOPED_TRACE(described(test));
        const PlatformRun run = runCase(test);
        const GroupLog& log = run.log;
        const double perRadian = test.machine.parameters[7] / (2 * kPi);
        const Platform platform = platformOf(test.machine.parameters);

        const size_t rest = log.stepAt(run.lineFromRest) - 1;
        EXPECT_TRUE(isAt(log.array("group:1", rest), test.target, 1e-9 * perRadian));
        EXPECT_LT(largestGap(log.position(rest), liftsOf(platform, test.target)->heights), 1e-9);
        EXPECT_TRUE(showsThePoseItCameTo(test, log, 0.8 * perRadian, run.liftsMove));
        EXPECT_NE(log.doneAt("fromRest"), kNever) << log.codeOf("fromRest") << log.console;
        EXPECT_TRUE(startsWithoutAJump(log, run.lineFromRest));
        EXPECT_NE(log.doneAt("lifts"), kNever) << log.codeOf("lifts") << log.console;
        Row last = test.target;
        for (int i = 0; i < kLegs; ++i)
            last[i] += test.offset[i] + test.aside[i];
        EXPECT_TRUE(isAt(log.array("group:1", log.size() - 1), last, 1e-7 * perRadian));
        EXPECT_TRUE(runsSmoothly(log, 4000));
    }
}

// The block called as the group calls it: a set-point, then the lifts read back at once or after a long way.
struct Block {
    Row call(KinRequest request, Row in) {
        in.resize(9);
        Row out(12);
        code = kin::transform(*machine.model, machine.parameters, memory, request, kLegs, kLegs, in.data(), out.data());
        out.resize(3);
        return out;
    }

    Machine machine;
    kin::Memory memory = {};
    int code = kOk;
};

// Sent to a pose where the lifts do not tell its turning, the platform shows that pose when it stands there. Sent to
// one pose and read back far from it, it shows the pose to which the lifts' straight way leads on its branch.
TEST(Platform, StandsAtAFoldAndFollowsItsLiftsFarFromWhereItStood) {
    std::mt19937 random(2025);
    int folds = 0;
    int far = 0;
    for (int draw = 0; draw < 4000 && (folds < 40 || far < 40); ++draw) {
        Block block{drawMachine(random, draw)};
        const Platform platform = platformOf(block.machine.parameters);
        const double perRadian = platform.unitsPerTurn / (2 * kPi);
        const Row from = drawPose(random, platform, 0.45, 0.6);
        const Row to = drawPose(random, platform, 0.45, 0.6);
        SCOPED_TRACE(testing::Message() << "parameters " << testing::PrintToString(block.machine.parameters)
                                        << ", from " << testing::PrintToString(from) << " toward "
                                        << testing::PrintToString(to));
        const auto fold = foldAlong(platform, from, to);
        if (fold && folds < 40 && liftsOf(platform, *fold) && liftsOf(platform, *fold)->lowestRise > 0.05) {
            const Row lifts = block.call(MCC_KIN_M2A_VEL, *fold);
            ASSERT_EQ(block.code, kOk);
            EXPECT_LT(largestGap(block.call(MCC_KIN_A2M_POS, lifts), *fold), 1e-12 * perRadian);
            ++folds;
        }
        if (far < 40 && isWayOpen(platform, from, to) && isLiftsWayOpen(platform, from, to)) {
            block.call(MCC_KIN_M2A_VEL, from);
            ASSERT_EQ(block.code, kOk);
            EXPECT_LT(largestGap(block.call(MCC_KIN_A2M_POS, liftsOf(platform, to)->heights), to), 1e-7 * perRadian);
            EXPECT_EQ(block.code, kOk);
            ++far;
        }
    }
    EXPECT_EQ(folds, 40);
    EXPECT_EQ(far, 40);
}

// Read from its lifts alone, the block shows a pose that gives them, tilted by less than a quarter turn and turned
// within half a turn of machine coordinates 0, without a word on the console.
testing::AssertionResult findsAPoseOf(Block& block, const Row& lifts) {
    Console console;
    const Row shown = block.call(MCC_KIN_A2M_POS, lifts);
    const Platform platform = platformOf(block.machine.parameters);
    const auto itsLifts = liftsOf(platform, shown);
    const double perRadian = platform.unitsPerTurn / (2 * kPi);
    if (block.code != kOk || !itsLifts || largestGap(itsLifts->heights, lifts) >= 1e-7)
        return testing::AssertionFailure() << "code " << block.code << ", shows " << testing::PrintToString(shown);
    if (largestGap({shown[0], shown[1], shown[2] / 2}, {0, 0, 0}) >= kPi / 2 * perRadian)
        return testing::AssertionFailure() << "shows " << testing::PrintToString(shown);
    if (!console.text.empty())
        return testing::AssertionFailure() << "says " << console.text;
    return testing::AssertionSuccess();
}

// Beside a leg that stands nearly flat, its lift is so steep in the platform's tilt that Newton's steps on the lifts
// leave the legs' reach from every start; the block still finds a pose that gives the lifts, from the machine's start.
// Where the few fixed starts lie beyond the legs' reach or in the pull of another pose, only steps kept within the
// reach find it (seeded draws 6591 and 22551 among these).
TEST(Platform, FindsAPoseBesideALegThatStandsNearlyFlat) {
    std::mt19937 random(2027);
    constexpr double kRises[] = {1e-4, 0.05, 0.1};  // of the lowest leg against its length, the bounds of two bands
    constexpr int kEach = 100;
    int found[2] = {};
    for (int draw = 0; draw < 100000 && (found[0] < kEach || found[1] < kEach); ++draw) {
        Block block{drawMachine(random, draw)};
        const Platform platform = platformOf(block.machine.parameters);
        const Row pose = drawPose(random, platform, 0.5, 0.5);
        const auto lifts = liftsOf(platform, pose);
        if (!lifts || lifts->lowestRise < kRises[0] || lifts->lowestRise >= kRises[2])
            continue;
        const int band = lifts->lowestRise < kRises[1] ? 0 : 1;
        if (found[band] == kEach)
            continue;
        SCOPED_TRACE(testing::Message() << "parameters " << testing::PrintToString(block.machine.parameters)
                                        << ", pose " << testing::PrintToString(pose) << ", lowest leg "
                                        << lifts->lowestRise);
        EXPECT_TRUE(findsAPoseOf(block, lifts->heights));
        ++found[band];
    }
    EXPECT_EQ(found[0], kEach);
    EXPECT_EQ(found[1], kEach);
}

// Poses that none of the iterations' starts leads to, among them a few in ten thousand beside a leg below a tenth of
// its length: the block finds them all the same, by its sweep of the platform's possible corners.
TEST(Platform, FindsAPoseThatNoIterationLeadsTo) {
    const std::tuple<Row, Row> cases[] = {
        {{219.96757007468739, 97.127036675495631, 137.91695100510049, 241.01863127335224, 5.8259926020661181,
          6.2831853071795862},
         {-0.48774225955020251, -0.37333015431614813, -0.21833021531085023}},
        {{198.61239188337063, 95.529960249221489, 146.68550216896102, 204.37447475451933, 366.09136269403723, 360},
         {-18.530862289715312, 26.982192326306201, -8.6593009455447927}},
        {{247.65556807546142, 115.37107903914577, 101.18880391632315, 224.71452495633977, -9.3542399519267949,
          6.2831853071795862},
         {0.37464981842286915, 0.41618766716738365, 0.30193802757025512}},
        {{225.72288322781199, 68.284789906565464, 131.46840856654646, 186.16883130522433, 333.69994857653336, 360},
         {-21.605725480972765, -11.747577526124639, -14.117447653985252}},
        {{237.32647876452359, 69.687287386598385, 104.18987936016957, 176.44366570895818, -868.05822093584243, 360},
         {-6.5918110372962673, 22.283007103199289, 27.520581659824707}},
    };
    for (const auto& [sizes, pose] : cases) {
        Block block{tiltPlatform()};
        for (const int parameter : {1, 2, 3, 4, 5})
            block.machine.parameters[parameter] = sizes[parameter - 1];
        block.machine.parameters[7] = sizes[5];
        const Platform platform = platformOf(block.machine.parameters);
        SCOPED_TRACE(testing::Message() << "parameters " << testing::PrintToString(block.machine.parameters)
                                        << ", pose " << testing::PrintToString(pose));
        const auto lifts = liftsOf(platform, pose);
        ASSERT_TRUE(lifts);
        EXPECT_TRUE(findsAPoseOf(block, lifts->heights));
    }
}

}  // namespace
}  // namespace qor::test
