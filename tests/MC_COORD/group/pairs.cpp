// Every pair of group commands, one behind the other, on axes that bear the group's limits and no more.
#include "tests/MC_COORD/group/pairs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

enum class First { Line, ArcAboutCentre, ArcThroughBorder, Direct, Path };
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

constexpr std::array kFirsts = {First::Line, First::ArcAboutCentre, First::ArcThroughBorder, First::Direct,
                                First::Path};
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
constexpr double kPathJerk = 8000;  // that the first path's own law keeps to on every axis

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
    double acceleration = kAcceleration;  // of both commands
    double moment = -1;                   // of the second's Execute, if not by the phase
    int coords = 2;                       // 3: the same moves in a tilted plane of space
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

bool isCurve(First first) {
    return first == First::ArcAboutCentre || first == First::ArcThroughBorder || first == First::Path;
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
    if (c.coords == 3 && c.first == First::ArcAboutCentre)
        return false;  // half a circle about its centre has no plane in space
    if (isAbsoluteArc(c.second) && c.buffer == Aborts && (c.phase != Phase::AfterIt || c.moment >= 0))
        return false;
    const bool mayTakeTurns = c.phase == Phase::WithIt && c.secondAhead;
    return !mayTakeTurns || !(isCurve(c.first) || isAbsoluteArc(c.second));
}

std::string describe(const Case& c) {
    constexpr const char* kFirstNames[] = {"line", "arc about its centre", "arc through its border", "direct move",
                                           "path"};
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
    text << kFirstNames[static_cast<int>(c.first)] << " at " << c.speed << " with " << c.acceleration << ", then a "
         << kSecondNames[static_cast<int>(c.second)] << " turning " << c.turn << " degrees, buffer " << c.buffer
         << ", transition " << c.transition << ", jerk " << c.jerk << ", " << kPhaseNames[static_cast<int>(c.phase)]
         << (c.secondAhead ? ", its block ahead" : "") << (c.moment >= 0 ? ", at " + std::to_string(c.moment) : "")
         << (c.coords == 3 ? ", in space" : "");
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
    Row difference = a;
    for (size_t i = 0; i < a.size(); ++i)
        difference[i] -= b[i];
    return difference;
}

// A point of the plane in which the moves are drawn, in the group's coordinates: in space the plane is tilted.
Row place(const Case& c, const Row& planar) {
    if (c.coords == 2)
        return planar;
    constexpr double kFirst[] = {2.0 / 3, 2.0 / 3, 1.0 / 3};
    constexpr double kSecond[] = {-2.0 / 3, 1.0 / 3, 2.0 / 3};
    Row point(3);
    for (int i = 0; i < 3; ++i)
        point[i] = planar[0] * kFirst[i] + planar[1] * kSecond[i];
    return point;
}

// The first command ends at (40, 0): a line, a direct move or a gentle S-shaped path heading along x, or a
// counterclockwise half circle about (20, 0) heading along y.
struct FirstMove {
    Row end = {40, 0};
    Row heading;
    double duration;  // about
};

// Its own law keeps within the axes' limits at either speed: at 100 it peaks near 70 along the curve.
SplinePath firstPath(const Case& c) {
    constexpr double kRampTime = 0.4;
    SplinePath path = {.points = {{0, 0}, {7, 0}, {14, 1.5}, {21, 2}, {28, 1.5}, {34, 0}, {40, 0}},
                       .totalTime = kRampTime + 60 / c.speed,
                       .rampTime = kRampTime};
    for (Row& point : path.points)
        point = place(c, point);
    return path;
}

FirstMove firstMoveOf(const Case& c) {
    const double jerkTime = c.jerk > 0 ? c.acceleration / c.jerk : 0;
    if (c.first == First::Line)
        return {.heading = {1, 0}, .duration = 40 / c.speed + c.speed / c.acceleration + jerkTime};
    if (c.first == First::Direct)
        return {.heading = {1, 0}, .duration = 40 / kVelocity + kVelocity / kAcceleration};
    if (c.first == First::Path)
        return {.heading = {1, 0}, .duration = firstPath(c).totalTime};
    // An arc keeps its turning within a share of its acceleration, and speeds up with what is left.
    const double speed = std::min(c.speed, std::sqrt(kLargestTurningShare * c.acceleration * 20));
    const double pace = std::sqrt(c.acceleration * c.acceleration - std::pow(speed * speed / 20, 2));
    return {.heading = {0, 1}, .duration = 20 * std::numbers::pi / speed + speed / pace + jerkTime};
}

