// The geometries, called directly: against poses worked out by hand, finite differences and round trips.
#include <gtest/gtest.h>

#include <random>

#include "blocks/MC_COORD/geometry/solver.hpp"
#include "tests/MC_COORD/kinematics/machines.hpp"
#include "tests/support/console.hpp"
#include "tests/support/model.hpp"

namespace qor::test {
namespace {

using Values = std::vector<double>;

// Checks the coordinate transforms of the machine geometries in both directions, between axes and
// pose. The Transform fixture makes one forward call from the machine's start axes and then
// carries its memory from call to call, so a result may depend on the calls before it. Samples are
// flat arrays of blocks of n numbers: position, velocity, acceleration and, in results, force. The
// tests compare such blocks with hand-made poses, with the input recovered by the opposite
// request, with numerical slopes, or with the marker that unwritten output keeps. Other tests pin
// down which error code and console text a refused input gives.
constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180;
// Marks output that a call has left alone. It works only while no expected result is itself 77.
constexpr double kUnwritten = 77;

// A machine whose transform has seen its axes, as it has in a group.
struct Transform {
    // n is read from the member machine and not from the parameter, which has been moved from by
    // then. The forward call leaves the start axes in memory, and pose keeps just the first of the
    // four blocks returned.
    explicit Transform(Machine given) : machine(std::move(given)), n(machine.model->n) {
        pose = call(MCC_KIN_A2M_POS, machine.axes);
        pose.resize(n);
    }

    // Values that are left out are 0.
    Values call(KinRequest request, Values in) {
        // Also cuts longer input: a result of 4n numbers can be passed straight back in, and its
        // force block is dropped here.
        in.resize(3 * n);
        // Refilled for every call, so a value from an earlier request can't pass for one that this
        // request wrote.
        Values out(4 * n, kUnwritten);
        code = kin::transform(*machine.model, machine.parameters, memory, request, n, n, in.data(), out.data());
        return out;
    }

    // The two pointers select the vector's range constructor. values must hold at least (index +
    // 1) * n numbers; index 3 therefore fits the result of a call but not a 3n sample.
    Values block(const Values& values, int index) const { return {&values[index * n], &values[index * n] + n}; }

