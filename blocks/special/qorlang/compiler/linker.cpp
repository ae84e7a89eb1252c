// The layout of a program image.
#include "blocks/special/qorlang/compiler/linker.hpp"

#include <algorithm>

#include "blocks/special/qorlang/compiler/generator.hpp"

namespace qor::script {
namespace {

constexpr Word kEndOfRun = instruction(Opcode::Jump, 0);

// A stack that leaves fewer cells than this above the globals is replaced by a roomy one.
constexpr int kFewestWorkingCells = 10;
constexpr int kRoomyWorkingCells = 100;

void checkEntryPrototypes(Compilation& unit) {
    for (const ScriptFunction& function : unit.functions) {
        const std::string& name = function.name;
        const bool isEntry = name == "init" || name == "main" || name == "exit" || name == "parchange";
        if (isEntry && (!function.parameters.empty() || function.result == Type::Double)) {
            blkPrintf("link error: Invalid prototype of '%s' (must be int %s(void) )\n", name.c_str(), name.c_str());
            unit.source.status = kErrSyntax;
            return;
        }
    }
}

// The globals stay below SP for good, and so does the cell that takes the value of init and of main.
CodeList startCode(Compilation& unit) {
    CodeList code;
    emitFromPool(unit, code, Type::Double, 0.0);
    emit(code, Opcode::RepeatTop, unit.globalCells + 1);
    append(code, unit.initialisers);
    emit(code, Opcode::PushImmediate, 0);
    if (const ScriptFunction* init = stl_find_function(unit, "init"))
        emit(code, Opcode::Call, init->start);
    code.push_back(kEndOfRun);
    return code;
}

void appendRelocated(ProgramImage& image, const CodeList& code, int functionArea) {
    for (const Word word : code) {
        const bool isCall = opcodeOf(word) == Opcode::Call;
        image.push_back(isCall ? instruction(Opcode::Call, functionArea + addressOf(word)) : word);
    }
}

CodeList entryVector(const Compilation& unit, int startCodeAddress) {
    CodeList words(kEntryVectorSize, kEndOfRun);
    const auto call = [&](EntryWord entry, const char* name) {
        if (const ScriptFunction* function = stl_find_function(unit, name))
            words[static_cast<int>(entry)] = instruction(Opcode::Call, function->start);
    };
    call(EntryWord::Main, "main");
    call(EntryWord::Exit, "exit");
    call(EntryWord::ParChange, "parchange");
    words[static_cast<int>(EntryWord::Start)] = instruction(Opcode::Jump, startCodeAddress);
    return words;
}

}  // namespace

ProgramImage linkProgram(Compilation& unit) {
    checkEntryPrototypes(unit);
    if (isDebugBuild(unit))
        stl_const_add(unit, kUnsetMarker);
    const int functionArea = kEntryVectorSize + static_cast<int>(unit.pool.size());
    const std::size_t startCodeAddress = functionArea + unit.functionArea.size();
    // Every function lies before the start code, so this is the test for all calls as well.
    require(unit, startCodeAddress <= kHighestAddress, kTooLarge);
    if (hasFailed(unit))
        return {};

    ProgramImage image;
    appendRelocated(image, entryVector(unit, static_cast<int>(startCodeAddress)), functionArea);
    append(image, unit.pool);
    appendRelocated(image, unit.functionArea, functionArea);
    appendRelocated(image, startCode(unit), functionArea);

    if (unit.info.stackSize < unit.globalCells + kFewestWorkingCells)
        unit.info.stackSize = 2 * unit.globalCells + kRoomyWorkingCells;
    unit.info.dataSize = std::max(unit.info.dataSize, 1);
    return image;
}

}  // namespace qor::script
