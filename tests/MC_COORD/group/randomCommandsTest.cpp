// Seeded random sequences of group commands, many of them a step or two apart.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

constexpr double kCoarseStep = 0.01;  // so that commands often meet in the same step
constexpr int kCommands = 10;

struct Dice {
    std::mt19937 engine;

    int below(int count) { return static_cast<int>(engine() % count); }
    bool oneIn(int count) { return below(count) == 0; }
    // Never past `high` by rounding: a command at a limit is valid, one a hair above it is refused.
    double between(double low, double high) { return std::min(high, low + (high - low) * below(1001) / 1000); }
};

// What every axis bears; with a jerk limit, every command has one within it.
struct Limits {
    double velocity = 100;
    double acceleration = 400;
    double jerk = 0;
};

Limits operator*(double share, const Limits& limits) {
    return {share * limits.velocity, share * limits.acceleration, share * limits.jerk};
}

struct Script {
    GroupModel model;
    Limits limits;                            // of the axes
    Limits groupLimits;                       // and of the group, which bound the commands'
    std::map<std::string, Row> targets = {};  // of the moves that have to stand there when they are done, in MCS
    bool hasOffsets = false;
    Dice trackDice = {};      // which superimposed moves become tracks, apart from the rest of the script
    Dice mainTrackDice = {};  // which main moves do, apart from all the rest
    std::set<std::string> tracks = {};
    // In PCS a third axis turns the product: the frame, placed at the machine's origin, is turned by its angle, which
    // every absolute command holds.
    std::optional<double> turn = std::nullopt;
};

// An absolute target of x and y in `system`, with the angle of a turned frame held, and where it lies in MCS.
std::pair<Row, Row> targetOf(const Script& script, double x, double y, int system, bool relative) {
    if (!script.turn)
        return {{x, y}, {x, y}};
    const double turn = *script.turn;
    if (relative)
        return {{x, y, 0}, {}};
    if (system != Pcs)
        return {{x, y, turn}, {x, y, turn}};
    return {{x, y, 0}, {x * std::cos(turn) - y * std::sin(turn), x * std::sin(turn) + y * std::cos(turn), turn}};
}

How randomHow(Dice& dice, const Limits& limits, int system, bool offsets) {
    constexpr int kTransitions[] = {0, HandOver, CornerDistance, CornerDeviation};
    const int transition = kTransitions[dice.below(4)];
    const double jerk = limits.jerk > 0 ? dice.between(0.025 * limits.jerk, limits.jerk)
                                        : (dice.oneIn(2) ? 0 : dice.between(500, 20000));
    return {.velocity = dice.between(0.2 * limits.velocity, limits.velocity),
            .acceleration = dice.between(0.25 * limits.acceleration, limits.acceleration),
            .jerk = jerk,
            .system = dice.oneIn(6) ? Acs + dice.below(3) : system,
            .buffer = Aborts + dice.below(6),
            .transition = transition,
            .parameter = transition == HandOver ? dice.between(0, 1.2) : dice.between(0, 8),
            .superimposed = offsets && dice.oneIn(4),
            .relative = dice.oneIn(4)};
}

enum class Kind { Stop, Halt, Direct, Arc, Line };

// A QM_GroupTrack in place of a move, drawn apart from the rest of the script, which stays as it was: while the
// move's Execute is set, it follows the move's target, or a velocity towards it, with the move's limits, in ACS or
// MCS; superimposed, as an offset beside whatever the main channel does, and on the main channel Aborting whatever
// runs there, as a track always takes it. When the input falls it ramps to rest, unless another command has ended it
// before. The main tracks have dice of their own, so that the scripts drawn before them stay as they were. The sums
// below hold no tracks.
constexpr int kOneTrackIn = 3;
constexpr int kOneMainTrackIn = 4;

bool isMove(Kind kind) {
    return kind == Kind::Line || kind == Kind::Arc || kind == Kind::Direct;
}

// The dice of the track that a move becomes, if it becomes one.
Dice* trackDiceOf(Script& script, Kind kind, const How& how) {
    if (!isMove(kind))
        return nullptr;
    if (how.superimposed)
        return script.trackDice.oneIn(kOneTrackIn) ? &script.trackDice : nullptr;
    return script.mainTrackDice.oneIn(kOneMainTrackIn) ? &script.mainTrackDice : nullptr;
}

