// A client's opening request, judged by RFC 6455 (4.2.1) before the library sees anything of it. The library gets a
// request written here from what was checked, never the client's own. Knows no library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::wsdata {

constexpr std::string_view kProtocolName = "text-stream";

// Of the request's head; a longer one is refused.
constexpr std::size_t kLongestRequest = 16384;

enum class HandshakeVerdict {
    Incomplete,  // the blank line that ends the head has not come yet
    Accepted,
    BadRequest,          // 400
    VersionUnsupported,  // 426, naming the version served
};

struct Handshake {
    HandshakeVerdict verdict = HandshakeVerdict::Incomplete;
    std::size_t length = 0;  // of the head, its blank line included; frames follow it
    std::string forLibrary;  // the request that the library gets for an accepted one
};

// `bytes` are all that the client has sent so far. A line may end with CR LF or with LF alone.
Handshake judgeHandshake(std::string_view bytes);

// The answer that the client gets for a request that is refused.
std::string_view refusalOf(HandshakeVerdict verdict);

}  // namespace qor::wsdata
