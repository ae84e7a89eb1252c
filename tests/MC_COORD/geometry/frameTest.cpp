// Rotations and the product frame, against finite differences and round trips.
#include "blocks/MC_COORD/geometry/frame.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/model.hpp"

namespace qor {
namespace {

using Sample = std::vector<double>;
using test::largestDifference;

// Checks the rotation and frame functions against hand-worked values, central differences and
// conversions there and back. A Sample holds four blocks of n numbers: positions, velocities,
// accelerations and a last block that the way back sets to zero. productSampleAt supplies a motion
// whose derivatives are known, and toMachine passes it through a frame.
constexpr double kPi = std::numbers::pi;

const ProductFrame kTumbling{{1, 2, 3},           {0.3, -0.4, 0.7}, {0.4, -0.5, 0.6},
                             {0.11, 0.22, -0.33}, {0.2, 0.1, -0.3}, {0.5, -0.6, 0.7}};
// Shifts and turns in the plane only, by an angle of 7 that is more than a whole turn.
const ProductFrame kTurntable{{1, 2, 0}, {7, 0, 0}, {0.4, -0.5, 0}, {0.8, 0, 0}, {0.2, 0.1, 0}, {-0.3, 0, 0}};

// Every coordinate runs along a parabola of its own.
Sample productSampleAt(int n, double time) {
    // The 9 fills the last block, so that values left over from the input are noticed when zeros
    // are expected.
    Sample sample(4 * n, 9.0);
    for (int i = 0; i < n; ++i) {
        const double velocity = 0.3 - 0.17 * i;
        const double acceleration = 0.25 * i - 0.6;
        sample[i] = 0.5 - 0.15 * i + velocity * time + acceleration * time * time / 2;
        sample[n + i] = velocity + acceleration * time;
        sample[2 * n + i] = acceleration;
    }
    return sample;
}

Sample toMachine(int nLinear, double time, const ProductFrame& frame, const Sample& pcs) {
    Sample mcs(pcs.size(), 9.0);
    mcPcsToMcs(static_cast<int>(pcs.size() / 4), nLinear, time, frame, pcs.data(), mcs.data());
    return mcs;
}

TEST(Rotation, RollsThenPitchesThenYawsAboutFixedAxes) {
    // The x axis is untouched by the roll, pitched to (cos30, 0, -0.5) and yawed to (0, cos30,
    // -0.5). Another order of turns would give other columns.
    const Matrix3 rotation = mcAnglesToRotation(Order::Position, {{kPi / 2, kPi / 6, kPi / 2}, {}, {}}).rotation;
    const double cos30 = std::sqrt(0.75);
    EXPECT_LT(length(rotation.x - Vector3{0, cos30, -0.5}), 1e-15);
    EXPECT_LT(length(rotation.y - Vector3{0, 0.5, cos30}), 1e-15);
    EXPECT_LT(length(rotation.z - Vector3{1, 0, 0}), 1e-15);
}

TEST(Rotation, AnglesComeBackWithTheirDerivatives) {
    // With beta at a right angle, alpha and gamma turn about the same line and only their
    // combination can be seen. Gamma's rate and acceleration are therefore 0 there, and the given
    // alpha is passed in to settle the split.
    const AngleMotion cases[] = {
        {{0.3, -0.4, 0.7}, {0.11, 0.22, -0.33}, {0.5, -0.6, 0.7}},
        {{0.3, kPi / 2, 0.7}, {0.11, 0.22, 0}, {0.5, -0.6, 0}},
        {{1.3, -kPi / 2, 0.7}, {0.11, 0.22, 0}, {0.5, -0.6, 0}},
    };
    for (const AngleMotion& given : cases) {
        const AngleMotion back =
            mcRotationToAngles(Order::Acceleration, mcAnglesToRotation(Order::Acceleration, given), given.angles.x);
        EXPECT_LT(length(back.angles - given.angles), 1e-14);
        EXPECT_LT(length(back.rates - given.rates), 1e-14);
        EXPECT_LT(length(back.accelerations - given.accelerations), 1e-14);
    }
}

// Next to upright alpha and gamma are told by little of the matrix, but the angles read off must still give it back.
TEST(Rotation, AnglesNearUprightGiveTheRotationBack) {
    const auto apart = [](const Matrix3& a, const Matrix3& b) {
        return std::max({length(a.x - b.x), length(a.y - b.y), length(a.z - b.z)});
    };
    for (const double side : {1.0, -1.0}) {
        for (const double shortOfUpright : {1e-3, 8.7e-4, 1e-6, 1e-9, 1e-11, 1e-14, 0.0, -1e-7}) {
            SCOPED_TRACE(testing::Message() << side << " " << shortOfUpright);
            const AngleMotion given{{0.3, side * (kPi / 2 - shortOfUpright), 0.7}, {}, {}};
            const Matrix3 rotation = mcAnglesToRotation(Order::Position, given).rotation;
            // The alpha offered, -1.2, is far from the true 0.3, so it shows whether it was taken.
            const AngleMotion back = mcRotationToAngles(Order::Position, {rotation, {}, {}}, -1.2);
            EXPECT_LT(apart(mcAnglesToRotation(Order::Position, back).rotation, rotation), 1e-13);
            // While the first column still tells alpha, the angles themselves come back; beyond upright the same
            // rotation has its beta in the principal range.
            if (shortOfUpright >= 1e-11) {
                // The angles lose accuracy as the first column shrinks: at 1e-6 short of upright
                // the bound is 1e-8.
                EXPECT_LT(length(back.angles - given.angles), 1e-14 / shortOfUpright);
            } else if (shortOfUpright >= 0) {
                EXPECT_EQ(back.angles.x, -1.2);
            }
        }
    }
}

TEST(Frame, DerivativesAreExactAndTheWayBackUndoesThem) {
    const struct {
        int n;
        int nLinear;
        ProductFrame frame;
    } cases[] = {{6, 3, kTumbling}, {8, 3, kTumbling}, {3, 3, kTumbling}, {3, 2, kTurntable}, {2, 3, kTurntable}};
    constexpr double kTime = 0.2;
    constexpr double kStep = 1e-5;
    for (const auto& [n, nLinear, frame] : cases) {
        SCOPED_TRACE(n);
        const Sample before = toMachine(nLinear, kTime - kStep, frame, productSampleAt(n, kTime - kStep));
        const Sample after = toMachine(nLinear, kTime + kStep, frame, productSampleAt(n, kTime + kStep));
        Sample product = productSampleAt(n, kTime);
        Sample sample = toMachine(nLinear, kTime, frame, product);
        // Running over two blocks compares velocities with differences of positions, and then
        // accelerations with differences of velocities.
        for (int i = 0; i < 2 * n; ++i)
            EXPECT_NEAR(sample[n + i], (after[i] - before[i]) / (2 * kStep), 1e-8);

        // Input and output are the same array, so the conversion must also work in place.
        mcMcsToPcs(n, nLinear, kTime, frame, sample.data(), sample.data());
        std::fill(product.end() - n, product.end(), 0.0);
        EXPECT_LT(largestDifference(sample, product), 1e-13);
    }
}

TEST(Frame, WholeTurnsAndFurtherCoordinatesSurvive) {
    ProductFrame frame;
    Sample pcs{0.5, -0.7, 10, 2, -20, 42};
    pcs.resize(24);
    // A frame at rest in the origin changes nothing, not even angles such as 10 that exceed a
    // whole turn.
    EXPECT_EQ(toMachine(2, 0, frame, pcs), pcs);

    frame.translation = {1, 2, 0};
    frame.angles = {0.3, 0, 0};
    // (0.5, -0.7) turned by 0.3 is (0.68453, -0.52098), and the shift by (1, 2) is added. The
    // first angle grows to 10.3.
    Sample expected{1.68453, 1.47902, 10.3, 2, -20, 42};
    expected.resize(24);
    EXPECT_LT(largestDifference(toMachine(2, 0, frame, pcs), expected), 1e-5);

    // A slight tilt means that whole turns are no longer kept by plain addition; takeNearestAngles
    // restores them from the product's angles. The fourth number drops to 1 because 2 lies outside
    // the range of a quarter turn either way.
    frame.angles.y = 1e-9;
    pcs[3] = expected[3] = 1;
    Sample mcs = toMachine(2, 0, frame, pcs);
    takeNearestAngles(6, 2, frame, pcs.data(), mcs.data());
    EXPECT_LT(largestDifference(mcs, expected), 1e-5);
}

TEST(Frame, PlacedSoThatTheMachineReadsAsTheProduct) {
    const struct {
        int nLinear;
        Sample mcs;
        Sample pcs;
    } cases[] = {
        {3, {100, 50, 7, 0.4, -0.2, 1.1}, {1, 2, 3, -2, 0.5, 0.3}},
        {3, {100, 50, 7, 9, 0.2, 0.3}, {1, 2, 3, -8, 0.2, 0.3}},
        {2, {100, 50, 9}, {1, 2, -8}},
    };
    for (auto [nLinear, mcs, pcs] : cases) {
        const int n = static_cast<int>(mcs.size());
        ProductFrame frame;
        placeFrame(n, nLinear, mcs.data(), pcs.data(), frame);
        // The frame was placed from positions alone; the zeros added here stand for a machine and
        // product at rest.
        mcs.resize(4 * mcs.size());
        pcs.resize(mcs.size());
        EXPECT_LT(largestDifference(toMachine(nLinear, 0, frame, pcs), mcs), 1e-12);
    }
}

}  // namespace
}  // namespace qor
