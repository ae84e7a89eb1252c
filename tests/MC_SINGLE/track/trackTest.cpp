// QM_Track.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "simulink/h/numeric.hpp"
#include "tests/MC_SINGLE/commandRig.hpp"
#include "tests/support/bestFollower.hpp"

namespace qor::test {
namespace {

struct Keys {
    Value value = 0;
    Value position = 0;
    Value velocity = 0;
    Value jogPositive = 0;
    Value jogNegative = 0;
};

void addTrack(CommandRig& rig, const Keys& keys, const Params& changes = {}) {
    rig.chain(
        "track", "QM_Track", {keys.value, keys.position, keys.velocity, keys.jogPositive, keys.jogNegative},
        with({{"Velocity", 0}, {"Acceleration", 0}, {"Deceleration", 0}, {"Jerk", 0}, {"HistoryLength", 0}}, changes));
}

template <class Function>
std::string signalOf(CommandRig& rig, Function ofTime) {
    Column values;
    for (int k = 0; k * rig.step < rig.stop + rig.step / 2; ++k)
        values.push_back(ofTime(k * rig.step));
    return rig.sequence(values);
}

// A step onto the reference sets position and velocity independently, which loosens their agreement.
testing::AssertionResult keepsLimits(const Trace& trace, Bounds bounds) {
    const double jerk = std::exchange(bounds.jerk, 0);
    for (size_t k = bounds.begin + 1; jerk > 0 && k < trace.size(); ++k)
        if (std::abs(trace.acceleration[k] - trace.acceleration[k - 1]) > 1.000001 * jerk * trace.Motion::step)
            return testing::AssertionFailure() << "step " << k << " breaks the jerk limit";
    if (trace.asserted())
        return testing::AssertionFailure() << trace.console.substr(0, 300);
    bounds.positionSlack = 1;
    return isSound(trace, bounds);
}

// The set-points' positions differenced once, twice and three times, from step `begin` on, against the limits. The
// slack is what rounding each position to its last place can add to a difference, and no more.
testing::AssertionResult differencesKeep(const Trace& trace, double velocity, double acceleration, double jerk,
                                         size_t begin = 0) {
    const Column& p = trace.position;
    const double dt = trace.Motion::step;
    const double rounding = largestMagnitude(p) * DBL_EPSILON;
    for (size_t k = begin + 3; k < p.size(); ++k) {
        const double difference[] = {(p[k] - p[k - 1]) / dt, (p[k] - 2 * p[k - 1] + p[k - 2]) / square(dt),
                                     (p[k] - 3 * p[k - 1] + 3 * p[k - 2] - p[k - 3]) / (square(dt) * dt)};
        const double bound[] = {velocity + 2 * rounding / dt, acceleration + 4 * rounding / square(dt),
                                jerk > 0 ? jerk + 8 * rounding / (square(dt) * dt) : INFINITY};
        const char* names[] = {"velocity", "acceleration", "jerk"};
        for (int order = 0; order < 3; ++order)
            if (std::abs(difference[order]) > bound[order])
                return testing::AssertionFailure() << "step " << k << ": differenced " << names[order] << " "
                                                   << difference[order] << " beyond " << bound[order];
    }
    return testing::AssertionSuccess();
}

// The set-point of a step in track, which the axis shows in the step after, is the reference, to the rounding of adding
// the axis's base position to it.
testing::AssertionResult isInTrackOnlyOnTheReference(const Trace& trace, const Column& reference,
                                                     const Column& setpoint) {
    const Column& inTrack = trace.of("track").done;
    const double rounding = 2 * DBL_EPSILON * largestMagnitude(setpoint);
    for (size_t k = 0; k + 1 < trace.size(); ++k)
        if (inTrack[k] == 1 && std::abs(setpoint[k + 1] - reference[k]) > rounding)
            return testing::AssertionFailure()
                   << "in track in step " << k << ", " << setpoint[k + 1] - reference[k] << " off";
    return testing::AssertionSuccess();
}

testing::AssertionResult staysInTrackFrom(const Column& inTrack, size_t step) {
    for (size_t k = step; k < inTrack.size(); ++k)
        if (inTrack[k] == 0)
            return testing::AssertionFailure()
                   << "not in track in step " << k << ", in track in "
                   << countSet(Column(inTrack.begin(), inTrack.begin() + static_cast<long>(k))) << " steps before";
    return testing::AssertionSuccess();
}

// Steps of the target, and under a jerk limit also ramps that stop and targets that move within the limits and stop,
// from rest and from motion: the landing keeps the axis's limits in its positions, and the axis then stands exactly on
// the target, in track.
TEST(Track, LandsOnSeededTargetsWithinTheLimitsOfItsDifferencedPositions) {
    constexpr double kVelocity = 100, kAcceleration = 500;
    for (int round = 0; round < 128; ++round) {
        Dice dice = {std::mt19937(round)};
        const double jerk = round % 4 < 3 ? dice.between(4000, 20000) : 0;
        const bool fromMotion = round % 2;
        CommandRig rig(2.5, {{"MaxJerk", jerk}});
        const double start = fromMotion ? 0.3 : 0;
        if (fromMotion)
            rig.runAt("run", 0, dice.between(-80, 80));

        const double rest = std::round(dice.between(-30, 30) * 1e6) / 1e6;
        const double slope = dice.between(-60, 60);
        const double until = dice.between(0.4, 1.2);
        const double jump = dice.between(-15, 15);
        const double jumpTime = dice.between(0.1, 0.6);
        const int kind = jerk > 0 ? round / 2 % 3 : 0;
        const std::string value = signalOf(rig, [&](double time) {
            switch (kind) {
            case 0: return time < jumpTime ? rest + jump : rest;                          // two steps
            case 1: return rest + slope * (std::min(time, until) - until);                // a ramp that stops
            default: return rest + jump * std::sin(5 * (std::min(time, until) - until));  // moves, then stops
            }
        });
        const double history = round % 5 < 2 ? 0 : std::floor(dice.between(1, 30));
        addTrack(rig, {.value = value, .position = rig.from(start)}, {{"HistoryLength", history}});
        const Trace trace = rig.run();

        SCOPED_TRACE(testing::Message() << "round " << round << " jerk " << jerk << " kind " << kind);
        ASSERT_EQ(countSet(trace.errorId), 0U) << trace.console;
        EXPECT_EQ(trace.console, "");
        EXPECT_TRUE(differencesKeep(trace, kVelocity, kAcceleration, jerk));
        const Column& inTrack = trace.of("track").done;
        // The feed-forward of a ramp or a wave goes on for the length of the history after the target has stopped.
        const size_t stopped = static_cast<size_t>(std::max(until, jumpTime) / kStep + history) + 2;
        const size_t landed = firstSet(inTrack, stopped);
        ASSERT_LT(landed + 1, trace.size());
        // The axis adds its base position, taken over from the motion before, to the target less that base.
        for (size_t k = landed + 1; k < trace.size(); ++k)
            ASSERT_NEAR(trace.position[k], rest, 2 * DBL_EPSILON * largestMagnitude(trace.position)) << "step " << k;
        EXPECT_EQ(trace.velocity.back(), 0);
        EXPECT_EQ(countSet(Column(inTrack.begin() + static_cast<long>(landed), inTrack.end())), trace.size() - landed);
    }
}

// Without a jerk limit, ramps and waves within the limits that go on moving, from rest and from motion: the set-point
// closes on them with its positions within the limits, and then follows them, in track.
TEST(Track, ClosesOnSeededMovingTargetsWithinTheLimitsOfItsDifferencedPositions) {
    constexpr double kVelocity = 100, kAcceleration = 500;
    for (int round = 0; round < 64; ++round) {
        Dice dice = {std::mt19937(round)};
        const bool fromMotion = round % 2;
        CommandRig rig(2.5);
        const double start = fromMotion ? 0.3 : 0;
        if (fromMotion)
            rig.runAt("run", 0, dice.between(-80, 80));

        const double offset = dice.between(-30, 30);
        const double slope = dice.between(-60, 60);
        // At most 60 and 300 against 100 and 500.
        const double rate = dice.between(1, 5);
        const double amplitude = dice.between(0.2, 1) * std::min(60 / rate, 300 / square(rate));
        const bool waves = round / 2 % 2;
        const std::string value = signalOf(rig, [&](double time) {
            return waves ? offset + amplitude * std::sin(rate * time) : offset + slope * time;
        });
        const double history = round % 3 == 0 ? 1 : std::floor(dice.between(1, 30));
        addTrack(rig, {.value = value, .position = rig.from(start)}, {{"HistoryLength", history}});
        const Trace trace = rig.run();

        SCOPED_TRACE(testing::Message() << "round " << round << (waves ? " wave" : " ramp") << " history " << history);
        ASSERT_EQ(countSet(trace.errorId), 0U) << trace.console;
        EXPECT_EQ(trace.console, "");
        EXPECT_TRUE(differencesKeep(trace, kVelocity, kAcceleration, 0));
        // The set-point follows the target of the step before. The feed-forward of a wave lags its motion, so the
        // set-point goes onto a wave only where the closing motion ends within the step, and stays near it otherwise.
        const size_t last = trace.size() - 1;
        const double error = trace.position[last] - trace[value][last - 1];
        if (waves) {
            EXPECT_LE(std::abs(error), amplitude * rate * (history + 1) * kStep);
        } else {
            // The axis adds its base position, taken over from the motion before, to the target less that base.
            EXPECT_NEAR(error, 0, 2 * DBL_EPSILON * largestMagnitude(trace.position));
            EXPECT_EQ(trace.of("track").done[last], 1);
        }
    }
}

// Seeded references within and beyond the limits, with and without a jerk limit and a history: waves, ramps, steps and
// chirps of positions, and waves of velocities. The set-points differenced keep the limits, the block is in track only
// in the steps whose set-point is the reference, and once it has the slope of a reference within the limits, or where
// that stands, it catches it and follows it exactly. Without a history it trails a moving position. Under a jerk limit
// it closes on a position only as well as the history tells its velocity, which over a long one lags a wave, and a
// reference that needs more than half of the jerk limit, or a velocity, is steered after and may be caught late.
TEST(Track, FollowsSeededReferencesExactlyOnlyWhereItsDifferencedPositionsKeepTheLimits) {
    constexpr double kVelocity = 100, kAcceleration = 500, kDuration = 2.5;
    enum Kind { Wave, Ramp, Steps, Chirp, VelocityWave };
    const struct {
        Kind kind;
        double scale;  // of the reference's largest velocity, acceleration or jerk against the limit
    } rows[] = {{Wave, 0.8}, {Wave, 1.4},  {Wave, 3},    {Ramp, 0.8},         {Ramp, 1.6},
                {Steps, 1},  {Chirp, 0.8}, {Chirp, 1.4}, {VelocityWave, 0.8}, {VelocityWave, 1.4}};
    int round = 0;
    for (const auto& row : rows) {
        for (int variant = 0; variant < 12; ++variant, ++round) {
            Dice dice = {std::mt19937(round)};
            const double jerk = variant % 2 ? dice.between(4000, 20000) : 0;
            const double history =
                std::floor(variant / 2 % 3 == 0 ? 0 : dice.between(1, variant / 2 % 3 == 1 ? 6 : 40));
            CommandRig rig(kDuration, {{"MaxJerk", jerk}});
            const double start = variant % 4 < 2 ? 0 : 0.3;
            if (start > 0)
                rig.runAt("run", 0, dice.between(-80, 80));

            // The largest amplitude of a wave of this rate that keeps the limits, and which of them bounds it.
            const auto within = [&](double rate) {
                const double amplitude = std::min(kVelocity / rate, kAcceleration / square(rate));
                return jerk > 0 ? std::min(amplitude, jerk / (square(rate) * rate)) : amplitude;
            };
            const auto needsJerk = [&](double amplitude, double rate) {
                return jerk > 0 && amplitude * square(rate) * rate > jerk / 2;
            };
            const double offset = dice.between(-20, 20);
            const double rate = dice.between(3, 12);
            const double amplitude = row.scale * dice.between(0.9, 1) * within(rate);
            const double slope = row.scale * kVelocity * (dice.between(0, 1) < 0.5 ? -1 : 1) * dice.between(0.6, 1);
            const double phase = dice.between(0, 6);
            const double begin = dice.between(0.05, 0.5);
            const double chirpAmplitude = row.scale * dice.between(0.9, 1) * within(12);
            double level = offset;
            const std::string value = signalOf(rig, [&](double time) {
                switch (row.kind) {
                case Wave: return offset + amplitude * std::sin(rate * time + phase);
                case Ramp: return offset + slope * std::max(time - begin, 0.0);
                case Steps:
                    if (dice.between(0, 1) < 0.003 && time < kDuration - 1)
                        level = offset + dice.between(-15, 15);
                    return level;
                case VelocityWave: return amplitude * rate * std::cos(rate * time + phase);
                default:  // its rate grows from 1 to 12 over the run
                    return offset + chirpAmplitude * std::sin(time + 11 * square(time) / (2 * kDuration));
                }
            });
            const bool ofVelocity = row.kind == VelocityWave;
            const Value mode = rig.from(start);
            addTrack(rig, {.value = value, .position = ofVelocity ? Value(0) : mode, .velocity = ofVelocity ? mode : 0},
                     {{"HistoryLength", history}});
            const Trace trace = rig.run();

            SCOPED_TRACE(testing::Message() << "round " << round << " kind " << row.kind << " scale " << row.scale
                                            << " jerk " << jerk << " history " << history);
            ASSERT_EQ(countSet(trace.errorId), 0U) << trace.console;
            // A ramp toward a velocity beyond the limits may say that its plan would pass them.
            EXPECT_TRUE((ofVelocity && row.scale > 1) || trace.console.empty()) << trace.console;
            EXPECT_TRUE(differencesKeep(trace, kVelocity, kAcceleration, jerk));
            EXPECT_TRUE(isInTrackOnlyOnTheReference(trace, trace[value], ofVelocity ? trace.velocity : trace.position));
            const double largest = row.kind == Chirp ? chirpAmplitude : amplitude;
            const bool estimated = history > 0 && (jerk == 0 || row.kind == Ramp || history <= 5);
            const bool catches = row.kind == Steps || (row.scale < 1 && (ofVelocity ? jerk == 0 : estimated) &&
                                                       !needsJerk(largest, row.kind == Chirp ? 12 : rate));
            if (catches) {
                EXPECT_TRUE(staysInTrackFrom(trace.of("track").done, trace.size() - 300));
            }
        }
    }
}

// Seeded waves and chirps whose acceleration, and some whose velocity or jerk, lie beyond the limits, with and without
// a jerk limit and a history, from rest and from motion. The set-points differenced keep the limits in every step, and
// over the last second the set-point keeps closer to the reference than standing at its centre would, and comes well
// into the way from there to a better motion within the limits: without a jerk limit the best within the acceleration
// limit, with one the wave itself scaled down until it keeps every limit, in phase. A wave that then stands is landed
// on exactly. The block steered after such references by plans that took them to keep their velocity, and then stood
// off by about two and a half amplitudes; under a jerk limit a chase of each turn lagged a wave that needs more than
// twice the acceleration or the jerk by nearly a quarter of its period, further off than standing still, and one that
// builds its acceleration only slowly swung about the wave at up to three and a half times that.
TEST(Track, PursuesAReferenceBeyondItsLimitsCloserThanStandingStill) {
    constexpr double kVelocity = 100, kAcceleration = 500, kDuration = 3;
    enum Kind { Wave, FastWave, Chirp, StoppingWave, JerkWave, SoftWave, LowJerkWave, WithinJerkWave };
    const struct {
        Kind kind;
        double low, high;  // of the reference's largest acceleration against the limit
    } rows[] = {{Wave, 1.2, 2},       {Wave, 2, 3.5},           {FastWave, 1.2, 3},
                {Chirp, 1.3, 2.5},    {StoppingWave, 1.5, 3},   {JerkWave, 0.6, 0.95},
                {SoftWave, 1.2, 3.5}, {LowJerkWave, 0.3, 0.95}, {WithinJerkWave, 0.2, 0.8}};
    int round = 0;
    for (const auto& row : rows) {
        for (int variant = 0; variant < 8; ++variant, ++round) {
            Dice dice = {std::mt19937(1000 + round)};
            // From rest, a jerk that low settles from motion for longer than the run.
            const bool lowJerk = row.kind == LowJerkWave;
            const bool smooth = variant % 2 || lowJerk || row.kind == WithinJerkWave;
            if ((row.kind == JerkWave || row.kind == SoftWave) && !smooth)
                continue;  // a row of jerk limits
            const double rate = row.kind == FastWave         ? dice.between(14, 20)
                                : row.kind == JerkWave       ? dice.between(18, 28)
                                : row.kind == LowJerkWave    ? dice.between(12, 18)
                                : row.kind == WithinJerkWave ? dice.between(4, 17)
                                : row.kind == SoftWave       ? dice.between(8, 20)
                                                             : dice.between(4, 12);
            const double scale = dice.between(row.low, row.high);
            // A slow wave may also need up to 1.3 times the velocity, and under a jerk limit up to 3 times the jerk. A
            // chirp needs at most twice the jerk at its end, and keeps the limits for most of the run. A wave within
            // the acceleration may need 3.5 times the jerk.
            // A wave within every limit that needs about half of a jerk of 2,400 to 3,700 and `scale` of the
            // acceleration or less.
            const double withinJerk = row.kind == WithinJerkWave ? dice.between(2400, 3700) : 0;
            const double amplitude = row.kind == WithinJerkWave
                                         ? std::min(scale * kAcceleration / square(rate),
                                                    dice.between(0.43, 0.5) * withinJerk / (square(rate) * rate))
                                         : std::min(scale * kAcceleration / square(rate), 1.3 * kVelocity / rate);
            const double waveJerk = amplitude * square(rate) * rate;
            const double jerkShare = row.kind == Chirp ? 2 : dice.between(1, 3);
            double jerk = smooth ? std::max(dice.between(4000, 20000), waveJerk / jerkShare) : 0;
            if (row.kind == JerkWave)
                jerk = std::max(4000.0, waveJerk / dice.between(2, 3.5));
            if (row.kind == SoftWave)  // which builds the acceleration over a sixth to a third of a second
                jerk = dice.between(1500, 4000);
            if (row.kind == LowJerkWave)  // a jerk of some hundreds to a few thousands, which the wave needs twice
                jerk = waveJerk / dice.between(1.3, 2.5);
            if (row.kind == WithinJerkWave)
                jerk = withinJerk;
            const double history = std::floor(variant / 2 % 2 ? dice.between(1, 40) : 0);
            const double offset = dice.between(-20, 20);
            const double phase = dice.between(0, 6);
            const double start = variant / 4 && !lowJerk ? 0.3 : 0;
            CommandRig rig(kDuration, {{"MaxJerk", jerk}});
            if (start > 0)
                rig.runAt("run", 0, dice.between(-80, 80));
            constexpr double kStops = 2;  // the time at which a stopping wave stands
            const std::string value = signalOf(rig, [&](double time) {
                switch (row.kind) {
                case Chirp:  // its rate grows from 4 to 12 over the run, and its amplitude keeps its acceleration
                    return offset +
                           amplitude * square(rate / 12) * std::sin(4 * time + 4 * square(time) / kDuration + phase);
                case StoppingWave: return offset + amplitude * std::sin(rate * std::min(time, kStops) + phase);
                default: return offset + amplitude * std::sin(rate * time + phase);
                }
            });
            addTrack(rig, {.value = value, .position = rig.from(start)}, {{"HistoryLength", history}});
            const Trace trace = rig.run();

            SCOPED_TRACE(testing::Message()
                         << "round " << round << " kind " << row.kind << " rate " << rate << " amplitude " << amplitude
                         << " jerk " << jerk << " history " << history);
            ASSERT_EQ(countSet(trace.errorId), 0U) << trace.console;
            EXPECT_EQ(trace.console, "");
            EXPECT_TRUE(differencesKeep(trace, kVelocity, kAcceleration, jerk));
            // The set-point of each step against the reference of the step before, over the last second.
            const Column& reference = trace[value];
            const size_t last = trace.size() - 1;
            if (row.kind == StoppingWave) {
                EXPECT_NEAR(trace.position[last], reference[last - 1],
                            2 * DBL_EPSILON * largestMagnitude(trace.position));
                EXPECT_TRUE(staysInTrackFrom(trace.of("track").done, trace.stepAt(kStops + 0.5)));
                continue;
            }
            double error = 0;
            for (size_t k = last - 1000; k < last; ++k)
                error = std::max(error, std::abs(trace.position[k + 1] - reference[k]));
            const double standing = row.kind == Chirp ? amplitude * square(rate / 12) : amplitude;
            // A wave within the limits that needs about half the jerk is not yet followed, but a plan onto its own
            // motion chased it into a swing of its own, up to three times as far off as standing still.
            double bound = standing;
            if (row.kind != Chirp && row.kind != SoftWave && row.kind != WithinJerkWave) {
                const double best = smooth ? scaledWaveError(amplitude, rate, {kVelocity, kAcceleration, jerk})
                                           : bangBangError(amplitude, rate, kAcceleration);
                bound = best + (smooth ? 0.7 : 0.6) * (standing - best);
            }
            EXPECT_LT(error, bound) << "standing still " << standing;
        }
    }
}

// Seeded waves of velocity whose acceleration lies beyond the limits, and under a jerk limit whose jerk may too, with
// and without a history, from rest and from motion. The set-points differenced keep the limits in every step, and over
// the last second the velocity keeps closer to the reference than standing at its centre would; under a jerk limit it
// comes well into the way from there to the wave scaled down until it keeps the limits, in phase. The block ramped
// after each turn, and under a jerk limit lagged such a wave so far that it stood off 1.02 to 1.49 times as far.
TEST(Track, FollowsAVelocityBeyondItsLimitsCloserThanStandingStill) {
    constexpr double kVelocity = 100, kAcceleration = 500;
    std::vector<double> shares;  // of the way from the scaled wave to standing still, under a jerk limit
    for (int round = 0; round < 24; ++round) {
        Dice dice = {std::mt19937(7000 + round)};
        const bool smooth = round % 3 != 0;
        const double rate = dice.between(6, 30);
        const double amplitude = std::min(dice.between(1.2, 3.5) * kAcceleration / rate, 0.9 * kVelocity);
        const double jerk = smooth ? std::max(4000.0, amplitude * square(rate) / dice.between(1, 3)) : 0;
        const double history = round % 4 < 2 ? std::floor(dice.between(1, 40)) : 0;
        const double offset = dice.between(-5, 5);
        const double phase = dice.between(0, 6);
        const double start = round % 8 < 4 ? 0.3 : 0;
        CommandRig rig(3, {{"MaxJerk", jerk}});
        if (start > 0)
            rig.runAt("run", 0, dice.between(-80, 80));
        const std::string value =
            signalOf(rig, [&](double time) { return offset + amplitude * std::sin(rate * time + phase); });
        addTrack(rig, {.value = value, .velocity = rig.from(start)}, {{"HistoryLength", history}});
        const Trace trace = rig.run();

        SCOPED_TRACE(testing::Message() << "round " << round << " rate " << rate << " amplitude " << amplitude
                                        << " jerk " << jerk << " history " << history);
        ASSERT_EQ(countSet(trace.errorId), 0U) << trace.console;
        EXPECT_TRUE(!smooth || trace.console.empty()) << trace.console;
        EXPECT_TRUE(differencesKeep(trace, kVelocity, kAcceleration, jerk));
        EXPECT_TRUE(isInTrackOnlyOnTheReference(trace, trace[value], trace.velocity));
        const Column& reference = trace[value];
        const size_t last = trace.size() - 1;
        double error = 0;
        for (size_t k = last - 1000; k < last; ++k)
            error = std::max(error, std::abs(trace.velocity[k + 1] - reference[k]));
        double bound = amplitude;
        if (smooth) {
            // A wave of velocity is one of positions whose rate has been taken out.
            const double best = scaledWaveError(amplitude / rate, rate, {kVelocity, kAcceleration, jerk}) * rate;
            bound = best + 0.6 * (amplitude - best);
            shares.push_back((error - best) / (amplitude - best));
        }
        EXPECT_LT(error, bound) << "standing still " << amplitude;
    }
    // The aim moves, and the ramp toward it ends on its slope: one that ended on the slope of the reference alone
    // would stand off further in most runs, by a twentieth of the way or so.
    std::ranges::nth_element(shares, shares.begin() + static_cast<long>(shares.size() / 2));
    EXPECT_LT(shares[shares.size() / 2], 0.33);
}

// Ramps whose start, or whose turn from a speed beyond Velocity to one within it, falls between two samples, so that
// their differenced positions pass the limits in two steps in a row, from rest and under a jerk limit. The set-point
// closes on each by a plan and is in track, on the reference, soon after: a pursuit of the kink would close in only
// as the distance shrinks, and one that aimed at where the reference stood would stay a step ahead of it.
TEST(Track, CatchesARampThatComesWithinItsLimitsBetweenTwoSamples) {
    constexpr double kTurn = 0.8 + kStep / 2;
    const struct {
        double before, after;  // the slopes
        double caught;         // the time after the turn by which the set-point is in track
    } rows[] = {{0, 60, 0.7}, {0, -75, 0.7}, {150, 40, 1.5}, {-130, -70, 1.5}};
    for (const auto& row : rows) {
        for (const double jerk : {0.0, 8000.0}) {
            SCOPED_TRACE(testing::Message() << "slopes " << row.before << " and " << row.after << " jerk " << jerk);
            CommandRig rig(2.5, {{"MaxJerk", jerk}});
            const std::string value = signalOf(rig, [&](double time) {
                return 3 + row.before * std::min(time, kTurn) + row.after * std::max(time - kTurn, 0.0);
            });
            addTrack(rig, {.value = value, .position = 1}, {{"HistoryLength", 3}});
            const Trace trace = rig.run();
            EXPECT_EQ(trace.console, "");
            EXPECT_TRUE(differencesKeep(trace, 100, 500, jerk));
            EXPECT_TRUE(isInTrackOnlyOnTheReference(trace, trace[value], trace.position));
            EXPECT_TRUE(staysInTrackFrom(trace.of("track").done, trace.stepAt(kTurn + row.caught)));
        }
    }
}

// A wave whose acceleration is 1.4 times the limit, over a short history. The step onto it was weighed against the
// velocity of the feed-forward, not against what the positions do, and let through a differenced acceleration of 616.
TEST(Track, FollowsAWaveBeyondItsAccelerationOnlyWithinItsLimits) {
    CommandRig rig(2);
    const std::string wave = signalOf(rig, [](double time) { return 700.0 / 144 * std::sin(12 * time); });
    addTrack(rig, {.value = wave, .position = 1}, {{"HistoryLength", 3}});
    const Trace trace = rig.run();
    EXPECT_TRUE(differencesKeep(trace, 100, 500, 0));
    EXPECT_TRUE(isInTrackOnlyOnTheReference(trace, trace[wave], trace.position));
}

// A wave that the axis meets at speed. Shifting the set-point toward it by a part of a step at full acceleration,
// where the closing ramp ends, shows in the positions differenced twice as more than the limit.
TEST(Track, ClosesOnAMovingTargetWithoutShiftingItsSetPoint) {
    CommandRig rig(1.5);
    rig.runAt("run", 0, -70);
    addTrack(rig,
             {.value = signalOf(rig, [](double time) { return 3 * std::sin(8 * time); }), .position = rig.from(0.2)},
             {{"HistoryLength", 4}});
    const Trace trace = rig.run();
    EXPECT_EQ(trace.console, "");
    EXPECT_TRUE(differencesKeep(trace, 100, 500, 0));
}

// In the first and the last steps of a move the track takes over with a target that the step onto it would reach at
// the most or the least acceleration that the test of exact following lets pass. The set-point goes onto it only by a
// bounded jerk.
TEST(Track, StepsOntoATargetOnlyWhereABoundedJerkTakesItThere) {
    constexpr double kJerk = 8000;
    CommandRig moving(0.5, {{"MaxJerk", kJerk}});
    moving.moveBy("move", 0, 10);
    const Trace move = moving.run();
    const size_t end = move.doneStep("move");
    const double reach = kJerk * kStep;
    int taken = 0;
    for (const size_t k : {size_t{1}, size_t{2}, size_t{3}, end - 3, end - 2, end - 1}) {
        const double x = move.position[k], v = move.velocity[k], a = move.acceleration[k];
        if (std::abs(v / kStep - a) >= reach)
            continue;
        for (const double acceleration : {std::max(-reach, a - reach), std::min(reach, a + reach)}) {
            CommandRig rig = moving;
            addTrack(rig, {.value = x + v * kStep + 0.999 * acceleration * square(kStep) / 2,
                           .position = rig.from(static_cast<double>(k) * kStep)});
            const Trace trace = rig.run();
            SCOPED_TRACE(testing::Message() << "step " << k << " acceleration " << acceleration);
            EXPECT_TRUE(differencesKeep(trace, 100, 500, kJerk));
            EXPECT_EQ(trace.of("track").done.back(), 1);
            ++taken;
        }
    }
    EXPECT_GE(taken, 4);
}

TEST(Track, EndsOnAConstantTargetInNearlyTheShortestTime) {
    for (const double jerk : {0.0, 8000.0}) {
        for (const double target : {50.0, -50.0, 0.3, 6e-4, -1.3e-5, 0.0}) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << " target " << target);
            const Params axis = {
                {"MaxJerk", jerk}, {"PositionMax", 99}, {"SWLimitPos", 0}, {"PositionMin", -99}, {"SWLimitNeg", 0}};
            CommandRig rig(1, axis);
            rig.chain("move", "MC_MoveAbsolute", {1, target});
            const size_t shortest = firstSet(rig.run().of("move").done);

            CommandRig tracking(1, axis);
            addTrack(tracking, {.value = target, .position = 1});
            const Trace trace = tracking.run();
            EXPECT_EQ(trace.position.back(), target);
            EXPECT_EQ(trace.velocity.back(), 0);
            EXPECT_EQ(trace.of("track").done.back(), 1);
            EXPECT_LE(largestMagnitude(trace.position), std::abs(target));
            EXPECT_LE(firstSet(trace.of("track").done), shortest + (jerk > 0 ? 20 : 3));
            EXPECT_TRUE(keepsLimits(trace, {.jerk = jerk}));
        }
    }
}

