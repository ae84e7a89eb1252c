// A full disk and links, as only POSIX can stage them.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/param/fileBlocks.hpp"

namespace qor::test {
namespace {

using std::filesystem::create_symlink;

// Stages a full disk by linking the temporary file's name to /dev/full, which opens normally but
// fails each write with ENOSPC. Both blocks must then report the failure, remove the link and
// leave the stored file as it was. The last test saves through a link to a real file.
TEST(FullDisk, CostsNoStoredSet) {
    const TempFolder folder;
    folder.write("sets.qvs", "a:Value,a:Value\n5,9\n");
    folder.write("sets.~qvs", "older");
    create_symlink("/dev/full", folder.file("sets.qvs.tmp"));
    const SetsRun run = runSets(folder, Command::Save, 1);
    EXPECT_EQ((Row{run.error, run.code}), (Row{1, 8}));
    EXPECT_EQ(folder.read("sets.qvs"), "a:Value,a:Value\n5,9\n");
    EXPECT_EQ(folder.read("sets.~qvs"), "older");
    EXPECT_FALSE(folder.has("sets.qvs.tmp"));
}

TEST(FullDisk, CostsNoStoredValue) {
    const TempFolder folder;
    folder.write("value.txt", "9");
    create_symlink("/dev/full", folder.file("value.txt.tmp"));
    const Log log = runSilo(folder, {5}, {1}, {0});
    EXPECT_EQ((Row{log["silo:0"][0], log["silo:1"][0], log["silo:2"][0]}), (Row{9, 1, ENOSPC}));
    EXPECT_EQ(folder.read("value.txt"), "9");
    EXPECT_FALSE(folder.has("value.txt.tmp"));
}

TEST(Silo, WritesThroughALink) {
    const TempFolder folder;
    create_symlink(folder.write("real.txt", "9"), folder.file("value.txt"));
    runSilo(folder, {5}, {1}, {0});
    // Renaming a temporary file over value.txt would replace the link and leave the 9 here.
    EXPECT_EQ(folder.read("real.txt"), "5");
}

}  // namespace
}  // namespace qor::test
