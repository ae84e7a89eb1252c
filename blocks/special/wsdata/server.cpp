// The websocket server, on libwebsockets. The server listens itself and hands each connection to the library through
// a socket pair. On the way every byte that a client sends passes the door (clientStream.hpp), which judges it by
// RFC 6455 and writes for the library what it found sound; the library would take much that the protocol forbids.
#include "blocks/special/wsdata/server.hpp"

#include <libwebsockets.h>

#include <array>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <thread>
#include <utility>

#include "blocks/special/wsdata/clientStream.hpp"
#include "blocks/special/wsdata/handshake.hpp"
#include "os/socket.hpp"
#include "simulink/h/message.hpp"

namespace qor::wsdata {
namespace {

constexpr std::size_t kLongestBacklog = std::size_t{1} << 20;  // bytes that may wait for one client
constexpr std::size_t kBufferSize = 16384;                     // what the library reads or writes in one go
constexpr int kListenBacklog = 16;

// A round takes one buffer from each client. The bound keeps a client that never stops sending from stalling the step.
constexpr int kMostRounds = 8;

constexpr int kDoNotWait = -1;  // lws_service sleeps for any other time-out, 0 included
constexpr int kKeepOpen = 0;
constexpr int kHangUp = -1;

struct Client {
    std::deque<std::string> frames;  // each behind LWS_PRE bytes for the library's header
    std::size_t backlog = 0;         // bytes in these frames
    std::string message;             // the pieces that have come so far
};

// One connection: the client's socket, and our end of the pair whose other end the library serves.
struct Link {
    os::Socket client;
    os::Socket library;
    ClientStream stream;
    std::string toLibrary;      // taken from the client, not yet taken by the library
    std::string toClient;       // the other way
    std::string refusal;        // what the door has to tell the client before it leaves it
    bool awaitsAnswer = false;  // the library has the request that the door wrote, and has not answered yet
    bool clientLeft = false;
    bool libraryLeft = false;
};

}  // namespace

struct Server {
    Receiver receiver = nullptr;
    std::array<lws_protocols, 2> protocols{};  // ours, and an empty one that ends the list
    lws_context* context = nullptr;
    lws_vhost* vhost = nullptr;
    os::Socket listener;
    std::list<Link> links;
    std::map<lws*, Client> clients;
    bool hasProgressed = false;  // in this round, so that another may find more to do
};

namespace {

void collect(const Server& server, lws* connection, Client& client, std::string_view piece) {
    client.message += piece.substr(0, kLongestMessage + 1 - client.message.size());
    if (lws_is_final_fragment(connection) && lws_remaining_packet_payload(connection) == 0) {
        server.receiver(client.message);
        client.message.clear();
    }
}

int sendFrames(lws* connection, Client& client) {
    while (!client.frames.empty()) {
        std::string& frame = client.frames.front();
        const std::size_t length = frame.size() - LWS_PRE;
        const int sent =
            lws_write(connection, reinterpret_cast<unsigned char*>(frame.data()) + LWS_PRE, length, LWS_WRITE_TEXT);
        if (sent < 0) {
            blkPrintf("WSDATA: send return %i\n", sent);
            return kHangUp;
        }
        client.backlog -= length;
        client.frames.pop_front();
        if (!client.frames.empty() && lws_send_pipe_choked(connection)) {
            lws_callback_on_writable(connection);
            break;
        }
    }
    return kKeepOpen;
}

Server& serverOf(lws* connection) {
    return *static_cast<Server*>(lws_context_user(lws_get_context(connection)));
}

int wsdataCallback(lws* connection, lws_callback_reasons reason, void* /*session*/, void* data, std::size_t length) {
    switch (reason) {
    case LWS_CALLBACK_HTTP: return kHangUp;  // there are no pages here
    case LWS_CALLBACK_ESTABLISHED:
        blkPrintf("WSDATA: client connected\n");
        serverOf(connection).clients.try_emplace(connection);
        return kKeepOpen;
    case LWS_CALLBACK_CLOSED:
        blkPrintf("WSDATA: client close\n");
        serverOf(connection).clients.erase(connection);
        return kKeepOpen;
    case LWS_CALLBACK_RECEIVE: {
        Server& server = serverOf(connection);
        server.hasProgressed = true;
        collect(server, connection, server.clients[connection], {static_cast<const char*>(data), length});
        return kKeepOpen;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: return sendFrames(connection, serverOf(connection).clients[connection]);
    default: return kKeepOpen;
    }
}

// The links

void acceptClients(Server& server) {
    for (;;) {
        os::Endpoint peer;
        auto [accepted, client] = os::accept(server.listener, peer);
        if (!accepted.done())
            return;
        adoptClient(server, std::move(client));
    }
}

// Sends what it can; the rest stays. False when the peer has gone.
bool sendPart(const os::Socket& socket, std::string& bytes) {
    if (bytes.empty())
        return true;
    const auto [sent, count] = os::send(socket, bytes);
    if (sent.done())
        bytes.erase(0, count);
    return !sent.failed();
}

// Takes a buffer from the socket, unless bytes from it still wait. False when the peer has gone.
bool receivePart(const os::Socket& socket, std::string& bytes) {
    if (!bytes.empty())
        return true;
    bytes.resize(kBufferSize);
    const auto [received, count] = os::receive(socket, bytes);
    bytes.resize(received.done() ? count : 0);
    return received.wouldBlock() || (received.done() && count > 0);
}

// What the client sends passes the door. The library answers what passed before a refusal, then the client hears why
// it is left, and the library finds its end closed.
void forwardFromClient(Server& server, Link& link) {
    if (link.clientLeft || !link.refusal.empty() || !link.toLibrary.empty() || link.awaitsAnswer)
        return;
    std::string bytes;
    link.clientLeft = !receivePart(link.client, bytes);
    const bool wasRequest = link.stream.phase == StreamPhase::Request;
    Passage passage = passOn(link.stream, bytes);
    link.awaitsAnswer = link.awaitsAnswer || (wasRequest && !passage.toLibrary.empty());
    link.toLibrary = std::move(passage.toLibrary);
    link.refusal = std::move(passage.refusal);
    server.hasProgressed = server.hasProgressed || !bytes.empty();
}

void forwardToLibrary(Link& link) {
    link.libraryLeft = link.libraryLeft || !sendPart(link.library, link.toLibrary);
    if (link.clientLeft && link.toLibrary.empty())
        link.library = {};  // the library sees the end of the connection
}

// For a client that has gone, what waits for it is dropped.
void forwardToClient(Server& server, Link& link) {
    if (link.clientLeft) {
        link.toClient.clear();
        return;
    }
    if (!link.libraryLeft && link.library.handle.isOpen()) {
        const std::size_t waiting = link.toClient.size();
        link.libraryLeft = !receivePart(link.library, link.toClient);
        server.hasProgressed = server.hasProgressed || link.toClient.size() != waiting;
        // The library writes its answer to the request at once, and before anything else.
        link.awaitsAnswer = link.awaitsAnswer && link.toClient.empty();
    }
    link.clientLeft = !sendPart(link.client, link.toClient);
}

// Once the library has taken and answered all that passed.
void leaveIfRefused(Link& link) {
    const bool isAnswered = !link.awaitsAnswer || link.libraryLeft;
    if (link.refusal.empty() || link.clientLeft || !link.toLibrary.empty() || !link.toClient.empty() || !isAnswered)
        return;
    sendPart(link.client, link.refusal);
    link.clientLeft = true;
    link.library = {};
}

bool isOver(const Link& link) {
    const bool libraryDone = link.libraryLeft || !link.library.handle.isOpen();
    return link.clientLeft && libraryDone && link.toClient.empty();
}

void forwardAll(Server& server) {
    for (Link& link : server.links) {
        forwardFromClient(server, link);
        forwardToLibrary(link);
    }
}

void returnAll(Server& server) {
    for (Link& link : server.links) {
        forwardToClient(server, link);
        if (link.libraryLeft && link.toClient.empty())
            link.clientLeft = true;  // the library has let the client go, and it has all that was said
        leaveIfRefused(link);
    }
    server.links.remove_if(isOver);
}

// Counts a frame that the library has taken but not yet written in full as one byte, and so what the links hold.
std::size_t totalBacklog(const Server& server) {
    std::size_t total = 0;
    for (const auto& [connection, client] : server.clients)
        total += client.backlog + (lws_partial_buffered(connection) ? 1 : 0);
    for (const Link& link : server.links)
        total += link.toClient.size();
    return total;
}

// Repeats the round while something is pending and moves, for a moment at most.
template <class Round, class Pending>
void repeatWhile(Round round, Pending pending) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kLongestSilence = 1s;
    constexpr auto kLongestDrain = 10s;

    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start;
    std::size_t left = pending();
    // A round that moved something is followed at once, so that a slow clock or a loaded machine costs no client what
    // waits for it; only a round that moved nothing waits a little for the peers.
    while (left > 0 && Clock::now() < std::min(lastProgress + kLongestSilence, start + kLongestDrain)) {
        round();
        if (std::exchange(left, pending()) != left)
            lastProgress = Clock::now();
        else
            std::this_thread::sleep_for(1ms);
    }
}

void drain(Server& server) {
    repeatWhile([&] { serve(server); }, [&] { return totalBacklog(server); });
}

// What the library wrote last still lies in the pairs: it goes on to the clients that still read, each of which counts
// until it has all.
void flushLinks(Server& server) {
    repeatWhile([&] { returnAll(server); }, [&] { return server.links.size(); });
}

// An interface's name or an IPv4 address; empty for all.
bool addressOf(const std::string& device, os::Endpoint& endpoint) {
    if (device.empty())
        return true;
    sockaddr_in address{};
    if (lws_interface_to_sa(0, device.c_str(), &address, sizeof address) != LWS_ITOSA_USABLE)
        return false;
    endpoint.address = ntohl(address.sin_addr.s_addr);
    return true;
}

bool listenAt(Server& server, const std::string& device, int port) {
    os::Endpoint endpoint{.port = static_cast<std::uint16_t>(port)};
    if (!addressOf(device, endpoint))
        return false;
    auto [opened, listener] = os::openSocket(os::Protocol::Tcp, endpoint);
    if (!opened.done() || !os::listen(listener, kListenBacklog).done() || !os::makeNonBlocking(listener).done())
        return false;
    server.listener = std::move(listener);
    return true;
}

}  // namespace

void adoptClient(Server& server, os::Socket client) {
    // The system must not hold so much in the pair that the library never finds a slow client choked.
    auto [paired, ends] = os::connectedPair(kBufferSize);
    if (!paired.done() || !os::makeNonBlocking(client).done() || !os::makeNonBlocking(ends[0]).done())
        return;
    // Where the pair is made of TCP, what the door passes in small pieces must not wait for the peer's answer.
    for (const os::Socket& end : ends)
        os::sendWithoutDelay(end);
    // The library closes its end when it is done with the connection, also when it refuses it here.
    if (lws_adopt_socket_vhost(server.vhost, static_cast<lws_sockfd_type>(ends[1].handle.detach())) == nullptr)
        return;
    Link& link = server.links.emplace_back();
    link.client = std::move(client);
    link.library = std::move(ends[0]);
    server.hasProgressed = true;
}

void ServerCloser::operator()(Server* server) const {
    const std::unique_ptr<Server> owned(server);
    if (server->context == nullptr)
        return;
    drain(*server);
    lws_context_destroy(server->context);
    flushLinks(*server);
}

ServerHandle openServer(const std::string& device, int port, Receiver receiver) {
    ServerHandle server(new Server);
    server->receiver = receiver;
    lws_protocols& protocol = server->protocols.front();
    protocol.name = kProtocolName.data();  // a literal, so its end is marked
    protocol.callback = wsdataCallback;
    protocol.rx_buffer_size = kBufferSize;

    lws_context_creation_info settings{};
    settings.protocols = server->protocols.data();
    settings.user = server.get();
    settings.gid = -1;
    settings.uid = -1;
    settings.pt_serv_buf_size = kBufferSize;
    settings.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_DISABLE_IPV6;
    settings.port = CONTEXT_PORT_NO_LISTEN;

    lws_set_log_level(0, nullptr);
    server->context = lws_create_context(&settings);
    if (server->context == nullptr)
        return nullptr;
    server->vhost = lws_create_vhost(server->context, &settings);
    // After the context, which has made the system's sockets ready for the name of the device.
    if (server->vhost == nullptr || !listenAt(*server, device, port))
        return nullptr;
    return server;
}

bool hasClients(const Server& server) {
    return !server.clients.empty();
}

void broadcast(Server& server, std::string_view frame) {
    for (auto& [connection, client] : server.clients) {
        if (client.backlog >= kLongestBacklog)
            continue;
        client.frames.emplace_back(LWS_PRE + frame.size(), '\0').replace(LWS_PRE, frame.size(), frame);
        client.backlog += frame.size();
        lws_callback_on_writable(connection);
    }
}

void serve(Server& server) {
    for (int round = 0; round < kMostRounds; ++round) {
        server.hasProgressed = false;
        acceptClients(server);
        forwardAll(server);
        lws_service(server.context, kDoNotWait);
        returnAll(server);
        if (!server.hasProgressed)
            break;
    }
}

}  // namespace qor::wsdata
