// The three number formats of the exchange files.
#include "blocks/special/spawnio/vectorLine.hpp"

#include <algorithm>
#include <optional>

#include "simulink/h/numberText.hpp"
#include "simulink/h/text.hpp"

namespace qor {
namespace {

constexpr int kSignificantDigits = 6;

char separatorOf(LineFormat format) {
    switch (format) {
    case LineFormat::Commas: return ',';
    case LineFormat::Semicolons: return ';';
    default: return ' ';
    }
}

// The text of the first value, with whatever follows it up to its separator.
std::string_view firstField(std::string_view line, LineFormat format) {
    if (format == LineFormat::Blanks)
        return {line.begin(), std::find_if(line.begin(), line.end(), isBlank)};
    return line.substr(0, line.find(separatorOf(format)));
}

std::optional<double> scanField(std::string_view field, LineFormat format) {
    const std::size_t comma = field.find(',');
    if (format != LineFormat::Semicolons || comma == std::string_view::npos)
        return scanReal(field);
    const std::string withPoint = std::string(field).replace(comma, 1, 1, '.');
    field = withPoint;
    return scanReal(field);
}

}  // namespace

LineFormat lineFormatOf(int number) {
    const auto format = static_cast<LineFormat>(number);
    return format == LineFormat::Commas || format == LineFormat::Semicolons ? format : LineFormat::Blanks;
}

std::string formatVectorLine(std::span<const double> values, LineFormat format) {
    std::string line;
    for (const double value : values) {
        if (!line.empty())
            line += separatorOf(format);
        if (format != LineFormat::Blanks)
            line += ' ';
        appendReal(line, value, std::chars_format::general, kSignificantDigits);
    }
    if (format == LineFormat::Semicolons)
        std::replace(line.begin(), line.end(), '.', ',');
    return line + '\n';
}

std::string_view parseVectorLine(std::string_view line, LineFormat format, std::span<double> values) {
    for (double& value : values) {
        line = withoutOuterBlanks(line);
        if (line.empty())
            break;
        const std::string_view field = firstField(line, format);
        const std::optional<double> scanned = scanField(field, format);
        if (!scanned)
            return line;
        value = *scanned;
        line.remove_prefix(std::min(field.size() + 1, line.size()));
    }
    return {};
}

}  // namespace qor