void addFirst(GroupModel& model, const Case& c) {
    const How how = {.velocity = c.speed, .acceleration = c.acceleration, .jerk = c.jerk};
    const Value execute = model.from(kStart);
    const Row end = place(c, {40, 0});
    if (c.first == First::Line)
        model.line("first", execute, end, how);
    else if (c.first == First::Direct)
        model.direct("first", execute, end);
    else if (c.first == First::Path)
        model.path("first", execute, firstPath(c), how);
    else if (c.first == First::ArcAboutCentre)
        model.arc("first", execute, {AboutCentre, place(c, {20, 0}), end, 2}, how);
    else
        model.arc("first", execute, {ThroughBorder, place(c, {20, -20}), end}, how);
}

double executeTime(const Case& c, const FirstMove& first) {
    if (c.moment >= 0)
        return c.moment;
    const double ramp = c.speed / c.acceleration;
    switch (c.phase) {
    case Phase::WithIt: return kStart;
    case Phase::SpeedingUp: return kStart + ramp / 2;
    case Phase::Cruising: return kStart + first.duration / 2;
    case Phase::Braking: return kStart + first.duration - ramp / 2;
    case Phase::AfterIt: return kStart + first.duration + 0.2;
    }
    return kStart;
}

// Where the second command has to end: an absolute target, or one relative to where it starts counting.
struct Expected {
    std::optional<Row> target;
    std::optional<Row> offset;
};

Expected addSecond(GroupModel& model, const Case& c, const FirstMove& first, double time) {
    constexpr double kParameters[] = {0, 0.5, 0, 5, 1};
    const Value execute = model.from(time);
    const How how = {.velocity = c.speed,
                     .acceleration = c.acceleration,
                     .jerk = c.jerk,
                     .buffer = c.buffer,
                     .transition = c.transition,
                     .parameter = kParameters[c.transition],
                     .relative = c.second == Second::LineRelative || c.second == Second::ArcAboutCentreRelative ||
                                 c.second == Second::DirectRelative};
    const Row heading = turned(first.heading, c.turn * std::numbers::pi / 180);
    const Row end = place(c, first.end);
    const Row target = place(c, along(first.end, heading, kLeg));
    // A counterclockwise quarter circle that leaves the first's end along the heading.
    const Row planarCentre = along(first.end, turned(heading, std::numbers::pi / 2), kRadius);
    const Row centre = place(c, planarCentre);
    const Row arcEnd = place(c, along(planarCentre, heading, kRadius));
    const Row border = place(c, along(planarCentre, turned(heading, -std::numbers::pi / 4), kRadius));
    switch (c.second) {
    case Second::Line: model.line("second", execute, target, how); return {target, {}};
    case Second::LineRelative: model.line("second", execute, minus(target, end), how); return {{}, minus(target, end)};
    case Second::ArcAboutCentre:
        model.arc("second", execute, {AboutCentre, centre, arcEnd, 2}, how);
        return {arcEnd, {}};
    case Second::ArcAboutCentreRelative:
        model.arc("second", execute, {AboutCentre, minus(centre, end), minus(arcEnd, end), 2}, how);
        return {{}, minus(arcEnd, end)};
    case Second::ArcThroughBorder:
        model.arc("second", execute, {ThroughBorder, border, arcEnd}, how);
        return {arcEnd, {}};
    case Second::Direct: model.direct("second", execute, target, how); return {target, {}};
    case Second::DirectRelative:
        model.direct("second", execute, minus(target, end), how);
        return {{}, minus(target, end)};
    case Second::Halt: model.groupHalt("second", execute, 0, c.jerk); return {};
    case Second::Stop: model.groupStop("second", execute, 0, c.jerk); return {};
    }
    return {};
}

