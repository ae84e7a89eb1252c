// Two channels that run together share what each axis bears.
#include <initializer_list>
#include <optional>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

GroupSetup axesOf(const std::vector<AxisBounds>& axes, double groupAcceleration, double groupJerk) {
    GroupSetup setup = {
        .axes = static_cast<int>(axes.size()),
        .nLinear = static_cast<int>(axes.size()),
        .groupChanges = {
            {"groupMaxVelocity", 100}, {"groupMaxAcceleration", groupAcceleration}, {"groupMaxJerk", groupJerk}}};
    for (const AxisBounds& axis : axes) {
        setup.eachAxisChanges.push_back(axesBearing(axis));
    }
    return setup;
}

testing::AssertionResult keepsEveryAxis(const GroupLog& log, const std::vector<AxisBounds>& axes) {
    if (firstEqual(log.groupState(), GroupErrorStop) != kNever)
        return testing::AssertionFailure() << "the group error-stops\n" << log.console;
    for (size_t i = 0; i < axes.size(); ++i) {
        const Bounds bounds = {.velocity = axes[i].velocity,
                               .acceleration = axes[i].acceleration,
                               .deceleration = axes[i].deceleration,
                               .jerk = axes[i].jerk,
                               .velocityTolerance = 5e-4};
        if (testing::AssertionResult result = isSound(log.axes[i], bounds); !result)
            return result << " on axis " << i;
    }
    return testing::AssertionSuccess();
}

// Every axis keeps its limits, each of `commands` ends Done, and the group ends at `end`.
testing::AssertionResult endsWithin(const GroupLog& log, const std::vector<AxisBounds>& axes,
                                    std::initializer_list<const char*> commands, const Row& end) {
    if (testing::AssertionResult kept = keepsEveryAxis(log, axes); !kept)
        return kept;
    for (const char* command : commands)
        if (log.doneAt(command) == kNever)
            return testing::AssertionFailure() << command << " never ends, code " << log.codeOf(command);
    return isAt(log.end(), end, 1e-9);
}

Row sumOf(const Row& a, const Row& b) {
    Row sum = a;
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] += b[i];
    return sum;
}

// An arc's planner keeps its own turning within its axes, but beside a main motion it has to keep to what that leaves:
// it runs slower as a whole, or waits for the main motion to rest, and is never refused where alone it would run.
TEST(GroupSharing, ASuperimposedArcBesideAMainArcRunsAtAnyPhase) {
    const std::vector<AxisBounds> axes = {{168.7, 518.4, 518.4, 23982}, {100, 724.8, 796.4, 55415}};
    const How main = {.velocity = 20, .acceleration = 518.4, .jerk = 23982, .system = Acs};
    const How offset = {
        .velocity = 100, .acceleration = 518.4, .jerk = 23982, .system = Acs, .superimposed = true, .relative = true};
    const Arc mainArc = {AboutCentre, {15, 20}, {40, 20}};
    const Arc offsetArc = {AboutCentre, {0, 13.5}, {13.5, 13.5}, 2};
    for (const double phase : {0.01, 0.05, 0.3, 2.5}) {
        SCOPED_TRACE(testing::Message() << "the offset starts at " << phase);
        GroupModel model(6.0, axesOf(axes, 5000, 0));
        model.arc("main", model.from(0.01), mainArc, main);
        model.arc("offset", model.from(phase), offsetArc, offset);
        const GroupLog log = model.run();
        EXPECT_TRUE(keepsEveryAxis(log, axes));
        EXPECT_TRUE(log.doneAt("main") != kNever);
        EXPECT_NE(log.doneAt("offset"), kNever) << log.codeOf("offset");
        EXPECT_TRUE(isAt(log.end(), {53.5, 33.5}));
    }
}

// A direct move runs at its axes' own limits, and an offset that starts beside it keeps to what it leaves. The line
// queued behind it starts beneath that offset, in motion or from rest, whatever its BufferMode, and keeps to what the
// offset leaves in turn, or stands until the offset rests: the sum never trips an axis, and both end at their targets.
TEST(GroupSharing, AMainLineThatStartsBeneathAnOffsetKeepsToWhatThatLeaves) {
    const std::vector<AxisBounds> axes = {{100, 518, 850, 0}, {100, 1000, 1000, 0}, {100, 1000, 1000, 0}};
    const Row corner = {-54.37, 10.24, 21.41};
    const Row target = {-73.36, 12.33, 18.10};
    const Row offset = {2.92, 0.50, 0.07};
    const How line = {.velocity = 100, .acceleration = 528.9, .system = Acs};
    const How shift = {.velocity = 100, .acceleration = 525.7, .system = Acs, .superimposed = true, .relative = true};
    for (const int buffer : {Queues, BlendsLow, BlendsHigh, BlendsPrevious, BlendsNext}) {
        for (const double phase : {0.01, 0.3, 0.6}) {
            SCOPED_TRACE(testing::Message() << "BufferMode " << buffer << ", the offset starts at " << phase);
            GroupModel model(3.0, axesOf(axes, 1000, 20000));
            model.direct("direct", model.from(0.01), corner, {.system = Acs});
            How queued = line;
            queued.buffer = buffer;
            model.line("line", model.from(0.01), target, queued);
            model.line("offset", model.from(phase), offset, shift);
            const GroupLog log = model.run();
            EXPECT_TRUE(endsWithin(log, axes, {"line", "offset"}, sumOf(target, offset)));
        }
    }
}

