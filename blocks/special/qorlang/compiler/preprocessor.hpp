// The preprocessor: the stack of open inputs (inputs.cpp), the macros (macros.cpp) and the directives (directives.cpp).
// It hands the scanner the text that is to be compiled, one token's start at a time.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "blocks/special/qorlang/compiler/characters.hpp"
#include "blocks/special/qorlang/compiler/compiler.hpp"
#include "blocks/special/qorlang/ill/codes.hpp"
#include "simulink/h/message.hpp"

namespace qor::script {

// Macros and include files can multiply a small source beyond any time and memory. These end such a compilation.
constexpr int kMaxInputsOpened = 1'000'000;
constexpr std::size_t kMaxCharactersRead = std::size_t{64} << 20;

struct Macro {
    std::vector<std::string> parameters;  // F() has one, without a name
    std::string text;
};

// A file or the expansion of a macro.
struct IncludeFrame {
    std::string name;   // of a file
    std::string macro;  // the name of a macro
    std::string text;
    std::size_t position = 0;
    int line = 1;
    std::size_t conditionDepth = 0;  // when it was opened
};

struct Conditional {
    bool enclosingIsCompiled;
    bool branchIsTaken;
    bool elseSeen = false;
};

struct Preprocessor {
    const SourceSystem& system;
    int debugLevel = 0;
    int status = kOk;  // of the whole compilation: the first failure ends it

    std::vector<IncludeFrame> inputs = {};  // the main source stays to the end, so that messages have a place
    std::string sourceFolder = {};
    bool ended = false;
    int inputsOpened = 0;
    std::size_t charactersRead = 0;

    std::unordered_map<std::string, std::vector<Macro>> macros = {};  // a name's last definition hides the others
    std::vector<Conditional> conditionals = {};
    bool inComment = false;
};

// For the scanner

void pp_open_source(Preprocessor& source, const std::string& name);

// Passes over blanks, comments, directives and skipped branches. Gives the rest of the current input, which starts
// with a token; nothing when the source has ended or the compilation has failed.
std::string_view pp_next_text(Preprocessor& source);

inline void consume(Preprocessor& source, std::size_t length) {
    source.inputs.back().position += length;
}

// If the name just read is a macro's, opens its expansion.
bool pp_expand_macro(Preprocessor& source, const std::string& name);

// The place that messages name: the innermost file.
const char* pp_current_file(const Preprocessor& source);
int pp_current_line(const Preprocessor& source);

// Prints a message whose format starts with the file and the line.
#define PP_REPORT(source, format, ...) \
    blkPrintf(format, pp_current_file(source), pp_current_line(source) __VA_OPT__(, ) __VA_ARGS__)

// Between the parts of the preprocessor

inline std::string_view restOfInput(const Preprocessor& source) {
    const IncludeFrame& input = source.inputs.back();
    return std::string_view(input.text).substr(input.position);
}

inline void consumeLineFeed(Preprocessor& source) {
    consume(source, 1);
    ++source.inputs.back().line;
}

// Closes the inputs that have been read to their end. False when no text is left or the compilation has failed.
bool findMoreInput(Preprocessor& source);

// True if there was one.
bool skipComment(Preprocessor& source);

// False when the stack of inputs is full.
bool pp_push_input(Preprocessor& source, IncludeFrame frame);

void pp_include(Preprocessor& source, std::string_view name);

// `definition` is what follows "#define" on its line, which has been consumed. Reads the continuation lines too.
void pp_define(Preprocessor& source, std::string_view definition);
void pp_undef(Preprocessor& source, const std::string& name);

enum class Culprit { Nesting, NestingOrCycle };
void failTooDeep(Preprocessor& source, Culprit culprit);

}  // namespace qor::script
