// Model files that cannot run.
#include <gtest/gtest.h>

#include "host/simulation.hpp"
#include "os/program.hpp"

namespace qor::host {
namespace {

// Takes a model text through reading and then loading, and returns the first failure as the
// message a user would see, or an empty text if both steps pass.
std::string complaintAbout(const std::string& text) {
    const std::string folder = os::programFolder() + "/test_modules";
    Simulation simulation;
    // The text comes from memory. "bad.toml" is only the name that the messages carry.
    Failure failure = readModel(text, "bad.toml", simulation.model);
    // Loading needs a model that was read whole, so a fault in reading hides whatever loading
    // would find.
    if (!failure)
        failure = load(simulation, {&folder, 1});
    return failure ? describe(*failure, "bad.toml") : "";
}

TEST(ModelFile, AFaultIsNamedWithItsLine) {
    const std::string times = "step = 0.01\nstop = 1\n";
    const std::string constant = times + "[[block]]\nname = 'c'\ntype = 'Constant'\n";
    const std::string delay = times + "[[block]]\nname = 'd'\ntype = 'UnitDelay'\nparams = {Initial = 0}\n";
    const std::string probe = times + "[[block]]\nname = 'p'\ntype = 'TestProbe'\n[block.params]\n";
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {times + "[[block\n", "bad.toml:3: bad TOML"},
        {times + "stpe = 1", "bad.toml:3: unknown key \"stpe\""},
        {"step = 0\nstop = 1", "bad.toml:1: \"step\""},
        {"step = 1\nstop = nan", "bad.toml:2: \"stop\""},
        {times + "[[block]]\ntype = 'Constant'", "bad.toml:3: a block needs a text as its \"name\""},
        {times + "[[block]]\nname = 'x'\ntype = '../test_modules/TestProbe'", "bad.toml:5: unknown type \"../"},
        {constant + "input = []", "bad.toml:6: unknown key \"input\""},
        {constant + "params = {a = 1, b = 2}", "bad.toml:6: block \"c\" (Constant) expects 1 parameters, not 2"},
        {constant + "params = {Value = [[1, 2], [3]]}", "bad.toml:6: parameter \"Value\""},
        {delay + "sample_time = 0.015", "bad.toml:7: \"sample_time\""},
        {delay + "inputs = ['e:0']", "bad.toml:7: unknown block \"e\""},
        {delay + "inputs = ['d:1']", "bad.toml:7: unknown port \"d:1\""},
        {delay + "inputs = ['d']", "bad.toml:7: \"d\" is no signal"},
        {delay + "inputs = [1, 2]", "bad.toml:7: unknown port: block \"d\" has no input 1"},
        {delay + "[log]\ny = 'd:-1'", "bad.toml:8: unknown port \"d:-1\""},
        {delay + "[[block]]\nname = 'd'\ntype = 'Steps'", "bad.toml:8: duplicate name \"d\""},
        {probe + "g = []\nl = 1\nt = ''\nk = ''\nx = ''",
         "bad.toml:7: block \"p\": parameter 0 (Gain) must be a number"},
        {probe + "g = 1\nl = 'a'\nt = ''\nk = ''\nx = ''", "bad.toml:8: block \"p\": parameter 1 (List) must be an"},
        {probe + "g = 1\nl = 1\nt = 1\nk = ''\nx = ''", "bad.toml:9: block \"p\": parameter 2 (Target) must be a text"},
        {times + "[[block]]\nname = 'p'\ntype = 'TestProbe'\ninputs = ['p:0']\nparams = {g=1, l=1, t='', k='', x=''}",
         "bad.toml:6: algebraic loop"},
    };
    // Only the beginning must match, so the rest of a message may change. A text that loads gives
    // an empty complaint and fails here.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(complaintAbout(text).substr(0, expected.size()), expected);
    // The accepted counterpart: a delay may feed itself where the probe may not, and 0.03 is three
    // whole steps of 0.01, while 0.015 is one and a half.
    EXPECT_EQ(complaintAbout(delay + "inputs = ['d:0']\nsample_time = 0.03"), "");
}

}  // namespace
}  // namespace qor::host