// An Aborting command counts from where the group stands in the step in which it takes over, the one after its block
// has seen Execute (where the group runs before its axes, they showed that a step sooner); any other one from the
// target of the command ahead.
std::optional<Row> targetOf(const Case& c, const GroupLog& log, const Expected& expected, bool groupFirst) {
    if (expected.target || !expected.offset)
        return expected.target;
    if (c.phase == Phase::WithIt && c.secondAhead && c.moment < 0)
        return {};  // either may start first
    const size_t started = firstSet(log.status("second").busy);
    if (started == kNever)
        return {};  // a fault of its own
    Row origin = c.buffer == Aborts ? log.position(groupFirst ? started : started + 1) : place(c, firstMoveOf(c).end);
    for (size_t i = 0; i < origin.size(); ++i)
        origin[i] += (*expected.offset)[i];
    return origin;
}

// Each axis keeps its jerk under every command that has a jerk limit, halts and stops among them, and where an Aborting
// command or a hand-over displaces a moving arc or path.
bool judgesJerk(const Case& c) {
    return c.jerk > 0;
}

// The client protocol, step by step: Done stands alone, Active only with Busy, CommandAborted exactly with -722 and
// Error with a code of its own; a command ends once, and is Busy, then Active, without a gap until it does.
std::optional<std::string> protocolFault(const std::string& name, const Status& status) {
    constexpr double kAbortedCode = -722;
    const auto fault = [&](const char* what, size_t k) {
        return std::optional(name + " " + what + " in step " + std::to_string(k));
    };
    int ends = 0;
    for (size_t k = 0; k < status.done.size(); ++k) {
        const bool done = status.done[k] != 0;
        const bool aborted = status.aborted[k] != 0;
        const bool busy = status.busy[k] != 0;
        const bool active = status.active[k] != 0;
        const bool error = status.error[k] != 0;
        const double code = status.errorId[k];
        if (done && (busy || active || aborted || error))
            return fault("is Done beside another status", k);
        if (active && !busy)
            return fault("is Active without Busy", k);
        if (aborted != (code == kAbortedCode))
            return fault("shows CommandAborted and its code apart", k);
        if (error && code > -100)
            return fault("shows Error without an error code", k);
        if (busy && code <= -100)
            return fault("is Busy with an error code", k);
        if (k > 0) {
            const bool wasBusy = status.busy[k - 1] != 0;
            if (busy && !wasBusy && firstSet(status.busy) < k)
                return fault("is Busy again", k);
            if (status.active[k - 1] != 0 && busy && !active)
                return fault("falls back from Active to Busy", k);
            const bool ended = done || aborted || error;
            const bool hadEnded = status.done[k - 1] != 0 || status.aborted[k - 1] != 0 || status.error[k - 1] != 0;
            ends += ended && !hadEnded;
        }
    }
    if (ends > 1)
        return std::optional(name + " ends more than once");
    return {};
}

// Within the group's velocity tolerance.
bool isAtRest(const GroupLog& log, size_t k) {
    return log.speed(k) <= kVelocity * 1e-6;
}

// The axes stand in step k: their velocity is 0 but for rounding, and they stay exactly where they are. A plan that
// still has a fraction of a step to run puts out more than rounding in velocity, and the last samples of a braking may
// still move them by a hair: a command is Done only once they have put those out.
bool standsIn(const GroupLog& log, size_t k) {
    constexpr double kRounding = 1e-11;
    return log.speed(k) <= kRounding && (k + 1 == log.size() || log.position(k + 1) == log.position(k));
}

