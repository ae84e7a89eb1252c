// The script block: its machine against Lua 5.4 on the twin programs in twins/, and its compiler.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "bench/figure.hpp"
#include "host/simulation.hpp"
#include "os/process.hpp"
#include "tests/support/script.hpp"

namespace qor::bench {
namespace {

struct Timing {
    double result = 0;
    double nanoseconds = 0;
};

// A twin that stands for a block does its work in the steps of a model; the others in one step.
struct Twin {
    std::string name;
    int steps = 1;
};

// Lua's os.clock is the processor time of its process. Ours is taken on the same clock, so that the time in which
// others have the core counts for neither side.
double processorNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// timed.lua runs the program once before it takes the time of a second run.
Timing runLua(const test::ScriptFolder& folder, const Twin& twin) {
    const std::vector<std::string> command = {"lua5.4", test::sourceFile("bench/twins/timed.lua"),
                                              test::sourceFile("bench/twins/" + twin.name + ".lua"),
                                              folder.file("report"), std::to_string(twin.steps)};
    auto [started, process] = os::startProgram(command);
    if (!started.done() || os::waitForExit(process).value != 0)
        throw std::runtime_error("lua5.4 could not run " + twin.name);
    Timing timing;
    std::istringstream(folder.read("report")) >> timing.result >> timing.nanoseconds;
    timing.nanoseconds *= 1e9;
    return timing;
}

// The same: one whole run of the model for its result, then a second one, timed from its first step to its last.
Timing runScript(const test::ScriptFolder& folder, const Twin& twin) {
    const test::Model model =
        folder.model(test::readFile(test::sourceFile("bench/twins/" + twin.name + ".qor")), twin.steps);
    const double result = model.run()["script:1"].back();
    const std::shared_ptr<host::Simulation> simulation = model.started();
    const double begin = processorNanoseconds();
    while (!host::hasEnded(*simulation)) {
        if (const host::Failure failure = host::step(*simulation))
            throw std::runtime_error(failure->cause);
    }
    return {result, processorNanoseconds() - begin};
}

double medianOf(std::vector<double> values) {
    std::ranges::sort(values);
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The two run in turns, each first in every other round, so that a change in the machine's load falls on both alike.
// The figure is the ratio of the best times; the ratio of the medians goes to the error stream beside it.
double ratioOfBestTimes(const Twin& twin) {
    constexpr int kRounds = 31;
    const test::ScriptFolder folder;
    std::vector<double> lua;
    std::vector<double> script;
    for (int round = 0; round < kRounds; ++round) {
        Timing theirs;
        Timing ours;
        if (round % 2) {
            ours = runScript(folder, twin);
            theirs = runLua(folder, twin);
        } else {
            theirs = runLua(folder, twin);
            ours = runScript(folder, twin);
        }
        if (!(std::abs(ours.result - theirs.result) <= 1e-12 * std::abs(theirs.result)))
            throw std::runtime_error("the twins of " + twin.name + " disagree");
        lua.push_back(theirs.nanoseconds);
        script.push_back(ours.nanoseconds);
    }
    std::fprintf(stderr, "%s: the median of %d rounds %.4f of Lua's time\n", twin.name.c_str(), kRounds,
                 medianOf(script) / medianOf(lua));
    return std::ranges::min(script) / std::ranges::min(lua);
}

// Every twin, for the median of them all.
std::vector<std::function<double()>>& twinRatios() {
    static std::vector<std::function<double()>> ratios;
    return ratios;
}

// Measured only once: the best of several ratios would be the one in which Lua was disturbed most.
std::function<double()> againstLua(const Twin& twin) {
    std::function<double()> ratio = [twin, ratio = std::make_shared<double>(0)] {
        return *ratio > 0 ? *ratio : *ratio = ratioOfBestTimes(twin);
    };
    twinRatios().push_back(ratio);
    return ratio;
}

const Figure arrays("qorlang: floating-point loops over arrays", 0.7, "of Lua's time", againstLua({"arrays"}));
const Figure integers("qorlang: integer loops with branches", 0.7, "of Lua's time", againstLua({"integers"}));
const Figure calls("qorlang: function calls", 0.7, "of Lua's time", againstLua({"calls"}));

// Shapes that users write often: a loop that tests a bitwise result and counts, stores into elements with a step that
// is a variable, a sort over doubles, a simulation over arrays and deep recursion.
const Figure bits("qorlang: counting bits one at a time", 0.7, "of Lua's time", againstLua({"bits"}));
const Figure sieve("qorlang: a sieve of flags", 0.7, "of Lua's time", againstLua({"sieve"}));
const Figure bubble("qorlang: a bubble sort of doubles", 0.7, "of Lua's time", againstLua({"bubble"}));
const Figure nbody("qorlang: five bodies in small steps", 0.7, "of Lua's time", againstLua({"nbody"}));
const Figure recursion("qorlang: Takeuchi's recursion", 0.7, "of Lua's time", againstLua({"recursion"}));

// Blocks as users write them: a little work in every step, the state in globals and the hot values in locals.
constexpr int kBlockSteps = 10000;
const Figure crc("qorlang: a bitwise CRC-32 in every step", 0.7, "of Lua's time", againstLua({"crc", kBlockSteps}));
const Figure xorshift("qorlang: a xorshift generator in every step", 0.7, "of Lua's time",
                      againstLua({"xorshift", kBlockSteps}));
const Figure euclid("qorlang: Euclid's algorithm in every step", 0.7, "of Lua's time",
                    againstLua({"euclid", kBlockSteps}));
const Figure counting("qorlang: an empty counting loop in every step", 0.7, "of Lua's time",
                      againstLua({"counting", kBlockSteps}));

// Half of the twins take at most this share of Lua's time.
const Figure medianOfTwins("qorlang: the median of the twelve twins", 0.45, "of Lua's time", [] {
    std::vector<double> ratios;
    for (const std::function<double()>& ratio : twinRatios())
        ratios.push_back(ratio());
    return medianOf(ratios);
});

// With all that a start includes: the image, the listing and the fused code.
const Figure compiling("qorlang: starting with a source of 5,000 lines", 50, "ms", [] {
    std::string source = "double table[64];\n#define SCALED(x) ((x) * 0.5)\n";
    for (int function = 0; function < 500; ++function) {
        source += "double f" + std::to_string(function) + R"((double x, long n) {
            long i;
            double total = 0.0;  // of the table's first n cells
            for (i = 0; i < n; i++) {
                if (table[i] > x && i != 7)
                    total += SCALED(table[i]) - sin(x);
                else total -= 1.25;
            }
            return total;
        }
        )";
    }
    const test::ScriptFolder folder;
    const test::Model model = folder.model(source);
    const double elapsed = nanosecondsOf([&] { model.started(); });
    if (!folder.has("prog.qim"))
        throw std::runtime_error("the long source does not compile");
    return elapsed / 1e6;
});

}  // namespace
}  // namespace qor::bench
