// The door of a connection. Everything that a client sends is judged here by RFC 6455 before any of it goes on to the
// library, and the library gets only what this reader wrote from what it checked: a request of its own for a sound
// opening request (handshake.hpp), then each sound frame anew, masked with a zero key. So the two never differ on where
// the request ends or what a frame is. This header knows no library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "blocks/special/wsdata/utf8.hpp"

namespace qor::wsdata {

// What a refused client hears in the close frame (RFC 6455, 7.4.1).
enum class CloseCode : std::uint16_t { ProtocolError = 1002, InvalidText = 1007 };

enum class StreamPhase {
    Request,  // the opening request is coming
    Frames,
    Over,  // the client has closed, or has been refused: nothing more passes
};

enum class MessageKind { None, Text, Binary };

struct ClientStream {
    StreamPhase phase = StreamPhase::Request;
    std::string request;           // as far as it has come; once it has passed, what came behind it
    std::string header;            // of the coming frame, as far as it has come
    unsigned char frameStart = 0;  // the first byte of the frame that passes: its final bit and opcode
    std::uint64_t payloadLeft = 0;
    std::array<unsigned char, 4> maskKey{};
    std::uint64_t payloadAt = 0;              // counts the payload's bytes, which the key's bytes mask in turn
    std::string control;                      // the payload of a control frame, held until it is whole
    MessageKind message = MessageKind::None;  // the data message that goes on across frames
    Utf8Reader text;                          // of the text message so far
};

struct Passage {
    std::string toLibrary;
    std::string refusal;  // for the client, after which the connection ends; empty while it may go on
};

// Takes the bytes that follow those given before. The request passes alone: what came behind it waits for the next
// call, which should follow the library's answer, as a client too must wait for the answer (RFC 6455, 4.1) and the
// library would read such bytes amiss. What passes never completes a message that is not sound: the payload byte that
// would, or the frame's head where it has none, stays back with the refusal.
Passage passOn(ClientStream& stream, std::string_view bytes);

}  // namespace qor::wsdata
