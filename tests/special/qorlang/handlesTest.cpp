// Handles on files and on loopback sockets.
#include <gtest/gtest.h>

#include <random>

#include "host/simulation.hpp"
#include "os/socket.hpp"
#include "tests/support/script.hpp"

namespace qor::test {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// Below the ports that the system hands out by itself.
int unusedPort() {
    // The same number has to be free for both protocols, because the exchange test below uses it
    // for TCP and then for UDP. The draw covers 15000 to 29999 and is repeated until both sockets
    // open.
    for (std::random_device random;;) {
        const auto port = static_cast<std::uint16_t>(15000 + random() % 15000);
        if (os::openSocket(os::Protocol::Tcp, {kLoopback, port}).result.done() &&
            os::openSocket(os::Protocol::Udp, {kLoopback, port}).result.done())
            return port;
    }
}

// Each call of show() puts a value on the next output.
Log runShowing(const std::string& statements, const Params& changes = {}) {
    // Builds a program with 16 outputs and a function show() whose counter picks the case to store
    // into. There is no default case, so a value after the sixteenth would be lost.
    std::string source;
    std::string cases;
    for (int output = 0; output < 16; ++output) {
        const std::string number = std::to_string(output);
        source += "long output(" + number + ") y" + number + "; ";
        cases += "case " + number + ": y" + number + " = value; break; ";
    }
    source += "long shown, b[32], parameter(0) port; void show(long value) { switch (shown++) { " + cases + "} } ";
    return ScriptFolder().model(source + "void main(void) { long h, k; " + statements + " }", 1, changes).run();
}

// Output 0 of the block is its status, so the values start at 1. The status must be 0 as well,
// which means that the calls may report errors by their results but not stop the program.
void expectShown(const Log& log, const Row& values) {
    Row shown;
    for (int output = 1; output <= std::ssize(values); ++output)
        shown.push_back(log.output("script", output).back());
    EXPECT_EQ(shown, values) << log.console;
    EXPECT_EQ(log["script:0"].back(), 0);
}

TEST(ScriptHandles, ReadAndWriteAFile) {
    // Handle h is still open when k reads, so the bytes sent must have reached the file by then.
    // Position -2 with mode 2 counts from the end and gives the last two of three bytes: -1 comes
    // back as 255 and 256 + 7 as 7. Position -1 from the start is the one seek that fails. The
    // last Open gets handle 1 again, which Close has freed.
    const Log log = runShowing(R"(
        show(h = Open(1)); show(k = Open(2));
        b[0] = 65; b[1] = -1; b[2] = 256 + 7; show(Send(h, b, 3));
        GetOptions(h, b) show(b[0]); show(b[1]);
        b[0] = 2; b[1] = -2; SetOptions(k, b) show(Recv(k, b, 9)); show(b[0]); show(b[1]); show(Recv(k, b, 9));
        b[0] = 0; b[1] = -1; SetOptions(k, b)
        Close(h) show(Recv(h, b, 1)); show(Accept(k)); show(Open(8)); show(Open(67)); show(Open(5));)");
    expectShown(log, {1, 2, 3, 1, 3, 2, 255, 7, 0, -106, -106, -106, -106, 1});
    EXPECT_EQ(log.timesPrinted("QORLANG: fseek error "), 1u);

    // Handles 1 to 31 can be open together. The 32nd Open stops the program with -507, so y0 keeps
    // the last good handle.
    const Log full = runShowing("for (k = 0; k < 32; k++) y0 = Open(1);");
    EXPECT_EQ(full["script:1"].back(), 31);
    EXPECT_EQ(full["script:0"].back(), -507);
}

// A byte is the low 8 bits of the cell's integer modulo 2^32. A long holds what its arithmetic gave, so it may
// be wider than 32 bits.
TEST(ScriptHandles, SendTheLowBitsOfWideIntegers) {
    // Powers of ten from 10^8 on are multiples of 256, so 3000000065 leaves 65 and 10^17 + 32
    // leaves 32. The last value is 2^64, whose low bits are all 0. Converting straight to a 32-bit
    // integer with saturation would give other bytes.
    const Log log = runShowing(R"(
        h = Open(1); k = Open(2);
        b[0] = 4294967295; b[1] = 3000 * 1000000 + 65; b[2] = -3000 * 1000000; b[3] = 100000 * 1000000 * 1000000 + 32;
        b[4] = 65536 * 65536 * 65536 * 65536;
        show(Send(h, b, 5)); show(Recv(k, b, 9)); show(b[0]); show(b[1]); show(b[2]); show(b[3]); show(b[4]);)");
    expectShown(log, {5, 5, 255, 65, 0, 32, 0});
}

TEST(ScriptHandles, ReportDevicesThatCannotBeOpened) {
    // Failed opens use up no handle: the listener gets 1 although two devices failed before it,
    // and the last socket gets 2. The second listener fails because the first still has the port,
    // and Accept gives -309 while no client is waiting. The 9 in b[0] must be left alone by
    // GetOptions on a listener.
    const Log log = runShowing(R"(
        show(Open(63)); show(Open(32, 9600, 0));
        show(h = Open(65, 0x7F000001, port, 0, 0)); show(Open(65, 0x7F000001, port, 0, 0)); show(Accept(h));
        b[0] = 9; GetOptions(h, b) show(b[0]);
        show(Open(64, 0, 0, 0, 0));)",
                               {{"DeviceName", "no such port"}, {"p0", unusedPort()}});
    expectShown(log, {-307, -307, 1, -307, -309, 9, 2});
    EXPECT_EQ(log.timesPrinted(",name='no such port')\n"), 2u);
    EXPECT_EQ(log.timesPrinted("QORLANG open: bind failed(code "), 2u);
    EXPECT_EQ(log.timesPrinted("assertion failed"), 1u);
}

