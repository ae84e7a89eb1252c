// The QORLANG compiler's one entry point.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "blocks/special/qorlang/ill/image.hpp"

namespace qor::script {

struct SourceText {
    int status;  // kOk, kErrFileNotFound when the file cannot be opened, kErrGeneric when it cannot be read
    std::string bytes = {};
};

// All that a compilation does to the world outside, apart from its messages.
struct SourceSystem {
    std::function<SourceText(const std::string& name)> read;
    std::function<bool(const std::string& name)> createEmptyFile;
    std::function<void(std::span<const std::string> words)> runCommand;
};

SourceSystem operatingSystem();

// Takes the stack size and the debug level from program.info and fills in the rest. Gives kOk, or prints what is wrong
// and gives its code; the program then has no words.
int stl_compile(const std::string& sourceName, Program& program, const SourceSystem& system = operatingSystem());

}  // namespace qor::script
