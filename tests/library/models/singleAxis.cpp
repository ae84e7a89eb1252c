// Working models of the axis and its commands.
#include "tests/library/models/workingModel.hpp"

namespace qor::test {
namespace {

// Builds models of a single axis and the commands that move, stop, home or supervise it. The usual
// model has an axis whose drive echoes its commands one step later, often a lead move that is
// under way at kGoTime, and the subject, triggered by executeTwice. command() covers the plain
// cases; the other builders assemble their own chain, since they need a standing axis, switches or
// further commands. Results are read from the axis outputs, mostly at kDoneTime, and where braking
// matters also at kMidRun.
constexpr double kLeadVelocity = 20;
constexpr int kAborting = 1;
constexpr int kBlendingLow = 3;
constexpr int kPositive = 1;
constexpr int kNegative = 3;

// Output 1 of the subject, read at kDoneTime. It still holds then, because executeTwice keeps its
// signal high until 1.25.
const Expectation kDone = {"block:1", 1};

Expectation position(double value, double tolerance = 1e-6) {
    return {"axis:1", value, tolerance};
}

Expectation velocity(double value, double tolerance = 1e-6) {
    return {"axis:2", value, tolerance};
}

// Acceleration, deceleration and jerk must stay in this order, as an MC_ block receives them as
// unnamed inputs. Jerk is 0 on the trapezoid variant.
Params ramps(const Variant& variant) {
    return {{"Acceleration", 200}, {"Deceleration", 250}, {"Jerk", variant.jerk(3000)}};
}

// A supervised axis whose drive follows it a step late.
std::string addDrivenAxis(Model& model, const Variant& variant, const Params& changes = {}, Drive drive = {}) {
    // The feedback comes from the axis's own outputs, so without the delay the axis would need its
    // result within the same step. Both fields are overwritten here; callers use `drive` only for
    // other signals, such as switches.
    drive.position = model.delayed("axis:1");
    drive.velocity = model.delayed("axis:2");
    // The delayed drive trails by one step of travel, 0.6 at a velocity of 60, which stays far
    // below the permitted lag of 5.
    const Params supervised = {{"EnableLimitPos", 1},
                               {"EnableLimitNeg", 1},
                               {"EnablePosLagMonitoring", 1},
                               {"MaxPositionLag", 5},
                               {"TorquePerAcceleration", 0.01}};
    return addAxis(model, "axis", mechanicsOf(variant) + supervised + changes, drive);
}

// It is on its way to `target` when the subject starts.
std::string addMovingAxis(Model& model, const Variant& variant, double target = 100) {
    // With a target of 100 at velocity 20 the move would last about 5 s, so by default the axis is
    // still travelling when the model ends at 1.5. Callers that need the lead to finish pass a
    // nearer target.
    return model.add("lead", "MC_MoveAbsolute",
                     {addDrivenAxis(model, variant), model.from(kLeadTime), target, kLeadVelocity});
}

// `leadTarget` decides whether the lead move is still running at kDoneTime or has long ended, and
// `values` must be in the order of the MC_ inputs.
WorkingModel command(const Variant& variant, double leadTarget, const Params& values,
                     std::vector<Expectation> expected) {
    Model model = emptyModel();
    addSubject(model, variant, {addMovingAxis(model, variant, leadTarget), executeTwice(model)}, values);
    return {model, std::move(expected), {"axis"}};
}

// The axis

WorkingModel axis(const Variant& variant) {
    Model model = emptyModel();
    // Here the axis itself is the subject, so its feedback is wired by hand from its own delayed
    // outputs.
    const Inputs drive = {0, model.delayed("block:1"), model.delayed("block:2")};
    model.add("power", "MC_Power", {model.add(kSubject, "QM_Axis", drive, axisParams(mechanicsOf(variant))), 1});
    // The zeros fill the places of the ramps and the jerk, so that the buffer mode and the end
    // velocity land in their positions. After 5 units the axis coasts on at 40, in the state
    // Continuous.
    model.add("coast", "MC_MoveContinuousRelative", {"power:0", model.from(kLeadTime), 5, 50, 0, 0, 0, kAborting, 40});
    return {model, {{"block:2", 40}, {"block:5", Continuous}}};
}

WorkingModel power(const Variant& variant) {
    Model model = emptyModel();
    // The drive reports position 3 from the start, and the axis takes it over: a relative move of
    // 20 ends at 3 + 20 = 23.
    model.add("axis", "QM_Axis", {0, 3}, axisParams(mechanicsOf(variant)));
    model.add(kSubject, "MC_Power", {"axis:0", 1});
    model.add("move", "MC_MoveRelative", {"axis:0", executeTwice(model), 20, 50});
    return {model, {kDone, position(23)}};
}

WorkingModel reset(const Variant& variant) {
    Model model = emptyModel();
    // The limit switch is on for one step only, just before the reset. It has to be off again by
    // kGoTime, or the cause of the error would still be there.
    const std::string axis = addDrivenAxis(model, variant, {}, {.positiveSwitch = model.during(0.18, 0.19)});
    model.add("lead", "MC_MoveRelative", {axis, model.from(kLeadTime), 100});
    model.add(kSubject, "MC_Reset", {"lead:0", executeTwice(model)});
    // The first expectation shows that there was an error to reset at kGoTime; without it, an axis
    // that never failed would pass as well.
    return {model, {{"axis:5", ErrorStop, 0, kGoTime}, kDone, {"axis:5", Standstill}, {"axis:6", 0}}, {"axis"}};
}

WorkingModel writeParameter(const Variant& variant) {
    constexpr int kMaxVelocityAppl = 9;
    Model model = emptyModel();
    model.add(kSubject, variant.module, {addDrivenAxis(model, variant), executeTwice(model), kMaxVelocityAppl, 30});
    // This move names no velocity, so it runs at the limit just written. From 0.3 on at 30 it
    // covers less than 27 by kDoneTime, so it is still at full speed on its way to 100.
    model.add("move", "MC_MoveRelative", {"block:0", model.from(0.3), 100});
    return {.model = model, .expected = {kDone, velocity(30)}, .reachesOutAt = {kGoTime, kAgainTime}};
}

// Moves

Params moveValues(const Variant& variant, const char* target, double value) {
    return Params{{target, value}, {"Velocity", 50}} + ramps(variant);
}

WorkingModel moveAbsolute(const Variant& variant) {
    const Params modes = {{"BufferMode", kAborting}, {"Direction", kNegative}};
    // The lead is heading for 100 when this command aborts it, so the axis has to turn round to
    // reach -15.
    return command(variant, 100, moveValues(variant, "Position", -15) + modes, {kDone, position(-15)});
}

WorkingModel moveRelative(const Variant& variant) {
    Model model = emptyModel();
    // The axis stands at 0 here. On a moving axis the end of a relative move would depend on where
    // the trigger caught it.
    addSubject(model, variant, {addDrivenAxis(model, variant), executeTwice(model)},
               moveValues(variant, "Distance", 25) + Params{{"BufferMode", kAborting}});
    return {model, {kDone, position(25)}, {"axis"}};
}

WorkingModel moveAdditive(const Variant& variant) {
    // The distance counts from the target of the lead move, not from the present position: 5 + 20
    // = 25. The lead is still on its way to 5 when the command arrives.
    return command(variant, 5, moveValues(variant, "Distance", 20) + Params{{"BufferMode", kBlendingLow}},
                   {kDone, position(25)});
}

WorkingModel moveContinuous(const Variant& variant) {
    Params values = moveValues(variant, "Target", 25) + Params{{"BufferMode", kAborting}};
    // Only the absolute form has a direction, and it comes before the end velocity. Adding it for
    // a relative block would push every later input one place on.
    if (!variant.isRelative())
        values.push_back({"Direction", kPositive});
    // Only the final velocity is checked, so the same builder fits both forms although they reach
    // the target at different positions.
    return command(variant, 100, values + Params{{"EndVelocity", 10}}, {kDone, velocity(10)});
}

WorkingModel moveSuperimposed(const Variant& variant) {
    // Both motions run to their ends and add up: 8 + 20 = 28.
    return command(variant, 8, moveValues(variant, "Distance", 20), {kDone, position(28)});
}

WorkingModel moveVelocity(const Variant& variant) {
    const Params modes = {{"Direction", kNegative}, {"BufferMode", kAborting}};
    // The velocity is given without a sign and the direction turns it round, hence -60, while the
    // lead was moving at +20.
    return command(variant, 100, Params{{"Velocity", 60}} + ramps(variant) + modes, {kDone, velocity(-60)});
}

WorkingModel torqueControl(const Variant& variant) {
    Model model = emptyModel();
    const Params values = Params{{"Torque", 10}, {"TorqueRamp", 25}, {"Velocity", 40}} + ramps(variant) +
                          Params{{"Direction", kPositive}, {"BufferMode", kAborting}};
    // The divisor is a parameter of the MC_ block too, so it goes in separately and does not
    // become an input. At 25 per second the torque reaches 10 after 0.4 s, around 0.6.
    addSubject(model, variant, {addMovingAxis(model, variant), executeTwice(model)}, values, {{"TorqueDivisor", 0.5}});
    return {model, {kDone, {"axis:4", 10}, velocity(40, 0.1)}, {"axis"}};
}

// Stops

Params braking(const Variant& variant) {
    return {{"Deceleration", 40}, {"Jerk", variant.jerk(1000)}};
}

WorkingModel stop(const Variant& variant) {
    // The trigger is still high at kDoneTime. MC_Stop holds the axis in Stopping for as long as
    // that lasts, whereas a halt lets it go to Standstill.
    const State held = variant.module.ends_with("Stop") ? Stopping : Standstill;
    // Braking from 20 at 40 takes about 0.5 s, so it spans 0.2 to 0.7 and kMidRun falls into the
    // constant part. The cast is needed because `held` is not a constant, and braces refuse a
    // narrowing conversion.
    return command(variant, 100, braking(variant),
                   {{"axis:3", -40, 1e-6, kMidRun}, kDone, velocity(0), {"axis:5", static_cast<double>(held)}});
}

WorkingModel haltSuperimposed(const Variant& variant) {
    Model model = emptyModel();
    // The extra motion starts between the lead and the subject and raises the velocity from 20 to
    // 35.
    model.add("extra", "MC_MoveSuperimposed", {addMovingAxis(model, variant), model.from(0.1), 100, 15});
    addSubject(model, variant, {"extra:0", executeTwice(model)}, braking(variant));
    // Only the extra 15 is braked away, which takes 15/40 = 0.375 s, so the axis decelerates at
    // kMidRun and then keeps the lead's 20.
    return {model, {{"axis:3", -40, 1e-6, kMidRun}, kDone, velocity(kLeadVelocity)}, {"axis"}};
}

// Homing

WorkingModel home(const Variant& variant) {
    constexpr int kOnHomeSwitch = 1;
    Model model = emptyModel();
    // The switch closes 0.4 s after the search begins. At 10, less half of the 0.05 s ramp and one
    // step of drive delay, that is 10 * (0.4 - 0.025 - 0.01) = 3.65.
    const std::string axis = addDrivenAxis(model, variant, {}, {.homeSwitch = model.from(0.6)});
    const Params search = {
        {"Velocity", 10}, {"Acceleration", 200}, {"TorqueLimit", 20}, {"TimeLimit", 5}, {"DistanceLimit", 50}};
    // The dialog lists the direction before the position, while the MC_ inputs come the other way
    // round.
    const Params point = variant.hasDialog() ? Params{{"Direction", kPositive}, {"Position", 7}}
                                             : Params{{"Position", 7}, {"Direction", kPositive}};
    addSubject(model, variant, {axis, executeTwice(model)}, search + point + Params{{"HomingMode", kOnHomeSwitch}});
    // The edge comes 3.65 from the start, and gets the coordinate 7.
    model.add("toZero", "MC_MoveAbsolute", {"block:0", "block:1", 0});
    // The axis output goes on counting from the start, so the homed zero lies at 3.65 - 7 = -3.35
    // there. The tolerance covers one step of the search, 10 * 0.01 = 0.1.
    return {model, {kDone, position(3.65 - 7, 0.11)}, {"axis"}};
}

// Profiles

WorkingModel profile(const Variant& variant, int algorithm, const Row& times, const Row& values,
                     const Expectation& result) {
    Model model = emptyModel();
    const Inputs inputs = {addDrivenAxis(model, variant), executeTwice(model)};
    const Params shape = {{"ProfileAlgorithm", algorithm}, {"IntervalCount", 2}};
    const Params table = {{"times", times}, {"values", values}};
    // A profile of 0.4 s lasts 0.8 s at this time scale, so it runs from 0.2 to 1.0 and ends
    // before kDoneTime. Its values grow by a factor of 1.5.
    const Params scales = {{"TimeScale", 2}, {"ArgumentScale", 1.5}, {"Offset", 0}, {"BufferMode", kAborting}};
    // The shape and the table are parameters in both forms; only the scales turn into inputs of an
    // MC_ block. The branches differ because a dialog has the table after the scales.
    if (variant.hasDialog())
        addSubject(model, variant, inputs, scales + table, shape);
    else
        addSubject(model, variant, inputs, scales, shape + table);
    return {model, {kDone, result}, {"axis"}};
}

WorkingModel positionProfile(const Variant& variant) {
    constexpr int kPolynomials = 3;
    // Six coefficients per interval: the first polynomial ends at 20 - 30 + 12 = 2, and the second
    // continues from there to 2 + 30 - 45 + 18 = 5. Scaled by 1.5 this is 7.5.
    return profile(variant, kPolynomials, {0, 0.2, 0.4}, {0, 0, 0, 20, -30, 12, 2, 0, 0, 30, -45, 18}, position(7.5));
}

WorkingModel velocityProfile(const Variant& variant) {
    constexpr int kPoints = 1;
    // The last point is 10, and 10 * 1.5 = 15. The velocity is held once the profile is over.
    return profile(variant, kPoints, {0, 0.1, 0.4}, {0, 20, 10}, velocity(15));
}

WorkingModel accelerationProfile(const Variant& variant) {
    constexpr int kEquidistantPoints = 2;
    // Equidistant points need only the two end times. The triangle has an area of 40 * 0.4 / 2 =
    // 8; stretched to twice the time and scaled by 1.5, it leaves a velocity of 8 * 2 * 1.5 = 24.
    return profile(variant, kEquidistantPoints, {0, 0.4}, {0, 40, 0}, velocity(24));
}

// Tracking and interpolation

WorkingModel track(const Variant& variant) {
    Model model = emptyModel();
    // The tracked position is a constant 20, so the axis, caught while moving, must settle exactly
    // there.
    model.add(kSubject, variant.module, {addMovingAxis(model, variant), 20, executeTwice(model)},
              Params{{"Velocity", 50}} + ramps(variant) + Params{{"HistoryLength", 3}});
    return {model, {kDone, position(20)}, {"axis"}};
}

WorkingModel axisSpline(const Variant& variant) {
    Model model = emptyModel();
    const std::string axis = addMovingAxis(model, variant, 15);
    // This slows the blocks added so far to one run in four steps. The subject has to be added
    // after the loop to keep the model's step and fill in between the axis's samples.
    for (Model::Block& block : model.blocks)
        block.sampleTime = 4 * kModelStep;
    model.add(kSubject, variant.module, {axis});
    return {model, {{"block:1", kLeadVelocity, 1e-6, kMidRun}, {"block:0", 15}}, {"axis"}};
}

}  // namespace

// Names share a row when their builder can tell them apart by the variant, for example by the
// prefix for a dialog or the ending "Relative".
Table singleAxisModels() {
    return {
        {{"QM_Axis"}, axis},
        {{"MC_Power"}, power},
        {{"MC_Reset"}, reset},
        {{"MC_WriteParameter"}, writeParameter},
        {{"MC_MoveAbsolute", "MCK_MoveAbsolute"}, moveAbsolute},
        {{"MC_MoveRelative", "MCK_MoveRelative"}, moveRelative},
        {{"MC_MoveAdditive", "MCK_MoveAdditive"}, moveAdditive},
        {{"MC_MoveContinuousAbsolute", "MCK_MoveContinuousAbsolute"}, moveContinuous},
        {{"MC_MoveContinuousRelative", "MCK_MoveContinuousRelative"}, moveContinuous},
        {{"MC_MoveSuperimposed", "MCK_MoveSuperimposed"}, moveSuperimposed},
        {{"MC_MoveVelocity", "MCK_MoveVelocity"}, moveVelocity},
        {{"MC_TorqueControl", "MCK_TorqueControl"}, torqueControl},
        {{"MC_Stop", "MCK_Stop", "MC_Halt", "MCK_Halt"}, stop},
        {{"MC_HaltSuperimposed", "MCK_HaltSuperimposed"}, haltSuperimposed},
        {{"MC_Home", "MCK_Home"}, home},
        {{"MC_PositionProfile", "MCK_PositionProfile"}, positionProfile},
        {{"MC_VelocityProfile", "MCK_VelocityProfile"}, velocityProfile},
        {{"MC_AccelerationProfile", "MCK_AccelerationProfile"}, accelerationProfile},
        {{"QM_Track"}, track},
        {{"QM_AxisSpline"}, axisSpline},
    };
}

}  // namespace qor::test
