// Following the frames of a client: the end of its opening request, then each frame's header and payload.
#include "blocks/special/wsdata/clientStream.hpp"

#include <algorithm>

namespace qor::wsdata {
namespace {

constexpr std::string_view kRequestEnd = "\r\n\r\n";

constexpr unsigned char kMaskBit = 0x80;
constexpr unsigned char kShortLength = 0x7F;
constexpr unsigned char kLength16 = 126;  // the length follows in 2 bytes
constexpr unsigned char kLength64 = 127;  // in 8
constexpr std::size_t kMaskKeySize = 4;

// The bytes that the request takes of these; all of them while it goes on.
std::size_t takeRequest(ClientStream& stream, std::string_view bytes) {
    for (std::size_t taken = 0; taken < bytes.size(); ++taken) {
        stream.requestEnd += bytes[taken];
        if (stream.requestEnd.size() > kRequestEnd.size())
            stream.requestEnd.erase(0, 1);
        if (stream.requestEnd == kRequestEnd) {
            stream.upgraded = true;
            return taken + 1;
        }
    }
    return bytes.size();
}

std::size_t extendedLengthSize(unsigned char shortLength) {
    if (shortLength == kLength16)
        return 2;
    return shortLength == kLength64 ? 8 : 0;
}

// Big-endian, as the protocol sends it.
std::uint64_t lengthOf(std::string_view header) {
    const auto shortLength = static_cast<unsigned char>(header[1]) & kShortLength;
    const std::size_t size = extendedLengthSize(shortLength);
    if (size == 0)
        return shortLength;
    std::uint64_t length = 0;
    for (const char byte : header.substr(2, size))
        length = length << 8 | static_cast<unsigned char>(byte);
    return length;
}

}  // namespace

std::size_t passableBytes(ClientStream& stream, std::string_view bytes) {
    std::size_t passed = stream.upgraded ? 0 : takeRequest(stream, bytes);
    while (passed < bytes.size()) {
        if (stream.payloadLeft > 0) {
            const std::size_t payload = std::min<std::uint64_t>(stream.payloadLeft, bytes.size() - passed);
            stream.payloadLeft -= payload;
            passed += payload;
            continue;
        }
        stream.header += bytes[passed];
        const auto second = static_cast<unsigned char>(stream.header.size() >= 2 ? stream.header[1] : 0);
        // Its first byte has passed, here or in the bytes before: the library waits for the rest, which never comes.
        if (stream.header.size() == 2 && (second & kMaskBit) == 0)
            return passed == 0 ? 0 : passed - 1;
        ++passed;
        if (stream.header.size() == 2 + extendedLengthSize(second & kShortLength) + kMaskKeySize) {
            stream.payloadLeft = lengthOf(stream.header);
            stream.header.clear();
        }
    }
    return passed;
}

}  // namespace qor::wsdata
