// The protocol by which commands share an axis.
#include "blocks/MC_SINGLE/axis/handOver.hpp"

#include "tests/MC_SINGLE/axis/testOwner.hpp"
#include "tests/support/soundness.hpp"

namespace qor::test {
namespace {

// Checks how commands claim an axis, wait for it, abort each other and pass it on. Most tests run
// test owners in a model and compare their status columns with the motion of the axis; the last
// one calls the hand-over functions directly on an AxisRecord. Blocks run in a fixed order within
// a step, so a command may see the act of another in the same step or one step later, and several
// expectations depend on which. This first test feeds values that refer to no axis and expects the
// Execute value itself, 2.5, as the error output.
TEST(Command, WithoutAnAxisShowsExecuteAsItsError) {
    Model model(0);
    model.add("probe", "TestProbe", {}, {{"a", 0}, {"b", 0}, {"c", ""}, {"d", ""}, {"e", ""}});
    const Inputs wrong = {0, 5, kNaN, 1e-300, -kInfinity, "probe:1"};
    for (const Value& reference : wrong)
        model.add("owner" + reference.toml, "TestOwner", {reference, 2.5});
    const Log log = model.run();
    for (const Value& reference : wrong) {
        EXPECT_EQ(log.output("owner" + reference.toml, 0), Column{0});
        EXPECT_EQ(statusOf(log, "owner" + reference.toml).error, Column{2.5});
        EXPECT_EQ(statusOf(log, "owner" + reference.toml).errorId, Column{-720});
    }
}

// The pulsed command has lost Execute before it ends, so its done lasts for step 2 alone. The held
// one is done from step 4 and still shows it in step 6, where Execute falls.
TEST(Command, ShowsItsResultForOneStepOrUntilExecuteHasFallen) {
    Model model(0.007);
    const std::string axis = addAxis(model, "x");
    model.add("pulsed", "TestOwner", {axis, model.sequence({1, 0}), 0, 0.002, kAborting});
    model.add("held", "TestOwner", {axis, model.sequence({0, 0, 0, 1, 1, 1, 0}), 0, 0.001, kAborting});
    // With 0.002 against the model's step of 0.001, this owner shows its error in all eight steps
    // and never becomes busy.
    model.add("slow", "TestOwner", {axis, model.sequence({1, 0})}, {}, 0.002);
    const Log log = model.run();
    EXPECT_EQ(statusOf(log, "pulsed").active, (Column{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(statusOf(log, "pulsed").done, (Column{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(statusOf(log, "held").done, (Column{0, 0, 0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(statusOf(log, "slow").errorId, Column(8, -723));
    EXPECT_EQ(countSet(statusOf(log, "slow").busy), 0U);
}

TEST(HandOver, ATakerAbortsTheOwnerAndAllWhoWaitInEitherOrder) {
    for (const bool takerFirst : {true, false}) {
        Model model(0.2);
        const std::string axis = addAxis(model, "x");
        const auto addTaker = [&] { model.add("taker", "TestOwner", {axis, model.from(0.1), -300, 5, kAborting}); };
        if (takerFirst)
            addTaker();
        for (const char* name : {"a", "b", "c", "d"})
            model.add(name, "TestOwner", {axis, 1, 200, 5, kBuffered});
        if (!takerFirst)
            addTaker();
        const Log log = model.run();
        for (const char* name : {"a", "b", "c", "d"}) {
            const Status status = statusOf(log, name);
            // A taker that runs before the others aborts them within step 100. One that runs after
            // them is noticed in their next turn, step 101.
            EXPECT_EQ(firstSet(status.aborted), takerFirst ? 100U : 101U);
            EXPECT_EQ(countSet(status.done) + countSet(status.error), 0U);
        }
        EXPECT_TRUE(isSound(motionOf(log, "x")));
    }
}

TEST(HandOver, QueuedCommandsFollowEachOtherWithoutAJump) {
    for (const std::string order : {"abcd", "dcba"}) {
        Model model(0.5);
        const std::string axis = addAxis(model, "x");
        // The start times put a first and d last whatever the order of the blocks, so reversing it
        // changes only who runs first within a step. Odd letters accelerate at 500 and even ones
        // at -400, which makes every hand-over a change of direction.
        for (const char name : order)
            model.add({name}, "TestOwner",
                      {axis, model.from(0.01 * (name - 'a')), name % 2 ? 500 : -400, 0.1, kBuffered});
        const Log log = model.run();
        // In the order dcba a successor runs before its predecessor and sees the axis free one
        // step after the done.
        for (const char name : std::string("bcd"))
            EXPECT_EQ(firstSet(statusOf(log, {name}).active),
                      firstSet(statusOf(log, {static_cast<char>(name - 1)}).done) + (order[0] == 'a' ? 0 : 1));
        EXPECT_TRUE(isSound(motionOf(log, "x"))) << order;
    }
}

TEST(HandOver, ATakerThatFailsAtOnceLeavesNoJumpAndNoNotice) {
    Model model(0.6);
    std::string axis = model.add("runUp", "TestOwner", {addAxis(model, "x"), 1, 300, 0.1, kAborting});
    axis = model.add("extra", "TestOwner", {axis, model.from(0.15), 100, 5, 0, AbandonSuperimposed});
    axis = model.add("later", "TestOwner", {axis, model.from(0.4), 100, 0.1, kBuffered});
    axis = model.add("queued", "TestOwner", {axis, model.from(0.4), -100, 0.05, kBuffered});
    // When this owner takes over and fails, the axis moves at about 30 + 100 * 0.15 = 45, of which
    // the superimposed motion supplied 15. That speed must carry on without a jump, and the axis
    // must still serve the two commands that start at 0.4 s.
    model.add("failing", "TestOwner", {axis, model.from(0.3), 0, 0, kAborting, Fail});
    const Log log = model.run();
    EXPECT_TRUE(isSound(motionOf(log, "x")));
    EXPECT_EQ(statusOf(log, "extra").errorId.back(), -722);
    EXPECT_EQ(statusOf(log, "failing").errorId.back(), -707);
    EXPECT_EQ(statusOf(log, "queued").done.back(), 1);
}

TEST(HandOver, AFailingOwnerDoesNotReviveAnAxisThatWasSwitchedOff) {
    Model model(0.2);
    model.add("x", "QM_Axis", {}, axisParams());
    model.add("owner", "TestOwner",
              {model.add("power", "MC_Power", {"x:0", model.during(0, 0.1)}), 1, 9, 5, kAborting});
    const Log log = model.run();
    // Power ends in step 100, and the owner gives up with -703 in that step. Its release must not
    // set a state on the axis again.
    EXPECT_EQ(firstSet(motionOf(log, "x").state, 101), kNever);
    EXPECT_EQ(firstEqual(statusOf(log, "owner").errorId, -703), 100U);
}

// The first move runs at 20 towards a lower position, so the junction velocities are negative.
// BlendingLow takes the smaller speed, BlendingHigh the larger, BlendingPrevious the 20 of the
// first move and BlendingNext the successor's 30. A successor that enters in the opposite
// direction gives 0, whatever speed it asks for.
TEST(HandOver, TheEndVelocityFollowsTheSuccessorsBufferMode) {
    using enum BufferMode;
    const struct {
        BufferMode mode;
        double entryVelocity;
        double junction;
    } cases[] = {{Buffered, -30, 0},       {BlendingLow, -30, -20},      {BlendingLow, -10, -10},
                 {BlendingHigh, -30, -30}, {BlendingPrevious, -10, -20}, {BlendingNext, -30, -30},
                 {BlendingHigh, 30, 0}};
    for (const auto& [mode, entryVelocity, junction] : cases) {
        SimStruct first = {};
        SimStruct second = {};
        AxisRecord axis;
        axis.params.maxVelocitySystem = 100;
        axis.slots[0].displacement = 3;
        takeOverIdle(axis, &first, {.target = -5, .endVelocity = stopAtTarget(20, -8), .velocity = 20});
        bool queuedSecond = false;
        EXPECT_EQ(claimAxis(axis, &second, {mode, {.target = -9}, entryVelocity}, queuedSecond), Placement::Queued);
        EXPECT_EQ(axis.endVelocity, junction);

        // The release works on a copy, because the claim is still needed for the hand-over below.
        // Once the successor has gone, the first move must end at rest again.
        AxisRecord abandoned = axis;
        releaseAxis(abandoned, &second);
        EXPECT_TRUE(isAtRest(abandoned, abandoned.endVelocity));

        // The axis is already past the junction when it is handed over. The junction must stay at
        // -5, and the second target still counts from the 3 at the time of the claim, giving -6.
        // Adding basePosition keeps both checks independent of the base that the hand-over
        // chooses.
        axis.slots[0].displacement = -8.25;
        handOver(axis, axis.targetOffset);
        EXPECT_EQ(axis.basePosition + axis.handOverPoint, -5);
        EXPECT_EQ(axis.basePosition + axis.targetOffset, 3 - 9);
    }
}

}  // namespace
}  // namespace qor::test
