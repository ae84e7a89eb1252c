// How the modules find their table of references: through nothing that lies outside the process's own memory, and to
// one table for all modules of a build, whatever came before in the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>

#include "host/simulation.hpp"
#include "os/program.hpp"
#include "simulink/h/published.hpp"
#include "tests/support/axis.hpp"
#include "tests/support/files.hpp"

namespace qor::test {
namespace {

Model movingAxis() {
    Model model(0.5);
    const std::string power = addAxis(model, "axis");
    model.add("move", "MC_MoveAbsolute", {power, 1, 25, 100, 500, 500, 0, 1, 1});
    return model;
}

// The log of the axis's position and of the move's Done, as qorsim writes it after `prelude` in the same shell.
struct QorsimRun {
    int status;
    std::string log;
};

QorsimRun runQorsim(const TempFolder& folder, const std::string& prelude) {
    folder.write("model.toml", movingAxis().toml() + "x = \"axis:1\"\ndone = \"move:1\"\n");
    const std::string script = "cd '" + folder.path + "'; " + prelude + " exec '" + os::programFolder() +
                               "/qorsim' model.toml --out log 2>console";
    const int status = std::system(("sh " + folder.write("script", script)).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), folder.read("log")};
}

TEST(Anchor, NoTextInTheEnvironmentIsReadThrough) {
    const TempFolder folder;
    const QorsimRun plain = runQorsim(folder, "");
    ASSERT_EQ(plain.status, 0);
    ASSERT_TRUE(plain.log.ends_with(",25,1\n")) << plain.log;
    // Small numbers, addresses where nothing or something is mapped, and no number at all, under the process's own
    // id, which an exec keeps.
    for (const char* forged : {"10", "8", "7fff00001000", "555555554000", "ffffffffffffffff", "x"}) {
        const std::string value = forged;
        const QorsimRun forgedRun = runQorsim(folder,
                                              "for name in QOR_PUBLISHED_REFERENCES_$$ QOR_PUBLISHED_REFERENCES; "
                                              "do export $name=" +
                                                  value + "; done;");
        EXPECT_EQ(forgedRun.status, 0) << forged;
        EXPECT_EQ(forgedRun.log, plain.log) << forged;
    }
}

TEST(Anchor, ALibraryOfAnotherLayoutUnderTheTablesNameIsPassedBy) {
    const TempFolder folder;
    const QorsimRun plain = runQorsim(folder, "");
    const std::string foreign = os::programFolder() + "/foreign/" QOR_TABLE_FILE;
    // A sanitizer's runtime would otherwise insist on coming first.
    const QorsimRun among = runQorsim(folder,
                                      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "
                                      "LD_PRELOAD='" +
                                          foreign + "'");
    EXPECT_EQ(among.status, 0) << folder.read("console");
    EXPECT_EQ(among.log, plain.log);
}

// What this process's blocks publish before a fork, and what the modules of a model started in the child publish,
// are in one table.
TEST(Anchor, AfterAForkTheChildsModulesMeetInTheTableThatItInherited) {
    const auto before = movingAxis().started();
    host::step(*before);
    const auto reference = std::bit_cast<uint64_t>(*before->blocksByName.at("axis")->outputPointers[0]);
    ASSERT_TRUE(isPublished(reference, ReferenceKind::Axis));

    const pid_t child = fork();
    if (child == 0) {
        Model model(0.5);
        addAxis(model, "child");
        // A module that this process has not loaded before, as a rule.
        model.add("table", "MCK_CamTableSelect", {0, 0, 1},
                  {{"camType", 1},
                   {"intervalCount", 2},
                   {"periodic", 0},
                   {"mValues", Row{0, 1, 2}},
                   {"sValues", Row{0, 1, 3}}});
        const auto after = model.started();
        host::step(*after);
        const auto published = [&](const char* block, int port, ReferenceKind kind) {
            return isPublished(std::bit_cast<uint64_t>(*after->blocksByName.at(block)->outputPointers[port]), kind);
        };
        const bool oneTable = isPublished(reference, ReferenceKind::Axis) &&
                              published("child", 0, ReferenceKind::Axis) &&
                              published("table", 6, ReferenceKind::CamTable);
        _exit(oneTable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's modules made a table of their own";
}

}  // namespace
}  // namespace qor::test