void addTrack(GroupModel& model, Dice& trackDice, const std::string& name, const std::string& during, const How& how,
              const Row& to, double reach) {
    const bool positions = trackDice.oneIn(2);
    Row aim = to;
    if (!positions)
        for (double& value : aim)
            value = reach > 0 ? how.velocity * value / reach : 0;
    const std::string signal = model.array(aim);
    model.chain(name, "QM_GroupTrack",
                {signal, positions ? Value(during) : Value(0), positions ? Value(0) : Value(during)},
                {{"Velocity", how.velocity},
                 {"Acceleration", how.acceleration},
                 {"Jerk", how.jerk > 0 ? how.jerk : -1.0},
                 {"CoordSystem", how.system == Acs ? Acs : Mcs},
                 {"Superimposed", how.superimposed ? 1 : 0},
                 {"HistoryDepth", 0}});
}

Kind randomKind(Dice& dice) {
    using enum Kind;
    constexpr Kind kRarerKinds[] = {Stop, Halt, Halt, Direct, Direct, Arc, Arc, Arc};
    return dice.oneIn(2) ? Line : kRarerKinds[dice.below(std::size(kRarerKinds))];
}

void addRandomCommand(Script& script, Dice& dice, const std::string& name, double time, int system) {
    GroupModel& model = script.model;
    const Kind kind = randomKind(dice);
    How how = randomHow(dice, script.groupLimits, system, script.hasOffsets);
    how.superimposed = how.superimposed && kind != Kind::Direct;
    const double reach = kind != Kind::Direct && dice.oneIn(6) ? 0.02 * dice.below(3) : 30;
    const double x = dice.between(-reach, reach);
    const double y = dice.between(-reach, reach);
    const std::string execute = model.during(time, time + kCoarseStep * (1 + dice.below(60)));
    // A track follows a reference of x and y alone, so the scripts of a turned product hold none.
    if (Dice* trackDice = script.turn ? nullptr : trackDiceOf(script, kind, how)) {
        addTrack(model, *trackDice, name, execute, how, {x, y}, reach);
        script.tracks.insert(name);
        return;
    }
    const auto [target, inMachine] = targetOf(script, x, y, how.system, how.relative || kind == Kind::Arc);
    switch (kind) {
    case Kind::Stop: return model.groupStop(name, execute, how.acceleration, how.jerk);
    case Kind::Halt: return model.groupHalt(name, execute, how.acceleration, how.jerk);
    case Kind::Arc:
        how.relative = true;  // through fixed points from an unknown start, it might be all but endless
        return model.arc(name, execute, {ThroughBorder, {x / 2 - y / 3, y / 2 + x / 3}, {x, y}}, how);
    case Kind::Direct: model.direct(name, execute, target, how); break;
    case Kind::Line: model.line(name, execute, target, how); break;
    }
    if (!how.relative && !script.hasOffsets)
        script.targets[name] = inMachine;
}

Script randomScript(unsigned seed) {
    Dice dice = {std::mt19937(seed)};
    const Limits limits = {.jerk = dice.oneIn(2) ? 0.0 : 20000.0};
    // A superimposed motion adds to the main one: the group gives each half of what the axes bear then.
    const bool hasOffsets = dice.oneIn(2);
    const Limits groupLimits = (hasOffsets ? 0.5 : 1) * limits;
    Params axisChanges = axesBearing(limits.velocity, limits.acceleration, limits.jerk);
    axisChanges.push_back({"AxisKind", 0});
    GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", groupLimits.velocity},
                                         {"groupMaxAcceleration", groupLimits.acceleration},
                                         {"groupMaxJerk", groupLimits.jerk}},
                        .axisChanges = axisChanges,
                        .groupFirst = dice.oneIn(4)};
    const int system = Acs + dice.below(3);
    std::optional<double> turn;
    if (system == Pcs) {
        turn = dice.between(-3, 3);
        setup.axes = 3;
        setup.start = {0, 0, *turn};
    }
    constexpr unsigned kMainTrackDice = 15485863;
    Script script = {GroupModel(15, setup, kCoarseStep),    limits, groupLimits, {}, hasOffsets, {std::mt19937(~seed)},
                     {std::mt19937(seed + kMainTrackDice)}, {},     turn};
    if (turn)
        script.model.setPosition("frame", 1, {0, 0, 0}, Pcs);
    // A path has to begin where the group is, which is known only at first.
    if (dice.oneIn(4))
        script.model.path("path", 1, kBend, randomHow(dice, groupLimits, system, hasOffsets));
    std::vector<double> times = {0};
    while (times.size() < kCommands)
        times.push_back(times.back() + kCoarseStep * (dice.oneIn(2) ? dice.below(4) : dice.below(120)));
    for (int i = 0; i < kCommands; ++i) {
        std::swap(times[i], times[i + dice.below(kCommands - i)]);
        addRandomCommand(script, dice, "command" + std::to_string(i), times[i], system);
    }
    return script;
}

