// MC_WriteParameter.
#include "tests/MC_SINGLE/commandRig.hpp"

namespace qor::test {
namespace {

// The probe prints the axis's parameter in the last step.
void addProbe(CommandRig& rig, const char* name) {
    rig.add("probe", "TestProbe", {rig.from(rig.stop)},
            {{"Gain", 0}, {"List", Row{}}, {"Target", "model/axis"}, {"Key", name}, {"Text", ""}});
}

TEST(WriteParameter, WritesOnlyWhatLeavesTheAxisValid) {
    struct Case {
        double number, value;
        int code;
        const char* name;
        const char* text;
    };
    // A refused row expects the value from before the write: 1000 for number 2 gives -701, and the
    // probe still prints 900. Number 9.7 reaches the same parameter as 9, so its fraction is
    // dropped. Numbers 8 and 1e300 give -700, and their names only pick a parameter that must have
    // kept its value.
    const Case cases[] = {
        {2, 999.99999999, 0, "SWLimitPos", "<999.99999999>"},
        {2, -900, 0, "SWLimitPos", "<-900>"},
        {2, 1000, -701, "SWLimitPos", "<900>"},
        {3, 900, 0, "SWLimitNeg", "<900>"},
        {3, -1000, -701, "SWLimitNeg", "<-900>"},
        {7, 0, 0, "MaxPositionLag", "<0>"},
        {7, kInfinity, -701, "MaxPositionLag", "<1>"},
        {9.7, 200, 0, "MaxVelocityAppl", "<200>"},
        {9, 200.1, -701, "MaxVelocityAppl", "<100>"},
        {13, 0.1 + 0.2, 0, "MaxAccelerationAppl", "<0.30000000000000004>"},
        {15, 250, 0, "MaxDecelerationAppl", "<250>"},
        {15, 0, -701, "MaxDecelerationAppl", "<500>"},
        {16, 1e22, 0, "MaxJerk", "<1e+22>"},
        {16, kNaN, -701, "MaxJerk", "<0>"},
        {1001, 8, 0, "MaxTorque", "<8>"},
        {1001, -1, -701, "MaxTorque", "<50>"},
        {8, 10, -700, "MaxPositionLag", "<1>"},
        {1e300, 10, -700, "MaxTorque", "<50>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CommandRig rig(0.005);
        rig.chain("write", "MC_WriteParameter", {1, c.number, c.value});
        addProbe(rig, c.name);
        const Trace trace = rig.run();
        EXPECT_EQ(trace["write:1"].back(), c.code == 0);
        EXPECT_EQ(trace["write:3"].back(), c.code != 0);
        EXPECT_EQ(trace["write:4"].back(), c.code);
        EXPECT_TRUE(trace.printed(c.text)) << trace.console;
        EXPECT_EQ(countSet(trace.errorId), 0U);
    }
}

TEST(WriteParameter, WritesOnceForEachRisingExecuteAndHoldsFromTheNextStep) {
    // Every nonzero Execute here counts as set, also 0.5, which a cast to int would turn into 0,
    // and 256, whose low byte is 0.
    for (const double execute : {1.0, 0.5, 256.0}) {
        const std::string name = std::string(300, 'x') + "/axis";
        Model model(0.5);
        // The value changes to 5 one step after the rising edge at 0.1, so a final velocity of 100
        // / 3 shows that the later steps write nothing.
        const std::string write = model.add(
            "write", "MC_WriteParameter",
            {addAxis(model, name), model.during(0.1, 0.2, execute), 9, model.steps({0, 0.101}, {100.0 / 3, 5})});
        // 100 units at 100 / 3 take 3 s, so the run of 0.5 s ends while the move still cruises at
        // the written limit.
        model.add("move", "MC_MoveRelative", {write, model.from(0.1 + kStep), 100});
        model.add("loose", "MC_WriteParameter", {0, execute});
        const Log log = model.run();

        EXPECT_NEAR(motionOf(log, name).velocity.back(), 100.0 / 3, 1e-12);
        EXPECT_EQ(firstSet(log["write:1"]), 100U);
        EXPECT_EQ(countSet(log["write:1"]), 101U);
        // The error output repeats the number at Execute, 0.5 or 256, and not 1.
        EXPECT_EQ(log["loose:3"].back(), execute);
        EXPECT_EQ(log["loose:4"].back(), -720);
    }
}

}  // namespace
}  // namespace qor::test