// The axis's limits are the block's, so the axis trips on the slightest excess.
TEST(Track, KeepsItsLimitsUnderRandomReferencesAndModes) {
    for (int round = 0; round < 60; ++round) {
        Dice dice = {std::mt19937(round)};
        const auto scale = [&](double low, double high) { return low * std::pow(high / low, dice.between(0, 1)); };
        const double acceleration = scale(100, 1000);
        const double deceleration = scale(100, 1000);
        const double velocity = std::min(acceleration, deceleration) * scale(0.0003, 0.1);
        const double jerk = round % 2 ? scale(1e4, 1e7) : 0;
        CommandRig rig(3, {{"MaxVelocityAppl", velocity},
                           {"MaxAccelerationAppl", acceleration},
                           {"MaxDecelerationAppl", deceleration},
                           {"MaxJerk", jerk}});

        const bool tracksPosition = round % 4 < 2;
        const double size = tracksPosition ? velocity / 5 : 1.2 * velocity;
        double level = 0, wave = 0, rate = 0;
        const std::string value = signalOf(rig, [&](double time) {
            if (dice.between(0, 1) < 0.01)
                std::tie(level, wave, rate) =
                    std::tuple(dice.between(-size, size), dice.between(0, size), scale(0.1, 50));
            return time < 1.5 ? level + wave * std::sin(rate * time) : size / 3;
        });
        const std::string mode = rig.steps({0, dice.between(0.5, 0.7), dice.between(0.7, 1)}, {1, 0, 1});
        addTrack(rig,
                 {.value = value,
                  .position = tracksPosition ? mode : Value(0),
                  .velocity = mode,
                  .jogNegative = rig.during(1.1, dice.between(1.1, 1.3))},
                 {{"HistoryLength", round % 3 ? std::floor(scale(1, 101)) : 0}});
        const Trace trace = rig.run();

        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(countSet(trace.errorId), 0U) << trace.console;
        ASSERT_TRUE(keepsLimits(trace, {velocity, acceleration, deceleration, jerk}));
        ASSERT_EQ(trace.of("track").done.back(), 1);
        ASSERT_NEAR(tracksPosition ? trace.position.back() : trace.velocity.back(), size / 3, 1e-12);
    }
}

