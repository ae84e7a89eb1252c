// A chain of two couplings whose lower one runs first: the upper one then writes the middle axis's next set-point
// afresh for it in every step, before the lower one reads it. The figures are what one such rewrite costs.
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/figure.hpp"
#include "blocks/MC_SINGLE/axis/handOver.hpp"
#include "host/simulation.hpp"
#include "tests/support/axis.hpp"

namespace qor::bench {
namespace {

using test::Inputs;
using test::Model;

// Many chains share one first master, so that what a single rewrite costs stands out from the noise.
constexpr int kChains = 20;
constexpr double kOnTheLaws = 1.5;
constexpr double kStop = 2;

// `upper` puts each middle axis on the first master, 1:1 once it is on its law, and a gear that runs before it puts
// each last axis on its middle one.
Model chains(const char* upper, const Inputs& upperValues) {
    Model model(kStop);
    const std::string first = test::addAxis(model, "first");
    model.add("run", "MC_MoveVelocity", {first, 1, 50, 100, 100, 0, 1, 1});
    const auto addUpper = [&](int i, const std::string& middle) {
        Inputs inputs = {first, middle, 1};
        inputs.insert(inputs.end(), upperValues.begin(), upperValues.end());
        model.add("upper" + std::to_string(i), upper, inputs);
    };
    const auto addLower = [&](int i, const std::string& middle) {
        model.add("lower" + std::to_string(i), "MC_GearIn",
                  {middle, test::addAxis(model, "last" + std::to_string(i)), 1, 1, 1, 500, 500, 0, 1});
    };
    for (int i = 0; i < kChains; ++i) {
        const std::string middle = test::addAxis(model, "middle" + std::to_string(i));
        addLower(i, middle);
        addUpper(i, middle);
    }
    return model;
}

constexpr int kRewrites = 2000;  // of each middle axis's set-point, once the chains are on their laws

// The lower gear has the upper coupling write the middle axis's next set-point afresh once in each step; here it is
// asked again and again in the same step, which writes the same set-point each time.
double costOfRewrite(const char* upper, const Inputs& upperValues) {
    const std::shared_ptr<host::Simulation> simulation = chains(upper, upperValues).started();
    while (simulation->time < kOnTheLaws)
        if (const host::Failure failure = host::step(*simulation))
            throw std::runtime_error(failure->cause);
    std::vector<AxisRecord*> middles;
    for (int i = 0; i < kChains; ++i)
        middles.push_back(axisOf(*simulation->blocksByName.at("middle" + std::to_string(i))->outputs[0]));
    // A rewrite that returned early would flatter the figure: the first one has to mend a spoilt set-point.
    for (AxisRecord* middle : middles) {
        const double written = middle->slots[1].displacement;
        middle->slots[1].displacement += 1;
        middle->settlingLaw.step = middle->stepCount;
        settleSlotOne(*middle);
        if (middle->slots[1].displacement != written)
            throw std::runtime_error("the upper coupling did not write the middle axis's set-point afresh");
    }
    const double elapsed = nanosecondsOf([&] {
        for (int pass = 0; pass < kRewrites; ++pass)
            for (AxisRecord* middle : middles) {
                middle->settlingLaw.step = middle->stepCount;
                settleSlotOne(*middle);
            }
    });
    return elapsed / (kRewrites * kChains);
}

const Figure gearRewrite("coupling chain: the upper MC_GearIn writes the middle set-point afresh", 100, "ns a step",
                         [] {
                             return costOfRewrite("MC_GearIn", {1, 1, 500, 500, 0, 1});
                         });

// On its line from the start: the middle axis stands where the line passes through it.
const Figure gearInPosRewrite("coupling chain: the upper MC_GearInPos writes the middle set-point afresh", 100,
                              "ns a step", [] {
                                  return costOfRewrite("MC_GearInPos", {1, 1, 0, 0, 0, 60, 500, 500, 0, 1, 2});
                              });

}  // namespace
}  // namespace qor::bench
