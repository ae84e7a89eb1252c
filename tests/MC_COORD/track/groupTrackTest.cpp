// QM_GroupTrack: following positions and velocities within the limits, and giving the group back.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <random>

#include "simulink/h/numeric.hpp"
#include "tests/MC_COORD/group/checks.hpp"
#include "tests/support/bestFollower.hpp"

namespace qor::test {
namespace {

constexpr double kVelocity = 40;
constexpr double kAcceleration = 200;
constexpr double kJerks[] = {0, 3000};
constexpr double kStart = 0.01;

struct TrackModel : GroupModel {
    using GroupModel::GroupModel;

    // An array whose two values are given for every step.
    std::string moving(const std::function<Row(double time)>& target) {
        const std::string signal = array(target(0));
        const std::string name = blocks.back().name;
        for (int k = 1; k * step <= stop; ++k) {
            char text[80];
            std::snprintf(text, sizeof text, "[%.17g %.17g]", target(k * step)[0], target(k * step)[1]);
            setParam(k * step, name, "apar", text);
        }
        return signal;
    }

    void track(const Value& target, const Value& position, const Value& velocity, const Params& changes = {}) {
        const Params params = {{"Velocity", kVelocity},
                               {"Acceleration", kAcceleration},
                               {"Jerk", 0},
                               {"CoordSystem", Mcs},
                               {"Superimposed", 0},
                               {"HistoryDepth", 0}};
        chain("track", "QM_GroupTrack", {target, position, velocity}, with(params, changes));
    }
};

const Column& inTrack(const GroupLog& log) {
    return log.output("track", 1);
}

testing::AssertionResult keepsLimits(const GroupLog& log, double jerk, double acceleration = kAcceleration,
                                     double velocity = kVelocity) {
    for (const Motion& axis : log.axes) {
        const Bounds bounds = {
            .velocity = velocity, .acceleration = acceleration, .positionSlack = 1, .velocityTolerance = 5e-4};
        if (testing::AssertionResult result = isSound(axis, bounds); !result)
            return result << '\n' << log.console;
        // The step onto a target sets the velocity and the acceleration apart, so only the latter's change is bounded.
        const double change = largestOf(
            1, log.size(), [&](size_t k) { return std::abs(axis.acceleration[k] - axis.acceleration[k - 1]); });
        if (jerk > 0 && change > 2 * jerk * kStep)
            return testing::AssertionFailure() << "the acceleration steps by " << change;
    }
    if (log.asserted())
        return testing::AssertionFailure() << log.console;
    return testing::AssertionSuccess();
}

double brakingTime(double speed, double deceleration, double jerk) {
    return speed / deceleration + (jerk > 0 ? deceleration / jerk : 0);
}

TEST(GroupTrack, LocksOntoAFixedTargetAboutAsFastAsTheLimitsAllow) {
    for (const double jerk : kJerks) {
        for (const int system : {Acs, Mcs, Pcs}) {
            TrackModel model(1.3, {.start = {1, 2}, .groupFirst = system == Acs});
            model.track(model.array({31, 1.99}), model.from(kStart), 0, {{"Jerk", jerk}, {"CoordSystem", system}});
            const GroupLog log = model.run();
            const size_t locked = firstSet(inTrack(log));
            EXPECT_NEAR(locked * kStep - kStart, 30 / kVelocity + brakingTime(kVelocity, kAcceleration, jerk),
                        jerk > 0 ? 0.03 : 0.004);
            EXPECT_EQ(countSet(inTrack(log)), log.size() - locked);
            EXPECT_TRUE(isAt(log.position(locked + 2), {31, 1.99}, 1e-12));
            EXPECT_TRUE(keepsLimits(log, jerk));
        }
    }
}

TEST(GroupTrack, CatchesATargetOfConstantSpeed) {
    const auto target = [](double time) { return Row{3 + 25 * time, 5 - 10 * time}; };
    for (const double jerk : kJerks) {
        TrackModel model(1.5);
        model.track(model.moving(target), model.from(kStart), 0, {{"Jerk", jerk}, {"HistoryDepth", 10}});
        const GroupLog log = model.run();
        EXPECT_EQ(inTrack(log).back(), 1);
        EXPECT_TRUE(isAt(log.end(), target(1.5 - 2 * kStep)));
        EXPECT_TRUE(isAt(log.velocity(log.size() - 1), {25, -10}));
        EXPECT_TRUE(keepsLimits(log, jerk));
    }
}

TEST(GroupTrack, KeepsItsLimitsBehindAWildTargetInEitherMode) {
    const auto target = [](double time) {
        return Row{60 * std::sin(9 * time), std::fmod(time, 0.25) < 0.1 ? 3.0 : -0.5};
    };
    for (const double jerk : kJerks) {
        for (const int depth : {0, 4}) {
            TrackModel model(2);
            model.track(model.moving(target), model.during(0.7, 1.4), model.from(kStart),
                        {{"Jerk", jerk}, {"HistoryDepth", depth}});
            EXPECT_TRUE(keepsLimits(model.run(), jerk));
        }
    }
}

// Each axis's positions differenced once, twice and three times against the limits, with a slack only for rounding.
testing::AssertionResult differencesKeep(const GroupLog& log, double jerk) {
    for (const Motion& axis : log.axes) {
        const Column& p = axis.position;
        const double rounding = largestMagnitude(p) * DBL_EPSILON;
        for (size_t k = 3; k < p.size(); ++k) {
            const double difference[] = {(p[k] - p[k - 1]) / kStep, (p[k] - 2 * p[k - 1] + p[k - 2]) / square(kStep),
                                         (p[k] - 3 * p[k - 1] + 3 * p[k - 2] - p[k - 3]) / (square(kStep) * kStep)};
            const double bound[] = {kVelocity + 2 * rounding / kStep, kAcceleration + 4 * rounding / square(kStep),
                                    jerk > 0 ? jerk + 8 * rounding / (square(kStep) * kStep) : INFINITY};
            for (int order = 0; order < 3; ++order)
                if (std::abs(difference[order]) > bound[order])
                    return testing::AssertionFailure() << "step " << k << ": difference " << order + 1 << " "
                                                       << difference[order] << " beyond " << bound[order];
        }
    }
    return testing::AssertionSuccess();
}

// One coordinate follows a wave whose acceleration is 1.8 times the limit, the other a slow ramp, as positions and as
// velocities. The step onto a velocity set the position as if the velocity had not changed, and let through the wave's
// acceleration and more.
TEST(GroupTrack, FollowsATargetBeyondItsLimitsOnlyWithinThem) {
    const auto positions = [](double time) { return Row{2.5 * std::sin(12 * time), 1 + 0.3 * time}; };
    const auto velocities = [](double time) { return Row{30 * std::cos(12 * time), 0.3}; };
    for (const double jerk : kJerks) {
        for (const int depth : {0, 1, 3, 12}) {
            for (const bool ofVelocity : {false, true}) {
                SCOPED_TRACE(testing::Message() << "jerk " << jerk << " depth " << depth << " velocity " << ofVelocity);
                TrackModel model(1.5);
                const std::string target = ofVelocity ? model.moving(velocities) : model.moving(positions);
                model.track(target, ofVelocity ? Value(0) : model.from(kStart),
                            ofVelocity ? Value(model.from(kStart)) : Value(0),
                            {{"Jerk", jerk}, {"HistoryDepth", depth}});
                const GroupLog log = model.run();
                EXPECT_TRUE(differencesKeep(log, jerk));
                EXPECT_TRUE(keepsLimits(log, jerk));
            }
        }
    }
}

// Seeded waves whose acceleration, and some whose velocity, lie beyond the limits, on one coordinate beside a slow
// wave on the other, with and without a jerk limit and a history. Each axis keeps the limits in its differenced
// positions, and over the last second the quick wave is followed closer than by standing at its centre; without a jerk
// limit well into the way from there to the best motion within the acceleration limit, and the slow one exactly. The
// coordinates were steered by plans that took the wave to keep its velocity, and overshot it by far.
TEST(GroupTrack, PursuesAWaveBeyondItsLimitsCloserThanStandingStill) {
    constexpr double kDuration = 3;
    for (int round = 0; round < 12; ++round) {
        std::mt19937 random(1100 + round);
        const auto between = [&](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random);
        };
        const bool smooth = round % 2;
        const double rate = between(4, 14);
        // Under a jerk limit a wave that needs more than twice the acceleration or the jerk is followed about as well
        // as by standing still.
        const double scale = between(1.3, smooth ? 2 : 3);
        const double amplitude = std::min(scale * kAcceleration / square(rate), 1.3 * kVelocity / rate);
        const double jerk = smooth ? std::max(between(1000, 3000), amplitude * square(rate) * rate / 2) : 0;
        const double phase = between(0, 6);
        const auto target = [&](double time) {
            return Row{amplitude * std::sin(rate * time + phase), 2 + 0.5 * std::sin(2 * time)};
        };
        TrackModel model(kDuration);
        model.track(model.moving(target), model.from(kStart), 0,
                    {{"Jerk", jerk}, {"HistoryDepth", std::floor(between(0, 2)) * between(1, 30)}});
        const GroupLog log = model.run();

        SCOPED_TRACE(testing::Message() << "round " << round << " rate " << rate << " amplitude " << amplitude
                                        << " jerk " << jerk);
        EXPECT_TRUE(differencesKeep(log, jerk));
        EXPECT_TRUE(keepsLimits(log, jerk));
        // An axis shows the target of two steps before.
        const size_t last = log.size() - 1;
        double error = 0;
        for (size_t k = last - 1000; k <= last; ++k)
            error =
                std::max(error, std::abs(log.axes[0].position[k] - target((static_cast<double>(k) - 2) * kStep)[0]));
        double bound = amplitude;
        if (!smooth) {
            const double best = bangBangError(amplitude, rate, kAcceleration);
            bound = best + 0.6 * (amplitude - best);
        }
        EXPECT_LT(error, bound) << "standing still " << amplitude;
        if (!smooth) {
            EXPECT_NEAR(log.axes[1].position[last], target((static_cast<double>(last) - 2) * kStep)[1], 1e-9);
        }
    }
}

TEST(GroupTrack, FollowsVelocitiesUpToItsLimit) {
    for (const double jerk : kJerks) {
        TrackModel model(0.6);
        model.track(model.moving([](double time) {
            return Row{-500, 20 * time};
        }),
                    0, model.from(kStart), {{"Jerk", jerk}, {"HistoryDepth", 5}});
        const GroupLog log = model.run();
        // Under a jerk limit the ramp reaches each velocity early in its step, and runs on for the rest of it.
        EXPECT_TRUE(
            isAt(log.velocity(log.size() - 1), {-kVelocity, 20 * (0.6 - 2 * kStep)}, jerk > 0 ? 20 * kStep : 1e-6));
        EXPECT_TRUE(isAt({log.axes[0].acceleration.back(), log.axes[1].acceleration.back()}, {0, 20}));
        EXPECT_TRUE(keepsLimits(log, jerk));
    }
}

TEST(GroupTrack, StopsInTheShortestTimeAndGivesTheGroupBack) {
    const struct {
        std::string cause;
        double deceleration;
        int code;
    } cases[] = {
        {"release", kAcceleration, 0}, {"release with a new limit", 150, 0},  {"stop", 100, 0},
        {"halt", 400, -722},           {"short target", kAcceleration, -213}, {"lost target", kAcceleration, -720},
        {"NaN", kAcceleration, -700}};
    for (const double jerk : kJerks) {
        for (const auto& [cause, deceleration, code] : cases) {
            SCOPED_TRACE(cause);
            const double stopJerk = cause == "halt" ? 2 * jerk : jerk;
            TrackModel model(1.2);
            const std::string shown = model.during(0, cause == "lost target" ? 0.5 : 2);
            const std::string target =
                model.add("target", "para", {0, shown}, {{"useInputSize", false}, {"apar", Row{30, -10}}});
            if (cause == "NaN" || cause == "short target")
                model.setParam(0.5, "target", "apar", cause == "NaN" ? "[NaN 0]" : "30");
            if (cause == "release with a new limit")
                model.setParam(0.5, "track", "Acceleration", "150");
            if (cause == "stop")
                model.groupStop("stop", model.during(0.5, 1), deceleration, stopJerk);
            if (cause == "halt")
                model.groupHalt("stop", model.during(0.5, 1), deceleration, stopJerk);
            model.track(target, 0, model.during(kStart, cause.starts_with("release") ? 0.5 : 1.1), {{"Jerk", jerk}});
            const GroupLog log = model.run();

            const double braking = static_cast<double>(restStep(log, 500) - 501) * kStep;
            EXPECT_NEAR(braking, brakingTime(30, deceleration, stopJerk), 2.01 * kStep);
            EXPECT_GE(std::ranges::min(log.axes[0].velocity), 0);
            EXPECT_EQ(log.codeOf("track"), code);
            EXPECT_EQ(log.status("track").busy[log.stepAt(1)], 0);
            EXPECT_EQ(log.groupState().back(), GroupStandby);
            EXPECT_TRUE(keepsLimits(log, stopJerk, std::max(kAcceleration, deceleration)));
        }
    }
}

TEST(GroupTrack, ResumesAtAnyPointOfItsRampAndStillRampsAfterwards) {
    for (int pause = 1; pause <= 20; ++pause) {
        TrackModel model(0.3);
        model.track(model.array({2, 0}), 0, model.steps({kStart, 0.05, 0.05 + pause * kStep, 0.15}, {1, 0, 1, 0}));
        const GroupLog log = model.run();
        EXPECT_TRUE(keepsLimits(log, 0)) << pause;
        EXPECT_EQ(log.groupState().back(), GroupStandby);
    }
}

TEST(GroupTrack, TakesOverAndHandsOverWithoutAPause) {
    TrackModel model(2.5);
    model.line("before", model.from(kStart), {100, 0}, {.velocity = 30});
    model.track(model.array({30, 0}), 0, model.during(0.4, 0.8));
    model.line("after", model.from(0.6), {50, 0}, {.velocity = 30});
    const GroupLog log = model.run();
    EXPECT_TRUE(failsWith(log, "before", -722));
    EXPECT_TRUE(arrives(log, "after", {50, 0}));
    const Column& position = log.axes[0].position;
    EXPECT_LT(largestOf(300, 1200, [&](size_t k) { return std::abs(position[k + 1] - position[k] - 30 * kStep); }),
              1e-9);
    EXPECT_EQ(log.codeOf("track"), 0);
}

// A line that waits behind a moving velocity track starts at the speed it finds, along its own way. Where that way
// does not run along the track's motion (ahead at an angle, beside it, behind it), taking over at once turned the
// velocity within a step, and one along it that was too short to brake stopped the group; the track now first comes
// to rest, and the line starts from there.
TEST(GroupTrack, HandsAMovingStreamAtOnceOnlyToALineThatGoesOnAsItMoves) {
    const Row targets[] = {{30, 15}, {12, 8}, {0, 0}, {8, 0}, {13.5, 0}};
    for (const double jerk : kJerks) {
        for (const Row& target : targets) {
            TrackModel model(2.5);
            model.track(model.array({30, 0}), 0, model.during(kStart, 0.5), {{"Jerk", jerk}});
            model.line("after", model.from(0.3), target, {.velocity = 30, .acceleration = kAcceleration, .jerk = jerk});
            const GroupLog log = model.run();
            SCOPED_TRACE(testing::Message() << "jerk " << jerk << ", line to " << target[0] << ", " << target[1]);
            EXPECT_TRUE(arrives(log, "after", target));
            EXPECT_TRUE(keepsLimits(log, jerk));
            EXPECT_EQ(log.codeOf("track"), 0);
        }
    }
}

TEST(GroupTrack, BrakesAMotionThatIsFasterThanItsLimit) {
    for (const double jerk : kJerks) {
        TrackModel model(1.5);
        model.line("before", model.from(kStart), {500, 0}, {.velocity = 90});
        model.track(model.array({500, 0}), model.from(0.6), 0, {{"Jerk", jerk}});
        const GroupLog log = model.run();
        EXPECT_TRUE(isAt(log.velocity(log.stepAt(1)), {kVelocity, 0}));
        EXPECT_TRUE(keepsLimits(log, 0, kAcceleration, 90));
    }
}

TEST(GroupTrack, IsAbortedByAMoveAndBrakesForAGroupError) {
    TrackModel aborted(2);
    aborted.track(aborted.array({30, 0}), 0, aborted.from(kStart));
    aborted.line("move", aborted.from(0.3), {0, 5}, {.buffer = Aborts});
    const GroupLog log = aborted.run();
    EXPECT_EQ(log.status("track").aborted.back(), 1);
    EXPECT_TRUE(arrives(log, "move", {0, 5}));

    TrackModel limited(1, {.axisChanges = {{"EnableLimitPos", true}, {"SWLimitPos", 10}}});
    limited.track(limited.array({30, 0}), 0, limited.from(kStart));
    const GroupLog stopped = limited.run();
    EXPECT_EQ(stopped.codeOf("track"), -708);
    EXPECT_EQ(stopped.speed(stopped.size() - 1), 0);
    EXPECT_TRUE(keepsLimits(stopped, 0, 400));
}

// A move that aborts a jerk-limited track brakes the stream within the track's jerk, each coordinate as the track's
// own ramp would; it used to take the acceleration back in a step, as if the stream had no jerk limit.
TEST(GroupTrack, AMoveThatAbortsAJerkLimitedTrackBrakesItWithinItsJerk) {
    constexpr double kJerk = 3000;
    for (const bool isLine : {true, false}) {
        for (const double at : {0.08, 0.2}) {
            TrackModel model(2.5, {.groupChanges = {{"groupMaxJerk", kJerk}}, .axisChanges = {{"MaxJerk", kJerk}}});
            model.track(model.array({30, 20}), model.from(kStart), 0, {{"Jerk", kJerk}});
            const How how = {.velocity = 30, .acceleration = kAcceleration, .jerk = kJerk, .buffer = Aborts};
            if (isLine)
                model.line("move", model.from(at), {0, 5}, how);
            else
                model.direct("move", model.from(at), {0, 5}, how);
            const GroupLog log = model.run();
            SCOPED_TRACE(testing::Message() << (isLine ? "line" : "direct move") << " at " << at);
            EXPECT_TRUE(arrives(log, "move", {0, 5}));
            // A direct move runs at the axes' limits.
            EXPECT_TRUE(isLine ? keepsLimits(log, kJerk) : keepsLimits(log, kJerk, 4000, 400));
        }
    }
}

TEST(GroupTrack, ASuperimposedTrackAddsToTheMainMove) {
    const auto run = [](bool tracks) {
        TrackModel model(2);
        model.line("first", model.from(kStart), {10, 0});
        model.line("second", model.from(kStart), {10, 30});
        model.track(model.array({3, -4}), tracks ? Value(model.during(0.3, 0.8)) : Value(0), 0, {{"Superimposed", 1}});
        return model.run();
    };
    const GroupLog log = run(true);
    const Row alone = run(false).position(750);
    EXPECT_TRUE(isAt(log.position(750), {alone[0] + 3, alone[1] - 4}));
    EXPECT_TRUE(arrives(log, "second", {13, 26}));
    EXPECT_EQ(log.groupState().back(), GroupStandby);
    EXPECT_TRUE(keepsLimits(log, 0, 400, 90));
}

// Two channels whose limits together pass what the axes bear: a superimposed line that comes while the main channel
// tracks, and a superimposed track that comes while a main line runs, at the axes' velocity and half their
// acceleration, or at half their velocity and their acceleration, where both speed up together. The first leaves the
// second nothing of an axis's limits, so the later one waits until the other has ended, and then runs as it would
// alone; their sum used to trip an axis.
TEST(GroupTrack, BesideAnotherChannelThatTheAxesCannotBearTooWaitsForItsEnd) {
    constexpr double kMost = 100;  // of the group's velocity, and of what each axis bears
    constexpr double kMostAcceleration = 400;
    const GroupSetup tight = {.groupChanges = {{"groupMaxVelocity", kMost}},
                              .axisChanges = axesBearing(kMost, kMostAcceleration, 0)};
    const struct {
        std::string what;
        bool trackIsMain;
        double velocity;      // of both
        double acceleration;  // of both
        double secondAt;      // the first starts at kStart, or with the second where that is earlier
    } rows[] = {
        {"a superimposed line beside a main track", true, kMost, kMostAcceleration / 2, 0.2},
        {"a superimposed track beside a main line", false, kMost, kMostAcceleration / 2, 0.2},
        {"a superimposed line given with a main track, both speeding up", true, kMost / 2, kMostAcceleration, kStart},
        {"a superimposed track given with a main line, both speeding up", false, kMost / 2, kMostAcceleration, kStart},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TrackModel model(3, tight);
        const How move = {.velocity = row.velocity, .acceleration = row.acceleration, .buffer = Aborts};
        How offset = move;
        offset.superimposed = true;
        const Setting velocity = {"Velocity", row.velocity};
        const Setting acceleration = {"Acceleration", row.acceleration};
        if (row.trackIsMain) {
            model.track(model.array({60, 0}), model.during(kStart, 1.5), 0, {velocity, acceleration});
            model.line("move", model.from(row.secondAt), {30, 0}, offset);
        } else {
            model.line("move", model.from(kStart), {60, 0}, move);
            model.track(model.array({30, 0}), model.during(row.secondAt, 2.5), 0,
                        {velocity, acceleration, {"Superimposed", 1}});
        }
        const GroupLog log = model.run();
        EXPECT_TRUE(keepsLimits(log, 0, kMostAcceleration, kMost));
        EXPECT_NE(log.groupState().back(), static_cast<double>(GroupErrorStop)) << log.console;
        EXPECT_EQ(log.codeOf("move"), 0);
        EXPECT_TRUE(isAt(log.position(log.size() - 1), {90, 0}));
    }
}

// A superimposed command that comes while a main track runs in the axes' own coordinates, whose limits leave room on
// every axis: it starts at once, within what the track's limits leave of each axis, and ends while the track still
// runs, where the two add up; no axis passes its own limits, even where the track's limits rise meanwhile. It used to
// wait until the track had ended.
TEST(GroupTrack, ASuperimposedCommandBesideAMainTrackSharesWhatTheTracksLimitsLeave) {
    struct Own {
        double velocity;
        double acceleration;
        double jerk;
    };
    enum class Offset { Line, Direct };
    const struct {
        std::string what;
        int system;
        Offset offset;
        std::vector<Own> axes;
        double raisedAt = 0;  // the track's limits go up to the group's then, while the offset runs; 0: never
    } rows[] = {
        {"a line in ACS", Acs, Offset::Line, {{100, 400, 0}, {120, 800, 0}}},
        {"a line in MCS with jerk", Mcs, Offset::Line, {{100, 400, 20000}, {90, 600, 30000}}},
        {"a direct move", Acs, Offset::Direct, {{100, 400, 0}, {130, 900, 0}}},
        {"a line while the track's limits rise", Mcs, Offset::Line, {{100, 400, 0}, {100, 400, 0}}, 0.25},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool jerks = row.axes[0].jerk > 0;
        GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", 90},
                                             {"groupMaxAcceleration", 400},
                                             {"groupMaxJerk", jerks ? 20000.0 : 0.0}},
                            .axisChanges = {{"AxisKind", 0}}};
        for (const Own& axis : row.axes)
            setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
        TrackModel model(4, setup);
        const Row aim = {-70, 50};
        model.track(
            model.array(aim), model.during(kStart, 3), 0,
            {{"Velocity", 45}, {"Acceleration", 200}, {"Jerk", jerks ? 10000.0 : -1.0}, {"CoordSystem", row.system}});
        if (row.raisedAt > 0) {
            model.setParam(row.raisedAt, "track", "Velocity", "90");
            model.setParam(row.raisedAt, "track", "Acceleration", "400");
        }
        const How how = {.velocity = 30,
                         .acceleration = 150,
                         .jerk = jerks ? 10000.0 : 0.0,
                         .system = row.system,
                         .buffer = Aborts,
                         .superimposed = true,
                         .relative = true};
        const Row offset = {12, 9};
        const std::string execute = model.from(0.15);
        if (row.offset == Offset::Direct)
            model.direct("move", execute, offset, how);
        else
            model.line("move", execute, offset, how);
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, row.axes);
        const size_t done = log.doneAt("move");
        ASSERT_NE(done, kNever) << "the move ends with " << log.codeOf("move");
        EXPECT_LT(done, static_cast<size_t>(1.5 / model.step)) << "the move waited for the track";
        EXPECT_TRUE(isAt(log.end(), {aim[0] + offset[0], aim[1] + offset[1]}));
    }
}

