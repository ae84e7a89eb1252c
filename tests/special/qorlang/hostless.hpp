// Compiling and running scripts without a model.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "blocks/special/qorlang/compiler/compiler.hpp"
#include "blocks/special/qorlang/machine/machine.hpp"
#include "tests/support/console.hpp"

namespace qor::script {

using Files = std::map<std::string, std::string>;

// What one call of compile leaves behind: the result of stl_compile, the program, and the text
// that was printed meanwhile.
struct Compiled {
    int status = kOk;
    Program program;
    std::string console;
    std::vector<std::string> command;  // the last one that was run; it writes "#define MADE 7"
};

constexpr const char* kMainSource = "src/main.qor";

// The files come by value because the callbacks below work on the map: the command adds
// qorlang.tmp to it, which a later read then finds. An entry already stored under kMainSource
// gives way to the source.
inline Compiled compile(const std::string& source, int debugLevel = 0, Files files = {}) {
    files[kMainSource] = source;
    Compiled compiled;
    compiled.program.info.stackSize = 1000;
    compiled.program.info.debugLevel = debugLevel;
    const SourceSystem system = {
        [&](std::string name) {
            // Names with backslashes and with slashes have to meet at one key of the map.
            std::replace(name.begin(), name.end(), '\\', '/');
            // The test with contains comes first, since operator[] would insert an empty text for
            // an unknown name and so hide that the file is missing.
            return files.contains(name) ? SourceText{kOk, files[name]} : SourceText{kErrFileNotFound};
        },
        [&](const std::string& name) { return files[name].empty(); },
        [&](std::span<const std::string> words) {
            // The span only refers to the caller's words, so they are copied.
            compiled.command.assign(words.begin(), words.end());
            files["qorlang.tmp"] = "#define MADE 7";
        }};
    const test::Console console;
    compiled.status = stl_compile(kMainSource, compiled.program, system);
    compiled.console = console.text;
    return compiled;
}

inline std::unique_ptr<Machine> machineFor(const Program& program) {
    auto machine = std::make_unique<Machine>();
    installProgram(*machine, program);
    return machine;
}

// Output 0 after init and one run of main; NaN if either fails.
inline double firstOutputOf(const Program& program) {
    // Without code the answer is NaN, and no machine is built.
    if (program.code.empty())
        return std::nan("");
    const std::unique_ptr<Machine> machine = machineFor(program);
    // main runs only if init returned kOk.
    const bool ran = runInit(*machine, Checks::Plain) == kOk && runMain(*machine, Checks::Plain) == kOk;
    return ran ? machine->outputs.values[0] : std::nan("");
}

inline std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int count = 0; count < times; ++count)
        result += text;
    return result;
}

// `pattern` once for each number from 0, with that number for every '$'.
inline std::string numbered(const std::string& pattern, int times) {
    // For example, "y$;" with 3 gives "y0;y1;y2;"; zero times gives an empty text.
    std::string result;
    for (int number = 0; number < times; ++number) {
        for (const char character : pattern)
            result += character == '$' ? std::to_string(number) : std::string(1, character);
    }
    return result;
}

}  // namespace qor::script
