// The words of an NC block: a letter and the number behind it.
// A function that returns an int gives 0, or an error code after printing its message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "simulink/h/errors.hpp"

namespace qor::gcode {

constexpr int kErrProgramSyntax = kErrInvalidValue;

struct NcBlock {
    std::string asWritten;  // for messages
    std::string words;      // in upper case, without comments and without what block delete drops
};

int prepareBlock(NcBlock& block, std::string_view line, bool blockDelete);

// Each takes a number off the front of the text. Nothing when there is none, or none that the type can hold.

// The digits alone, with their sign.
std::optional<int> takeInteger(std::string_view& text);

// The number of a word is all that stands between its letter and the next word: nothing when anything else follows.
// A whole number may have a point and zeros behind it, so "T1.0" is T1, but "T1.5" has none, nor has "X1.2.3".
std::optional<int> takeWholeNumber(std::string_view& text);
std::optional<double> takeReal(std::string_view& text);

// A point and zeros, as behind a whole number; true if there was nothing else.
bool skipZeroFraction(std::string_view& text);

// Whether the text behind a number lets it be the whole of its word: it is empty, blank, or goes on with the next
// word's letter. An E right behind a number would be an exponent without its digits, or one on a whole number.
bool endsWord(std::string_view rest);

// Cuts the text behind the next occurrence of the letter, if there is one.
inline bool skipPast(std::string_view& text, char letter) {
    const std::size_t place = text.find(letter);
    if (place != std::string_view::npos)
        text.remove_prefix(place + 1);
    return place != std::string_view::npos;
}

// The two messages for a letter without its number.
int missingMeaning();
int missingWordMeaning();

// The word of a letter that a block may hold once. The value stays empty when the block does not hold it.
int gcodeScanWord(std::string_view words, char letter, std::optional<int>& value);
int gcodeScanWord(std::string_view words, char letter, std::optional<double>& value);

}  // namespace qor::gcode
