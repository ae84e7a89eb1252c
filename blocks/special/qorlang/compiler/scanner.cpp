// The rules for tokens. Each function takes the longest token of its kind off the front of a text.
#include "blocks/special/qorlang/compiler/scanner.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "blocks/special/qorlang/compiler/builtIns.hpp"
#include "simulink/h/numberText.hpp"

namespace qor::script {
namespace {

// Cuts the preprocessor's text into tokens. stl_next_token asks for the rest of the current input,
// takeToken picks a rule by the first characters, and the rule shortens the view it was given; the
// loss in length is what gets consumed. A rule gives nullopt for something without meaning, and
// the loop goes on. The name of a macro vanishes in the same way, and its expansion becomes the
// next text.
constexpr std::size_t kMaxStringLength = 1022;

// RecvFrom and SendTo are reserved, but no rule of the grammar takes them.
constexpr std::string_view kKeywords[] = {"break",  "case",   "const",     "continue", "default", "do",
                                          "double", "else",   "for",       "goto",     "if",      "input",
                                          "long",   "output", "return",    "void",     "static",  "switch",
                                          "throw",  "while",  "parameter", "SendTo",   "RecvFrom"};

// These become integers before macros are looked up, so a macro of the same name is not expanded.
// The same holds for keywords and built-ins.
constexpr std::pair<std::string_view, int> kNamedConstants[] = {
    {"true", 1}, {"false", 0}, {"QGOOD", kQualityGood}, {"QUNCERTAIN", kQualityUncertain}, {"QBAD", kQualityBad}};

// The longer ones first.
constexpr std::string_view kLongOperators[] = {"<<=", ">>=", "||", "&&", "==", "!=", "<=", ">=", ">>", "<<",
                                               "++",  "--",  "+=", "-=", "*=", "/=", "|=", "^=", "&="};

Token integerToken(std::int64_t value) {
    return {.kind = TokenKind::Integer, .value = static_cast<double>(value)};
}

Token spellingToken(std::string_view spelling) {
    return {TokenKind::Spelling, std::string(spelling)};
}

// An incomplete exponent is no part of the number.
bool takeExponent(std::string_view& text) {
    // Works on a copy, so that a failed attempt takes nothing: in "2e+x" the number is 2, and e, +
    // and x are left for later tokens.
    std::string_view rest = text;
    if (!takePrefix(rest, "e") && !takePrefix(rest, "E"))
        return false;
    if (!takePrefix(rest, "+"))
        takePrefix(rest, "-");
    if (takeWhile(rest, isDigit).empty())
        return false;
    text = rest;
    return true;
}

// Any pattern of 32 bits may be written. A decimal one keeps its value, a hexadecimal one has a sign bit.
Token integerOf(std::string_view digits, Radix radix) {
    const std::int64_t value = parseInteger(digits, radix).value_or(0);
    // 4294967295 is the largest value that passes. Written in decimal it stays as it is, while
    // 0xFFFFFFFF becomes -1.
    if (value > std::numeric_limits<std::uint32_t>::max())
        return {TokenKind::Invalid};
    return integerToken(radix == Radix::Hexadecimal ? static_cast<std::int32_t>(value) : value);
}

Token takeNumber(std::string_view& text) {
    Token token;
    // Without a hexadecimal digit behind it, "0x" is the number 0 followed by a name.
    if (text.starts_with("0x") && startsWith(text.substr(2), isHexDigit)) {
        takePrefix(text, "0x");
        token = integerOf(takeWhile(text, isHexDigit), Radix::Hexadecimal);
    } else {
        const std::string_view start = text;
        takeWhile(text, isDigit);
        const bool hasPoint = takePrefix(text, ".");
        takeWhile(text, isDigit);
        const bool hasExponent = takeExponent(text);
        // The number is what the text has lost: "12.5e3L" has shrunk from 7 characters to 1, so
        // the first 6 are taken.
        const std::string_view number = start.substr(0, start.size() - text.size());
        token = hasPoint || hasExponent ? Token{.kind = TokenKind::Real, .value = parseReal(number).value_or(0)}
                                        : integerOf(number, Radix::Decimal);
    }
    takePrefix(text, "L");
    return token;
}

// There are no numeric escapes: '\0' is the digit.
char escaped(char character) {
    constexpr std::string_view kLetters = "abfnrtv";
    constexpr std::string_view kMeanings = "\a\b\f\n\r\t\v";
    const std::size_t found = kLetters.find(character);
    return found == std::string_view::npos ? character : kMeanings[found];
}

Token takeCharacter(std::string_view& text) {
    const std::string_view line = firstLineOf(text.substr(0, 4));
    // The escape has to win over the plain form: in '\'' the third character is a quote, which
    // would otherwise end the literal after the backslash.
    const bool isEscape = line.size() == 4 && line[1] == '\\' && line[3] == '\'';
    if (!isEscape && (line.size() < 3 || line[2] != '\''))
        return {TokenKind::Invalid};
    text.remove_prefix(isEscape ? 4 : 3);
    return integerToken(static_cast<signed char>(isEscape ? escaped(line[2]) : line[1]));
}

// The language has no use for strings, so only their length matters. An empty one is no token at all.
std::optional<Token> takeString(Preprocessor& source, std::string_view& text) {
    takePrefix(text, "\"");
    std::size_t length = 0;
    // A backslash and the character behind it count as one, and so does a doubled quote, which
    // does not end the string: "a""b" has length 3.
    for (; !text.empty() && (text.front() != '"' || text.starts_with("\"\"")); ++length) {
        const bool isPair = text.size() >= 2 && (text.front() == '\\' || text.front() == '"');
        text.remove_prefix(isPair ? 2 : 1);
    }
    const bool isClosed = takePrefix(text, "\"");
    if (isClosed && length == 0)
        return std::nullopt;
    if (isClosed && length > kMaxStringLength) {
        PP_REPORT(source, "%s [%i] fatal: string constant is to long\n");
        source.status = kErrInputTooDeep;
    }
    return Token{TokenKind::Invalid};
}

std::optional<Token> takeWord(const Preprocessor& source, std::string_view& text) {
    const std::string_view word = takeWhile(text, isNamePart);
    // Dropped as if it were a blank, so no grammar rule has to know the word.
    if (word == "volatile")
        return std::nullopt;
    if (word == "int" || word == "bool")
        return spellingToken("long");
    if (std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords) || findBuiltIn(word))
        return spellingToken(word);
    for (const auto& [name, value] : kNamedConstants) {
        if (word == name)
            return integerToken(value);
    }

