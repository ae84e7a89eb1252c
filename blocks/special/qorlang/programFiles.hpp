// Getting a block's program from its file, and the image and the listing that go with it.
#pragma once

#include <string>

#include "blocks/special/qorlang/ill/image.hpp"

namespace qor::script {

enum class Mode { Compile = 1, NoProgram = 2, LoadImage = 3 };

// The file that the dialog's SourceFile names.
std::string programFileName(const std::string& modelFile, const std::string& sourceFile);

// For a compilation, program.info comes with the stack size and the debug level. Gives kOk, or prints what is wrong
// and gives its code. The program has words only if there is something to run.
int load_program(const std::string& fileName, Mode mode, Program& program);

}  // namespace qor::script
