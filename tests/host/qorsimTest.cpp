// The program itself, as a shell sees it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "os/program.hpp"
#include "tests/support/files.hpp"

namespace qor::test {
namespace {

// Runs the built `qorsim` binary through a shell in a temporary folder and judges it by what a
// user would see: the exit status, the log and the text on standard error. A test writes
// model.toml, runs the program through one of the two helpers and reads back the files that the
// run left, so a later run in the same folder overwrites what an earlier one printed. `shell` runs
// the probe module with free shell commands around it, and `withModules` runs the modules of the
// build. Across the tests status 0 means a finished run, 1 a log that could not be written, 2 a
// bad model or command, and 130 an interrupt.
const std::string kProbe = R"(
[[block]]
name = "p"
type = "TestProbe"
params = { z = nan, y = [0.1, -inf], x = "", w = "", v = "" }
[log]
z = "p:0"
"a,b" = "p:1[1]"
)";

// Runs the commands in the folder, where `qorsim` runs model.toml.
int shell(const TempFolder& folder, const std::string& commands) {
    // This folder has to hold the `qorsim` binary and the test_modules folder beside it. The path
    // is absolute in effect, because the script changes into the temporary folder before it uses
    // it.
    const std::string place = os::programFolder();
    // The `exec` replaces the shell that calls the function. In the foreground nothing after
    // `qorsim` would run and the script's status is the program's own; with `&` only the
    // background subshell is replaced, so `$!` is the process id of the program itself and a
    // signal reaches it directly.
    const std::string script = "cd '" + folder.path + "'; qorsim() { exec '" + place +
                               "/qorsim' model.toml --modules '" + place + "/test_modules' \"$@\" 2>console; }; " +
                               commands;
    // The commands go through a script file, so their quotes and `$!` need no second layer of
    // escaping for the shell that `system` starts. The status is that of the script's last
    // command.
    return WEXITSTATUS(std::system(("bash " + folder.write("script", script)).c_str()));
}

// Two steps of 0.1 up to 0.2 give three rows, as the start at 0 is logged too. The column named
// `a,b` has to be quoted in the header, and its signal `p:1[1]` picks the second element of y,
// hence -inf.
TEST(Qorsim, WritesOneRowAStepAndTellsHowItWent) {
    const TempFolder folder;
    // kProbe begins with a line break, which ends the `stop` line here; without it the block
    // header would run on behind the number.
    folder.write("model.toml", "step = 0.1\nstop = 0.2" + kProbe);
    const std::string expected = "t,z,\"a,b\"\n0,nan,-inf\n0.1,nan,-inf\n0.2,nan,-inf\n";
    EXPECT_EQ(shell(folder, "qorsim >log"), 0);
    EXPECT_EQ(folder.read("log"), expected);
    EXPECT_EQ(shell(folder, "qorsim --out out.csv"), 0);
    EXPECT_EQ(folder.read("out.csv"), expected);
    // /dev/full opens but refuses the data, while the path below cannot be opened at all. Both
    // count as a failed log, status 1.
    EXPECT_EQ(shell(folder, "qorsim --out /dev/full"), 1);
    EXPECT_EQ(shell(folder, "qorsim --out no/such/folder"), 1);

    // This model lacks `stop`, so it is refused with status 2. The out.csv of the earlier run must
    // survive, which holds only if the model is checked before the output file is emptied.
    folder.write("model.toml", "step = 0.1");
    EXPECT_EQ(shell(folder, "qorsim --out out.csv"), 2);
    EXPECT_EQ(folder.read("out.csv"), expected);
    EXPECT_TRUE(folder.read("console").starts_with("model.toml:1: "));
}

// A log that hits a size limit must be left without half a row, and the run must still end its
// blocks, which the probe's `end model/p` on the console shows.
TEST(Qorsim, ALogThatRunsOutOfRoomEndsWithAWholeRow) {
    const TempFolder folder;
    // This asks for 1e12 steps, so the run cannot finish by itself within the test; only the
    // failed write ends it.
    folder.write("model.toml", "step = 0.001\nstop = 1e9" + kProbe);
    EXPECT_EQ(shell(folder, "ulimit -f 100; qorsim --out log"), 1);
    EXPECT_TRUE(folder.read("log").ends_with(",nan,-inf\n"));
    EXPECT_NE(folder.read("console").find("end model/p"), std::string::npos);
}

// The reader takes the header and then stops reading, so the pipe fills and the program is stuck
// in a write when the interrupt comes. It must still end, with no partial row in the pipe and with
// its blocks terminated.
TEST(Qorsim, AnInterruptOfABlockedLogLeavesWholeRowsAndTerminatesTheBlocks) {
    constexpr int kMoreThanAPipeHolds = 20000;
    // The three widths make rows that are short, longer than the 4096 bytes Linux writes to a pipe
    // in one piece, and longer than its usual 65536 bytes: 20000 columns of `,0.1` take 80000
    // bytes.
    for (const int moreColumns : {0, 3000, kMoreThanAPipeHolds}) {
        std::string model = "step = 0.001\nstop = 1e9" + kProbe;
        // The probe text ends inside its `[log]` table, so keys appended here become further log
        // columns.
        for (int column = 0; column < moreColumns; ++column)
            model += 'c' + std::to_string(column) + " = 'p:1[0]'\n";
        const TempFolder folder;
        folder.write("model.toml", model);
        // The `wait` comes before the `cat`, so nobody drains the pipe while the program shuts
        // down; `exec <pipe` keeps the reading end open meanwhile. The status is saved because
        // `cat` would replace it, and 130 is 128 plus 2, the number of SIGINT.
        EXPECT_EQ(shell(folder,
                        "mkfifo pipe; qorsim >pipe & exec <pipe; read -r header; sleep 0.3; kill -INT $!;"
                        "wait $!; status=$?; cat >log; exit $status"),
                  130);
        const std::string log = folder.read("log");
        ASSERT_TRUE(log.ends_with('\n'));
        // A row has one comma fewer than columns: t, z and `a,b` give 2, and each added column one
        // more, so 3000 more make 3002. The header is not counted, since `read` took it off the
        // pipe; the comma in its quoted name would upset the sum.
        EXPECT_EQ(std::ranges::count(log, ','), std::ranges::count(log, '\n') * (2 + moreColumns));
        EXPECT_TRUE(folder.read("console").ends_with("end model/p nan\n"));
    }
}

// Runs qorsim with the modules that the build made, beside which lies the table of their names.
int withModules(const TempFolder& folder, const std::string& arguments) {
    const std::string place = os::programFolder();
    // `--modules` comes after the arguments, so a test that needs another folder cannot pass it
    // through here. Standard output goes to the file out and standard error to console, both
    // emptied at each run.
    const std::string command = "cd '" + folder.path + "' && '" + place + "/qorsim' " + arguments + " --modules '" +
                                place + "/modules' >out 2>console";
    return WEXITSTATUS(std::system(command.c_str()));
}

std::string plantModel(const std::string& params) {
    return "step = 0.01\nstop = 0.5\n"
           "[[block]]\nname = 'u'\ntype = 'Steps'\nparams = { Times = [0.1], Values = [1] }\n"
           "[[block]]\nname = 'plant'\ntype = 'plant2t'\nparams = { " +
           params + " }\ninputs = ['u:0']\n[log]\ny = 'plant:0'\n";
}

// Values are taken by position and the keys only checked. A known name in the wrong place is an
// error, an unknown name is a warning, and p0, p1 and so on, by position, pass silently, also when
// mixed with real names.
TEST(Qorsim, KeysAreCheckedAgainstTheNamesOfTheParameters) {
    const TempFolder folder;
    folder.write("model.toml", plantModel("K = 2, D = 0.5, T1 = 0.2, T2 = 0.1"));
    ASSERT_EQ(withModules(folder, "model.toml"), 0);
    // The log of the correctly named model is the reference for the cases below.
    const std::string log = folder.read("out");
    EXPECT_EQ(folder.read("console"), "");

    struct Case {
        const char* params;
        int status;
        std::string console;
    };
    const Case cases[] = {
        {"K = 2, T1 = 0.5, D = 0.2, T2 = 0.1", 2,
         "model.toml:10: block \"plant\" (plant2t): parameter \"T1\" is written where \"D\" belongs; the parameters "
         "are, "
         "in order: K, D, T1, T2\n"},
        {"Gain = 2, D = 0.5, T1 = 0.2, Tau = 0.1", 0,
         "model.toml:10: warning: block \"plant\" (plant2t) has no parameter \"Gain\"; its parameters are, in order: "
         "K, "
         "D, T1, T2\nmodel.toml:10: warning: block \"plant\" (plant2t) has no parameter \"Tau\"; its parameters are, "
         "in order: K, D, T1, T2\n"},
        {"p0 = 2, p1 = 0.5, p2 = 0.2, p3 = 0.1", 0, ""},
        {"p0 = 2, D = 0.5, p2 = 0.2, T2 = 0.1", 0, ""},
    };
    for (const Case& c : cases) {
        folder.write("model.toml", plantModel(c.params));
        EXPECT_EQ(withModules(folder, "model.toml"), c.status) << c.params;
        EXPECT_EQ(folder.read("console"), c.console) << c.params;
        // An equal log shows that the values still reached the parameters in their order: `Gain`,
        // written first, served as K. A refused model has no log to compare.
        if (c.status == 0) {
            EXPECT_EQ(folder.read("out"), log) << c.params;
        }
    }

    // The same check on Steps, whose order is Times, then Values.
    folder.write("model.toml",
                 "step = 1\nstop = 1\n[[block]]\nname = 'u'\ntype = 'Steps'\n"
                 "params = { Values = [1], Times = [0.1] }\n");
    EXPECT_EQ(withModules(folder, "model.toml"), 2);
    EXPECT_NE(folder.read("console").find("parameter \"Values\" is written where \"Times\" belongs"),
              std::string::npos);
}

// Inputs are given by position, so a short list leaves out the last ones. Only those that are not
// optional are reported, which is why three values are enough for MC_MoveAbsolute.
TEST(Qorsim, WarnsOfInputsLeftOutThatAreNoOptions) {
    const TempFolder folder;
    const auto run = [&](const std::string& inputs) {
        folder.write("model.toml", "step = 1\nstop = 1\n[[block]]\nname = 'move'\ntype = 'MC_MoveAbsolute'\n" + inputs);
        EXPECT_EQ(withModules(folder, "model.toml"), 0);
        return folder.read("console");
    };
    EXPECT_EQ(run(""),
              "model.toml:3: warning: block \"move\" (MC_MoveAbsolute) leaves out the inputs \"Axis\", "
              "\"Execute\", \"Position\", which then stay 0\n");
    EXPECT_EQ(run("inputs = [0, 1]"),
              "model.toml:6: warning: block \"move\" (MC_MoveAbsolute) leaves out the input "
              "\"Position\", which then stays 0\n");
    EXPECT_EQ(run("inputs = [0, 1, 25]"), "");
}

TEST(Qorsim, TellsWhatTypesThereAreAndWhatTheyTake) {
    const TempFolder folder;
    EXPECT_EQ(withModules(folder, "--list"), 0);
    const std::string list = folder.read("out");
    // One type a line, so adding a type to the build or removing one changes this number.
    EXPECT_EQ(std::ranges::count(list, '\n'), 120);
    EXPECT_NE(list.find("\nMC_MoveAbsolute\nMC_MoveAdditive\n"), std::string::npos);

    // The descriptions are compared whole. Brackets mark inputs that may be left out: Deceleration
    // and Jerk are such inputs of MC_Halt, while MCK_Halt takes them as parameters.
    const std::pair<const char*, const char*> descriptions[] = {
        {"plant2t", "plant2t\nparameters (4): K, D, T1, T2\ninputs (1): u\noutputs (1): y\n"},
        {"MC_Halt",
         "MC_Halt\nparameters (0)\ninputs (4): Axis, Execute, [Deceleration], [Jerk]\noutputs (7): Axis, Done, "
         "CommandAborted, Busy, Active, Error, ErrorID\n"},
        {"MCK_Halt",
         "MCK_Halt\nparameters (2): Deceleration, Jerk\ninputs (2): Axis, Execute\noutputs (7): Axis, Done, "
         "CommandAborted, Busy, Active, Error, ErrorID\n"},
        {"MCK_MoveVelocity",
         "MCK_MoveVelocity\nparameters (6): Velocity, Acceleration, Deceleration, Jerk, Direction, "
         "BufferMode\ninputs (2): Axis, Execute\noutputs (7): Axis, InVelocity, CommandAborted, Busy, "
         "Active, Error, ErrorID\n"},
        {"Steps", "Steps\nparameters (2): Times, Values\ninputs (0)\noutputs (1): y\n"},
    };
    for (const auto& [type, description] : descriptions) {
        EXPECT_EQ(withModules(folder, std::string("--describe ") + type), 0);
        EXPECT_EQ(folder.read("out"), description);
    }
    // A name that is close to no known type must be refused without a suggestion.
    EXPECT_EQ(withModules(folder, "--describe MC_Nothing"), 2);
    EXPECT_NE(folder.read("console").find("\"MC_Nothing\""), std::string::npos);
    EXPECT_EQ(folder.read("console").find("did you mean"), std::string::npos);

    EXPECT_EQ(withModules(folder, "--describe QM_Gcode"), 0);
    EXPECT_NE(folder.read("out").find("\noutputs (11): AxesGroup, Done, CommandAborted, Busy, Active, Error, ErrorID, "
                                      "Coolant, MotionType, LineNumber, Spindle\n"),
              std::string::npos)
        << folder.read("out");

    EXPECT_EQ(withModules(folder, "--version"), 0);
    EXPECT_TRUE(folder.read("out").starts_with("qorsim ")) << folder.read("out");
}

// What is wrong comes first, on one line; the usage follows where the line is about the command.
TEST(Qorsim, NamesWhatIsWrongWithACommandInOneLine) {
    const TempFolder folder;
    folder.write("model.toml", plantModel("K = 2, D = 0.5, T1 = 0.2, T2 = 0.1"));
    // The texts are searched for as parts of the console. Where the command itself is malformed,
    // the expected text runs on into the usage; an unknown type is reported with no usage expected
    // here.
    const std::pair<const char*, const char*> cases[] = {
        {"--bogus model.toml", "qorsim: unknown option \"--bogus\"\nusage: "},
        {"--version --list", "qorsim: --version goes alone, not with --list\nusage: "},
        {"--list model.toml", "qorsim: --list and model.toml do not go together\nusage: "},
        {"model.toml other.toml", "qorsim: one model at a time: \"model.toml\" and \"other.toml\"\nusage: "},
        {"--describe plant2T", "qorsim: unknown type \"plant2T\" in "},
        {"--describe mc_moveabsolute", "did you mean \"MC_MoveAbsolute\"?\n"},
        {"--describe MC_MoveAbsolut", "did you mean \"MC_MoveAbsolute\"?\n"},
    };
    for (const auto& [arguments, console] : cases) {
        EXPECT_EQ(withModules(folder, arguments), 2) << arguments;
        EXPECT_NE(folder.read("console").find(console), std::string::npos)
            << arguments << ": " << folder.read("console");
    }
    // This reads the console left by the last case of the loop, so the case with `MC_MoveAbsolut`
    // has to stay last.
    EXPECT_NE(folder.read("console").find("MC_MoveAbsolut\" in "), std::string::npos);

    // The folder goes last on the command line, so that it is the one that counts.
    const std::string place = os::programFolder();
    // withModules cannot serve here, since it would put the real folder last. `nowhere` is
    // relative to the temporary folder, where nothing of that name is made.
    const auto withoutModules = [&](const std::string& arguments) {
        return WEXITSTATUS(std::system(
            ("cd '" + folder.path + "' && '" + place + "/qorsim' " + arguments + " --modules nowhere >out 2>console")
                .c_str()));
    };
    EXPECT_EQ(withoutModules("model.toml"), 2);
    EXPECT_EQ(
        folder.read("console"),
        "model.toml:9: no modules in nowhere, so the type \"plant2t\" is not known; --modules names the folder\n");
    EXPECT_EQ(withoutModules("--describe plant2t"), 2);
    EXPECT_EQ(folder.read("console"), "qorsim: no modules in nowhere, so the type \"plant2t\" is not known\n");
}

// A misspelt type ends the run with status 2, a misspelt key only warns, as values go by position.
// Suggestions are expected for a different case and for one wrong letter in a type, but not for
// `pump`, nor for `T3`, which is one character away from both T1 and T2.
TEST(Qorsim, SuggestsTheNameThatAMisspeltTypeOrKeyMeant) {
    const TempFolder folder;
    struct Case {
        const char* type;
        const char* params;
        int status;
        const char* console;
    };
    const Case cases[] = {
        {"plant2T", "K = 2, D = 0.5, T1 = 0.2, T2 = 0.1", 2,
         "model.toml:9: unknown type \"plant2T\"; did you mean \"plant2t\"?\n"},
        {"plant2x", "K = 2, D = 0.5, T1 = 0.2, T2 = 0.1", 2,
         "model.toml:9: unknown type \"plant2x\"; did you mean \"plant2t\"?\n"},
        {"pump", "K = 2, D = 0.5, T1 = 0.2, T2 = 0.1", 2, "model.toml:9: unknown type \"pump\"\n"},
        {"plant2t", "K = 2, d = 0.5, T1 = 0.2, T2 = 0.1", 0,
         "model.toml:10: warning: block \"plant\" (plant2t) has no parameter \"d\"; did you mean \"D\"?; its "
         "parameters are, in order: K, D, T1, T2\n"},
        {"plant2t", "K = 2, D = 0.5, T1 = 0.2, T3 = 0.1", 0,
         "model.toml:10: warning: block \"plant\" (plant2t) has no parameter \"T3\"; its parameters are, in order: "
         "K, D, T1, T2\n"},
    };
    for (const Case& c : cases) {
        std::string model = plantModel(c.params);
        // The 9 is the length of `'plant2t'` with its quotes. Searching with the quotes keeps the
        // match off the block name `'plant'`.
        model.replace(model.find("'plant2t'"), 9, std::string("'") + c.type + "'");
        folder.write("model.toml", model);
        EXPECT_EQ(withModules(folder, "model.toml"), c.status) << c.type << ' ' << c.params;
        EXPECT_EQ(folder.read("console"), c.console) << c.type << ' ' << c.params;
    }
}

// A signal names its block and the number of the output; the line says what the block has.
TEST(Qorsim, NamesWhatASignalMeantWhereItMissesTheBlockOrTheOutput) {
    const TempFolder folder;
    const std::pair<const char*, const char*> cases[] = {
        {"plnt:0", "model.toml:13: unknown block \"plnt\"; did you mean \"plant\"?\n"},
        {"plant:1", "model.toml:13: unknown port \"plant:1\": the block has 1 output: 0 y\n"},
        {"plant:y", "model.toml:13: \"plant:y\" is no signal: an output is written by its number, here \"plant:0\"\n"},
        {"plant:Y", "model.toml:13: \"plant:Y\" is no signal: write \"block:output\"; \"plant\" has 1 output: 0 y\n"},
        {"u:1", "model.toml:13: unknown port \"u:1\": the block has 1 output: 0 y\n"},  // the host's own too
        {"plant:", "model.toml:13: \"plant:\" is no signal: write \"block:output\"\n"},
    };
    for (const auto& [signal, console] : cases) {
        std::string model = plantModel("K = 2, D = 0.5, T1 = 0.2, T2 = 0.1");
        model.replace(model.find("'plant:0'"), 9, std::string("'") + signal + "'");
        folder.write("model.toml", model);
        EXPECT_EQ(withModules(folder, "model.toml"), 2) << signal;
        EXPECT_EQ(folder.read("console"), console) << signal;
    }
}

// Two axes, a group and its members, with the group's block written at `groupAt`: 0 before the axes, 1 between them,
// 2 after them. `xWire` is what the member block of x takes as its axis.
std::string groupModel(int groupAt, const std::string& xWire) {
    const std::string axis =
        "type = 'QM_Axis'\nparams = { AxisKind = 1, EnableLimitPos = false, SWLimitPos = 0, PositionMax = 0, "
        "EnableLimitNeg = false, SWLimitNeg = 0, PositionMin = 0, EnablePosLagMonitoring = false, MaxPositionLag = 1, "
        "MaxVelocitySystem = 300, MaxVelocityAppl = 150, MaxAccelerationSystem = 3000, MaxAccelerationAppl = 1500, "
        "MaxDecelerationSystem = 3000, MaxDecelerationAppl = 1500, MaxJerk = 0, MaxTorque = 0, "
        "TorquePerAcceleration = 0, LimitSwitchInverted = false }\n";
    const std::string axes[] = {"[[block]]\nname = 'x'\n" + axis, "[[block]]\nname = 'y'\n" + axis};
    const std::string group =
        "[[block]]\nname = 'group'\ntype = 'QM_AxesGroup'\nparams = { nCoords = 2, nAxes = 2, "
        "nLinear = 2, groupMaxVelocity = 100, groupMaxAcceleration = 600, groupMaxJerk = 8000 }\n";
    std::string model = "step = 0.01\nstop = 0.01\n";
    // The group goes in ahead of the axis at the same place, so groupAt 1 yields x, group, y.
    // Place 2 has no axis left and is there only for a group that comes last.
    for (int place = 0; place <= 2; ++place) {
        if (place == groupAt)
            model += group;
        if (place < 2)
            model += axes[place];
    }
    // yMember takes its group from `xMember:0` rather than from the group block, so the reference
    // passes through x's member block first. The last inputs, 0 and 1, set the two members apart.
    return model +
           "[[block]]\nname = 'xPower'\ntype = 'MC_Power'\ninputs = ['x:0', 1]\n"
           "[[block]]\nname = 'yPower'\ntype = 'MC_Power'\ninputs = ['y:0', 1]\n"
           "[[block]]\nname = 'xMember'\ntype = 'MC_AddAxisToGroup'\ninputs = ['group:0', '" +
           xWire +
           "', 1, 0]\n"
           "[[block]]\nname = 'yMember'\ntype = 'MC_AddAxisToGroup'\ninputs = ['xMember:0', 'yPower:0', 1, 1]\n";
}

// Blocks written before both axes or after both are fine; only a group between two axes that are
// its members draws the warning. The run itself ends with status 0 in all four cases.
TEST(Qorsim, WarnsOfAGroupThatRunsBetweenItsAxes) {
    const TempFolder folder;
    struct Case {
        int groupAt;
        const char* xWire;
        bool warns;
    };
    const Case cases[] = {
        {0, "xPower:0", false},
        {1, "xPower:0", true},
        {2, "xPower:0", false},
        // The axis's position is no reference: x is no member, and the group runs before y.
        {1, "x:1", false},
    };
    for (const Case& c : cases) {
        folder.write("model.toml", groupModel(c.groupAt, c.xWire));
        EXPECT_EQ(withModules(folder, "model.toml"), 0);
        const std::string console = folder.read("console");
        EXPECT_EQ(console.find("warning: axes group") != std::string::npos, c.warns) << c.groupAt << ": " << console;
        if (c.warns) {
            EXPECT_NE(console.find(": warning: axes group \"group\" runs between its axes, after \"x\" and before "
                                   "\"y\"; it refuses that place with -708"),
                      std::string::npos)
                << console;
        }
    }
}

// A missing source does not fail the run, which still ends with status 0; the message is the only
// sign. It has to give the full path, here the relative name joined to the folder of the run.
TEST(Qorsim, AScriptWhoseSourceIsMissingNamesTheFileItLookedFor) {
    const TempFolder folder;
    std::string params =
        "SourceFile = 'programs/missing.qor', Mode = 1, StackSize = 100, DebugLevel = 0, "
        "DeviceName = ''";
    // Sixteen more values, p0 to p15, follow the five named ones, 21 in all.
    for (int index = 0; index < 16; ++index)
        params += ", p" + std::to_string(index) + " = 0";
    folder.write("model.toml", "step = 0.01\nstop = 0.01\n[[block]]\nname = 'script'\ntype = 'qorlang'\nparams = { " +
                                   params + " }\n");
    EXPECT_EQ(withModules(folder, "model.toml"), 0);
    EXPECT_NE(
        folder.read("console").find("QORLANG: source file '" + folder.path + "/programs/missing.qor' not found\n"),
        std::string::npos)
        << folder.read("console");
}

TEST(Qorsim, QuietKeepsTheCommandWindowBackAndNothingElse) {
    const TempFolder folder;
    folder.write("model.toml", "step = 0.1\nstop = 0.2" + kProbe);
    EXPECT_EQ(shell(folder, "qorsim >log"), 0);
    const std::string log = folder.read("log");
    // The plain run must print something, or the empty console of the quiet run below would prove
    // nothing.
    EXPECT_NE(folder.read("console").find("start model/p"), std::string::npos);
    EXPECT_EQ(shell(folder, "qorsim --quiet >log"), 0);
    EXPECT_EQ(folder.read("log"), log);
    EXPECT_EQ(folder.read("console"), "");
}

// The progress line needs a terminal: `script` gives the run one, and keeps what it shows in the file screen.
TEST(Qorsim, ALongRunShowsItsProgressOnATerminalOnly) {
    const TempFolder folder;
    folder.write("model.toml", "step = 0.001\nstop = 1e9" + kProbe);
    const std::string place = os::programFolder();
    // This spells out the program's path because `timeout` and `script` start it themselves and
    // cannot see the shell function `qorsim`. The model would run on for 1e12 steps, so `timeout`
    // interrupts it after 4 seconds.
    const std::string run =
        "timeout -s INT 4 '" + place + "/qorsim' model.toml --modules '" + place + "/test_modules' --out log";
    // The status is that of `grep`, the last command: 0 if the line was found. In its basic
    // patterns the `+` of `1e+09` stands for itself.
    EXPECT_EQ(
        shell(folder, "script -qec \"" + run + "\" screen >/dev/null; grep -q 'qorsim: t = .* s of 1e+09 s' screen"),
        0);
    // Here standard error is a file, and status 1 means that `grep` read it and found no progress
    // line.
    EXPECT_EQ(shell(folder, run + " 2>console; grep -q 'qorsim: t = ' console"), 1);
}

}  // namespace
}  // namespace qor::test