TEST(Track, SettlesOnTheSlopeOfARamp) {
    for (const double jerk : {0.0, 8000.0}) {
        for (const int history : {1, 10, 99, 100}) {
            const double slope = (history % 2 ? -23.7 : 61.3) / (jerk > 0 ? 10 : 1);
            CommandRig rig(6, {{"MaxJerk", jerk}});
            addTrack(rig, {.value = signalOf(rig, [&](double time) { return slope * time; }), .position = 1},
                     {{"HistoryLength", history}});
            const Trace trace = rig.run();
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << " history " << history);
            EXPECT_NEAR(trace.velocity.back(), slope, 1e-9);
            EXPECT_NEAR(trace.position.back() / slope, 6, (jerk > 0 ? 5 : 2.05) * kStep);
            EXPECT_TRUE(keepsLimits(trace, {.jerk = jerk}));
        }
    }
}

// One step at the acceleration limit is far more than these ramps need, or leaves the axis just too fast.
TEST(Track, TrailsARampByTwoStepsAtMost) {
    for (const auto& [slope, offset] : {std::pair{0.1, 0.0}, {-0.3, 2.0}, {0.7, -5.0}, {38.499, 0.0}}) {
        CommandRig rig(1);
        const std::string ramp = signalOf(rig, [=](double time) { return offset + slope * time; });
        addTrack(rig, {.value = ramp, .position = 1}, {{"HistoryLength", 12}});
        const Trace trace = rig.run();
        EXPECT_NEAR(trace.velocity.back(), slope, 1e-9);
        EXPECT_NEAR(trace.position.back(), trace[ramp].back(), 2.000001 * std::abs(slope) * kStep) << slope;
    }
}

