// Following a client: its opening request, then each frame's head and payload.
#include "blocks/special/wsdata/clientStream.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "blocks/special/wsdata/handshake.hpp"

namespace qor::wsdata {
namespace {

constexpr unsigned char kFinalBit = 0x80;
constexpr unsigned char kReservedBits = 0x70;  // for extensions, of which none is agreed
constexpr unsigned char kOpcodeBits = 0x0F;
constexpr unsigned char kControlBit = 0x08;
constexpr unsigned char kMaskBit = 0x80;
constexpr unsigned char kShortLength = 0x7F;
constexpr unsigned char kLength16 = 126;  // the length follows in 2 bytes
constexpr unsigned char kLength64 = 127;  // in 8
constexpr std::size_t kMaskKeySize = 4;
constexpr std::uint64_t kLongestControl = 125;
constexpr std::uint64_t kLongest16 = 0xFFFF;

enum class Opcode : unsigned char { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

constexpr Opcode opcodeOf(unsigned char frameStart) {
    return static_cast<Opcode>(frameStart & kOpcodeBits);
}

constexpr bool isKnown(Opcode opcode) {
    return opcode <= Opcode::Binary || (opcode >= Opcode::Close && opcode <= Opcode::Pong);
}

constexpr bool isControl(unsigned char frameStart) {
    return (frameStart & kControlBit) != 0;
}

constexpr bool isFinal(unsigned char frameStart) {
    return (frameStart & kFinalBit) != 0;
}

unsigned char byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

std::size_t extendedLengthSize(unsigned char shortLength) {
    if (shortLength == kLength16)
        return 2;
    return shortLength == kLength64 ? 8 : 0;
}

// The whole head's size, once its second byte has come.
std::size_t headSize(std::string_view header) {
    return 2 + extendedLengthSize(byteAt(header, 1) & kShortLength) + kMaskKeySize;
}

// Big-endian, as the protocol sends it.
std::uint64_t lengthOf(std::string_view header) {
    const unsigned char shortLength = byteAt(header, 1) & kShortLength;
    std::uint64_t length = 0;
    for (const char byte : header.substr(2, extendedLengthSize(shortLength)))
        length = length << 8 | static_cast<unsigned char>(byte);
    return extendedLengthSize(shortLength) == 0 ? shortLength : length;
}

// What the head's last byte shows of a fault.
bool isHeadSoundSoFar(const ClientStream& stream) {
    const std::string_view header = stream.header;
    const unsigned char first = byteAt(header, 0);
    const Opcode opcode = opcodeOf(first);
    if (header.size() == 1) {
        if ((first & kReservedBits) != 0 || !isKnown(opcode))
            return false;
        if (isControl(first))
            return isFinal(first);  // a control frame is never cut into fragments
        // A continuation goes on with a message, and a new data frame waits until the message has ended.
        return (opcode == Opcode::Continuation) == (stream.message != MessageKind::None);
    }
    if (header.size() == 2) {
        const unsigned char second = byteAt(header, 1);
        const unsigned char shortLength = second & kShortLength;
        if ((second & kMaskBit) == 0)
            return false;
        // The code of a close frame takes two bytes, so a payload of one cannot be.
        return !isControl(first) || (shortLength <= kLongestControl && (opcode != Opcode::Close || shortLength != 1));
    }
    constexpr std::size_t kLength64End = 2 + 8;
    constexpr std::uint64_t kHighestBit = std::uint64_t{1} << 63;
    return header.size() != kLength64End || extendedLengthSize(byteAt(header, 1) & kShortLength) != 8 ||
           (lengthOf(header) & kHighestBit) == 0;
}

void writeHead(std::string& bytes, unsigned char frameStart, std::uint64_t length) {
    bytes += static_cast<char>(frameStart);
    if (length < kLength16) {
        bytes += static_cast<char>(kMaskBit | length);
    } else {
        const bool isShort = length <= kLongest16;
        bytes += static_cast<char>(kMaskBit | (isShort ? kLength16 : kLength64));
        for (int shift = isShort ? 8 : 56; shift >= 0; shift -= 8)
            bytes += static_cast<char>(length >> shift);
    }
    bytes.append(kMaskKeySize, '\0');  // leaves the payload as it is
}

std::string closeFrame(CloseCode code) {
    const auto status = static_cast<std::uint16_t>(code);
    return {static_cast<char>(kFinalBit | static_cast<unsigned char>(Opcode::Close)), 2, static_cast<char>(status >> 8),
            static_cast<char>(status & 0xFF)};
}

void refuse(ClientStream& stream, Passage& passage, CloseCode code) {
    passage.refusal = closeFrame(code);
    stream.phase = StreamPhase::Over;
}

// Those that RFC 6455 (7.4) and its registry let an endpoint send, and the ranges of libraries and applications.
constexpr bool isSendableCloseCode(unsigned code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

std::optional<CloseCode> faultOfClose(std::string_view payload) {
    if (payload.empty())
        return std::nullopt;
    if (!isSendableCloseCode(byteAt(payload, 0) << 8 | byteAt(payload, 1)))
        return CloseCode::ProtocolError;
    if (!isUtf8(payload.substr(2)))
        return CloseCode::InvalidText;
    return std::nullopt;
}

void endControlFrame(ClientStream& stream, Passage& passage) {
    const bool isClose = opcodeOf(stream.frameStart) == Opcode::Close;
    if (const std::optional<CloseCode> fault = isClose ? faultOfClose(stream.control) : std::nullopt) {
        refuse(stream, passage, *fault);
        return;
    }
    writeHead(passage.toLibrary, stream.frameStart, stream.control.size());
    passage.toLibrary += stream.control;
    if (isClose)
        stream.phase = StreamPhase::Over;  // the client sends nothing after its close
}

void endFrame(ClientStream& stream, Passage& passage) {
    if (isControl(stream.frameStart)) {
        endControlFrame(stream, passage);
    } else if (isFinal(stream.frameStart)) {
        stream.message = MessageKind::None;
        stream.text = {};
    }
}

// A text that stops within a character is not sound.
bool endsText(const ClientStream& stream) {
    return stream.message == MessageKind::Text && isFinal(stream.frameStart) && !isBetweenCharacters(stream.text);
}

void startFrame(ClientStream& stream, Passage& passage) {
    const std::string_view header = stream.header;
    stream.frameStart = byteAt(header, 0);
    stream.payloadLeft = lengthOf(header);
    std::copy_n(header.end() - kMaskKeySize, kMaskKeySize, stream.maskKey.begin());
    stream.payloadAt = 0;
    stream.header.clear();
    if (isControl(stream.frameStart)) {
        stream.control.clear();
    } else {
        if (const Opcode opcode = opcodeOf(stream.frameStart); opcode != Opcode::Continuation)
            stream.message = opcode == Opcode::Text ? MessageKind::Text : MessageKind::Binary;
        if (stream.payloadLeft == 0 && endsText(stream)) {
            refuse(stream, passage, CloseCode::InvalidText);
            return;
        }
        writeHead(passage.toLibrary, stream.frameStart, stream.payloadLeft);
    }
    if (stream.payloadLeft == 0)
        endFrame(stream, passage);
}

void takeHeadByte(ClientStream& stream, char byte, Passage& passage) {
    stream.header += byte;
    if (!isHeadSoundSoFar(stream))
        refuse(stream, passage, CloseCode::ProtocolError);
    else if (stream.header.size() >= 2 && stream.header.size() == headSize(stream.header))
        startFrame(stream, passage);
}

// The bytes of the payload that it takes of these.
std::size_t takePayload(ClientStream& stream, std::string_view bytes, Passage& passage) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(stream.payloadLeft, bytes.size()));
    std::string& destination = isControl(stream.frameStart) ? stream.control : passage.toLibrary;
    for (std::size_t at = 0; at < count; ++at) {
        const auto byte =
            static_cast<unsigned char>(byteAt(bytes, at) ^ stream.maskKey[stream.payloadAt % kMaskKeySize]);
        ++stream.payloadAt;
        --stream.payloadLeft;
        const bool isText = stream.message == MessageKind::Text && !isControl(stream.frameStart);
        if (isText &&
            (readUtf8(stream.text, byte) == Utf8Step::Invalid || (stream.payloadLeft == 0 && endsText(stream)))) {
            refuse(stream, passage, CloseCode::InvalidText);
            return at + 1;
        }
        destination += static_cast<char>(byte);
    }
    if (stream.payloadLeft == 0)
        endFrame(stream, passage);
    return count;
}

void takeRequest(ClientStream& stream, std::string_view bytes, Passage& passage) {
    stream.request += bytes;
    const Handshake handshake = judgeHandshake(stream.request);
    if (handshake.verdict == HandshakeVerdict::Incomplete)
        return;
    if (handshake.verdict != HandshakeVerdict::Accepted) {
        passage.refusal = refusalOf(handshake.verdict);
        stream.phase = StreamPhase::Over;
        stream.request = {};
        return;
    }
    passage.toLibrary = handshake.forLibrary;
    stream.phase = StreamPhase::Frames;
    stream.request.erase(0, handshake.length);
}

void takeFrames(ClientStream& stream, std::string_view bytes, Passage& passage) {
    while (!bytes.empty() && stream.phase == StreamPhase::Frames) {
        if (stream.payloadLeft > 0) {
            bytes.remove_prefix(takePayload(stream, bytes, passage));
        } else {
            takeHeadByte(stream, bytes.front(), passage);
            bytes.remove_prefix(1);
        }
    }
}

}  // namespace

Passage passOn(ClientStream& stream, std::string_view bytes) {
    Passage passage;
    if (stream.phase == StreamPhase::Request) {
        takeRequest(stream, bytes, passage);
        return passage;
    }
    const std::string held = std::exchange(stream.request, {});
    takeFrames(stream, held, passage);
    takeFrames(stream, bytes, passage);
    return passage;
}

}  // namespace qor::wsdata
