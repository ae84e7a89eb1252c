// A master that another command takes over while a coupling follows it. Whichever block runs first, the slave stays
// on its coupling's law, applied to the master's positions as the axes put them out, and within its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "tests/MC_MULTI/rig.hpp"

namespace qor::test {
namespace {

constexpr double kStop = 2;
constexpr double kJerk = 8000;  // of both axes
constexpr double kRamp = 350;   // of the master's own motion
constexpr double kJudgedFrom = 0.45;

const Params kLimits = {{"MaxJerk", kJerk}, {"MaxVelocityAppl", 150}, {"MaxVelocitySystem", 300}};

size_t stepAt(double time) {
    return static_cast<size_t>(std::lround(time / kStep));
}

Params atVelocity(double velocity, double ramp = kRamp, double jerk = kJerk) {
    return {{"Velocity", velocity}, {"Acceleration", ramp}, {"Deceleration", ramp},
            {"Jerk", jerk},         {"Direction", 1},       {"BufferMode", 1}};
}

// Each adds its blocks after `master`, the reference of the master, and returns the master's reference at its end.

// How the master moves when it is taken over.
struct Moment {
    const char* name;
    std::function<std::string(Model&, const std::string& master)> drive;
    double takeOver;
};

const Moment kMoments[] = {
    {"cruising",
     [](Model& m, const std::string& master) {
         return m.add("runs", "MCK_MoveVelocity", {master, 1}, atVelocity(20));
     },
     0.6},
    {"accelerating",
     [](Model& m, const std::string& master) {
         const std::string runs = m.add("runs", "MCK_MoveVelocity", {master, 1}, atVelocity(20));
         return m.add("faster", "MCK_MoveVelocity", {runs, m.from(0.5)}, atVelocity(80));
     },
     0.58},
    {"braking",
     [](Model& m, const std::string& master) {
         const std::string runs = m.add("runs", "MCK_MoveVelocity", {master, 1}, atVelocity(60));
         return m.add("slower", "MCK_MoveVelocity", {runs, m.from(0.5)}, atVelocity(10));
     },
     0.58},
};

struct Taker {
    const char* name;
    const char* type;
    Params params;
    double extraJerk = 0;  // its motion adds to the master's own
    bool limitsJerk = true;
    // For a taker of more than one block: it adds them behind `master` and returns the master's reference at its end.
    // Its block "take" shows its end on `endPort`.
    std::function<std::string(Model&, const std::string& master, const std::string& execute)> take = {};
    int endPort = 1;
    int deviationPort = 0;  // of a coupling whose end is its InSync: from then on its slave is on its line
};

const Taker kTakers[] = {
    {"move",
     "MCK_MoveAbsolute",
     {{"Position", 60},
      {"Velocity", 80},
      {"Acceleration", 400},
      {"Deceleration", 400},
      {"Jerk", kJerk},
      {"BufferMode", 1},
      {"Direction", 0}}},
    {"velocity", "MCK_MoveVelocity", atVelocity(40, 400)},
    {"halt", "MCK_Halt", {{"Deceleration", 400}, {"Jerk", kJerk}}},
    {"stop", "MCK_Stop", {{"Deceleration", 400}, {"Jerk", kJerk}}},
    {"superimposed",
     "MCK_MoveSuperimposed",
     {{"Distance", 10}, {"VelocityDiff", 30}, {"Acceleration", 80}, {"Deceleration", 80}, {"Jerk", 2000}},
     2000},
};

// The law is slave = slope * master + a constant, from `lawFrom` on.
struct Follower {
    const char* name;
    std::function<std::string(Model&, const std::string& master, const std::string& slave)> couple;
    double slope;
    double lawFrom = kJudgedFrom;
    double extraJerk = 0;
};

// How the gears catch up with their masters.
const Params kCatchUp = {{"Acceleration", 400}, {"Deceleration", 400}, {"Jerk", kJerk}};

std::string addGear(Model& m, const std::string& master, const std::string& slave) {
    m.add("follower", "MCK_GearIn", {master, slave, 1}, with(gearIn(kCatchUp).settings, {{"RatioDenominator", 1}}));
    return "follower:0";
}

const Follower kFollowers[] = {
    {"gear", addGear, 1},
    {"gear in position",
     [](Model& m, const std::string& master, const std::string& slave) {
         const Params syncPoint = {{"MasterSyncPosition", 2}, {"SlaveSyncPosition", 1}};
         m.add("follower", "MCK_GearInPos", {master, slave, 1}, with(gearInPos(kCatchUp).settings, syncPoint));
         return std::string("follower:0");
     },
     0.5, 0.5},
    {"cam",
     [](Model& m, const std::string& master, const std::string& slave) {
         m.add("table", "MCK_CamTableSelect", {master, slave, 1}, camTable());
         m.add("follower", "MCK_CamIn", {"table:0", "table:1", "table:6", 1}, camIn().settings);
         return std::string("follower:0");
     },
     0.5},
    // The phase is under way when the master is taken over; the law holds again once it rests.
    {"phasing",
     [](Model& m, const std::string& master, const std::string& slave) {
         const std::string geared = addGear(m, master, slave);
         m.add("phase", "MCK_PhasingRelative", {geared, "follower:1", m.from(0.3)},
               {{"PhaseShift", 2},
                {"Velocity", 5},
                {"Acceleration", 15},
                {"Deceleration", 15},
                {"Jerk", 1000},
                {"BufferMode", 1}});
         return std::string("phase:0");
     },
     1, 1.2, 1000},
};

enum class Order {
    TakerAfterFollower,   // the follower has read the master before the take-over
    TakerBeforeFollower,  // the follower reads the master as taken over
    FollowerFirst,        // the follower reads the master before any of its commands has run
};

struct Case {
    const Follower& follower;
    const Taker& taker;
    const Moment& moment;
    Order order;
};

Model modelOf(const Case& c) {
    Model m(kStop);
    std::string master = addAxis(m, "master", kLimits);
    const std::string slave = addAxis(m, "slave", kLimits);
    const auto takeOver = [&](const std::string& from) {
        const std::string execute = m.from(c.moment.takeOver);
        return c.taker.take ? c.taker.take(m, from, execute)
                            : m.add("take", c.taker.type, {from, execute}, c.taker.params);
    };
    if (c.order != Order::FollowerFirst)
        master = c.moment.drive(m, master);
    if (c.order == Order::TakerBeforeFollower)
        master = takeOver(master);
    master = c.follower.couple(m, master, slave);
    if (c.order == Order::FollowerFirst)
        master = c.moment.drive(m, master);
    if (c.order != Order::TakerBeforeFollower)
        takeOver(master);
    return m;
}

// The largest change of slave - slope * master from `from` on.
double lawDeviation(const Motion& master, const Motion& slave, double slope, size_t from) {
    const double offset = slave.position[from] - slope * master.position[from];
    double largest = 0;
    for (size_t k = from; k < slave.position.size(); ++k)
        largest = std::max(largest, std::abs(slave.position[k] - slope * master.position[k] - offset));
    return largest;
}

void judge(const Case& c) {
    const Log log = modelOf(c).runOrFail();
    const Motion master = motionOf(log, "master");
    const Motion slave = motionOf(log, "slave");
    const Bounds limits = {.velocity = 150,
                           .acceleration = 500,
                           .jerk = c.taker.limitsJerk ? kJerk + c.taker.extraJerk + c.follower.extraJerk : 0,
                           .positionSlack = 1,
                           .begin = stepAt(kJudgedFrom)};
    EXPECT_TRUE(isSound(master, limits)) << "the master";
    EXPECT_TRUE(isSound(slave, limits)) << "the slave";
    EXPECT_LE(lawDeviation(master, slave, c.follower.slope, stepAt(c.follower.lawFrom)), 1e-10)
        << "the slave has left its law";
    EXPECT_EQ(slave.state.back(), Synchronized) << "the coupling has ended";
    const size_t end = firstSet(log.output("take", c.taker.endPort));
    EXPECT_NE(end, kNever) << "the take-over never came to its end";
    if (c.taker.deviationPort > 0 && end != kNever) {
        const Column& deviation = log.output("take", c.taker.deviationPort);
        for (size_t k = end; k < deviation.size(); ++k)
            ASSERT_LT(std::abs(deviation[k]), 1e-8)
                << "the master is off the line of the coupling that took it at " << k;
    }
}

constexpr Order kOrders[] = {Order::TakerAfterFollower, Order::TakerBeforeFollower, Order::FollowerFirst};

void judgeEvery(std::span<const Taker> takers, std::span<const Moment> moments,
                std::span<const Follower> followers = kFollowers) {
    for (const Follower& follower : followers)
        for (const Taker& taker : takers)
            for (const Moment& moment : moments)
                for (const Order order : kOrders) {
                    SCOPED_TRACE(testing::Message() << follower.name << ", " << taker.name << " while " << moment.name
                                                    << ", order " << static_cast<int>(order));
                    judge({follower, taker, moment, order});
                }
}

TEST(TakeOverTable, ASlaveKeepsItsLawWhenItsMasterIsTakenOverInAnyOrder) {
    judgeEvery(kTakers, kMoments);
}

// A command queued behind the master's move, which hands the master on to it when it arrives.
const Moment kArriving = {"arriving",
                          [](Model& m, const std::string& master) {
                              return m.add("runs", "MCK_MoveAbsolute", {master, 1},
                                           {{"Position", 15},
                                            {"Velocity", 40},
                                            {"Acceleration", kRamp},
                                            {"Deceleration", kRamp},
                                            {"Jerk", kJerk},
                                            {"BufferMode", 1},
                                            {"Direction", 0}});
                          },
                          0.3};

const Taker kQueued[] = {
    {"buffered velocity", "MCK_MoveVelocity", with(atVelocity(30, 400), {{"BufferMode", 2}})},
    {"blended velocity", "MCK_MoveVelocity", with(atVelocity(30, 400), {{"BufferMode", 6}})},
};

TEST(TakeOverTable, ASlaveKeepsItsLawWhenItsMasterIsHandedOnInAnyOrder) {
    judgeEvery(kQueued, std::span(&kArriving, 1));
}

// Commands whose motion does not go on from every moment of the master's without a jump of their own.
const Taker kFromCruise[] = {
    {"acceleration profile",
     "MCK_AccelerationProfile",
     {{"ProfileAlgorithm", 2},
      {"IntervalCount", 2},
      {"TimeScale", 1},
      {"ArgumentScale", 1},
      {"Offset", 0},
      {"BufferMode", 1},
      {"times", Row{0, 0.4}},
      {"values", Row{0, 100, 0}}}},
    {"torque", "MCK_TorqueControl", torqueControl(kJerk), 0,
     false},  // its band around the torque's demand bends the velocity within a step
};

TEST(TakeOverTable, ASlaveKeepsItsLawWhenAProfileOrATorqueTakesItsMaster) {
    judgeEvery(kFromCruise, std::span(kMoments).first(1));
}

// Takers that are not single-axis commands. Each plans from the slot that the follower may have read already.

// Another axis runs at `speed`; the coupling takes the master from whatever moves it, as its slave.
std::string leaderAt(Model& m, double speed) {
    return m.add("leads", "MCK_MoveVelocity", {addAxis(m, "leader", kLimits), 1}, atVelocity(speed));
}

// One that catches up with the leader, and one that runs at the master's speed from the start.
template <int kSpeed>
std::string gearTheMaster(Model& m, const std::string& master, const std::string& execute) {
    m.add("take", "MCK_GearIn", {leaderAt(m, kSpeed), master, execute},
          with(gearIn(kCatchUp).settings, {{"RatioDenominator", 1}}));
    return "take:1";
}

// Half the leader's way, from where both stand, ramped in to the cruising master's speed.
std::string camTheMaster(Model& m, const std::string& master, const std::string& execute) {
    m.add("takeTable", "MCK_CamTableSelect", {leaderAt(m, 40), master, 1}, camTable());
    m.add("take", "MCK_CamIn", {"takeTable:0", "takeTable:1", "takeTable:6", execute},
          camIn({{"StartMode", 3}}).settings);
    return "take:1";
}

std::string combineTheMaster(Model& m, const std::string& master, const std::string& execute) {
    const std::string leads = leaderAt(m, 10);
    m.add("take", "MCK_CombineAxes", {leads, leads, master, execute},
          combineAxes({{"GearRatioDenominatorM1", 1}, {"GearRatioNumeratorM2", 1}}).settings);
    return "take:2";
}

const Taker kOtherTakers[] = {
    {"track",
     "QM_Track",
     {},
     0,
     true,
     [](Model& m, const std::string& master, const std::string& execute) {
         return m.add(
             "take", "QM_Track", {master, 40, 0, execute},
             {{"Velocity", 0}, {"Acceleration", 400}, {"Deceleration", 400}, {"Jerk", kJerk}, {"HistoryLength", 0}});
     }},
    {"catching gear", "MCK_GearIn", {}, 0, true, gearTheMaster<30>, 2},
    {"gear in step", "MCK_GearIn", {}, 0, true, gearTheMaster<20>, 2},
    {"cam", "MCK_CamIn", {}, 0, true, camTheMaster, 2},
};

// The master is itself the slave of a gear when another coupling takes it over.
const Moment kGeared = {
    "geared",
    [](Model& m, const std::string& master) {
        const std::string first = addAxis(m, "firstLeader", kLimits);
        const std::string leads = m.add("firstLeads", "MCK_MoveVelocity", {first, 1}, atVelocity(15));
        m.add("geared", "MCK_GearIn", {leads, master, 1}, with(gearIn(kCatchUp).settings, {{"RatioDenominator", 1}}));
        return std::string("geared:1");
    },
    0.6};

// It brings the master onto a line behind the leader: by a move to its sync point and a correction from a cruise, or
// by a chase from where the master speeds up or brakes.
std::string gearInPositionTheMaster(Model& m, const std::string& master, const std::string& execute) {
    m.add("take", "MCK_GearInPos", {leaderAt(m, 30), master, execute},
          with(gearInPos(kCatchUp).settings,
               {{"RatioDenominator", 1}, {"MasterSyncPosition", 50}, {"SlaveSyncPosition", 45}, {"Velocity", 60}}));
    return "take:1";
}

constexpr int kInSyncPort = 3;
constexpr int kDeviationPort = 9;
const Taker kGearInPosition = {"gear in position", "MCK_GearInPos", {}, 0, true, gearInPositionTheMaster,
                               kInSyncPort,        kDeviationPort};

TEST(TakeOverTable, ASlaveKeepsItsLawWhenAGearInPositionTakesItsMasterInAnyOrder) {
    judgeEvery(std::span(&kGearInPosition, 1), kMoments);
    judgeEvery(std::span(&kGearInPosition, 1), std::span(&kGeared, 1));
}

// Its ramp-in is held to no jerk, and it closes on a master far ahead of its law too slowly for the table's time.
const Taker kCombination = {"combination", "MCK_CombineAxes", {}, 0, false, combineTheMaster, 3};

TEST(TakeOverTable, ASlaveKeepsItsLawWhenATrackOrAnotherCouplingTakesItsMasterInAnyOrder) {
    judgeEvery(kOtherTakers, kMoments);
    judgeEvery(std::span(kOtherTakers).subspan(1), std::span(&kGeared, 1));
    judgeEvery(std::span(&kCombination, 1), std::span(kMoments).first(2));
}

// A group of `master` and `other`, enabled; its reference comes out of the block "enable", and that of the master out
// of "member:1".
std::string addGroup(Model& m, const std::string& master, const std::string& other) {
    m.add("group", "QM_AxesGroup", {},
          {{"nCoords", 2},
           {"nAxes", 2},
           {"nLinear", 2},
           {"groupMaxVelocity", 100},
           {"groupMaxAcceleration", 400},
           {"groupMaxJerk", kJerk}});
    m.add("member", "MC_AddAxisToGroup", {"group:0", master, 1, 0});
    m.add("otherMember", "MC_AddAxisToGroup", {"member:0", other, 1, 1});
    return m.add("enable", "MC_GroupEnable", {"otherMember:0", 1});
}

// The group takes its axes at rest, for a line or for a superimposed line alone; one of them is the master.
template <int kSuperimposed>
std::string groupTheMaster(Model& m, const std::string& master, const std::string& execute) {
    const std::string enabled = addGroup(m, master, addAxis(m, "other", kLimits));
    m.add("take", "MCK_MoveLinearAbsolute", {enabled, execute},
          {{"Velocity", 0},
           {"Acceleration", 0},
           {"Jerk", 0},
           {"CoordSystem", 2},
           {"BufferMode", 1},
           {"TransitionMode", 0},
           {"TransitionParameter", 0},
           {"Superimposed", kSuperimposed},
           {"Position", Row{60, 30}}});
    return "member:1";
}

// The same group, run before all of its axes: it writes their slots before they shift.
template <int kSuperimposed>
std::string groupAheadOfItsAxes(Model& m, const std::string& master, const std::string& execute) {
    const std::string reference = groupTheMaster<kSuperimposed>(m, master, execute);
    const auto group = std::ranges::find(m.blocks, std::string("group"), &Model::Block::name);
    std::rotate(m.blocks.begin(), group, std::next(group));
    return reference;
}

const Taker kGroups[] = {
    {"group", "QM_AxesGroup", {}, 0, true, groupTheMaster<0>},
    {"group ahead of its axes", "QM_AxesGroup", {}, 0, true, groupAheadOfItsAxes<0>},
    {"superimposed group line", "QM_AxesGroup", {}, 0, true, groupTheMaster<1>},
    {"superimposed group line ahead of its axes", "QM_AxesGroup", {}, 0, true, groupAheadOfItsAxes<1>},
};

const Moment kResting = {"resting", [](Model&, const std::string& master) { return master; }, 0.6};

TEST(TakeOverTable, ASlaveKeepsItsLawWhenAGroupTakesItsMasterInAnyOrder) {
    judgeEvery(kGroups, std::span(&kResting, 1), std::span(kFollowers).first(1));
}

// A group in motion on a line, its first axis the master of a gear, replanned by a command or a stop that displaces
// the line; the gear's slave stays on its law whether it has read the master before the group replans or after.
const Params kLine = {{"Velocity", 40},           {"Acceleration", 400}, {"Jerk", kJerk},
                      {"CoordSystem", 2},         {"BufferMode", 1},     {"TransitionMode", 0},
                      {"TransitionParameter", 0}, {"Superimposed", 0},   {"Position", Row{0, 0}}};

struct GroupReplan {
    const char* name;
    // Adds the block "take" behind `group`, executed by `execute`.
    std::function<void(Model&, const std::string& group, const std::string& execute)> take;
};

const GroupReplan kGroupReplans[] = {
    {"Aborting line",
     [](Model& m, const std::string& group, const std::string& execute) {
         m.add("take", "MCK_MoveLinearAbsolute", {group, execute},
               with(kLine, {{"Velocity", 60}, {"Position", Row{10, 40}}}));
     }},
    {"halt",
     [](Model& m, const std::string& group, const std::string& execute) {
         m.add("take", "MCK_GroupHalt", {group, execute}, {{"Deceleration", 400}, {"Jerk", kJerk}});
     }},
    {"stop",
     [](Model& m, const std::string& group, const std::string& execute) {
         m.add("take", "MCK_GroupStop", {group, execute}, {{"Deceleration", 400}, {"Jerk", kJerk}});
     }},
};

// Queued behind the line, it takes over where the line slows down to its end, the line running out beneath it.
const GroupReplan kGroupHandOver = {
    "hand-over", [](Model& m, const std::string& group, const std::string& execute) {
        m.add(
            "take", "MCK_MoveLinearAbsolute", {group, execute},
            with(kLine,
                 {{"BufferMode", 4}, {"TransitionMode", 1}, {"TransitionParameter", 0.5}, {"Position", Row{10, 40}}}));
    }};

// The line starts at 0.5 and reaches its cruise at 0.65; it brakes from 1.34 to its end at 1.49.
const double kGroupMoments[] = {0.58, 1.0, 1.42};
constexpr double kGroupStop = 3;

enum class GroupOrder {
    GearFirst,           // the gear has read the master before the group replans
    GroupFirst,          // the gear reads the master as replanned
    GroupAheadOfItsAxes  // the group writes the slots before its axes shift them
};

// Chained, a lower gear that runs first puts an axis "last" 1:1 on the slave.
Model groupReplanModel(const GroupReplan& replan, double moment, GroupOrder order, bool chained) {
    Model m(kGroupStop);
    const std::string master = addAxis(m, "master", kLimits);
    const std::string other = addAxis(m, "other", kLimits);
    const std::string slave = addAxis(m, "slave", kLimits);
    if (chained)
        m.add("lower", "MCK_GearIn", {slave, addAxis(m, "last", kLimits), 1},
              with(gearIn(kCatchUp).settings, {{"RatioDenominator", 1}}));
    if (order == GroupOrder::GearFirst)
        addGear(m, master, slave);
    const std::string enabled = addGroup(m, master, other);
    const std::string line =
        m.add("line", "MCK_MoveLinearAbsolute", {enabled, m.from(0.5)}, with(kLine, {{"Position", Row{30, 15}}}));
    replan.take(m, line, m.from(moment));
    if (order != GroupOrder::GearFirst)
        addGear(m, "member:1", slave);
    if (order == GroupOrder::GroupAheadOfItsAxes) {
        const auto group = std::ranges::find(m.blocks, std::string("group"), &Model::Block::name);
        std::rotate(m.blocks.begin(), group, std::next(group));
    }
    return m;
}

// Judged from the positions alone: the slave on the gear's law and within its limits and jerk, and so is the last
// axis of a chain, also where the group gives the slot 2 that the gear reads only after the gear has run: after the
// gear, or ahead of its axes.
void judgeGroupReplans(std::span<const GroupReplan> replans, std::span<const double> moments, bool chained = false) {
    constexpr GroupOrder kGroupOrders[] = {GroupOrder::GroupFirst, GroupOrder::GearFirst,
                                           GroupOrder::GroupAheadOfItsAxes};
    for (const GroupReplan& replan : replans)
        for (const double moment : moments)
            for (const GroupOrder order : kGroupOrders) {
                SCOPED_TRACE(testing::Message() << replan.name << " at " << moment << ", order "
                                                << static_cast<int>(order) << (chained ? ", chained" : ""));
                const Log log = groupReplanModel(replan, moment, order, chained).runOrFail();
                const Motion master = motionOf(log, "master");
                const Motion slave = motionOf(log, "slave");
                const Bounds limits = {
                    .velocity = 150, .acceleration = 500, .jerk = kJerk, .positionSlack = 1, .begin = 0};
                EXPECT_TRUE(isSound(master, limits)) << "the master";
                EXPECT_TRUE(isSound(slave, limits)) << "the slave";
                EXPECT_LE(lawDeviation(master, slave, 1, 0), 1e-10) << "the slave has left its law";
                EXPECT_EQ(slave.state.back(), Synchronized) << "the coupling has ended";
                EXPECT_NE(firstSet(log.output("take", 1)), kNever) << "the replan never came to its end";
                if (chained) {
                    const Motion last = motionOf(log, "last");
                    EXPECT_TRUE(isSound(last, limits)) << "the last axis";
                    EXPECT_LE(lawDeviation(slave, last, 1, 0), 1e-10) << "the last axis has left its law";
                }
            }
}

TEST(TakeOverTable, ASlaveKeepsItsLawWhenTheGroupOfItsMasterReplansInMotionInAnyOrder) {
    judgeGroupReplans(kGroupReplans, kGroupMoments);
    judgeGroupReplans(std::span(&kGroupHandOver, 1), std::span(kGroupMoments).first(1));
    judgeGroupReplans(kGroupReplans, kGroupMoments, true);
}

// A chain of three: an upper coupling puts the middle axis on the first, and a lower gear puts the last one 1:1 on the
// middle one. The first axis is replanned under way, before, between or after the two couplings, with a jerk. Where the
// lower gear runs first it reads the middle axis's slot 1 before the upper coupling writes it anew. That slot came from
// the first axis's slot 2 as the upper coupling read it in the step before: a forecast where the first axis's owner
// runs after it, or a slot that a take-over replanned. The upper coupling then writes it afresh first, from the first
// axis's slot 1, which a replan in this step keeps. The lower law holds throughout, also while a phase under the upper
// gear moves.
enum class ChainBlock { UpperCoupling, LowerGear, Replan };

// When the lower gear starts. One that starts in the step of the take-over has not read the middle axis in the step
// before, so the first axis's set-point that the upper coupling read then is held only by the upper coupling's
// rewrite for the lower one.
enum class LowerStart { AtOnce, WithTheTakeOver };

struct Chain {
    const Follower& upper;
    const Taker& taker;
    const Moment& moment;
    std::array<ChainBlock, 3> order;
    LowerStart lowerStart = LowerStart::AtOnce;
};

Model chainModel(const Chain& c) {
    Model m(kStop);
    const std::string first = addAxis(m, "first", kLimits);
    const std::string middle = addAxis(m, "middle", kLimits);
    const std::string last = addAxis(m, "last", kLimits);
    const std::string runs = c.moment.drive(m, first);
    const Params gear = with(gearIn(kCatchUp).settings, {{"RatioDenominator", 1}});
    const Value lowerExecute = c.lowerStart == LowerStart::AtOnce ? Value(1) : Value(m.from(c.moment.takeOver));
    for (const ChainBlock block : c.order) {
        switch (block) {
        case ChainBlock::LowerGear: m.add("lower", "MCK_GearIn", {middle, last, lowerExecute}, gear); break;
        case ChainBlock::UpperCoupling: c.upper.couple(m, runs, middle); break;
        case ChainBlock::Replan:
            const std::string execute = m.from(c.moment.takeOver);
            if (c.taker.take)
                c.taker.take(m, runs, execute);
            else
                m.add("take", c.taker.type, {runs, execute}, c.taker.params);
            break;
        }
    }
    return m;
}

void judgeChains(std::span<const Follower> uppers, std::span<const Taker> takers,
                 std::span<const Moment> moments = std::span(kMoments).first(1),
                 LowerStart lowerStart = LowerStart::AtOnce) {
    std::array order = {ChainBlock::UpperCoupling, ChainBlock::LowerGear, ChainBlock::Replan};
    do {
        for (const Follower& upper : uppers)
            for (const Taker& taker : takers)
                for (const Moment& moment : moments) {
                    SCOPED_TRACE(testing::Message() << upper.name << " in the middle, " << taker.name << " while "
                                                    << moment.name << ", order " << static_cast<int>(order[0])
                                                    << static_cast<int>(order[1]) << static_cast<int>(order[2])
                                                    << (lowerStart == LowerStart::AtOnce ? "" : ", lower gear late"));
                    const Log log = chainModel({upper, taker, moment, order, lowerStart}).runOrFail();
                    const Motion first = motionOf(log, "first"), middle = motionOf(log, "middle"),
                                 last = motionOf(log, "last");
                    const Bounds limits = {.velocity = 150,
                                           .acceleration = 500,
                                           .jerk = kJerk + taker.extraJerk + upper.extraJerk,
                                           .positionSlack = 1,
                                           .begin = stepAt(kJudgedFrom)};
                    EXPECT_TRUE(isSound(first, limits)) << "the first axis";
                    EXPECT_TRUE(isSound(middle, limits)) << "the middle axis";
                    EXPECT_LE(lawDeviation(first, middle, upper.slope, stepAt(upper.lawFrom)), 1e-10)
                        << "the middle axis";
                    // A late lower gear catches up with the middle axis first, which its law does not judge; the
                    // step in which the catch-up joins a middle axis that accelerates belongs to the catch-up too.
                    const bool late = lowerStart == LowerStart::WithTheTakeOver;
                    const size_t lowerLaw = late ? firstSet(log.output("lower", 2)) : stepAt(kJudgedFrom);
                    ASSERT_NE(lowerLaw, kNever) << "the lower gear never comes into gear";
                    Bounds lastLimits = limits;
                    lastLimits.begin = late ? lowerLaw + 2 : limits.begin;
                    EXPECT_TRUE(isSound(last, lastLimits)) << "the last axis";
                    EXPECT_LE(lawDeviation(middle, last, 1, lowerLaw), 1e-10) << "the last axis";
                    EXPECT_EQ(last.state.back(), Synchronized) << "the lower gear has ended";
                }
    } while (std::ranges::next_permutation(order).found);
}

// Half the first axis's way, as the two halves of two masters that are the same axis.
const Follower kCombinationInTheMiddle = {
    "combination",
    [](Model& m, const std::string& master, const std::string& slave) {
        m.add("follower", "MCK_CombineAxes", {master, master, slave, 1},
              combineAxes({{"GearRatioNumeratorM2", 1}, {"GearRatioDenominatorM2", 4}, {"GearRatioDenominatorM1", 4}})
                  .settings);
        return std::string("follower:0");
    },
    0.5};

TEST(TakeOverTable, AChainOfThreeKeepsItsLawsWhenItsFirstAxisIsReplannedWhereverTheReplanRuns) {
    judgeChains(kFollowers, kTakers, kMoments);
    judgeChains(std::span(&kCombinationInTheMiddle, 1), kTakers);
    judgeChains(kFollowers, kOtherTakers);
    // Beside a take-over, a phase in the middle speeds the middle axis up beyond what a gear may catch up with.
    judgeChains(std::span(kFollowers).first(3), kTakers, std::span(kMoments).first(1), LowerStart::WithTheTakeOver);
}

}  // namespace
}  // namespace qor::test
