// The modules whose names the build writes into names.toml, for the host to check models against.
#pragma once

#include <span>

#include "simulink/h/blockType.hpp"

namespace qor {

struct NamedModule {
    const char* name;  // the S-function name
    const BlockType* type;
};

extern const std::span<const NamedModule> kNamedModules;

}  // namespace qor
