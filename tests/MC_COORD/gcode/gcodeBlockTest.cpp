// QM_Gcode on a group: the path that the axes travel, the block's outputs, and how a program ends early.
#include <algorithm>
#include <numbers>

#include "tests/MC_COORD/gcode/programs.hpp"
#include "tests/MC_COORD/group/checks.hpp"

namespace qor::test {
namespace {

// Feeds NC program texts to a QM_Gcode block on an axis group and judges the logged run step by
// step. NcModel puts the texts into a folder and adds the block, runProgram does this for a single
// text and hands back the log, and the tests compare positions, status and outputs with values
// worked out by hand. Port numbers the outputs read from that log, counting on from 7. Further
// blocks that tests add before or after the program interrupt it, precede it or wait behind it.
enum Port { Coolant = 7, MotionType, LineNumber, Spindle };

constexpr double kStart = 0.01;

struct NcModel : GroupModel {
    NcModel(double stop, const std::vector<std::string>& texts, const GroupSetup& setup = {})
        : GroupModel(stop, setup) {
        // Set here and not handed to the base, because the base is constructed before the member
        // folder exists.
        fileName = folder.modelFile();
        writePrograms(folder, texts, "nc/");
    }

    // Entries in changes replace the defaults below, and an empty execute stands for a start at
    // kStart that is held. Blocks join the model in the order of these calls, so a test can choose
    // whether the program or its rival comes first.
    void gcode(const Params& changes = {}, const std::string& execute = "") {
        // WorkOffsets holds three numbers for each offset, so G54 is zero and G55 is (10, 20, 30).
        // H1 then means a tool length of 5 and D1 a cutter radius of 2.
        const Params params = {{"Folder", "nc"},           {"Program", 1},
                               {"BufferMode", 2},          {"TransitionMode", 0},
                               {"TransitionParameter", 0}, {"WorkOffsets", Row{0, 0, 0, 10, 20, 30}},
                               {"ToolLengths", Row{5}},    {"CutterRadii", Row{2}}};
        chain("nc", "QM_Gcode", {execute.empty() ? from(kStart) : execute}, with(params, changes));
    }

