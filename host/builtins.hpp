// The host's own blocks: Constant, Steps and UnitDelay.
#pragma once

#include <simstruc.h>

#include <string_view>

namespace qor::host {

// False if `type` is none of them.
bool registerBuiltin(std::string_view type, SimStruct& S);

bool isUnitDelay(const SimStruct& S);

// Takes the input over, after all blocks have run.
void updateUnitDelay(SimStruct& S);

}  // namespace qor::host
