// The host and the axis.
#include "bench/figure.hpp"
#include "tests/support/axis.hpp"

namespace qor::bench {
namespace {

using test::Model;

// Times the host with blocks that do next to nothing: constants, and axes that are powered but get
// no command. The axis figures divide by the number of axes, and the last one compares two sizes
// to show whether an axis gets dearer in a large model.
Model idleAxes(int count, double stop) {
    Model model(stop);
    for (int i = 0; i < count; ++i)
        test::addAxis(model, "axis" + std::to_string(i));
    return model;
}

double nanosecondsPerAxis(int count) {
    // The stop shrinks as the count grows, 300 s for one axis and 0.3 s for 1,000, so each
    // measurement does about the same work.
    return nanosecondsPerStep(idleAxes(count, 300.0 / count), test::kStep) / count;
}

const Figure dispatch("host: one block", 5, "ns a step", [] {
    constexpr int kBlocks = 100;
    Model model(50);
    for (int i = 0; i < kBlocks; ++i)
        model.add("constant" + std::to_string(i), "Constant", {}, {{"Value", i}});
    return nanosecondsPerStep(model) / kBlocks;
});

const Figure loading("host: loading 5,000 blocks", 1000, "ms", [] {
    const Model model = idleAxes(2500, 0);
    return nanosecondsOf([&] { model.started(); }) / 1e6;
});

const Figure idle("axis: powered and idle", 50, "ns a step", [] { return nanosecondsPerAxis(1); });

const Figure many("axis: one of 1,000 against one of 10", 2, "times",
                  [] { return nanosecondsPerAxis(1000) / nanosecondsPerAxis(10); });

}  // namespace
}  // namespace qor::bench
