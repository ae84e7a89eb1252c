// The compile driver, and the real files and commands behind it.
#include "blocks/special/qorlang/compiler/compiler.hpp"

#include "blocks/special/qorlang/compiler/linker.hpp"
#include "blocks/special/qorlang/compiler/parser.hpp"
#include "os/file.hpp"
#include "os/process.hpp"

namespace qor::script {
namespace {

// A device or a pipe might never answer, so only regular files are sources.
SourceText readSource(const std::string& name) {
    if (!os::isRegularFile(name) || !os::openFile(name, os::Access::Read).result.done())
        return {kErrFileNotFound};
    auto [result, bytes] = os::readFile(name, kMaxCharactersRead);
    if (!result.done() || bytes.size() == kMaxCharactersRead)
        return {kErrGeneric};
    return {kOk, std::move(bytes)};
}

bool createEmptyFile(const std::string& name) {
    return os::writeFile(name, "").done();
}

void runCommand(std::span<const std::string> words) {
    auto [started, process] = os::startProgram(words);
    if (started.done())
        os::waitForExit(process);
}

}  // namespace

SourceSystem operatingSystem() {
    return {readSource, createEmptyFile, runCommand};
}

int stl_compile(const std::string& sourceName, Program& program, const SourceSystem& system) {
    Compilation unit{.source = {.system = system, .debugLevel = program.info.debugLevel}, .info = program.info};
    stl_const_add(unit, 0.0);  // the start code clears the globals with it

    pp_open_source(unit.source, sourceName);
    if (!hasFailed(unit))
        stl_parse(unit);
    ProgramImage code = hasFailed(unit) ? ProgramImage{} : linkProgram(unit);

    program.info = unit.info;
    program.info.debugLevel = unit.source.debugLevel;
    program.code = std::move(code);
    return unit.source.status;
}

}  // namespace qor::script