// A track that takes the group over from another track that still speeds up, at a coarse step: until the new track's
// own samples come, the group goes on as it moves, so the axes show a velocity and an acceleration that agree with
// their positions. It used to move the axes on at their velocity for a step and leave the acceleration beside it,
// which their positions did not show (a velocity 0.69 off in a step of 10 ms, where a jerk of 20000 allows 0.5).
TEST(GroupTrack, TakesOverAGroupThatSpeedsUpWithSamplesThatAgreeWithItsPositions) {
    constexpr double kCoarse = 0.01;
    const Bounds axes = {.velocity = 100, .acceleration = 400, .jerk = 20000, .velocityTolerance = 5e-4};
    TrackModel model(1.5, {.axisChanges = axesBearing(axes.velocity, axes.acceleration, axes.jerk)}, kCoarse);
    model.chain("first", "QM_GroupTrack", {model.array({11.7, -18.8}), model.during(0, 0.37), 0},
                {{"Velocity", 35},
                 {"Acceleration", 69},
                 {"Jerk", 8200},
                 {"CoordSystem", Mcs},
                 {"Superimposed", 0},
                 {"HistoryDepth", 0}});
    // Given while the first still speeds up.
    model.track(model.array({10, 25}), 0, model.during(0.03, 0.5),
                {{"Velocity", 31}, {"Acceleration", 127}, {"Jerk", 9600}});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, axes));
    EXPECT_GT(countSet(log.status("first").aborted), 0u);
}

