// Directives, and the way through a source from one token to the next.
#include <algorithm>
#include <array>
#include <optional>

#include "blocks/special/qorlang/compiler/preprocessor.hpp"
#include "os/process.hpp"
#include "simulink/h/numberText.hpp"
#include "simulink/h/numeric.hpp"

namespace qor::script {
namespace {

// Moves through the source to the start of the next token, carrying out the directives on the way.
// pp_next_text is the loop: at each position it tries a directive, then a comment, then blanks,
// and drops text in branches that are not compiled. The stack of inputs says where reading goes
// on, and the stack of conditionals whether text counts. The functions that take a directive work
// on a copy of the line's view and consume input only once its form is certain, so a refused line
// remains as program text.
constexpr std::size_t kMaxOpenConditionals = 32;
constexpr std::size_t kMaxCommandLength = 1023;
constexpr const char* kCommandOutputFile = "qorlang.tmp";

// Consumes the current input up to the start of `rest`, which is a view into it.
void continueAt(Preprocessor& source, std::string_view rest) {
    // Both views lie in the same buffer, so the distance between their starts is the number of
    // characters to consume. It holds only while that input is still the current one.
    consume(source, static_cast<std::size_t>(rest.data() - restOfInput(source).data()));
}

void consumeRestOfLine(Preprocessor& source) {
    consume(source, firstLineOf(restOfInput(source)).size());
}

// Conditionals

bool isSkipping(const Preprocessor& source) {
    if (source.conditionals.empty())
        return false;
    // The innermost entry is enough, because each entry recorded on opening whether the text
    // around it was compiled.
    const Conditional& innermost = source.conditionals.back();
    return !innermost.enclosingIsCompiled || !innermost.branchIsTaken;
}

// The new entry notes the state outside it before it is pushed. Inside a skipped branch
// enclosingIsCompiled is false, so a later #else may flip branchIsTaken and the text still stays
// skipped.
void openConditional(Preprocessor& source, bool holds) {
    if (source.conditionals.size() == kMaxOpenConditionals)
        failTooDeep(source, Culprit::Nesting);
    else
        source.conditionals.push_back({.enclosingIsCompiled = !isSkipping(source), .branchIsTaken = holds});
}

void failUnexpected(Preprocessor& source, const char* directive) {
    PP_REPORT(source, "%s [%i] fatal: unexpected preprocesor command #%s\n", directive);
    source.status = kErrPreprocessor;
}

void switchBranch(Preprocessor& source) {
    // elseSeen turns down a second #else, which would otherwise switch the first branch on again.
    if (source.conditionals.empty() || source.conditionals.back().elseSeen)
        return failUnexpected(source, "else");
    Conditional& innermost = source.conditionals.back();
    innermost.branchIsTaken = !innermost.branchIsTaken;
    innermost.elseSeen = true;
}

void closeConditional(Preprocessor& source) {
    if (source.conditionals.empty())
        return failUnexpected(source, "endif");
    source.conditionals.pop_back();
}

// Pragmas

struct Placeholder {
    std::string_view name;
    std::string_view value;
    // Set by pp_substitute; executeCommand learns from it whether the command names the output
    // file.
    bool occurred = false;
};

// In one pass, so that a file name which holds a placeholder stays as it is.
std::string pp_substitute(std::string_view word, std::span<Placeholder> placeholders) {
    std::string result;
    while (!word.empty()) {
        // Tests for a placeholder at each position, and copies one character if there is none:
        // -o@OutFile becomes -oqorlang.tmp. The inserted value is not scanned again.
        const auto found = std::find_if(placeholders.begin(), placeholders.end(),
                                        [&](const Placeholder& each) { return word.starts_with(each.name); });
        if (found == placeholders.end()) {
            result += word.front();
            word.remove_prefix(1);
        } else {
            result += found->value;
            word.remove_prefix(found->name.size());
            found->occurred = true;
        }
    }
    return result;
}

// The command is split before the names go in, so nothing in a name can add an argument.
void executeCommand(Preprocessor& source, std::string_view command) {
    if (command.size() > kMaxCommandLength) {
        PP_REPORT(source, "%s [%i] fatal: command of #pragma exec is too long\n");
        source.status = kErrPreprocessor;
        return;
    }
    std::array<Placeholder, 3> placeholders = {
        {{"@SrcFile", pp_current_file(source)}, {"@FilePath", source.sourceFolder}, {"@OutFile", kCommandOutputFile}}};
    std::vector<std::string> words = os::splitCommandLine(command);
    for (std::string& word : words)
        word = pp_substitute(word, placeholders);

    // Relies on @OutFile being the last element of the array.
    const bool hasOutput = placeholders.back().occurred;
    // Emptied before the command runs, so that a command which writes nothing includes an empty
    // file and not the output of an earlier one.
    if (hasOutput && !source.system.createEmptyFile(kCommandOutputFile)) {
        PP_REPORT(source, "%s [%i] error: unable to open file '%s'\n", kCommandOutputFile);
        source.status = kErrPreprocessor;
        return;
    }
    // Gives no result, so the include below happens however the command ended.
    source.system.runCommand(words);
    if (hasOutput)
        pp_include(source, kCommandOutputFile);
}

void setDebugLevel(Preprocessor& source, std::string_view argument) {
    // An argument without an integer leaves the level as it was.
    if (const std::optional<std::int64_t> level = scanInteger(argument, Radix::ByPrefix))
        source.debugLevel = toInt(static_cast<double>(*level));
}

// The functions below get the line behind a directive's keyword. They give false for a line that does not have the
// directive's form, and so is program text: "#pragma echo" among others.

bool takePragma(Preprocessor& source, std::string_view line) {
    // At least one blank must follow the keyword.
    if (takeWhile(line, isSpaceOrTab).empty())
        return false;
    const std::string_view name = takeWhile(line, isNamePart);
    takeWhile(line, isSpaceOrTab);
    // The last parenthesis of the line closes the argument, so a command may hold parentheses:
    // exec(gen (a) b) passes on gen (a) b.
    const std::size_t close = line.rfind(')');
    if ((name != "exec" && name != "debug") || !line.starts_with('(') || close == std::string_view::npos)
        return false;

    // Must come before the command, whose output may become the current input. Text behind the
    // parenthesis is read after that output.
    continueAt(source, line.substr(close + 1));
    const std::string_view argument = line.substr(1, close - 1);
    if (name == "exec")
        executeCommand(source, argument);
    else
        setDebugLevel(source, argument);
    return true;
}

bool takeInclude(Preprocessor& source, std::string_view line) {
    takeWhile(line, isSpaceOrTab);
    if (!line.starts_with('"') && !line.starts_with('<'))
        return false;
    // The search starts at 1 to pass over an opening quote, which looks the same as the closing
    // one.
    const std::size_t close = line.find(line.front() == '<' ? '>' : '"', 1);
    if (close == std::string_view::npos)
        return false;
    // Consumed first, because pp_include changes the current input and the line belongs to the
    // including one.
    consumeRestOfLine(source);
    pp_include(source, line.substr(1, close - 1));
    return true;
}

bool takeDirectiveWithName(Preprocessor& source, std::string_view line) {
    const std::string_view keyword = takeWhile(line, isNamePart);
    const bool isConditional = keyword == "ifdef" || keyword == "ifndef";
    takeWhile(line, isSpaceOrTab);
    // A line without a proper name behind the keyword is left unconsumed.
    if ((!isConditional && keyword != "define" && keyword != "undef") || !startsWith(line, isNameStart))
        return false;

    consumeRestOfLine(source);
    if (keyword == "define") {
        pp_define(source, line);
        return true;
    }
    const std::string name(takeWhile(line, isNamePart).substr(0, kMaxNameLength));
    // One comparison serves both keywords: for a defined name it is true with ifdef and false with
    // ifndef, and for an undefined name the other way round.
    if (isConditional)
        openConditional(source, source.macros.contains(name) == (keyword == "ifdef"));
    else
        pp_undef(source, name);
    return true;
}

// These need no more than their keyword, and the rest of their line is program text.
bool takeBareDirective(Preprocessor& source, std::string_view line) {
    // Handled in skipped text too, or the end of the branch would never be found. Nested
    // conditionals are opened there only so that their own #else and #endif are matched with them.
    if (takePrefix(line, "else"))
        switchBranch(source);
    else if (takePrefix(line, "endif"))
        closeConditional(source);
    else if (isSkipping(source) && (takePrefix(line, "ifdef") || takePrefix(line, "ifndef")))
        openConditional(source, false);
    else
        return false;
    continueAt(source, line);
    return true;
}

bool takeDirective(Preprocessor& source) {
    // A directive must be the first thing on its line but for blanks. After a comment on the same
    // line, a # is program text.
    const IncludeFrame& input = source.inputs.back();
    if (input.position > 0 && input.text[input.position - 1] != '\n')
        return false;
    std::string_view line = restOfInput(source);
    takeWhile(line, isSpaceOrTab);
    if (!takePrefix(line, "#"))
        return false;
    takeWhile(line, isSpaceOrTab);
    line = firstLineOf(line);

    if (takeBareDirective(source, line))
        return true;
    // Keeps a skipped branch from defining macros, including files or running commands.
    if (isSkipping(source))
        return false;
    if (takePrefix(line, "include"))
        return takeInclude(source, line);
    if (takePrefix(line, "pragma"))
        return takePragma(source, line);
    return takeDirectiveWithName(source, line);
}

}  // namespace

// Gives a view that begins at the next token but does not consume it, so the caller has to. The
// view is empty when all input is used up.
std::string_view pp_next_text(Preprocessor& source) {
    while (findMoreInput(source)) {
        // The directive comes first, since consuming the blanks ahead of a # would hide that it
        // starts the line. Comments are skipped in uncompiled branches as well, so an #endif
        // inside one does not count.
        if (takeDirective(source) || skipComment(source))
            continue;
        std::string_view rest = restOfInput(source);
        if (rest.front() == '\n')
            consumeLineFeed(source);
        else if (isSpaceOrTab(rest.front()))
            consume(source, takeWhile(rest, isSpaceOrTab).size());
        else if (isSkipping(source))
            consume(source, 1);
        else
            return rest;
    }
    return {};
}

}  // namespace qor::script
