// UTF-8 as RFC 3629 allows it, read one byte at a time: no padded forms, no surrogates, nothing beyond U+10FFFF.
#pragma once

#include <string_view>

namespace qor::wsdata {

struct Utf8Reader {
    int continuationsDue = 0;     // of the character that has begun
    unsigned char lowest = 0x80;  // what the next continuation byte may be
    unsigned char highest = 0xBF;
};

enum class Utf8Step {
    Ends,       // a character ends with this byte
    Continues,  // the character goes on
    Invalid,    // no text has this byte here; the reader is spent
};

Utf8Step readUtf8(Utf8Reader& reader, unsigned char byte);

constexpr bool isBetweenCharacters(const Utf8Reader& reader) {
    return reader.continuationsDue == 0;
}

bool isUtf8(std::string_view text);

}  // namespace qor::wsdata
