// Every pair of group commands, one behind the other, on axes that bear the group's limits and no more.
#include "tests/MC_COORD/group/pairs.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

enum class First { Line, ArcAboutCentre, ArcThroughBorder, Direct };
enum class Second {
    Line,
    LineRelative,
    ArcAboutCentre,
    ArcAboutCentreRelative,
    ArcThroughBorder,
    Direct,
    DirectRelative,
    Halt,
    Stop
};
enum class Phase { WithIt, SpeedingUp, Cruising, Braking, AfterIt };

constexpr std::array kFirsts = {First::Line, First::ArcAboutCentre, First::ArcThroughBorder, First::Direct};
constexpr std::array kSeconds = {Second::Line,
                                 Second::LineRelative,
                                 Second::ArcAboutCentre,
                                 Second::ArcAboutCentreRelative,
                                 Second::ArcThroughBorder,
                                 Second::Direct,
                                 Second::DirectRelative,
                                 Second::Halt,
                                 Second::Stop};
constexpr std::array kBuffers = {Aborts, Queues, BlendsLow, BlendsHigh, BlendsPrevious, BlendsNext};
constexpr std::array kTransitions = {0, static_cast<int>(HandOver), static_cast<int>(CornerDistance),
                                     static_cast<int>(CornerDeviation)};
constexpr std::array kTurns = {0.0, 45.0, 90.0, 135.0, 180.0};  // degrees, from the first's end on
constexpr std::array kSpeeds = {50.0, 100.0};                   // 100 is the group's and its axes' limit
constexpr std::array kJerks = {0.0, 8000.0};
constexpr std::array kPhases = {Phase::WithIt, Phase::SpeedingUp, Phase::Cruising, Phase::Braking, Phase::AfterIt};
constexpr std::array kSecondAhead = {false, true};  // in the chain of blocks

constexpr double kVelocity = 100;
constexpr double kAcceleration = 400;
constexpr double kStart = 0.01;
constexpr double kPairStep = 0.002;
constexpr double kLeg = 30;     // of the second move
constexpr double kRadius = 15;  // of the second arc
constexpr double kLargestTurningShare = 0.8;

struct Case {
    First first;
    Second second;
    int buffer;
    int transition;
    double turn;
    double speed;
    double jerk;
    Phase phase;
    bool secondAhead;
};

// Mixed radix, the last dimension turning fastest.
Case caseAt(size_t index) {
    const auto take = [&index](const auto& values) {
        const auto& value = values[index % values.size()];
        index /= values.size();
        return value;
    };
    Case c{};
    c.secondAhead = take(kSecondAhead);
    c.phase = take(kPhases);
    c.jerk = take(kJerks);
    c.speed = take(kSpeeds);
    c.turn = take(kTurns);
    c.transition = take(kTransitions);
    c.buffer = take(kBuffers);
    c.second = take(kSeconds);
    c.first = take(kFirsts);
    return c;
}

bool stops(Second second) {
    return second == Second::Halt || second == Second::Stop;
}

bool isAbsoluteArc(Second second) {
    return second == Second::ArcAboutCentre || second == Second::ArcThroughBorder;
}

// A stop has no buffer or transition mode of its own: one case stands for them all. An absolute arc fits only the
// point that it was made for, the first's end, which an aborting one sees only once the first has ended. Blocks that
// start in the same step take the group in the order of the chain, so with the second ahead either may start first:
// from the origin, where no arc of theirs begins.
bool isPlayed(const Case& c) {
    if (stops(c.second) && (c.buffer != Aborts || c.transition != 0))
        return false;
    if (isAbsoluteArc(c.second) && c.buffer == Aborts && c.phase != Phase::AfterIt)
        return false;
    const bool mayTakeTurns = c.phase == Phase::WithIt && c.secondAhead;
    const bool firstIsArc = c.first == First::ArcAboutCentre || c.first == First::ArcThroughBorder;
    return !mayTakeTurns || !(firstIsArc || isAbsoluteArc(c.second));
}

