// The parser's view of the tokens.
#include "blocks/special/qorlang/compiler/parser.hpp"

namespace qor::script {
namespace {

// Keeps one token of lookahead over the scanner and the checks that the grammar rules share. peek
// fills unit.lookahead, take and accept empty it, so a token is scanned only when a rule asks for
// one. Nothing here unwinds on an error: the failure is recorded in the unit, peek gives End from
// then on, and the rules run to their own ends.
constexpr int kDeepestNesting = 1000;

}  // namespace

const Token& peek(Compilation& unit) {
    if (!unit.lookahead)
        unit.lookahead = stl_next_token(unit.source);
    // Tested after scanning, because the scanner itself can fail the compilation.
    if (hasFailed(unit))
        unit.lookahead = Token{};
    return *unit.lookahead;
}

Token take(Compilation& unit) {
    peek(unit);
    Token token = std::move(*unit.lookahead);
    unit.lookahead.reset();
    return token;
}

bool nextIs(Compilation& unit, std::string_view spelling) {
    const Token& next = peek(unit);
    return next.kind == TokenKind::Spelling && next.text == spelling;
}

bool accept(Compilation& unit, std::string_view spelling) {
    if (!nextIs(unit, spelling))
        return false;
    // Nothing more is scanned yet, so the source still stands behind the accepted token and
    // pp_current_line gives its line.
    unit.lookahead.reset();
    return true;
}

void expect(Compilation& unit, std::string_view spelling) {
    require(unit, accept(unit, spelling), kSyntaxError);
}

double expectInteger(Compilation& unit) {
    const Token token = take(unit);
    return require(unit, token.kind == TokenKind::Integer, kSyntaxError) ? token.value : 0;
}

std::string expectNewName(Compilation& unit) {
    Token token = take(unit);
    require(unit, token.kind == TokenKind::Name && !stl_find_function(unit, token.text), kSyntaxError);
    return std::move(token.text);
}

Symbol expectSymbol(Compilation& unit) {
    const Token token = take(unit);
    const Symbol* symbol = token.kind == TokenKind::Name ? stl_find_symbol(unit, token.text) : nullptr;
    // The initialiser of a static variable stands in a function, but runs without its frame.
    const bool needsFrame = symbol && (symbol->storage == Storage::Local || symbol->storage == Storage::Argument);
    if (symbol && !(needsFrame && unit.inStartCode))
        return *symbol;
    stl_error(unit, kSyntaxError);
    return {};
}

Symbol expectVariable(Compilation& unit) {
    const Symbol symbol = expectSymbol(unit);
    require(unit, !symbol.isArray && symbol.storage != Storage::Constant, kSyntaxError);
    return symbol;
}

// The count goes up even when the check fails, because the destructor takes one off in any case.
// Level 1000 passes, level 1001 fails.
Nesting::Nesting(Compilation& unit) : depth_(unit.nesting) {
    require(unit, ++depth_ <= kDeepestNesting, "memory exhausted");
}

void requireValue(Compilation& unit, Type type) {
    require(unit, type != Type::Void, "invalid type 'void'");
}

void requireScalar(Compilation& unit, Type type) {
    requireValue(unit, type);
    require(unit, !isArray(type), "invalid use of array");
}

}  // namespace qor::script
