// The stack of open inputs, the search for include files, and comments.
#include <algorithm>

#include "blocks/special/qorlang/compiler/preprocessor.hpp"
#include "os/path.hpp"

namespace qor::script {
namespace {

// Feeds the preprocessor from a stack of files and macro expansions, of which the top one is read
// first. pp_open_source lays the first file at the bottom, and included files and expansions go on
// top through pp_push_input. findMoreInput takes used-up inputs off until one has text left. An
// error is kept in source.status, which makes findMoreInput give false and so ends the reading.
constexpr std::size_t kMaxOpenInputs = 32;

// Searching from the top skips macro expansions, so a position is that of the file around them.
// The result is used unchecked: it relies on the bottom file, which pp_pop_input leaves in place.
const IncludeFrame& innermostFile(const Preprocessor& source) {
    return *std::find_if(source.inputs.rbegin(), source.inputs.rend(),
                         [](const IncludeFrame& input) { return input.macro.empty(); });
}

std::size_t conditionDepth(const Preprocessor& source) {
    return source.conditionals.size() + (source.inComment ? 1 : 0);
}

IncludeFrame fileFrame(const std::string& name, std::string_view bytes) {
    IncludeFrame frame;
    frame.name = name;
    frame.text.reserve(bytes.size());
    // Drops the CR of each CR LF and keeps the LF as the start of the rest. A lone CR stays.
    for (std::size_t pair = bytes.find("\r\n"); pair != std::string_view::npos; pair = bytes.find("\r\n")) {
        frame.text += bytes.substr(0, pair);
        bytes.remove_prefix(pair + 1);
    }
    frame.text += bytes;
    return frame;
}

// What an input leaves open stays open in the one below it.
void pp_pop_input(Preprocessor& source) {
    // Copied, because the frame may be gone by the time the warning needs the name.
    const std::string macro = source.inputs.back().macro;
    // Just the counts are compared, so an input that closes one conditional and opens another
    // passes as balanced.
    const bool isBalanced = source.inputs.back().conditionDepth == conditionDepth(source);
    if (source.inputs.size() > 1)
        source.inputs.pop_back();
    else
        source.ended = true;

    if (isBalanced)
        return;
    if (macro.empty())
        PP_REPORT(source, "%s [%i] warning: comment or #ifdef not end in current file\n");
    else
        PP_REPORT(source, "%s [%i] warning: comment (or #ifdef) not end in macro '%s'\n", macro.c_str());
}

void skipBlockComment(Preprocessor& source) {
    source.inComment = true;
    // A comment that does not end in this input uses it up and goes on in the one below.
    while (source.inComment && findMoreInput(source)) {
        const std::string_view rest = restOfInput(source);
        const std::string_view comment = rest.substr(0, rest.find("*/"));
        source.inComment = comment.size() == rest.size();
        source.inputs.back().line += static_cast<int>(std::count(comment.begin(), comment.end(), '\n'));
        consume(source, comment.size() + (source.inComment ? 0 : 2));
    }
}

}  // namespace

const char* pp_current_file(const Preprocessor& source) {
    return innermostFile(source).name.c_str();
}

int pp_current_line(const Preprocessor& source) {
    return innermostFile(source).line;
}

void failTooDeep(Preprocessor& source, Culprit culprit) {
    PP_REPORT(source, "%s [%i] fatal: include/define recursion too deep%s\n",
              culprit == Culprit::NestingOrCycle ? " or cycle" : "");
    source.status = kErrInputTooDeep;
}

bool pp_push_input(Preprocessor& source, IncludeFrame frame) {
    if (source.inputs.size() == kMaxOpenInputs)
        return false;
    source.charactersRead += frame.text.size();
    frame.conditionDepth = conditionDepth(source);
    // These totals bound work that stays shallow, such as macros that double at each level, and
    // closing an input does not lower them. The frame is still pushed and the result is true; it
    // is the status that stops the reading.
    if (!source.inputs.empty() &&
        (++source.inputsOpened > kMaxInputsOpened || source.charactersRead > kMaxCharactersRead))
        failTooDeep(source, Culprit::NestingOrCycle);
    source.inputs.push_back(std::move(frame));
    return true;
}

void pp_open_source(Preprocessor& source, const std::string& name) {
    const SourceText file = source.system.read(name);
    source.status = file.status;
    source.sourceFolder = os::folderOf(name);
    // Pushed even if the read failed, so that innermostFile has a file to find.
    pp_push_input(source, fileFrame(name, file.bytes));
    if (file.status == kErrGeneric)
        PP_REPORT(source, "%s [%i] fatal: unable to read file '%s'\n", name.c_str());
}

void pp_include(Preprocessor& source, std::string_view name) {
    const std::string requested(name);
    takePrefix(name, "\\");
    std::string found = os::nativeName(name);
    SourceText file = source.system.read(found);
    // The second try is in the folder of the source that was opened first, not of the including
    // file. Other read errors are not tried again.
    if (file.status == kErrFileNotFound && !source.sourceFolder.empty()) {
        found = source.sourceFolder + found;
        file = source.system.read(found);
    }

    if (file.status == kErrFileNotFound) {
        PP_REPORT(source, "%s [%i] error: unable to open file '%s'\n", requested.c_str());
        source.status = kErrPreprocessor;
    } else if (file.status != kOk) {
        PP_REPORT(source, "%s [%i] fatal: unable to read file '%s'\n", requested.c_str());
        source.status = file.status;
    } else if (!pp_push_input(source, fileFrame(found, file.bytes))) {
        PP_REPORT(source, "%s [%i] fatal: internal error in open file '%s' (possible too deep or cycle include tree)\n",
                  requested.c_str());
        source.status = kErrPreprocessor;
    }
}

// An input is closed only when the text behind it is needed. So a macro is still open while its last name expands,
// and a cycle of macros fills the stack instead of running for ever.
bool findMoreInput(Preprocessor& source) {
    while (source.status == kOk && !source.ended) {
        if (!restOfInput(source).empty())
            return true;
        pp_pop_input(source);
    }
    return false;
}

bool skipComment(Preprocessor& source) {
    const std::string_view rest = restOfInput(source);
    if (rest.starts_with("//")) {
        consume(source, firstLineOf(rest).size());
        return true;
    }
    if (!rest.starts_with("/*"))
        return false;
    // The opening pair goes first, so that its star cannot be taken for the star of the closing
    // pair.
    consume(source, 2);
    skipBlockComment(source);
    return true;
}

}  // namespace qor::script
