// The built-in functions and statements. Their names are reserved words.
#pragma once

#include "blocks/special/qorlang/compiler/generator.hpp"

namespace qor::script {

enum class Role {
    Function,
    Statement,
    StatementWithoutSemicolon,  // a ';' behind it is an empty statement
};

struct BuiltIn {
    std::string_view name;
    Opcode opcode;
    Expression (*parseArguments)(Compilation&, Opcode);  // reads what stands between the parentheses
    Role role = Role::Function;
};

const BuiltIn* findBuiltIn(std::string_view name);

// built-in: name '(' arguments ')' [ ';' ]
Expression parseBuiltIn(Compilation& unit, const BuiltIn& builtIn);

}  // namespace qor::script
