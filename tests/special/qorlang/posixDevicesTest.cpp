// What needs the devices and programs of POSIX: a pseudo-terminal as a serial port, a full disk, a real command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/script.hpp"

namespace qor::test {
namespace {

// Holds the master side of a pseudo-terminal; the script opens the other side under the name from
// ptsname. The descriptor belongs to this object, which must outlive the run.
struct Terminal {
    // The initializer of master has run before this body, so the descriptor is open here unless
    // posix_openpt failed.
    Terminal() { EXPECT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0); }
    ~Terminal() { close(master); }

    std::string received() const {
        std::string bytes(512, '\0');
        pollfd waiting = {master, POLLIN, 0};
        // Waits at most 2 ms, so a step without data costs little. A failed read returns -1, which
        // becomes an empty text.
        bytes.resize(poll(&waiting, 1, 2) == 1 ? std::max<ssize_t>(0, read(master, bytes.data(), bytes.size())) : 0);
        return bytes;
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY);
};

TEST(ScriptSerialPort, PassesEveryByteUnchanged) {
    const char* source = R"(
        long h, n, b[64], output(0) second, output(1) received;
        void init(void) { h = Open(63, 115200, 2); second = Open(63); }
        void main(void) { received = Recv(h, b, 64); if (received > 0) Send(h, b, received); })";
    const Terminal terminal;
    const ScriptFolder folder;
    std::string sent;
    std::string echoed;
    // All 256 values are sent, among them control characters, carriage return and line feed, which
    // a terminal in its usual mode would interpret or change.
    for (int byte = 0; byte < 256; ++byte)
        sent += static_cast<char>(byte);
    Model model = folder.model(source, 100, {{"DeviceName", ptsname(terminal.master)}});
    model.afterStep = [&](size_t step, const Log&) {
        // The bytes are written only after the first step, when init has opened the port. Recv
        // takes at most 64 at a time, so the echo needs at least four further steps.
        if (step == 0) {
            ASSERT_EQ(write(terminal.master, sent.data(), sent.size()), 256);
        }
        echoed += terminal.received();
    };
    const Log log = model.run();
    EXPECT_EQ(echoed, sent);
    EXPECT_EQ(log["script:1"].back(), -307);
    // Recv returns 0 when nothing has arrived, without waiting.
    EXPECT_EQ(log["script:2"].front(), 0);
}

TEST(ScriptSerialPort, KeepsItsOptions) {
    const char* source = R"(
        long h, o[22], b[4095], output(0) sent;
        double output(1) first, output(2) changed;
        double digest(void) { GetOptions(h, o) return o[0] + o[2] * .5 + o[4] * .01 + o[8] + o[13] + o[17] + o[21]; }
        void main(void) {
            h = Open(63);
            first = digest();
            o[2] = 1; SetOptions(h, o) SetOptions(h, o)
            o[0] = 9600; o[3] = 2; o[13] = 3; o[17] = 5; o[21] = -1; SetOptions(h, o)
            changed = digest();
            do sent = Send(h, b, 4095); while (sent == 4095);
            Suspend(0);
            o[0] = 12345; SetOptions(h, o)
        })";
    const Terminal terminal;
    const ScriptFolder folder;
    const Log log = folder.model(source, 2, {{"DeviceName", ptsname(terminal.master)}}).run();
    // The last option is written as -1 further on, but is already read here as 4294967295, the
    // same 32 bits without a sign.
    EXPECT_EQ(log["script:2"].back(), 19200 + 0.08 + 1 + 4294967295.0);
    EXPECT_EQ(log["script:3"].back(), 9600 + 0.5 + 0.08 + 1 + 1 + 5 + 4294967295.0);
    EXPECT_EQ(log["script:1"].back(), -1);
    EXPECT_EQ(log["script:0"], (Column{-1, -307}));
    EXPECT_TRUE(log.printed("QORLANG: SetCommState error 22 "));

    termios mode{};
    ASSERT_EQ(tcgetattr(terminal.master, &mode), 0);
    // The settings are read through the master side. The speed is still 9600, so the refused
    // change left the earlier one in force.
    EXPECT_EQ(cfgetospeed(&mode), speed_t{B9600});
    EXPECT_TRUE((mode.c_cflag & CSTOPB) && (mode.c_iflag & IXON));
}

