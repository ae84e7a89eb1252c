// Any text is a client's message, and a block's name: no name ends the string that it stands in. As the bytes of a
// connection (behind a sound request, unless they begin with one of their own), the door judges them alike however they
// are cut into two reads. The messages that the library makes of what passes the door are those that a plain reading
// of RFC 6455 finds sound before the first fault, and the door closes with that fault's code.
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <vector>

#include "blocks/special/wsdata/clientStream.hpp"
#include "blocks/special/wsdata/frames.hpp"
#include "blocks/special/wsdata/handshake.hpp"
#include "blocks/special/wsdata/server.hpp"
#include "fuzz/input.hpp"

namespace qor::fuzz {
namespace {

// Checks the websocket code in three ways. The input is parsed as a message and written as a name;
// its bytes go through the door whole and in two reads; and they go over a real socket pair to the
// library's server. A separate, simpler frame reader says which messages must arrive and which
// close code the door must give. The receiver's list and the server are shared by all inputs, so
// each run must leave the server without its client.
constexpr std::string_view kSoundRequest =
    "GET / HTTP/1.1\r\nHost: fuzz\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

void checkTexts(std::string_view text) {
    const wsdata::Message message = wsdata::parseMessage(text);
    // The count is full exactly when the form is Complete, so neither can be trusted to differ
    // from the other.
    require((message.count == wsdata::kValueCount) == (message.form == wsdata::MessageForm::Complete));
    const std::string name = wsdata::frameNameOf(text);
    bool isEscaped = false;
    for (const unsigned char character : name) {
        // Control characters must be gone, and a quote may stand only behind a backslash that is
        // not itself escaped. In two backslashes and a quote, the second backslash clears the flag
        // and the quote fails.
        require(character >= ' ' && (character != '"' || isEscaped));
        isEscaped = character == '\\' && !isEscaped;
    }
    // A name that ended in a lone backslash would escape the quote that closes it in the frame.
    require(!isEscaped && wsdata::buildFrame(1, name, message.values).ends_with("]}"));
}

// Feeds one fresh stream with the bytes up to the cut, the rest and an empty read, and joins what
// passes. It stops at the first refusal, so the result holds what got through up to then.
wsdata::Passage passedInReads(std::string_view bytes, std::size_t cut) {
    wsdata::ClientStream stream;
    wsdata::Passage all;
    for (const std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut), std::string_view()}) {
        if (!all.refusal.empty())
            break;
        const wsdata::Passage passage = wsdata::passOn(stream, piece);
        all.toLibrary += passage.toLibrary;
        all.refusal = passage.refusal;
    }
    return all;
}

// The plain reading: code points and their shortest forms, not the ranges of bytes that the door follows. A text that
// is cut off within a character may still be the start of a sound one.
enum class Utf8 { Whole, Cut, Invalid };

// Keeps the lowest and highest code point that the bytes so far can still become. For a whole
// character both are equal; for a cut one the missing bytes are filled with zeros and with ones.
// E0 80 gives 0 to 3F, all below the least 800 for three bytes, so it is Invalid already. ED alone
// gives D000 to DFFF and is Cut, but ED A0 gives D800 to D83F, surrogates only, and is Invalid.
Utf8 classify(std::string_view text) {
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    constexpr std::uint32_t kMost[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        if (length == 0)
            return Utf8::Invalid;
        // The mask leaves the lead byte's payload bits: 1F for two bytes, 0F for three, 07 for
        // four.
        std::uint32_t low = length == 1 ? lead : lead & (0xFF >> (length + 1));
        std::uint32_t high = low;
        std::size_t have = 1;
        for (; have < length && at + have < text.size(); ++have) {
            const auto next = static_cast<unsigned char>(text[at + have]);
            if (next >> 6 != 2)
                return Utf8::Invalid;
            low = low << 6 | (next & 0x3F);
            high = high << 6 | (next & 0x3F);
        }
        for (std::size_t missing = have; missing < length; ++missing) {
            low <<= 6;
            high = high << 6 | 0x3F;
        }
        const std::uint32_t from = std::max(low, kLeast[length]);
        const std::uint32_t to = std::min(high, kMost[length]);
        if (from > to || (from >= 0xD800 && to <= 0xDFFF))
            return Utf8::Invalid;
        if (have < length)
            return Utf8::Cut;
        at += length;
    }
    return Utf8::Whole;
}

