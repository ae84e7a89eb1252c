// The setters, the getters and wsdata.
#include <arpa/inet.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "bench/figure.hpp"
#include "host/simulation.hpp"

namespace qor::bench {
namespace {

using test::Model;

// Measures what one step costs with idle parameter access blocks and with a wsdata server, and
// registers the results as figures. The access blocks are timed type by type, and the slowest type
// gives the figure. The server is timed without a client, and again with a client that connects
// over loopback and then leaves its socket unread. Server and client share this port, so the two
// must change together.
constexpr int kPort = 18765;

// The time of the whole step, with the para block in it, is divided by the 50 access blocks, so
// whatever a step costs besides them enters each result at a fiftieth.
double slowestIdleAccessBlock() {
    constexpr int kBlocks = 50;
    double slowest = 0;
    for (const std::string type : {"psreal", "psint", "psbool", "psarr", "pgreal", "pgint", "pgbool", "pgarr"}) {
        Model model(10);
        const std::string array = model.add("array", "para", {0, 1}, {{"useInputSize", 0}, {"apar", 1}});
        test::Params params = {{"target", ".array:apar"}, {"mode", 1}};
        if (type.ends_with("arr"))
            params.push_back({"unused", 0});
        for (int i = 0; i < kBlocks; ++i)
            model.add("block" + std::to_string(i), type, type == "psarr" ? test::Inputs{array} : test::Inputs{},
                      params);
        slowest = std::max(slowest, nanosecondsPerStep(model) / kBlocks);
    }
    return slowest;
}

Model serverModel() {
    Model model(20);
    model.add("server", "wsdata", {},
              {{"interface", "127.0.0.1"}, {"port", kPort}, {"block_id", 1}, {"sendPeriod", 0}});
    return model;
}

// The server must already listen when this runs, which is why it is called after the model has
// started. The caller owns the returned socket and has to close it. No reply to the handshake is
// read, here or later.
int connectDeafClient() {
    constexpr std::string_view kHandshake =
        "GET / HTTP/1.1\r\nHost: here\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const sockaddr_in address = {AF_INET, htons(kPort), {htonl(INADDR_LOOPBACK)}, {}};
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        write(client, kHandshake.data(), kHandshake.size()) < 0)
        throw std::runtime_error("wsdata does not listen");
    return client;
}

struct DeafClientCost {
    double microsecondsPerStep;
    double heapGrowthInKilobytes;
};

// Measured once the system's buffers and the client's queue have filled.
DeafClientCost costOfDeafClient() {
    // Used twice: this many steps warm up the connection, and as many again are measured. The
    // label of the memory figure names the number too.
    constexpr int kSteps = 40000;
    std::string console;
    const auto simulation = serverModel().started(&console);
    const auto takeSteps = [&] {
        for (int k = 0; k < kSteps; ++k)
            host::step(*simulation);
    };
    const int client = connectDeafClient();
    takeSteps();
    // uordblks counts allocated bytes for the process, not for the server alone, so nothing else
    // that allocates lastingly belongs between the two readings.
    const auto heapBefore = static_cast<double>(mallinfo2().uordblks);
    const double nanoseconds = nanosecondsOf(takeSteps);
    const double growth = static_cast<double>(mallinfo2().uordblks) - heapBefore;
    close(client);
    // The comparison is exact: a client that was never accepted fails it, and so does one whose
    // connection led to a further message during the run.
    if (console != "WSDATA: client connected\n")
        throw std::runtime_error("the client was not served: " + console);
    // For example, 80,000,000 ns over 40,000 steps are 2,000 ns, or 2 us, a step.
    return {nanoseconds / kSteps / 1000, growth / 1000};
}

const Figure idle("parameter access: slowest idle block", 20, "ns a step", slowestIdleAccessBlock);

const Figure alone("wsdata: without clients", 3, "us a step", [] { return nanosecondsPerStep(serverModel()) / 1000; });

const Figure deafTime("wsdata: with a client that never reads", 3, "us a step",
                      [] { return costOfDeafClient().microsecondsPerStep; });

const Figure deafMemory("wsdata: heap growth with that client", 1, "kB in 40,000 steps",
                        [] { return costOfDeafClient().heapGrowthInKilobytes; });

}  // namespace
}  // namespace qor::bench