std::string describe(const Case& c) {
    constexpr const char* kFirstNames[] = {"line", "arc about its centre", "arc through its border", "direct move"};
    constexpr const char* kSecondNames[] = {"line",
                                            "relative line",
                                            "arc about its centre",
                                            "relative arc about its centre",
                                            "arc through its border",
                                            "direct move",
                                            "relative direct move",
                                            "halt",
                                            "stop"};
    constexpr const char* kPhaseNames[] = {"with it", "while it speeds up", "at its cruise", "while it brakes",
                                           "after it"};
    std::ostringstream text;
    text << kFirstNames[static_cast<int>(c.first)] << " at " << c.speed << ", then a "
         << kSecondNames[static_cast<int>(c.second)] << " turning " << c.turn << " degrees, buffer " << c.buffer
         << ", transition " << c.transition << ", jerk " << c.jerk << ", " << kPhaseNames[static_cast<int>(c.phase)]
         << (c.secondAhead ? ", its block ahead" : "");
    return text.str();
}

Row along(const Row& from, const Row& direction, double length) {
    return {from[0] + length * direction[0], from[1] + length * direction[1]};
}

Row turned(const Row& direction, double radians) {
    return {std::cos(radians) * direction[0] - std::sin(radians) * direction[1],
            std::sin(radians) * direction[0] + std::cos(radians) * direction[1]};
}

Row minus(const Row& a, const Row& b) {
    return {a[0] - b[0], a[1] - b[1]};
}

// The first command ends at (40, 0): a line or a direct move heading along x, or a counterclockwise half circle
// about (20, 0) heading along y.
struct FirstMove {
    Row end = {40, 0};
    Row heading;
    double duration;  // about
};

FirstMove firstMoveOf(const Case& c) {
    const double jerkTime = c.jerk > 0 ? kAcceleration / c.jerk : 0;
    if (c.first == First::Line)
        return {.heading = {1, 0}, .duration = 40 / c.speed + c.speed / kAcceleration + jerkTime};
    if (c.first == First::Direct)
        return {.heading = {1, 0}, .duration = 40 / kVelocity + kVelocity / kAcceleration};
    // An arc keeps its turning within a share of its acceleration, and speeds up with what is left.
    const double speed = std::min(c.speed, std::sqrt(kLargestTurningShare * kAcceleration * 20));
    const double pace = std::sqrt(kAcceleration * kAcceleration - std::pow(speed * speed / 20, 2));
    return {.heading = {0, 1}, .duration = 20 * std::numbers::pi / speed + speed / pace + jerkTime};
}

void addFirst(GroupModel& model, const Case& c) {
    const How how = {.velocity = c.speed, .acceleration = kAcceleration, .jerk = c.jerk};
    const Value execute = model.from(kStart);
    if (c.first == First::Line)
        model.line("first", execute, {40, 0}, how);
    else if (c.first == First::Direct)
        model.direct("first", execute, {40, 0});
    else if (c.first == First::ArcAboutCentre)
        model.arc("first", execute, {AboutCentre, {20, 0}, {40, 0}, 2}, how);
    else
        model.arc("first", execute, {ThroughBorder, {20, -20}, {40, 0}}, how);
}

double executeTime(const Case& c, const FirstMove& first) {
    const double ramp = c.speed / kAcceleration;
    switch (c.phase) {
    case Phase::WithIt: return kStart;
    case Phase::SpeedingUp: return kStart + ramp / 2;
    case Phase::Cruising: return kStart + first.duration / 2;
    case Phase::Braking: return kStart + first.duration - ramp / 2;
    case Phase::AfterIt: return kStart + first.duration + 0.2;
    }
    return kStart;
}