    Machine machine;
    // Must stay declared after machine, because members are initialised in order of declaration
    // and n is taken from machine.model.
    int n;
    // Handed to every call and never reset by the fixture. A test that wants a first call's
    // behaviour has to assign a fresh one.
    kin::Memory memory;
    // Outcome of the latest call only; the next call overwrites it, the one in the constructor
    // included.
    int code = kOk;
    Values pose;
};

// Works on its own copy, so calls can be nested to change several parameters while the machine
// passed in stays as it was.
Machine with(Machine machine, int parameter, double value) {
    machine.parameters[parameter] = value;
    return machine;
}

Machine at(Machine machine, Values axes) {
    machine.axes = std::move(axes);
    return machine;
}

// Of a motion with constant accelerations.
Values later(Values sample, int n, double time) {
    for (int i = 0; i < n; ++i) {
        // The position has to be moved before the velocity, as it needs the old one. With position
        // 1, velocity 2, acceleration 4 and time 0.5, it becomes 1 + (2 + 4 * 0.5 / 2) * 0.5 =
        // 2.5, and the velocity then becomes 4.
        sample[i] += (sample[n + i] + sample[2 * n + i] * time / 2) * time;
        sample[n + i] += sample[2 * n + i] * time;
    }
    return sample;
}

// Central differences: the input motion is followed a moment back and forth, and the change of the
// output is divided by the time between. The input must hold three blocks, and the request must be
// one that returns accelerations.
void expectTrueDerivatives(Transform& transform, KinRequest request, const Values& in) {
    constexpr double kDelta = 1e-5;
    const int n = transform.n;
    const Values before = transform.call(request, later(in, n, -kDelta));
    const Values after = transform.call(request, later(in, n, kDelta));
    const Values now = transform.call(request, in);
    // One loop covers two blocks: for i below n the slope of a position is held against the
    // velocity, from n on the slope of a velocity against the acceleration. The tolerance grows
    // with the value, and a failed ASSERT leaves only this helper, not the calling test.
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_NEAR(now[n + i], (after[i] - before[i]) / (2 * kDelta), 1e-6 * (1 + std::abs(now[n + i]))) << i;
}

TEST(Geometries, RoundTripWithTrueDerivativesOnEveryBranch) {
    const Console console;
    // A fixed seed repeats the same trials on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> any(-1, 1);
    for (const Machine& machine : allMachines()) {
        SCOPED_TRACE(nameOf(machine));
        // Shared by the 50 trials of a machine, so each trial starts from the memory that the
        // previous one left.
        Transform transform(machine);
        const int n = transform.n;
        for (int trial = 0; trial < 50; ++trial) {
            // Positions are scattered about the start axes, which keeps a trial near the branch
            // that the machine starts on. The boom's slew is in radians, where a spread of 3 would
            // be almost half a turn, hence its smaller factor.
            Values axes = machine.axes;
            for (double& position : axes)
                position += (machine.model == &kin::kTeleBoom ? 0.1 : 3) * any(random);
            // Fills up the velocities and accelerations with values between -1 and 1.
            while (std::ssize(axes) < 3 * n)
                axes.push_back(any(random));

            Values pose = transform.call(MCC_KIN_A2M_ACC, axes);
            ASSERT_EQ(transform.code, kOk);
            EXPECT_EQ(transform.block(pose, 3), Values(n, 0));
            const Values back = transform.call(MCC_KIN_M2A_ACC, pose);
            ASSERT_EQ(transform.code, kOk);
            EXPECT_LT(largestDifference(transform.block(back, 0), transform.block(axes, 0)), 1e-9);
            // These two models return forces in the fourth block, so it isn't zero for them.
            if (machine.model != &kin::kPlanarArm && machine.model != &kin::kTiltPlatform) {
                EXPECT_EQ(transform.block(back, 3), Values(n, 0));
            }

            if (machine.model == &kin::kTiltPlatform) {
                // Forward, the platform yields zero velocities and accelerations, so its
                // derivatives can't make the round trip. The random ones are put into the pose
                // instead, as motion of the machine coordinates, to give the inverse check below
                // something to differentiate.
                EXPECT_EQ(Values(pose.begin() + n, pose.end()), Values(3 * n, 0));
                std::copy(axes.begin() + n, axes.end(), pose.begin() + n);
            } else {
                // Leaves out the force block, so that 3n numbers meet 3n numbers.
                EXPECT_LT(largestDifference(Values(back.begin(), back.end() - n), axes), 1e-9);
                expectTrueDerivatives(transform, MCC_KIN_A2M_ACC, axes);
            }
            expectTrueDerivatives(transform, MCC_KIN_M2A_ACC, pose);
        }
    }
    EXPECT_EQ(console.text, "");
}

TEST(Geometries, PosesWorkedOutByHand) {
    // With gamma at -120 degrees each leg of the platform leans by the difference of the two circumradii.
    const double level = 200 - std::sqrt(150 * 150 - 20 * 20 / 3.0);
    const struct {
        Machine machine;
        Values pose;
    } cases[] = {
        {planarArm({5, 90, -90, -90}), {-70, 90, 5, -125}},
        {at(with(tiltPlatform(), 5, 0), Values(3, 200 - std::sqrt(150 * 150 - 24400 / 3.0))), {0, 0, 0}},
        {teleBoom({kPi / 2, kPi / 2, 100, 0}), {-7, 117, -15, kPi / 2 + 0.2}},
        {arm({90, 90, 0, 0, 90, -45}), {0, 90, 160, -150, 0, 0}},
        {at(cableAbove(), {std::hypot(90, 30), std::hypot(100, 30), 30}), {0, 0, 30}},
        {at(cableBelow(), {110 - std::hypot(90, 30), 120 - std::hypot(100, 30), 100}), {0, 0, -30}},
        {fiveBar(0, {180, 0, 5, 90}), {0, std::sqrt(110 * 110 - 80 * 80) + 15, 5, 90}},
    };
    // The constructor has already made the forward call under test. For the five-bar case, the
    // elbows stand 80 to either side and the distal arms are 110 long, so they meet at sqrt(110 *
    // 110 - 80 * 80) = 75.498, and the tool adds 15.
    for (const auto& [machine, pose] : cases)
        EXPECT_LT(largestDifference(Transform(machine).pose, pose), 1e-9) << machine.name;

    // The inverse direction, for a turn other than the table's 0.
    Transform platform(tiltPlatform());
    EXPECT_LT(largestDifference(platform.block(platform.call(MCC_KIN_M2A_POS, {0, 0, -100}), 0), Values(3, level)),
              1e-9);
}

// How high the platform's lowest leg stands over its carriage, against its length, with the angles in radians.
double lowestLeg(const Machine& platform, const Values& pose, const Values& lifts) {
    const std::vector<double>& parameters = platform.parameters;
    // The angles are used as radians, so the machine's unit must be set to 2 pi per turn, as the
    // test below does with parameter 7.
    const double alpha = pose[0], beta = pose[1], gamma = pose[2] + parameters[5];
    // The heights that the platform's x and y axes gain over the centre.
    const double x = std::sin(alpha) * std::sin(gamma) - std::cos(alpha) * std::sin(beta) * std::cos(gamma);
    const double y = std::sin(alpha) * std::cos(gamma) + std::cos(alpha) * std::sin(beta) * std::sin(gamma);
    // Corners of a triangle with side 1 about its centre, at 60, 180 and 300 degrees and at
    // distance 1 / sqrt(3). Parameter 2 scales them, so it is the side of the platform.
    const double corners[3][2] = {{std::sqrt(3) / 6, 0.5}, {-std::sqrt(3) / 3, 0}, {std::sqrt(3) / 6, -0.5}};
    double lowest = kInfinity;
    for (int leg = 0; leg < 3; ++leg) {
        const double joint = parameters[4] + parameters[2] * (x * corners[leg][0] + y * corners[leg][1]);
        // The sine of the leg's angle over the horizontal: 1 for an upright leg, 0 for a flat one,
        // negative where the joint lies below its carriage.
        lowest = std::min(lowest, (joint - lifts[leg]) / parameters[3]);
    }
    return lowest;
}

// The platform shows the pose that gives its lifts for any offset of its turn: beyond a full turn, negative, or where
// the level platform cannot stand at machine coordinates 0, and at tilts from which Newton's steps alone miss, or even
// a walk to the lifts from a level start.
TEST(Geometries, ThePlatformFindsItsPoseAtAnyOffsetOfItsTurn) {
    Console console;
    std::mt19937 random(24);
    std::uniform_real_distribution<double> any(-1, 1);
    std::uniform_real_distribution<double> share(0, 1);
    int shown = 0;
    for (int trial = 0; trial < 600; ++trial) {
        // Four kinds of offset take turns: none, small, about one full turn, and up to 20 radians
        // either way. The whole array is built each time, so every trial draws the same count of
        // random numbers whichever entry it picks.
        const double offset =
            std::array{0.0, 0.3 * any(random), 2 * kPi + 0.5 * any(random), 20 * any(random)}[trial % 4];
        // Turned in radians; parameters 1 to 4 size the base, the platform, the legs and the centre's height.
        Machine machine = with(with(tiltPlatform(), 5, offset), 7, 2 * kPi);
        // Each size is its least value plus a share of the spread, so the legs, for instance, run
        // from 100 to 200.
        for (const auto& [parameter, least, spread] :
             {std::tuple{1, 150, 100}, {2, 60, 60}, {3, 100, 100}, {4, 150, 100}})
            machine.parameters[parameter] = least + spread * share(random);
        const Values pose{0.5 * any(random), 0.5 * any(random), 0.5 * any(random)};
        Transform transform(machine);
        // The constructor has tried the start axes on a machine of random size, and whatever that
        // printed doesn't count.
        console.text.clear();
        // Starting from a pose gives lifts that are known to have an answer, so a refusal by the
        // forward call below is a failure.
        const Values lifts = transform.block(transform.call(MCC_KIN_M2A_POS, pose), 0);
        // Poses beside a leg that stands nearly flat are judged by a table of their own.
        if (transform.code != kOk || lowestLeg(machine, pose, lifts) < 0.1)
            continue;
        SCOPED_TRACE(testing::Message() << "offset " << offset << ", pose " << pose[0] << " " << pose[1] << " "
                                        << pose[2] << ", parameters " << machine.parameters[1] << " "
                                        << machine.parameters[2] << " " << machine.parameters[3] << " "
                                        << machine.parameters[4]);
        // As the first call finds it, from the machine's start.
        transform.memory = {};
        const Values found = transform.call(MCC_KIN_A2M_POS, lifts);
        EXPECT_EQ(transform.code, kOk);
        if (transform.code != kOk)
            continue;
        // Lifts are compared, not poses, since different poses can share the same lifts.
        const Values back = transform.block(transform.call(MCC_KIN_M2A_POS, found), 0);
        EXPECT_LT(largestDifference(back, lifts), 1e-7);
        // Within a turn of machine coordinates 0, as the level start is.
        EXPECT_LT(std::abs(found[2]), kPi);
        EXPECT_EQ(console.text, "");
        ++shown;
    }
    // Guards against a test that passes because nearly every trial was skipped: more than half of
    // the 600 must have been judged.
    EXPECT_GT(shown, 300) << shown;
}

TEST(Geometries, RequestsWriteOnlyTheirBlocks) {
    // The arm has 6 axes, so a result holds 24 numbers; a position request must leave 18 of them
    // at the marker and a velocity request 12.
    Transform transform(arm());
    for (const auto& [request, blocks] : {std::pair{MCC_KIN_M2A_POS, 1}, {MCC_KIN_M2A_VEL, 2}, {MCC_KIN_A2M_VEL, 2}})
        EXPECT_EQ(std::ranges::count(transform.call(request, transform.pose), kUnwritten), 6 * (4 - blocks));
}

double planarArmEnergy(const Values& p, const Values& axes) {
    double energy = 0;
    double height = 0;
    double heading = 0;
    for (int link = 0; link < 3; ++link) {
        // Joint angles add up along the chain, and a heading of 0 points straight up. Axis 0
        // doesn't enter, so the expected force on it is zero.
        heading += axes[1 + link] * kDegree;
        // The height moves to the far end of the link first, so the link's centre of mass in the
        // next line is an offset from that end, along and across the link.
        height += p[2 + link] * std::cos(heading);
        energy += p[8 + link] * (height + p[12 + 2 * link] * std::cos(heading) - p[13 + 2 * link] * std::sin(heading));
    }
    // Parameter 11 weighs what hangs at the end of the last link, whose height the loop has left
    // behind.
    return 9.81 * (energy + p[11] * height);
}

double platformEnergy(const Values& p, const Values& axes) {
    // Solves the pose afresh for the shifted axes, on a machine with standard parameters; p must
    // be those same parameters.
    const Values pose = Transform(at(tiltPlatform(), axes)).pose;
    // Reversing a chain of turns means undoing them in the opposite order. The negated angles,
    // listed backwards, therefore give the inverse rotation, and transposing it gives the
    // platform's own.
    const Vector3 backwards = -kDegree * Vector3{pose[2] + p[5], pose[1], pose[0]};
    const Matrix3 rotation = transposed(mcAnglesToRotation(Order::Position, {backwards, {}, {}}).rotation);
    // The height of the centre is left out here: it is the same for any axes and drops out of the
    // slope.
    double energy = p[11] * (rotation * loadVector3(&p[12])).z;
    for (int leg = 0; leg < 3; ++leg) {
        const double corner = (60 + 120 * leg) * kDegree;
        const double joint = p[4] + p[2] / std::sqrt(3) * (rotation * Vector3{std::cos(corner), std::sin(corner), 0}).z;
        // Sine of the leg's angle over the horizontal, so sqrt(1 - rise * rise) is its cosine.
        // Parameters 15 and 16 place the leg's centre of mass from the upper joint, along the leg
        // and across it.
        const double rise = (joint - axes[leg]) / p[3];
        energy += p[8] * axes[leg] + p[9] * (joint + p[15] * rise + p[16] * std::sqrt(1 - rise * rise));
    }
    return 9.81 * energy;
}

TEST(Geometries, ForcesAreTheSlopeOfThePotentialEnergy) {
    const struct {
        Machine machine;
        double (*energy)(const Values&, const Values&);
        // Size of one axis unit in the unit of the force: degrees become radians, so that the
        // slope is a torque, while lifts stay as they are.
        double axisUnit;
    } cases[] = {{planarArm(), planarArmEnergy, kDegree}, {tiltPlatform(), platformEnergy, 1}};
    for (const auto& [machine, energy, axisUnit] : cases) {
        Transform transform(machine);
        // The pose is padded with zero velocities and accelerations, which leaves gravity as the
        // only load.
        const Values forces = transform.block(transform.call(MCC_KIN_M2A_ACC, transform.pose), 3);
        for (int axis = 0; axis < transform.n; ++axis) {
            constexpr double kDelta = 1e-4;
            Values up = machine.axes;
            Values down = machine.axes;
            up[axis] += kDelta;
            down[axis] -= kDelta;
            const double gain = energy(machine.parameters, up) - energy(machine.parameters, down);
            // The tolerance follows the largest force, since an axis whose own force is zero would
            // otherwise allow no rounding at all.
            EXPECT_NEAR(forces[axis], gain / (2 * kDelta * axisUnit), 1e-7 * largestMagnitude(forces)) << machine.name;
        }
    }
}

TEST(Geometries, RefuseWhatHasNoAnswer) {
    const Values stretched{0, 220, 0, -25};
    const struct {
        const char* why;
        Machine machine;
        // A plain number, so that the table can also hold 7 and 11, which are no requests.
        int request;
        // Short lists are padded with zeros: {} for the cables is the point 0, 0, 0, and the NaN
        // at index 4 of the four-axis boom falls on a velocity.
        Values in;
        int code;
        const char* message = "";
    } cases[] = {
        {"unknown request", teleBoom(), 7, {}, kErrInternal, "assertion failed"},
        {"unknown request", arm(), 11, {}, kErrInternal, "unexpected MCC_KIN_xxx(11)\n "},
        {"not a number", teleBoom(), 10, {0, 0, 1, 0, kNaN}, kErrNotReachable},
        {"overflow", cableAbove(), 4, {1e300}, kErrNotReachable},
        {"other variant", with(planarArm(), 0, 2), 8, {}, kErrInvalidParameter},
        {"other variant", with(cableBelow(), 0, 1), 8, {}, kErrInvalidParameter},
        {"no axis unit", with(planarArm(), 6, 0), 8, {}, kErrInvalidKind},
        {"no machine unit", with(tiltPlatform(), 7, 6e-6), 4, {}, kErrInvalidKind},
        {"no machine unit", with(arm(), 5, 0), 8, {}, kErrInvalidKind},
        {"no unit", with(fiveBar(), 4, kNaN), 8, {}, kErrInvalidKind},
        {"no tool", with(teleBoom(), 1, 0), 8, {}, kErrInvalidKind},
        {"anchor on the y axis", with(cableAbove(), 3, 90), 4, {}, kErrInvalidKind},
        {"anchors in line", with(cableAbove(), 3, 0), 4, {}, kErrInvalidKind},
        {"too far", planarArm(), 4, {0, 220.0001, 0, -25}, kErrInvalidValue},
        {"just within reach", planarArm(), 4, {0, 220.00001, 0, -25}, kOk},
        {"stretched", planarArm(), 5, stretched, kErrNotReachable},
        {"short legs", with(tiltPlatform(), 3, 50), 4, {}, kErrNotReachable},
        {"short legs", with(tiltPlatform(), 3, 50), 8, {}, kErrInvalidValue, "\nKIN A->M: too much iteration"},
        {"legs shorter than any span", with(tiltPlatform(), 3, 10), 8, {}, kErrInvalidValue},
        {"lifts too far apart", tiltPlatform(), 8, {0, 500, 0}, kErrInvalidValue, "\nKIN A->M: too much iteration"},
        {"point platform", with(tiltPlatform(), 2, 0), 6, {}, kErrNotReachable},
        {"inside the lateral offset", teleBoom(), 4, {6.9, 0, 50}, kErrNotReachable},
        {"telescope of length 0", with(teleBoom(), 4, 0), 5, {35, 0, -3, 0.2}, kErrNotReachable},
        {"too far", arm(), 4, {0, 0, 251}, kErrNotReachable, "assertion failed"},
        {"a hair too far", with(with(arm(), 0, -190), 3, 0), 4, {0, 0, 2e-5}, kOk},
        {"cables do not meet", cableAbove(), 8, {1, 1, 1}, kErrNotReachable},
        {"negative length", cableAbove(), 8, {-80, 95, 85}, kErrNotReachable},
        {"in the anchor plane", cableAbove(), 9, {90, 100, 0}, kErrNotReachable},
        {"on an anchor", cableAbove(), 5, {}, kErrNotReachable},
        {"too far", fiveBar(), 4, {0, 200}, kErrNotReachable},
        {"stretched", fiveBar(), 5, {165, 0}, kErrNotReachable},
        {"elbows too far apart", with(fiveBar(), 2, 79), 8, {180, 0}, kErrNotReachable},
        {"distal arms in line", with(fiveBar(), 2, 80), 9, {180, 0}, kErrNotReachable},
        {"distal arms in line", with(fiveBar(), 2, 80), 8, {180, 0}, kOk},
    };
    // Several cases come in pairs around a limit. With the five-bar axes at 180 and 0 the elbows
    // are 160 apart: distal arms of 79 can't meet, while arms of 80 just do. That has a position
    // but no velocity, so 8 succeeds and 9 is refused.
    for (const auto& [why, machine, request, in, code, message] : cases) {
        SCOPED_TRACE(machine.name + ": " + why);
        Console console;
        Transform transform(machine);
        // Start axes may already be refused with the changed parameters; only what the call below
        // prints is judged.
        console.text.clear();
        const Values out = transform.call(static_cast<KinRequest>(request), in);
        EXPECT_EQ(transform.code, code);
        // Holds both ways: an error must leave the first output untouched, and a success must
        // write it.
        EXPECT_EQ(out[0] == kUnwritten, isError(code));
        EXPECT_EQ(console.text.empty(), *message == 0) << console.text;
        // An empty message is found in any text, so this line tests only the cases that name one;
        // the line before covers the silent ones.
        EXPECT_NE(console.text.find(message), std::string::npos) << console.text;
    }
}

TEST(Geometries, RefuseWrongCountsAndMissingArrays) {
    const Console console;
    const Machine machine = teleBoom();
    kin::Memory memory;
    Values data(16);
    // Goes round the fixture, which can pass neither a wrong count nor a null pointer. The boom
    // has 4 axes, so 3 coordinates and 5 axes are both wrong.
    const auto call = [&](int nCoords, int nAxes, const double* in, double* out) {
        return kin::transform(*machine.model, machine.parameters, memory, MCC_KIN_A2M_POS, nCoords, nAxes, in, out);
    };
    for (const int code : {call(3, 4, data.data(), data.data()), call(4, 5, data.data(), data.data()),
                           call(4, 4, nullptr, data.data()), call(4, 4, data.data(), nullptr)})
        EXPECT_EQ(code, kErrInvalidParameter);
}

TEST(Geometries, JointsWindOnThroughSetPointsButNotThroughTargets) {
    Transform boom(teleBoom({0, 0.7, 120, 0.3}));
    const auto slewTo = [&](KinRequest request, double slew) {
        // The pose comes from a separate boom, and one whole turn more or less gives the same
        // pose. Only the memory of the first boom can tell the turns apart.
        return boom.call(request, Transform(teleBoom({slew, 0.7, 120, 0.3})).pose)[0];
    };
    // Steps of 1 radian stay below half a turn, so each velocity request continues from the last
    // one and the slew winds up to 10.
    for (int slew = 1; slew <= 10; ++slew)
        EXPECT_NEAR(slewTo(MCC_KIN_M2A_VEL, slew), slew, 1e-12);
    // From 10, the target 13 is 3 away, less than pi, and is kept. For 14, 4 away, the nearer
    // equal angle 14 - 2 * pi = 7.717 is returned. Had the request for 13 moved the memory, 14
    // would have been only 1 away and kept.
    EXPECT_NEAR(slewTo(MCC_KIN_M2A_POS, 13), 13, 1e-12);
    EXPECT_NEAR(slewTo(MCC_KIN_M2A_POS, 14), 14 - 2 * kPi, 1e-12);
}

// Proximal arm 0 and its distal arm in line, as far as the axes can tell.
Machine fiveBarInLine() {
    const double arm = 80 * kDegree;
    const double tool = 30 * kDegree;
    // The proximal arm starts at x = -20 and spans 170 with its distal arm. The tiny shortfall
    // keeps rounding from putting the point out of reach.
    const double reach = 170 * (1 - 1e-15);
    Transform transform(fiveBar());
    const Values axes = transform.call(MCC_KIN_M2A_POS, {-20 + reach * std::cos(arm) + 15 * std::cos(tool),
                                                         reach * std::sin(arm) + 15 * std::sin(tool), 5, 30});
    return at(fiveBar(), transform.block(axes, 0));
}

// A target may lie in a singular pose, but no motion can start there: the first step would already throw an axis.
TEST(Geometries, TakeASingularPoseAsATargetButNotAsASetPoint) {
    const Console console;
    // About 90.185. The legs then lie flat at the level pose, and the last factor keeps rounding
    // from making them too short to span it.
    const double horizontalLeg = std::sqrt(24400.0 / 3) * (1 + 1e-14);  // the legs' span at machine coordinates 0
    const Machine machines[] = {
        arm({20, 50, 25, 30, 0, 40}),                                     // straight wrist
        arm({20, 50, 25, 30, 180, 40}),                                   // folded wrist
        arm({20, 90, 90, 30, 10, 40}),                                    // upright and stretched
        arm({20, 180 - std::atan(100.0 / 90) / kDegree, 0, 30, 10, 40}),  // the wrist centre on the base axis
        arm({0, 0, 0, 0, 0, 0}),
        planarArm({5, 20, 0, -30}),
        planarArm({5, 20, 180, -30}),
        teleBoom({0.4, 0.7, 0, 0.3}),
        teleBoom({0.4, -0.5, 17 / std::sin(0.5), kPi / 2 + 0.5}),  // the tool point on the slewing axis
        fiveBarInLine(),
        at(with(with(tiltPlatform(), 5, 0), 3, horizontalLeg), {-5, -5, -5}),
    };
    for (const Machine& machine : machines) {
        SCOPED_TRACE(nameOf(machine));
        Transform transform(machine);
        // Sets the level pose directly, so the singular case doesn't hang on what the forward
        // solver finds.
        if (machine.model == &kin::kTiltPlatform)
            transform.pose = {0, 0, 0};
        const Values axes = transform.call(MCC_KIN_M2A_POS, transform.pose);
        EXPECT_EQ(transform.code, kOk);
        // The arm keeps the joints that the pose leaves free.
        if (machine.model == &kin::kArm) {
            // In a singular pose many joint angles fit. The machine's own come back because the
            // constructor's call has put them into memory.
            EXPECT_LT(largestDifference(transform.block(axes, 0), machine.axes), 1e-9);
        }
        // Velocities and accelerations are zero here, so the refusal is due to the pose and not to
        // the motion asked for.
        for (const KinRequest request : {MCC_KIN_M2A_VEL, MCC_KIN_M2A_ACC}) {
            const Values out = transform.call(request, transform.pose);
            EXPECT_EQ(transform.code, kErrNotReachable) << request;
            EXPECT_EQ(out[0], kUnwritten);
        }
    }
    // Other output is allowed; only text with "diff" in it fails.
    EXPECT_EQ(console.text.find("diff"), std::string::npos) << console.text;
}

TEST(Arm, TakesAnyAnglesForARotationAndKeepsItsYawWhenUpright) {
    const Console console;
    Transform transform(arm());
    // The rotation angles lie beyond a full turn or past 90 degrees; the call only has to succeed.
    // It also changes the memory that the calls below start from.
    transform.call(MCC_KIN_M2A_ACC, {100, 20, 50, 450, 130, -380});
    EXPECT_EQ(transform.code, kOk);

    const Values upright{100, 20, 50, 35, 100, 60};
    const Values axes = transform.call(MCC_KIN_M2A_ACC, upright);
    // Compares the angles as numbers, so another set of angles for the same rotation would fail.
    EXPECT_LT(largestDifference(transform.block(transform.call(MCC_KIN_A2M_POS, axes), 0), upright), 1e-9);
    EXPECT_EQ(console.text, "");
}

}  // namespace
}  // namespace qor::test