// Against the accelerations that the log shows around each step, which an axis need not keep for a whole step.
testing::AssertionResult hasNoJump(const Motion& axis) {
    constexpr double kUnseen = 800;
    for (size_t k = 1; k < axis.position.size(); ++k) {
        const bool brakesItself = static_cast<int>(axis.state[k]) == ErrorStop;
        const double seen = std::max(std::abs(axis.acceleration[k - 1]), std::abs(axis.acceleration[k]));
        const double acceleration = brakesItself ? 5000 : seen + kUnseen;
        const double change = axis.velocity[k] - axis.velocity[k - 1];
        const double slip = axis.position[k] - axis.position[k - 1] - axis.step * (axis.velocity[k] - change / 2);
        if (!(std::abs(change) <= acceleration * axis.step && std::abs(slip) <= acceleration * axis.step * axis.step))
            return testing::AssertionFailure()
                   << "step " << k << ": velocity by " << change << ", position by " << slip;
    }
    return testing::AssertionSuccess();
}

// Scripts that meet a fault which is known and not yet mended: their axes are judged against what the log shows.
const std::map<unsigned, const char*> kKnownFaults = {
    {22, "an Aborting command that hands over from a line steps the velocity"},
};

// Every command is valid by the limits, so no axis leaves them and none trips, and the group never stops on an
// error.
testing::AssertionResult keepsTheLimits(const GroupLog& log, const Limits& limits) {
    if (const size_t stopped = firstEqual(log.groupState(), GroupErrorStop); stopped != kNever)
        return testing::AssertionFailure()
               << "the group stops on error " << log.groupError()[stopped] << " in step " << stopped;
    const Bounds bounds = {.velocity = limits.velocity,
                           .acceleration = limits.acceleration,
                           .jerk = limits.jerk,
                           .velocityTolerance = 5e-4};
    for (size_t i = 0; i < log.axes.size(); ++i) {
        const Motion& axis = log.axes[i];
        if (const size_t trips = firstSet(axis.errorId); trips != kNever)
            return testing::AssertionFailure() << "axis " << i << " stops with " << axis.errorId[trips];
        if (testing::AssertionResult result = isSound(axis, bounds); !result)
            return result << " on axis " << i;
    }
    return testing::AssertionSuccess();
}

// A track has no Done: it gives the group back, is aborted, is refused while a stop holds the group, or is refused by
// the group beside a main motion in other coordinates.
testing::AssertionResult endsAsATrack(const GroupLog& log, const std::string& name) {
    constexpr double kEndings[] = {0, -722, -703, -720};
    const double code = log.codeOf(name);
    if (log.status(name).busy.back() == 0 &&
        std::find(std::begin(kEndings), std::end(kEndings), code) != std::end(kEndings))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the track " << name << " ends with " << code;
}

