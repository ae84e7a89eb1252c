// Working models of the blocks that run programs and serve clients.
#include "os/program.hpp"
#include "tests/library/models/workingModel.hpp"
#include "tests/support/script.hpp"

namespace qor::test {
namespace {

// The program copies the input file to the output file.
WorkingModel spawnio(const Variant& variant) {
    constexpr size_t kVectors = 8;
    Model model = emptyModel();
    Inputs inputs = {addArray(model, "source", Row{1.5, 2, 3})};
    inputs.resize(kVectors, 0);
    inputs.push_back(model.from(0.5));
    model.add(kSubject, variant.module, inputs,
              {{"command", '"' + os::programFolder() + "/test_child\" copy in.txt out.txt"},
               {"inFiles", "in.txt"},
               {"outFiles", "out.txt"},
               {"writeMask", 0},
               {"maxWrites", 0},
               {"format", 1}});
    return {.model = model,
            .expected = {{"block:0[0]", 1.5}, {"block:0[2]", 3}, {"block:10", 0}},
            .partners = {"source"},
            .files = {{"out.txt_", ""}},  // no results of an earlier run
            .reachesOutAt = everyStep(),
            .waiting = "block:9"};
}

// It joins the server and waits for a message. The clients' side is in tests/special/wsdata/clients.py.
WorkingModel wsdata(const Variant& variant) {
    constexpr int kAnyFreePort = 0;
    constexpr int kWaiting = 1;
    Model model = emptyModel();
    model.add(kSubject, variant.module, {0, model.from(kGoTime)},
              {{"interface", "127.0.0.1"}, {"port", kAnyFreePort}, {"block_id", 5}, {"sendPeriod", 0.1}});
    return {model, {{"block:0", kWaiting}, {"block:1", kDoneTime}}};
}

// The script takes values from outside as numbers, as integers and as an index.
WorkingModel qorlang(const Variant& variant) {
    const char* source = R"(
        double input(0) u, parameter(0) gain, output(0) total, history[4];
        long input(1) slot, parameter(1) divisor, output(1) runs, output(2) share;
        void init(void) { runs = 100; }
        void main(void) { history[slot] = gain * u; total += history[slot]; runs++; share = slot * 10 / divisor; })";
    Model model = emptyModel();
    model.add(kSubject, variant.module, {0, model.from(kGoTime), 2},
              with(scriptParams("prog.qor"), {{"p0", 0.5}, {"p1", 4}}));
    return {.model = model,
            .expected = {{"block:1", 50.5}, {"block:2", 221}, {"block:3", 5}},
            .files = {{"prog.qor", source}}};
}

}  // namespace

Table specialModels() {
    return {{{"spawnio"}, spawnio}, {{"wsdata"}, wsdata}, {{"qorlang"}, qorlang}};
}

}  // namespace qor::test
