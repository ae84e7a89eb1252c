/*
 * Checks UTF-8 without decoding it: a lead byte sets how many continuation bytes are due and the
 * range of the next one, each later byte is held against that range, and isUtf8 runs one reader
 * over a whole text.
 */
#include "blocks/special/wsdata/utf8.hpp"

namespace qor::wsdata {

Utf8Step readUtf8(Utf8Reader& reader, unsigned char byte) {
    constexpr unsigned char kLowestContinuation = 0x80;
    constexpr unsigned char kHighestContinuation = 0xBF;
    if (reader.continuationsDue > 0) {
        if (byte < reader.lowest || byte > reader.highest)
            return Utf8Step::Invalid;
        // A narrowed range holds for the second byte alone: after E0 A0 the third may be 80 again.
        reader.lowest = kLowestContinuation;
        reader.highest = kHighestContinuation;
        return --reader.continuationsDue == 0 ? Utf8Step::Ends : Utf8Step::Continues;
    }
    if (byte < 0x80)
        return Utf8Step::Ends;
    if (byte < 0xC2 || byte > 0xF4)
        return Utf8Step::Invalid;
    reader.continuationsDue = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    // The second byte's narrower ranges rule out padded forms, surrogates and codes beyond U+10FFFF.
    reader.lowest = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : kLowestContinuation;
    reader.highest = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : kHighestContinuation;
    return Utf8Step::Continues;
}

bool isUtf8(std::string_view text) {
    Utf8Reader reader;
    for (const char byte : text) {
        if (readUtf8(reader, static_cast<unsigned char>(byte)) == Utf8Step::Invalid)
            return false;
    }
    // E2 82 alone has no invalid byte, but fails here as cut short; an empty text passes.
    return isBetweenCharacters(reader);
}

}  // namespace qor::wsdata
