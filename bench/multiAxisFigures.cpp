// The couplings, once they are in sync.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "bench/figure.hpp"
#include "tests/support/axis.hpp"

namespace qor::bench {
namespace {

using test::Inputs;
using test::Model;
using test::Params;
using test::Row;

// Many slaves share one master, so that what a single block costs stands out from the noise.
constexpr int kSlaves = 20;
constexpr double kInSync = 1.5;
constexpr double kStop = 4.5;
constexpr double kCycle = 360;  // the master stays within its first one

struct Coupling {
    const char* type;
    Inputs inputs = {};  // behind Execute
    Params params = {};
    int camPoints = 0;
};

// One period of a cosine, over listed points of unequal distance.
Params camTable(int points) {
    Row master;
    Row slave;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * std::numbers::pi * i / (points - 1);
        master.push_back(kCycle * (angle + 0.5 * std::sin(angle)) / (2 * std::numbers::pi));
        slave.push_back(20 * (1 - std::cos(2 * std::numbers::pi * master.back() / kCycle)));
    }
    return {
        {"camType", 1}, {"intervalCount", points - 1}, {"periodic", false}, {"mValues", master}, {"sValues", slave}};
}

// The table block checks its whole table whenever it runs, so here it runs only once.
Model axes(const Coupling& coupling, bool coupled) {
    Model model(kStop);
    const std::string master = test::addAxis(model, "master");
    model.add("run", "MC_MoveVelocity", {master, 1, 50, 100, 100, 0, 1, 1});
    if (coupling.camPoints > 0)
        model.add("table", "MCK_CamTableSelect", {0, 0, 1}, camTable(coupling.camPoints), 2 * kStop);
    for (int i = 0; i < kSlaves; ++i) {
        Inputs inputs = {master, test::addAxis(model, "slave" + std::to_string(i))};
        if (std::string(coupling.type).ends_with("CombineAxes"))
            inputs.insert(inputs.begin(), master);
        if (coupling.camPoints > 0)
            inputs.emplace_back("table:6");
        inputs.emplace_back(1);
        inputs.insert(inputs.end(), coupling.inputs.begin(), coupling.inputs.end());
        if (coupled)
            model.add("coupling" + std::to_string(i), coupling.type, inputs, coupling.params);
    }
    return model;
}

// Noise in the time that is subtracted would flatter the result, so both times are the best of several.
double costOf(const Coupling& coupling) {
    const auto best = [](const Model& model) {
        return std::min({nanosecondsPerStep(model, kInSync), nanosecondsPerStep(model, kInSync),
                         nanosecondsPerStep(model, kInSync)});
    };
    return (best(axes(coupling, true)) - best(axes(coupling, false))) / kSlaves;
}

double costOfCam(int points) {
    return costOf({.type = "MC_CamIn", .camPoints = points});
}

const Figure gearIn("coupling: MC_GearIn", 100, "ns a step", [] { return costOf({"MC_GearIn", {1, 2}}); });

const Figure gearInPos("coupling: MC_GearInPos", 100, "ns a step", [] { return costOf({"MC_GearInPos", {1, 2}}); });

const Figure combine("coupling: MC_CombineAxes", 100, "ns a step", [] {
    return costOf({"MC_CombineAxes", {1, 2, 1, 4}});
});

const Figure cam("coupling: MC_CamIn", 100, "ns a step", [] { return costOfCam(10); });

const Figure boundCam("coupling: MCK_CamIn", 100, "ns a step", [] {
    const Params params = {{"MasterOffset", 0}, {"SlaveOffset", 0}, {"MasterScaling", 1}, {"SlaveScaling", 1},
                           {"StartMode", 4},    {"BufferMode", 1},  {"rampInVelocity", 0}};
    return costOf({"MCK_CamIn", {}, params, 10});
});

const Figure longCam("coupling: MC_CamIn, 10,000 points against 10", 2, "times",
                     [] { return costOfCam(10000) / costOfCam(10); });

}  // namespace
}  // namespace qor::bench
