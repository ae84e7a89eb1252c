// Any text is a model file: it is refused, or it loads and runs with the host's own blocks.
#include <cstdint>

#include "host/functions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor::host;
    constexpr int kSteps = 4;
    Simulation simulation;
    if (readModel({reinterpret_cast<const char*>(data), size}, "model.toml", simulation.model) || load(simulation, {}))
        return 0;

    Failure failure = start(simulation);
    for (int k = 0; k < kSteps && !failure; ++k) {
        failure = step(simulation);
        for (const LogColumn& column : simulation.columns)
            valueOf(simulation, column);
        // The names of the blocks double as texts for set_param.
        for (const BlockEntry& block : simulation.model.blocks)
            setParameter(simulation, "model/" + block.name, block.params.front().key, block.name);
    }
    terminate(simulation);
    return 0;
}
