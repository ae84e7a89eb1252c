// What the host knows of a type's dialog parameters and inputs by name: for a module from names.toml beside it, which
// the build writes from the blocks' declarations.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/model.hpp"

namespace qor::host {

struct BlockNames {
    std::vector<std::string> params;  // in their order
    int inputs = 0;
    int outputs = 0;
    std::vector<std::string> inputNames = {};   // empty where the inputs are not named
    int requiredInputs = 0;                     // the others are options that a model may leave out at the end
    std::vector<std::string> outputNames = {};  // empty where the outputs are not named
};

using NameTable = std::unordered_map<std::string, BlockNames>;

// The table in `folder`; empty if there is none, or one that cannot be read.
NameTable readNameTable(const std::string& folder);

// "a, b, c"
std::string listOf(const std::vector<std::string>& names);

// The types of the modules in the folder, in alphabetical order; none where the folder cannot be read.
std::vector<std::string> moduleTypes(const std::string& folder);

// "; did you mean "Name"?" for the candidate that `name` most plausibly misspells, or "" where none comes close. Case
// does not count, and a slip of a letter or two only in a name long enough to stay recognisable.
std::string didYouMean(std::string_view name, std::span<const std::string> candidates);

// A stop for a key that names another parameter; a warning for one that names none. Keys p0, p1, ... are positions.
Failure checkParamKeys(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings);

// A warning for inputs left out that are no options.
void checkInputCount(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings);

}  // namespace qor::host
