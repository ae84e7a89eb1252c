// From a line of a program file to its words and their numbers.
#include "blocks/MC_COORD/gcode/words.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "simulink/h/message.hpp"
#include "simulink/h/numberText.hpp"

namespace qor::gcode {
namespace {

// The cast keeps bytes above 127 out of the blanks, since a signed char would make them negative
// and so less than a space. Tabs, carriage returns and other control characters count as blank.
bool isBlank(char character) {
    return static_cast<unsigned char>(character) <= ' ';
}

// The back goes first, so a text of blanks alone is already empty when the front is erased.
void trim(std::string& text) {
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();
    text.erase(text.begin(), std::ranges::find_if_not(text, isBlank));
}

// The message quotes asWritten, because removeComments may already have cut pieces out of the
// words.
int missingParenthesis(const NcBlock& block, char parenthesis) {
    blkPrintf("Syntax error! Missing '%c' in NC block '%s' \n", parenthesis, block.asWritten.c_str());
    return kErrProgramSyntax;
}

// Comments do not nest. "(a(b)c)" loses "(a(b)", and the ")" left in "c)" is then reported as
// lacking its "(".
int removeComments(NcBlock& block) {
    std::string& words = block.words;
    for (std::size_t open = words.find('('); open != std::string::npos; open = words.find('(', open)) {
        const std::size_t close = words.find(')', open);
        if (close == std::string::npos)
            return missingParenthesis(block, ')');
        // The erased text leaves no blank behind, so "X1(a)0" becomes "X10". The next search
        // starts at the same place, which now holds whatever followed the comment.
        words.erase(open, close - open + 1);
    }
    return words.find(')') == std::string::npos ? kOk : missingParenthesis(block, '(');
}

// A letter counts as the start of the next word, so "0X10" is no hexadecimal number and "INF" no number at all.
bool canBeInReal(char character) {
    return (character >= '0' && character <= '9') || character == '.' || character == '-' || character == '+' ||
           character == 'E' || isBlank(character);
}

constexpr char kExponentLetter = 'E';
constexpr char kFeedLetter = 'F';  // its number must not be negative, and a bad one has the other message
constexpr std::string_view kLettersWithLineEnd = "IJKSFTN";  // in the message on a repeated word

// The view is a copy, so every call searches the block from its start. The scan goes on after a
// hit to find a repeated letter, and on an error the value may still hold a number, so callers
// must look at the code first.
template <class Number>
int scanSingleWord(std::string_view words, char letter, std::optional<Number> (*take)(std::string_view&),
                   std::optional<Number>& value) {
    value.reset();
    while (skipPast(words, letter)) {
        const bool repeated = value.has_value();
        value = take(words);
        // A missing number stands in as -1, so it takes the same branch as a negative one.
        if (letter == kFeedLetter && value.value_or(-1) < 0)
            return missingWordMeaning();
        if (!value)
            return missingMeaning();
        if (repeated) {
            const bool endsLine = kLettersWithLineEnd.find(letter) != std::string_view::npos;
            blkPrintf("G-CODE: Only one %c function in NC block is allowed!%s", letter, endsLine ? "\n" : "");
            return kErrProgramSyntax;
        }
    }
    return kOk;
}

}  // namespace

// Comments go before the slash is looked for, so a slash inside a comment deletes nothing.
int prepareBlock(NcBlock& block, std::string_view line, bool blockDelete) {
    block.asWritten = line;
    trim(block.asWritten);
    std::string& words = block.words = block.asWritten;
    if (const int code = removeComments(block); isError(code))
        return code;
    // With block delete "N10 /G1 X5" keeps only "N10"; without it the first slash alone goes and
    // G1 X5 remain.
    if (const std::size_t slash = words.find('/'); slash != std::string::npos)
        words.erase(slash, blockDelete ? std::string::npos : 1);
    trim(words);
    for (char& character : words)
        character = character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
    // One character cannot be a letter with its number. An empty block passes.
    if (words.size() != 1)
        return kOk;
    blkPrintf("G-CODE: Syntax error! Not enough characters in word '%s'! \n", block.asWritten.c_str());
    return kErrProgramSyntax;
}

// The number is read in 64 bits, so 3000000000 gives nothing where int has 32 bits, instead of
// wrapping round.
std::optional<int> takeInteger(std::string_view& text) {
    const std::optional<std::int64_t> value = scanInteger(text);
    if (!value || !std::in_range<int>(*value))
        return std::nullopt;
    return static_cast<int>(*value);
}

// ".00X" leaves "X" and gives true. ".05" stops at the 5 and gives false, with the text already
// moved on to it.
bool skipZeroFraction(std::string_view& text) {
    if (!text.starts_with('.'))
        return true;
    const std::size_t end = std::min(text.find_first_not_of('0', 1), text.size());
    const bool onlyZeros = end == text.size() || text[end] < '0' || text[end] > '9';
    text.remove_prefix(end);
    return onlyZeros;
}

// The E is tested before blanks are skipped, so "E5" right behind a number fails while " E5"
// counts as the next word.
bool endsWord(std::string_view rest) {
    if (rest.starts_with(kExponentLetter))
        return false;
    const auto next = std::ranges::find_if_not(rest, isBlank);
    return next == rest.end() || (*next >= 'A' && *next <= 'Z');
}

std::optional<int> takeWholeNumber(std::string_view& text) {
    const std::optional<int> value = takeInteger(text);
    if (!value || !skipZeroFraction(text) || !endsWord(text))
        return std::nullopt;
    return value;
}

// The scan sees only the leading characters that a real number may hold. What it leaves of them
// stays in the text: "12.5Y3" offers "12.5", and once that is used up "Y3" remains.
std::optional<double> takeReal(std::string_view& text) {
    const auto length = static_cast<std::size_t>(std::ranges::find_if_not(text, canBeInReal) - text.begin());
    std::string_view number = text.substr(0, length);
    const std::optional<double> value = scanReal(number);
    text.remove_prefix(length - number.size());
    return value && std::isfinite(*value) && endsWord(text) ? value : std::nullopt;
}

int missingMeaning() {
    blkPrintf("G-CODE: Syntax error! Unknow sequence of characters. Missing or corrupted meaning part.\n");
    return kErrProgramSyntax;
}

int missingWordMeaning() {
    blkPrintf("G-CODE: Syntax error! Unknow sequence of characters. Missing or corrupted word meaning part.\n");
    return kErrProgramSyntax;
}

int gcodeScanWord(std::string_view words, char letter, std::optional<int>& value) {
    return scanSingleWord(words, letter, takeWholeNumber, value);
}

int gcodeScanWord(std::string_view words, char letter, std::optional<double>& value) {
    return scanSingleWord(words, letter, takeReal, value);
}

}  // namespace qor::gcode
