// One set-point of all coordinates of a group.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace qor {

constexpr int kMaxCoords = 15;
constexpr int kSampleBlocks = 4;

using Coords = std::array<double, kMaxCoords>;

// n positions, n velocities, n accelerations and n fourth values (the axes' torques, else 0), without gaps, as
// frames and transforms take them.
struct Sample {
    // Sets where each block begins, so it has to be right before an accessor is used; changing it
    // later makes the same values read as other quantities. With n = 3, velocity(1) is values[4]
    // and acceleration(1) is values[7]. No accessor checks its index or that n stays within
    // kMaxCoords.
    int n = 0;
    std::array<double, kSampleBlocks * kMaxCoords> values{};

    int size() const { return kSampleBlocks * n; }
    double* data() { return values.data(); }
    const double* data() const { return values.data(); }

    double& position(int i) { return values[i]; }
    double& velocity(int i) { return values[n + i]; }
    double& acceleration(int i) { return values[2 * n + i]; }
    double& fourth(int i) { return values[3 * n + i]; }
    double position(int i) const { return values[i]; }
    double velocity(int i) const { return values[n + i]; }
    double acceleration(int i) const { return values[2 * n + i]; }
    double fourth(int i) const { return values[3 * n + i]; }

    const double* positions() const { return data(); }
    const double* velocities() const { return data() + n; }
    const double* accelerations() const { return data() + 2 * n; }
};

inline double dot(const double* a, const double* b, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

inline double length(const double* values, int count) {
    return std::sqrt(dot(values, values, count));
}

// Coordinates from `count` on stay 0.
inline Coords difference(const double* a, const double* b, int count) {
    Coords result{};
    for (int i = 0; i < count; ++i)
        result[i] = a[i] - b[i];
    return result;
}

// An empty span counts as finite, and so does a sample with n = 0.
inline bool areFinite(std::span<const double> values) {
    return std::ranges::all_of(values, [](double value) { return std::isfinite(value); });
}

inline bool isFinite(const Sample& sample) {
    return areFinite({sample.data(), static_cast<size_t>(sample.size())});
}

// Takes all n coordinates into one root, whereas pathStateOf can measure just the leading ones.
inline double speedOf(const Sample& sample) {
    return length(sample.velocities(), sample.n);
}

inline Coords positionsOf(const Sample& sample) {
    Coords positions{};
    std::copy_n(sample.positions(), sample.n, positions.begin());
    return positions;
}

// Velocities, accelerations and fourth values are 0 from the initializer.
inline Sample restingAt(const Coords& positions, int n) {
    Sample sample{n};
    std::copy_n(positions.begin(), n, sample.data());
    return sample;
}

// The positions and fourth values stay.
inline void bringToRest(Sample& sample) {
    // Velocities and accelerations lie side by side, so one fill clears both: values[3] to
    // values[8] for n = 3.
    std::fill_n(sample.data() + sample.n, 2 * sample.n, 0.0);
}

// Leaves acceleration out and the velocity as it is: position 10 at velocity 4 becomes 12 after
// 0.5.
inline void moveAtItsVelocity(Sample& sample, double time) {
    for (int i = 0; i < sample.n; ++i)
        sample.position(i) += time * sample.velocity(i);
}

// sample += factor * other
inline void addScaled(Sample& sample, double factor, const Sample& other) {
    // Adds by flat index across all four blocks, fourth values included, so both samples need the
    // same n. If `other` had n = 2 and `sample` n = 3, its velocity(0) would land in position(2).
    for (int i = 0; i < sample.size(); ++i)
        sample.values[i] += factor * other.values[i];
}

}  // namespace qor
