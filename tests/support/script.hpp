// Script blocks for tests and benchmarks.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/files.hpp"
#include "tests/support/model.hpp"

namespace qor::test {

// A whole dialog: compile the file, at debug level 0, with all of the script's parameters 0.
Params scriptParams(const std::string& sourceFile);

// A place for a model with scripts. While it exists, its subfolder "work" is the working folder, where the listing
// goes.
struct ScriptFolder : TempFolder {
    ScriptFolder();
    ~ScriptFolder();
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

    // A model of so many steps in this folder, without blocks.
    Model emptyModel(int steps) const;

    // The same with the block "script", whose source is written to "prog.qor".
    Model model(const std::string& source, int steps = 1, const Params& changes = {}, const Inputs& inputs = {}) const;

    std::filesystem::path formerWorkingFolder = std::filesystem::current_path();
};

}  // namespace qor::test
