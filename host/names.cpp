// Checking a model's keys and inputs against the names of its blocks.
#include "host/names.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "host/toml.hpp"
#include "os/file.hpp"
#include "os/program.hpp"

namespace qor::host {
namespace {

// An item that is no string becomes an empty text instead of being dropped, so the names behind it
// keep their places. A missing node or one that is no array gives an empty list.
std::vector<std::string> textsOf(const toml::node* node) {
    std::vector<std::string> texts;
    if (const toml::array* array = node ? node->as_array() : nullptr)
        for (const toml::node& item : *array)
            texts.push_back(item.value_or(std::string()));
    return texts;
}

// A missing key counts as 0, the same as the default in BlockNames.
int numberOf(const toml::node* node) {
    return node ? static_cast<int>(node->value_or(int64_t{0})) : 0;
}

// True for "p0" or "p12", false for "p" alone and for "p1x".
bool isPositionKey(std::string_view key) {
    return key.size() > 1 && key[0] == 'p' && std::ranges::all_of(key.substr(1), [](char c) { return isdigit(c); });
}

// The cast matters for bytes above 127: where char is signed they would be negative, which tolower
// does not accept.
char folded(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The fewest letters to insert, drop, change or swap with a neighbour to make one name of the other, case aside.
size_t editDistance(std::string_view a, std::string_view b) {
    // cost[i][j] is the distance between the first i letters of `a` and the first j of `b`. The
    // borders are the cost of dropping or inserting all letters; the rest builds on smaller
    // prefixes, so the loops must run upwards.
    std::vector<std::vector<size_t>> cost(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        cost[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        cost[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
            cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1, cost[i - 1][j - 1] + change});
            // Counts two swapped neighbours as one slip instead of two changes. For "Gian" and
            // "Gain" at i = j = 3 the pairs "ia" and "ai" cross, so the cost is cost[1][1] + 1 =
            // 1.
            const bool swapped =
                i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1]);
            if (swapped)
                cost[i][j] = std::min(cost[i][j], cost[i - 2][j - 2] + 1);
        }
    return cost[a.size()][b.size()];
}

std::string blockOf(const BlockEntry& entry) {
    return "block " + quote(entry.name) + " (" + entry.type + ')';
}

}  // namespace

NameTable readNameTable(const std::string& folder) {
    NameTable table;
    const auto [read, text] = os::readFile(folder + "/names.toml");
    // A default parse_result counts as failed, so an unreadable file and bad TOML both leave
    // through the check below with an empty table.
    const toml::parse_result parsed = read.done() ? toml::parse(text) : toml::parse_result();
    if (!parsed)
        return table;
    for (const auto& [type, node] : parsed.table()) {
        const toml::table* entry = node.as_table();
        // An entry that is no table is skipped without spoiling the other types.
        if (!entry)
            continue;
        BlockNames& names = table[std::string(type.str())];
        names.params = textsOf(entry->get("params"));
        names.inputs = numberOf(entry->get("inputs"));
        names.outputs = numberOf(entry->get("outputs"));
        names.inputNames = textsOf(entry->get("input_names"));
        names.requiredInputs = numberOf(entry->get("required_inputs"));
        names.outputNames = textsOf(entry->get("output_names"));
    }
    return table;
}

std::string listOf(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::vector<std::string> moduleTypes(const std::string& folder) {
    std::vector<std::string> types;
    std::error_code failed;
    // With the error code a folder that cannot be opened yields no entries instead of an
    // exception.
    for (const auto& file : std::filesystem::directory_iterator(folder, failed))
        if (file.path().extension() == os::moduleExtension())
            types.push_back(file.path().stem().string());
    // A directory is listed in no particular order; sorting makes the result the same on each run.
    std::ranges::sort(types);
    return types;
}

// Allows no slip in names of up to 3 letters, one up to 6 and two beyond, because in a short name
// a single change already makes another word. As case costs nothing, "abc" still suggests "ABC". A
// candidate spelled exactly like the name is passed over, and of equally near ones the first wins.
std::string didYouMean(std::string_view name, std::span<const std::string> candidates) {
    const size_t slips = name.size() <= 3 ? 0 : name.size() <= 6 ? 1 : 2;
    const std::string* nearest = nullptr;
    size_t nearestDistance = std::numeric_limits<size_t>::max();
    for (const std::string& candidate : candidates) {
        const size_t distance = editDistance(name, candidate);
        if (candidate != name && distance <= slips && distance < nearestDistance) {
            nearest = &candidate;
            nearestDistance = distance;
        }
    }
    return nearest ? "; did you mean " + quote(*nearest) + '?' : "";
}

// Goes through keys and names side by side. With the names Gain, Limit, a model that writes Limit
// first is stopped there, since the key names a parameter that belongs elsewhere. One that writes
// Gian, Limit gets a warning suggesting Gain and goes on. Warnings gathered before a stop stay in
// `warnings`.
Failure checkParamKeys(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings) {
    // With unequal counts the places cannot be lined up, so nothing is said here about the keys.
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
                                            didYouMean(param.key, names.params) +
                                            "; its parameters are, in order: " + listOf(names.params)});
    }
    return {};
}

// Inputs can be left out only at the end of the list, so the missing ones are those from `given`
// up to the required count. With 3 required and 1 given, ports 1 and 2 are named, counted from 0.
void checkInputCount(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings) {
    const size_t given = entry.inputs.size();
    // Silent unless each input has a name, as the warning lists names. This also covers a default
    // BlockNames, which requires nothing.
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
