// The line is put together by hand, because its eight "%f" would take longer than all other work on a record.
#include "blocks/MC_COORD/gcode/trace.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "simulink/h/message.hpp"

namespace qor::gcode {
namespace {

constexpr int kDecimals = 6;
constexpr std::uint64_t kMillion = 1000000;
constexpr double kMostMillionths = 1e13;  // up to here a double tells them from a tie
constexpr double kClearOfATie = 0.49;
constexpr std::size_t kLongestNumber = 320;  // the largest double has 309 digits before its point

// Writes what "%f" does. Where the product's rounding could decide the last digit, the exact way is taken.
char* writeFixed(char* text, double value) {
    const double millionths = std::abs(value) * kMillion;
    const auto rounded = static_cast<std::uint64_t>(std::llrint(std::min(millionths, kMostMillionths)));
    if (!(std::abs(millionths - static_cast<double>(rounded)) < kClearOfATie))
        return std::to_chars(text, text + kLongestNumber, value, std::chars_format::fixed, kDecimals).ptr;
    if (std::signbit(value))
        *text++ = '-';
    char* point = std::to_chars(text, text + kLongestNumber, static_cast<std::uint32_t>(rounded / kMillion)).ptr;
    // A leading 1 makes room for the point and keeps the zeros behind it.
    char* end =
        std::to_chars(point, text + kLongestNumber, static_cast<std::uint32_t>(kMillion + rounded % kMillion)).ptr;
    *point = '.';
    return end;
}

}  // namespace

void traceRecord(const NcRecord& record, bool isCornerArc) {
    const std::pair<std::string_view, double> fields[] = {
        {"[mov ", static_cast<int>(record.type)},
        {"][x ", record.end.x},
        {"][y ", record.end.y},
        {"][z ", record.end.z},
        {isCornerArc ? "] [i " : "][i ", record.centre.x},
        {"][j ", record.centre.y},
        {"][k ", record.centre.z},
        {"][cutoff ", static_cast<int>(record.side)},
    };
    std::array<char, (std::size(fields) + 1) * kLongestNumber> line;
    char* end = line.data();
    for (const auto& [label, value] : fields)
        end = writeFixed(std::ranges::copy(label, end).out, value);
    *end = 0;
    blkPrintf("%s]\n", line.data());
}

}  // namespace qor::gcode