    // Names that agree in their first kMaxNameLength characters are the same name from here on,
    // also for macros.
    Token name{TokenKind::Name, std::string(word.substr(0, kMaxNameLength))};
    if (word.size() >= kMaxNameLength)
        PP_REPORT(source, "%s [%i] warning: identifier is truncated to '%s'\n", name.text.c_str());
    return name;
}

Token takeOperator(const Preprocessor& source, std::string_view& text) {
    // The first match wins, which is why "<<=" has to stand before "<<".
    for (const std::string_view spelling : kLongOperators) {
        if (text.front() == spelling.front() && takePrefix(text, spelling))
            return spellingToken(spelling);
    }
    const std::string_view character = text.substr(0, 1);
    text.remove_prefix(1);
    // As a signed value, a byte from 128 up is negative, so it is refused along with the control
    // characters.
    if (const auto code = static_cast<signed char>(character.front()); code <= ' ') {
        PP_REPORT(source, "'%s'[%i] warning: unexpected white character (code=%i)\n", code);
        return {TokenKind::Invalid};
    }
    return spellingToken(character);
}

std::optional<Token> takeToken(Preprocessor& source, std::string_view& text) {
    if (startsWith(text, isNameStart))
        return takeWord(source, text);
    // ".5" is a number, but a point without a digit behind it is left to takeOperator.
    if (startsWith(text.substr(text.starts_with('.') ? 1 : 0), isDigit))
        return takeNumber(text);
    if (text.starts_with('\''))
        return takeCharacter(text);
    if (text.starts_with('"'))
        return takeString(source, text);
    return takeOperator(source, text);
}

}  // namespace

Token stl_next_token(Preprocessor& source) {
    for (std::string_view text = pp_next_text(source); !text.empty(); text = pp_next_text(source)) {
        const std::size_t length = text.size();
        std::optional<Token> token = takeToken(source, text);
        // Has to happen before pp_expand_macro opens another input, because consume moves the
        // position of the innermost one. The view is not used after that; the loop asks for a
        // fresh one.
        consume(source, length - text.size());
        if (token && (token->kind != TokenKind::Name || !pp_expand_macro(source, token->text)))
            return std::move(*token);
    }
    return {};
}

}  // namespace qor::script
