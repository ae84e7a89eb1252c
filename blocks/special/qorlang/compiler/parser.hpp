// The parser: recursive descent that checks types and has the generator make the words, in one pass.
// It is split into declarations.cpp, statements.cpp, expressions.cpp and builtIns.cpp; parser.cpp reads the tokens.
#pragma once

#include "blocks/special/qorlang/compiler/generator.hpp"

namespace qor::script {

void stl_parse(Compilation& unit);

// Tokens

const Token& peek(Compilation& unit);
Token take(Compilation& unit);

bool nextIs(Compilation& unit, std::string_view spelling);
bool accept(Compilation& unit, std::string_view spelling);
void expect(Compilation& unit, std::string_view spelling);
double expectInteger(Compilation& unit);

// A name that may hide a variable, but not a function.
std::string expectNewName(Compilation& unit);

// The name of a variable, a constant or an array that the code being compiled can reach.
Symbol expectSymbol(Compilation& unit);

// The same, but neither a constant nor an array.
Symbol expectVariable(Compilation& unit);

// One level of recursion. Too many fail the compilation before they overflow the host's stack.
class Nesting {
public:
    explicit Nesting(Compilation& unit);
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    ~Nesting() { --depth_; }

private:
    int& depth_;
};

// Rules

CodeList parseStatement(Compilation& unit);

Expression parseExpression(Compilation& unit);
Expression parseValue(Compilation& unit);   // not void
Expression parseScalar(Compilation& unit);  // and not an array

// value { ',' value }
std::vector<Expression> parseValues(Compilation& unit);

void requireValue(Compilation& unit, Type type);
void requireScalar(Compilation& unit, Type type);

}  // namespace qor::script
