// Halts, stops and Aborting main commands that brake a sum of both channels keep every axis within what it bears.
#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

struct OwnLimits {
    double velocity;
    double acceleration;  // also the deceleration
    double jerk;
};

enum class Step { Line, Direct, Arc, Stop, Halt };

// One command of a script, given from `from` until `until`. A stop or a halt takes its deceleration and jerk from
// `how`; an arc ends at `target`, through `aux`.
struct Given {
    Step step;
    double from;
    double until;
    Row target;
    How how;
    Row aux = {};
};

struct SumScript {
    const char* what;
    std::vector<OwnLimits> axes;
    OwnLimits group;
    bool groupFirst;
    std::vector<Given> commands;  // in the order of the chain
    double doneWithin = 3;        // of the last command's start, by when it is Done
};

GroupModel modelOf(const SumScript& script) {
    GroupSetup setup = {.groupChanges = {{"groupMaxVelocity", script.group.velocity},
                                         {"groupMaxAcceleration", script.group.acceleration},
                                         {"groupMaxJerk", script.group.jerk}},
                        .axisChanges = {{"AxisKind", 0}},
                        .groupFirst = script.groupFirst};
    for (const OwnLimits& axis : script.axes)
        setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
    GroupModel model(4, setup, 0.01);
    for (size_t i = 0; i < script.commands.size(); ++i) {
        const Given& given = script.commands[i];
        const std::string name = "command" + std::to_string(i);
        const std::string execute = model.during(given.from, given.until);
        switch (given.step) {
        case Step::Line: model.line(name, execute, given.target, given.how); break;
        case Step::Direct: model.direct(name, execute, given.target, given.how); break;
        case Step::Arc: model.arc(name, execute, {ThroughBorder, given.aux, given.target}, given.how); break;
        case Step::Stop: model.groupStop(name, execute, given.how.acceleration, given.how.jerk); break;
        case Step::Halt: model.groupHalt(name, execute, given.how.acceleration, given.how.jerk); break;
        }
    }
    return model;
}

// No axis leaves its own limits, none trips, the group never stops on an error and comes to rest, and the last
// command, which brakes the sum, is Done.
void judge(const SumScript& script, const GroupLog& log) {
    EXPECT_FALSE(log.asserted());
    EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
    for (size_t i = 0; i < script.axes.size(); ++i) {
        const OwnLimits& own = script.axes[i];
        EXPECT_EQ(firstSet(log.axes[i].errorId), kNever) << "axis " << i;
        EXPECT_TRUE(isSound(
            log.axes[i],
            {.velocity = own.velocity, .acceleration = own.acceleration, .jerk = own.jerk, .velocityTolerance = 5e-4}))
            << "axis " << i;
    }
    const std::string last = "command" + std::to_string(script.commands.size() - 1);
    const size_t done = log.doneAt(last);
    EXPECT_NE(done, kNever) << last << " ends with " << log.codeOf(last);
    if (done != kNever) {
        EXPECT_LE(static_cast<double>(done) * log.step - script.commands.back().from, script.doneWithin);
    }
    EXPECT_EQ(log.speed(log.size() - 1), 0);
}

