// A moving QM_GroupTrack that another command ends, at seeded moments: every axis keeps its own limits in every step,
// the group never stops on an error, and the command that takes over ends at its target.
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

// The step the model runs at; at 0.002 s, even the shortest track, from 0.01 to 0.03, spans ten
// steps.
constexpr double kEndStep = 0.002;
constexpr double kTrackFrom = 0.01;
// With eleven endings to draw from, each comes up in about 36 of the 400 cases.
constexpr int kCases = 400;

// Draws straight from the engine, whose sequence the standard fixes for a given seed. The standard
// distributions may differ between libraries, so a seed would no longer name the same case
// everywhere.
struct Dice {
    std::mt19937 engine;

    // Count must be above zero, as it divides.
    int below(int count) { return static_cast<int>(engine() % count); }
    bool oneIn(int count) { return below(count) == 0; }
    // Picks one of 1001 evenly spaced values, both ends included: between(60, 150) with a draw of
    // 500 gives 105.
    double between(double low, double high) { return low + (high - low) * below(1001) / 1000; }
};

struct Limits {
    double velocity;
    double acceleration;
    double jerk;  // 0: none
};

// What ends the track: a move that aborts it, a halt or a stop, a move that waits behind it until its mode inputs
// fall, or a halt or a stop soon after a move has aborted it.
enum class Ending {
    Line,
    LineRelative,
    Direct,
    DirectRelative,
    ArcAboutCentre,
    ArcThroughBorder,
    Halt,
    Stop,
    Waits,
    HaltAfterIt,
    StopAfterIt
};

// The draw picks from this list, so an ending that is missing here is never tried.
constexpr Ending kEndings[] = {Ending::Line,           Ending::LineRelative,   Ending::Direct,
                               Ending::DirectRelative, Ending::ArcAboutCentre, Ending::ArcThroughBorder,
                               Ending::Halt,           Ending::Stop,           Ending::Waits,
                               Ending::HaltAfterIt,    Ending::StopAfterIt};

const char* nameOf(Ending ending) {
    // Indexed by the value of the ending, so the names must keep the order of the enumerators.
    constexpr const char* kNames[] = {"line",
                                      "relative line",
                                      "direct move",
                                      "relative direct move",
                                      "relative arc about its centre",
                                      "relative arc through its border",
                                      "halt",
                                      "stop",
                                      "line that waits",
                                      "line and a halt",
                                      "direct move and a stop"};
    return kNames[static_cast<int>(ending)];
}

// One drawn case and what it is judged by. At most one of target and offset is set; both stay
// empty where a halt or a stop has the last word, as the place where the group then rests is not
// predicted.
struct TrackEnd {
    GroupModel model;
    std::vector<Limits> axes;
    Ending ending;
    std::optional<Row> target;  // absolute
    std::optional<Row> offset;  // from where the command took over
    std::string story;
};

