// The superimposed channel.
#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

constexpr How kOffset = {.velocity = 20, .superimposed = true};

How offsetIn(int system, int buffer = Queues, bool relative = false) {
    return {.velocity = 20, .system = system, .buffer = buffer, .superimposed = true, .relative = relative};
}

// The product frame is turned by a quarter, so that x in PCS is y of the axes.
GroupLog runInTurnedFrame(int system, double mainTime, double offsetTime) {
    GroupModel model(1.8, {.axes = 3});
    model.setPosition("frame", 1, {0, 0, -std::acos(0.0)}, Pcs);
    model.line("main", model.from(mainTime), {20, 0, system == Pcs ? -std::acos(0.0) : 0}, {.system = system});
    model.line("offset", model.from(offsetTime), {-3, -8, 0}, offsetIn(system));
    return model.run();
}

TEST(GroupSuperimposed, TheMotionIsTheSumWhicheverEndsFirst) {
    constexpr double kNot = 9;
    for (const int system : {Acs, Mcs, Pcs}) {
        const GroupLog main = runInTurnedFrame(system, 0.01, kNot);
        for (const double time : {0.01, 0.129, 0.131, 0.133, 0.135, 0.3, 0.659, 0.660, 0.661, 0.662, 0.663, 1.0}) {
            SCOPED_TRACE(testing::Message() << system << ' ' << time);
            const GroupLog offset = runInTurnedFrame(system, kNot, time);
            const GroupLog both = runInTurnedFrame(system, 0.01, time);
            EXPECT_TRUE(runsSmoothly(both, 400));
            EXPECT_TRUE(arrives(offset, "offset", system == Pcs ? Row{8, -3, 0} : Row{-3, -8, 0}));
            for (size_t k = 0; k < both.size(); ++k) {
                const Row sum = {main.position(k)[0] + offset.position(k)[0],
                                 main.position(k)[1] + offset.position(k)[1], 0};
                ASSERT_TRUE(isAt(both.position(k), sum, 1e-9)) << k;
                ASSERT_TRUE(isAt(both.array("group:1", k), sum, 1e-9)) << k;
            }
            EXPECT_EQ(both.groupState().back(), system == Pcs ? GroupMoving : GroupStandby);
        }
    }
}

TEST(GroupSuperimposed, AnOffsetIsKeptThroughABlendButNotThroughRest) {
    GroupModel model(3.5);
    model.line("first", 1, {40, 0});
    model.line("second", 1, {40, 40}, {.buffer = BlendsLow, .transition = CornerDistance, .parameter = 8});
    model.line("third", 1, {0, 40});
    model.line("offset", 1, {0, -1}, kOffset);
    model.line("absolute", 1, {-2, -2}, kOffset);
    model.line("relative", 1, {0, -1}, offsetIn(Mcs, Queues, true));
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log, 600));
    EXPECT_TRUE(arrives(log, "second", {38, 37}));
    EXPECT_TRUE(arrives(log, "third", {0, 40}));
}

TEST(GroupSuperimposed, AnAbortingOneTakesOverFromTheRunningOffset) {
    for (const bool relative : {false, true}) {
        GroupModel model(2.0);
        model.line("old", 1, {30, 0}, kOffset);
        model.line("new", model.from(0.5), {0, 5}, offsetIn(Mcs, Aborts, relative));
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log));
        EXPECT_TRUE(failsWith(log, "old", -722));
        EXPECT_TRUE(arrives(log, "new", {relative ? log.position(501)[0] : 0, 5}));
    }
}

TEST(GroupSuperimposed, ABrakingHaltLeavesAnotherBlocksNoticeAlone) {
    GroupModel model(2.0);
    model.line("main", 1, {90, 0});
    model.line("old", model.from(0.55), {0, 30}, kOffset);
    model.line("new", model.from(0.7), {0, 1}, offsetIn(Mcs, Aborts));
    model.groupHalt("halt", model.from(0.5), 50);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "old", -722));
    EXPECT_NEAR(log.end()[1], 1, 1e-9);
}

TEST(GroupSuperimposed, AnAbortingMainMoveEndsItAndReachesItsOwnTarget) {
    for (const double time : {0.001, 0.3}) {
        GroupModel model(2.0);
        model.line("offset", 1, {30, 0}, offsetIn(Acs));
        model.line("main", model.from(time), {0, 5}, {.buffer = Aborts});
        const GroupLog log = model.run();
        EXPECT_TRUE(runsSmoothly(log, 400));
        EXPECT_TRUE(failsWith(log, "offset", -722));
        EXPECT_TRUE(arrives(log, "main", {0, 5}));
    }
}

TEST(GroupSuperimposed, AStopBrakesItAlsoWhenItRunsAlone) {
    GroupModel model(1.0);
    model.line("offset", 1, {30, 0}, offsetIn(Acs));
    model.groupStop("stop", model.from(0.5), 100);
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "offset", -722));
    EXPECT_NEAR(static_cast<double>(log.doneAt("stop")), 701.5, 0.5);
    EXPECT_EQ(log.doneAt("stop"), restStep(log, 500));
}

TEST(GroupSuperimposed, ItOutlastsARefusalAndTheEndOfAHaltOnTheMainChannel) {
    GroupModel refused(1.0);
    refused.arc("main", 1, {AboutCentre, {0, 1}, {0, 5}});
    refused.line("offset", 1, {5, 0}, kOffset);
    const GroupLog first = refused.run();
    EXPECT_TRUE(failsWith(first, "main", -702));
    EXPECT_TRUE(arrives(first, "offset", {5, 0}));

    GroupModel halted(2.0);
    halted.direct("main", 1, {500, 0});
    halted.groupHalt("halt", halted.from(0.02));
    halted.line("offset", halted.from(0.03), {0, 20}, offsetIn(Acs));
    const GroupLog second = halted.run();
    EXPECT_TRUE(arrives(second, "offset", {second.end()[0], 20}));
}

TEST(GroupSuperimposed, TwoCoordinateSystemsDoNotMix) {
    GroupModel model(2.5);
    model.line("main", 1, {20, 0});
    model.line("misfit", model.from(0.1), {0, 5}, offsetIn(Pcs));
    model.line("offset", model.from(1.0), {0, 20}, kOffset);
    model.line("other", model.from(1.1), {0, 0}, {.system = Acs});
    model.direct("direct", model.from(1.2), {0, 0});
    const GroupLog log = model.run();
    EXPECT_TRUE(runsSmoothly(log));
    EXPECT_TRUE(failsWith(log, "misfit", -720));
    EXPECT_TRUE(arrives(log, "main", {20, 0}));
    EXPECT_TRUE(failsWith(log, "other", -716));
    EXPECT_TRUE(failsWith(log, "direct", -716));
    EXPECT_TRUE(arrives(log, "offset", {20, 20}));
}

// The first attempt, as the follower, meets the offset; the second one, as the current command, no longer does.
TEST(GroupSuperimposed, ARelativeFollowerThatStartsAtTheSecondAttemptAddsItsWayOnce) {
    GroupModel model(1.0);
    model.line("main", model.from(0.002), {5, 0});
    model.line("follower", model.from(0.002), {2, 2}, {.system = Acs, .relative = true});
    model.line("offset", 1, {0, 5}, {.superimposed = true});
    const GroupLog log = model.run();
    EXPECT_EQ(log.timesPrinted("start main"), 2U);
    EXPECT_TRUE(arrives(log, "follower", {7, 7}));
}

}  // namespace
}  // namespace qor::test