// Done at rest, in the first step in which the axes stand at `end` (anywhere, without one), unless they stood there
// since the command's start.
std::optional<std::string> restFault(const std::string& name, const GroupLog& log, const std::optional<Row>& end,
                                     bool isLast) {
    const size_t done = log.doneAt(name);
    const auto standsAtEnd = [&](size_t k) { return standsIn(log, k) && (!end || isAt(log.position(k), *end, 1e-9)); };
    if (!isAtRest(log, done))
        return name + " is Done in step " + std::to_string(done) + " while the axes move at " +
               std::to_string(log.speed(done));
    if (isLast && log.position(done) != log.position(log.size() - 1))
        return name + " is Done in step " + std::to_string(done) + " before the axes have put out the last of it";
    size_t since = done;
    const size_t started = firstSet(log.status(name).busy);
    while (since > started + 1 && standsAtEnd(since - 1))
        --since;
    const bool movedBefore = largestOf(started, since, [&](size_t k) { return log.speed(k); }) > 0;
    if (since < done && movedBefore)
        return name + " is Done in step " + std::to_string(done) + ", though the axes stand at its end since step " +
               std::to_string(since);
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
        const Bounds limits = {.velocity = kVelocity,
                               .acceleration = kAcceleration,
                               .jerk = judgesJerk(c) ? c.jerk : 0,
                               .velocityTolerance = 5e-4};
        if (testing::AssertionResult result = isSound(axis, limits); !result)
            return std::string(result.message());
    }
    const bool displaces = c.buffer == Aborts || stops(c.second);
    // A stop holds the group, and a command that it ends shows the group's Stopping state.
    constexpr int kStoppedByStop = -703;
    for (const char* name : {"first", "second"}) {
        const Status status = log.status(name);
        if (std::optional<std::string> fault = protocolFault(name, status))
            return fault;
        const bool isFirst = name[0] == 'f';
        if (isFirst && c.second == Second::Stop && log.codeOf(name) == kStoppedByStop)
            continue;
        if (countSet(status.error) > 0)
            return std::string(name) + " fails with " + std::to_string(log.codeOf(name));
        if (countSet(status.aborted) > 0 && !(displaces && isFirst))
            return std::string(name) + " is displaced, though nothing displaces it";
        const bool ends = countSet(status.done) > 0 || (displaces && isFirst && countSet(status.aborted) > 0);
        if (!ends)
            return std::string(name) + " never ends";
    }
    // The first, where it is Done, has reached its end; it stands there unless the second blends out of it.
    if (const size_t done = log.doneAt("first"); done != kNever) {
        const bool passesItsEnd = c.transition == 0 || displaces;
        const Row end = place(c, {40, 0});
        if (passesItsEnd && !isAt(log.position(done), end, 1e-6))
            return "first is Done beside its end: " + std::string(isAt(log.position(done), end, 1e-6).message());
        const bool standsAtItsEnd = c.buffer == Aborts || c.buffer == Queues || stops(c.second);
        if (passesItsEnd && standsAtItsEnd)
            if (std::optional<std::string> fault = restFault("first", log, end, false))
                return fault;
    }
    // The second is the last: it ends at rest, at its target where that is known.
    if (target && !isAt(log.position(log.doneAt("second")), *target, 1e-6))
        return "second is Done beside its target: " +
               std::string(isAt(log.position(log.doneAt("second")), *target, 1e-6).message());
    // Unless the first comes after it in the queue, the second is the last to move the axes.
    const Status first = log.status("first");
    const size_t firstEnds = std::min({firstSet(first.done), firstSet(first.aborted), firstSet(first.error)});
    return restFault("second", log, target, firstEnds <= log.doneAt("second"));
}

// Where the group runs before its axes, they put out in each step what it made for the next: the same motion a step
// sooner, and every end a step sooner with it, except where nothing moved in between. A command may show its end in
// the step before another block displaces it: Done there, where the other order reports the displacement.
std::optional<std::string> orderFault(const GroupLog& after, const GroupLog& before) {
    for (size_t k = 0; k + 1 < after.size(); ++k)
        if (!isAt(before.position(k), after.position(k + 1), 1e-9))
            return "the group ahead of its axes moves otherwise in step " + std::to_string(k);
    for (const char* name : {"first", "second"}) {
        const Status late = after.status(name);
        const Status soon = before.status(name);
        const size_t started = firstSet(soon.busy);
        const auto stands = [&](size_t from, size_t to) {
            return from != kNever && largestOf(from, to + 1, [&](size_t k) { return before.speed(k); }) == 0;
        };
        for (const auto column : {&Status::done, &Status::aborted, &Status::error}) {
            const size_t a = firstSet(late.*column);
            const size_t b = firstSet(soon.*column);
            // A displacement or a refusal comes from another client, in the same step in either order.
            const bool fromClients = column != &Status::done;
            if (a == b && (a == kNever || fromClients || stands(started, a)))
                continue;
            if (a != kNever && b == a - 1)
                continue;
            const size_t displaced = std::min(firstSet(late.aborted), firstSet(late.error));
            if (column == &Status::done && a == kNever && b != kNever && displaced == b + 1)
                continue;
            return std::string(name) + " ends in step " + (b == kNever ? "never" : std::to_string(b)) +
                   " ahead of its axes, in step " + (a == kNever ? "never" : std::to_string(a)) + " behind them";
        }
    }
    return {};
}

