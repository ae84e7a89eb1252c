// Sockets on POSIX.
#include "os/socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/posix/call.hpp"

namespace qor::os {
namespace {

Result switchOn(const Socket& socket, int level, int option) {
    const int on = 1;
    return resultOf(::setsockopt(descriptorOf(socket.handle), level, option, &on, sizeof on));
}

// For bind and connect.
template <class Call>
int callWithAddress(Call call, const Socket& socket, Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return retried(
        [&] { return call(descriptorOf(socket.handle), reinterpret_cast<sockaddr*>(&address), sizeof address); });
}

}  // namespace

void releaseSocket(NativeHandle socket) {
    ::close(static_cast<int>(socket));
}

ResultOf<Socket> openSocket(Protocol protocol, Endpoint local) {
    const int type = protocol == Protocol::Udp ? SOCK_DGRAM : SOCK_STREAM;
    Socket socket{Handle<releaseSocket>(::socket(AF_INET, type | SOCK_CLOEXEC, 0))};
    if (!socket.handle.isOpen())
        return {lastFailure()};
    // With UDP this option would let two sockets share a port.
    if (protocol == Protocol::Tcp)
        switchOn(socket, SOL_SOCKET, SO_REUSEADDR);
    if (callWithAddress(::bind, socket, local) == -1)
        return {lastFailure()};
    return {kDone, std::move(socket)};
}

Result makeNonBlocking(const Socket& socket) {
    return resultOf(::fcntl(descriptorOf(socket.handle), F_SETFL, O_NONBLOCK));
}

Result sendWithoutDelay(const Socket& socket) {
    return switchOn(socket, IPPROTO_TCP, TCP_NODELAY);
}

Result limitBuffers(const Socket& socket, int bytes) {
    for (const int option : {SO_SNDBUF, SO_RCVBUF}) {
        if (::setsockopt(descriptorOf(socket.handle), SOL_SOCKET, option, &bytes, sizeof bytes) == -1)
            return lastFailure();
    }
    return kDone;
}

Result listen(const Socket& socket, int backlog) {
    return resultOf(::listen(descriptorOf(socket.handle), backlog));
}

Result connect(Socket& socket, Endpoint remote) {
    socket.hasAskedToConnect = true;
    return callWithAddress(::connect, socket, remote) == -1 ? lastFailureOrWouldBlock() : kDone;
}

ResultOf<Socket> accept(const Socket& listener, Endpoint& peer) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    Handle<releaseSocket> handle(retried([&] {
        return ::accept4(descriptorOf(listener.handle), reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    }));
    if (!handle.isOpen())
        return {lastFailureOrWouldBlock()};
    peer = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
    return {kDone, {std::move(handle)}};
}

ResultOf<std::array<Socket, 2>> connectedPair() {
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) == -1)
        return {lastFailure()};
    return {kDone, {Socket{Handle<releaseSocket>(ends[0])}, Socket{Handle<releaseSocket>(ends[1])}}};
}

ResultOf<std::array<Socket, 2>> connectedPair(int bufferLimit) {
    ResultOf<std::array<Socket, 2>> pair = connectedPair();
    for (const Socket& end : pair.value) {
        if (!pair.result.done())
            break;
        pair.result = limitBuffers(end, bufferLimit);
    }
    return pair;
}

ResultOf<std::size_t> receive(const Socket& socket, std::span<char> buffer) {
    return transferred(retried([&] { return ::recv(descriptorOf(socket.handle), buffer.data(), buffer.size(), 0); }));
}

// Without the flag, a peer that has gone would end the host by SIGPIPE.
ResultOf<std::size_t> send(const Socket& socket, std::string_view bytes) {
    return transferred(
        retried([&] { return ::send(descriptorOf(socket.handle), bytes.data(), bytes.size(), MSG_NOSIGNAL); }));
}

}  // namespace qor::os