TEST(GroupStop, OfASumOfBothChannelsKeepsEveryAxisWithinItsLimits) {
    const SumScript scripts[] = {
        // The turning is small enough that one step of the stop's jerk would take it back, but stepped away at once
        // it adds to the tangent's jerk in that step (1.05 times axis 0's jerk).
        {"a stop of a line and an offset whose turning a step's jerk covers",
         {{103.88, 344.4, 16600}, {83.48, 536.7, 37660}},
         {83.48, 344.4, 16600},
         false,
         {
             {Step::Line,
              0.46,
              0.85,
              {9.36, 25.2},
              {.velocity = 71.525664,
               .acceleration = 117.096,
               .jerk = 14884.39,
               .system = Mcs,
               .buffer = Aborts,
               .transition = CornerDistance,
               .parameter = 7}},
             {Step::Line,
              0.75,
              1.18,
              {-5.4, 8.62},
              {.velocity = 62.309472,
               .acceleration = 231.7812,
               .jerk = 13702.885,
               .system = Mcs,
               .buffer = Queues,
               .transition = CornerDistance,
               .parameter = 0.216,
               .superimposed = true,
               .relative = true}},
             {Step::Stop, 0.89, 1.05, {}, {.acceleration = 204.918, .jerk = 9316.75}},
         }},
        // Under the stop's low jerk the offset that takes back the turning gains a²/2j across the tangent, and the
        // stop speeds the group up from 32 to over 110: -711 at 94.3 against 93.36, then -708. Within the axes'
        // velocities alone it would still run for more than a second.
        {"a stop under a low jerk of two superimposed arcs that turn hard",
         {{93.36, 441.3, 12580}, {90.24, 587.1, 39820}},
         {90.24, 441.3, 12580},
         false,
         {
             {Step::Arc,
              0.92,
              1.43,
              {6.42, 6.7},
              {.velocity = 87.496704,
               .acceleration = 370.802325,
               .jerk = 4447.9735,
               .system = Mcs,
               .buffer = Queues,
               .parameter = 4.536,
               .superimposed = true,
               .relative = true},
              {0.976667, 5.49}},
             {Step::Direct,
              0.99,
              1.22,
              {-15.66, -13.26},
              {.system = Mcs, .buffer = Aborts, .transition = HandOver, .parameter = 0.5388, .relative = true}},
             {Step::Arc,
              1.08,
              1.2,
              {-4.02, -4.9},
              {.velocity = 50.967552,
               .acceleration = 372.126225,
               .jerk = 10028.776,
               .system = Mcs,
               .buffer = BlendsNext,
               .transition = CornerDistance,
               .parameter = 3.032,
               .superimposed = true,
               .relative = true},
              {-0.376667, -3.79}},
             {Step::Stop, 1.3, 1.35, {}, {.acceleration = 405.223725, .jerk = 461.686}},
         },
         0.5},
    };
    for (const SumScript& script : scripts) {
        SCOPED_TRACE(script.what);
        judge(script, modelOf(script).run());
    }
}

TEST(GroupAbort, OverASumOfBothChannelsKeepsEveryAxisWithinItsLimits) {
    const SumScript scripts[] = {
        // The sum still speeds up hard beneath a low jerk: taken back at the lower of its channels' jerks it would
        // run far past what axis 1 bears along its way (-711 at 102.7 against 99.84).
        {"a line over a line and a superimposed direct move that still speed up",
         {{82.28, 482.7, 22180}, {99.84, 570.9, 13960}},
         {82.28, 482.7, 13960},
         false,
         {
             {Step::Line,
              0.87,
              1.27,
              {2.76, 9.12},
              {.velocity = 78.528032,
               .acceleration = 189.45975,
               .jerk = 1465.102,
               .system = Acs,
               .buffer = Queues,
               .parameter = 3.784}},
             {Step::Direct,
              0.81,
              0.91,
              {-6.54, 9.6},
              {.system = Acs,
               .buffer = BlendsPrevious,
               .transition = CornerDeviation,
               .parameter = 0.84,
               .superimposed = true}},
             {Step::Line,
              0.91,
              1.37,
              {12.96, 13.14},
              {.velocity = 78.198912,
               .acceleration = 412.105125,
               .jerk = 2254.54,
               .system = Acs,
               .buffer = Aborts,
               .transition = CornerDistance,
               .parameter = 4.672}},
         }},
        // Without a jerk limit, a braking along the circle that the sum osculates turns its acceleration onto
        // axis 1, which bears less than the plane (-712 at 341.0 against 334.5).
        {"a direct move over a line and offsets, without a jerk limit",
         {{87.84, 504.9, 0}, {99.92, 334.5, 0}},
         {87.84, 334.5, 0},
         false,
         {
             {Step::Direct,
              0.29,
              0.72,
              {-0.6, 3.92},
              {.system = Acs,
               .buffer = BlendsLow,
               .transition = CornerDeviation,
               .parameter = 3.688,
               .superimposed = true}},
             {Step::Line,
              0.64,
              0.95,
              {1.28, -8.98},
              {.velocity = 74.347776,
               .acceleration = 224.61675,
               .jerk = 5765,
               .system = Acs,
               .buffer = Queues,
               .transition = CornerDeviation,
               .parameter = 0.472,
               .superimposed = true}},
             {Step::Direct,
              0.74,
              1.18,
              {-0.02168, -0.00952},
              {.system = Acs, .buffer = BlendsPrevious, .transition = HandOver, .parameter = 0.378}},
             {Step::Line,
              0.11,
              0.16,
              {-19.14, -11.58},
              {.velocity = 43.428096,
               .acceleration = 195.0135,
               .system = Acs,
               .buffer = Aborts,
               .transition = CornerDistance,
               .parameter = 0.584}},
             {Step::Direct,
              0.06,
              0.15,
              {-7.44, 8.38},
              {.system = Acs,
               .buffer = BlendsLow,
               .transition = CornerDistance,
               .parameter = 0.272,
               .superimposed = true,
               .relative = true}},
             {Step::Direct,
              1.09,
              1.55,
              {7.38, -11.1},
              {.system = Acs, .buffer = Aborts, .transition = HandOver, .parameter = 0.45}},
         }},
    };
    for (const SumScript& script : scripts) {
        SCOPED_TRACE(script.what);
        judge(script, modelOf(script).run());
    }
}

