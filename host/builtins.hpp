// The host's own blocks: Constant, Steps and UnitDelay.
#pragma once

#include <simstruc.h>

#include <string_view>

#include "host/names.hpp"

namespace qor::host {

// False if `type` is none of them.
bool registerBuiltin(std::string_view type, SimStruct& S);

// Their names; null if `type` is none of them.
const BlockNames* builtinNames(std::string_view type);

// Their types, in the order of the table in docs/qorsim.md.
std::vector<std::string> builtinTypes();

bool isUnitDelay(const SimStruct& S);

// Takes the input over, after all blocks have run.
void updateUnitDelay(SimStruct& S);

}  // namespace qor::host