// The axes bear limits of their own, and the group and the track at most the lowest of them, often all of it: the
// track then runs each coordinate at what its axis bears.
TrackEnd randomTrackEnd(unsigned seed) {
    // Every choice comes from this one engine, so adding, dropping or moving a draw changes what
    // the seeds stand for from there on. Draws that share a braced list run left to right; as
    // arguments of one call their order would be unspecified.
    Dice dice = {std::mt19937(seed)};
    const int count = 2 + dice.below(2);
    const bool jerks = dice.oneIn(2);
    GroupSetup setup = {.axes = count, .nLinear = count, .axisChanges = {{"AxisKind", 0}}};
    std::vector<Limits> axes;
    // Infinity lets the first axis set each minimum. Without jerk limits the third value starts at
    // 0 and stays there, which keeps it at "none".
    Limits lowest = {kInfinity, kInfinity, jerks ? kInfinity : 0};
    for (int i = 0; i < count; ++i) {
        const Limits axis = {dice.between(60, 150), dice.between(300, 1500), jerks ? dice.between(5000, 40000) : 0};
        // Kept in the order of the setup's axes, since the log is later checked against these
        // limits axis by axis.
        axes.push_back(axis);
        setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
        lowest = {std::min(lowest.velocity, axis.velocity), std::min(lowest.acceleration, axis.acceleration),
                  std::min(lowest.jerk, axis.jerk)};
    }
    // True in three cases out of four. Every share is then exactly 1 and takes no draw, so group
    // and track get the full limits of the weakest axis.
    const bool tight = dice.below(4) > 0;
    const auto share = [&] { return tight ? 1 : dice.between(0.5, 1); };
    const Limits group = {lowest.velocity * share(), lowest.acceleration * share(), lowest.jerk * share()};
    // Shares multiply: with a lowest velocity of 100 and shares of 0.8 and 0.5, the group gets 80
    // and the track 40.
    const Limits track = {group.velocity * share(), group.acceleration * share(), jerks ? group.jerk * share() : -1};
    setup.groupChanges = {{"groupMaxVelocity", group.velocity},
                          {"groupMaxAcceleration", group.acceleration},
                          {"groupMaxJerk", group.jerk}};
    // The model takes the setup here, so all changes to the setup have to come before.
    TrackEnd end = {GroupModel(6, setup, kEndStep), axes, kEndings[dice.below(std::size(kEndings))], {}, {}, {}};
    // A reference into the result, so the blocks added below belong to the model that is returned.
    GroupModel& model = end.model;

    // Decides both what the aim holds and which of the two mode inputs is raised; the two must
    // agree. Velocities are drawn within the track's own limit, so it can reach them.
    const bool positions = dice.oneIn(2);
    Row aim;
    for (int i = 0; i < count; ++i)
        aim.push_back(positions ? dice.between(-60, 60) : dice.between(-track.velocity, track.velocity));
    const double moment = dice.between(0.03, 0.5);
    const bool waits = end.ending == Ending::Waits;
    // For the waiting move the mode input has to fall at the moment, or the track would never make
    // way. In the other cases it stays up, so that it is the command that ends the track.
    const std::string on = waits ? model.during(kTrackFrom, moment) : model.from(kTrackFrom);
    const int trackSystem = dice.oneIn(2) ? Acs : Mcs;
    const std::string signal = model.array(aim);
    model.chain("track", "QM_GroupTrack", {signal, positions ? Value(on) : Value(0), positions ? Value(0) : Value(on)},
                {{"Velocity", track.velocity},
                 {"Acceleration", track.acceleration},
                 {"Jerk", track.jerk},
                 {"CoordSystem", trackSystem},
                 {"Superimposed", 0},
                 {"HistoryDepth", 0}});

    const How how = {.velocity = group.velocity * dice.between(0.5, 1),
                     .acceleration = group.acceleration * dice.between(0.3, 1),
                     .jerk = group.jerk * dice.between(0.3, 1),
                     .system = dice.oneIn(2) ? Acs : Mcs,
                     .buffer = waits ? Queues : Aborts};
    How relative = how;
    relative.relative = true;
    Row goal(count, 0.0);
    for (double& value : goal)
        value = dice.between(-40, 40);
    // In the plane of the first two coordinates, from where the arc takes over.
    const double radius = dice.between(5, 20);
    // Stays below half a turn (2.5 against 3.14), so start, border and end are distinct points and
    // the border lies halfway along the arc.
    const double turn = dice.between(0.3, 2.5);
    Row centre(count, 0.0);
    Row arcEnd(count, 0.0);
    Row border(count, 0.0);
    // The start is the origin and the centre lies one radius along the first coordinate. With a
    // radius of 10 and a quarter turn, the end is (10, 10) and the border about (2.93, 7.07).
    centre[0] = radius;
    arcEnd[0] = radius - radius * std::cos(turn);
    arcEnd[1] = radius * std::sin(turn);
    border[0] = radius - radius * std::cos(turn / 2);
    border[1] = radius * std::sin(turn / 2);
    // A waiting move is executed after the track has begun at 0.01 and no later than the moment
    // its input falls, so it finds the track still running.
    const std::string execute = model.from(waits ? dice.between(0.02, moment) : moment);
    const double deceleration = dice.oneIn(2) ? 0 : group.acceleration * dice.between(0.5, 1);
    const double jerk = jerks && dice.oneIn(2) ? group.jerk * dice.between(0.3, 1) : 0;
    switch (end.ending) {
    case Ending::Line:
    case Ending::Waits:
        model.line("move", execute, goal, how);
        end.target = goal;
        break;
    case Ending::LineRelative:
        model.line("move", execute, goal, relative);
        end.offset = goal;
        break;
    case Ending::Direct:
        model.direct("move", execute, goal, how);
        end.target = goal;
        break;
    case Ending::DirectRelative:
        model.direct("move", execute, goal, relative);
        end.offset = goal;
        break;
    case Ending::ArcAboutCentre:
        model.arc("move", execute, {AboutCentre, centre, arcEnd, 2}, relative);
        end.offset = arcEnd;
        break;
    case Ending::ArcThroughBorder:
        model.arc("move", execute, {ThroughBorder, border, arcEnd}, relative);
        end.offset = arcEnd;
        break;
    case Ending::Halt: model.groupHalt("move", execute, deceleration, jerk); break;
    case Ending::Stop: model.groupStop("move", execute, deceleration, jerk); break;
    // Neither target nor offset is set: the second command follows 0.005 to 0.15 s after the first
    // and may cut the move short anywhere.
    case Ending::HaltAfterIt:
    case Ending::StopAfterIt: {
        const std::string later = model.from(moment + dice.between(0.005, 0.15));
        if (end.ending == Ending::HaltAfterIt) {
            model.line("move", execute, goal, how);
            model.groupHalt("halt", later, deceleration, jerk);
        } else {
            model.direct("move", execute, goal, how);
            model.groupStop("halt", later, deceleration, jerk);
        }
    }
    }
    end.story = std::string(positions ? "position" : "velocity") + " track in " + (trackSystem == Acs ? "ACS" : "MCS") +
                (jerks ? " with jerk" : "") + (tight ? " at the lowest axis's limits" : "") + ", a " +
                nameOf(end.ending) + " at " + std::to_string(moment);
    return end;
}

