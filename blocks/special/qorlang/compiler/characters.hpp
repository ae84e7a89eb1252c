// The classes of characters in a source, and taking runs of them off a text. Nothing here depends on the locale.
#pragma once

#include <algorithm>
#include <string_view>

namespace qor::script {

// Sorts characters into classes and cuts runs and prefixes off the front of a text. The predicates
// on single characters can be passed as CharacterClass to startsWith and takeWhile. Views that are
// returned point into the caller's text, which must outlive them.
constexpr std::size_t kMaxNameLength = 255;

constexpr bool isSpaceOrTab(char character) {
    return character == ' ' || character == '\t';
}

constexpr bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

constexpr bool isHexDigit(char character) {
    return isDigit(character) || (character >= 'a' && character <= 'f') || (character >= 'A' && character <= 'F');
}

constexpr bool isNameStart(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || character == '_';
}

constexpr bool isNamePart(char character) {
    return isNameStart(character) || isDigit(character);
}

using CharacterClass = bool (*)(char);

constexpr bool startsWith(std::string_view text, CharacterClass belongs) {
    return !text.empty() && belongs(text.front());
}

// Shortens the caller's view: "12ab" with isDigit gives "12" and leaves "ab". The run is empty if
// the first character does not belong.
constexpr std::string_view takeWhile(std::string_view& text, CharacterClass belongs) {
    const std::string_view run(text.begin(), std::find_if_not(text.begin(), text.end(), belongs));
    text.remove_prefix(run.size());
    return run;
}

constexpr bool takePrefix(std::string_view& text, std::string_view prefix) {
    // Without a match the text stays untouched, so another prefix can be tried.
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Without its line feed.
constexpr std::string_view firstLineOf(std::string_view text) {
    // Without a line feed, find gives npos and substr takes the whole text.
    return text.substr(0, text.find('\n'));
}

}  // namespace qor::script