// A line that took over a line still speeds up beside that line's braking when a third one takes over from both. In
// four coordinates the sum speeds the fourth up across its way, which neither a braking along the tangent nor one
// along the circle of the translations carries: stepped away, that part of its acceleration asked 8.4 times the
// axis's jerk.
TEST(GroupAbort, OverALineStillBesideItsBrakingKeepsTheFurtherAxesJerk) {
    const std::vector<OwnLimits> own = {
        {144.6, 921.9, 24803}, {95.2, 1441.2, 28593.6}, {125.2, 1494.9, 23740.9}, {101.0, 1392.7, 13798.5}};
    GroupSetup setup = {
        .axes = 4,
        .nLinear = 3,
        .groupChanges = {{"groupMaxVelocity", 95.23}, {"groupMaxAcceleration", 921.9}, {"groupMaxJerk", 13798.5}}};
    for (const OwnLimits& axis : own)
        setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
    GroupModel model(5.0, setup, 0.002);
    const Row target = {43.461, -58.451, -36.85, -134.102};
    model.line("first", model.from(0.01), {15.679, -4.855, -3.802, 53.92},
               {.velocity = 95.229, .acceleration = 419.466, .jerk = 7407.425, .system = Acs});
    model.line("second", model.from(0.5205), {25.232, -36.806, -19.531, -46.192},
               {.velocity = 64.484, .acceleration = 857.202, .jerk = 9528.952, .system = Acs, .buffer = Aborts});
    model.line("last", model.from(0.5941), target,
               {.velocity = 89.471, .acceleration = 851.568, .jerk = 5028.664, .system = Acs, .buffer = Aborts});
    const GroupLog log = model.run();
    expectEachAxisWithinItsOwn(log, own);
    EXPECT_TRUE(arrives(log, "last", target));
}

// A direct move takes over from a line that still shares its limits with the braking of the line before it, in four
// coordinates of which two turn. The sum brakes along the circle that it osculates, measured by the turning pair, and
// one further coordinate runs 2.8 times as fast as they do: at the braking's own deceleration and jerk that axis was
// asked 2.8 times its jerk and tripped on its acceleration (-708). Its deceleration and jerk come down to its share,
// whichever of the further coordinates it is.
TEST(GroupAbort, ByADirectMoveBrakesAlongTheCircleWithinTheFurtherAxes) {
    const auto swapped = [](Row row, bool swap) {
        if (swap)
            std::swap(row[2], row[3]);
        return row;
    };
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "the fast coordinate third" : "the fast coordinate fourth");
        std::vector<OwnLimits> own = {{112.365, 975.56, 22620.55},
                                      {125.375, 937.83, 28791.96},
                                      {99.435, 1379.61, 22224.19},
                                      {102.831, 1493.95, 7261.8}};
        if (swap)
            std::swap(own[2], own[3]);
        GroupSetup setup = {
            .axes = 4,
            .nLinear = 2,
            .groupChanges = {{"groupMaxVelocity", 99.435}, {"groupMaxAcceleration", 937.83}, {"groupMaxJerk", 7261.8}}};
        for (const OwnLimits& axis : own)
            setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
        GroupModel model(4.0, setup, 0.002);
        const Row target = swapped({18.6497, 56.7003, 89.6871, 94.2415}, swap);
        model.line("first", model.from(0.01), swapped({36.5304, 23.2119, 99.0904, 116.9103}, swap),
                   {.velocity = 99.435, .acceleration = 433.983, .jerk = 6559.373});
        model.line("second", model.from(0.4222), swapped({21.6142, 28.2247, 125.5630, 142.0070}, swap),
                   {.velocity = 99.435, .acceleration = 363.908, .jerk = 4521.999, .buffer = Aborts});
        model.direct("last", model.from(0.5366), target, {.buffer = Aborts});
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, own);
        EXPECT_TRUE(arrives(log, "last", target));
    }
}

