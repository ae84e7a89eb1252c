// Working models of the axes group and its clients.
#include "tests/support/group.hpp"

#include <cmath>

#include "tests/library/models/workingModel.hpp"

namespace qor::test {
namespace {

// Without a time of its own this applies at kDoneTime, one second after kGoTime, so a subject has
// to finish its work within that second.
const Expectation kDone = {"block:1", 1};

// The axes have no jerk limit of their own, so that they pass on whatever the group plans.
GroupModel groupOf(const Variant& variant, GroupSetup setup = {}) {
    // Both lists of changes are replaced, whatever the caller has put there. Callers choose the
    // other fields, such as the number of axes and the start pose. The jerk for the axes is ten
    // times that of the group.
    setup.groupChanges = {{"groupMaxJerk", variant.jerk(8000)}};
    setup.axisChanges = mechanicsOf(variant) + Params{{"MaxJerk", variant.jerk(80000)}};
    return GroupModel(kEndTime, setup, kModelStep);
}

// It is on its way along x when the subject starts.
GroupModel movingGroup(const Variant& variant, double target = 100) {
    GroupModel model = groupOf(variant);
    // At a velocity of 30 the default target of 100 is more than three seconds away, so stop and
    // track take over a group in full motion. Callers that let the line finish pass a nearer
    // target.
    model.line("lead", model.from(kLeadTime), {target, 0}, {.velocity = 30});
    return model;
}

// Carries the differences between variants into a move, so that one function can build the
// absolute and relative forms, with a dialog or with ports.
How howOf(const Variant& variant) {
    return {.jerk = variant.jerk(4000), .relative = variant.isRelative(), .ports = !variant.hasDialog()};
}

// The row gives one final position per axis: {18, 10} becomes block:1 = 1, axis0:1 = 18 and
// axis1:1 = 10.
std::vector<Expectation> doneAt(const Row& axes) {
    std::vector<Expectation> expected = {kDone};
    for (size_t i = 0; i < axes.size(); ++i)
        expected.push_back({"axis" + std::to_string(i) + ":1", axes[i]});
    return expected;
}

// The subject's partners are the group, its first axis and the sources of its arrays.
WorkingModel client(const Model& model, std::vector<Expectation> expected) {
    // The model is copied as it stands and its blocks are searched for array sources, so this has
    // to come after the last block is added. What is set later, such as the files of gcode, goes
    // into the returned WorkingModel.
    WorkingModel working = {model, std::move(expected), {"group", "axis0"}};
    for (const Model::Block& block : model.blocks)
        if (block.type == "para")
            working.partners.push_back(block.name);
    return working;
}

// Building a group

// A group that draws a line, in which the block `name` becomes the subject.
WorkingModel partOfGroup(const Variant& variant, const std::string& name) {
    GroupModel model = groupOf(variant);
    model.line("move", executeTwice(model), {12, 9});
    // The block changes its name, and the inputs that take its output 0 have to follow or they
    // would point at a block that is gone. For "add1", an input "add1:0" becomes "block:0". A link
    // to another output of the block would not be redirected.
    for (Model::Block& block : model.blocks) {
        if (block.name == name)
            block.name = kSubject;
        // Compared as TOML text, so the name is put through Value first to get the same form as
        // the input.
        for (Value& input : block.inputs)
            if (input.toml == Value(name + ":0").toml)
                input = "block:0";
    }
    // The loop does not rewrite this list, so it is emptied rather than left with entries that
    // could use the old name.
    model.loggedElements.clear();
    // A block that builds the group shows its effect in the others: the line can reach (12, 9)
    // only with a complete and enabled group.
    return {model, {{"move:1", 1}, {"axis0:1", 12}, {"axis1:1", 9}}, {"axis1"}};
}

WorkingModel ungroup(const Variant& variant) {
    GroupModel model = groupOf(variant);
    model.chain(kSubject, variant.module, {executeTwice(model)});
    // The standby at kLeadTime shows that the group was enabled before, so that the disabled state
    // at the end is the subject's doing.
    return client(model, {{"group:2", GroupStandby, 0, kLeadTime}, kDone, {"group:2", GroupDisabled}});
}

WorkingModel setPosition(const Variant& variant) {
    GroupModel model = groupOf(variant);
    const Row position = {5, -2};
    const Params modes = {{"Relative", 0}, {"CoordSystem", Pcs}};
    // With a dialog the position is a parameter, without one it comes from an array source as a
    // third input.
    if (variant.hasDialog())
        addSubject(model, variant, {model.reference, executeTwice(model)}, modes + Params{{"Position", position}});
    else
        addSubject(model, variant, {model.reference, executeTwice(model), model.array(position)}, modes);
    // Has to start after the position is set at kGoTime. The group then counts from (5, -2), so
    // the way to (15, 3) is 10 and 5. The axes keep their own count from 0 and end at just these
    // values.
    model.line("move", model.from(0.3), {15, 3}, {.system = Pcs});
    return client(model, doneAt({10, 5}));
}

// Moves

WorkingModel line(const Variant& variant) {
    GroupModel model = movingGroup(variant, 12);
    How how = howOf(variant);
    // The subject is queued behind the lead line and rounds the corner at (12, 0), starting 3
    // before it. Its relative target counts from that corner: 12 + 6 = 18.
    how.buffer = BlendsLow;
    how.transition = CornerDistance;
    how.parameter = 3;
    model.line(kSubject, executeTwice(model), variant.isRelative() ? Row{6, 10} : Row{18, 10}, how);
    return client(model, doneAt({18, 10}));
}

WorkingModel direct(const Variant& variant) {
    GroupModel model = movingGroup(variant, 4);
    // The relative target counts from the end of the lead line: 4 + 56 = 60.
    model.direct(kSubject, executeTwice(model), variant.isRelative() ? Row{56, 40} : Row{60, 40}, howOf(variant));
    return client(model, doneAt({60, 40}));
}

// The absolute arc lies in the plane, the relative one in space.
WorkingModel arc(const Variant& variant) {
    const bool inSpace = variant.isRelative();
    GroupModel model = inSpace ? groupOf(variant, {.axes = 3, .nLinear = 3}) : groupOf(variant);
    // The group starts at the origin, so a relative end is also the final position and doneAt can
    // take arc.end in both cases. The absolute arc has its centre 10 away from both start and end,
    // as a circle requires.
    const Arc arc = inSpace ? Arc{ThroughBorder, {5, 4, 3}, {10, 1, 2}} : Arc{AboutCentre, {0, 10}, {10, 10}, 2};
    model.arc(kSubject, executeTwice(model), arc, howOf(variant));
    return client(model, doneAt(arc.end));
}

WorkingModel path(const Variant& variant) {
    GroupModel model = groupOf(variant);
    // Begins where the group rests. The total time of 0.8 s leaves a margin before kDoneTime.
    const Rows points = {{0, 0}, {2, 0}, {4, 1}, {6, 3}, {7, 5}, {8, 7}, {8, 9}};
    model.path(kSubject, executeTwice(model), {.points = points, .totalTime = 0.8, .rampTime = 0.3}, howOf(variant));
    return client(model, doneAt(points.back()));
}

WorkingModel stop(const Variant& variant) {
    GroupModel model = movingGroup(variant);
    addSubject(model, variant, {model.reference, executeTwice(model)},
               {{"Deceleration", 60}, {"Jerk", variant.jerk(2000)}});
    // While Execute is held, a stop keeps the group in its stopping state even at rest, whereas a
    // halt gives it back to standby. The suffix covers both MC_ and MCK_ names.
    const GroupPhase held = variant.module.ends_with("Stop") ? GroupStopping : GroupStandby;
    // Braking from 30 at 60 takes about half a second, so kMidRun falls within it and kDoneTime
    // after it.
    return client(model,
                  {{"axis0:3", -60, 1e-6, kMidRun}, kDone, {"axis0:2", 0}, {"group:2", static_cast<double>(held)}});
}

WorkingModel track(const Variant& variant) {
    GroupModel model = movingGroup(variant);
    // The tracked point lies far short of the lead line's target of 100, so the final position
    // shows that the subject has taken over.
    model.chain(kSubject, variant.module, {model.array({20, -8}), executeTwice(model)},
                {{"Velocity", 50},
                 {"Acceleration", 200},
                 {"Jerk", variant.jerk(4000)},
                 {"CoordSystem", Mcs},
                 {"Superimposed", 0},
                 {"HistoryDepth", 3}});
    return client(model, doneAt({20, -8}));
}

WorkingModel gcode(const Variant& variant) {
    GroupModel model = groupOf(variant, {.axes = 3, .nLinear = 3});
    model.chain(kSubject, variant.module, {executeTwice(model)},
                {{"Folder", "nc"},
                 {"Program", 1},
                 {"BufferMode", BlendsLow},
                 {"TransitionMode", CornerDistance},
                 {"TransitionParameter", 0.5},
                 {"WorkOffsets", Row{0.5, 0, 0}},
                 {"ToolLengths", Row{0.25}},
                 {"CutterRadii", Row{0.5}}});
    // X ends at 4 plus the work offset 0.5, Y at 4, and Z at 0 plus the tool length 0.25. The
    // cutter radius does not show, as G40 cancels the compensation before the last line.
    WorkingModel working = client(model, doneAt({4.5, 4, 0.25}));
    // Folder "nc" and program 1 lead to this name, with the number padded to four digits.
    working.files["nc/0001.nc"] = "G54 G43 H1 G42 D1 G1 X2 Y0 Z0 F3000\nG3 X4 Y2 J2\nG40 G1 Y4\nM30\n";
    working.reachesOutAt = {kGoTime, kAgainTime};
    return working;
}

// Reading

WorkingModel read(const Variant& variant, const Expectation& value) {
    GroupModel model = movingGroup(variant, 20);
    // The status block has no coordinate system to choose, so it gets the enabling input alone.
    model.chain(kSubject, variant.module, variant.module.ends_with("Status") ? Inputs{1} : Inputs{1, Acs});
    return client(model, {kDone, value});
}

// Transforms

// From the pose `axes` the machine is moved by `offset`, on a line in its own coordinates.
WorkingModel transform(const Variant& variant, const Row& geometry, const Row& axes, const Row& offset,
                       double firstAxisAfter) {
    GroupModel model = groupOf(variant, {.axes = static_cast<int>(axes.size()), .nLinear = 3, .start = axes});
    // The transform is on before the move starts at kGoTime and stays on through kDoneTime, when
    // the results are compared. It goes off one step later and comes on again for the second
    // execution.
    model.chain(kSubject, variant.module, {model.steps({kLeadTime, kDoneTime + kModelStep, kAgainTime}, {1, 0, 1})},
                numbered(geometry));
    // The longest offset used here is 4, which takes 0.4 + 0.2 = 0.6 s at this velocity and
    // acceleration, before any jerk limit.
    model.line("move", executeTwice(model), offset, {.velocity = 10, .acceleration = 50, .relative = true});
    return client(model, {kDone, {"move:1", 1}, {"axis0:1", firstAxisAfter}});
}

// The jerk-limited machine is the lift with its arm, the other one the platform.
WorkingModel liftTilt(const Variant& variant) {
    // The first axis is the lift, so it takes up the third component of the offset: 5 + 3 = 8.
    if (variant.mechanics == Mechanics::JerkLimitedLinear)
        return transform(variant, {1, 10, 100, 80, 30, 25, 360, 400, 3, 2, 1, 0.5, -40, 4, -30, 3, -10, 2},
                         {5, 20, 70, -30}, {2, 1, 3, 1}, 5 + 3);
    WorkingModel platform = transform(variant, {2, 100, 80, 150, 200, -20, 0, 360, 3, 2, 0, 10, 5, -4, 6, -70, 8, 0},
                                      {72, 75, 70}, {2, 1, 1}, 0);
    // Drops the expectation for the first axis, for which the 0 above merely fills the argument.
    // This relies on transform putting it last.
    platform.expected.pop_back();
    return platform;
}

// The boom and the arm start in the x-z plane, and move within it and then 3 across it.
WorkingModel teleBoom(const Variant& variant) {
    // The horizontal distance from the first axis, about 105.4. The arm's angle adds to the
    // boom's, 0.7 + 0.3 = 1.0. Moving 3 across the plane then turns the first axis by atan2(3,
    // 105.4), about 0.028.
    const double reach = 20 + 120 * std::sin(0.7) + 15 * std::cos(1.0);
    return transform(variant, {20, 10, 5, 0, 0, 0}, {0, 0.7, 120, 0.3}, {0, 3, 2, 0}, std::atan2(3, reach));
}

WorkingModel arm(const Variant& variant) {
    // The offset is purely vertical, so the first axis has no reason to leave 0.
    return transform(variant, {40, 100, 90, 20, 360, 360}, {0, 50, 25, 30, -50, 40}, {0, 0, 4, 0, 0, 0}, 0);
}

// The point starts above anchor 0, which is at (30, 40), and rises.
WorkingModel cable(const Variant& variant) {
    // The first cable hangs vertically over its anchor and lengthens by the whole rise: 120 + 4 =
    // 124.
    return transform(variant, {1, 60, 50, 40, 0, 0, 0}, {120, 130, 130}, {0, 0, 4}, 124);
}

// Both proximal arms start upright, and the tool point stays while the third axis lifts it.
WorkingModel fiveBar(const Variant& variant) {
    return transform(variant, {40, 60, 110, 15, 360, 0}, {120, 55, 5, 30}, {0, 0, 4, 0}, 120);
}

}  // namespace

// The names given to partOfGroup must be those GroupModel uses for its blocks. With a name that
// matches none, nothing would be renamed and the model would have no subject.
Table groupModels() {
    return {
        {{"QM_AxesGroup"}, [](const Variant& variant) { return partOfGroup(variant, "group"); }},
        {{"MC_AddAxisToGroup"}, [](const Variant& variant) { return partOfGroup(variant, "add1"); }},
        {{"MC_GroupEnable"}, [](const Variant& variant) { return partOfGroup(variant, "enable"); }},
        {{"MC_UngroupAllAxes"}, ungroup},
        {{"MC_GroupSetPosition", "MCK_GroupSetPosition"}, setPosition},
        {{"MC_MoveLinearAbsolute", "MCK_MoveLinearAbsolute", "MC_MoveLinearRelative", "MCK_MoveLinearRelative"}, line},
        {{"MC_MoveDirectAbsolute", "MCK_MoveDirectAbsolute"}, direct},
        {{"MC_MoveDirectRelative", "MCK_MoveDirectRelative"}, direct},
        {{"MC_MoveCircularAbsolute", "MCK_MoveCircularAbsolute"}, arc},
        {{"MC_MoveCircularRelative", "MCK_MoveCircularRelative"}, arc},
        {{"MC_MovePath", "MCK_MovePath"}, path},
        {{"MC_GroupStop", "MCK_GroupStop", "MC_GroupHalt", "MCK_GroupHalt"}, stop},
        {{"QM_GroupTrack"}, track},
        {{"QM_Gcode"}, gcode},
        {{"MC_GroupReadActualPosition"},
         [](const Variant& variant) {
             // The lead line's target, reached by kDoneTime.
             return read(variant, {"block:5[0]", 20});
         }},
        {{"MC_GroupReadActualVelocity"},
         [](const Variant& variant) {
             // Taken at kMidRun, while the lead line still runs at its full velocity.
             return read(variant, {"block:5[0]", 30, 1e-6, kMidRun});
         }},
        {{"MC_GroupReadActualAcceleration"},
         [](const Variant& variant) {
             // At 200 the group needs at least 0.15 s to reach 30, so the reading has to be taken
             // early, while it still speeds up.
             return read(variant, {"block:5[0]", 200, 1e-6, 0.1});
         }},
        {{"MC_GroupReadStatus"},
         [](const Variant& variant) {
             return read(variant, {"block:9", 1, 0, kMidRun});
         }},
        {{"MC_SetKinTransform_LiftTilt"}, liftTilt},
        {{"MC_SetKinTransform_TeleBoom"}, teleBoom},
        {{"MC_SetKinTransform_Arm"}, arm},
        {{"MC_SetKinTransform_Cable"}, cable},
        {{"MC_SetKinTransform_2Dpara"}, fiveBar},
    };
}

}  // namespace qor::test
