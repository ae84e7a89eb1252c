// The scanner: from the preprocessor's text to tokens.
#pragma once

#include <cstdint>
#include <string>

#include "blocks/special/qorlang/compiler/preprocessor.hpp"

namespace qor::script {

enum class TokenKind {
    End,       // of the source, or of a compilation that has failed
    Spelling,  // a keyword, the name of a built-in, an operator or a punctuation mark
    Name,
    Integer,  // also a character literal or a named constant
    Real,
    Invalid,  // in no rule of the grammar: a string, a stray character, an integer beyond 32 bits
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text = {};  // of a spelling or a name; "int" and "bool" are spelt "long"
    double value = 0;       // of an integer or a real
};

Token stl_next_token(Preprocessor& source);

}  // namespace qor::script
