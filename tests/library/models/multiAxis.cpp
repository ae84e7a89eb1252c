// Working models of the couplings, the cam table and phasing.
#include "tests/library/models/workingModel.hpp"

namespace qor::test {
namespace {

// Builds short models in which a slave axis follows a master through a gear, a sum of two gears, a
// cam table or a shifted phase. The blocks go in along the signal path: a master that leaves at
// kLeadTime, the slave, then the module under test as kSubject, which executeTwice triggers where
// it is a motion command. The expected slave values are worked out from the place where the master
// comes to rest, so they hold at kDoneTime only because it has stopped by then. multiAxisModels()
// ties module names to builders.
constexpr int kAborting = 1;
constexpr double kMasterTarget = 16;  // it travels at 20, and stands there before kDoneTime

const Params kRatio = {{"RatioNumerator", 3}, {"RatioDenominator", 2}};
const Params kCamTable = {{"camType", 1},
                          {"intervalCount", 3},
                          {"periodic", 0},
                          {"mValues", Row{-4, 6, kMasterTarget, 60}},
                          {"sValues", Row{0, 3, 8, 20}}};

// The order is part of the meaning: for an MC_ block addSubject passes only the values, by
// position, so acceleration, deceleration and jerk must stay in this sequence.
Params ramps(const Variant& variant) {
    return {{"Acceleration", 200}, {"Deceleration", 250}, {"Jerk", variant.jerk(3000)}};
}

// At velocity 20 with ramps of 150, the way to 16 takes about 16/20 + 20/150 = 0.93 s. Started at
// 0.02, the master stands near 0.95, well ahead of 1.2. A longer way or a lower speed must keep
// that margin.
std::string addMaster(Model& model, const Variant& variant, const std::string& name = "master",
                      double target = kMasterTarget) {
    return model.add(name + "Move", "MC_MoveAbsolute",
                     {addAxis(model, name, mechanicsOf(variant)), model.from(kLeadTime), target, 20, 150, 150});
}

std::string addSlave(Model& model, const Variant& variant) {
    return addAxis(model, "slave", mechanicsOf(variant));
}

WorkingModel coupling(const Variant& variant, const Params& values, std::vector<Expectation> expected) {
    Model model = emptyModel();
    // Braces evaluate from left to right, so the master enters the model before the slave, and
    // both before the subject that reads them.
    addSubject(model, variant, {addMaster(model, variant), addSlave(model, variant), executeTwice(model)}, values);
    return {model, std::move(expected), {"master", "slave"}};
}

WorkingModel gearIn(const Variant& variant) {
    // While the master travels at 20, the slave runs at 20 * 3/2 = 30. By kDoneTime both stand,
    // hence the 0 without a time of its own.
    return coupling(variant, kRatio + ramps(variant) + Params{{"BufferMode", kAborting}},
                    {{"block:2", 1}, {"slave:2", 30, 1e-6, 0.6}, {"slave:2", 0}});
}

WorkingModel gearInPos(const Variant& variant) {
    // Synchronising spans the 6 units before master position 10, so from 4 on. At kGoTime the
    // master is only at about 2.3, so the subject is triggered in time.
    const Params line = {
        {"MasterSyncPosition", 10}, {"SlaveSyncPosition", 8}, {"MasterStartDistance", 6}, {"Velocity", 60}};
    // From the meeting point (10, 8) the slave goes on at 3/2: 8 + 1.5 * (16 - 10) = 17.
    return coupling(variant, kRatio + line + ramps(variant) + Params{{"BufferMode", kAborting}, {"SyncMode", 2}},
                    {{"block:3", 1}, {"slave:1", 8 + 1.5 * (kMasterTarget - 10)}});
}

WorkingModel combineAxes(const Variant& variant) {
    Model model = emptyModel();
    addSubject(model, variant,
               {addMaster(model, variant), addMaster(model, variant, "second", -6), addSlave(model, variant),
                executeTwice(model)},
               {{"GearRatioNumeratorM1", 3},
                {"GearRatioDenominatorM1", 2},
                {"GearRatioNumeratorM2", 1},
                {"GearRatioDenominatorM2", 3},
                {"BufferMode", kAborting},
                {"rampInVelocity", 10}});
    // The two geared masters add up: 16 * 3/2 + (-6) * 1/3 = 24 - 2 = 22.
    return {model, {{"block:3", 1}, {"slave:1", 1.5 * kMasterTarget - 2}}, {"second", "slave"}};
}

WorkingModel camIn(const Variant& variant) {
    constexpr int kAbsolute = 4;
    Model model = emptyModel();
    model.add("table", "MCK_CamTableSelect", {addMaster(model, variant), addSlave(model, variant), 1}, kCamTable);
    addSubject(model, variant, {"table:0", "table:1", "table:6", executeTwice(model)},
               {{"MasterOffset", 4},
                {"SlaveOffset", -1},
                {"MasterScaling", 2},
                {"SlaveScaling", 3},
                {"StartMode", kAbsolute},
                {"BufferMode", kAborting},
                {"rampInVelocity", 5}});
    // Master position 16 becomes (16 - 4) / 2 = 6 in the table, where the slave value is 3; scaled
    // and offset that gives 3 * 3 - 1 = 8. Read without the master's offset and scaling, the table
    // would give 8 instead of 3.
    return {model, {{"block:2", 1}, {"slave:1", -1 + 3 * 3}}, {"master", "slave", "table"}};
}

// A periodic quintic table, of which the master covers one cycle and a half.
WorkingModel camTableSelect(const Variant& variant) {
    constexpr int kEquidistantQuintic = 4;
    Model model = emptyModel();
    // The twelve slave values are two quintics of six coefficients, lowest power first. The first
    // climbs from 0 to 10 - 15 + 6 = 1, the second falls from 1 back to 0, so the ends of the
    // period meet.
    model.add(kSubject, variant.module, {addMaster(model, variant, "master", 15), addSlave(model, variant), 1},
              with(kCamTable, {{"camType", kEquidistantQuintic},
                               {"intervalCount", 2},
                               {"periodic", 1},
                               {"mValues", Row{0, 10}},
                               {"sValues", Row{0, 0, 0, 10, -15, 6, 1, 0, 0, -10, 15, -6}}}));
    // The cam engages one step into the run, before the master leaves at kLeadTime. Position 15 is
    // then half way through the second cycle of 10, where the two quintics join at 1.
    model.add("cam", "MC_CamIn", {"block:0", "block:1", "block:6", model.from(kModelStep)});
    return {model, {{"block:2", 1}, {"slave:1", 1}}};
}

WorkingModel phasing(const Variant& variant) {
    Model model = emptyModel();
    model.add("gear", "MC_GearIn", {addMaster(model, variant), addSlave(model, variant), model.from(kModelStep), 2, 1});
    const Params limits = {{"Velocity", 10}, {"Acceleration", 60}, {"Deceleration", 80}, {"Jerk", variant.jerk(900)}};
    addSubject(model, variant, {"gear:0", "gear:1", executeTwice(model)},
               Params{{"PhaseShift", 3}} + limits + Params{{"BufferMode", kAborting}});
    // The shift counts as extra master travel ahead of the gear: 2 * (16 + 3) = 38. Absolute and
    // relative phasing agree here because the shift starts from zero and the second trigger comes
    // after kDoneTime.
    return {model, {{"block:2", 1}, {"slave:1", 2 * (kMasterTarget + 3)}}, {"master", "slave"}};
}

}  // namespace

Table multiAxisModels() {
    return {
        {{"MC_GearIn", "MCK_GearIn"}, gearIn},
        {{"MC_GearInPos", "MCK_GearInPos"}, gearInPos},
        {{"MC_CombineAxes", "MCK_CombineAxes"}, combineAxes},
        {{"MC_CamIn", "MCK_CamIn"}, camIn},
        {{"MCK_CamTableSelect"}, camTableSelect},
        {{"MC_PhasingAbsolute", "MCK_PhasingAbsolute", "MC_PhasingRelative", "MCK_PhasingRelative"}, phasing},
    };
}

}  // namespace qor::test
