// Checking a model's keys and inputs against the names of its blocks.
#include "host/names.hpp"

#include <algorithm>

#include "host/toml.hpp"
#include "os/file.hpp"

namespace qor::host {
namespace {

std::vector<std::string> textsOf(const toml::node* node) {
    std::vector<std::string> texts;
    if (const toml::array* array = node ? node->as_array() : nullptr)
        for (const toml::node& item : *array)
            texts.push_back(item.value_or(std::string()));
    return texts;
}

int numberOf(const toml::node* node) {
    return node ? static_cast<int>(node->value_or(int64_t{0})) : 0;
}

bool isPositionKey(std::string_view key) {
    return key.size() > 1 && key[0] == 'p' && std::ranges::all_of(key.substr(1), [](char c) { return isdigit(c); });
}

std::string blockOf(const BlockEntry& entry) {
    return "block " + quote(entry.name) + " (" + entry.type + ')';
}

}  // namespace

NameTable readNameTable(const std::string& folder) {
    NameTable table;
    const auto [read, text] = os::readFile(folder + "/names.toml");
    const toml::parse_result parsed = read.done() ? toml::parse(text) : toml::parse_result();
    if (!parsed)
        return table;
    for (const auto& [type, node] : parsed.table()) {
        const toml::table* entry = node.as_table();
        if (!entry)
            continue;
        BlockNames& names = table[std::string(type.str())];
        names.params = textsOf(entry->get("params"));
        names.inputs = numberOf(entry->get("inputs"));
        names.outputs = numberOf(entry->get("outputs"));
        names.inputNames = textsOf(entry->get("input_names"));
        names.requiredInputs = numberOf(entry->get("required_inputs"));
    }
    return table;
}

std::string listOf(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

Failure checkParamKeys(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings) {
    if (names.params.size() != entry.params.size())
        return {};
    for (size_t place = 0; place < entry.params.size(); ++place) {
        const ParamEntry& param = entry.params[place];
        if (param.key == names.params[place] || isPositionKey(param.key))
            continue;
        if (std::ranges::find(names.params, param.key) != names.params.end())
            return ModelError{param.line, blockOf(entry) + ": parameter " + quote(param.key) + " is written where " +
                                              quote(names.params[place]) +
                                              " belongs; the parameters are, in order: " + listOf(names.params)};
        warnings.push_back({param.line, "warning: " + blockOf(entry) + " has no parameter " + quote(param.key) +
                                            "; its parameters are, in order: " + listOf(names.params)});
    }
    return {};
}

void checkInputCount(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings) {
    const size_t given = entry.inputs.size();
    if (names.inputNames.size() != static_cast<size_t>(names.inputs) ||
        given >= static_cast<size_t>(names.requiredInputs))
        return;
    std::vector<std::string> missing;
    for (size_t port = given; port < static_cast<size_t>(names.requiredInputs); ++port)
        missing.push_back(quote(names.inputNames[port]));
    const bool one = missing.size() == 1;
    warnings.push_back({entry.inputsLine, "warning: " + blockOf(entry) + " leaves out " +
                                              (one ? "the input " : "the inputs ") + listOf(missing) +
                                              (one ? ", which then stays 0" : ", which then stay 0")});
}

}  // namespace qor::host