TEST(Track, FollowsAVelocityRampExactly) {
    CommandRig rig(0.5);
    addTrack(rig, {.value = signalOf(rig, [](double time) { return 250 * time; }), .velocity = 1},
             {{"HistoryLength", 5.9}, {"Velocity", 80}});
    const Trace trace = rig.run();
    EXPECT_NEAR(trace.velocity[201], 50, 1e-12);
    // The acceleration is that of the velocities, also before the history holds the slope.
    EXPECT_NEAR(trace.acceleration[5], 250, 1e-9);
    EXPECT_NEAR(trace.acceleration[6], 250, 1e-9);
    EXPECT_EQ(firstEqual(trace.of("track").done, 0), 320U);
    EXPECT_EQ(trace.velocity.back(), 80);
    EXPECT_EQ(trace.acceleration.back(), 0);
}

// From a cruise to another constant velocity under a jerk limit: the set-point reaches it without passing it, with
// velocities and accelerations that agree as those of a motion within that jerk, and then stays on it in track.
TEST(Track, ReachesAConstantVelocityWithoutPassingIt) {
    constexpr double kTakeOver = 0.4;  // the run cruises by then
    for (int round = 0; round < 24; ++round) {
        Dice dice = {std::mt19937(round)};
        const double jerk = dice.between(4000, 20000);
        const double cruise = dice.between(-80, 80);
        const double target = dice.between(-90, 90);
        CommandRig rig(1.2, {{"MaxJerk", jerk}});
        rig.runAt("run", 0, cruise);
        addTrack(rig, {.value = target, .velocity = rig.from(kTakeOver)});
        const Trace trace = rig.run();

        SCOPED_TRACE(testing::Message() << "round " << round << " from " << cruise << " to " << target);
        const size_t begin = trace.stepAt(kTakeOver);
        EXPECT_TRUE(isSound(trace, {.jerk = jerk, .begin = begin}));
        const double direction = directionOf(target - cruise);
        const auto passes = [&](double velocity) { return direction * (velocity - target) > 1e-12; };
        EXPECT_FALSE(std::any_of(trace.velocity.begin() + static_cast<long>(begin), trace.velocity.end(), passes))
            << "the velocity passes the target";
        EXPECT_EQ(trace.velocity.back(), target);
        EXPECT_EQ(trace.acceleration.back(), 0);
        EXPECT_TRUE(staysInTrackFrom(trace.of("track").done, trace.size() - 200));
    }
}