// A track with a low jerk that takes over a line while it speeds up harder than the track may: taken back at the
// track's own jerk, that acceleration would carry the axes on past their velocity limit. The track takes it back at
// the least jerk that keeps its velocity, within the group's.
TEST(GroupTrack, TakesBackAnAccelerationBeyondItsOwnWithoutPassingItsVelocity) {
    const Bounds axes = {.velocity = 100, .acceleration = 400, .jerk = 20000, .velocityTolerance = 5e-4};
    const GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", axes.velocity},
                                               {"groupMaxAcceleration", axes.acceleration},
                                               {"groupMaxJerk", axes.jerk}},
                              .axisChanges = axesBearing(axes.velocity, axes.acceleration, axes.jerk)};
    for (const bool ofVelocity : {false, true}) {
        SCOPED_TRACE(ofVelocity ? "velocities" : "positions");
        TrackModel model(4, setup, 0.01);
        model.line("line", model.from(kStart), {200, 0},
                   {.velocity = 100, .acceleration = 400, .jerk = 20000, .buffer = Aborts});
        const Value during = model.from(0.15);
        model.track(model.array({ofVelocity ? 90.0 : 250.0, 0}), ofVelocity ? Value(0) : during,
                    ofVelocity ? during : Value(0),
                    {{"Velocity", 95}, {"Acceleration", 300}, {"Jerk", 1500}, {"CoordSystem", Acs}});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, axes));
    }
}

