// Parameter values in the host's notation: a number, or a matrix text such as [1 2;3 4]. Knows no host.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

constexpr int kFewestDigits = 2;
constexpr int kAllDigits = 15;  // every double reads back exactly

// The shortest text that reads back to the value, but rounded to digits + 2 significant digits (one more from 1 to 10).
std::string paramNumberToText(double value, int digits);

// The element with this index in reading order, as a view into the text. An element that is not one number as a whole
// hides itself and all that follow, because it may stand for any number of values.
std::optional<std::string_view> matrixTextFindElement(std::string_view text, int index);

// The text with that one element exchanged and all else as it was.
std::optional<std::string> matrixTextReplaceElement(std::string_view text, int index, std::string_view element);

constexpr int kErrTooManyValues = -300;

struct ParsedMatrix {
    int code = 0;  // kWarning for uneven rows, which become one row; after an error there are no values
    int rows = 0;
    std::vector<double> values{};  // column-major
};

// Takes only a bracketed text with 1 to `capacity` values.
ParsedMatrix matrixTextParse(std::string_view text, std::size_t capacity);

// The values are column-major; those that do not fill a column are left out.
std::string matrixTextFromArray(std::span<const double> values, int rows);

}  // namespace qor
