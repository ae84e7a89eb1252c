// qornames: writes names.toml, the names of each module's dialog parameters, inputs and outputs, to standard output.
// The build runs it beside the modules; a module itself exports nothing but its entry point.
#include "simulink/h/nameTable.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

namespace qor {
namespace {

void writeList(const char* key, std::span<const char* const> names) {
    std::printf("%s = [", key);
    for (size_t i = 0; i < names.size(); ++i)
        std::printf("%s\"%s\"", i == 0 ? "" : ", ", names[i]);
    std::printf("]\n");
}

// A name that TOML would have to escape, an input list that does not fit the ports or an output without a name is a
// fault of the declaration.
bool isPlain(std::string_view name) {
    return !name.empty() && name.find_first_of("\"\\\n") == std::string_view::npos;
}

bool write(const NamedModule& module) {
    const BlockType& type = *module.type;
    std::vector<const char*> params;
    for (const ParamDecl& param : type.params)
        params.push_back(param.name);
    std::vector<const char*> inputs;
    for (const InputDecl& input : type.inputNames)
        inputs.push_back(input.name);

    bool sound = (type.inputNames.empty() || static_cast<int>(type.inputNames.size()) == type.inputs) &&
                 static_cast<int>(type.outputNames.size()) == type.outputs;
    for (const char* name : params)
        sound = sound && name && isPlain(name);
    for (const char* name : inputs)
        sound = sound && name && isPlain(name);
    for (const char* name : type.outputNames)
        sound = sound && name && isPlain(name);
    if (!sound) {
        std::fprintf(stderr,
                     "qornames: the declaration of %s has a name that is empty or not plain, or %zu input "
                     "names for %d inputs, or %zu output names for %d outputs\n",
                     module.name, inputs.size(), type.inputs, type.outputNames.size(), type.outputs);
        return false;
    }

    std::printf("\n[%s]\n", module.name);
    writeList("params", params);
    std::printf("inputs = %d\noutputs = %d\n", type.inputs, type.outputs);
    if (!inputs.empty()) {
        writeList("input_names", inputs);
        std::printf("required_inputs = %d\n", requiredInputs(type));
    }
    if (type.outputs > 0)
        writeList("output_names", type.outputNames);
    return true;
}

}  // namespace
}  // namespace qor

int main() {
    std::printf(
        "# The dialog parameters of each module in their order, and its inputs, from the blocks' own\n"
        "# declarations. qorsim checks the keys of a model against them. Written by the build.\n");
    bool sound = true;
    for (const qor::NamedModule& module : qor::kNamedModules)
        sound = qor::write(module) && sound;
    return sound ? 0 : 1;
}
