// Numbers and matrices to and from the texts of the host's dialogs.
#include "blocks/param/matrix.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "simulink/h/errors.hpp"
#include "simulink/h/numberText.hpp"
#include "simulink/h/text.hpp"

namespace qor {
namespace {

// d.ddd x 10^exponent
struct Decimal {
    // 125 is held as the digits 125 with exponent 2, and 1000 as the digit 1 with exponent 3.
    std::string digits;  // without trailing zeros
    int exponent = 0;
};

// Without a precision the digits are the fewest that read back.
template <class... Precision>
Decimal decimalOf(double magnitude, Precision... digitsAfterPoint) {
    // At most 18 digits, a point and an exponent such as e-308 make 24 characters, so to_chars has
    // room enough.
    std::array<char, 32> buffer;
    char* const begin = buffer.data();
    const char* end =
        std::to_chars(begin, begin + buffer.size(), magnitude, std::chars_format::scientific, digitsAfterPoint...).ptr;
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));

    // For example, 1.25e+02 splits into 1.25 and +02.
    Decimal decimal{std::string(textBefore(text, "e")),
                    static_cast<int>(parseInteger(textBehind(text, "e")).value_or(0))};
    std::erase(decimal.digits, '.');
    // The caller deals with 0 beforehand, so the first digit is not 0 and at least that one is
    // left.
    decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
    return decimal;
}

// Chooses between plain and exponent notation. 12.5 has the digits 125 and exponent 1: 1 + 1 - 3
// is -1, hence a fraction, and the point goes behind the second digit. 0.00125 has exponent -3 and
// gets two zeros behind the point. 1200000 needs 5 zeros and is written out, whereas 10000000
// would need 7 and becomes 1e7.
std::string textOf(Decimal decimal) {
    constexpr int kLowestPlainExponent = -4;
    constexpr int kHighestIntegerExponent = 11;
    constexpr int kMostTrailingZeros = 6;

    std::string digits = std::move(decimal.digits);
    const int exponent = decimal.exponent;
    const int trailingZeros = exponent + 1 - static_cast<int>(digits.size());
    const bool hasFraction = trailingZeros < 0;
    if (hasFraction && exponent >= 0)
        return digits.insert(static_cast<std::size_t>(exponent) + 1, 1, '.');
    if (hasFraction && exponent >= kLowestPlainExponent)
        return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    if (!hasFraction && trailingZeros <= kMostTrailingZeros && exponent <= kHighestIntegerExponent)
        return digits.append(static_cast<std::size_t>(trailingZeros), '0');
    if (digits.size() > 1)
        digits.insert(1, 1, '.');
    return digits + 'e' + std::to_string(exponent);
}

// Near the largest double, a decimal rounded up lies beyond it and would read back as infinity.
bool readsBackFinite(const Decimal& decimal) {
    const std::string text =
        decimal.digits.substr(0, 1) + '.' + decimal.digits.substr(1) + 'e' + std::to_string(decimal.exponent);
    const std::optional<double> value = parseReal(text);
    return value && std::isfinite(*value);
}

// The digits of the shortest form cut to the given number: never more than the magnitude, so always finite.
void cutToward0(Decimal& decimal, int significant) {
    // There must be more digits than this beforehand, or resize would pad the text with null
    // characters.
    decimal.digits.resize(static_cast<std::size_t>(significant));
    decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
}

bool isSeparator(char character) {
    return isBlank(character) || character == ',' || character == ';';
}

// Takes everything up to the next separator or ']' off the text.
std::string_view takeElement(std::string_view& text) {
    std::size_t length = 0;
    while (length < text.size() && !isSeparator(text[length]) && text[length] != ']')
        ++length;
    const std::string_view element = text.substr(0, length);
    text.remove_prefix(length);
    return element;
}

// Appends the values of one row; false when one of them is missing or is no number.
bool parseRow(std::string_view row, std::vector<double>& values) {
    row = withoutLeadingBlanks(row);
    // A doubled comma, or one at the end of the row, leaves an empty element, which ends the loop
    // and makes the row invalid.
    while (const std::optional<double> value = parseReal(takeElement(row))) {
        values.push_back(*value);
        row = withoutLeadingBlanks(row);
        if (row.empty())
            return true;
        if (row.front() == ',')
            row = withoutLeadingBlanks(row.substr(1));
    }
    return false;
}