// Velocity references that the set-point can reach within one or two coarse steps, from rest and from a velocity that
// it holds: where it goes onto one within a step, its velocity and acceleration are those of its positions, so that
// the next sample does not drop an acceleration that the motion no longer has.
TEST(Track, GoesOntoANearVelocityAsOneMotionWithinItsJerk) {
    for (int round = 0; round < 40; ++round) {
        Dice dice = {std::mt19937(round)};
        const double step = dice.between(0, 1) < 0.5 ? 0.01 : 0.005;
        const double jerk = dice.between(2000, 20000);
        const double reach = jerk * square(step) * dice.between(0.3, 2.5);  // the change of velocity of each command
        const double first = dice.between(-1, 1) * reach;
        const double second = first + dice.between(-1, 1) * reach;
        CommandRig rig(0.6, {{"MaxJerk", jerk}});
        rig.step = step;
        addTrack(rig, {.value = rig.steps({0, 0.3}, {first, second}), .velocity = 1},
                 {{"Acceleration", dice.between(100, 400)}, {"Velocity", 50}});
        const Trace trace = rig.run();

        SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " jerk " << jerk << " velocity "
                                        << first << " then " << second);
        EXPECT_TRUE(isSound(trace, {.jerk = jerk}));
        EXPECT_EQ(trace.velocity.back(), second);
        EXPECT_EQ(trace.acceleration.back(), 0);
        // In track only where the set-point, which the axis shows a step later, lies on the reference.
        const Column& inTrack = trace.of("track").done;
        for (size_t k = 0; k + 1 < trace.size(); ++k) {
            if (inTrack[k] == 1) {
                ASSERT_EQ(trace.velocity[k + 1], trace.stepAt(0.3) <= k ? second : first) << "in step " << k;
            }
        }
    }
}

TEST(Track, StopsOnASoftwareLimit) {
    const Keys cases[] = {{.jogPositive = 1},
                          {.value = 3, .position = 1, .jogNegative = 1},
                          {.value = -33, .velocity = 1},
                          {.value = 500, .position = 1},
                          {.value = -1e300, .position = 1}};
    for (const Keys& keys : cases) {
        for (const double jerk : {0.0, 8000.0, 1e7}) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << " case " << &keys - cases);
            CommandRig rig(1.5, {{"EnableLimitPos", true},
                                 {"SWLimitPos", 47.3},
                                 {"EnableLimitNeg", true},
                                 {"SWLimitNeg", -31.7},
                                 {"MaxAccelerationAppl", 300},
                                 {"MaxJerk", jerk}});
            addTrack(rig, keys, {{"HistoryLength", 10}});
            const Trace trace = rig.run();
            const double limit = trace.position[10] > 0 ? 47.3 : -31.7;
            EXPECT_NEAR(trace.position.back(), limit, 1e-9);
            EXPECT_NEAR(largestMagnitude(trace.position), std::abs(limit), 1e-9);
            EXPECT_EQ(trace.velocity.back(), 0);
            EXPECT_TRUE(keepsLimits(trace, {.acceleration = 300, .deceleration = 500, .jerk = jerk}));
        }
    }
}

