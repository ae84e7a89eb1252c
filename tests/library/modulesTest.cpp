// Every module is built, documented and does its job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "os/program.hpp"
#include "tests/library/resources.hpp"
#include "tests/library/trial.hpp"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Holds the modules folder beside the program against the table of modules, the pages under
// docs/blocks and the working model of each variant. The folder listing drives the tests of names,
// pages and imports, while the variants drive those that compare motions, expected values and
// allocations. Wherever a model is loaded, a Stage comes first, because it makes its own folder
// the working folder and the Trial built on it keeps a reference to it.
std::vector<std::string> builtModules() {
    std::vector<std::string> modules;
    for (const fs::directory_entry& file : fs::directory_iterator(os::programFolder() + "/modules"))
        if (file.path().extension() == os::moduleExtension())
            modules.push_back(file.path().stem().string());
    // The folder is listed in no particular order. Sorting makes the result comparable with the
    // table, which must be in the same order.
    std::ranges::sort(modules);
    return modules;
}

// In backticks, or in a heading.
bool names(const std::string& pages, const std::string& module) {
    // The comma added to a heading lets its last name match like the others: "# QM_Axis, psreal"
    // becomes "# QM_Axis, psreal,", which contains both " QM_Axis," and " psreal,". The space in
    // front rejects a longer name that merely ends the same way.
    std::istringstream lines(pages);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with('#') && (line + ',').find(' ' + module + ',') != std::string::npos)
            return true;
    return pages.find('`' + module + '`') != std::string::npos;
}

TEST(Modules, TheTableNamesExactlyThoseThatAreBuilt) {
    // A fixed number notices a module that has left both the table and the build, which the
    // comparison below would accept.
    EXPECT_EQ(allModules().size(), 120U);
    EXPECT_EQ(builtModules(), allModules());
}

TEST(Modules, EachHasAReferencePage) {
    std::string pages;
    for (const fs::directory_entry& page : fs::directory_iterator(sourceFile("docs/blocks")))
        pages += readFile(page.path().string());
    for (const std::string& module : builtModules())
        EXPECT_TRUE(names(pages, module)) << module << " is on no page under docs/blocks/";
}

TEST(Modules, EachDoesItsJob) {
    for (const Variant& variant : allVariants()) {
        SCOPED_TRACE(nameOf(variant));
        const Stage stage(variant);
        Trial trial(stage);
        const Log log = trial.run();
        // A failed run has shorter columns, so the lookups by time below need a run that reached
        // its end.
        ASSERT_EQ(log.error, "");
        EXPECT_EQ(trial.block(kSubject).entry->type, variant.module);
        for (const auto& [signal, value, tolerance, time] : stage.working.expected)
            EXPECT_NEAR(log[signal].at(log.stepAt(time)), value, tolerance) << signal << " at " << time;
    }
}

// The outputs of the subject and of every axis.
Log motionOf(const Variant& variant) {
    const Stage stage(variant);
    Trial trial(stage);
    Log log = trial.run();
    std::erase_if(log.columns, [&](const auto& column) {
        // Columns are called "block:port" or "block:port[element]", so the text before the first
        // colon is the block in both cases, and the elements of an array stay or go with their
        // port.
        const std::string block = column.first.substr(0, column.first.find(':'));
        return block != kSubject && trial.block(block).entry->type != "QM_Axis";
    });
    // The ending fits both twins, so the column leaves both logs and their numbers of columns
    // still agree.
    if (variant.module.ends_with("GearInPos"))
        log.columns.erase("block:9");  // Deviation: the block with inputs has no ratio before its start
    return log;
}

TEST(Modules, EachWithADialogMovesLikeItsTwinWithInputs) {
    for (const Variant& variant : allVariants()) {
        if (!variant.hasDialog() || variant.module == "MCK_CamTableSelect")  // it has no twin
            continue;
        // The part before the underscore is replaced: a name such as MCK_Halt would give MC_Halt,
        // with the same mechanics.
        const Variant twin = {"MC" + variant.module.substr(variant.module.find('_')), variant.mechanics};
        EXPECT_EQ(firstDifference(motionOf(variant), motionOf(twin)), "") << nameOf(variant);
    }
}

