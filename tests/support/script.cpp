/*
 * Sets up a folder and the models that run a script from it: the source is written to a file
 * first, then a block with a full parameter set names that file.
 */
#include "tests/support/script.hpp"

namespace qor::test {

Params scriptParams(const std::string& sourceFile) {
    Params params = {
        {"SourceFile", sourceFile}, {"Mode", 1}, {"StackSize", 1000}, {"DebugLevel", 0}, {"DeviceName", ""}};
    for (int index = 0; index < 16; ++index)
        params.push_back({"p" + std::to_string(index), 0});
    return params;
}

ScriptFolder::ScriptFolder() {
    std::filesystem::create_directory(file("work"));
    std::filesystem::current_path(file("work"));
}

ScriptFolder::~ScriptFolder() {
    std::filesystem::current_path(formerWorkingFolder);
}

Model ScriptFolder::emptyModel(int steps) const {
    // Step 0 is at time 0, so 3 steps stop at 0.002 and a single one at 0.
    Model empty((steps - 1) * kStep);
    empty.fileName = modelFile();
    return empty;
}

Model ScriptFolder::model(const std::string& source, int steps, const Params& changes, const Inputs& inputs) const {
    write("prog.qor", source);
    Model one = emptyModel(steps);
    one.add("script", "qorlang", inputs, with(scriptParams("prog.qor"), changes));
    return one;
}

}  // namespace qor::test
