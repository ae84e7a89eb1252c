// Between a command line and its words.
#include "os/process.hpp"

namespace qor::os {
namespace {

// Windows takes backslashes literally unless a quote follows them; there they count in pairs.
std::string quoted(std::string_view word) {
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char character : word) {
        // The backslashes before the quote are in the text already; as many again plus one make 2n
        // + 1. One backslash and a quote thus become three and a quote.
        if (character == '"')
            text.append(backslashes + 1, '\\');
        backslashes = character == '\\' ? backslashes + 1 : 0;
        text += character;
    }
    // Doubled, or the last one would escape the closing quote.
    text.append(backslashes, '\\');
    return text + '"';
}

}  // namespace

// Blanks outside quotes part the words, and quotes may open in mid-word: a "b c"d gives a and b
// cd.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    bool inWord = false;
    bool inQuotes = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (!inQuotes && (line[at] == ' ' || line[at] == '\t')) {
            inWord = false;
            continue;
        }
        // An opening quote starts a word as well, so "" yields an empty one.
        if (!std::exchange(inWord, true))
            words.emplace_back();
        if (line.substr(at).starts_with("\\\""))
            words.back() += line[++at];
        else if (line[at] == '"')
            inQuotes = !inQuotes;
        else
            words.back() += line[at];
    }
    return words;
}

std::string joinCommandLine(std::span<const std::string> words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty())
            line += ' ';
        // An empty word needs quotes, or it would vanish from the line.
        const bool needsQuotes = word.empty() || word.find_first_of(" \t\n\v\"") != std::string::npos;
        line += needsQuotes ? quoted(word) : word;
    }
    return line;
}

}  // namespace qor::os