// The direct move ends beneath the offset with a remnant of velocity that is not quite rest, where the offset leaves
// the queued line too little of an axis to move under it: that line has to count its start as rest and wait for the
// offset, not run at the axes' own limits beside it.
TEST(GroupSharing, ALineThatStartsBarelyMovingBeneathAnOffsetWaitsForIt) {
    const std::vector<AxisBounds> axes = {
        {100, 832.387, 832.387, 53620.3}, {100, 510.462, 510.462, 12715.3}, {100, 623.100, 623.100, 41846.0}};
    const Row corner = {-42.112815, 22.035411, -1.988683};
    const Row target = {-42.649966, 22.399314, -2.128335};
    const Row offset = {-1.3790, 35.9116, -10.1572};
    GroupSetup setup = axesOf(axes, 5000, 0);
    setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", 63.425}});
    GroupModel model(2.5, setup);
    model.direct("direct", model.from(0.01), corner, {.system = Acs});
    model.line("line", model.from(0.01), target,
               {.velocity = 63.425, .acceleration = 930.96, .jerk = 23189.7, .system = Acs, .buffer = BlendsHigh});
    model.line("offset", model.from(0.095), offset,
               {.velocity = 27.02,
                .acceleration = 530.85,
                .jerk = 13223.2,
                .system = Acs,
                .superimposed = true,
                .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(endsWithin(log, axes, {"line", "offset"}, sumOf(target, offset)));
}

// The direct move's last braking step and the queued line's first step fall in one cycle, where the line takes over at
// the cycle's second sample. An offset started in that cycle starts with the line, which it shares, and not a sample
// earlier, beside the braking that nothing of it knew: the differenced jerk of the sum stays within axis 0's.
TEST(GroupSharing, AnOffsetStartedAsALineTakesOverStartsWithThatLine) {
    const std::vector<AxisBounds> axes = {
        {100, 638.195, 638.195, 11837.2}, {100, 679.963, 679.963, 30201.6}, {100, 594.207, 594.207, 23398.3}};
    const Row corner = {36.457, -3.692, -14.842};
    const Row target = {37.802, -0.845, -14.928};
    const Row offset = {13.307, 22.858, 5.034};
    GroupSetup setup = axesOf(axes, 5000, 0);
    setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", 87.202}});
    GroupModel model(2.5, setup);
    model.direct("direct", model.from(0.01), corner, {.system = Acs});
    model.line("line", model.from(0.01), target,
               {.velocity = 87.202, .acceleration = 593.613, .jerk = 11825.363, .system = Acs});
    model.line("offset", model.from(0.588), offset,
               {.velocity = 56.25,
                .acceleration = 767.43,
                .jerk = 9434.9,
                .system = Acs,
                .superimposed = true,
                .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(endsWithin(log, axes, {"line", "offset"}, sumOf(target, offset)));
}

// A superimposed arc waits for the main arc to come to rest and then takes all of axis 1. On the offset's first sample
// in motion the axes' set-points do not carry its velocity yet, so the axes less the offset show the queued line a
// velocity that the main motion never had: the line has to start from rest, as the main channel's own point does,
// and wait for the offset instead of running beside it at the axes' own limits.
TEST(GroupSharing, ALineBehindAnArcThatRestsStartsFromRestBeneathAnOffsetJustUnderWay) {
    const std::vector<AxisBounds> axes = {
        {100.621, 1308.368, 1078.709, 0}, {125.831, 466.245, 474.311, 9964.1}, {102.015, 1442.186, 1716.157, 25033.8}};
    const Row target = {-95.365, -75.021, 6.331};
    const Row offset = {2.508, -4.753, -0.941};
    GroupModel model(6.0, axesOf(axes, 755, 30353.6));
    model.line("first", model.from(0.01), {-29.191, -15.318, -10.884},
               {.velocity = 36.55, .acceleration = 709.4, .jerk = 17120.7, .system = Acs});
    model.arc("arc", model.from(0.01), {ThroughBorder, {-46.024, -33.321, -21.133}, {-59.943, -53.614, -10.793}},
              {.velocity = 78.69,
               .acceleration = 465.779,
               .jerk = 9954.136,
               .system = Acs,
               .buffer = BlendsNext,
               .transition = CornerDistance,
               .parameter = 5.647});
    model.line("line", model.from(0.01), target,
               {.velocity = 60.52,
                .acceleration = 399,
                .jerk = 9954.136,
                .system = Acs,
                .buffer = BlendsHigh,
                .transition = CornerDeviation,
                .parameter = 2.299});
    model.arc("offset", model.from(1.9196), {ThroughBorder, {1.293, -2.098, -1.775}, offset},
              {.velocity = 75.36,
               .acceleration = 465.779,
               .jerk = 9954.136,
               .system = Acs,
               .buffer = Aborts,
               .superimposed = true,
               .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(endsWithin(log, axes, {"line", "offset"}, sumOf(target, offset)));
}

// Two lines that meet at a right angle, (60, 0) and on by (0, 50), beneath an offset. The corner is fitted to the axes'
// own limits, so an offset cannot share it; the first line along x at `speed` leaves axis 0 nothing where that is its
// limit.
struct CornerBeneathOffset {
    std::vector<AxisBounds> axes;
    double jerk;
    double speed = 80;
    int transition = CornerDistance;
    double parameter = 10;
    double followerAt = 0.01;
};

CornerBeneathOffset cornerBeneathOffset(bool withJerk) {
    return {.axes = {{100, 1000, 1000, withJerk ? 40000.0 : 0.0}, {100, 800, 900, withJerk ? 30000.0 : 0.0}},
            .jerk = withJerk ? 20000.0 : 0.0};
}

enum class OffsetKind { Line, Arc, Direct };

GroupModel cornerModel(const CornerBeneathOffset& setup) {
    GroupModel model(3.0, axesOf(setup.axes, 1000, setup.jerk));
    const How line = {.velocity = setup.speed, .acceleration = 800, .jerk = setup.jerk, .system = Acs};
    model.line("first", model.from(0.01), {60, 0}, line);
    How follower = line;
    follower.velocity = 80;
    follower.buffer = BlendsHigh;
    follower.transition = setup.transition;
    follower.parameter = setup.parameter;
    // Relative, so that it ends where it should also if the offset has become part of the position at the corner.
    follower.relative = true;
    model.line("second", model.from(setup.followerAt), {0, 50}, follower);
    return model;
}

void addOffset(GroupModel& model, OffsetKind kind, double at, double jerk, const Row& way) {
    const How how = {
        .velocity = 60, .acceleration = 700, .jerk = jerk, .system = Acs, .superimposed = true, .relative = true};
    switch (kind) {
    case OffsetKind::Line: model.line("offset", model.from(at), way, how); break;
    case OffsetKind::Direct: model.direct("offset", model.from(at), way, how); break;
    case OffsetKind::Arc: model.arc("offset", model.from(at), {ThroughBorder, {0.3 * way[0], 0.7 * way[1]}, way}, how);
    }
}

const char* nameOf(OffsetKind kind) {
    return kind == OffsetKind::Line ? "a line" : kind == OffsetKind::Arc ? "an arc" : "a direct move";
}

testing::AssertionResult runsOutWithinLimits(const GroupModel& model, const std::vector<AxisBounds>& axes,
                                             const Row& end) {
    return endsWithin(model.run(), axes, {"first", "second", "offset"}, end);
}

// A corner runs at the speed that fits it in the axes' own limits, so an offset that starts just before it or while it
// runs would add to a bend that has no room for it: it waits until the group runs a motion that it can share.
TEST(GroupSharing, AnOffsetThatStartsAtACornerWaitsUntilItHasPassed) {
    for (const bool withJerk : {false, true}) {
        for (const auto& [transition, parameter] : {std::pair{CornerDistance, 10.0}, std::pair{CornerDeviation, 3.0}}) {
            CornerBeneathOffset setup = cornerBeneathOffset(withJerk);
            setup.transition = transition;
            setup.parameter = parameter;
            const size_t firstDone = cornerModel(setup).run().doneAt("first");
            ASSERT_NE(firstDone, kNever);
            const double corner = static_cast<double>(firstDone) * kStep;
            for (const OffsetKind kind : {OffsetKind::Line, OffsetKind::Arc, OffsetKind::Direct}) {
                for (const double phase : {0.0, 0.01, 0.03}) {
                    SCOPED_TRACE(testing::Message() << nameOf(kind) << " " << phase << " s into the corner of mode "
                                                    << transition << (withJerk ? ", with jerk" : ""));
                    GroupModel model = cornerModel(setup);
                    addOffset(model, kind, corner + phase, setup.jerk, {5, 5});
                    EXPECT_TRUE(runsOutWithinLimits(model, setup.axes, {65, 55}));
                }
            }
        }
    }
}

// The time on the first line of the console that begins with `event`, after the group's time stamp.
double timeOfEvent(const GroupLog& log, const std::string& event) {
    const size_t at = log.console.find("): " + event);
    if (at == std::string::npos)
        return kInfinity;
    const size_t open = log.console.rfind("AG(", at);
    return std::stod(log.console.substr(open + 3, at - open - 3));
}

// The last samples of a line that goes on into a corner may lie two steps past its end, in the corner, which leaves an
// offset nothing: so an offset beside the line shares it only where it is over two steps before the line hands over.
// Given step by step as the line nears the corner, an offset starts at once where it can be over by then, and waits
// until the corner has passed where it cannot.
TEST(GroupSharing, AnOffsetBesideALineIntoACornerIsOverTwoStepsBeforeIt) {
    for (const bool withJerk : {false, true}) {
        const CornerBeneathOffset setup = cornerBeneathOffset(withJerk);
        double closest = kInfinity;  // steps between the corner and the end of an offset that started at once
        for (int step = 495; step <= 535; ++step) {
            const double given = step * kStep;
            SCOPED_TRACE(testing::Message() << "the offset is given at " << given << (withJerk ? ", with jerk" : ""));
            GroupModel model = cornerModel(setup);
            model.line("offset", model.from(given), {0.5, 0.5},
                       {.velocity = 15,
                        .acceleration = 100,
                        .jerk = setup.jerk / 4,
                        .system = Acs,
                        .superimposed = true,
                        .relative = true});
            const GroupLog log = model.run();
            EXPECT_TRUE(endsWithin(log, setup.axes, {"first", "second", "offset"}, {60.5, 50.5}));
            if (timeOfEvent(log, "start superimposed\n") > given + 2.5 * kStep)
                continue;
            const double before =
                (timeOfEvent(log, "start next\n") - timeOfEvent(log, "start superimposed next")) / kStep;
            EXPECT_GE(before, 2 - 1e-6);
            closest = std::min(closest, before);
        }
        EXPECT_NEAR(closest, 2, 1e-6)
            << "steps between the corner and the end of the offset that started at once closest to it";
    }
}

// An offset that comes while a line blends into a corner waits for room, and is planned afresh in every step until it
// finds some. An offset kept from an earlier superimposed line lies beneath it all that time: a relative target that
// one try made absolute counts from there once, and only once.
TEST(GroupSharing, AWaitingRelativeOffsetCountsItsTargetOnceFromAnOffsetKeptBeneathIt) {
    const std::vector<AxisBounds> axes = {{150, 2000, 2000, 0}, {150, 2000, 2000, 0}};
    for (const bool arc : {false, true}) {
        for (const double at : {1.0, 1.1, 1.2}) {
            SCOPED_TRACE(testing::Message() << (arc ? "an arc" : "a line") << " at " << at);
            GroupModel model(3.0, axesOf(axes, 1000, 0));
            model.line("first", model.from(0.01), {60, 0}, {.velocity = 50, .acceleration = 400, .system = Acs});
            model.line("keep", model.from(0.05), {2, -1},
                       {.velocity = 40, .acceleration = 400, .system = Acs, .superimposed = true, .relative = true});
            model.line("second", model.from(0.4), {60, 40},
                       {.velocity = 50,
                        .acceleration = 400,
                        .system = Acs,
                        .buffer = BlendsLow,
                        .transition = CornerDistance,
                        .parameter = 5});
            const How offset = {
                .velocity = 30, .acceleration = 300, .system = Acs, .superimposed = true, .relative = true};
            if (arc)
                model.arc("offset", model.from(at), {ThroughBorder, {1.5, 0.5}, {1, 3}}, offset);
            else
                model.line("offset", model.from(at), {1, 3}, offset);
            EXPECT_TRUE(endsWithin(model.run(), axes, {"keep", "second", "offset"}, {63, 42}));
        }
    }
}

// An Aborting line takes over from a superimposed arc that runs alone. The arc brakes beneath it along its circle,
// where the turning leaves it less than its share of the deceleration: it must not outlast the line's run-up, or the
// sum passes the line's velocity while the braking still adds to it.
TEST(GroupSharing, AnAbortingLineBesideTheBrakingOfAnArcKeepsItsVelocity) {
    const std::vector<AxisBounds> axes = {{145.509, 717.002, 717.002, 10535.4}, {174.334, 827.049, 827.049, 21718.4}};
    GroupSetup setup = axesOf(axes, 479.145, 5848.8);
    setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", 110.183}});
    const Arc arc = {ThroughBorder, {16.279829, -8.86673}, {25.050723, 7.464931}};
    constexpr double kLineVelocity = 42.368;
    for (const int system : {Acs, Mcs}) {
        for (const double at : {0.2, 0.3, 0.421}) {
            SCOPED_TRACE(testing::Message() << "the line takes over at " << at << " in system " << system);
            GroupModel model(2.5, setup);
            model.arc(
                "offset", model.from(0.011), arc,
                {.velocity = 37.171, .acceleration = 144.061, .jerk = 5158, .system = system, .superimposed = true});
            model.line("line", model.from(at), {19.1616, 10.9735},
                       {.velocity = kLineVelocity,
                        .acceleration = 284.676,
                        .jerk = 3677.1,
                        .system = system,
                        .buffer = Aborts,
                        .relative = true});
            const GroupLog log = model.run();
            EXPECT_TRUE(keepsEveryAxis(log, axes));
            EXPECT_TRUE(failsWith(log, "offset", -722));
            const size_t takesOver = static_cast<size_t>(std::lround(at / kStep));
            const double fastest = largestOf(takesOver, log.size(), [&](size_t k) {
                return distance(log.position(k), log.position(k - 1)) / kStep;
            });
            EXPECT_LE(fastest, kLineVelocity * (1 + 1e-9));
            EXPECT_NE(log.doneAt("line"), kNever) << log.codeOf("line");
            EXPECT_EQ(log.speed(log.size() - 1), 0);
        }
    }
}

// Two channels together turn their sum hard: braking along the circle that the sum osculates, that turning takes
// most of the acceleration until the speed falls, and taking back an acceleration that still speeds the sum up may not
// carry it past the circle's top speed. An Aborting line that runs up beside it keeps to what the braking leaves, and
// the braking keeps each axis's jerk: without a jerk limit, a main line at cruise beside a superimposed direct move
// that speeds up; with one, a main arc queued behind a direct move beside a superimposed line that has just begun.
struct BesideATurningSum {
    std::vector<AxisBounds> axes;
    Row group;  // velocity, acceleration, jerk
    bool mainArc;
    How offset;
    Row offsetTarget;
    double offsetAt;
    How line;
    Row lineTarget;
    Row takeOvers;
};

TEST(GroupSharing, AnAbortingLineBesideATurningBrakingKeepsToWhatItLeaves) {
    const BesideATurningSum cases[] = {
        {.axes = {{167.209, 673.864, 673.864, 0}, {124.587, 1486.133, 1486.133, 0}},
         .group = {107.503, 658.251, 0},
         .mainArc = false,
         .offset = {.superimposed = true},
         .offsetTarget = {7.5448, 6.5848},
         .offsetAt = 0.76,
         .line = {.velocity = 58.548, .acceleration = 640.599, .buffer = Aborts, .relative = true},
         .lineTarget = {11.8814, 8.0379},
         .takeOvers = {0.79, 0.812, 0.83}},
        {.axes = {{171.038, 739.042, 739.042, 46409.9}, {74.836, 488.327, 488.327, 63262.9}},
         .group = {72.223, 353.047, 36776.2},
         .mainArc = true,
         .offset = {.velocity = 61.998, .acceleration = 283.537, .jerk = 18689.2, .superimposed = true},
         .offsetTarget = {-12.4614, -3.6947},
         .offsetAt = 1.112,
         .line = {.velocity = 35.2, .acceleration = 143.274, .jerk = 26818.9, .buffer = Aborts, .relative = true},
         .lineTarget = {-6.1592, 6.5725},
         .takeOvers = {1.125, 1.135, 1.15}},
    };
    for (const BesideATurningSum& sum : cases) {
        GroupSetup setup = axesOf(sum.axes, sum.group[1], sum.group[2]);
        setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", sum.group[0]}});
        for (const int system : {Acs, Mcs}) {
            for (const double at : sum.takeOvers) {
                SCOPED_TRACE(testing::Message() << "the line takes over at " << at << " in system " << system);
                GroupModel model(3.5, setup);
                if (sum.mainArc) {
                    model.direct("main", model.from(0.01), {-29.0266, 22.0298}, {.system = system});
                    model.arc("queued", model.from(0.01),
                              {ThroughBorder, {-63.037217, 27.823535}, {-43.337469, -0.499765}},
                              {.velocity = 60.838,
                               .acceleration = 137.438,
                               .jerk = 24517.3,
                               .system = system,
                               .buffer = BlendsNext,
                               .transition = CornerDeviation,
                               .parameter = 0.356});
                } else {
                    model.line("main", model.from(0.01), {-37.1676, 5.8172},
                               {.velocity = 44.418, .acceleration = 233.989, .system = system});
                }
                How offset = sum.offset;
                offset.system = system;
                if (sum.mainArc)
                    model.line("offset", model.from(sum.offsetAt), sum.offsetTarget, offset);
                else
                    model.direct("offset", model.from(sum.offsetAt), sum.offsetTarget, offset);
                How line = sum.line;
                line.system = system;
                model.line("line", model.from(at), sum.lineTarget, line);
                const GroupLog log = model.run();
                EXPECT_TRUE(keepsEveryAxis(log, sum.axes));
                EXPECT_NE(log.doneAt("line"), kNever) << log.codeOf("line");
                EXPECT_EQ(log.speed(log.size() - 1), 0);
            }
        }
    }
}

// The line that blends into the corner takes all of axis 0, and the corner and the line behind it come next without a
// rest: an offset that starts beside it has nothing to share and cannot wait for a rest that its plan shows. It is
// not refused, since alone it would run; it waits for room.
TEST(GroupSharing, AnOffsetBesideALineThatBlendsIntoACornerWaitsForRoom) {
    for (const bool withJerk : {false, true}) {
        CornerBeneathOffset setup = cornerBeneathOffset(withJerk);
        setup.speed = 100;
        for (const OffsetKind kind : {OffsetKind::Line, OffsetKind::Arc, OffsetKind::Direct}) {
            for (const double at : {0.05, 0.4}) {
                SCOPED_TRACE(testing::Message() << nameOf(kind) << " at " << at << (withJerk ? ", with jerk" : ""));
                GroupModel model = cornerModel(setup);
                addOffset(model, kind, at, setup.jerk, {5, 5});
                EXPECT_TRUE(runsOutWithinLimits(model, setup.axes, {65, 55}));
            }
        }
    }
}

// The offset shares a line that ends at rest; a follower that asks for a corner comes later, while the offset still
// runs. The line must not be planned afresh into a corner that takes the axes' own limits: it stops at its target.
TEST(GroupSharing, ALineBesideAnOffsetDoesNotTakeUpACornerAddedBehindIt) {
    for (const bool withJerk : {false, true}) {
        for (const auto& [offsetAt, followerAt] : {std::pair{0.5, 0.6}, std::pair{0.7, 0.8}}) {
            for (const OffsetKind kind : {OffsetKind::Line, OffsetKind::Direct}) {
                SCOPED_TRACE(testing::Message() << nameOf(kind) << " at " << offsetAt << ", the follower at "
                                                << followerAt << (withJerk ? ", with jerk" : ""));
                CornerBeneathOffset setup = cornerBeneathOffset(withJerk);
                setup.speed = 60;
                setup.followerAt = followerAt;
                GroupModel model = cornerModel(setup);
                addOffset(model, kind, offsetAt, setup.jerk, {10, 10});
                EXPECT_TRUE(runsOutWithinLimits(model, setup.axes, {70, 60}));
            }
        }
    }
}

// A main direct move has ended, and a superimposed arc is in its last steps, its speed below the group's tolerance
// while its acceleration is not: an Aborting line that takes over then starts where the group stands, not where the
// ended main motion would have come to rest without the offset.
TEST(GroupSharing, AnAbortingLineInTheLastStepsOfAnOffsetStartsWhereTheGroupStands) {
    const std::vector<AxisBounds> axes = {{100.909, 840.27, 871.105, 76952.2},
                                          {131.861, 507.351, 687.721, 10079.2},
                                          {141.518, 953.327, 1353.957, 66407.6}};
    GroupSetup setup = axesOf(axes, 491.425, 7245);
    setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", 88.303}});
    const auto addOld = [](GroupModel& model) {
        model.direct("main", model.from(0.01), {39.0142, 7.6334, -6.1855}, {.system = Acs});
        model.arc("offset", model.from(0.038),
                  {ThroughBorder, {13.21593, -1.040094, -9.528961}, {20.120353, -12.526726, -0.20534}},
                  {.velocity = 44.337, .acceleration = 217.074, .jerk = 6403.3, .system = Acs, .superimposed = true});
    };
    GroupModel alone(2.5, setup);
    addOld(alone);
    const size_t rests = alone.run().doneAt("offset");
    ASSERT_NE(rests, kNever);
    const Row way = {2.4384, -18.032, 2.8329};
    for (const size_t before : {1, 3, 5}) {
        SCOPED_TRACE(testing::Message() << before << " steps before the offset is Done");
        GroupModel model(3.0, setup);
        addOld(model);
        model.line("line", model.from(static_cast<double>(rests - before) * kStep), way,
                   {.velocity = 29.157,
                    .acceleration = 418.56,
                    .jerk = 6675.8,
                    .system = Acs,
                    .buffer = Aborts,
                    .relative = true});
        const GroupLog log = model.run();
        EXPECT_TRUE(keepsEveryAxis(log, axes));
        const Row took = log.position(rests - before + 1);
        EXPECT_TRUE(arrives(log, "line", {took[0] + way[0], took[1] + way[1], took[2] + way[2]}));
    }
}

// A main arc and a superimposed line that has just begun beside it turn their sum at nearly all of the line's
// acceleration. A braking beneath the Aborting line with less than all of it would have next to nothing left to brake
// with along the circle, and would run round it for seconds at speed: it takes all of it, and the line waits.
TEST(GroupSharing, AnAbortingLineBesideABrakingThatTheTurningAlmostFillsWaitsForIt) {
    const std::vector<AxisBounds> axes = {{153.338, 1389.347, 1961.676, 38313.6},
                                          {189.223, 520.008, 623.585, 73426.1},
                                          {172.839, 580.859, 580.859, 10776.8}};
    GroupSetup setup = axesOf(axes, 345.898, 6007.5);
    setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", 127.797}});
    GroupModel model(6.0, setup);
    model.arc("main", model.from(0.01),
              {ThroughBorder, {-32.174965, -30.027047, -11.341769}, {-6.406818, -66.827475, -4.47018}},
              {.velocity = 47.364, .acceleration = 216.458, .jerk = 2899.3, .system = Acs});
    model.line("offset", model.from(1.899), {20.1474, -2.7044, -2.1481},
               {.velocity = 109.611, .acceleration = 265.107, .jerk = 5221, .system = Acs, .superimposed = true});
    const Row way = {7.702, -0.1821, 12.1914};
    model.line("line", model.from(2.12), way,
               {.velocity = 112.375,
                .acceleration = 148.854,
                .jerk = 3873.9,
                .system = Acs,
                .buffer = Aborts,
                .relative = true});
    const GroupLog log = model.run();
    EXPECT_TRUE(keepsEveryAxis(log, axes));
    const Row took = log.position(2121);
    EXPECT_TRUE(arrives(log, "line", {took[0] + way[0], took[1] + way[1], took[2] + way[2]}));
}

// A main motion and a superimposed direct move that speeds up beside it turn their sum hard when an Aborting line
// takes over, and the sum brakes along the circle that it osculates. Round a tight circle (a main arc that has just
// begun), the least jerk that takes back what still speeds the sum up within the circle's top speed would let it
// reach a speed whose turning, with that jerk, passes what axis 2 bears: it takes back harder, and rests sooner.
// Beside a main line, the sum turns harder than the axes bear in every direction of its plane, though each bears its
// part in the direction it turns: braking along the tangent instead would step that turning away.
struct BesideATightTurn {
    std::vector<AxisBounds> axes;
    Row group;  // velocity, acceleration, jerk
    std::optional<Arc> mainArc = std::nullopt;
    Row mainTarget = {};
    How main;
    Row offsetTarget;
    double offsetAt;
    How line;
    Row lineWay;
    Row takeOvers;
};

TEST(GroupSharing, AnAbortingLineBesideATightlyTurningSumKeepsEveryAxisJerk) {
    const BesideATightTurn cases[] = {
        {.axes = {{81.575, 1408.622, 1408.622, 31568.7},
                  {174.231, 717.994, 717.994, 42992.4},
                  {170.088, 456.718, 470.142, 11537.8}},
         .group = {68.359, 330.019, 6510.4},
         .mainArc = Arc{ThroughBorder, {11.570143, 17.960705, -8.592916}, {5.192571, 39.881224, -5.57452}},
         .main = {.velocity = 55.101, .acceleration = 231.663, .jerk = 6190},
         .offsetTarget = {-6.8135, 4.8857, 13.0342},
         .offsetAt = 0.016,
         .line = {.velocity = 49.383, .acceleration = 214.351, .jerk = 2733.1, .buffer = Aborts, .relative = true},
         .lineWay = {-2.4116, 2.353, 4.2228},
         .takeOvers = {0.035, 0.042}},
        {.axes = {{160.826, 1322.474, 1517.681, 18989.4},
                  {185.236, 1094.194, 1231.406, 42598.0},
                  {169.531, 431.625, 431.625, 20739.5}},
         .group = {135.516, 360.893, 11637.3},
         .mainTarget = {-33.013, 32.7738, 18.0232},
         .main = {.velocity = 112.345, .acceleration = 301.342, .jerk = 9487.1},
         .offsetTarget = {-2.8118, -5.0677, -18.527},
         .offsetAt = 0.484,
         .line = {.velocity = 52.08, .acceleration = 205.07, .jerk = 5378.0, .buffer = Aborts, .relative = true},
         .lineWay = {-4.0322, -13.286, -1.1485},
         .takeOvers = {0.705}},
        // Round circles of a few tenths, the sum's turning asks a jerk beyond the axes' even where the circle begins:
        // no braking along it keeps them, and the sum brakes along its tangent with its turning beside.
        {.axes = {{220.1275, 1174.2504, 1174.2504, 73306.66}, {204.956, 1026.4587, 1026.4587, 76461.24}},
         .group = {122.4963, 599.1229, 19325.88},
         .mainArc = Arc{AboutCentre, {0.3128134, 0.0334169}, {0.0828577, 0.2481011}, 2},
         .main = {.velocity = 39.29426, .acceleration = 368.6471, .jerk = 17729.92},
         .offsetTarget = {-4.080063, 3.44224},
         .offsetAt = 0.05237,
         .line = {.velocity = 75.83524, .acceleration = 272.0557, .jerk = 11856.27, .buffer = Aborts, .relative = true},
         .lineWay = {2.471764, 4.702620},
         .takeOvers = {0.07529}},
        {.axes = {{58.2215, 2064.6, 2064.6, 36656.19}, {63.38538, 1320.5467, 1538.254, 44986.38}},
         .group = {52.37997, 1077.5186, 12977.385},
         .mainArc = Arc{AboutCentre, {-0.2127175, 0.2322422}, {-0.43522, 0.009357}, 1},
         .main = {.velocity = 33.85319, .acceleration = 528.0098, .jerk = 7047.841},
         .offsetTarget = {-0.8250794, -1.4183627},
         .offsetAt = 0.07964,
         .line = {.velocity = 22.2835, .acceleration = 556.1955, .jerk = 6508.47, .buffer = Aborts, .relative = true},
         .lineWay = {-1.932639, 0.28513},
         .takeOvers = {0.09846}},
        {.axes = {{200.9184, 1994.813, 1994.813, 16701.88}, {152.4889, 1719.4227, 1719.4227, 28817.19}},
         .group = {118.3167, 922.5817, 7335.934},
         .mainArc = Arc{AboutCentre, {0.1016646, 0.2532804}, {-0.1269203, 0.1041643}, 2},
         .main = {.velocity = 38.53827, .acceleration = 753.1362, .jerk = 4451.955},
         .offsetTarget = {-4.507836, -1.486756},
         .offsetAt = 0.025,
         .line = {.velocity = 61.64786, .acceleration = 892.6644, .jerk = 4516.116, .buffer = Aborts, .relative = true},
         .lineWay = {-3.461714, 0.153334},
         .takeOvers = {0.08643}},
        // Braked along its tangent, the sum would take back what still speeds it up past axis 0's velocity, as the
        // part across adds to it: it keeps the circle then.
        {.axes = {{128.4697, 1506.4299, 1583.2229, 59898.53}, {112.3051, 1697.9273, 1763.6609, 63018.34}},
         .group = {101.6514, 918.4967, 19860.92},
         .mainArc = Arc{AboutCentre, {-1.0585868, 4.2187498}, {-3.2965865, 7.9483359}, 2},
         .main = {.velocity = 78.75484, .acceleration = 698.5726, .jerk = 15113.52},
         .offsetTarget = {-3.77461, 2.646549},
         .offsetAt = 0.14839,
         .line = {.velocity = 20.44589, .acceleration = 329.5415, .jerk = 7402.488, .buffer = Aborts, .relative = true},
         .lineWay = {-1.801415, 2.852369},
         .takeOvers = {0.17575}},
    };
    for (const BesideATightTurn& turn : cases) {
        GroupSetup setup = axesOf(turn.axes, turn.group[1], turn.group[2]);
        setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", turn.group[0]}});
        for (const int system : {Acs, Mcs}) {
            for (const double at : turn.takeOvers) {
                SCOPED_TRACE(testing::Message() << "the line takes over at " << at << " in system " << system);
                GroupModel model(2.5, setup);
                How main = turn.main;
                main.system = system;
                if (turn.mainArc)
                    model.arc("main", model.from(0.01), *turn.mainArc, main);
                else
                    model.line("main", model.from(0.01), turn.mainTarget, main);
                model.direct("offset", model.from(turn.offsetAt), turn.offsetTarget,
                             {.system = system, .superimposed = true});
                How line = turn.line;
                line.system = system;
                model.line("line", model.from(at), turn.lineWay, line);
                const GroupLog log = model.run();
                EXPECT_TRUE(keepsEveryAxis(log, turn.axes));
                EXPECT_NE(log.doneAt("line"), kNever) << log.codeOf("line");
                EXPECT_EQ(log.speed(log.size() - 1), 0);
            }
        }
    }
}

// A main direct move runs at its axes' own limits beside a superimposed arc, and keeps to what the arc leaves. An
// Aborting superimposed move displaces the arc, which brakes along its tangent beside the direct move: it has to brake
// no harder than its own plan would have, not at what the displacing move asks (a direct move brings no limits, so
// the group's), or the sum passes an axis's acceleration and the group error-stops.
TEST(GroupSharing, AnOffsetDisplacedBesideADirectMoveBrakesWithinWhatThatLeaves) {
    const std::vector<AxisBounds> axes = {{111.48, 531.6, 531.6, 0}, {107.4, 378.9, 378.9, 0}};
    GroupSetup setup = axesOf(axes, 378.9, 0);
    setup.groupChanges = with(setup.groupChanges, {{"groupMaxVelocity", 107.4}});
    const Row target = {-13.62, 2.28};
    for (const bool directOffset : {false, true}) {
        for (const double at : {0.6, 0.68, 0.75}) {
            SCOPED_TRACE(testing::Message() << (directOffset ? "a direct move" : "a line") << " displaces at " << at);
            GroupModel model(4.0, setup);
            model.arc("arc", model.from(0.16), {ThroughBorder, {-1.4267, -7.7833}, {-9.16, -9.46}},
                      {.velocity = 31.1, .acceleration = 234.3, .system = Acs, .superimposed = true, .relative = true});
            model.direct("direct", model.from(0.46), target, {.system = Acs});
            const Row offset = {-7.86, -3.22};
            // At the group's acceleration, the lowest that its axes bear.
            const How displacing = {
                .velocity = 23.54, .acceleration = 0, .system = Acs, .buffer = Aborts, .superimposed = true};
            if (directOffset)
                model.direct("offset", model.from(at), offset, displacing);
            else
                model.line("offset", model.from(at), offset, displacing);
            const GroupLog log = model.run();
            EXPECT_TRUE(failsWith(log, "arc", -722));
            EXPECT_TRUE(endsWithin(log, axes, {"direct", "offset"}, sumOf(target, offset)));
        }
    }
}

// A superimposed direct move given while the main line brakes its last: the line's plan ends between the samples on
// which the offset starts, and the offset keeps to what the line still asks of each axis until it has ended, here
// waiting for it, so that their decelerations never add up beyond axis 2's.
TEST(GroupSharing, AnOffsetThatStartsAsTheMainLineBrakesItsLastWaitsForItsEnd) {
    const std::vector<AxisBounds> axes = {{100, 420, 420, 0}, {100, 420, 420, 0}, {105, 404, 404, 0}};
    const Row target = {-14.36501, -14.33173, 22.31057};
    const Row offset = {-11.34015, -11.22444, -17.93276};
    for (const double at : {0.785, 0.786, 0.787, 0.788, 0.789}) {
        SCOPED_TRACE(testing::Message() << "the offset starts at " << at);
        GroupModel model(3.0, axesOf(axes, 400, 0));
        model.line("main", model.from(0.01), target, {.velocity = 49.74491, .acceleration = 290.7328, .system = Acs});
        model.direct("offset", model.from(at), offset, {.system = Acs, .superimposed = true, .relative = true});
        const GroupLog log = model.run();
        EXPECT_TRUE(endsWithin(log, axes, {"main", "offset"}, sumOf(target, offset)));
    }
}

// An Aborting command over the sum of a main motion and a superimposed one, at a moment when the sum turns hard:
// braking along the circle that the sum osculates would pass an axis's velocity while it takes back what still speeds
// the sum up, or its jerk, or would run round the circle for seconds where its turning takes nearly all of the
// acceleration. The sum keeps every axis, and the command ends at its target counted from where it took over, soon: a
// line or a direct move starts where the braking ends, an arc comes back to where it took over first.
enum class KindOverASum { Line, Direct, Arc };

struct MoveOverASum {
    KindOverASum shape;
    Row target;  // of an arc, its end
    How how;
    double at;
    Row centre = {};  // of an arc
    double choice = 1;
};

struct AbortOverASum {
    const char* what;
    std::vector<AxisBounds> axes;
    Row group;  // acceleration, jerk
    MoveOverASum main;
    MoveOverASum offset;
    MoveOverASum aborting;
    double doneWithin = 4;  // seconds after it took over
};

void addMoveOverASum(GroupModel& model, const std::string& name, const MoveOverASum& move) {
    switch (move.shape) {
    case KindOverASum::Line: model.line(name, model.from(move.at), move.target, move.how); break;
    case KindOverASum::Direct: model.direct(name, model.from(move.at), move.target, move.how); break;
    case KindOverASum::Arc:
        model.arc(name, model.from(move.at), {AboutCentre, move.centre, move.target, move.choice}, move.how);
    }
}

TEST(GroupSharing, AnAbortingCommandOverASumThatTurnsHardKeepsEveryAxis) {
    const How offset = {.system = Acs, .superimposed = true, .relative = true};
    const How aborting = {.system = Acs, .buffer = Aborts, .relative = true};
    const AbortOverASum cases[] = {
        {"a line over an arc and a direct move, the sum past axis 1's velocity (-711)",
         {{105, 2000, 2000, 20000}, {100, 2000, 2000, 20000}},
         {2000, 20000},
         {KindOverASum::Arc,
          {-12.12756, 23.58514},
          {.velocity = 18.19652, .acceleration = 1044.638, .jerk = 6249.051, .system = Acs},
          0.01,
          {-9.74304, 9.900681},
          2},
         {KindOverASum::Direct, {-3.674129, 13.86765}, offset, 0.46},
         {KindOverASum::Line,
          {9.06251, -5.666888},
          {.velocity = 14.9461,
           .acceleration = 1185.878,
           .jerk = 11283.53,
           .system = Acs,
           .buffer = Aborts,
           .relative = true},
          0.585}},
        {"a direct move over a line and a direct move (3.29 times axis 0's jerk)",
         {{159.1601, 1447.433, 1447.433, 8501.38}, {246.4255, 1894.862, 1894.862, 7830.941}},
         {1000, 5000},
         {KindOverASum::Line,
          {27.57175, 70.89106},
          {.velocity = 44.2401, .acceleration = 349.8278, .jerk = 3489.054, .system = Acs},
          0.01},
         {KindOverASum::Direct, {-5.908618, -10.05358}, offset, 0.396},
         {KindOverASum::Direct, {-6.408137, -3.390962}, aborting, 0.524}},
        {"a direct move over an arc and a direct move (1.36)",
         {{115.9282, 846.5307, 846.5307, 12433.83}, {113.339, 593.4126, 593.4126, 10706.73}},
         {400, 5000},
         {KindOverASum::Arc,
          {12.963, 6.046475},
          {.velocity = 11.48288, .acceleration = 338.161, .jerk = 1906.963, .system = Acs},
          0.01,
          {6.633116, 2.698191},
          2},
         {KindOverASum::Direct, {-17.9177, 7.148627}, offset, 1.2},
         {KindOverASum::Direct, {-6.388717, -0.03609428}, aborting, 1.557}},
        {"a direct move over an arc and a direct move on tight axes (2.22)",
         {{100.1, 2002, 2002, 5000}, {105, 2020, 2000, 5000}},
         {2000, 5000},
         {KindOverASum::Arc,
          {-12.65461, 6.288676},
          {.velocity = 58.46549, .acceleration = 1111.092, .jerk = 3890.906, .system = Acs},
          0.01,
          {-14.90816, -14.12279},
          1},
         {KindOverASum::Direct, {18.05069, -15.9357}, offset, 1.287},
         {KindOverASum::Direct, {-2.54622, 6.714001}, aborting, 1.873}},
        {"an arc over a line and a direct move (1.18)",
         {{100, 2020, 2000, 20000}, {101, 2000, 2000, 20000}},
         {2000, 20000},
         {KindOverASum::Line,
          {-31.65034, 39.14124},
          {.velocity = 27.15608, .acceleration = 1883.879, .jerk = 16229.86, .system = Acs},
          0.01},
         {KindOverASum::Direct, {-11.67469, -17.90526}, offset, 0.829},
         {KindOverASum::Arc,
          {-14.46658, 10.50209},
          {.velocity = 86.61676,
           .acceleration = 754.4785,
           .jerk = 16911.41,
           .system = Acs,
           .buffer = Aborts,
           .relative = true},
          1.17,
          {-8.209884, 3.905796},
          1}},
        {"an arc over an arc and a line (1.16)",
         {{100, 2002, 2002, 5250}, {100.1, 2000, 2000, 5050}},
         {2000, 5000},
         {KindOverASum::Arc,
          {0.2528299, 0.4624442},
          {.velocity = 45.16201, .acceleration = 1594.473, .jerk = 2282.516, .system = Acs},
          0.01,
          {-1.035221, 0.8663179},
          1},
         {KindOverASum::Line,
          {4.357985, -0.4731612},
          {.velocity = 68.97273,
           .acceleration = 1026.058,
           .jerk = 3024.16,
           .system = Acs,
           .superimposed = true,
           .relative = true},
          0.296},
         {KindOverASum::Arc,
          {-0.3774044, 10.67508},
          {.velocity = 29.32552,
           .acceleration = 1878.569,
           .jerk = 4992.138,
           .system = Acs,
           .buffer = Aborts,
           .relative = true},
          0.372,
          {-0.6429586, 5.321482},
          2}},
        {"a line over an arc and a superimposed arc alone, round for 6.6 s",
         {{104.5586, 869.8937, 869.8937, 5408.437}, {182.2999, 577.1931, 597.793, 10349.49}},
         {400, 5000},
         {KindOverASum::Arc,
          {1.871837, -0.9307845},
          {.velocity = 97.69275, .acceleration = 254.0484, .jerk = 2046.389, .system = Acs},
          0.01,
          {-0.01684074, -2.381422},
          1},
         {KindOverASum::Arc,
          {-0.6987217, 2.229039},
          {.velocity = 26.5041,
           .acceleration = 242.1031,
           .jerk = 4113.982,
           .system = Acs,
           .superimposed = true,
           .relative = true},
          0.423,
          {-0.7616683, 0.9852761},
          1},
         {KindOverASum::Line,
          {-1.879687, -2.322776},
          {.velocity = 42.09691,
           .acceleration = 337.3369,
           .jerk = 4401.682,
           .system = Acs,
           .buffer = Aborts,
           .relative = true},
          0.792},
         1.0},
        {"a direct move over a line and a direct move, round for 13.4 s",
         {{100.1, 400, 420, 8956.605}, {100, 420, 404, 8956.605}, {100, 400, 400, 8867.926}},
         {400, 0},
         {KindOverASum::Line,
          {29.18537, 71.27436, 34.11681},
          {.velocity = 36.32025, .acceleration = 215.5942, .jerk = 5790.063, .system = Acs},
          0.01},
         {KindOverASum::Direct, {-15.97535, 2.571474, -11.54264}, offset, 0.138},
         {KindOverASum::Direct, {5.235402, -2.508899, 4.958741}, aborting, 0.552},
         1.0},
        // The sum runs faster than axis 1 bears in some direction of the plane, but not in its own: taking back what
        // still speeds it up keeps its jerk limit.
        {"a line over an arc and a direct move beyond the velocity that the plane bears",
         {{140.3315, 558.2384, 558.2384, 69932.89}, {103.829, 705.2476, 705.2476, 75788.29}},
         {400, 50000},
         {KindOverASum::Arc,
          {4.998725, 6.844843},
          {.velocity = 38.17107, .acceleration = 177.4651, .jerk = 31634.96, .system = Acs},
          0.01,
          {1.406273, 4.220694},
          1},
         {KindOverASum::Direct, {9.196317, -15.4696}, offset, 0.475},
         {KindOverASum::Line,
          {5.205554, 6.08525},
          {.velocity = 81.00475,
           .acceleration = 194.4837,
           .jerk = 44131.13,
           .system = Acs,
           .buffer = Aborts,
           .relative = true},
          0.658}},
    };
    for (const AbortOverASum& sum : cases) {
        SCOPED_TRACE(sum.what);
        GroupModel model(5.0, axesOf(sum.axes, sum.group[0], sum.group[1]));
        addMoveOverASum(model, "main", sum.main);
        addMoveOverASum(model, "offset", sum.offset);
        addMoveOverASum(model, "aborting", sum.aborting);
        const GroupLog log = model.run();
        EXPECT_TRUE(keepsEveryAxis(log, sum.axes));
        const size_t tookOver = static_cast<size_t>(std::lround(sum.aborting.at / log.step)) + 1;
        EXPECT_TRUE(arrives(log, "aborting", sumOf(log.position(tookOver), sum.aborting.target)));
        EXPECT_LE(static_cast<double>(log.doneAt("aborting") - tookOver) * log.step, sum.doneWithin);
    }
}

}  // namespace
}  // namespace qor::test