struct Reading {
    std::vector<std::string> messages;  // in full, before the first fault or close
    int closeCode = 0;                  // of the first fault in a frame that has come whole
    bool endsWithinFrame = false;
};

// Takes the listed codes and 3000 to 4999. Codes such as 1005 and 1006 fail, as they may not be
// sent in a frame.
bool isSendableCloseCode(int code) {
    constexpr int kDefined[] = {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014};
    return std::find(std::begin(kDefined), std::end(kDefined), code) != std::end(kDefined) ||
           (code >= 3000 && code < 5000);
}

// Reads frame after frame until the bytes run out, a fault is found or a close frame comes.
// Messages completed before that stay in the result.
Reading readAsTheProtocolSays(std::string_view bytes) {
    Reading reading;
    std::optional<std::string> message;
    bool isText = false;
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t left = bytes.size() - at;
        if (left < 2)
            return reading.endsWithinFrame = true, reading;
        const bool isFinal = byteAt(at) & 0x80;
        const int opcode = byteAt(at) & 0x0F;
        const bool isControl = opcode >= 8;
        const bool isMasked = byteAt(at + 1) & 0x80;
        const int shortLength = byteAt(at + 1) & 0x7F;
        const std::size_t lengthSize = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
        const std::size_t headSize = 2 + lengthSize + (isMasked ? 4 : 0);
        if (left < headSize)
            return reading.endsWithinFrame = true, reading;
        // An extended length is read high byte first: 01 00 behind a short length of 126 makes
        // 256.
        std::uint64_t length = lengthSize == 0 ? shortLength : 0;
        for (std::size_t k = 0; k < lengthSize; ++k)
            length = length << 8 | byteAt(at + 2 + k);
        const bool isKnown = opcode <= 2 || (opcode >= 8 && opcode <= 10);
        // A continuation needs an open message, and a new text or binary frame needs that none is
        // open. Control frames may come between the parts.
        const bool isInTurn = isControl || (opcode == 0) == message.has_value();
        // Its length takes no more than the first byte, like any length below 126.
        const bool isSoundControl = !isControl || (isFinal && shortLength <= 125 && (opcode != 8 || length != 1));
        // The head alone decides this, before the payload is awaited, so a faulty frame counts
        // even when its payload is cut off.
        if ((byteAt(at) & 0x70) != 0 || !isKnown || !isMasked || !isInTurn || !isSoundControl || (length >> 63) != 0)
            return reading.closeCode = 1002, reading;
        // Subtracting from what is left cannot wrap, since the head is known to fit; adding a huge
        // length to the position could.
        if (left - headSize < length)
            return reading.endsWithinFrame = true, reading;
        std::string payload(bytes.substr(at + headSize, length));
        for (std::size_t k = 0; k < payload.size(); ++k)
            payload[k] = static_cast<char>(payload[k] ^ bytes[at + 2 + lengthSize + k % 4]);
        at += headSize + length;
        if (opcode == 8) {
            // An empty close frame is sound and leaves the code 0. One with a payload holds two
            // bytes of code, then a reason that must be whole UTF-8.
            if (payload.size() >= 2 && !isSendableCloseCode(static_cast<unsigned char>(payload[0]) << 8 |
                                                            static_cast<unsigned char>(payload[1])))
                reading.closeCode = 1002;
            else if (payload.size() >= 2 && classify(payload.substr(2)) != Utf8::Whole)
                reading.closeCode = 1007;
            return reading;
        }
        if (isControl)
            continue;
        if (opcode != 0) {
            message.emplace();
            isText = opcode == 1;
        }
        *message += payload;
        // The joined message is judged after every part, as a character may be split between
        // frames. Cut is a fault only in the final part, Invalid in any.
        const Utf8 text = isText ? classify(*message) : Utf8::Whole;
        if (text == Utf8::Invalid || (isFinal && text == Utf8::Cut))
            return reading.closeCode = 1007, reading;
        if (isFinal) {
            reading.messages.push_back(std::move(*message));
            message.reset();
        }
    }
    return reading;
}

