// Files, serial ports and sockets for scripts. The messages name the calls of Windows on every system.
#include "blocks/special/qorlang/library/devices.hpp"

#include "blocks/special/qorlang/ill/codes.hpp"
#include "blocks/special/qorlang/machine/operators.hpp"
#include "simulink/h/message.hpp"

namespace qor::script {
namespace {

enum class Times { Once = 1, Twice };

// Whether a call has not failed. If it has, prints its error number with the given format.
bool succeeded(os::Result result, const char* format, Times times = Times::Once) {
    for (int printed = 0; result.failed() && printed < static_cast<int>(times); ++printed)
        blkPrintf(format, result.error);
    return !result.failed();
}

// Options

enum class FileOption { Origin, Distance };

struct SettingCell {
    std::uint32_t os::SerialSettings::*field;
    std::uint32_t mask;
};

constexpr std::uint32_t kFlag = 0x1;
constexpr std::uint32_t kTwoBits = 0x3;
constexpr std::uint32_t kByte = 0xFF;
constexpr std::uint32_t kAllBits = 0xFFFFFFFF;

// The option cells of a serial port: these, then the time-outs.
using Settings = os::SerialSettings;
constexpr SettingCell kSettingCells[] = {
    {&Settings::baudRate, kAllBits},    {&Settings::checksParity, kFlag},    {&Settings::parity, kByte},
    {&Settings::stopBits, kByte},       {&Settings::dataBits, kByte},        {&Settings::dtrControl, kTwoBits},
    {&Settings::rtsControl, kTwoBits},  {&Settings::abortsOnError, kFlag},   {&Settings::isBinary, kFlag},
    {&Settings::replacesErrors, kFlag}, {&Settings::discardsNulls, kFlag},   {&Settings::heedsDsr, kFlag},
    {&Settings::xonXoffOnInput, kFlag}, {&Settings::xonXoffOnOutput, kFlag}, {&Settings::ctsFlowControl, kFlag},
    {&Settings::dsrFlowControl, kFlag}, {&Settings::sendsAfterXoff, kFlag},
};

using Timeouts = os::SerialTimeouts;
constexpr std::uint32_t Timeouts::*kTimeoutCells[] = {&Timeouts::readInterval, &Timeouts::readConstant,
                                                      &Timeouts::readPerByte, &Timeouts::writeConstant,
                                                      &Timeouts::writePerByte};

static_assert(std::size(kSettingCells) + std::size(kTimeoutCells) == kSerialOptionCount);

struct PortState {
    Settings settings;
    Timeouts timeouts;
};

std::optional<PortState> stateOf(const os::SerialPort& port, Times times) {
    const os::ResultOf<Settings> settings = os::settingsOf(port);
    if (!succeeded(settings.result, "QORLANG: GetCommState error %i ", times))
        return std::nullopt;
    const os::ResultOf<Timeouts> timeouts = os::timeoutsOf(port);
    if (!succeeded(timeouts.result, "QORLANG:GetCommTimeouts error%i\n", times))
        return std::nullopt;
    return PortState{settings.value, timeouts.value};
}

constexpr const char* kSeekFailed = "QORLANG: fseek error %i ";

int countOrCode(const os::ResultOf<std::size_t>& moved, int code) {
    return moved.result.done() ? static_cast<int>(moved.value) : code;
}

// For a call on a socket that has not been done.
int socketCodeOf(os::Result result, const char* format) {
    return succeeded(result, format) ? kErrTryAgain : kDeviceError;
}

int socketAnswer(const os::ResultOf<std::size_t>& moved, const char* format) {
    return moved.result.done() ? static_cast<int>(moved.value) : socketCodeOf(moved.result, format);
}

bool startConnecting(os::Socket& socket, os::Endpoint remote) {
    const bool hasPeer = remote.address != 0 || remote.port != 0;
    BLK_ASSERT(hasPeer);
    return !hasPeer || succeeded(os::connect(socket, remote), "QORLANG open: connect failed(code %i)\n", Times::Twice);
}

}  // namespace

std::optional<os::SerialPort> openPort(const std::string& name) {
    auto [opened, port] = os::openSerialPort(name);
    if (opened.done())
        return std::move(port);
    for (int printed = 0; printed < static_cast<int>(Times::Twice); ++printed)
        blkPrintf("QORLANG open: COMopen failed(code %i,name='%s')\n", opened.error, name.c_str());
    return std::nullopt;
}

bool preparePort(os::SerialPort& port, double baudRate, double parity) {
    constexpr int kDataBits = 8;
    const auto [result, found] = os::settingsOf(port);
    const Settings settings = {.baudRate = static_cast<std::uint32_t>(toInteger(baudRate)),
                               .checksParity = parity > 0,
                               .parity = toInteger(parity) & kByte,
                               .dataBits = kDataBits,
                               .abortsOnError = found.abortsOnError,
                               .isBinary = true,
                               .replacesErrors = found.replacesErrors,
                               .discardsNulls = found.discardsNulls,
                               .heedsDsr = found.heedsDsr,
                               .sendsAfterXoff = found.sendsAfterXoff};
    return succeeded(result, "QORLANG open: GetCommState error%i\n") &&
           succeeded(os::applySettings(port, settings), "QORLANG open: SetCommState error%i\n") &&
           succeeded(os::applyTimeouts(port, os::kReadsReturnAtOnce), "QORLANG open: SetCommTimeouts error%i\n");
}

bool getOptions(const os::SerialPort& port, std::span<double> cells) {
    const std::optional<PortState> state = stateOf(port, Times::Once);
    if (!state)
        return false;
    auto cell = cells.begin();
    for (const SettingCell& setting : kSettingCells)
        *cell++ = state->settings.*setting.field;
    for (const auto timeout : kTimeoutCells)
        *cell++ = state->timeouts.*timeout;
    return true;
}

bool setOptions(os::SerialPort& port, std::span<const double> cells) {
    std::optional<PortState> state = stateOf(port, Times::Twice);
    if (!state)
        return false;
    auto cell = cells.begin();
    for (const SettingCell& setting : kSettingCells)
        state->settings.*setting.field = toInteger(*cell++) & setting.mask;
    for (const auto timeout : kTimeoutCells)
        state->timeouts.*timeout = toUnsigned(*cell++);
    return succeeded(os::applySettings(port, state->settings), "QORLANG: SetCommState error %i ") &&
           succeeded(os::applyTimeouts(port, state->timeouts), "QORLANG:SetCommTimeouts error%i\n", Times::Twice);
}

// The position counts from the start, although the origin that goes with it says "from here".
int getOptions(const os::File& file, std::span<double> cells) {
    const auto [result, position] = os::seek(file, 0, os::Origin::Current);
    if (!succeeded(result, kSeekFailed))
        return kErrSystemCall;
    cells[static_cast<int>(FileOption::Origin)] = static_cast<int>(os::Origin::Current);
    cells[static_cast<int>(FileOption::Distance)] = static_cast<double>(position);
    return kOk;
}

int setOptions(const os::File& file, std::span<const double> cells) {
    const auto origin = static_cast<os::Origin>(toInteger(cells[static_cast<int>(FileOption::Origin)]));
    const int distance = toInteger(cells[static_cast<int>(FileOption::Distance)]);
    // The system has no number for an origin that we cannot name, but it refuses a place before the start alike.
    const bool isKnown = origin >= os::Origin::Start && origin <= os::Origin::End;
    const os::Result moved =
        (isKnown ? os::seek(file, distance, origin) : os::seek(file, -1, os::Origin::Start)).result;
    return succeeded(moved, kSeekFailed) ? kOk : kErrSystemCall;
}

std::optional<os::Socket> openSocket(int kind, os::Endpoint local, os::Endpoint remote) {
    constexpr int kBacklog = 2;
    auto [bound, socket] = os::openSocket(kind == kUdpKind ? os::Protocol::Udp : os::Protocol::Tcp, local);
    if (!succeeded(bound, "QORLANG open: bind failed(code %i)\n", Times::Twice))
        return std::nullopt;
    if (!succeeded(os::makeNonBlocking(socket), "QORLANG open: non-blocking failed(code %i)\n", Times::Twice)) {
        BLK_ASSERT(kind == kUdpKind);
        return std::nullopt;
    }
    if (kind == kTcpConnectionKind)
        succeeded(os::sendWithoutDelay(socket), "QORLANG open: tcp-no-delay failed(code %i)\n", Times::Twice);

    const bool isReady = kind == kTcpServerKind ? succeeded(os::listen(socket, kBacklog),
                                                            "QORLANG open: listen failed(code %i)\n", Times::Twice)
                                                : startConnecting(socket, remote);
    return isReady ? std::optional(std::move(socket)) : std::nullopt;
}

int acceptInto(HandleSlot& slot, const os::Socket& listener) {
    os::Endpoint peer;
    auto [accepted, socket] = os::accept(listener, peer);
    if (!accepted.done())
        return socketCodeOf(accepted, "QORLANG: accept error=%i");
    blkPrintf("QORLANG: accept from=%u.%u.%u.%u:%i\n", peer.address >> 24, peer.address >> 16 & kByte,
              peer.address >> 8 & kByte, peer.address & kByte, peer.port);
    if (!os::makeNonBlocking(socket).done())
        return kErrFileNotFound;
    if (!os::sendWithoutDelay(socket).done())
        blkPrintf("QORLANG accept: set no-delay failed");
    slot = {kTcpConnectionKind, std::move(socket)};
    return kOk;
}

int receiveFrom(const HandleSlot& slot, std::span<char> buffer) {
    if (const auto* file = std::get_if<os::File>(&slot.device))
        return countOrCode(os::read(*file, buffer), kErrRead);
    if (const auto* port = std::get_if<os::SerialPort>(&slot.device))
        return countOrCode(os::receive(*port, buffer), kErrRead);
    if (const auto* socket = std::get_if<os::Socket>(&slot.device))
        return socketAnswer(os::receive(*socket, buffer), "QORLANG: recv error=%i");
    return kErrInvalidKind;
}

int sendTo(const HandleSlot& slot, std::string_view bytes) {
    if (const auto* file = std::get_if<os::File>(&slot.device))
        return countOrCode({os::write(*file, bytes), bytes.size()}, kErrFileWrite);
    if (const auto* port = std::get_if<os::SerialPort>(&slot.device)) {
        const os::ResultOf<std::size_t> sent = os::send(*port, bytes);
        return sent.result.done() && sent.value < bytes.size() ? kDeviceError : countOrCode(sent, kErrFileWrite);
    }
    if (const auto* socket = std::get_if<os::Socket>(&slot.device))
        return socketAnswer(os::send(*socket, bytes), "QORLANG: send error=%i");
    return kErrInvalidKind;
}

}  // namespace qor::script
