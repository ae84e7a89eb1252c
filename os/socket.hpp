// IPv4 sockets. After makeNonBlocking no call waits: it answers "would block" instead.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/handle.hpp"
#include "os/result.hpp"

namespace qor::os {

void releaseSocket(NativeHandle socket);

enum class Protocol { Udp, Tcp };

struct Socket {
    Handle<releaseSocket> handle;
    bool hasAskedToConnect = false;
};

// Numbers in the host's byte order: 127.0.0.1 is 0x7F000001.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Creates a socket and binds it; 0 is any address or port. A server can be started again at once on its port.
ResultOf<Socket> openSocket(Protocol protocol, Endpoint local);

Result makeNonBlocking(const Socket& socket);
Result sendWithoutDelay(const Socket& socket);
// What the system holds of a connection in each direction, in bytes: less than it would choose itself.
Result limitBuffers(const Socket& socket, int bytes);
Result listen(const Socket& socket, int backlog);

// Would block while the connection is being made, and until then so do receive and send.
Result connect(Socket& socket, Endpoint remote);

// The new socket blocks.
ResultOf<Socket> accept(const Socket& listener, Endpoint& peer);

// Two stream sockets connected to each other within this process. Both block. A pair with a buffer limit holds no
// more than that in each direction at each end (as limitBuffers), and the limit holds from the start.
ResultOf<std::array<Socket, 2>> connectedPair();
ResultOf<std::array<Socket, 2>> connectedPair(int bufferLimit);

// Both give the number of bytes moved. Receiving 0 over TCP means that the peer has closed the connection.
ResultOf<std::size_t> receive(const Socket& socket, std::span<char> buffer);
ResultOf<std::size_t> send(const Socket& socket, std::string_view bytes);

}  // namespace qor::os