// The same in six coordinates, where the sum speeds the further ones up across its way: along the circle of the
// turning pair they follow its length in proportion, and the braking stepped their accelerations by up to 650 in one
// sample, 14 times an axis's jerk. A stop of both channels carries them, and is taken even where it runs longer.
TEST(GroupAbort, ByADirectMoveCarriesTheFurtherCoordinatesAcceleration) {
    const std::vector<OwnLimits> own = {{110.333, 1339.18, 15771.53},  {110.715, 919.714, 6217.435},
                                        {110.834, 1139.147, 13306.66}, {155.715, 1341.66, 27798.25},
                                        {96.444, 1492.115, 11245.96},  {90.653, 1362.965, 21412.41}};
    GroupSetup setup = {
        .axes = 6,
        .nLinear = 2,
        .groupChanges = {{"groupMaxVelocity", 90.653}, {"groupMaxAcceleration", 919.714}, {"groupMaxJerk", 6217.435}}};
    for (const OwnLimits& axis : own)
        setup.eachAxisChanges.push_back(axesBearing(axis.velocity, axis.acceleration, axis.jerk));
    GroupModel model(4.0, setup, 0.002);
    const Row target = {-29.5641, 7.1675, 0.7439, 89.5363, -103.1032, 77.6166};
    model.line("first", model.from(0.01), {-17.2632, -7.0816, 27.1395, 27.9736, -31.9805, 35.3267},
               {.velocity = 50.8736, .acceleration = 766.1459, .jerk = 4318.5429, .system = Acs});
    model.line("second", model.from(0.274), {3.2823, -1.7863, 36.524, 38.279, -38.1557, 42.876},
               {.velocity = 90.6526, .acceleration = 709.3177, .jerk = 5385.8079, .system = Acs, .buffer = Aborts});
    model.direct("last", model.from(0.4448), target, {.system = Acs, .buffer = Aborts});
    const GroupLog log = model.run();
    expectEachAxisWithinItsOwn(log, own);
    EXPECT_TRUE(arrives(log, "last", target));
}

// A line takes over while the group brakes before an arc, through rest and back to where the arc took over from the
// line before it. Brought to rest without passing through it, that braking needed a²/2v of jerk, 25,600 along its
// way, and the line took it as it came: 1.9 times the first axis's jerk. It now keeps to what the axes bear along the
// way and turns back a little under it first.
TEST(GroupAbort, ALineOverTheBrakingBeforeAnArcKeepsEachAxisJerk) {
    const std::vector<AxisBounds> own = {{133.585, 1272.501, 1272.501, 11927.61},
                                         {158.062, 1375.67, 1375.67, 22906.51},
                                         {157.273, 1206.721, 1215.804, 7195.02},
                                         {154.643, 919.503, 964.433, 16317.04}};
    GroupSetup setup = {
        .axes = 4,
        .groupChanges = {{"groupMaxVelocity", 133.585}, {"groupMaxAcceleration", 919.503}, {"groupMaxJerk", 7195.02}},
        .axisChanges = {{"AxisKind", 0}}};
    for (const AxisBounds& axis : own)
        setup.eachAxisChanges.push_back(axesBearing(axis));
    GroupModel model(4.0, setup, 0.004);
    model.line("first", model.during(0.01, 0.11), {-49.2148, -22.9035, -10.5105, 2.0416},
               {.velocity = 56.4075, .acceleration = 721.318, .jerk = 5763.77, .system = Acs, .buffer = Aborts});
    model.arc("arc", model.during(0.53, 0.63),
              {ThroughBorder, {-19.1228, -8.1088}, {-33.9627, 6.4242, -18.6727, -25.7738}},
              {.velocity = 58.9181, .acceleration = 540.7448, .jerk = 3394.222, .buffer = Aborts, .relative = true});
    const Row target = {-20.5677, -59.9475, 46.0525, 76.732};
    model.line("last", model.during(0.706, 0.806), target,
               {.velocity = 55.7614, .acceleration = 574.8686, .jerk = 5883.344, .buffer = Aborts});
    const GroupLog log = model.run();
    EXPECT_EQ(firstEqual(log.groupState(), GroupErrorStop), kNever) << log.console;
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(firstSet(log.axes[i].errorId), kNever) << "axis " << i;
        EXPECT_TRUE(isSound(log.axes[i], {.velocity = own[i].velocity,
                                          .acceleration = own[i].acceleration,
                                          .deceleration = own[i].deceleration,
                                          .jerk = own[i].jerk,
                                          .velocityTolerance = 5e-4}))
            << "axis " << i;
    }
    EXPECT_TRUE(arrives(log, "last", target));
}