GroupSetup setupOf(const Case& c, bool groupFirst) {
    return {.axes = c.coords,
            .nLinear = c.coords,
            .groupChanges = {{"groupMaxJerk", 20000}},
            .axisChanges = axesBearing(kVelocity, kAcceleration, c.jerk),
            .groupFirst = groupFirst};
}

GroupLog playInOrder(const Case& c, bool groupFirst, Expected& expected) {
    const FirstMove first = firstMoveOf(c);
    const double time = executeTime(c, first);
    // Long enough for the old motion to brake and come back, and for the second to run three legs at the speed of its
    // slowest form, an arc that turns at its limit.
    const double slowest = std::min(c.speed, std::sqrt(kLargestTurningShare * c.acceleration * kRadius));
    const double comingBack = 4 * kVelocity / c.acceleration;
    GroupModel model(std::max(time, kStart + first.duration) + comingBack + 3 * kLeg / slowest + 1.5,
                     setupOf(c, groupFirst), kPairStep);
    if (c.secondAhead) {
        expected = addSecond(model, c, first, time);
        addFirst(model, c);
    } else {
        addFirst(model, c);
        expected = addSecond(model, c, first, time);
    }
    return model.run();
}

// Each order is judged on its own, and against the other.
std::optional<std::string> play(const Case& c) {
    Expected expected;
    const GroupLog after = playInOrder(c, false, expected);
    if (std::optional<std::string> fault = faultOf(c, after, targetOf(c, after, expected, false)))
        return fault;
    const GroupLog before = playInOrder(c, true, expected);
    if (std::optional<std::string> fault = faultOf(c, before, targetOf(c, before, expected, true)))
        return "the group ahead of its axes: " + *fault;
    return orderFault(after, before);
}

}  // namespace

size_t pairCount() {
    return kFirsts.size() * kSeconds.size() * kBuffers.size() * kTransitions.size() * kTurns.size() * kSpeeds.size() *
           kJerks.size() * kPhases.size() * kSecondAhead.size();
}

PairRound playPairs(size_t stride, size_t offset) {
    PairRound round;
    for (size_t index = offset; index < pairCount(); index += stride) {
        const Case c = caseAt(index);
        if (!isPlayed(c))
            continue;
        ++round.cases;
        if (const std::optional<std::string> fault = play(c))
            round.faults.push_back("case " + std::to_string(index) + ", " + describe(c) + ": " + *fault);
    }
    return round;
}

PairRound playRandomPairs(unsigned seed, size_t count) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto pick = [&](const auto& values) { return values[engine() % values.size()]; };
    PairRound round;
    while (round.cases < count) {
        Case c = {.first = pick(kFirsts),
                  .second = pick(kSeconds),
                  .buffer = pick(kBuffers),
                  .transition = pick(kTransitions),
                  .turn = 180 * unit(engine),
                  .speed = 10 + 90 * unit(engine),
                  .jerk = unit(engine) < 0.5 ? 0 : 2000 + 18000 * unit(engine),
                  .phase = pick(kPhases),
                  .secondAhead = unit(engine) < 0.5,
                  .acceleration = 100 + 300 * unit(engine),
                  .coords = unit(engine) < 0.5 ? 2 : 3};
        // The path's law is its own, and asks for up to 8000 at any speed of the table: its axes bear that at least.
        if (c.first == First::Path && c.jerk > 0)
            c.jerk = std::max(c.jerk, kPathJerk);
        // Half of them come in at any moment of the first, or a little after it.
        if (unit(engine) < 0.5)
            c.moment = kStart + (firstMoveOf(c).duration + 0.3) * unit(engine);
        if (!isPlayed(c))
            continue;
        ++round.cases;
        if (const std::optional<std::string> fault = play(c))
            round.faults.push_back("seed " + std::to_string(seed) + ", case " + std::to_string(round.cases - 1) + ", " +
                                   describe(c) + ": " + *fault);
    }
    return round;
}

}  // namespace qor::test
