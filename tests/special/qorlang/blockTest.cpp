// The block: its entries and its status, its files, and what it does with a program that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "tests/support/script.hpp"

namespace qor::test {
namespace {

using namespace std::string_literals;

// The three return values differ from 0 on purpose: the tests below expect a status of 0, so what
// an entry returns must not reach it. The log numbers the status as 0 and output(n) of the program
// as n + 1, so runs is script:1 and y is script:16.
constexpr const char* kCounter = R"(
    long input(2) whole, output(0) runs, output(1) changes;
    double parameter(15) gain, output(15) y;
    long init(void) { runs = 100; return 3; }
    long parchange(void) { changes++; return -3; }
    long main(void) { runs++; y = gain * whole; return 5; })";

TEST(ScriptBlock, RunsItsEntriesAndHolds) {
    const ScriptFolder folder;
    Model model = folder.model(kCounter, 4, {{"p15", 2}});
    // NaN at the second step holds the block: main is skipped and runs stays 101, while parchange
    // is still called and changes goes on to 2.
    const std::string hold = model.sequence({0, kNaN, 0, 0});
    // The input -3.9 reaches the long variable as -3, so y is 2 * -3 = -6, and -1.5 once the
    // parameter has become 0.5 at the fourth step.
    model.blocks.front().inputs = {hold, 0, 0, -3.9};
    model.setParam(3 * kStep, "script", "p15", "0.5");
    const Log log = model.run();
    EXPECT_EQ(log["script:0"], (Column{0, 0, 0, 0}));
    EXPECT_EQ(log["script:1"], (Column{101, 101, 102, 103}));
    EXPECT_EQ(log["script:2"], (Column{1, 2, 3, 4}));
    EXPECT_EQ(log["script:16"], (Column{-6, -6, -6, -1.5}));
    EXPECT_EQ(log.console, "");
}

TEST(ScriptBlock, ResumesInsideACallWithItsLocals) {
    // Here pause(5) keeps last = 10 over two suspensions, so y becomes 5 + 10 + 100 = 115 when it
    // returns. In between parchange writes to locals of its own, which must not touch the frames
    // of the suspended main and pause. The 2 in the first rows comes from init, whose suspensions
    // do not delay the start.
    const char* source = R"(
        long output(0) y, v[2];
        long pause(long n) { long last = n * 2; Suspend(0.5); Suspend(0); return last; }
        void init(void) { y = pause(1); }
        long parchange(void) { long w[3]; w[2] = v[1]; return 77; }
        void main(void) { long a = 5; y = a + pause(a) + 100; Suspend(-1); y = a; })";
    for (const int level : {0, 3}) {
        const ScriptFolder folder;
        Model model = folder.model(source, 5, {{"DebugLevel", level}});
        // The 1 holds the third step, which moves the 115 from the third row to the fourth.
        const std::string hold = model.sequence({0, 0, 1, 0, 0});
        model.blocks.front().inputs = {hold};
        const Log log = model.run();
        EXPECT_EQ(log["script:0"], (Column{0, -1, -1, -1, 0}));
        EXPECT_EQ(log["script:1"], (Column{2, 2, 2, 115, 5}));
    }
}

TEST(ScriptBlock, StopsAFailedProgramAndStillRunsExit) {
    // The checks of array bounds and of unset variables need DebugLevel 2. Without it v[5000] is
    // still stopped, with -507 instead of -508.
    const struct {
        const char* statement;
        int code;
        Params changes = {};
    } failures[] = {
        {"y = 1 / zero;", -501},
        {"y = sqrt(-1);", -500},
        {"throw(-100);", -100},
        {"recurse();", -502},
        {"recurse();", -502, {{"StackSize", 1e300}}},
        {"recurse();", -502, {{"DebugLevel", 2}}},
        {"y = v[5000];", -507},
        {"v[3] = 1;", -508, {{"DebugLevel", 2}}},
        {"y = m[0][-1];", -508, {{"DebugLevel", 2}}},
        {"poke(v);", -508, {{"DebugLevel", 2}}},
        {"y = unset;", -506, {{"DebugLevel", 2}}},
    };
    for (const auto& failure : failures) {
        for (const std::string entry : {"init", "main"}) {
            // The failing statement goes into init or into main, and the program has no other of
            // the two. The global kept is set before either runs, so the 42 that exit traces shows
            // that exit was called and found the data intact.
            const std::string source =
                "double kept = 42, output(0) y; long zero, v[3], m[2][2], output(1) changes; "
                "void recurse(void) { long w[20]; recurse(); } void poke(long p[]) { p[3] = 1; } "
                "long parchange(void) { long a = 1, b = 2; return changes++; } void exit(void) { Trace(1, kept); } "
                "void " +
                entry + "(void) { long unset; " + failure.statement + " }";
            const Log log = ScriptFolder().model(source, 3, failure.changes).run();
            SCOPED_TRACE(entry + ": " + failure.statement + "\n" + log.console);
            // The code stays on the status output at each later step, and parchange goes on
            // counting after the failure.
            EXPECT_EQ(log["script:0"], Column(3, failure.code));
            EXPECT_EQ(log["script:2"], (Column{1, 2, 3}));
            const std::string message =
                entry == "init" ? "QORLANG: init result (error=" : "QORLANG: main failed (error=";
            // The message may come once only, for the failed entry must not be started again at
            // the later steps.
            EXPECT_EQ(log.timesPrinted(message + std::to_string(failure.code) + ", pc="), 1u);
            EXPECT_TRUE(log.printed("rval=42\n"));
        }
    }
}