// The story in the trace tells which case failed.
void judge(const TrackEnd& end, const GroupLog& log) {
    SCOPED_TRACE(end.story);
    expectEachAxisWithinItsOwn(log, end.axes);
    // Holds for every ending, and also fails if the group is still moving when the run is over.
    EXPECT_EQ(log.speed(log.size() - 1), 0);
    if (!end.target && !end.offset)
        return;
    const size_t done = log.doneAt("move");
    // Leaves only this function, so the remaining seeds still run. It also keeps kNever from being
    // used as a step below.
    ASSERT_NE(done, kNever) << "the move ends with " << log.codeOf("move");
    // A relative target counts from where the group stands in the step in which the move takes over.
    Row target = end.target.value_or(Row{});
    if (end.offset) {
        // Relies on the relative moves all being aborting ones, for which the first Busy step is
        // the takeover. The waiting move has an absolute target and does not come through here.
        target = log.position(firstSet(log.status("move").busy) + 1);
        for (size_t i = 0; i < target.size(); ++i)
            target[i] += (*end.offset)[i];
    }
    EXPECT_TRUE(isAt(log.position(done), target, 1e-6));
}

TEST(GroupTrackEnds, AMovingTrackEndedByAnyCommandKeepsEveryAxisWithinItsLimits) {
    for (unsigned seed = 0; seed < kCases; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // The seed alone determines the case, so a failure can be replayed by running just its
        // seed.
        const TrackEnd end = randomTrackEnd(seed);
        judge(end, end.model.run());
    }
}

}  // namespace
}  // namespace qor::test