// Where an absolute second command has to end; nothing for a relative one, whose origin depends on the join.
std::optional<Row> addSecond(GroupModel& model, const Case& c, const FirstMove& first, double time) {
    constexpr double kParameters[] = {0, 0.5, 0, 5, 1};
    const Value execute = model.from(time);
    const How how = {.velocity = c.speed,
                     .acceleration = kAcceleration,
                     .jerk = c.jerk,
                     .buffer = c.buffer,
                     .transition = c.transition,
                     .parameter = kParameters[c.transition],
                     .relative = c.second == Second::LineRelative || c.second == Second::ArcAboutCentreRelative ||
                                 c.second == Second::DirectRelative};
    const Row heading = turned(first.heading, c.turn * std::numbers::pi / 180);
    const Row target = along(first.end, heading, kLeg);
    // A counterclockwise quarter circle that leaves the first's end along the heading.
    const Row centre = along(first.end, turned(heading, std::numbers::pi / 2), kRadius);
    const Row arcEnd = along(centre, heading, kRadius);
    const Row border = along(centre, turned(heading, -std::numbers::pi / 4), kRadius);
    switch (c.second) {
    case Second::Line: model.line("second", execute, target, how); return target;
    case Second::LineRelative: model.line("second", execute, minus(target, first.end), how); return {};
    case Second::ArcAboutCentre: model.arc("second", execute, {AboutCentre, centre, arcEnd, 2}, how); return arcEnd;
    case Second::ArcAboutCentreRelative:
        model.arc("second", execute, {AboutCentre, minus(centre, first.end), minus(arcEnd, first.end), 2}, how);
        return {};
    case Second::ArcThroughBorder: model.arc("second", execute, {ThroughBorder, border, arcEnd}, how); return arcEnd;
    case Second::Direct: model.direct("second", execute, target, how); return target;
    case Second::DirectRelative: model.direct("second", execute, minus(target, first.end), how); return {};
    case Second::Halt: model.groupHalt("second", execute, 0, c.jerk); return {};
    case Second::Stop: model.groupStop("second", execute, 0, c.jerk); return {};
    }
    return {};
}

std::optional<std::string> faultOf(const Case& c, const GroupLog& log, const std::optional<Row>& target) {
    if (log.asserted())
        return "an assertion";
    if (firstEqual(log.groupState(), GroupErrorStop) != kNever)
        return "the group stops on error " +
               std::to_string(log.groupError()[firstEqual(log.groupState(), GroupErrorStop)]);
    for (const Motion& axis : log.axes) {
        for (const double code : axis.errorId)
            if (code != 0)
                return "an axis stops with " + std::to_string(code);
        const Bounds limits = {.velocity = kVelocity, .acceleration = kAcceleration, .velocityTolerance = 5e-4};
        if (testing::AssertionResult result = isSound(axis, limits); !result)
            return std::string(result.message());
    }
    const bool displaces = c.buffer == Aborts || stops(c.second);
    // A stop holds the group, and a command that it ends shows the group's Stopping state.
    constexpr int kStoppedByStop = -703;
    for (const char* name : {"first", "second"}) {
        const Status status = log.status(name);
        const bool isFirst = name[0] == 'f';
        if (isFirst && c.second == Second::Stop && log.codeOf(name) == kStoppedByStop)
            continue;
        if (countSet(status.error) > 0)
            return std::string(name) + " fails with " + std::to_string(log.codeOf(name));
        const bool ends = countSet(status.done) > 0 || (displaces && isFirst && countSet(status.aborted) > 0);
        if (!ends)
            return std::string(name) + " never ends";
    }
    if (target && !isAt(log.position(log.doneAt("second")), *target, 1e-6))
        return "second is Done beside its target";
    return {};
}

}  // namespace

size_t pairCount() {
    return kFirsts.size() * kSeconds.size() * kBuffers.size() * kTransitions.size() * kTurns.size() * kSpeeds.size() *
           kJerks.size() * kPhases.size() * kSecondAhead.size();
}

PairRound playPairs(size_t stride, size_t offset) {
    const GroupSetup setup = {.groupChanges = {{"groupMaxJerk", 20000}},
                              .axisChanges = {{"MaxVelocitySystem", kVelocity},
                                              {"MaxVelocityAppl", kVelocity},
                                              {"MaxAccelerationSystem", kAcceleration},
                                              {"MaxAccelerationAppl", kAcceleration},
                                              {"MaxDecelerationSystem", kAcceleration},
                                              {"MaxDecelerationAppl", kAcceleration}}};
    PairRound round;
    for (size_t index = offset; index < pairCount(); index += stride) {
        const Case c = caseAt(index);
        if (!isPlayed(c))
            continue;
        ++round.cases;
        const FirstMove first = firstMoveOf(c);
        const double time = executeTime(c, first);
        GroupModel model(time + first.duration + 2.5, setup, kPairStep);
        std::optional<Row> target;
        if (c.secondAhead) {
            target = addSecond(model, c, first, time);
            addFirst(model, c);
        } else {
            addFirst(model, c);
            target = addSecond(model, c, first, time);
        }
        if (const std::optional<std::string> fault = faultOf(c, model.run(), target))
            round.faults.push_back("case " + std::to_string(index) + ", " + describe(c) + ": " + *fault);
    }
    return round;
}

}  // namespace qor::test
