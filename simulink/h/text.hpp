// Cutting up the texts of dialogs and files. This header knows no host.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace qor {

// Control characters and every byte outside ASCII count as blanks too.
constexpr bool isBlank(char character) {
    return static_cast<signed char>(character) <= ' ';
}

constexpr std::string_view withoutLeadingBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

constexpr std::string_view withoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

constexpr std::string_view withoutOuterBlanks(std::string_view text) {
    return withoutTrailingBlanks(withoutLeadingBlanks(text));
}

// White space in the narrow sense of the C library, for texts whose words may hold any letter.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

constexpr std::string_view withoutLeadingSpace(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(kWhiteSpace), text.size()));
}

// The text up to the first of the given characters, or all of it.
constexpr std::string_view textBefore(std::string_view text, std::string_view delimiters) {
    return text.substr(0, text.find_first_of(delimiters));
}

// The text behind the first of the given characters, or none of it.
constexpr std::string_view textBehind(std::string_view text, std::string_view delimiters) {
    return text.substr(std::min(textBefore(text, delimiters).size() + 1, text.size()));
}

constexpr std::string_view firstWord(std::string_view text) {
    return textBefore(withoutLeadingSpace(text), kWhiteSpace);
}

// Keeps empty pieces, so there is always one more piece than delimiters.
inline std::vector<std::string_view> splitText(std::string_view text, std::string_view delimiters) {
    std::vector<std::string_view> pieces{textBefore(text, delimiters)};
    while (pieces.back().size() < text.size()) {
        text.remove_prefix(pieces.back().size() + 1);
        pieces.push_back(textBefore(text, delimiters));
    }
    return pieces;
}

}  // namespace qor