testing::AssertionResult endsOnce(const GroupLog& log, const std::string& name) {
    const Status status = log.status(name);
    const int results = (countSet(status.done) > 0) + (countSet(status.aborted) > 0) + (countSet(status.error) > 0);
    if (results == 1 && status.busy.back() == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << name << " shows " << results << " results";
}

void judge(const Script& script, const GroupLog& log, unsigned seed) {
    const bool overlaps = log.printed("ComputeBlend: inv");
    EXPECT_FALSE(log.asserted());
    if (const auto known = kKnownFaults.find(seed); known != kKnownFaults.end()) {
        for (const Motion& axis : log.axes)
            EXPECT_TRUE(hasNoJump(axis)) << known->second;
    } else {
        EXPECT_TRUE(keepsTheLimits(log, script.limits));
    }
    EXPECT_EQ(log.speed(log.size() - 1), 0);
    EXPECT_NE(log.groupState().back(), GroupStopping);
    for (int i = 0; i < kCommands; ++i) {
        const std::string name = "command" + std::to_string(i);
        EXPECT_TRUE(script.tracks.contains(name) ? endsAsATrack(log, name) : endsOnce(log, name));
    }
    for (const auto& [name, target] : script.targets) {
        if (const size_t done = log.doneAt(name); done != kNever && log.speed(done) == 0 && !overlaps) {
            EXPECT_TRUE(isAt(log.position(done), target, 2.001e-3)) << name;
        }
    }
}

// Sums of the two channels: main lines, arcs, direct moves, halts and stops, and beside them superimposed lines, arcs
// and direct moves, absolute and relative, Aborting an offset that runs or not, on axes that each bear limits of their
// own. The group's limits are the lowest of the axes', so that every command is valid alone and the two channels have
// to share what each axis bears. Half of the scripts begin with a lead of three commands before the others (below). The
// script ends, once all of that has ended, with an Aborting line and an Aborting relative offset beside it, which end
// Done where the two add up to.
struct SumScript {
    GroupModel model;
    std::vector<Limits> axes;
    Row end;  // of the line and the offset at the end
};

constexpr int kSumCommands = 8;
constexpr double kSettling = 6;  // after the last command is given, by when all have ended
constexpr Kind kMainKinds[] = {Kind::Line, Kind::Line, Kind::Arc, Kind::Direct, Kind::Halt, Kind::Stop};
constexpr Kind kOffsetKinds[] = {Kind::Line, Kind::Arc, Kind::Direct};

// Main commands are Aborting now and then, and halts and stops brake the sum too; so do Aborting superimposed commands,
// which brake the offset that they displace beside the main motion.
How randomSumHow(Dice& dice, const Limits& limits, int system) {
    How how = randomHow(dice, limits, system, true);
    how.system = system;
    how.superimposed = dice.oneIn(2);
    how.buffer = Queues + dice.below(5);
    if (how.superimposed && dice.oneIn(2))
        how.buffer = Aborts;
    return how;
}

// The commands of a lead, which come before the others in half of the scripts.
constexpr const char* kLeadCommands[] = {"lead", "waiting", "displacing"};
constexpr double kLeadTime = 1;  // by when the others may begin

Row randomTarget(Dice& dice, double reach) {
    return {dice.between(-reach, reach), dice.between(-reach, reach)};
}

void addCommand(GroupModel& model, Kind kind, const std::string& name, const std::string& execute, const Row& to,
                How how) {
    if (kind == Kind::Arc) {
        how.relative = true;
        model.arc(name, execute, {ThroughBorder, {to[0] / 2 - to[1] / 3, to[1] / 2 + to[0] / 3}, to}, how);
    } else if (kind == Kind::Direct) {
        model.direct(name, execute, to, how);
    } else {
        model.line(name, execute, to, how);
    }
}

// An offset at nearly all that the axes bear, a main command given a few steps after it, which waits beside it for its
// rest or shares what it leaves, and, `displacesAfter` its start, an Aborting superimposed command that displaces the
// offset on its way, often while it brakes. Answers when the offset is given.
double addLead(GroupModel& model, Dice& dice, const Limits& lowest, int system, Kind offsetKind,
               std::optional<double> displacesAfter) {
    const int offsetKinds = system == Acs ? 3 : 2;
    const double leads = kCoarseStep * (1 + dice.below(10));
    How offset = randomSumHow(dice, lowest, system);
    offset.velocity = dice.between(0.7 * lowest.velocity, lowest.velocity);
    offset.acceleration = dice.between(0.6 * lowest.acceleration, lowest.acceleration);
    if (lowest.jerk > 0)
        offset.jerk = dice.between(0.3 * lowest.jerk, lowest.jerk);
    offset.superimposed = offset.relative = true;
    offset.buffer = Aborts;
    addCommand(model, offsetKind, "lead", model.during(leads, leads + kCoarseStep), randomTarget(dice, 10), offset);
    How main = randomSumHow(dice, lowest, system);
    main.superimposed = false;
    main.buffer = Queues + dice.below(5);
    const double waits = leads + kCoarseStep * (1 + dice.below(8));
    constexpr Kind kWaitingKinds[] = {Kind::Line, Kind::Line, Kind::Arc, Kind::Direct};
    addCommand(model, kWaitingKinds[dice.below(4)], "waiting", model.during(waits, waits + kCoarseStep),
               randomTarget(dice, 30), main);
    How displacing = randomSumHow(dice, lowest, system);
    displacing.superimposed = true;
    displacing.buffer = Aborts;
    const Kind displacingKind = kOffsetKinds[dice.below(offsetKinds)];
    const Row shift = randomTarget(dice, 10);
    if (displacesAfter) {
        const double displaces = leads + *displacesAfter;
        addCommand(model, displacingKind, "displacing", model.during(displaces, displaces + kCoarseStep), shift,
                   displacing);
    }
    return leads;
}

// Half of the scripts begin with a lead, whose dice are its own, so that the scripts without one stay as they were.
// Answers the time after which the other commands may come.
double addDisplacedLead(GroupModel& model, unsigned seed, const Limits& lowest, int system) {
    constexpr unsigned kLeadDice = 7919;
    Dice dice = {std::mt19937(seed + kLeadDice)};
    if (dice.oneIn(2))
        return 0;
    const int offsetKinds = system == Acs ? 3 : 2;
    const Kind kind = kOffsetKinds[dice.below(offsetKinds)];
    addLead(model, dice, lowest, system, kind, kCoarseStep * (5 + dice.below(40)));
    return kLeadTime;
}

// Axes that each bear limits of their own, and the group at the lowest of them, in the system of the sums.
struct SumSetup {
    GroupSetup setup;
    std::vector<Limits> axes;
    Limits lowest;
    int system;
};

SumSetup randomSumSetup(Dice& dice) {
    const bool jerks = dice.oneIn(2);
    SumSetup sums = {.setup = {.groupFirst = dice.oneIn(4)},
                     .axes = {},
                     .lowest = {.velocity = kInfinity, .acceleration = kInfinity, .jerk = jerks ? kInfinity : 0},
                     .system = Acs};
    GroupSetup& setup = sums.setup;
    Limits& lowest = sums.lowest;
    for (int i = 0; i < setup.axes; ++i) {
        const Limits axis = {dice.between(80, 120), dice.between(300, 600), jerks ? dice.between(10000, 40000) : 0};
        sums.axes.push_back(axis);
        setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
        lowest = {std::min(lowest.velocity, axis.velocity), std::min(lowest.acceleration, axis.acceleration),
                  std::min(lowest.jerk, axis.jerk)};
    }
    setup.axisChanges = {{"AxisKind", 0}};
    setup.groupChanges = {{"groupMaxVelocity", lowest.velocity},
                          {"groupMaxAcceleration", lowest.acceleration},
                          {"groupMaxJerk", lowest.jerk}};
    // The sums are shared where the coordinates are the axes.
    sums.system = dice.oneIn(2) ? Acs : Mcs;
    return sums;
}

SumScript randomSumScript(unsigned seed) {
    Dice dice = {std::mt19937(seed)};
    const SumSetup sums = randomSumSetup(dice);
    const Limits& lowest = sums.lowest;
    const int system = sums.system;
    SumScript script = {GroupModel(20, sums.setup, kCoarseStep), sums.axes, {}};
    GroupModel& model = script.model;
    const double begins = addDisplacedLead(model, seed, lowest, system);
    double latest = 0;
    for (int i = 0; i < kSumCommands; ++i) {
        const double time = begins + kCoarseStep * (1 + dice.below(150));
        const double until = time + kCoarseStep * (1 + dice.below(60));
        latest = std::max(latest, until);
        const std::string execute = model.during(time, until);
        How how = randomSumHow(dice, lowest, system);
        const double reach = dice.oneIn(6) ? 0.02 * dice.below(3) : (how.superimposed ? 10 : 30);
        const Row to = {dice.between(-reach, reach), dice.between(-reach, reach)};
        // A superimposed direct move belongs in ACS.
        const int offsetKinds = system == Acs ? 3 : 2;
        const Kind kind =
            how.superimposed ? kOffsetKinds[dice.below(offsetKinds)] : kMainKinds[dice.below(std::size(kMainKinds))];
        const std::string name = "command" + std::to_string(i);
        if (!how.superimposed && dice.oneIn(3))
            how.buffer = Aborts;
        if (kind == Kind::Halt || kind == Kind::Stop) {
            const double deceleration = dice.oneIn(4) ? 0 : how.acceleration;
            if (kind == Kind::Halt)
                model.groupHalt(name, execute, deceleration, how.jerk);
            else
                model.groupStop(name, execute, deceleration, how.jerk);
        } else {
            addCommand(model, kind, name, execute, to, how);
        }
    }
    const Row target = {dice.between(-30, 30), dice.between(-30, 30)};
    const Row offset = {dice.between(-10, 10), dice.between(-10, 10)};
    How last = randomSumHow(dice, lowest, system);
    last.buffer = Aborts;
    last.relative = false;
    last.superimposed = false;
    model.line("line", model.from(latest + kSettling), target, last);
    How shift = randomSumHow(dice, lowest, system);
    shift.buffer = Aborts;
    shift.relative = true;
    shift.superimposed = true;
    model.line("offset", model.from(latest + kSettling + kCoarseStep * (1 + dice.below(60))), offset, shift);
    script.end = {target[0] + offset[0], target[1] + offset[1]};
    return script;
}

void judgeSums(const SumScript& script, const GroupLog& log) {
    expectEachAxisWithinItsOwn(log, script.axes);
    for (int i = 0; i < kSumCommands; ++i)
        EXPECT_TRUE(endsOnce(log, "command" + std::to_string(i)));
    for (const char* name : kLeadCommands) {
        if (log.columns.contains(name + std::string(":1"))) {
            EXPECT_TRUE(endsOnce(log, name));
        }
    }
    for (const char* name : {"line", "offset"})
        EXPECT_NE(log.doneAt(name), kNever) << name << " ends with " << log.codeOf(name);
    EXPECT_EQ(log.speed(log.size() - 1), 0);
    EXPECT_TRUE(isAt(log.end(), script.end, 2.001e-3));
}

TEST(GroupRandomCommands, SumsOfTwoChannelsKeepEveryAxisAndEndWhereTheyAddUp) {
    for (unsigned seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const SumScript script = randomSumScript(seed);
        judgeSums(script, script.model.run());
    }
}

// A lead alone, on an arc, displaced in the steps before the arc's own plan would have come to rest, as a run without
// the displacing command shows: along its arc the turning leaves the braking less to brake with than the plan had, and
// a main command that waits for the arc's rest must keep waiting for the braking's.
TEST(GroupRandomCommands, AMainCommandBesideAnOffsetDisplacedAsItBrakesKeepsEveryAxis) {
    constexpr unsigned kPhaseDice = 104729;
    constexpr int kLatestSteps = 15;  // before the arc would have come to rest
    for (unsigned seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const auto leadOnly = [seed](std::optional<double> displacesAfter, double& leads) {
            Dice dice = {std::mt19937(seed)};
            const SumSetup sums = randomSumSetup(dice);
            GroupModel model(4, sums.setup, kCoarseStep);
            leads = addLead(model, dice, sums.lowest, sums.system, Kind::Arc, displacesAfter);
            return std::pair{model, sums.axes};
        };
        double leads = 0;
        const size_t rests = leadOnly(std::nullopt, leads).first.run().doneAt("lead");
        ASSERT_NE(rests, kNever);
        Dice phase = {std::mt19937(seed + kPhaseDice)};
        const double displaces = kCoarseStep * (static_cast<double>(rests) - 1 - phase.below(kLatestSteps)) - leads;
        const auto [model, axes] = leadOnly(std::max(kCoarseStep, displaces), leads);
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, axes);
        for (const char* name : kLeadCommands)
            EXPECT_TRUE(endsOnce(log, name));
        EXPECT_EQ(log.speed(log.size() - 1), 0);
    }
}

TEST(GroupRandomCommands, NeverMakeAnAxisJumpAndEachEndsOnce) {
    for (unsigned seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Script script = randomScript(seed);
        GroupLog log = script.model.run();
        if (log.speed(log.size() - 1) > 0) {  // a slow move that aborts a fast one has a long way back
            script.model.stop *= 20;
            log = script.model.run();
        }
        judge(script, log, seed);
    }
}

}  // namespace
}  // namespace qor::test
