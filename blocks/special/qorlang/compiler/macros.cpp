// Macros: their definitions, the collection of a call's arguments, and the expansion.
#include <algorithm>
#include <optional>

#include "blocks/special/qorlang/compiler/preprocessor.hpp"

namespace qor::script {
namespace {

// Keeps a stack of definitions for each macro name and replaces a name by opening its expansion as
// a new input. The expansion is then read like any other text, so macros inside it expand in the
// same way. For a macro with parameters, the arguments are first collected character by character
// from the open inputs and put into the text. A call that fails sets source.status, which ends the
// reading.
constexpr int kMaxParameters = 32;
constexpr int kMaxTextLength = 1023;
constexpr int kMaxArgumentLength = 255;
constexpr std::size_t kMaxExpansionLength = 4091;

// Definitions

std::string takeName(const Preprocessor& source, std::string_view& text) {
    // The text moves past the whole name, however long, so the part cut off does not turn up in
    // the macro's text.
    const std::string_view whole = takeWhile(text, isNamePart);
    std::string name(whole.substr(0, kMaxNameLength));
    if (name.size() < whole.size()) {
        PP_REPORT(source, "%s[%i] warning: Identifier '%.*s' will be truncated to %i characters\n",
                  static_cast<int>(whole.size()), whole.data(), static_cast<int>(kMaxNameLength));
    }
    return name;
}

// From behind the opening parenthesis to behind the closing one.
bool takeParameters(const Preprocessor& source, std::string_view& text, Macro& macro) {
    // Runs at least once, so F() gets one parameter with an empty name. That keeps the list from
    // being empty, which is how pp_expand_macro knows that a call must follow, and the one empty
    // argument of the call F() matches it in count.
    do {
        if (macro.parameters.size() == kMaxParameters) {
            PP_REPORT(source, "%s[%i] fatal: too many parameters in macro definition\n");
            return false;
        }
        takeWhile(text, isSpaceOrTab);
        macro.parameters.push_back(takeName(source, text));
        takeWhile(text, isSpaceOrTab);
    } while (takePrefix(text, ","));

    if (takePrefix(text, ")"))
        return true;
    PP_REPORT(source, "%s[%i] error: unexpected '%c' in macro definition\n", text.empty() ? ' ' : text.front());
    return false;
}

// A backslash at the line's end outlives a comment before it.
bool appendLine(const Preprocessor& source, const std::string& name, std::string_view line, Macro& macro) {
    std::string piece(line.substr(0, line.find("//")));
    if (piece.size() < line.size() && line.ends_with('\\'))
        piece += '\\';
    if (macro.text.size() + piece.size() > kMaxTextLength) {
        PP_REPORT(source, "%s[%i] error:  '%s' will be truncated to %i characters\n", name.c_str(), kMaxTextLength);
        return false;
    }
    // Text from an earlier line ends in the backslash that continued it. The line feed takes its
    // place.
    if (!macro.text.empty())
        macro.text.back() = '\n';
    macro.text += piece;
    return true;
}

// `text` is what follows the macro's name.
std::optional<Macro> readDefinition(const Preprocessor& source, const std::string& name, std::string_view text) {
    Macro macro;
    // The parenthesis must follow the name directly: A(x) takes a parameter, while A (x) has the
    // text (x).
    const bool headIsSound =
        takePrefix(text, "(") ? takeParameters(source, text, macro) : text.empty() || isSpaceOrTab(text.front());
    takeWhile(text, isSpaceOrTab);
    if (!headIsSound || !appendLine(source, name, text, macro))
        return std::nullopt;
    return macro;
}

// Calls

// Splits a text into names and the single characters between them.
std::string_view takeWord(std::string_view& text) {
    if (startsWith(text, isNamePart))
        return takeWhile(text, isNamePart);
    const std::string_view character = text.substr(0, 1);
    text.remove_prefix(1);
    return character;
}

bool holdsWord(std::string_view text, std::string_view word) {
    while (!text.empty()) {
        if (takeWord(text) == word)
            return true;
    }
    return false;
}

const Macro* pp_find_macro(const Preprocessor& source, const std::string& name) {
    const auto found = source.macros.find(name);
    if (found == source.macros.end())
        return nullptr;
    const Macro& macro = found->second.back();
    // A macro that names itself stays a plain word inside its own expansion. Its text is searched
    // because the name may have come from an argument: with F(x) as x+1, the inner call of F(F(1))
    // must still expand. Longer cycles run into the input limits instead.
    const bool namesItself = source.inputs.back().macro == name && holdsWord(macro.text, name);
    return namesItself ? nullptr : &macro;
}

struct Collector {
    std::vector<std::string> arguments;
    int depth = 0;  // of parentheses
    bool inString = false;
    bool escapePending = false;
};

enum class Collected { More, All, Refused };

bool isSpacing(char character) {
    // Without the cast, bytes above 127 could be negative and count as spacing.
    return static_cast<unsigned char>(character) <= ' ';
}

Collected store(const Preprocessor& source, std::string& argument, char character) {
    if (argument.size() == kMaxArgumentLength) {
        PP_REPORT(source, "%s[%i] fatal: maximum %i characters in macro's parameter is supported\n",
                  kMaxArgumentLength);
        return Collected::Refused;
    }
    // Leading spacing is not stored. Trailing spacing shows itself at the comma or parenthesis,
    // where pp_collect_argument removes it.
    if (!argument.empty() || !isSpacing(character))
        argument += character;
    return Collected::More;
}

Collected startArgument(const Preprocessor& source, Collector& collector) {
    if (collector.arguments.size() == kMaxParameters) {
        PP_REPORT(source, "%s[%i] fatal: maximum %i macro parameters is supported\n", kMaxParameters);
        return Collected::Refused;
    }
    collector.arguments.emplace_back();
    return Collected::More;
}

Collected pp_collect_argument(const Preprocessor& source, Collector& collector, char character) {
    // Depth 0 means that the opening parenthesis is still to come. It must be the first character
    // to arrive here; even a space is refused.
    if (collector.depth == 0) {
        collector.depth = 1;
        if (character == '(')
            return startArgument(source, collector);
        PP_REPORT(source, "%s[%i] error: '(' expected\n");
        return Collected::Refused;
    }

    std::string& argument = collector.arguments.back();
    if (collector.inString) {
        // An escaped quote does not end the string. Of two backslashes the second is the escaped
        // one, so a quote after them does end it.
        collector.inString = collector.escapePending || character != '"';
        collector.escapePending = !collector.escapePending && character == '\\';
        return store(source, argument, character);
    }
    // Deeper commas belong to the argument: M(f(1,2), 3) gives f(1,2) and 3.
    if (collector.depth == 1 && (character == ',' || character == ')')) {
        while (!argument.empty() && isSpacing(argument.back()))
            argument.pop_back();
        return character == ',' ? startArgument(source, collector) : Collected::All;
    }
    collector.inString = character == '"';
    collector.depth += (character == '(') - (character == ')');
    return store(source, argument, character);
}

// The call may go on beyond the input in which the macro's name stands.
std::optional<std::vector<std::string>> collectArguments(Preprocessor& source) {
    Collector collector;
    while (findMoreInput(source)) {
        if (skipComment(source))
            continue;
        const char character = restOfInput(source).front();
        // Line feeds are not stored and do not end the call, so it may run over several lines.
        if (character == '\n') {
            if (collector.inString)
                PP_REPORT(source, "%s [%i] warning: detect new line in string \n");
            consumeLineFeed(source);
            continue;
        }
        consume(source, 1);
        const Collected collected = pp_collect_argument(source, collector, character);
        if (collected == Collected::All)
            return std::move(collector.arguments);
        if (collected == Collected::Refused)
            return std::nullopt;
    }
    PP_REPORT(source, "%s[%i] error: '%c' expected\n", collector.depth == 0 ? '(' : ')');
    return std::nullopt;
}

// In one pass over the macro's text, so that no argument is taken for a parameter.
std::string withArguments(const Macro& macro, std::span<const std::string> arguments) {
    std::string result;
    int numberSigns = 0;  // directly before the word
    for (std::string_view text = macro.text; !text.empty();) {
        const std::string_view word = takeWord(text);
        const auto parameter = std::find(macro.parameters.begin(), macro.parameters.end(), word);
        if (parameter == macro.parameters.end()) {
            result += word;
        } else if (const std::string& argument = arguments[parameter - macro.parameters.begin()]; numberSigns == 1) {
            // The result ends in the number sign just copied, which becomes the opening quote: #x
            // with x as abc gives "abc". After two signs the argument goes in plainly, and
            // expansionOfCall removes the pair.
            result.back() = '"';
            result += argument + '"';
        } else {
            result += argument;
        }
        numberSigns = word == "#" ? numberSigns + 1 : 0;
    }
    return result;
}

std::optional<std::string> expansionOfCall(Preprocessor& source, const Macro& macro) {
    const std::optional<std::vector<std::string>> arguments = collectArguments(source);
    if (!arguments)
        return std::nullopt;
    // withArguments finds an argument by its parameter's position, so the counts must agree first.
    if (arguments->size() != macro.parameters.size()) {
        PP_REPORT(source, "%s[%i] fatal: invalid count of macro's parameters\n");
        return std::nullopt;
    }
    std::string text = withArguments(macro, *arguments);
    if (text.size() > kMaxExpansionLength) {
        PP_REPORT(source, "%s[%i] fatal: buffer for macro expansion is too small\n");
        return std::nullopt;
    }
    // Joins what stood on both sides: foo##1 becomes foo1. The search resumes at the joint itself,
    // so four signs in a row all go.
    for (std::size_t joint = text.find("##"); joint != std::string::npos; joint = text.find("##", joint))
        text.erase(joint, 2);
    return text;
}

void openExpansion(Preprocessor& source, const std::string& name, std::string text, Culprit ifTooDeep) {
    // pp_find_macro compares the name in the frame to spot a macro that names itself. A full stack
    // is reported here, since pp_push_input just gives false for it.
    if (!pp_push_input(source, {.name = {}, .macro = name, .text = std::move(text)}))
        failTooDeep(source, ifTooDeep);
}

}  // namespace

void pp_define(Preprocessor& source, std::string_view definition) {
    std::string_view line = definition;
    const std::string name = takeName(source, definition);
    std::optional<Macro> macro = readDefinition(source, name, definition);
    if (!macro)
        PP_REPORT(source, "%s [%i] fatal: unable accept #define (already defined)\n");

    // Continuation lines are consumed even after a refused definition, or they would be read as
    // source text.
    while (line.ends_with('\\') && !restOfInput(source).empty()) {
        consumeLineFeed(source);
        line = firstLineOf(restOfInput(source));
        consume(source, line.size());
        if (!macro || !appendLine(source, name, line, *macro))
            PP_REPORT(source, "%s[%i] fatal: unable accept #define (continue line)\n");
    }
    // Goes on top of an earlier definition of the name, which pp_undef brings back.
    if (macro)
        source.macros[name].push_back(std::move(*macro));
}

void pp_undef(Preprocessor& source, const std::string& name) {
    const auto found = source.macros.find(name);
    if (found == source.macros.end())
        return;
    found->second.pop_back();
    // An empty stack must go, since pp_find_macro takes the last element of what it finds.
    if (found->second.empty())
        source.macros.erase(found);
}

bool pp_expand_macro(Preprocessor& source, const std::string& name) {
    // Looked up before the arguments are read, as reading them may close the input that
    // pp_find_macro checks. From here on the result is true, even if the call fails: the name has
    // been dealt with.
    const Macro* macro = pp_find_macro(source, name);
    if (!macro)
        return false;
    // An empty text opens no input, so the name just vanishes.
    if (macro->parameters.empty()) {
        if (!macro->text.empty())
            openExpansion(source, name, macro->text, Culprit::NestingOrCycle);
    } else if (std::optional<std::string> text = expansionOfCall(source, *macro)) {
        openExpansion(source, name, std::move(*text), Culprit::Nesting);
    } else {
        source.status = kErrSyntax;
    }
    return true;
}

}  // namespace qor::script