// A superimposed line that comes while a main track runs in product coordinates under a turned frame: no limit of the
// track's coordinates tells what the sum asks of an axis, and the track's end is not known ahead, so the line stays
// Busy and Active in its slot and moves nothing until the track has ramped to rest, then runs from there to the sum.
TEST(GroupTrack, ASuperimposedLineBesideAMainTrackInProductCoordinatesWaitsForItsEnd) {
    constexpr double kTurn = 0.5;
    constexpr double kReleased = 0.8;
    TrackModel model(2.5, {.axes = 3, .start = {0, 0, kTurn}});
    model.setPosition("frame", model.from(0.005), {0, 0, 0}, Pcs);
    const Row aim = {20, -10, 0};
    model.track(model.array(aim), model.during(kStart, kReleased), 0, {{"CoordSystem", Pcs}});
    const Row offset = {6, 4, 0};
    model.line(
        "move", model.from(0.2), offset,
        {.velocity = 30, .acceleration = 150, .system = Pcs, .buffer = Aborts, .superimposed = true, .relative = true});
    const GroupLog log = model.run();
    // Each product coordinate keeps the track's limits; turned onto the axes they ask more of each.
    EXPECT_TRUE(runsSmoothly(log, Bounds{.velocityTolerance = 5e-4}));
    const Status move = log.status("move");
    const size_t given = static_cast<size_t>(0.2 / model.step) + 1;
    const size_t released = static_cast<size_t>(kReleased / model.step);
    for (const size_t k : {given + 1, released}) {
        EXPECT_EQ(move.busy[k], 1) << k;
        EXPECT_EQ(move.active[k], 1) << k;
    }
    EXPECT_EQ(move.error.back(), 0) << log.codeOf("move");
    // Until the track is let go, the group follows it alone: it stands on the track's aim.
    const Row onAim = {aim[0] * std::cos(kTurn) - aim[1] * std::sin(kTurn),
                       aim[0] * std::sin(kTurn) + aim[1] * std::cos(kTurn), kTurn};
    EXPECT_TRUE(isAt(log.position(released), onAim, 1e-9));
    const size_t done = log.doneAt("move");
    ASSERT_NE(done, kNever) << "the line ends with " << log.codeOf("move");
    EXPECT_GT(done, released);
    const Row sum = {(aim[0] + offset[0]) * std::cos(kTurn) - (aim[1] + offset[1]) * std::sin(kTurn),
                     (aim[0] + offset[0]) * std::sin(kTurn) + (aim[1] + offset[1]) * std::cos(kTurn), kTurn};
    EXPECT_TRUE(isAt(log.end(), sum, 1e-6));
}

