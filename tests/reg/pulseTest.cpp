// pulsectl and pulsectlv.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/model.hpp"

namespace qor::test {
namespace {

// Drives two pulse blocks, one fed with the measured position and one that works from a model of
// the motor, and checks when their contacts close. contactsOf turns the two contact outputs into a
// string with a character for each step, so a test states its whole expected course as text.
// kFeedback is the dialog of pulsectl, and openLoop extends it for pulsectlv. Both the strings and
// the travel of 0.01 a step depend on this step length together with the times in kFeedback.
constexpr double kTs = 0.1;

// A step of the motor is 0.01; a pulse lasts at least 3 steps and a pause 2.
const Params kFeedback = {{"deadBand", 0.035}, {"offBand", 0.005}, {"pulseTime", 0.3},
                          {"breakTime", 0.15}, {"swap", 0},        {"travelTime", 10}};

// Appends the two model entries behind the shared ones, so edits of kFeedback reach both blocks.
Params openLoop(int modelMode) {
    Params params = kFeedback;
    params.insert(params.end(), {{"modelMode", modelMode}, {"modelScale", 1}});
    return params;
}

// One character a step: U up, D down, X both.
std::string contactsOf(const Log& log, const std::string& block) {
    // The index is up + 2 * down: 0 for neither, 1 for up, 2 for down, 3 for both.
    std::string contacts;
    for (size_t k = 0; k < log.size(); ++k)
        contacts += ".UDX"[static_cast<int>(log.output(block, 0)[k] + 2 * log.output(block, 1)[k])];
    return contacts;
}

// The running sum of its weighted inputs.
std::string addSum(Model& model, const std::string& name, const Inputs& inputs, const Row& weights) {
    // The two leading zeros fill inputs that the sum does not use. With A = C = 1 and D equal to
    // B, the output already holds the input of the present step as well as all earlier ones.
    Inputs ports = {0, 0};
    ports.insert(ports.end(), inputs.begin(), inputs.end());
    model.add(name, "ltidisc", ports,
              {{"feedthrough", 1}, {"A", 1}, {"B", weights}, {"C", 1}, {"D", weights}, {"x0", 0}});
    return name + ":1";
}

TEST(PulseDrivers, BringAMotorToARampedDemandAndKeepTheMinimumTimes) {
    // Mode -1 stands for pulsectl with the position fed back; 0 and 1 are the modelMode of
    // pulsectlv, which sees the demand alone. The motor takes the contacts one step late, since
    // its position feeds the block that sets them. The demand moves by 0.002 a step, well below
    // the 0.01 of the motor, so it has to be met by separate pulses. The error may reach the dead
    // band of 0.035 plus the 0.03 of one minimum pulse.
    for (const int mode : {-1, 0, 1}) {
        Model model(100, kTs);
        const std::string demand = addSum(model, "demand", {model.steps({0, 40, 50, 70}, {1, 0, -1.3, 0})}, {0.002});
        const std::string position =
            addSum(model, "motor", {model.delayed("p:0"), model.delayed("p:1")}, {0.01, -0.01});
        if (mode < 0)
            model.add("p", "pulsectl", {demand, position}, kFeedback);
        else
            model.add("p", "pulsectlv", {demand}, openLoop(mode));
        const Log log = model.run();
        EXPECT_LT(largestDifference(log[demand], log[position]), 0.035 + 0.03) << mode;
        const std::string contacts = contactsOf(log, "p");
        // ".UU." is a pulse of two steps where three are the least, and "U.D" a pause of one step
        // where two are.
        for (const char* forbidden : {"X", "UD", "DU", ".U.", ".UU.", ".D.", ".DD.", "U.U", "U.D", "D.D", "D.U"})
            EXPECT_EQ(contacts.find(forbidden), std::string::npos) << mode << forbidden;
        if (mode >= 0) {
            // The modelled position must not drift from the real one over the whole run, or the
            // open loop would lose its actuator.
            EXPECT_NEAR(log["p:2"].back(), log[position].back(), 1e-9);
        }
    }
}

// A sequence holds its last value to the end. In the second case up is released after one step but
// runs its minimum of three, then come two steps of pause, and down still gets its three although
// it is released in step 6. Up and down together give nothing. A travel of 0.055 is 5.5 steps and
// gives five; it starts with the command, and manual mode 2 ignores the up input. A second command
// during the pulse prolongs it.
TEST(PulseDrivers, ManualActionsEndCleanly) {
    const struct {
        Column up, down, travel, command, manual;
        const char* expected;
    } cases[] = {
        {{1}, {0}, {0}, {0}, {1, 1, 1, 1, 0}, "UUUU........"},
        {{1, 0}, {0, 1, 1, 1, 1, 1, 0}, {0}, {0}, {1}, "UUU..DDD...."},
        {{1}, {1}, {0}, {0}, {1}, "............"},
        {{1}, {0}, {-0.055}, {0, 1}, {2}, ".DDDDD......"},
        {{0}, {0}, {0.035}, {1, 0, 1}, {1}, "UUUUUU......"},
        {{1}, {0}, {0.5}, {1}, {0}, "............"},
    };
    for (const auto& [up, down, travel, command, manual, expected] : cases) {
        Model model(1.1, kTs);
        const Inputs controls = {model.sequence(up), model.sequence(down), model.sequence(travel),
                                 model.sequence(command), model.sequence(manual)};
        // The inputs ahead of the manual ones stay at 0, so automatic mode has no error to work on
        // when manual mode ends.
        const auto after = [&](size_t unused) {
            Inputs inputs(unused, 0);
            inputs.insert(inputs.end(), controls.begin(), controls.end());
            return inputs;
        };
        model.add("feedback", "pulsectl", after(4), kFeedback);
        model.add("open", "pulsectlv", after(6), openLoop(0));
        const Log log = model.run();
        EXPECT_EQ(contactsOf(log, "feedback"), expected);
        EXPECT_EQ(contactsOf(log, "open"), expected);
    }
}

// 110 steps are 11 s, 1.1 times the travel time of 10 s, which is where the endless travel is cut.
// The upward pulse comes out on output 1 because of swap.
TEST(PulseDrivers, AManualTravelIsBoundedAndSwapExchangesTheContacts) {
    Model model(20, kTs);
    model.add("p", "pulsectl", {0, 0, 0, 0, 0, 0, 1e300, 1, 1}, with(kFeedback, {{"swap", 1}}));
    const Log log = model.run();
    EXPECT_EQ(countSet(log["p:0"]), 0U);
    EXPECT_EQ(countSet(log["p:1"]), 110U);
}

// The limit is set in step 1 alone. With feedback the pulse ends there and starts anew after its
// pause. The open loop counts on behind the mask: 0.052 takes five steps, 0 to 4, and just the
// contact of step 1 is missing.
TEST(PulseDrivers, ALimitSwitchEndsThePulseOrOnlyMasksIt) {
    Model model(0.7, kTs);
    const std::string limit = model.during(0.1, 0.2);
    model.add("feedback", "pulsectl", {0.5, 0, limit}, kFeedback);
    model.add("open", "pulsectlv", {0.052, 0, 0, 0, limit}, openLoop(0));
    const Log log = model.run();
    EXPECT_EQ(contactsOf(log, "feedback"), "U..UUUUU");
    EXPECT_EQ(contactsOf(log, "open"), "U.UUU...");
    EXPECT_EQ(log["open:3"], log["open:0"]);
}

// A demand or a position that is not finite in steps 1 to 3 ends the pulse at once, within its minimum time too.
// None starts again before both are finite, and the pause has run by then.
TEST(PulseDrivers, StopWhileTheyDoNotKnowWhereTheActuatorIs) {
    const struct {
        const char* block;
        int port;
        double bad;
        Params params;
    } cases[] = {
        {"pulsectl", 1, kNaN, kFeedback},          {"pulsectl", 0, kInfinity, kFeedback},
        {"pulsectlv", 0, -kInfinity, openLoop(0)}, {"pulsectlv", 1, kNaN, openLoop(0)},
        {"pulsectlv", 2, kNaN, openLoop(1)},
    };
    for (const auto& [block, port, bad, params] : cases) {
        Model model(0.8, kTs);
        Inputs inputs = {0.5, 0, 0};
        // Before and after the bad samples the input carries its usual value, 0.5 for the demand
        // and 0 for the others.
        inputs[port] = model.sequence({0.5 * (port == 0), bad, bad, bad, 0.5 * (port == 0)});
        model.add("p", block, inputs, params);
        const Log log = model.run();
        EXPECT_EQ(contactsOf(log, "p"), "U...UUUUU") << block << port;
        for (const double value : log["p:2"])
            EXPECT_TRUE(std::isfinite(value)) << block << port;
    }
}

// An error of exactly 0.035 does not start a pulse, and 0.04 does. Although offBand is 0, the
// pulse runs on at 0.005 and ends at 0.004. In the second case the error of -0.05 exceeds the dead
// band from step 1, but down waits until both sequences stand still in step 4.
TEST(Pulsectl, HasHysteresisAndWidensItsDeadBandWhileBothSignalsMove) {
    const struct {
        Column demand, position;
        const char* expected;
    } cases[] = {
        {{0.035, 0.04, 0.02, 0.02, 0.005, 0.004}, {0}, ".UUUU..."},
        {{0, 0.1, 0.2, 0.3}, {0, 0.15, 0.25, 0.35}, "....DDDD"},
    };
    for (const auto& [demand, position, expected] : cases) {
        Model model(0.7, kTs);
        model.add("p", "pulsectl", {model.sequence(demand), model.sequence(position)},
                  with(kFeedback, {{"offBand", 0}}));
        const Log log = model.run();
        EXPECT_EQ(contactsOf(log, "p"), expected);
        EXPECT_EQ(log["p:2"].back(), demand.back() - position.back());
    }
}

// Two increments of 0.02 pass the dead band in step 1 and ask for 0.04, four steps; if they
// counted during the pulse too, it would never end. The cleared block loses the 0.5 for good,
// since a demand that stands still brings no new change.
TEST(Pulsectlv, IncrementsCountWhileItRestsAndClearingDropsChanges) {
    Model model(1.1, kTs);
    model.add("incremented", "pulsectlv", {0, 0.02}, openLoop(0));
    model.add("cleared", "pulsectlv", {0.5, 0, 0, model.during(0, 0.1)}, openLoop(0));
    model.add("offset", "pulsectlv", {0, 0, 0.02}, with(openLoop(1), {{"modelScale", 0.5}}));
    // A scale of 0 leaves no model error to follow: a step of the demand gives one minimum pulse.
    model.add("unscaled", "pulsectlv", {model.from(0.1, 0.5)}, with(openLoop(1), {{"modelScale", 0}}));
    const Log log = model.run();
    EXPECT_EQ(contactsOf(log, "unscaled"), ".UUU........");
    EXPECT_EQ(contactsOf(log, "incremented"), ".UUUU..UUUU.");
    EXPECT_EQ(contactsOf(log, "cleared"), "............");
    EXPECT_EQ(contactsOf(log, "offset"), ".UUU........");
}

}  // namespace
}  // namespace qor::test
