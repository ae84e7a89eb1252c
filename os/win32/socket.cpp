// Sockets on Windows. Windows Sockets counts its users, so each socket starts it and each release stops it.
#include "os/socket.hpp"

#include <winsock2.h>

#include <optional>

namespace qor::os {
namespace {

constexpr WORD kVersion = MAKEWORD(1, 1);

SOCKET nativeOf(const Socket& socket) {
    return static_cast<SOCKET>(socket.handle.native());
}

Result lastSocketFailure() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? kWouldBlock : failure(error);
}

Result socketResult(int answer) {
    return answer == SOCKET_ERROR ? lastSocketFailure() : kDone;
}

template <class Create>
ResultOf<Socket> newSocket(Create create) {
    WSADATA data;
    if (const int error = WSAStartup(kVersion, &data))
        return {failure(error)};
    const SOCKET native = create();
    if (native != INVALID_SOCKET)
        return {kDone, {Handle<releaseSocket>(static_cast<NativeHandle>(native))}};
    const Result result = lastSocketFailure();
    WSACleanup();
    return {result};
}

Result switchOn(const Socket& socket, int level, int option) {
    const BOOL on = TRUE;
    return socketResult(setsockopt(nativeOf(socket), level, option, reinterpret_cast<const char*>(&on), sizeof on));
}

// For bind and connect.
template <class Call>
Result callWithAddress(Call call, const Socket& socket, Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return socketResult(call(nativeOf(socket), reinterpret_cast<sockaddr*>(&address), sizeof address));
}

bool connectHasFailed(const Socket& socket) {
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(nativeOf(socket), &failed);
    timeval noWait{};
    return select(0, nullptr, nullptr, &failed, &noWait) != 0;
}

// Windows calls a connection in progress "not connected", like one that has failed.
ResultOf<std::size_t> transferred(const Socket& socket, int count) {
    if (count != SOCKET_ERROR)
        return {kDone, static_cast<std::size_t>(count)};
    const Result result = lastSocketFailure();
    const bool isConnecting = result.error == WSAENOTCONN && socket.hasAskedToConnect && !connectHasFailed(socket);
    return {isConnecting ? kWouldBlock : result};
}

}  // namespace

void releaseSocket(NativeHandle socket) {
    closesocket(static_cast<SOCKET>(socket));
    WSACleanup();
}

ResultOf<Socket> openSocket(Protocol protocol, Endpoint local) {
    const int type = protocol == Protocol::Udp ? SOCK_DGRAM : SOCK_STREAM;
    ResultOf<Socket> opened = newSocket([&] { return ::socket(AF_INET, type, 0); });
    if (!opened.result.done())
        return opened;
    if (const Result bound = callWithAddress(::bind, opened.value, local); !bound.done())
        return {bound};
    // Only now: set before, the option would let this socket take a port that is in use.
    switchOn(opened.value, SOL_SOCKET, SO_REUSEADDR);
    return opened;
}

Result makeNonBlocking(const Socket& socket) {
    u_long on = 1;
    return socketResult(ioctlsocket(nativeOf(socket), FIONBIO, &on));
}

Result sendWithoutDelay(const Socket& socket) {
    return switchOn(socket, IPPROTO_TCP, TCP_NODELAY);
}

Result limitBuffers(const Socket& socket, int bytes) {
    for (const int option : {SO_SNDBUF, SO_RCVBUF}) {
        const Result set = socketResult(
            setsockopt(nativeOf(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&bytes), sizeof bytes));
        if (!set.done())
            return set;
    }
    return kDone;
}

Result listen(const Socket& socket, int backlog) {
    return socketResult(::listen(nativeOf(socket), backlog));
}

Result connect(Socket& socket, Endpoint remote) {
    socket.hasAskedToConnect = true;
    return callWithAddress(::connect, socket, remote);
}

ResultOf<Socket> accept(const Socket& listener, Endpoint& peer) {
    sockaddr_in address{};
    int size = sizeof address;
    ResultOf<Socket> accepted =
        newSocket([&] { return ::accept(nativeOf(listener), reinterpret_cast<sockaddr*>(&address), &size); });
    peer = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
    return accepted;
}

namespace {

// Windows has no socket pair: a connection on the loopback takes its place. Its buffers are limited before it is
// made, as the ends agree on their windows and segments when they connect: a receive buffer made smaller afterwards
// offers a window below the segment that the sender has been allowed, and the sender then waits for its window
// probes, whose pause has grown to many seconds while the reader was slow.
ResultOf<std::array<Socket, 2>> loopbackPair(std::optional<int> bufferLimit) {
    constexpr Endpoint kLoopback{0x7F000001, 0};
    ResultOf<Socket> listener = openSocket(Protocol::Tcp, kLoopback);
    if (!listener.result.done())
        return {listener.result};
    sockaddr_in address{};
    int size = sizeof address;
    if (const Result named =
            socketResult(::getsockname(nativeOf(listener.value), reinterpret_cast<sockaddr*>(&address), &size));
        !named.done())
        return {named};
    ResultOf<Socket> connecting = newSocket([] { return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); });
    if (!connecting.result.done())
        return {connecting.result};
    // The accepted end takes the listener's buffers.
    for (const Socket* end : {&listener.value, &connecting.value}) {
        if (const Result limited = bufferLimit ? limitBuffers(*end, *bufferLimit) : kDone; !limited.done())
            return {limited};
    }
    if (const Result listening = listen(listener.value, 1); !listening.done())
        return {listening};
    if (const Result connected = connect(connecting.value, {kLoopback.address, ntohs(address.sin_port)});
        !connected.done())
        return {connected};
    Endpoint peer;
    ResultOf<Socket> accepted = accept(listener.value, peer);
    if (!accepted.result.done())
        return {accepted.result};
    return {kDone, {std::move(connecting.value), std::move(accepted.value)}};
}

}  // namespace

ResultOf<std::array<Socket, 2>> connectedPair() {
    return loopbackPair(std::nullopt);
}

ResultOf<std::array<Socket, 2>> connectedPair(int bufferLimit) {
    return loopbackPair(bufferLimit);
}

ResultOf<std::size_t> receive(const Socket& socket, std::span<char> buffer) {
    return transferred(socket, ::recv(nativeOf(socket), buffer.data(), static_cast<int>(buffer.size()), 0));
}

ResultOf<std::size_t> send(const Socket& socket, std::string_view bytes) {
    return transferred(socket, ::send(nativeOf(socket), bytes.data(), static_cast<int>(bytes.size()), 0));
}

}  // namespace qor::os