// A main line that starts while a superimposed track runs in the axes' own coordinates keeps to what the track's
// limits leave of each axis, with or without a jerk limit, and the sum passes none; the line used to take each axis's
// whole limits beside the track and tripped it.
TEST(GroupTrack, AMainLineBeneathASuperimposedTrackSharesWhatTheTracksLimitsLeave) {
    constexpr double kVelocity = 100;  // of the group, and of what each axis bears
    constexpr double kAcceleration = 400;
    for (const double jerk : {0.0, 20000.0}) {
        SCOPED_TRACE(testing::Message() << "jerk " << jerk);
        const GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", kVelocity},
                                                   {"groupMaxAcceleration", kAcceleration},
                                                   {"groupMaxJerk", jerk}},
                                  .axisChanges = axesBearing(kVelocity, kAcceleration, jerk)};
        TrackModel model(3, setup);
        model.track(model.array({40, -30}), 0, model.during(kStart, 1.2),
                    {{"Velocity", 45},
                     {"Acceleration", 150},
                     {"Jerk", jerk > 0 ? jerk / 2 : -1.0},
                     {"CoordSystem", Acs},
                     {"Superimposed", 1}});
        model.line("line", model.from(0.3), {60, 40},
                   {.velocity = 90, .acceleration = 350, .jerk = jerk, .system = Acs});
        const GroupLog log = model.run();
        const std::vector<Bounds> axes(2, {.velocity = kVelocity, .acceleration = kAcceleration, .jerk = jerk});
        expectEachAxisWithinItsOwn(log, axes);
        EXPECT_NE(log.doneAt("line"), kNever) << "the line ends with " << log.codeOf("line");
    }
}