// The row count must be at least 1 and divide the number of values. [1 2;3 4] comes in as 1 2 3 4
// and leaves as 1 3 2 4.
std::vector<double> matrixToColumnMajor(std::span<const double> readingOrder, std::size_t rows) {
    const std::size_t columns = readingOrder.size() / rows;
    std::vector<double> values(readingOrder.size());
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column)
            values[row + column * rows] = readingOrder[row * columns + column];
    }
    return values;
}

}  // namespace

std::string paramNumberToText(double value, int digits) {
    // Also catches -0, which loses its sign here.
    if (value == 0)
        return "0";
    if (std::isnan(value))
        return "NaN";
    const std::string sign = value < 0 ? "-" : "";
    if (std::isinf(value))
        return sign + "Inf";

    const double magnitude = std::abs(value);
    // With 4 digits, 1234.5678 gets 6 significant ones and becomes 1234.57, while 3.14159265 gets
    // 7 and becomes 3.141593. With kAllDigits there are at least 17, as many as a double can need,
    // so nothing is rounded.
    const int significant = std::clamp(digits, kFewestDigits, kAllDigits) + (magnitude >= 1 && magnitude < 10 ? 3 : 2);
    Decimal decimal = decimalOf(magnitude);
    if (static_cast<int>(decimal.digits.size()) > significant) {
        const Decimal rounded = decimalOf(magnitude, significant - 1);
        // With 2 digits the largest double, about 1.79769e308, would round up to 1.798e308 and out
        // of range, so it is cut to 1.797e308.
        if (readsBackFinite(rounded))
            decimal = rounded;
        else
            cutToward0(decimal, significant);
    }
    return sign + textOf(std::move(decimal));
}

std::optional<std::string_view> matrixTextFindElement(std::string_view text, int index) {
    text = textBehind(text, "[");
    // A semicolon separates just as a blank does, so index 2 in [1 2;3 4] is the 3. A negative
    // index skips the loop and finds nothing.
    for (int passed = 0; passed <= index; ++passed) {
        while (!text.empty() && isSeparator(text.front()))
            text.remove_prefix(1);
        const std::string_view element = takeElement(text);
        // This also ends the search at the closing bracket, where the element is empty.
        if (!parseReal(element))
            break;
        if (passed == index)
            return element;
    }
    return std::nullopt;
}

std::optional<std::string> matrixTextReplaceElement(std::string_view text, int index, std::string_view element) {
    const std::optional<std::string_view> old = matrixTextFindElement(text, index);
    if (!old)
        return std::nullopt;
    // The found element is a view into this same text, so the pointer difference is its position:
    // 5 for the 3 in [1 2;3 4].
    return std::string(text).replace(static_cast<std::size_t>(old->data() - text.data()), old->size(), element);
}

ParsedMatrix matrixTextParse(std::string_view text, std::size_t capacity) {
    text = withoutTrailingBlanks(text);
    // The first closing bracket must be the last character, so a matrix inside the matrix or a
    // transpose mark behind it is refused.
    if (!text.starts_with('[') || text.find(']') != text.size() - 1)
        return {kErrInvalidKind};

    std::vector<double> values;
    std::size_t rows = 0;
    std::size_t columns = 0;
    bool even = true;
    for (const std::string_view row : splitText(text.substr(1, text.size() - 2), ";")) {
        if (!parseRow(row, values))
            return {kErrSyntax};
        if (values.size() > capacity)
            return {kErrTooManyValues};
        if (++rows == 1)
            columns = values.size();
        // Compares running totals and stays false once one differs: [1 2;3;4 5 6] ends with 6
        // values, as 3 rows of 2 would, but its second row brings the total to 3 instead of 4.
        even = even && values.size() == rows * columns;
    }
    // In a single row, reading order and column-major order are the same, so the values go out as
    // they are.
    if (!even)
        return {kWarning, 1, std::move(values)};
    return {kOk, static_cast<int>(rows), matrixToColumnMajor(values, rows)};
}

std::string matrixTextFromArray(std::span<const double> values, int rows) {
    // A row count of 0 or less ends in the empty matrix. 5 values in 2 rows give 2 columns, and
    // the fifth is left out.
    const auto rowCount = static_cast<std::size_t>(std::max(rows, 0));
    const std::size_t columns = rowCount == 0 ? 0 : values.size() / rowCount;
    if (columns == 0)
        return "[]";

    std::string text = "[";
    for (std::size_t row = 0; row < rowCount; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            text += paramNumberToText(values[row + column * rowCount], kAllDigits);
            text += column + 1 < columns ? ' ' : ';';
        }
    }
    // Overwrites the semicolon behind the last row, which is there because both counts are at
    // least 1 by now.
    text.back() = ']';
    return text;
}

}  // namespace qor
