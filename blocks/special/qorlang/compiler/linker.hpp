// The linker: from the pool, the functions and the initialisers of a compilation to a program image.
#pragma once

#include "blocks/special/qorlang/compiler/compilation.hpp"

namespace qor::script {

// Also settles the sizes in unit.info. Gives no words when it fails.
ProgramImage linkProgram(Compilation& unit);

}  // namespace qor::script