TEST(ScriptBlock, RepeatsAMildThrowAndStopsAtOneInParchange) {
    const ScriptFolder folder;
    // A throw of -3 does not end the program. The next step comes back to the throw and not to the
    // start of main, so y is counted once while the status is -3 each time.
    Log log = folder.model("long output(0) y; void main(void) { y++; throw(-3); }", 3).run();
    EXPECT_EQ(log["script:0"], Column(3, -3));
    EXPECT_EQ(log["script:1"], Column(3, 1));

    // At the first step y is still 0, so parchange passes and main sets y to 1. From then on
    // parchange throws at each step and main is not run, which gives 199 messages in 200 steps.
    // With a small stack and nine locals in each call, frames left behind by the throws would pile
    // up and change the code.
    const char* source =
        "long output(0) y; void parchange(void) { long w[9]; if (y) throw(-3); } void main(void) { y++; }";
    log = folder.model(source, 200, {{"StackSize", 50}}).run();
    EXPECT_EQ(log["script:0"].back(), -3);
    EXPECT_EQ(log["script:1"].back(), 1);
    EXPECT_EQ(log.timesPrinted("Parameters recalculation result: -3\n"), 199u);
}

TEST(ScriptBlock, TellsTheTime) {
    // The sleeps of -1 and 1e300 must return at once, or the test would not end. GetSystemTime is
    // a statement that takes no semicolon.
    const char* source = R"(
        double output(0) now, output(1) since, output(2) period, output(3) year;
        long date[8];
        void main(void) {
            now = CurrentTime(); since = ElapsedTime(0.001); period = GetPeriod();
            Sleep(-1); Sleep(1e300); Sleep(0.01);
            GetSystemTime(date)
            year = date[0] + (date[1] - 1) / 12.0 + date[2] / 365.0;
        })";
    const ScriptFolder folder;
    Model model = folder.model(source, 3);
    // With twice the base step the block runs at the first and the third row and holds in between.
    // At time 0.002 the elapsed time since 0.001 is therefore 0.001.
    model.blocks.front().sampleTime = 2 * kStep;
    const auto begin = std::chrono::system_clock::now();
    const Log log = model.run();
    // Two runs sleep 10 ms each; 15 ms leaves some room for the clocks.
    EXPECT_GE(std::chrono::system_clock::now() - begin, std::chrono::milliseconds(15));
    EXPECT_EQ(log["script:1"], (Column{0, 0, 0.002}));
    EXPECT_EQ(log["script:2"].back(), 0.001);
    EXPECT_EQ(log["script:3"].back(), 0.002);
    using Years = std::chrono::duration<double, std::chrono::years::period>;
    // The program takes a month as a twelfth of a year, which is some days off at worst. The
    // tolerance of 0.02 years is about a week.
    EXPECT_NEAR(log["script:4"].back(), 1970 + Years(begin.time_since_epoch()).count(), 0.02);
}

TEST(ScriptBlock, DrawsTheSameRandomNumbersAtEveryStart) {
    const ScriptFolder folder;
    const Model model = folder.model("double output(0) y; void main(void) { y = Random(); }", 3);
    std::mt19937 generator(0);
    Column expected;
    // Shifting a 32-bit draw right by 17 leaves 15 bits, 0 to 32767, so the quotient is at least 0
    // and below 1. Both runs must begin with the first draw, as the generator is seeded anew at
    // each start.
    while (expected.size() < 3)
        expected.push_back(static_cast<double>(generator() >> 17) / 32768);
    EXPECT_EQ(model.run()["script:1"], expected);
    EXPECT_EQ(model.run()["script:1"], expected);
}