// The client sends every byte value and counts those that come back increased by one. Then the server hangs up.
TEST(ScriptHandles, ExchangeBytesOverTcpAndUdp) {
    const std::string common =
        "long parameter(0) port, parameter(1) udp, h, n, i, b[256], output(0) count, output(1) last;";
    // The server works in small steps and returns whenever there is no client or no data, so the
    // client block gets its turn. Adding 1 to 255 gives 256, which is sent as 0.
    const std::string server = common + R"(
        long listener;
        void init(void) {
            if (udp) h = Open(64, 0x7F000001, port, 2130706433, udp);
            else listener = Open(65, 0x7F000001, port, 0, 0);
        }
        void main(void) {
            if (count == 256) return;
            if (h <= 0 && (h = Accept(listener)) < 0) return;
            if ((n = Recv(h, b, 256)) <= 0) return;
            for (i = 0; i < n; i++) b[i] += 1;
            count += Send(h, b, n);
            if (count == 256) Close(h)
        })";
    // The client waits with Suspend until its first Send is accepted. It then compares each byte
    // with count + 1 modulo 256, so bytes count only if they arrive in order; the last one is 256
    // % 256 = 0.
    const std::string client = common + R"(
        void main(void) {
            h = udp ? Open(64, 0x7F000001, udp, 0x7F000001, port) : Open(66, 0, 0, 0x7F000001, port);
            for (i = 0; i < 256; i++) b[i] = i;
            while (Send(h, b, 256) == -309) Suspend(0);
            while (1) {
                last = Recv(h, b, 256);
                for (i = 0; i < last; i++) count += b[i] == (count + 1) % 256;
                Sleep(0.002);
                Suspend(0);
            }
        })";
    const int port = unusedPort();
    // TCP comes twice: the server that hung up can have its port again at once.
    for (const int udp : {0, 0, unusedPort()}) {
        const ScriptFolder folder;
        // The server comes first, and its init opens the socket before the client's main tries to
        // connect.
        Model model = folder.model(server, 100, {{"p0", port}, {"p1", udp}});
        folder.write("client.qor", client);
        model.add("client", "qorlang", {}, with(scriptParams("client.qor"), {{"p0", port}, {"p1", udp}}));
        const Log log = model.run();
        EXPECT_EQ(log["client:1"].back(), 256) << log.console;
        EXPECT_EQ(log["client:2"].front(), -309);
        // Over TCP the client sees the server hang up as a Recv of 0. UDP has no connection to
        // end, so Recv goes on reporting -309, as it does before the first bytes arrive.
        EXPECT_EQ(log["client:2"].back(), udp ? -309 : 0);
        EXPECT_EQ(log.printed("QORLANG: accept from=127.0.0.1:"), !udp);
    }
}

TEST(ScriptHandles, AreClosedWhenTheBlockIsInitialisedAgain) {
    const char* source = "long parameter(0) port; void init(void) { Trace(1, Open(65, 0x7F000001, port, 0, 0)); }";
    const ScriptFolder folder;
    std::string console;
    // The simulation is kept alive so that it can be started a second time. The console is cleared
    // in between, and the handle traced afterwards belongs to the second init. It can be 1 again,
    // on the same port, only if the restart has closed the first listener.
    const auto simulation = folder.model(source, 1, {{"p0", unusedPort()}}).started(&console);
    console.clear();
    ASSERT_FALSE(host::start(*simulation));
    EXPECT_TRUE(console.ends_with("rval=1\n")) << console;
}

TEST(ScriptHandles, SurviveAPeerThatHasGone) {
    // The listener has handle 1, the client 2 and the accepted connection 3, so Close(3) takes
    // away the client's peer. A first Send may still succeed after that, so it is repeated until
    // it gives -1. Both loops end after 500 rounds of 2 ms, about a second, if the expected event
    // does not come.
    const Log log = runShowing(R"(
        h = Open(65, 0x7F000001, port, 0, 0);
        k = Open(66, 0, 0, 0x7F000001, port);
        for (b[0] = 0; b[0] < 500 && Accept(h) < 0; b[0] += 1) Sleep(0.002);
        Close(3)
        for (b[0] = 0; b[0] < 500 && Send(k, b, 1) != -1; b[0] += 1) Sleep(0.002);
        show(Send(k, b, 1));)",
                               {{"p0", unusedPort()}});
    expectShown(log, {-1});
    EXPECT_TRUE(log.printed("QORLANG: send error="));
}

}  // namespace
}  // namespace qor::test
