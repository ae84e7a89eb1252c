// Between a parameter's array and its text. Shares no code with the blocks, so that their texts meet another reader.
#include "host/paramText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/pages.hpp"

namespace qor::host {
namespace {

using Kind = ParamValue::Kind;

// rowOf spells out the same blanks, plus the comma, as the ends of an element; the two sets must
// agree, or a blank could end up inside an element.
constexpr std::string_view kBlanks = " \t\r\n";

// Whole numbers keep their digits, so that an integer parameter reads as one: 100000, not 1e+05.
void appendElement(std::string& text, double value) {
    // Bounds the values written as whole numbers, so the cast to int64_t below cannot overflow.
    // Zero is left to appendNumber, because the cast would lose the sign of -0.
    constexpr double kLargestInteger = 2147483648.0;
    if (std::isnan(value))
        text += "NaN";
    else if (std::isinf(value))
        text += value > 0 ? "Inf" : "-Inf";
    else if (value != 0 && value == std::trunc(value) && std::abs(value) <= kLargestInteger)
        text += std::to_string(static_cast<int64_t>(value));
    else
        appendNumber(text, value);
}

// A text of nothing but blanks gives an empty view; otherwise the result points into `text` and
// lives no longer than it does.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? "" : text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The copy gives strtod the terminator that a view lacks. The whole word must be used up, so "2x"
// is refused, while the "NaN" and "Inf" that appendElement writes are read back.
std::optional<double> elementOf(std::string_view word) {
    const std::string text(word);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() ? std::optional(value) : std::nullopt;
}

// Elements are separated by blanks or by one comma.
std::optional<std::vector<double>> rowOf(std::string_view text) {
    std::vector<double> row;
    // Each turn takes one element, then the blanks and at most one comma behind it. "1, 2 3" gives
    // 1, 2, 3. In "1,,2" the second comma is left standing, so the next word is empty and the row
    // is refused; a comma at the end of the row is accepted.
    for (text = trimmed(text); !text.empty();) {
        const size_t end = std::min(text.find_first_of(" \t\r\n,"), text.size());
        const std::optional<double> element = elementOf(text.substr(0, end));
        if (!element)
            return std::nullopt;
        row.push_back(*element);
        text = trimmed(text.substr(end));
        if (text.starts_with(','))
            text = trimmed(text.substr(1));
    }
    return row;
}

// Reads "[1 2;3 4]" or a bare number. Without brackets the text must be one element, so "1 2"
// gives null. Null means unreadable, unlike "[]", which gives a 0 by 0 array.
OwnedArray matrixOf(std::string_view text) {
    text = trimmed(text);
    if (text.starts_with('[') && text.ends_with(']'))
        text = text.substr(1, text.size() - 2);
    else if (!elementOf(text))
        return nullptr;

    std::vector<std::vector<double>> rows;
    while (!text.empty()) {
        const size_t end = std::min(text.find(';'), text.size());
        std::optional<std::vector<double>> row = rowOf(text.substr(0, end));
        // Each row must be as wide as the first. Empty rows are exempt and dropped below, so "[1
        // 2;]" has one row.
        if (!row || (!row->empty() && !rows.empty() && row->size() != rows.front().size()))
            return nullptr;
        if (!row->empty())
            rows.push_back(std::move(*row));
        // The last row has no semicolon behind it, so the length to remove is capped at what is
        // left.
        text.remove_prefix(std::min(end + 1, text.size()));
    }

    const size_t columns = rows.empty() ? 0 : rows.front().size();
    OwnedArray matrix(mxCreateDoubleMatrix(rows.size(), columns, mxREAL));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < columns; ++c)
            mxGetPr(matrix.get())[r + c * rows.size()] = rows[r][c];
    return matrix;
}

}  // namespace

OwnedArray arrayOf(const ParamValue& value) {
    if (value.kind == Kind::Text)
        return OwnedArray(mxCreateString(value.text.c_str()));
    // The check avoids dividing by zero for an empty matrix, whose row count is 0.
    const size_t columns = value.rows > 0 ? value.numbers.size() / value.rows : 0;
    OwnedArray array(mxCreateDoubleMatrix(value.rows, columns, mxREAL));
    // A plain copy is enough, since ParamValue and the array both store their elements column by
    // column.
    std::ranges::copy(value.numbers, mxGetPr(array.get()));
    return array;
}

namespace {

// The size of the header and its elements together, worked out from the header alone: 8 bytes for
// a double, 1 for anything else. It must agree with how mexLibrary.cpp allocates arrays, because
// sealing copies this many bytes.
size_t bytesOf(const mxArray* array) {
    const size_t elementBytes = mxIsDouble(array) ? sizeof(double) : 1;
    return sizeof(mxArray) + mxGetNumberOfElements(array) * elementBytes;
}

}  // namespace

void ReturnSealedArray::operator()(mxArray* array) const {
    // The size is read from the array while its pages still exist, and equals the one they were
    // taken with, as class and dimensions were copied along.
    os::returnPages(array, bytesOf(array));
}

// Moves an array into pages of its own. The byte copy yields a complete array because the elements
// follow the header directly. Null passes through, so a failed arrayOfText can be handed on
// unchecked.
SealedArray sealed(OwnedArray array) {
    if (!array)
        return nullptr;
    const size_t bytes = bytesOf(array.get());
    void* pages = os::takePages(bytes);
    if (!pages) {
        std::fputs("qorsim: out of memory\n", stderr);
        std::abort();
    }
    std::memcpy(pages, array.get(), bytes);
    // Must come after the copy, which still has to write to the pages.
    os::sealPages(pages, bytes);
    return SealedArray(static_cast<mxArray*>(pages));
}

std::string textOfArray(const mxArray* array, Kind kind) {
    const double* elements = mxGetPr(array);
    // The length comes from the column count, as the characters have no terminator.
    if (kind == Kind::Text)
        return {reinterpret_cast<const char*>(elements), mxGetN(array)};
    if (kind == Kind::CheckBox)
        return elements[0] != 0 ? "on" : "off";

    // Walks row by row although the elements lie column by column: 1, 3, 2, 4 in two rows becomes
    // "[1 2;3 4]". A separator goes before each element but the first, a semicolon where a row
    // begins. A number gets no brackets.
    std::string text;
    for (size_t r = 0; r < mxGetM(array); ++r)
        for (size_t c = 0; c < mxGetN(array); ++c) {
            if (r > 0 || c > 0)
                text += c > 0 ? ' ' : ';';
            appendElement(text, elements[r + c * mxGetM(array)]);
        }
    return kind == Kind::Matrix ? '[' + text + ']' : text;
}

// The way back from textOfArray. A check box takes exactly "on" or "off" and becomes a 1 by 1
// array of 1 or 0; another text gives null, as does a number or matrix that cannot be read.
OwnedArray arrayOfText(const std::string& text, Kind kind) {
    if (kind == Kind::Text)
        return OwnedArray(mxCreateString(text.c_str()));
    if (kind == Kind::CheckBox)
        return text == "on" || text == "off" ? matrixOf(text == "on" ? "1" : "0") : nullptr;
    return matrixOf(text);
}

void appendNumber(std::string& text, double value) {
    if (std::isnan(value)) {
        text += "nan";  // without its sign
        return;
    }
    char digits[32];
    // to_chars writes the shortest digits that read back as the same value, 0.1 as "0.1". It adds
    // no terminator, so the end comes from the pointer it returns; 32 characters hold any double
    // in this form.
    text.append(digits, std::to_chars(digits, std::end(digits), value).ptr);
}

}  // namespace qor::host
