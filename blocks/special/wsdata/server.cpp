// The websocket server, on libwebsockets.
#include "blocks/special/wsdata/server.hpp"

#include <libwebsockets.h>

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <utility>

#include "simulink/h/message.hpp"

namespace qor::wsdata {
namespace {

constexpr std::size_t kLongestBacklog = std::size_t{1} << 20;  // bytes that may wait for one client
constexpr std::size_t kBufferSize = 16384;                     // what the library reads or writes in one go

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

}  // namespace

struct Server {
    Receiver receiver = nullptr;
    std::string device;                        // the library keeps a pointer to it
    std::array<lws_protocols, 2> protocols{};  // ours, and an empty one that ends the list
    lws_context* context = nullptr;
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
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED: serverOf(connection).hasProgressed = true; return kKeepOpen;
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

// Counts a frame that the library has taken but not yet written in full as one byte.
std::size_t totalBacklog(const Server& server) {
    std::size_t total = 0;
    for (const auto& [connection, client] : server.clients)
        total += client.backlog + (lws_partial_buffered(connection) ? 1 : 0);
    return total;
}

void drain(Server& server) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    constexpr auto kLongestSilence = 500ms;
    constexpr auto kLongestDrain = 2s;

    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start;
    std::size_t backlog = totalBacklog(server);
    while (backlog > 0 && Clock::now() < std::min(lastProgress + kLongestSilence, start + kLongestDrain)) {
        std::this_thread::sleep_for(1ms);
        serve(server);
        if (std::exchange(backlog, totalBacklog(server)) != backlog)
            lastProgress = Clock::now();
    }
}

}  // namespace

void ServerCloser::operator()(Server* server) const {
    const std::unique_ptr<Server> owned(server);
    if (server->context == nullptr)
        return;
    drain(*server);
    lws_context_destroy(server->context);
}

ServerHandle openServer(const std::string& device, int port, Receiver receiver) {
    ServerHandle server(new Server);
    server->receiver = receiver;
    server->device = device;
    lws_protocols& protocol = server->protocols.front();
    protocol.name = "text-stream";
    protocol.callback = wsdataCallback;
    protocol.rx_buffer_size = kBufferSize;

    lws_context_creation_info settings{};
    settings.port = port;
    settings.iface = device.empty() ? nullptr : server->device.c_str();
    settings.protocols = server->protocols.data();
    settings.user = server.get();
    settings.gid = -1;
    settings.uid = -1;
    settings.pt_serv_buf_size = kBufferSize;
    // With IPv6 an IPv4 address would listen everywhere, and an unknown device would be waited for in silence.
    settings.options =
        LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_DISABLE_IPV6 | LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;

    lws_set_log_level(0, nullptr);
    server->context = lws_create_context(&settings);
    if (server->context == nullptr || lws_create_vhost(server->context, &settings) == nullptr)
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
        lws_service(server.context, kDoNotWait);
        if (!server.hasProgressed)
            break;
    }
}

}  // namespace qor::wsdata