// A time-out is taken modulo 2^32: all of its 32 bits can be written with or without a sign, and a long that its
// arithmetic made wider than 32 bits keeps its low ones.
TEST(ScriptSerialPort, TakesTimeOutsModulo2To32) {
    const char* source = R"(
        long o[22]; double output(0) interval, output(1) constant, output(2) perByte, output(3) writes, output(4) wide;
        void main(void) {
            long h;
            h = Open(63);
            GetOptions(h, o)
            o[17] = 4294967295; o[18] = 3000 * 1000000; o[19] = -2; o[20] = 65536 * 65536 + 9;
            o[21] = 100000 * 1000000 * 1000000;
            SetOptions(h, o)
            o[17] = 0; o[18] = 0; o[19] = 0; o[20] = 0; o[21] = 0;
            GetOptions(h, o)
            interval = o[17]; constant = o[18]; perByte = o[19]; writes = o[20]; wide = o[21];
        })";
    const Terminal terminal;
    const ScriptFolder folder;
    const Log log = folder.model(source, 1, {{"DeviceName", ptsname(terminal.master)}}).run();
    // Of the five, 3000 * 1000000 fits as it is, -2 comes back as 2^32 - 2, and 65536 * 65536 + 9
    // keeps only the 9. The last is 10^17, whose low 32 bits are 1569325056.
    EXPECT_EQ(log.output("script", 1).back(), 4294967295.0) << log.console;
    EXPECT_EQ(log.output("script", 2).back(), 3e9);
    EXPECT_EQ(log.output("script", 3).back(), 4294967294.0);
    EXPECT_EQ(log.output("script", 4).back(), 9);
    EXPECT_EQ(log.output("script", 5).back(), 1569325056.0);
}

TEST(ScriptSerialPort, FailsTheRunOnAFileThatIsNoPort) {
    // The null device can be opened but has no terminal settings; 25 is the errno ENOTTY. The
    // failure ends the run although the script ignores the result of Open.
    const Log log = ScriptFolder().model("void main(void) { Open(63); }", 1, {{"DeviceName", "/dev/null"}}).run();
    EXPECT_EQ(log["script:0"].back(), -307);
    EXPECT_TRUE(log.printed("QORLANG open: GetCommState error25\n"));
}

TEST(ScriptDataFile, SaysWhenTheDiskIsFull) {
    const char* source = "void main(void) { SaveValue(0, 0, 1); SaveValue(4, 3, 1); }";
    // Writing to this device fails as on a full disk. Both calls report it, and the run still ends
    // with 0.
    const Log log = ScriptFolder().model(source, 1, {{"DeviceName", "/dev/full"}}).run();
    EXPECT_EQ(log.timesPrinted("QORLANG: write failed (error=-310)\n"), 2u);
    EXPECT_EQ(log["script:0"].back(), 0);
}

TEST(ScriptPreprocessor, CompilesWhatARealCommandWrites) {
    const ScriptFolder folder;
    // The name holds a space, both kinds of quotes and a command substitution, so it must reach cp
    // as one literal word. It also contains @OutFile, which must not be replaced once the name has
    // been put in for @SrcFile.
    const std::string name = "a b'\"$(touch hacked);@OutFile.qor";
    folder.write(name + ".part", "y = 7;");
    folder.write(name,
                 "double output(0) y; void main(void) {\n#pragma exec(no-such-program)\n"
                 "#pragma exec(cp @SrcFile.part @OutFile)\n}");
    const Log log = folder.model("", 1, {{"SourceFile", name}}).run();
    EXPECT_EQ(log["script:1"].back(), 7) << log.console;
    // The file would exist if a shell had carried out the substitution in the name.
    EXPECT_FALSE(folder.has("work/hacked"));
}

TEST(ScriptPreprocessor, DoesNotWaitForAPipe) {
    const ScriptFolder folder;
    // Opening a pipe for reading normally blocks until someone opens it for writing, which nobody
    // does here. The include has to fail with -1000 instead.
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(folder.model("#include \"pipe\"").run()["script:0"].back(), -1000);
}

}  // namespace
}  // namespace qor::test