// A reference that ramps on past the software limit, at a coarse step, and the mode input falls in the last step of
// the braking onto the limit: the braking to rest that ends the track, whose last step is shorter than a step, does
// not carry the set-point past the limit by any amount. Without a jerk limit the braking would end 4.6e-3 beyond it,
// within the axis's tolerance, so the axis would not trip.
TEST(Track, EndsABrakingOntoASoftwareLimitWithoutPassingIt) {
    constexpr double kLimit = 9.184881863163028;
    constexpr double kStart = -12.210554065006928;
    constexpr double kRise = 22.395435928170;     // of the reference in each period of its ramp
    constexpr double kRate = 1.2670252949547378;  // periods in a second
    CommandRig rig(2,
                   {{"EnableLimitPos", true},
                    {"SWLimitPos", kLimit},
                    {"EnableLimitNeg", true},
                    {"SWLimitNeg", kStart + 1},
                    {"MaxAccelerationSystem", 8000},
                    {"MaxAccelerationAppl", 2000},
                    {"MaxDecelerationSystem", 8000},
                    {"MaxDecelerationAppl", 4000}},
                   {.position = -1.2282082907600973});
    rig.step = 0.005;
    const auto ramp = [&](double time) { return kStart + kRise * std::fmod(time * kRate, 1.0); };
    addTrack(rig,
             {.value = signalOf(rig, ramp), .position = rig.steps({0, 0.271313, 0.602797, 1.555184}, {1, 0, 1, 0})},
             {{"Acceleration", 613.2616180646398}});
    const Trace trace = rig.run();
    EXPECT_LE(std::ranges::max(trace.position), kLimit);
    EXPECT_EQ(trace.velocity.back(), 0);
    EXPECT_TRUE(keepsLimits(trace, {.acceleration = 2000, .deceleration = 4000}));
}

// A position reference followed in track that ramps on past the software limit, at a speed that the axis bears: the
// block leaves it where its braking still stops on the limit. It used to follow the reference into the limit at speed,
// and the axis stopped there with its error, 0.2 beyond.
TEST(Track, LeavesAReferenceInTrackThatRunsOnPastASoftwareLimit) {
    for (const double jerk : {0.0, 20000.0}) {
        SCOPED_TRACE(testing::Message() << "jerk " << jerk);
        CommandRig rig(2, {{"EnableLimitPos", true}, {"SWLimitPos", 7.7}, {"MaxJerk", jerk}}, {.position = -14});
        rig.step = 0.005;
        addTrack(rig, {.value = signalOf(rig, [](double time) { return -14 + 16.6 * time; }), .position = 1},
                 {{"Deceleration", 85}, {"HistoryLength", 4}});
        const Trace trace = rig.run();
        EXPECT_EQ(countSet(trace.errorId), 0U) << trace.console;
        EXPECT_LE(std::ranges::max(trace.position), 7.7);
        EXPECT_NEAR(trace.position.back(), 7.7, 1e-9);
        EXPECT_TRUE(keepsLimits(trace, {.jerk = jerk}));
    }
}

// Jogs onto a software limit at coarse steps under the block's own jerk: the set-point that goes onto the limit rests
// there, with a velocity and acceleration that its positions show, where it used to land on the limit still moving
// and run on past it (by 4.6e-4 in the first row) and back.
TEST(Track, JogsOntoASoftwareLimitAndRestsThere) {
    struct Row {
        double start;
        double velocity;
        double deceleration;
        double jerk;
    };
    const Row rows[] = {{3.1238606873234716, 63.20390545988111, 214.68067915433213, 35750.60819054541},
                        {0, 40, 300, 20000},
                        {-3, 80, 150, 50000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "from " << row.start << " at " << row.velocity);
        constexpr double kLimit = -7.427171144199592;
        CommandRig rig(1.2, {{"EnableLimitNeg", true}, {"SWLimitNeg", kLimit}, {"MaxAccelerationAppl", 400}},
                       {.position = row.start});
        rig.step = 0.005;
        addTrack(rig, {.jogNegative = 1},
                 {{"Velocity", row.velocity}, {"Deceleration", row.deceleration}, {"Jerk", row.jerk}});
        const Trace trace = rig.run();
        EXPECT_GE(std::ranges::min(trace.position), kLimit);
        EXPECT_EQ(trace.position.back(), kLimit);
        EXPECT_TRUE(isSound(trace, {.acceleration = 400, .jerk = row.jerk}));
    }
}

// The mode input falls while the set-point lands on a software limit at a high jerk, and the braking to rest that ends
// the track gets below the axis's velocity tolerance a hair short of the limit, still braking. The block gives the axis
// back only once the velocity it hands on keeps the limit and the acceleration has been taken back: the axis used to
// carry that last velocity on past the limit by 1.3e-7, and to settle the acceleration by a motion of its own.
TEST(Track, EndsALandingOnASoftwareLimitAtRestOnIt) {
    constexpr double kLimit = 3.8361833025877745;
    const Params axis = {{"EnableLimitPos", true},         {"SWLimitPos", kLimit},
                         {"MaxVelocitySystem", 900},       {"MaxVelocityAppl", 300},
                         {"MaxAccelerationSystem", 45000}, {"MaxAccelerationAppl", 15000},
                         {"MaxDecelerationSystem", 45000}, {"MaxDecelerationAppl", 7500}};
    const Params block = {{"Velocity", 263.8}, {"Deceleration", 5303.9}, {"Jerk", 100000}};
    for (const bool jogs : {false, true}) {
        SCOPED_TRACE(jogs ? "jogging" : "tracking a position beyond the limit");
        CommandRig rig(0.3, axis);
        const Value mode = rig.during(0, 0.1);
        addTrack(rig, jogs ? Keys{.jogPositive = mode} : Keys{.value = kLimit + 5, .position = mode}, block);
        const Trace trace = rig.run();
        EXPECT_LE(std::ranges::max(trace.position), kLimit);
        EXPECT_NEAR(trace.position.back(), kLimit, 1e-12);
        EXPECT_EQ(trace.velocity.back(), 0);
        EXPECT_EQ(trace.state.back(), Standstill);
        EXPECT_TRUE(
            isSound(trace, {.velocity = 300, .acceleration = 15000, .jerk = 100000, .velocityTolerance = 9e-4}));
    }
}

// Jogs toward a software limit, and jogs that fall while the axis brakes onto it: where the braking comes to rest
// within its last step a rounding beyond the limit, the set-point rests on the limit instead, and the base position
// and the displacement that the axis adds up must not pass it either.
TEST(Track, EndsAJogOntoASoftwareLimitOnItOrShortOfIt) {
    struct Row {
        double start;
        double limit;  // positive: SWLimitPos, jogging up; negative: SWLimitNeg, jogging down
        double step;
        double jogsUntil;
        Params axis;
        Params block;
    };
    const auto withJerk = [](double jerk) {
        return Params{{"MaxVelocitySystem", 900},
                      {"MaxVelocityAppl", 300},
                      {"MaxAccelerationSystem", 9000},
                      {"MaxAccelerationAppl", 3000},
                      {"MaxDecelerationSystem", 9000},
                      {"MaxDecelerationAppl", 3000},
                      {"MaxJerk", jerk}};
    };
    const Row rows[] = {
        {-4.533163066301707, 5.8928229936026755, 0.002, 0.340455, withJerk(2500), {}},
        {-2.393197987130058,
         -3.6675890853459303,
         0.001,
         0.083926,
         withJerk(150000),
         {{"Velocity", 191.3164810459812}, {"Deceleration", 610.9142871786461}, {"Jerk", 76878.51687831756}}},
        // The limit itself less the base position, added to it again, lies beyond the limit by a rounding.
        {3.9351381165046098,
         -0.8735966556703143,
         0.01,
         1,
         {{"AxisKind", 0},
          {"MaxVelocitySystem", 30},
          {"MaxVelocityAppl", 10},
          {"MaxAccelerationSystem", 300},
          {"MaxAccelerationAppl", 100},
          {"MaxDecelerationSystem", 300},
          {"MaxDecelerationAppl", 100},
          {"MaxJerk", 500}},
         {{"Acceleration", 59.75473414285607}}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "onto " << row.limit);
        const bool up = row.limit > 0;
        Params axis = row.axis;
        axis.insert(axis.end(),
                    {{up ? "EnableLimitPos" : "EnableLimitNeg", true}, {up ? "SWLimitPos" : "SWLimitNeg", row.limit}});
        CommandRig rig(1, axis, {.position = row.start});
        rig.step = row.step;
        const Value jog = rig.during(0, row.jogsUntil);
        addTrack(rig, up ? Keys{.jogPositive = jog} : Keys{.jogNegative = jog}, row.block);
        const Trace trace = rig.run();
        if (up)
            EXPECT_LE(std::ranges::max(trace.position), row.limit);
        else
            EXPECT_GE(std::ranges::min(trace.position), row.limit);
        EXPECT_EQ(trace.velocity.back(), 0);
    }
}