TEST(ScriptBlock, WritesAnImageThatRunsAlike) {
    const ScriptFolder folder;
    const Log compiled = folder.model(kCounter, 3, {{"StackSize", 5}, {"p15", 2}}, {0, 0, 0, 4}).run();
    const std::string image = folder.read("prog.qim");
    const std::string listing = folder.read("work/listing.ill");
    const auto words = std::count(listing.begin(), listing.end(), '\n');
    // The listing has one line for each word of code. The image has a header of 108 bytes and then
    // four bytes for each word.
    ASSERT_EQ(image.size(), 108u + 4 * words);
    std::string header(108, '\0');
    // Inputs, outputs and parameters have 32 bytes each in the header, two for each of 16 numbers.
    // A long is marked 0x40 and a double 0x80, so input(2) is at 4, output(0) at 32, output(1) at
    // 34, output(15) at 62 and parameter(15) at 94.
    header[2 * 2] = header[32] = header[34] = '\x40';
    header[32 + 2 * 15] = header[64 + 2 * 15] = '\x80';
    // Three big-endian numbers of four bytes follow at 96. Only their lowest bytes are set here,
    // which works while this program stays short.
    header[99] = static_cast<char>(words);
    header[103] = 100;
    header[107] = 1;
    // The s suffix keeps the zero bytes, at which a plain literal would end. The last byte of the
    // first code word is taken from the image itself and so is not checked.
    EXPECT_EQ(image.substr(0, 112), header + "\x00\x50\x00"s + image[111]);

    std::filesystem::remove("listing.ill");
    // The source handed to the model is empty, so equal columns can come from the image alone. The
    // parameter is given again because the header holds its type, not its value.
    const Params asImage = {{"SourceFile", "prog.qim"}, {"Mode", 3}, {"p15", 2}};
    EXPECT_EQ(folder.model("", 3, asImage, {0, 0, 0, 4}).run().columns, compiled.columns);
    EXPECT_EQ(folder.read("work/listing.ill"), listing);
}

TEST(ScriptBlock, ReportsWhatItCannotLoad) {
    const ScriptFolder folder;
    folder.model(kCounter).run();
    const std::string image = folder.read("prog.qim");
    const auto patched = [&](std::size_t offset, const std::string& bytes) {
        return std::string(image).replace(offset, 4, bytes);
    };
    // The message tells which part failed: "read" stands for the header and "read2" for the code
    // behind it. A cut at 107 bytes misses the header by one, and a count that begins with 0x7F
    // asks for far more words than the file has.
    const struct {
        std::string bytes;
        Params changes;
        int code;
        std::string message;
    } cases[] = {
        {"", {{"SourceFile", "none"}}, -307, "compilation  failed (error=-307)\n"},
        {"", {{"SourceFile", "work"}}, -307, "compilation  failed (error=-307)\n"},
        {"", {{"SourceFile", "none"}, {"Mode", 3}}, -307, "none' not found\n"},
        {"", {{"Mode", 4.5}}, -106, "QORLANG: invalid format (4)\n"},
        {image.substr(0, 107), {{"Mode", 3}}, -309, "' read failed\n"},
        {patched(96, "\0\0\0\0"s), {{"Mode", 3}}, -309, "' read failed\n"},
        {patched(100, "\0\0\0\0"s), {{"Mode", 3}}, -309, "' read failed\n"},
        {patched(104, "\xFF\0\0\0"s), {{"Mode", 3}}, -309, "' read failed\n"},
        {patched(96, "\x7F\0\0\0"s), {{"Mode", 3}}, -309, "' read2 failed\n"},
        {image.substr(0, image.size() - 1), {{"Mode", 3}}, -309, "' read2 failed\n"},
        {"\nlong 1;", {}, -220, "prog.qor', line 2: syntax error\nQORLANG: compilation  failed (error=-220)\n"},
        {kCounter, {{"Mode", 2}}, 0, ""},
    };
    // The image of the first run is removed so that has() below tells whether a case has written
    // one. The last case compiles well and still must leave none.
    std::filesystem::remove(folder.file("prog.qim"));
    folder.write("good.qor", kCounter);
    for (const auto& each : cases) {
        Model model = folder.model(each.bytes, 2, each.changes);
        // The second block runs a good program in the same simulation. Its count of 100 + 2 shows
        // that a failed load does not disturb its neighbour.
        model.add("next", "qorlang", {}, scriptParams("good.qor"));
        const Log log = model.run();
        EXPECT_EQ(log["script:0"], Column(2, each.code)) << each.message;
        EXPECT_EQ(log["script:1"].back(), 0) << each.message;
        EXPECT_TRUE(log.printed(each.message)) << each.message << log.console;
        EXPECT_FALSE(folder.has("prog.qim")) << each.message;
        EXPECT_EQ(log["next:1"].back(), 102);
    }
}

TEST(ScriptBlock, PutsTheImageBesideItsSource) {
    const ScriptFolder folder;
    const auto runs = [&](const std::string& name) {
        return folder.model("", 1, {{"SourceFile", name}}).run()["script:1"].back();
    };
    // The dot of the folder must not be taken for the start of an extension: the image is
    // v1.0/plain.qim. The header is found beside the source that includes it.
    folder.write("v1.0/plain", "#include \"counter.h\"");
    folder.write("v1.0/counter.h", kCounter);
    folder.write("source.qim", kCounter);
    std::string absolute = folder.file("v1.0/plain");
    // Paths are given with backslashes, relative and absolute, and must work on a system whose
    // separator is the slash too.
    std::replace(absolute.begin(), absolute.end(), '/', '\\');

    EXPECT_EQ(runs(".\\v1.0\\plain"), 101);
    EXPECT_TRUE(folder.has("v1.0/plain.qim"));
    EXPECT_EQ(runs(absolute), 101);
    // Here the image would have the name of its own source, so the run must succeed without
    // writing over it.
    EXPECT_EQ(runs("source.qim"), 101);
    EXPECT_EQ(folder.read("source.qim"), kCounter);
}

}  // namespace
}  // namespace qor::test