// A second direct move takes over while the group still brakes before the first as a stop of both channels, along
// the tangent and across it, in four coordinates. Near its end that braking barely moves and still decelerates: a
// braking planned again from there took that back with 1.7 to 2 times an axis's jerk. The new move waits until both
// channels rest, and starts there.
TEST(GroupAbort, ADirectMoveOverTheBrakingBeforeADirectMoveKeepsEachAxisJerk) {
    struct Case {
        const char* what;
        double step;
        std::vector<AxisBounds> own;
        OwnLimits group;
        std::vector<Given> commands;  // two lines, then two direct moves, each Aborting the one before
    };
    const std::vector<Case> cases = {
        {"first line in MCS, 2 ms",
         0.002,
         {{101.253, 1484.15, 1484.15, 10909.87},
          {151.603, 1331.649, 1512.344, 17219.57},
          {133.545, 1220.383, 1220.383, 26932.45},
          {129.544, 1043.656, 1204.562, 8536.67}},
         {101.253, 1043.656, 8536.67},
         {{Step::Line, 0.01, 0, {28.2862, -3.7798, -74.3208, -38.8491}, {43.4319, 348.054, 5299.971, Mcs}},
          {Step::Line, 0.764, 0, {7.1651, -4.904, 48.4655, -51.2934}, {77.5856, 673.4324, 4668.789, Acs}},
          {Step::Direct, 0.856, 0, {-58.5805, -50.751, 69.0467, 46.5501}, {.system = Mcs}},
          {Step::Direct, 0.966, 0, {-59.2868, -68.4552, 43.6309, 37.9224}, {.system = Acs}}}},
        {"first line in ACS, 1 ms",
         0.001,
         {{123.648, 984.62, 984.62, 17237.57},
          {152.808, 1462.331, 1462.331, 12435.76},
          {121.532, 917.555, 917.555, 10987.09},
          {92.755, 967.081, 1062.454, 6699.31}},
         {92.755, 917.555, 6699.31},
         {{Step::Line, 0.01, 0, {1.9943, 77.8925, 29.0532, 30.9428}, {32.8083, 811.1298, 5685.962, Acs}},
          {Step::Line, 0.027, 0, {-34.6106, -64.8247, -21.4342, 71.4026}, {62.1213, 901.2354, 2946.327, Mcs}},
          {Step::Direct, 0.092, 0, {73.8655, -10.3139, 34.7702, 21.0854}, {.system = Mcs}},
          {Step::Direct, 0.135, 0, {71.8796, 46.53, -67.1001, 9.7717}, {.system = Mcs}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupSetup setup = {.axes = 4,
                            .nLinear = 3,
                            .groupChanges = {{"groupMaxVelocity", c.group.velocity},
                                             {"groupMaxAcceleration", c.group.acceleration},
                                             {"groupMaxJerk", c.group.jerk}},
                            .axisChanges = {{"AxisKind", 0}}};
        for (const AxisBounds& axis : c.own)
            setup.eachAxisChanges.push_back(axesBearing(axis));
        GroupModel model(4.0, setup, c.step);
        for (size_t i = 0; i < c.commands.size(); ++i) {
            Given given = c.commands[i];
            given.how.buffer = Aborts;
            const std::string name = "command" + std::to_string(i);
            const std::string execute = model.during(given.from, given.from + 0.1);
            if (given.step == Step::Line)
                model.line(name, execute, given.target, given.how);
            else
                model.direct(name, execute, given.target, given.how);
        }
        const GroupLog log = model.run();
        expectEachAxisWithinItsOwn(log, c.own);
        EXPECT_TRUE(arrives(log, "command3", c.commands.back().target));
    }
}

}  // namespace
}  // namespace qor::test
