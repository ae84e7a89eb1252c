// An instance of a block keeps nothing outside itself: not for another instance, and not for its next start.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/library/resources.hpp"
#include "tests/library/trial.hpp"

namespace qor::test {
namespace {

Log runAlone(const Stage& stage, const host::Model& description) {
    stage.restoreFiles();
    return Trial(stage, description).run();
}

// Two instances

// The model with a step of twice the length, and with the subject's values a tenth off. Counts and modes stay.
host::Model unlike(host::Model model) {
    const auto shift = [](double& value) {
        constexpr double kLargestMode = 6;
        if (value != std::trunc(value) || std::abs(value) > kLargestMode)
            value *= 0.9;
    };
    model.step *= 2;
    for (host::BlockEntry& block : model.blocks) {
        block.sampleTime *= 2;
        if (block.name != kSubject)
            continue;
        for (host::InputEntry& input : block.inputs)
            shift(input.constant);
        for (host::ParamEntry& param : block.params)
            std::ranges::for_each(param.value.numbers, shift);
    }
    return model;
}

// The second instance starts when the first is at work. They are in two models, but in the one loaded module.
TEST(Instances, TwoThatRunSideBySideEachRunAsIfAlone) {
    for (const Variant& variant : allVariants()) {
        const Stage firstStage(variant);
        const Log firstAlone = runAlone(firstStage, firstStage.description);
        const Stage secondStage(variant);
        const Log secondAlone = runAlone(secondStage, unlike(secondStage.description));
        firstStage.restoreFiles();
        secondStage.restoreFiles();

        Trial first(firstStage);
        Trial second(secondStage, unlike(secondStage.description));
        for (first.start(); first.isRunning() && !first.isAt(kGoTime + 3 * kModelStep);)
            first.stepAndRecord();
        for (second.start(); second.isRunning(); second.stepAndRecord())
            if (first.isRunning())
                first.stepAndRecord();
        EXPECT_EQ(firstDifference(first.log, firstAlone), "") << nameOf(variant);
        EXPECT_EQ(firstDifference(second.log, secondAlone), "") << nameOf(variant);
    }
}

// Restarts

// What a run has written into dialogs and files is meant to outlast it.
void restoreSurroundings(Trial& trial) {
    for (const auto& block : trial.simulation.blocks)
        for (size_t index = 0; index < block->parameters.size(); ++index) {
            block->parameters[index] = {host::sealed(host::arrayOf(block->entry->params[index].value))};
            block->paramPointers[index] = block->parameters[index].value.get();
        }
    trial.simulation.edited.clear();
    for (const auto& [name, bytes] : trial.stage.working.files)
        if (trial.stage.folder.read(name) != bytes)
            trial.stage.folder.write(name, bytes);
}

enum class Restart { AfterTermination, WithoutTermination };

// The same instances run until `time`, and then from the start to the end.
Log runAgain(const Stage& stage, double time, Restart restart) {
    stage.restoreFiles();
    Trial trial(stage);
    for (trial.start(); trial.isRunning() && !trial.isAt(time);)
        trial.step();
    if (restart == Restart::AfterTermination)
        trial.terminate();
    restoreSurroundings(trial);
    return trial.run();
}

void expectSameRunAfterEveryRestart(const Stage& stage) {
    const Log first = runAlone(stage, stage.description);
    EXPECT_EQ(firstDifference(runAlone(stage, stage.description), first), "") << "loaded again";
    for (const double time : {kMidRun, kEndTime}) {
        EXPECT_EQ(firstDifference(runAgain(stage, time, Restart::AfterTermination), first), "") << "ended at " << time;
        EXPECT_EQ(firstDifference(runAgain(stage, time, Restart::WithoutTermination), first), "")
            << "initialised again at " << time;
    }
}

TEST(Restarts, GiveTheSameLog) {
    for (const Variant& variant : allVariants()) {
        SCOPED_TRACE(nameOf(variant));
        expectSameRunAfterEveryRestart(Stage(variant));
    }
}

TEST(Restarts, TheCountersSeeWhatARunningModelHolds) {
    const Stage stage({"spawnio"});
    Trial trial(stage);
    const int descriptors = openDescriptors();
    const int64_t blocks = heapBlocksInUse();
    trial.start();
    trial.step();
    EXPECT_GT(heapBlocksInUse(), blocks);
    EXPECT_GT(openDescriptors(), descriptors);
}

TEST(Restarts, LeaveNoMemoryNoDescriptorAndNoChild) {
    for (const std::string& module : allModules()) {
        const Stage stage({module});
        const auto restartBothWays = [&] {
            runAgain(stage, kMidRun, Restart::WithoutTermination);
            runAgain(stage, kEndTime, Restart::AfterTermination);
        };
        restartBothWays();  // the modules stay loaded, and the libraries keep what they set up on their first use

        const int descriptors = openDescriptors();
        const int64_t blocks = heapBlocksInUse();
        restartBothWays();
        const int64_t blocksAfter = heapBlocksInUse();
        EXPECT_EQ(blocksAfter, blocks) << module;
        EXPECT_EQ(openDescriptors(), descriptors) << module;
        EXPECT_FALSE(hasChildProcess()) << module;
    }
}

}  // namespace
}  // namespace qor::test