// An Aborting main line that ends a track in the axes' own coordinates while a superimposed line or arc still runs
// beside it, in four coordinates of which three give the path's length: the track ramps with its own limits and the
// offset brakes along its own way, each within its share of every axis, and the line starts once the track rests. The
// sum used to be braked as one motion along the circle that it osculated, at up to 3.6 times an axis's jerk.
TEST(GroupTrack, AnAbortingLineOverATrackWithAnOffsetBesideItKeepsEveryAxis) {
    const struct {
        std::string what;
        std::vector<Bounds> axes;
        Row groupLimits;  // velocity, acceleration, jerk
        Row aim;          // the track's velocities
        Row trackLimits;
        double releasedAt;
        double offsetAt;
        std::optional<Arc> arc;  // or a line to `offset`
        Row offset;
        How offsetHow;
        double abortAt;
        Row target;
        How lineHow;
    } rows[] = {
        {"an arc beside a track",
         {{.velocity = 111.50949381752925, .acceleration = 1185.432807767554, .jerk = 14610.147175778726},
          {.velocity = 133.42134781430846, .acceleration = 336.0725101531966, .jerk = 14970.242696446969},
          {.velocity = 105.56847980487025, .acceleration = 1004.2933306573583, .jerk = 23133.83847567091},
          {.velocity = 112.54009044789426, .acceleration = 1185.269853108708, .jerk = 17026.866700101746}},
         {105.56847980487025, 336.0725101531966, 14610.147175778726},
         {22.101139922234278, 54.67327456193671, -35.88625835094768, 18.58800893877192},
         {73.89793586340917, 235.2507571072376, 10227.103023045107},
         1.2196573469333216,
         0.18988520022700117,
         Arc{.mode = AboutCentre,
             .aux = {5.532117875304154, 0, 0, 0},
             .end = {8.898202588415689, 4.390193832898109, 0, 0}},
         {},
         {.velocity = 54.36157991024823,
          .acceleration = 315.5534751907894,
          .jerk = 11807.508909183622,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.4680837274974864,
         {12.482594827401329, 0.6705102072157558, -10.686199039100018, 27.741375791739443},
         {.velocity = 54.36157991024823,
          .acceleration = 315.5534751907894,
          .jerk = 11807.508909183622,
          .buffer = Aborts}},
        {"a line beside a track",
         {{.velocity = 123.4, .acceleration = 356.1, .jerk = 7033},
          {.velocity = 106.9, .acceleration = 1074, .jerk = 26260},
          {.velocity = 101.8, .acceleration = 842.9, .jerk = 34720},
          {.velocity = 152.3, .acceleration = 495.4, .jerk = 34340}},
         {101.8, 356.1, 7033},
         {17.9, -53.2, 6.64, 68},
         {71.3, 249.3, 4923},
         1.18,
         0.252,
         std::nullopt,
         {0.51, -7.55, -8.97, 0},
         {.velocity = 61.7,
          .acceleration = 134.8,
          .jerk = 4853,
          .buffer = Aborts,
          .superimposed = true,
          .relative = true},
         0.52,
         {27.2, 9.79, 18.1, -19.9},
         {.velocity = 45.3, .acceleration = 133.5, .jerk = 6086, .buffer = Aborts}},
    };
    enum class During { Nothing, Halt, AnotherLine };
    for (const auto& row : rows) {
        for (const During during : {During::Nothing, During::Halt, During::AnotherLine}) {
            const bool halts = during == During::Halt;
            SCOPED_TRACE(testing::Message() << row.what
                                            << (halts                           ? ", halted during the ramp"
                                                : during == During::AnotherLine ? ", aborted again during the ramp"
                                                                                : ""));
            GroupSetup setup = {.axes = 4,
                                .nLinear = 3,
                                .groupChanges = {{"groupMaxVelocity", row.groupLimits[0]},
                                                 {"groupMaxAcceleration", row.groupLimits[1]},
                                                 {"groupMaxJerk", row.groupLimits[2]}},
                                .axisChanges = {{"AxisKind", 0}}};
            for (const Bounds& axis : row.axes)
                setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
            TrackModel model(2.5, setup, 0.002);
            model.track(
                model.array(row.aim), 0, model.during(kStart, row.releasedAt),
                {{"Velocity", row.trackLimits[0]}, {"Acceleration", row.trackLimits[1]}, {"Jerk", row.trackLimits[2]}});
            if (row.arc)
                model.arc("offset", model.from(row.offsetAt), *row.arc, row.offsetHow);
            else
                model.line("offset", model.from(row.offsetAt), row.offset, row.offsetHow);
            model.line("line", model.from(row.abortAt), row.target, row.lineHow);
            // During the ramp, where the offset still brakes. A second line used to find the ramp's samples a step
            // old, and the axes stood still for a step; and it used to drop the group's hold of the braking offset,
            // so that the sum was braked as one motion again (5.3 times an axis's jerk), or the line never ended.
            const double rampsAt = row.abortAt + 0.05;
            if (halts)
                model.groupHalt("halt", model.from(rampsAt), row.groupLimits[1], row.groupLimits[2]);
            if (during == During::AnotherLine)
                model.line("again", model.from(rampsAt), row.target, row.lineHow);
            const GroupLog log = model.run();
            expectEachAxisWithinItsOwn(log, row.axes);
            EXPECT_EQ(log.status("offset").aborted.back(), 1) << "the offset was not running when the line came";
            const std::string last = halts ? "halt" : during == During::AnotherLine ? "again" : "line";
            ASSERT_NE(log.doneAt(last), kNever) << last << " ends with " << log.codeOf(last);
            if (!halts) {
                EXPECT_TRUE(isAt(log.end(), row.target));
            }
            EXPECT_TRUE(isAt(log.position(log.doneAt(last)), log.end())) << last << " is Done before the group rests";
        }
    }
}

TEST(GroupTrack, BadSettingsMoveNothing) {
    const struct {
        Params changes;
        int code;
        Row target = {5, 5};
    } cases[] = {
        {{{"Velocity", 101}}, -700},
        {{{"Velocity", -1}}, -700},
        {{{"Acceleration", kNaN}}, -700},
        {{{"Jerk", 5001}}, -700},
        {{{"CoordSystem", 4}}, -700},
        {{}, -700, {kInfinity, 0}},
        {{{"HistoryDepth", 799}}, -213},
        {{{"HistoryDepth", 1e300}}, -213},
        {{}, -213, {5}},
        {{}, -720, {}},
    };
    for (const auto& [changes, code, target] : cases) {
        TrackModel model(0.05, {.groupChanges = {{"groupMaxJerk", 5000}}});
        model.track(target.empty() ? Value(7) : Value(model.array(target)), model.from(kStart), 0, changes);
        const GroupLog log = model.run();
        EXPECT_TRUE(failsWith(log, "track", code));
        EXPECT_EQ(firstSet(log.status("track").error), log.stepAt(kStart));
        EXPECT_TRUE(neverMoves(log));
    }

    TrackModel slower(0.05);
    slower.track(slower.array({5, 5}), 1, 0);
    slower.blocks.back().sampleTime = 2 * kStep;
    EXPECT_TRUE(failsWith(slower.run(), "track", -723));
}

// Under a product frame tilted upright, or nearly, the machine's angle axes stay where they stand while x is tracked;
// also for seeded random machines a random hair short of upright, either way, under random product frames.
TEST(GroupTrack, InProductCoordinatesUnderAnUprightFrameMovesNoAngleAxis) {
    struct Draw {
        Row machineAngles;
        Row productAngles = {0, 0, 0};
    };
    std::vector<Draw> draws;
    for (const double pitch : {std::numbers::pi / 2, std::numbers::pi / 2 - 8.7e-4, -std::numbers::pi / 2})
        draws.push_back({{0.3, pitch, 0.7}});
    std::mt19937 random(62);
    const auto between = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int draw = 0; draw < 8; ++draw) {
        const double shortOfUpright = draw % 3 == 0 ? 0 : std::pow(10, between(-9, -3));
        const double pitch = (draw % 2 == 0 ? 1 : -1) * (std::numbers::pi / 2 - shortOfUpright);
        draws.push_back(
            {{between(-3, 3), pitch, between(-3, 3)}, {between(-0.6, 0.6), between(-0.6, 0.6), between(-0.6, 0.6)}});
    }
    for (const Draw& d : draws) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(d.machineAngles) << " under "
                                        << testing::PrintToString(d.productAngles));
        const Row start{100, 200, 300, d.machineAngles[0], d.machineAngles[1], d.machineAngles[2]};
        TrackModel model(1, {.axes = 6, .nLinear = 3, .start = start});
        model.setPosition("frame", model.from(0.005),
                          {0, 0, 0, d.productAngles[0], d.productAngles[1], d.productAngles[2]}, Pcs);
        model.track(model.array({10, 0, 0, d.productAngles[0], d.productAngles[1], d.productAngles[2]}),
                    model.from(kStart), 0, {{"CoordSystem", Pcs}});
        const GroupLog log = model.run();
        const Row startAngles(start.begin() + 3, start.end());
        for (size_t k = 0; k < log.size(); ++k) {
            const Row axes = log.position(k);
            ASSERT_LT(distance(Row(axes.begin() + 3, axes.end()), startAngles), 1e-12) << k;
        }
        // The product's x in the machine: the frame is the machine's rotation after the product's undone, so it is
        // the machine's rotation applied to the first row of the product's.
        using Matrix = std::array<std::array<double, 3>, 3>;
        const auto rotationOf = [](const Row& angles) {
            const double ca = std::cos(angles[0]), sa = std::sin(angles[0]), cb = std::cos(angles[1]),
                         sb = std::sin(angles[1]), cg = std::cos(angles[2]), sg = std::sin(angles[2]);
            return Matrix{{{cb * ca, sb * ca * sg - cg * sa, sb * ca * cg + sg * sa},
                           {cb * sa, sb * sa * sg + cg * ca, sb * sa * cg - sg * ca},
                           {-sb, sg * cb, cg * cb}}};
        };
        const Matrix machine = rotationOf(d.machineAngles);
        const Matrix product = rotationOf(d.productAngles);
        Row expected = start;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                expected[i] += 10 * machine[i][k] * product[0][k];
        EXPECT_EQ(inTrack(log).back(), 1);
        EXPECT_TRUE(isAt(log.end(), expected, 1e-9));
        EXPECT_TRUE(keepsLimits(log, 0));
    }
}

}  // namespace
}  // namespace qor::test
