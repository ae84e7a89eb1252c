// Targets for the blocks that reach into other blocks' dialogs.
#pragma once

#include <string>
#include <vector>

#include "tests/support/model.hpp"

namespace qor::test {

// A block whose parameter `Text` takes any text, and which prints that text in every step. Add it last.
inline void addTextBox(Model& model, const std::string& name, const std::string& text) {
    constexpr int kPrint = 1;
    model.add(name, "TestProbe", {kPrint},
              {{"Gain", 0}, {"List", Row{}}, {"Target", "model/" + name}, {"Key", "Text"}, {"Text", text}});
}

// What the model's one text box held in each step.
inline std::vector<std::string> boxTexts(const Log& log) {
    std::vector<std::string> texts;
    const std::string& console = log.console;
    for (size_t at = console.find("\n<"); at != std::string::npos; at = console.find("\n<", at + 1))
        texts.push_back(console.substr(at + 2, console.find(">\n", at) - at - 2));
    return texts;
}

inline std::string addConstant(Model& model, const std::string& name, const Value& value) {
    return model.add(name, "Constant", {}, {{"Value", value}});
}

inline std::string addArray(Model& model, const std::string& name, const Value& matrix) {
    return model.add(name, "para", {0, 1}, {{"useInputSize", 0}, {"apar", matrix}});
}

inline Model modelOfSteps(size_t steps) {
    return Model(static_cast<double>(steps - 1) * kStep);
}

// Rows and count, then the values, of an array logged with logWholeArray.
inline Row arrayAt(const Log& log, const std::string& signal, size_t step) {
    const auto element = [&](int index) { return log[signal + '[' + std::to_string(index) + ']'][step]; };
    Row array = {element(-1), element(-2)};
    for (int index = 0; index < element(-2); ++index)
        array.push_back(element(index));
    return array;
}

inline void logWholeArray(Model& model, const std::string& signal, int mostValues) {
    model.logArray(signal, mostValues + 2, -2);
}

}  // namespace qor::test
