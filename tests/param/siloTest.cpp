// silo, on real files.
#include <gtest/gtest.h>

#include "os/file.hpp"
#include "tests/param/fileBlocks.hpp"

namespace qor::test {
namespace {

// Runs silo over a few steps and compares its value, fault flag and system error code with what
// the file holds. The file is read at the start, and the default of -1 stands in when that yields
// no number. Saved numbers keep six digits while the output keeps full precision, so the digits
// tell whether a value came from the input or the file.
constexpr double kNoSuchFile = 2;  // on both systems

TEST(Silo, KeepsSixDigitsForTheNextRun) {
    const TempFolder folder;
    const Log first = runSilo(folder, {3.14159265, 3.14159265, 7, 7}, {0, 1, 1, 0}, {0}, {{"file", "../value.txt"}});
    EXPECT_EQ(first["silo:0"], (Column{-1, 3.14159265, 3.14159265, 3.14159265}));
    // The fault of the first load stays while SAVE is held, even after a good save, and clears in
    // the step without a command.
    EXPECT_EQ(first["silo:1"], (Column{1, 1, 1, 0}));
    EXPECT_EQ(first["silo:2"], (Column{kNoSuchFile, kNoSuchFile, kNoSuchFile, 0}));
    EXPECT_EQ(folder.read("value.txt"), "3.14159");

    const Log second = runSilo(folder, {0}, {0}, {0}, {{"file", folder.file("value.txt")}});
    EXPECT_EQ((Row{second["silo:0"][0], second["silo:1"][0]}), (Row{3.14159, 0}));
}

TEST(Silo, LevelModesActInEveryStep) {
    const TempFolder folder;
    folder.write("value.txt", "9");
    const Column values = {1.0000001, 2.0000001, 3.0000001, 0, 0};
    EXPECT_EQ(runSilo(folder, values, {1, 1, 1, 0, 0}, {0, 0, 1, 1, 1}, {{"saveMode", 1}})["silo:0"],
              (Column{1.0000001, 2.0000001, 3.0000001, 3.0000001, 3.0000001}));
    // SAVE acts only as it rises here, so step 1 shows the input and step 2 already reloads the
    // rounded 2.
    EXPECT_EQ(runSilo(folder, values, {0, 1, 1, 0, 0}, {1}, {{"loadMode", 1}})["silo:0"],
              (Column{3, 2.0000001, 2, 2, 2}));
}

TEST(Silo, AFirstLoadWithoutANumberShowsForOneStep) {
    const TempFolder folder;
    // After 39 blanks the 5 is no longer found. The file did open, so the flag comes with code 0.
    for (const std::string& text : {std::string(), std::string("none"), std::string(39, ' ') + '5'}) {
        folder.write("value.txt", text);
        const Log log = runSilo(folder, {0}, {0, 0}, {0});
        EXPECT_EQ(log["silo:0"], (Column{-1, -1}));
        EXPECT_EQ(log["silo:1"], (Column{1, 0}));
        EXPECT_EQ(log["silo:2"], (Column{0, 0}));
    }
}

TEST(Silo, AFailedSaveKeepsTheFileAndTheOutput) {
    const TempFolder folder;
    folder.write("value.txt", " 9 and more");
    folder.write("value.txt.tmp/file", "");
    const Log log = runSilo(folder, {5}, {0, 1, 1, 0}, {0});
    EXPECT_EQ(log["silo:0"], Column(4, 9));
    EXPECT_EQ(log["silo:1"], (Column{0, 1, 1, 0}));
    // Only counted, since the code for opening a folder as a file differs between systems.
    EXPECT_EQ(countSet(log["silo:2"]), 2u);
    EXPECT_EQ(folder.read("value.txt"), " 9 and more");
}

TEST(Silo, RefusesANameThatIsTooLong) {
    const TempFolder folder;
    const Log log = runSilo(folder, {5}, {0, 1}, {0}, {{"file", '.' + std::string(244, '/') + "value.txt"}});
    EXPECT_EQ(log["silo:2"], Column(2, os::kNameTooLong));
    EXPECT_FALSE(folder.has("value.txt"));
}

}  // namespace
}  // namespace qor::test
