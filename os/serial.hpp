// Serial ports. Their settings have the form of Windows; POSIX applies those that it has and remembers them all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/file.hpp"

namespace qor::os {

struct SerialSettings {
    std::uint32_t baudRate = 0;
    std::uint32_t checksParity = 0;
    std::uint32_t parity = 0;    // none, odd, even, mark, space
    std::uint32_t stopBits = 0;  // one, one and a half, two
    std::uint32_t dataBits = 0;
    std::uint32_t dtrControl = 0;  // off, on, handshake
    std::uint32_t rtsControl = 0;  // off, on, handshake, toggle
    std::uint32_t abortsOnError = 0;
    std::uint32_t isBinary = 0;
    std::uint32_t replacesErrors = 0;
    std::uint32_t discardsNulls = 0;
    std::uint32_t heedsDsr = 0;
    std::uint32_t xonXoffOnInput = 0;
    std::uint32_t xonXoffOnOutput = 0;
    std::uint32_t ctsFlowControl = 0;
    std::uint32_t dsrFlowControl = 0;
    std::uint32_t sendsAfterXoff = 0;
};

// In milliseconds. On POSIX nothing ever waits, whatever they say.
struct SerialTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readConstant = 0;
    std::uint32_t readPerByte = 0;
    std::uint32_t writeConstant = 0;
    std::uint32_t writePerByte = 0;
};

constexpr SerialTimeouts kReadsReturnAtOnce = {.readInterval = UINT32_MAX};

struct SerialPort {
    File device;
    SerialSettings lastSettings = {};  // for a system that cannot keep them all
    SerialTimeouts lastTimeouts = {};
};

// The device of COM<number>.
std::string serialPortName(int number);

// Nobody else can have the port at the same time.
ResultOf<SerialPort> openSerialPort(const std::string& name);

ResultOf<SerialSettings> settingsOf(const SerialPort& port);
Result applySettings(SerialPort& port, const SerialSettings& settings);
ResultOf<SerialTimeouts> timeoutsOf(const SerialPort& port);
Result applyTimeouts(SerialPort& port, const SerialTimeouts& timeouts);

// Both give the number of bytes moved, which may be 0.
ResultOf<std::size_t> receive(const SerialPort& port, std::span<char> buffer);
ResultOf<std::size_t> send(const SerialPort& port, std::string_view bytes);

}  // namespace qor::os