    // Owned by the model so that the programs stay in place while it runs.
    TempFolder folder;
};

GroupLog runProgram(double stop, const std::string& text, const Params& changes = {}, const GroupSetup& setup = {}) {
    NcModel model(stop, {text}, setup);
    model.gcode(changes);
    return model.run();
}

// The values that a column takes one after another.
Row changesOf(const Column& column) {
    // Only neighbours that are equal merge, so a value that comes back counts again: 0 0 2 2 3 2
    // becomes 0 2 3 2.
    Row values = column;
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Rapids run at the axes' limits.
testing::AssertionResult runsWithinTheAxesLimits(const GroupLog& log) {
    return runsSmoothly(log, 4000);
}

// The area that the path sweeps as seen from the origin, counterclockwise positive.
double sweptArea(const GroupLog& log) {
    // Sums the cross products of neighbouring positions, each twice the area of a thin triangle
    // with its tip at the origin. Straight ways through the origin add nothing, so the moves out
    // to an arc and home again do not disturb the result.
    double area = 0;
    for (size_t k = 1; k < log.size(); ++k)
        area += log.position(k - 1)[0] * log.position(k)[1] - log.position(k - 1)[1] * log.position(k)[0];
    return area / 2;
}

TEST(Gcode, ArcsAndFullCirclesTurnTheProgrammedWayOnEveryGroup) {
    const double disc = 100 * std::numbers::pi;
    // The arcs start at (10, 0) and I-10 puts their centre on the origin. From there to (0, 10) is
    // a quarter turn counterclockwise but three quarters clockwise, and an end equal to the start
    // means a full circle.
    const std::pair<std::string, double> arcs[] = {
        {"G2 X0 Y10", -0.75 * disc}, {"G3 X0 Y10", 0.25 * disc}, {"G2 X10", -disc}, {"G3 Y0", disc}};
    for (const GroupSetup& setup :
         {GroupSetup{}, {.axes = 3, .nLinear = 2}, {.axes = 4, .nLinear = 3, .groupFirst = true}}) {
        for (const auto& [arc, area] : arcs) {
            SCOPED_TRACE(arc);
            const GroupLog log = runProgram(2.5, "G0 X10\n" + arc + " I-10 F3000\nG0 X0 Y0", {}, setup);
            // A Row built from a count holds that many zeros, so every axis of the group has to be
            // home.
            EXPECT_TRUE(arrives(log, "nc", Row(setup.axes)));
            EXPECT_NEAR(sweptArea(log), area, 0.01);
            EXPECT_TRUE(runsWithinTheAxesLimits(log));
        }
    }
}

// The group does not drive a way below 0.0001.
TEST(Gcode, AnArcKeepsItsSweepBehindAWayTooShortToDrive) {
    const double disc = std::numbers::pi;
    // The first way is skipped, so the group still stands at the origin when the arc begins. In
    // the second case the programmed start 0.00008 lies above the end 0.00004 and the turn is
    // tiny; measured from the origin it would be nearly a full circle. The third case is the
    // reverse: nearly a full circle that must not shrink to nothing.
    const std::pair<std::string, double> arcs[] = {
        {"X0.00005\nG3 X2.00005 I1", disc / 2},
        {"Y0.00008\nG3 Y0.00004 I1", 0},
        {"Y-0.00008\nG3 Y-0.00004 I1", disc},
    };
    for (const auto& [arc, area] : arcs) {
        SCOPED_TRACE(arc);
        const GroupLog log = runProgram(1, "G1 F1200 " + arc + "\nG1 X0 Y0");
        // Only completion is asked for, since the way home can itself be too short to drive, as
        // from Y0.00004.
        EXPECT_NE(log.doneAt("nc"), kNever);
        EXPECT_NEAR(sweptArea(log), area, 0.01);
        EXPECT_TRUE(runsWithinTheAxesLimits(log));
    }
}

TEST(Gcode, FurtherCoordinatesRiseEvenlyOverAFullCircle) {
    // Without X and Y the arc ends where it began, a full circle about (10, 0).
    const GroupLog log = runProgram(2.5, "G3 Z4 A-8 I10 F3000", {}, {.axes = 4, .nLinear = 2});
    EXPECT_TRUE(arrives(log, "nc", {0, 0, 4, -8}));
    // Half way round, the path is opposite its start at X20, and Z and A must show half of 4 and
    // -8.
    EXPECT_TRUE(isAt(log.position(restStep(log, 100)), {20, 0, 2, -4}));
}

TEST(Gcode, CutterRunsRoundACompensatedContourInProductCoordinates) {
    NcModel model(6, {"G55 G43 H1 G0 X-10 Y0 Z0\nG42 D1 G1 X0 F6000\nX20\nY10\nZ-1\nX0\nY0\nG40 Y-10"},
                  {.axes = 3, .nLinear = 3});
    // The frame is set so that the machine's zero reads as X100 in the product, which puts each
    // product X 100 lower on the machine.
    model.setPosition("frame", 1, {100, 0, 0}, Pcs);
    model.gcode();
    const GroupLog log = model.run();
    // X is 0 + 10 - 100, Y is -10 + 20, and Z is -1 + 30 + 5 with the G55 offset and the tool
    // length.
    EXPECT_TRUE(arrives(log, "nc", {-90, 10, 34}));
    // Distance to the workpiece, which on the machine covers X -90 to -70 and Y 20 to 30. Clamping
    // gives the nearest point of that rectangle.
    const auto clearance = [&](size_t k) {
        const Row at = log.position(k);
        return std::hypot(at[0] - std::clamp(at[0], -90.0, -70.0), at[1] - std::clamp(at[1], 20.0, 30.0));
    };
    // The search for Y18, the lower edge less the radius 2, starts at the first feed move, because
    // the rapid before it may pass the same height.
    const size_t engaged = firstEqual(log.axes[1].position, 18, firstEqual(log.output("nc", MotionType), 3));
    ASSERT_NE(engaged, kNever);
    // Goes back from the end to the last step still beside the contour; after it G40 draws the
    // cutter away and the distance of 2 no longer holds.
    size_t leaves = log.size() - 1;
    while (log.position(leaves)[1] < 20)
        --leaves;
    EXPECT_LT(largestOf(engaged, leaves, [&](size_t k) { return std::abs(clearance(k) - 2); }), 1e-6);
    // A rapid shows as 2, a line as 3 and a counterclockwise arc as 5. The three 5s are the arcs
    // round the corners at X20 Y0, X20 Y10 and X0 Y10.
    EXPECT_EQ(changesOf(log.output("nc", MotionType)), (Row{0, 2, 3, 5, 3, 5, 3, 5, 3}));
    EXPECT_TRUE(runsWithinTheAxesLimits(log));
}

TEST(Gcode, ThousandsOfLinesRunInTheirOrder) {
    std::string text = "G1 F6000\n";
    Row numbers{0};
    for (int line = 1; line <= 2500; ++line) {
        text += "N" + std::to_string(line) + " X" + std::to_string(line / 3 * 0.001) + "\n";
        numbers.push_back(line);
    }
    const GroupLog log = runProgram(10, text);
    EXPECT_TRUE(arrives(log, "nc", {0.833, 0}));
    // Equality demands that each number shows for at least one step, also those of lines without a
    // way.
    EXPECT_EQ(changesOf(log.output("nc", LineNumber)), numbers);
    EXPECT_TRUE(runsSmoothly(log, 400));
}

TEST(Gcode, PathSpeedIsTheFeedAndBlendingKeepsItUp) {
    // F1200 is 20 a second. F60000 would be 1000, far more than the 100 at which the path tops
    // out.
    const std::string text = "G0 X-10\nN1 G1 X10 F1200\nN2 X30\nN3 X40 Y20\nN4 X80 Y30 F60000";
    // The field stops tells whether the path comes to rest between the feed moves. Aborts must
    // stop even with a corner distance given.
    const struct {
        Params modes;
        bool stops;
    } cases[] = {
        {{}, true},
        {{{"BufferMode", Aborts}, {"TransitionMode", CornerDistance}, {"TransitionParameter", 2}}, true},
        {{{"BufferMode", BlendsLow}, {"TransitionMode", CornerDistance}, {"TransitionParameter", 2}}, false},
        {{{"BufferMode", BlendsLow}, {"TransitionMode", HandOver}, {"TransitionParameter", 1}}, false},
    };
    for (const auto& [modes, stops] : cases) {
        const GroupLog log = runProgram(5, text, modes);
        const auto speed = [&](size_t k) { return log.speed(k); };
        const auto begin = [&](int line) { return firstEqual(log.output("nc", LineNumber), line); };
        EXPECT_TRUE(arrives(log, "nc", {80, 30}));
        // The rapid ahead comes to rest before N1 begins, also where the feed moves blend.
        EXPECT_EQ(log.speed(begin(1)), 0);
        // A step lasts a millisecond, so this looks half way through the 20 units that N1 takes a
        // second for.
        EXPECT_NEAR(log.speed(begin(1) + 500), 20, 1e-9);
        EXPECT_NEAR(largestOf(begin(4), log.size(), speed), 100, 1e-9);
        // The window leaves out the start of N1 and reaches past the start of N4, so that only a
        // rest at a corner can bring the speed below 5.
        EXPECT_EQ(leastOf(begin(1) + 100, begin(4) + 100, speed) < 5, stops);
        EXPECT_TRUE(runsWithinTheAxesLimits(log));
    }
}

TEST(Gcode, OutputsChangeWithTheRecordThatRuns) {
    // M5 and M9 act after the motion of their line and M3 and M4 with its start. M4 shows as a
    // negative speed, and S500 alone does not restart a spindle that M5 has stopped.
    NcModel model(2, {"N1 G1 X5 F3000 S1200 M3\nM7\nN2 X10 M5\nN3 G0 X0 S500\nN4 G4 P20 M4 M9\nS700 M8\nM3\nM30"});
    model.gcode({}, model.during(kStart, 1.5));
    const GroupLog log = model.run();
    const auto signalsAt = [&](size_t k) {
        return Row{log.output("nc", Coolant)[k], log.output("nc", MotionType)[k], log.output("nc", LineNumber)[k],
                   log.output("nc", Spindle)[k]};
    };
    const auto begin = [&](int line) { return firstEqual(log.output("nc", LineNumber), line); };
    EXPECT_EQ(signalsAt(log.stepAt(kStart)), (Row{0, 3, 1, 1200}));
    EXPECT_EQ(signalsAt(begin(2)), (Row{1, 3, 2, 1200}));
    EXPECT_EQ(signalsAt(begin(3)), (Row{1, 2, 3, 0}));
    EXPECT_EQ(signalsAt(begin(4)), (Row{1, 1, 4, -500}));
    EXPECT_EQ(signalsAt(log.doneAt("nc")), (Row{1, 1, 4, 700}));
    // When Execute falls, coolant and spindle go off, while the motion type and the line number
    // stay.
    EXPECT_EQ(signalsAt(log.stepAt(1.5)), (Row{0, 1, 4, 0}));
    // The outputs change in the very step in which the axes show the end of N1.
    EXPECT_TRUE(isAt(log.position(begin(2)), {5, 0}));

    const Status status = log.status("nc");
    // Busy must be set from the start up to Done without a gap or overlap, and Done until Execute
    // falls.
    EXPECT_EQ(countSet(status.busy), log.doneAt("nc") - log.stepAt(kStart));
    EXPECT_EQ(status.active, status.busy);
    EXPECT_EQ(countSet(status.done), log.stepAt(1.5) - log.doneAt("nc"));
}

TEST(Gcode, DwellsStandStillForTheirTime) {
    // P counts milliseconds and so steps here, but P0 and P3 both last the minimum of three.
    // Blending is switched on to show that a dwell still brings the path to rest.
    const GroupLog log =
        runProgram(1, "N1 G4 P50\nN2 G1 X1 F3000\nN3 G4 P0\nN4 G4 P3\nN5 G4 P120\nN6 X0\nN7 G4 P30",
                   {{"BufferMode", BlendsLow}, {"TransitionMode", HandOver}, {"TransitionParameter", 1}});
    const Column& lines = log.output("nc", LineNumber);
    for (const auto& [line, steps] : {std::pair{1, 50}, {3, 3}, {4, 3}, {5, 120}, {7, 30}}) {
        const size_t begin = firstEqual(lines, line);
        const size_t end = std::min(firstEqual(lines, line + 1), log.doneAt("nc"));
        EXPECT_EQ(end - begin, static_cast<size_t>(steps)) << line;
        EXPECT_EQ(log.output("nc", MotionType)[begin], 1);
        EXPECT_EQ(log.position(begin), log.position(end));
    }
    EXPECT_TRUE(runsSmoothly(log, 400));
}

TEST(Gcode, AProgramWithoutMotionIsDoneAtOnce) {
    const GroupLog log = runProgram(0.02, "M8\n");
    const size_t start = log.stepAt(kStart);
    EXPECT_EQ(log.doneAt("nc"), start);
    EXPECT_EQ(firstSet(log.output("nc", Coolant)), start);
    // The program has no N word, and the line number then shows -1.
    EXPECT_EQ(firstEqual(log.output("nc", LineNumber), -1), start);
}

TEST(Gcode, RunsAgainWithAFreshModalStateAndEndsSilentlyWithoutExecute) {
    // The second run would start incrementally, in inches and with a feed move if the state of the
    // first survived. Starting fresh, its X1 is a rapid to (1, 0) that also takes Y back, and Y0.1
    // then adds 2.54 again.
    NcModel model(1.5, {"X1\nG91 G20 G1 Y0.1 F100"});
    // Execute is up for only 0.01 seconds, yet the first run goes on to its end. As Execute is
    // down by then, no Done appears before the second start.
    model.gcode({{"Folder", model.folder.file("nc")}}, model.steps({kStart, 0.02, 0.7}, {1, 0, 1}));
    const GroupLog log = model.run();
    EXPECT_TRUE(isAt(log.position(log.stepAt(0.7)), {1, 2.54}));
    EXPECT_GT(log.doneAt("nc"), log.stepAt(0.7));
    EXPECT_TRUE(arrives(log, "nc", {1, 2.54}));
    EXPECT_EQ(changesOf(log.output("nc", MotionType)), (Row{0, 2, 3, 2, 3}));
}

TEST(Gcode, AFaultAtTheStartMovesNothingAndIsReportedOnce) {
    // The delay counts steps from Execute to the error. Only the fault behind fifteen good lines
    // takes one step more, and even then none of those lines may move the axes.
    const struct {
        std::string text;
        Params changes;
        int code;
        size_t delay;
    } cases[] = {
        {repeated("G91 X1\n", 15) + "G17", {}, -105, 1}, {"X1", {{"Program", 2}}, -307, 0},
        {"X1", {{"BufferMode", 16}}, -700, 0},           {"X1", {{"TransitionMode", -1}}, -700, 0},
        {"X1", {{"WorkOffsets", Row{}}}, -700, 0},       {"X5\nG41 D1 X6\nY9", {}, -1000, 0},
    };
    for (const auto& [text, changes, code, delay] : cases) {
        const GroupLog log = runProgram(0.1, text, changes);
        EXPECT_TRUE(failsWith(log, "nc", code));
        EXPECT_EQ(firstSet(log.status("nc").error), log.stepAt(kStart) + delay) << code;
        EXPECT_EQ(log.timesPrinted("G-CODE: "), 1U);
        EXPECT_TRUE(neverMoves(log));
    }
    EXPECT_TRUE(failsWith(runProgram(0.1, "X1", {}, {.enable = 0}), "nc", -703));

    NcModel alone(0, {});
    alone.gcode();
    // The inputs are replaced by a wire from an axis and a constant, and the very first step must
    // already carry the error.
    alone.blocks.back().inputs = {"axis0:0", 2};
    const Status status = alone.run().status("nc");
    EXPECT_EQ((Row{status.error[0], status.errorId[0]}), (Row{2, -720}));
}

TEST(Gcode, AfterALaterFaultTheQueueRunsOutAndTheGroupIsFree) {
    const Params blending = {
        {"BufferMode", BlendsLow}, {"TransitionMode", CornerDistance}, {"TransitionParameter", 0.2}};
    const std::pair<std::string, int> faults[] = {{"G17", -105}, {"G41 D1 X0.1\nY9", -1000}};
    for (const auto& [fault, code] : faults) {
        // Each step advances X by whole units, with dwells mixed in so that the queue holds
        // different kinds of records when the fault is met.
        for (const std::string step : {"X1\n", "X1\nG4 P40\n", "X1\nX1\nG4 P40\n", "X1\nG4 P40\nG4 P40\n"}) {
            SCOPED_TRACE(step + fault);
            NcModel model(5, {"G91 G1 F6000\n" + repeated(step, step.size() == 3 ? 30 : 15) + fault});
            model.gcode(blending, model.during(kStart, 4));
            model.line("after", model.from(4.1), {0, 0});
            const GroupLog log = model.run();
            EXPECT_TRUE(failsWith(log, "nc", code));
            const double reached = log.position(log.stepAt(4))[0];
            // A whole number shows that the group halted at the end of a record and not somewhere
            // within one.
            EXPECT_NEAR(reached, std::round(reached), 1e-9);
            EXPECT_GT(reached, 0);
            EXPECT_EQ(countSet(log.groupError()), 0U);
            // The move that starts after Execute has fallen would not arrive if the failed program
            // still held the group.
            EXPECT_TRUE(arrives(log, "after", {0, 0}));
            EXPECT_TRUE(runsSmoothly(log, 400));
        }
    }
}

TEST(Gcode, AnInterruptedProgramIsNeverDone) {
    // At 0.3 seconds each text is still under way: in a lone move, with moves queued behind, in a
    // dwell before a move, or in a dwell that is the whole program.
    const std::string texts[] = {"G1 X50 F3000", "G1 X50 F3000\nY5\nX0\nY0", "G4 P900\nX5", "G4 P900"};
    for (const std::string& text : texts) {
        // Both orders are tried because the block that comes first in a step acts before the other
        // has seen it.
        for (const bool interrupterFirst : {false, true}) {
            for (const std::string kind : {"abort", "halt", "stop"}) {
                SCOPED_TRACE(text + " " + kind);
                NcModel model(2, {text});
                const std::string execute = model.during(0.3, 0.6);
                if (!interrupterFirst)
                    model.gcode();
                if (kind == "abort")
                    model.line("other", execute, {0, 3}, {.buffer = Aborts});
                else if (kind == "halt")
                    model.groupHalt("other", execute);
                else
                    model.groupStop("other", execute);
                if (interrupterFirst)
                    model.gcode();
                model.line("after", model.from(0.7), {1, 1});
                const GroupLog log = model.run();
                EXPECT_TRUE(failsWith(log, "nc", kind == "stop" ? -703 : -722));
                EXPECT_NE(log.doneAt("other"), kNever);
                EXPECT_TRUE(arrives(log, "after", {1, 1}));
                EXPECT_TRUE(runsSmoothly(log, 400));
            }
        }
    }
}

TEST(Gcode, ShowsTheGroupsErrors) {
    // The arc with a Z way is refused on a group with three linear axes. The rapid to X1 has run
    // by then, and the one behind the arc must not.
    const GroupLog helix = runProgram(1, "X1\nG2 X11 Z1 I5 F600\nG0 X0", {}, {.axes = 3, .nLinear = 3});
    EXPECT_TRUE(failsWith(helix, "nc", -702));
    EXPECT_TRUE(isAt(helix.end(), {1, 0, 0}));

    const GroupSetup limited = {.axisChanges = {{"EnableLimitPos", true}, {"SWLimitPos", 10}}};
    EXPECT_TRUE(failsWith(runProgram(1, "G1 X50 F3000", {}, limited), "nc", -708));
}

TEST(Gcode, TakesABusyGroupOrWaitsForIt) {
    for (const std::string text : {"G1 X5 Y5 F3000", "G0 X5 Y5", "G4 P20\nX5 Y5"}) {
        // Aborts makes the program active in the step of its start and fails the move before it
        // with -722. Queues makes it busy at once but active only when that move is done.
        for (const int mode : {Aborts, Queues}) {
            SCOPED_TRACE(text);
            NcModel model(3, {text});
            model.gcode({{"BufferMode", mode}}, model.from(0.3));
            model.line("before", model.from(kStart), {30, 0});
            model.line("after", model.from(1), {0, 0});
            const GroupLog log = model.run();
            const Status status = log.status("nc");
            EXPECT_EQ(firstSet(status.busy), log.stepAt(0.3));
            EXPECT_EQ(firstSet(status.active), mode == Aborts ? log.stepAt(0.3) : log.doneAt("before"));
            EXPECT_EQ(log.codeOf("before"), mode == Aborts ? -722 : 0);
            EXPECT_TRUE(arrives(log, "nc", {5, 5}));
            EXPECT_TRUE(arrives(log, "after", {0, 0}));
            EXPECT_TRUE(runsWithinTheAxesLimits(log));
        }
    }
}

// Done comes in the step in which the axes show the last record's end, also where the group runs before its axes and
// they show each sample a step sooner; the move behind then starts in the next step.
TEST(Gcode, ABufferedMoveWaitsForTheWholeProgram) {
    for (const bool groupFirst : {false, true}) {
        SCOPED_TRACE(groupFirst ? "group first" : "axes first");
        // The M8 behind the last motion still belongs to the program, so the coolant has to be on
        // when Done comes.
        NcModel model(3, {"G91 G1 F3000\n" + repeated("X1\n", 10) + "M8\n"}, {.groupFirst = groupFirst});
        model.gcode();
        model.line("after", model.from(0.1), {0, 5});
        const GroupLog log = model.run();
        const size_t done = log.doneAt("nc");
        ASSERT_NE(done, kNever);
        EXPECT_TRUE(isAt(log.position(done), {10, 0}, 1e-9));
        EXPECT_EQ(log.output("nc", Coolant)[done], 1);
        EXPECT_TRUE(arrives(log, "after", {0, 5}));
    }
}

}  // namespace
}  // namespace qor::test
