// Serial ports on POSIX.
#include "os/serial.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "os/posix/call.hpp"

namespace qor::os {
namespace {

struct Speed {
    std::uint32_t baudRate;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

constexpr std::array<tcflag_t, 5> kParities = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};
constexpr std::uint32_t kFewestDataBits = 5;
constexpr std::array<tcflag_t, 4> kCharacterSizes = {CS5, CS6, CS7, CS8};

tcflag_t flagIf(std::uint32_t setting, tcflag_t flag) {
    return setting != 0 ? flag : 0;
}

// False for settings that no port can have.
bool describeRawMode(termios& mode, const SerialSettings& settings) {
    const auto* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                     [&](const Speed& each) { return each.baudRate == settings.baudRate; });
    const std::uint32_t size = settings.dataBits - kFewestDataBits;
    if (speed == std::end(kSpeeds) || settings.parity >= kParities.size() || size >= kCharacterSizes.size())
        return false;

    mode.c_iflag = flagIf(settings.checksParity, INPCK) | flagIf(settings.xonXoffOnInput, IXOFF) |
                   flagIf(settings.xonXoffOnOutput, IXON);
    mode.c_oflag = 0;
    mode.c_lflag = 0;
    mode.c_cflag = (mode.c_cflag & HUPCL) | CLOCAL | CREAD | kParities[settings.parity] | kCharacterSizes[size] |
                   flagIf(settings.stopBits, CSTOPB) | flagIf(settings.ctsFlowControl, CRTSCTS);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return ::cfsetispeed(&mode, speed->code) == 0 && ::cfsetospeed(&mode, speed->code) == 0;
}

// A pseudo-terminal has neither parity nor short characters. The C library passes over that when something else
// changes too, and reports EINVAL when nothing else does; the outcome must not depend on the settings before.
Result setMode(int descriptor, termios mode) {
    const auto set = [&] { return resultOf(retried([&] { return ::tcsetattr(descriptor, TCSANOW, &mode); })); };
    const Result result = set();
    if (result.error != EINVAL)
        return result;
    mode.c_cflag = (mode.c_cflag & ~(PARENB | CSIZE)) | CS8;
    return set();
}

// A failure is ignored: a pseudo-terminal has no such lines.
void setLine(int descriptor, int line, std::uint32_t control) {
    ::ioctl(descriptor, control != 0 ? TIOCMBIS : TIOCMBIC, &line);
}

ResultOf<std::size_t> movedOrNone(ssize_t count) {
    const ResultOf<std::size_t> moved = transferred(count);
    return moved.result.wouldBlock() ? ResultOf<std::size_t>{kDone, 0} : moved;
}

}  // namespace

std::string serialPortName(int number) {
    return "/dev/ttyS" + std::to_string(number - 1);
}

ResultOf<SerialPort> openSerialPort(const std::string& name) {
    File device(retried([&] { return ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!device.isOpen() || retried([&] { return ::flock(descriptorOf(device), LOCK_EX | LOCK_NB); }) == -1)
        return {lastFailure()};
    return {kDone, {std::move(device)}};
}

ResultOf<SerialSettings> settingsOf(const SerialPort& port) {
    termios mode{};
    return {resultOf(::tcgetattr(descriptorOf(port.device), &mode)), port.lastSettings};
}

Result applySettings(SerialPort& port, const SerialSettings& settings) {
    const int descriptor = descriptorOf(port.device);
    termios mode{};
    if (::tcgetattr(descriptor, &mode) == -1)
        return lastFailure();
    if (!describeRawMode(mode, settings))
        return failure(EINVAL);
    if (const Result set = setMode(descriptor, mode); !set.done())
        return set;
    setLine(descriptor, TIOCM_DTR, settings.dtrControl);
    setLine(descriptor, TIOCM_RTS, settings.rtsControl);
    port.lastSettings = settings;
    return kDone;
}

ResultOf<SerialTimeouts> timeoutsOf(const SerialPort& port) {
    return {kDone, port.lastTimeouts};
}

Result applyTimeouts(SerialPort& port, const SerialTimeouts& timeouts) {
    port.lastTimeouts = timeouts;
    return kDone;
}

ResultOf<std::size_t> receive(const SerialPort& port, std::span<char> buffer) {
    return movedOrNone(retried([&] { return ::read(descriptorOf(port.device), buffer.data(), buffer.size()); }));
}

ResultOf<std::size_t> send(const SerialPort& port, std::string_view bytes) {
    return movedOrNone(retried([&] { return ::write(descriptorOf(port.device), bytes.data(), bytes.size()); }));
}

}  // namespace qor::os