// The jog falls while the axis brakes onto a software limit without a jerk limit, and that braking ends a sliver of a
// step after a sample: there the axis still moves, a hair short of the limit, at a velocity below its tolerance. Handed
// back then, it would carry that velocity on for a step, past the limit; the block brakes that last step itself.
TEST(Track, EndsAJogThatFallsWhileItBrakesOntoASoftwareLimitOnIt) {
    struct Row {
        double limit;
        double velocity;
        double deceleration;
        double jogsUntil;
    };
    const Row rows[] = {{6.083352909025987, 56.942197021977734, 360.5522091771529, 0.10958441083693951},
                        {4.311037078423381, 58.721904991864044, 466.63544201503794, 0.16695876731812836},
                        {4.4436625232307225, 46.325657343451205, 360.37421883472683, 0.09429424967599226}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "onto " << row.limit);
        CommandRig rig(0.6, {{"EnableLimitPos", true}, {"SWLimitPos", row.limit}, {"MaxVelocitySystem", 2000}});
        rig.step = 0.001;
        addTrack(rig, {.jogPositive = rig.during(0, row.jogsUntil)},
                 {{"Velocity", row.velocity}, {"Deceleration", row.deceleration}});
        const Trace trace = rig.run();
        EXPECT_LE(std::ranges::max(trace.position), row.limit);
        EXPECT_NEAR(trace.position.back(), row.limit, 1e-12);
        EXPECT_EQ(trace.velocity.back(), 0);
        EXPECT_EQ(trace.state.back(), Standstill);
    }
}

// The mode input falls while the set-point runs onto a position under a low jerk limit: the braking to rest gets below
// the axis's velocity tolerance still braking, and the block gives the axis back only once it has taken back that
// acceleration too. The axis used to settle it by a motion of its own that moved the position on while it showed no
// velocity.
TEST(Track, GivesTheAxisBackOnlyOnceTheBrakingHasTakenBackItsAcceleration) {
    CommandRig rig(1.5, {{"AxisKind", 0},
                         {"MaxVelocitySystem", 30},
                         {"MaxVelocityAppl", 10},
                         {"MaxAccelerationSystem", 15},
                         {"MaxAccelerationAppl", 5},
                         {"MaxDecelerationSystem", 15},
                         {"MaxDecelerationAppl", 5},
                         {"MaxJerk", 25}});
    addTrack(
        rig, {.value = 1, .position = rig.during(0, 0.4998)},
        {{"Velocity", 5.354345644634457}, {"Acceleration", 4.823929162639347}, {"Deceleration", 4.2136758383180215}});
    const Trace trace = rig.run();
    const size_t released = firstEqual(trace.of("track").active, 0, 500);
    ASSERT_LT(released, trace.size());
    EXPECT_EQ(trace.position.back(), trace.position[released]);
    EXPECT_TRUE(isSound(trace, {.velocity = 10, .acceleration = 5, .jerk = 25, .velocityTolerance = 3e-5}));
}

// An axis that backs away from the limit and comes back: it turns round at a steady acceleration, so its velocity
// grows while nothing else of its motion changes, and the way it needs to brake, which is gentler, grows with it.
TEST(Track, ComesBackOntoASoftwareLimitWithoutPassingIt) {
    CommandRig rig(0.5,
                   {{"EnableLimitPos", true},
                    {"SWLimitPos", 10},
                    {"MaxVelocityAppl", 50},
                    {"MaxAccelerationAppl", 1000},
                    {"MaxDecelerationAppl", 500}},
                   {.position = 10});
    const auto velocity = [](double time) { return time < 0.0125 ? -59 : (time < 0.0555 ? -26.3 : 35); };
    addTrack(rig, {.value = signalOf(rig, velocity), .velocity = 1});
    const Trace trace = rig.run();
    EXPECT_LE(std::ranges::max(trace.position), 10);
    EXPECT_LT(std::ranges::min(trace.position), 9);
    EXPECT_EQ(trace.position.back(), 10);
    EXPECT_EQ(trace.velocity.back(), 0);
    EXPECT_TRUE(keepsLimits(trace, {.acceleration = 1000, .deceleration = 1000}));
}

// A gentler deceleration, given while the axis cruises toward the limit early enough to keep it, lengthens its way to
// brake at once.
TEST(Track, BrakesForASoftwareLimitWithADecelerationGivenOnTheWay) {
    CommandRig rig(1.5, {{"EnableLimitPos", true}, {"SWLimitPos", 20}});
    addTrack(rig, {.value = 40, .velocity = 1});
    rig.setParam(0.1, "track", "Deceleration", "60");
    const Trace trace = rig.run();
    EXPECT_LE(std::ranges::max(trace.position), 20);
    EXPECT_EQ(trace.position.back(), 20);
    EXPECT_EQ(trace.velocity.back(), 0);
    EXPECT_TRUE(keepsLimits(trace, {.acceleration = 500, .deceleration = 500}));
}

// A noisy wave within the software limits whose noise outruns the axis's limits: the pursuit that follows it brakes for
// the limit ahead as the velocity track does, and the axis never trips.
TEST(Track, PursuesANoisyWaveWithoutPassingASoftwareLimit) {
    for (const double jerk : {0.0, 5000.0}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << " round " << round);
            std::mt19937 noise(round);
            std::normal_distribution<double> spread(0, 0.2);
            CommandRig rig(1.5, {{"EnableLimitPos", true},
                                 {"SWLimitPos", 31.65},
                                 {"EnableLimitNeg", true},
                                 {"SWLimitNeg", -17},
                                 {"MaxJerk", jerk}});
            const std::string value = signalOf(rig, [&](double time) {
                return std::clamp(7.3 + 17.3 * std::sin(2.1 * time) + spread(noise), -17.0, 31.65);
            });
            addTrack(rig, {.value = value, .position = 1},
                     {{"Velocity", 80}, {"Jerk", jerk > 0 ? jerk : 5000}, {"HistoryLength", 1}});
            const Trace trace = rig.run();
            EXPECT_EQ(countSet(trace.errorId), 0U) << trace.console;
            EXPECT_LE(std::ranges::max(trace.position), 31.65);
            EXPECT_GE(std::ranges::min(trace.position), -17);
        }
    }
}

// A Deceleration lowered on the way, too late to stop within it before the limit: the axis's own limits hold above the
// block's, so the axis brakes as hard as it allows and stops before the limit, on it while a mode input stays set, and
// without an error also where the mode input falls and the block brakes to rest.
TEST(Track, BrakesForASoftwareLimitAtTheAxisDecelerationWhenItsOwnIsTooLow) {
    enum class Way { Velocity, Jog, VelocityThatEnds };
    for (const double jerk : {0.0, 20000.0}) {
        for (const Way way : {Way::Velocity, Way::Jog, Way::VelocityThatEnds}) {
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << " way " << static_cast<int>(way));
            CommandRig rig(1, {{"EnableLimitPos", true}, {"SWLimitPos", 20}, {"MaxJerk", jerk}});
            const Value velocity = way == Way::Velocity ? Value(1) : Value(rig.during(0, 0.35));
            addTrack(rig,
                     {.value = 40, .velocity = way == Way::Jog ? Value(0) : velocity, .jogPositive = way == Way::Jog},
                     {{"Velocity", way == Way::Jog ? 40 : 0}});
            rig.setParam(0.3, "track", "Deceleration", "50");
            const Trace trace = rig.run();
            EXPECT_EQ(countSet(trace.errorId), 0U) << trace.console;
            EXPECT_LE(std::ranges::max(trace.position), 20);
            if (way != Way::VelocityThatEnds) {
                EXPECT_NEAR(trace.position.back(), 20, 1e-9);
            }
            EXPECT_EQ(trace.velocity.back(), 0);
            EXPECT_LE(std::ranges::max(trace.velocity), 40) << "sped up for the harder braking";
            EXPECT_TRUE(keepsLimits(trace, {.jerk = jerk}));
        }
    }
}

