// What a client sends, followed frame by frame as it passes to the library, which would take a frame that the client
// did not mask. A server must close the connection on such a frame (RFC 6455, 5.1). This header knows no library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::wsdata {

struct ClientStream {
    bool upgraded = false;          // the opening request has passed, and frames follow
    std::string requestEnd;         // the last bytes of the request so far, to find its blank line across reads
    std::string header;             // of the frame that is coming, as far as it has come
    std::uint64_t payloadLeft = 0;  // of the frame that is passing
};

// How many of these bytes, which follow those given before, may pass: all of them, or those before the first frame
// that is not masked. After such a frame nothing more may pass.
std::size_t passableBytes(ClientStream& stream, std::string_view bytes);

}  // namespace qor::wsdata
