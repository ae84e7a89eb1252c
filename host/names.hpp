// What the host knows of a type's dialog parameters and inputs by name: for a module from names.toml beside it, which
// the build writes from the blocks' declarations.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "host/model.hpp"

namespace qor::host {

struct BlockNames {
    std::vector<std::string> params;  // in their order
    int inputs = 0;
    int outputs = 0;
    std::vector<std::string> inputNames = {};  // empty where the inputs are not named
    int requiredInputs = 0;                    // the others are options that a model may leave out at the end
};

using NameTable = std::unordered_map<std::string, BlockNames>;

// The table in `folder`; empty if there is none, or one that cannot be read.
NameTable readNameTable(const std::string& folder);

// "a, b, c"
std::string listOf(const std::vector<std::string>& names);

// A stop for a key that names another parameter; a warning for one that names none. Keys p0, p1, ... are positions.
Failure checkParamKeys(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings);

// A warning for inputs left out that are no options.
void checkInputCount(const BlockEntry& entry, const BlockNames& names, std::vector<ModelError>& warnings);

}  // namespace qor::host
