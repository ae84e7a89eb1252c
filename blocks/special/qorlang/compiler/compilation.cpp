// The compiler's messages and tables.
#include "blocks/special/qorlang/compiler/compilation.hpp"

#include <bit>

namespace qor::script {

// Reports messages and keeps the tables of names, functions, cells and constants. The first error
// sets the status of the source, which silences later errors and warnings. Names go to the open
// function body or else to the globals, while inStartCode decides where cells are counted.
void stl_error(Compilation& unit, std::string_view text) {
    if (hasFailed(unit))
        return;
    PP_REPORT(unit.source, "Error compiling file '%s', line %i: %.*s\n", static_cast<int>(text.size()), text.data());
    unit.source.status = kErrSyntax;
}

void warn(const Compilation& unit, std::string_view text) {
    if (hasFailed(unit))
        return;
    PP_REPORT(unit.source, "Warning compiling file '%s', line %i: %.*s\n", static_cast<int>(text.size()), text.data());
}

int fitOperand(Compilation& unit, double value) {
    // The range is tested before the cast, so a number that does not fit gives an error and 0.
    return require(unit, value >= kLowestOperand && value <= kHighestOperand, kTooLarge) ? static_cast<int>(value) : 0;
}

void stl_new_symbol(Compilation& unit, const std::string& name, const Symbol& symbol) {
    (unit.body ? unit.body->names : unit.globals).insert_or_assign(name, symbol);
}

// A local name hides a global one.
const Symbol* stl_find_symbol(const Compilation& unit, const std::string& name) {
    if (unit.body) {
        if (const auto local = unit.body->names.find(name); local != unit.body->names.end())
            return &local->second;
    }
    const auto global = unit.globals.find(name);
    return global == unit.globals.end() ? nullptr : &global->second;
}

void stl_new_function(Compilation& unit, const std::string& name, Type result) {
    // The index is taken before the push_back below, so it is that of the new function. Assigning
    // the body discards the previous function's names.
    unit.body = Body{.function = unit.functions.size()};
    unit.functionIndex.emplace(name, unit.functions.size());
    unit.functions.push_back({.name = name,
                              .result = result,
                              .start = static_cast<int>(unit.functionArea.size()),
                              .line = pp_current_line(unit.source)});
}

// The pointer leads into a vector, so adding a function can invalidate it.
const ScriptFunction* stl_find_function(const Compilation& unit, const std::string& name) {
    const auto found = unit.functionIndex.find(name);
    return found == unit.functionIndex.end() ? nullptr : &unit.functions[found->second];
}

// With 3 cells used, a request for 2 gives address 4 and size 2, and 5 are used. On failure the
// size is 0 and nothing is taken.
Symbol allocateCells(Compilation& unit, Type type, double count) {
    // The start code makes room for the globals with one FILL, of one cell more than there are.
    const int capacity = unit.inStartCode ? kHighestOperand - 1 : kHighestOperand;
    int& used = unit.inStartCode ? unit.globalCells : unit.body->localCells;
    const Symbol cells = {
        .storage = unit.inStartCode ? Storage::Global : Storage::Local,
        .type = type,
        .address = used + 1,
        .size = require(unit, used + count <= capacity, kTooLarge) ? static_cast<int>(count) : 0,
    };
    used += cells.size;
    return cells;
}

int stl_const_add(Compilation& unit, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Keyed by bits, so equal constants share an entry while 0.0 and -0.0 stay apart. The address
    // is computed before the two words are added, high word first.
    const auto [entry, isNew] = unit.poolAddresses.emplace(bits, kEntryVectorSize + static_cast<int>(unit.pool.size()));
    if (isNew) {
        unit.pool.push_back(static_cast<Word>(bits >> 32));
        unit.pool.push_back(static_cast<Word>(bits));
    }
    return fitOperand(unit, entry->second);
}

}  // namespace qor::script
