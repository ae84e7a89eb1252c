// The state of one compilation: its names, its storage, its constants and the code so far.
//
// The first error ends a compilation. From then on the parser sees the end of the source, so its functions return
// without further tests, and what they return is never used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "blocks/special/qorlang/compiler/scanner.hpp"

namespace qor::script {

using CodeList = std::vector<Word>;

enum class Storage {
    Global,    // address: a stack cell, from 1; also a static variable of a function
    Local,     // address: an offset from LP0, from 1
    Argument,  // address: an offset from LP0, from -2 down; the cell of an array holds its address
    Constant,  // address: a word of the pool
    Input,     // address: the number of the binding, as for the next two
    Output,
    Parameter,
};

struct Symbol {
    Storage storage = Storage::Global;
    Type type = Type::Long;  // of an array's elements
    int address = 0;
    bool isArray = false;
    int size = 1;     // in cells; not known for an argument
    int columns = 0;  // of a matrix
};

constexpr bool isBound(const Symbol& symbol) {
    return symbol.storage == Storage::Input || symbol.storage == Storage::Output ||
           symbol.storage == Storage::Parameter;
}

struct ScriptFunction {
    std::string name;
    Type result = Type::Void;
    std::vector<Type> parameters = {};
    int start = 0;  // in the function area
    int line = 0;   // of the definition
};

using Scope = std::unordered_map<std::string, Symbol>;

// The function being compiled
struct Body {
    std::size_t function;
    Scope names = {};
    int localCells = 0;
    int openLoops = 0;
    int openSwitches = 0;
};

struct Compilation {
    Preprocessor source;
    CompileInfo info;
    std::optional<Token> lookahead = {};  // read no earlier than needed, so that messages name the right line
    int nesting = 0;

    Scope globals = {};
    int globalCells = 0;
    std::vector<ScriptFunction> functions = {};  // the oldest first
    std::unordered_map<std::string, std::size_t> functionIndex = {};
    std::optional<Body> body = {};
    bool inStartCode = true;  // the code being compiled runs once at the start, and has no frame

    CodeList pool = {};
    std::unordered_map<std::uint64_t, int> poolAddresses = {};  // by the bits of the value
    CodeList functionArea = {};
    CodeList initialisers = {};  // of the globals
};

// Messages

inline bool hasFailed(const Compilation& unit) {
    return unit.source.status != kOk;
}

void stl_error(Compilation& unit, std::string_view text);
void warn(const Compilation& unit, std::string_view text);

// Gives `holds`.
inline bool require(Compilation& unit, bool holds, std::string_view complaint) {
    if (!holds)
        stl_error(unit, complaint);
    return holds;
}

constexpr std::string_view kSyntaxError = "syntax error";
constexpr std::string_view kTooLarge = "program too large";

// A number for the operand field of a word.
int fitOperand(Compilation& unit, double value);

inline bool isDebugBuild(const Compilation& unit) {
    return unit.source.debugLevel > 1;
}

// Names and storage

void stl_new_symbol(Compilation& unit, const std::string& name, const Symbol& symbol);
const Symbol* stl_find_symbol(const Compilation& unit, const std::string& name);

// Also opens the function's scope.
void stl_new_function(Compilation& unit, const std::string& name, Type result);
const ScriptFunction* stl_find_function(const Compilation& unit, const std::string& name);

inline ScriptFunction& currentFunction(Compilation& unit) {
    return unit.functions[unit.body->function];
}

// Cells for the code being compiled: global ones in the start code, else in the function's frame.
Symbol allocateCells(Compilation& unit, Type type, double count);

// Gives the address of the value in the pool.
int stl_const_add(Compilation& unit, double value);

// Types

constexpr bool isArray(Type type) {
    return type == Type::LongArray || type == Type::DoubleArray;
}

constexpr Type arrayOf(Type element) {
    return element == Type::Double ? Type::DoubleArray : Type::LongArray;
}

constexpr Type elementOf(Type array) {
    return array == Type::DoubleArray ? Type::Double : Type::Long;
}

// A bool is a long that is known to be 0 or 1. Every test of types takes it as a long.
constexpr Type widened(Type type) {
    return type == Type::Bool ? Type::Long : type;
}

}  // namespace qor::script