#ifndef _WIN32
// The names that a module takes from other libraries.
std::vector<std::string> importsOf(const std::string& module) {
    std::vector<std::string> names;
    FILE* listing = popen(
        ("nm -D --undefined-only '" + os::programFolder() + "/modules/" + module + os::moduleExtension() + "'").c_str(),
        "r");
    char line[512];
    // Without a listing the result is empty, which looks like a module that imports nothing. The
    // assertion on psreal in the test below catches that.
    while (listing && std::fgets(line, sizeof line, listing)) {
        std::istringstream fields(line);
        std::string kind;
        std::string name;
        // An undefined symbol has no address, so its kind is the first field. A version after '@'
        // is cut off; without one, find() gives npos and the whole name stays.
        if (fields >> kind >> name)
            names.push_back(name.substr(0, name.find('@')));
    }
    if (listing)
        pclose(listing);
    return names;
}

// Calls of the host, host arrays and allocations: whatever the host or the library may end abruptly.
bool mayEndAMethod(const std::string& name) {
    // _Znw and _Zna begin the mangled names of operator new and operator new[], whatever their
    // parameters.
    constexpr const char* kPrefixes[] = {"mexCall", "mxCreate", "_Znw", "_Zna", "malloc", "calloc", "realloc"};
    return std::ranges::any_of(kPrefixes, [&](const char* prefix) { return name.starts_with(prefix); });
}

TEST(Modules, NoneThatCanBeEndedAbruptlyPromisesExceptionFreeCode) {
    ASSERT_TRUE(std::ranges::any_of(importsOf("psreal"), mayEndAMethod));  // the listing works
    for (const std::string& module : builtModules()) {
        const Stage stage({module});
        Trial trial(stage);
        ASSERT_FALSE(trial.failure) << module;
        constexpr uint_T kPromises = SS_OPTION_EXCEPTION_FREE_CODE | SS_OPTION_RUNTIME_EXCEPTION_FREE_CODE;
        // One of the two flags is enough to count as a promise.
        if ((trial.block(kSubject).S.options & kPromises) == 0)
            continue;
        const std::vector<std::string> imports = importsOf(module);
        const auto found = std::ranges::find_if(imports, mayEndAMethod);
        // The message is evaluated only when the expectation fails, and then `found` points at a
        // name.
        EXPECT_EQ(found, imports.end()) << module << " promises exception-free code, and uses " << *found;
    }
}
#endif

std::vector<double> timesOfAllocations(const Stage& stage) {
    Row times;
    Trial trial(stage);
    for (trial.start(); trial.isRunning();) {
        // Counted right before each step, so neither the start of the model nor the push_back
        // below is taken for an allocation of a step.
        const int64_t before = allocationsSoFar().count;
        trial.step();
        if (allocationsSoFar().count != before)
            times.push_back(trial.simulation.time);
    }
    return times;
}

TEST(Modules, NoneAllocatesInAStepUnlessItReachesOut) {
    if (!areAllocationsCounted())
        GTEST_SKIP();
    // The counter does count: this block reads its program into memory.
    ASSERT_FALSE(timesOfAllocations(Stage({"QM_Gcode"})).empty());

    for (const Variant& variant : allVariants()) {
        const Stage stage(variant);
        for (const double time : timesOfAllocations(stage)) {
            // Times are computed floating-point numbers, so they match within half a step instead
            // of exactly.
            const auto isThen = [time](double allowed) { return std::abs(allowed - time) < kModelStep / 2; };
            if (std::ranges::none_of(stage.working.reachesOutAt, isThen)) {
                ADD_FAILURE() << nameOf(variant) << " allocates at " << time;
                // One report for each variant is enough.
                break;
            }
        }
    }
}

}  // namespace
}  // namespace qor::test
