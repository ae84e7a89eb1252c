// A websocket server that never waits for the network. The only place that knows libwebsockets; knows no host.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "os/socket.hpp"

namespace qor::wsdata {

constexpr std::size_t kLongestMessage = 65536;

// Gets each whole message, from within serve(). Of a longer one than kLongestMessage it gets one byte more than that.
using Receiver = void (*)(std::string_view message);

struct Server;

// Gives the clients that are still reading a moment to fetch their last frames.
struct ServerCloser {
    void operator()(Server* server) const;
};
using ServerHandle = std::unique_ptr<Server, ServerCloser>;

// `device` is an IPv4 address or a network device's name (on Windows a host name), or empty for all. No server when
// it cannot listen there.
ServerHandle openServer(const std::string& device, int port, Receiver receiver);

bool hasClients(const Server& server);

// Queues a text frame for every client, but for those that have fallen far behind.
void broadcast(Server& server, std::string_view frame);

// Serves a connection made elsewhere as one that came to the port.
void adoptClient(Server& server, os::Socket client);

// Accepts, reads and writes what is ready now.
void serve(Server& server);

}  // namespace qor::wsdata
