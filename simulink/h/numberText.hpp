// Numbers in texts, read and written as the C library does in the "C" locale, whatever locale the host has set.
// This header knows no host.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "simulink/h/text.hpp"

namespace qor {

enum class Radix {
    Decimal,      // as %d
    Hexadecimal,  // as %x: with or without 0x
    ByPrefix,     // as %i: 0x is hexadecimal, a leading 0 is octal
};

namespace detail {

// Takes the sign off the text, if it has one; true for a minus.
constexpr bool takeSign(std::string_view& text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    return negative;
}

// "0x" is a prefix only when a digit follows (in a real, also behind a point); else it is a zero and a letter.
constexpr bool takeHexPrefix(std::string_view& text, bool pointAllowed) {
    if (!text.starts_with("0x") && !text.starts_with("0X"))
        return false;
    const std::string_view digits = text.substr(pointAllowed && text.substr(2).starts_with('.') ? 3 : 2);
    if (digits.substr(0, 1).find_first_of("0123456789abcdefABCDEF") != 0)
        return false;
    text.remove_prefix(2);
    return true;
}

}  // namespace detail

// The scanners skip white space, read the longest number there and take it off the text.
// When there is none they leave the text as it was.

// A value beyond 64 bits saturates, so the caller can test any narrower range.
inline std::optional<std::int64_t> scanInteger(std::string_view& text, Radix radix = Radix::Decimal) {
    std::string_view rest = withoutLeadingSpace(text);
    const bool negative = detail::takeSign(rest);
    int base = 10;
    if (radix != Radix::Decimal && (detail::takeHexPrefix(rest, false) || radix == Radix::Hexadecimal))
        base = 16;
    else if (radix == Radix::ByPrefix && rest.starts_with('0'))
        base = 8;

    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    std::uint64_t magnitude = kLargest;  // stays when the digits do not fit
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, base);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    text = rest.substr(static_cast<std::size_t>(end - rest.data()));
    const auto value = static_cast<std::int64_t>(std::min(magnitude, kLargest));
    return negative ? -value : value;
}

namespace detail {

// Of a number that no double can hold: is it too large, rather than too small?
inline bool overflows(std::string_view number, bool hexadecimal) {
    const std::size_t marker = std::min(number.find_first_of(hexadecimal ? "pP" : "eE"), number.size());
    std::string_view exponentText = number.substr(std::min(marker + 1, number.size()));
    const auto exponent = static_cast<double>(scanInteger(exponentText).value_or(0));
    const auto point = static_cast<double>(std::min(number.find('.'), marker));
    const auto firstDigit = static_cast<double>(number.find_first_not_of("0."));
    return (point - firstDigit) * (hexadecimal ? 4 : 1) + exponent > 0;
}

}  // namespace detail

// As %lf: also with a '+', in hexadecimal, "inf" and "nan". Too large is infinite, too small is 0.
inline std::optional<double> scanReal(std::string_view& text) {
    std::string_view rest = withoutLeadingSpace(text);
    const bool negative = detail::takeSign(rest);
    if (rest.starts_with('-'))
        return std::nullopt;
    const bool hexadecimal = detail::takeHexPrefix(rest, true);

    double magnitude = 0;
    const auto format = hexadecimal ? std::chars_format::hex : std::chars_format::general;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, format);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    const auto length = static_cast<std::size_t>(end - rest.data());
    if (error == std::errc::result_out_of_range && detail::overflows(rest.substr(0, length), hexadecimal))
        magnitude = std::numeric_limits<double>::infinity();
    text = rest.substr(length);
    return negative ? -magnitude : magnitude;
}

// The parsers take a text that is one number with nothing behind it, not even a blank.

inline std::optional<std::int64_t> parseInteger(std::string_view text, Radix radix = Radix::Decimal) {
    const std::optional<std::int64_t> value = scanInteger(text, radix);
    return text.empty() ? value : std::nullopt;
}

inline std::optional<double> parseReal(std::string_view text) {
    const std::optional<double> value = scanReal(text);
    return text.empty() ? value : std::nullopt;
}

// Appends as "%.*g" (general), "%.*f" (fixed) or "%.*e" (scientific) would, for a precision of up to 60.
inline void appendReal(std::string& text, double value, std::chars_format format, int precision) {
    std::array<char, 384> buffer;  // the largest double has 309 digits before its point
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    if (error == std::errc{})
        text.append(buffer.data(), end);
}

}  // namespace qor