// The receiver gets nothing but the message, so its results are collected here, outside the
// functions.
std::vector<std::string> received;

void receive(std::string_view message) {
    received.emplace_back(message);
}

// Opened on first use and kept for all later inputs.
wsdata::Server& server() {
    static const wsdata::ServerHandle server = wsdata::openServer("127.0.0.1", 0, receive);
    require(server != nullptr);
    return *server;
}

// What reaches the receiver when a client sends these bytes, once nothing moves any more.
std::vector<std::string> throughTheLibrary(std::string_view bytes) {
    constexpr int kMostRounds = 5000;
    constexpr int kQuietRounds = 20;
    received.clear();
    std::vector<std::string> messages;
    {
        // One end plays the client; the server adopts the other. The client does not block, so one
        // thread can serve both in turn.
        auto [paired, ends] = os::connectedPair();
        require(paired.done() && os::makeNonBlocking(ends[0]).done());
        const os::Socket client = std::move(ends[0]);
        wsdata::adoptClient(server(), std::move(ends[1]));
        std::string left(bytes);
        int quiet = 0;
        for (int round = 0; round < kMostRounds && quiet < kQuietRounds; ++round) {
            const std::size_t before = received.size() + left.size();
            if (const auto [sent, count] = os::send(client, left); sent.done())
                left.erase(0, count);
            wsdata::serve(server());
            // The answers are not compared, but reading them keeps them from piling up and shows
            // that the server is still busy.
            std::array<char, 1 << 16> answer;
            const auto [got, count] = os::receive(client, answer);
            const bool hasMoved = received.size() + left.size() != before || (got.done() && count > 0);
            quiet = hasMoved ? 0 : quiet + 1;
        }
        // The loop must have ended by falling quiet, not by using up its rounds, or the messages
        // might be incomplete.
        require(quiet == kQuietRounds);
        messages = received;
    }
    // The connection ends, so that the next input finds the server as this one did.
    for (int round = 0; round < kQuietRounds; ++round)
        wsdata::serve(server());
    return messages;
}

}  // namespace
}  // namespace qor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qor;
    const std::string_view text = fuzz::textOf(data, size);
    fuzz::checkTexts(text);

    const std::string bytes = text.starts_with("GET ") ? std::string(text) : std::string(fuzz::kSoundRequest) += text;
    const wsdata::Passage whole = fuzz::passedInReads(bytes, bytes.size());
    // The cut is at most 255, and may fall at either end. A first byte of 81 hex cuts at 129,
    // within the 143 bytes of the sound request.
    const wsdata::Passage twoReads = fuzz::passedInReads(bytes, size > 0 ? data[0] % (bytes.size() + 1) : 0);
    fuzz::require(whole.toLibrary == twoReads.toLibrary && whole.refusal == twoReads.refusal);

    const wsdata::Handshake handshake = wsdata::judgeHandshake(bytes);
    const std::vector<std::string> messages = fuzz::throughTheLibrary(bytes);
    if (handshake.verdict != wsdata::HandshakeVerdict::Accepted) {
        const bool isWaiting = handshake.verdict == wsdata::HandshakeVerdict::Incomplete;
        // Without an accepted handshake nothing may reach the library. An incomplete request is
        // still waited for; another verdict must come with a refusal.
        fuzz::require(messages.empty() && whole.toLibrary.empty() && whole.refusal.empty() == isWaiting);
        return 0;
    }
    const fuzz::Reading reading = fuzz::readAsTheProtocolSays(std::string_view(bytes).substr(handshake.length));
    fuzz::require(messages == reading.messages);
    // An unmasked close frame with two bytes of payload, the code's high byte first: 1002 becomes
    // 03 EA.
    const std::string close = {'\x88', '\x02', static_cast<char>(reading.closeCode >> 8),
                               static_cast<char>(reading.closeCode & 0xFF)};
    // When the bytes end within a frame and no fault was found, the refusal is left unchecked: the
    // door may already have seen a fault in the unfinished part.
    if (reading.closeCode != 0)
        fuzz::require(whole.refusal == close);
    else if (!reading.endsWithinFrame)
        fuzz::require(whole.refusal.empty());
    return 0;
}