// The deceleration reaches its limit in the middle of a step.
TEST(Track, BrakesAsHardAsAStopForATargetThatIsJustTooNear) {
    CommandRig stopping(0.6, {{"MaxJerk", 15000}});
    stopping.runAt("run", 0, 50);
    CommandRig tracking = stopping;
    stopping.chain("stop", "MC_Stop", {stopping.from(0.3)});
    const double rest = stopping.run().position.back();

    addTrack(tracking, {.value = rest - 1e-6, .position = tracking.from(0.3)});
    EXPECT_NEAR(largestMagnitude(tracking.run().position), rest, 1e-6);
}

// The step onto the limit leaves an acceleration that still points outwards.
TEST(Track, TurnsRoundOnASoftwareLimit) {
    for (const double otherLimit : {-900.0, -1e-5}) {
        CommandRig rig(0.1, {{"EnableLimitPos", true},
                             {"SWLimitPos", 1.2e-4},
                             {"EnableLimitNeg", true},
                             {"SWLimitNeg", otherLimit},
                             {"MaxJerk", 5e5}});
        addTrack(rig, {.jogPositive = rig.during(0, kStep), .jogNegative = 1});
        const Trace trace = rig.run();
        EXPECT_LE(std::ranges::max(trace.position), 1.2e-4);
        EXPECT_GT(std::ranges::max(trace.position), 0.9e-4);
        EXPECT_LT(trace.position.back(), 0);
        EXPECT_TRUE(differencesKeep(trace, 100, 500, 5e5));
    }
}

// To arrive with the feed-forward of a jump in the reference, the axis first backs away.
TEST(Track, KeepsTheSoftwareLimitBehindIt) {
    CommandRig rig(0.5, {{"EnableLimitNeg", true}, {"SWLimitNeg", -0.01}, {"MaxJerk", 3000}});
    addTrack(rig, {.value = rig.from(0.2, 20), .velocity = 1}, {{"HistoryLength", 40}});
    const Trace trace = rig.run();
    EXPECT_GE(std::ranges::min(trace.position), -0.01);
    EXPECT_EQ(trace.velocity.back(), 20);
    EXPECT_TRUE(keepsLimits(trace, {.jerk = 3000}));
}

TEST(Track, DoesNotStopInOneStepOnATargetThatItPassesAtSpeed) {
    CommandRig rig(1.5);
    rig.runAt("run", 0, 80);
    addTrack(rig, {.value = 80 * 0.301 - 6.4, .position = rig.from(0.3)}, {{"Velocity", 90}});
    const Trace trace = rig.run();
    EXPECT_NEAR(trace.velocity[301], 79.5, 1e-9);
    EXPECT_EQ(trace.of("track").done.back(), 1);
    EXPECT_TRUE(keepsLimits(trace, {}));
}

TEST(Track, SlowsAFasterAxisAndGivesItBackAtRest) {
    for (const double jerk : {0.0, 8000.0}) {
        CommandRig rig(1.2, {{"MaxJerk", jerk}});
        rig.runAt("run", 0, 100);
        addTrack(rig, {.value = 800, .position = rig.during(0.2, 0.5), .jogPositive = rig.during(0.5, 0.7)},
                 {{"Velocity", 40}});
        const Trace trace = rig.run();

        EXPECT_NEAR(trace.velocity[500], 40, 1e-9);
        EXPECT_EQ(std::ranges::min(trace.velocity), 0);
        const size_t rest = firstEqual(trace.velocity, 0, 700);
        EXPECT_NEAR(static_cast<double>(rest), 700 + (40.0 / 500 + (jerk > 0 ? 500 / jerk : 0)) / kStep, 1);
        EXPECT_EQ(firstEqual(trace.of("track").active, 0, 200), rest + 1);
        EXPECT_EQ(trace.state[rest + 1], Standstill);
        EXPECT_EQ(trace.console, "");
        EXPECT_TRUE(keepsLimits(trace, {.jerk = jerk}));
    }
}

// A halt without a jerk limit that takes the axis for a step leaves it braking far harder than the block does, with
// the block's Jerk on an axis that has none: the block takes the axis back and that acceleration with it, at the least
// jerk that keeps its velocity, rather than at its own Jerk, with which the axis ran through rest and on past its
// velocity limit (-711 with every command within the limits).
TEST(Track, TakesBackAnAxisThatAHaltLeftBrakingHarderThanItsJerkCanUndo) {
    const Params axis = {{"MaxJerk", 0},
                         {"MaxAccelerationSystem", 4000},
                         {"MaxAccelerationAppl", 2000},
                         {"MaxDecelerationSystem", 4000},
                         {"MaxDecelerationAppl", 2000}};
    CommandRig rig(1.5, axis);
    addTrack(rig, {.value = -60, .velocity = 1}, {{"Acceleration", 300}, {"Deceleration", 300}, {"Jerk", 5000}});
    rig.chain("halt", "MC_Halt", {rig.during(0.5, 0.8), 2000, 0});
    const Trace trace = rig.run();
    EXPECT_EQ(countSet(trace.errorId), 0U) << trace.console;
    EXPECT_GT(countSet(trace.of("halt").aborted), 0U);
    EXPECT_LE(std::ranges::max(trace.velocity), 100);
    EXPECT_NEAR(trace.velocity.back(), -60, 1e-9);
}

TEST(Track, TakesTheAxisBackButLetsABufferedCommandWait) {
    CommandRig rig(1.2);
    rig.runAt("before", 0, 10);
    rig.superimpose("extra", 0.05, 50, 10);
    addTrack(rig, {.jogPositive = rig.during(0.1, 0.5)}, {{"Velocity", 30}});
    rig.moveBy("intruder", 0.2, -100);
    rig.runAt("patient", 0.3, 50, Buffered);
    const Trace trace = rig.run();

    EXPECT_EQ(firstSet(trace.of("extra").aborted), 101U);
    EXPECT_EQ(firstSet(trace.of("intruder").aborted), 201U);
    EXPECT_EQ(firstSet(trace.of("patient").active), 500U);
    EXPECT_EQ(trace.velocity[500], 30);
    EXPECT_EQ(trace.velocity.back(), 50);
    EXPECT_TRUE(keepsLimits(trace, {}));
}

TEST(Track, HandsTheAxisOnWhileItsValuesAreBad) {
    const std::pair<const char*, const char*> edits[] = {{"Velocity", "101"},      {"Deceleration", "-1"},
                                                         {"Jerk", "NaN"},          {"HistoryLength", "101"},
                                                         {"HistoryLength", "NaN"}, {nullptr, nullptr}};
    for (const auto& [param, text] : edits) {
        CommandRig rig(0.5);
        addTrack(rig, {.value = rig.steps({0, 0.2, 0.3}, {20, param ? 20 : kNaN, 10}), .velocity = 1},
                 {{"HistoryLength", param ? 0 : 50}});
        if (param) {
            rig.setParam(0.2, "track", param, text);
            rig.setParam(0.3, "track", param, "0");
        }
        const Trace trace = rig.run();

        const Status status = trace.of("track");
        EXPECT_EQ(firstSet(status.error), 200U);
        EXPECT_EQ(countSet(status.error), 100U);
        EXPECT_EQ(status.errorId.back(), -700);
        EXPECT_EQ(trace.state[250], Continuous);
        EXPECT_EQ(trace.velocity.back(), 10);
        EXPECT_TRUE(keepsLimits(trace, {}));
    }
}

TEST(Track, ReportsAnAxisThatItCannotUse) {
    CommandRig rig(0.1);
    rig.chain("stop", "MC_Stop", {1});
    addTrack(rig, {.jogPositive = rig.from(0.05)});
    const Params params = rig.blocks.back().params;
    rig.add("slow", "QM_Track", {rig.lastReference}, params, 2 * kStep);
    rig.add("loose", "QM_Track", {}, params);
    const Trace trace = rig.run();
    EXPECT_TRUE(failsWith(trace.of("track"), -703, 50));
    EXPECT_TRUE(failsWith(trace.of("slow"), -723, 0));
    EXPECT_TRUE(failsWith(trace.of("loose"), -720, 0));
}

}  // namespace
}  // namespace qor::test
