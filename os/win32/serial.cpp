// Serial ports on Windows.
#include "os/serial.hpp"

#include "os/win32/call.hpp"

namespace qor::os {
namespace {

constexpr int kLastReservedPortName = 9;  // the ports beyond have to be named as devices

HANDLE handleOf(const SerialPort& port) {
    return toWindows(port.device.native());
}

ResultOf<DCB> controlBlockOf(const SerialPort& port) {
    DCB block{};
    block.DCBlength = sizeof block;
    const Result result = resultOf(GetCommState(handleOf(port), &block));
    return {result, block};
}

}  // namespace

std::string serialPortName(int number) {
    const std::string name = "COM" + std::to_string(number);
    return number <= kLastReservedPortName ? name + ":" : R"(\\.\)" + name;
}

ResultOf<SerialPort> openSerialPort(const std::string& name) {
    File device(fromWindows(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, {})));
    if (!device.isOpen())
        return {lastFailure()};
    return {kDone, {std::move(device)}};
}

ResultOf<SerialSettings> settingsOf(const SerialPort& port) {
    const auto [result, block] = controlBlockOf(port);
    return {result,
            {.baudRate = block.BaudRate,
             .checksParity = block.fParity,
             .parity = block.Parity,
             .stopBits = block.StopBits,
             .dataBits = block.ByteSize,
             .dtrControl = block.fDtrControl,
             .rtsControl = block.fRtsControl,
             .abortsOnError = block.fAbortOnError,
             .isBinary = block.fBinary,
             .replacesErrors = block.fErrorChar,
             .discardsNulls = block.fNull,
             .heedsDsr = block.fDsrSensitivity,
             .xonXoffOnInput = block.fInX,
             .xonXoffOnOutput = block.fOutX,
             .ctsFlowControl = block.fOutxCtsFlow,
             .dsrFlowControl = block.fOutxDsrFlow,
             .sendsAfterXoff = block.fTXContinueOnXoff}};
}

// The fields that SerialSettings does not have keep the device's values.
Result applySettings(SerialPort& port, const SerialSettings& settings) {
    auto [result, block] = controlBlockOf(port);
    if (!result.done())
        return result;
    block.BaudRate = settings.baudRate;
    block.fParity = settings.checksParity;
    block.Parity = static_cast<BYTE>(settings.parity);
    block.StopBits = static_cast<BYTE>(settings.stopBits);
    block.ByteSize = static_cast<BYTE>(settings.dataBits);
    block.fDtrControl = settings.dtrControl;
    block.fRtsControl = settings.rtsControl;
    block.fAbortOnError = settings.abortsOnError;
    block.fBinary = settings.isBinary;
    block.fErrorChar = settings.replacesErrors;
    block.fNull = settings.discardsNulls;
    block.fDsrSensitivity = settings.heedsDsr;
    block.fInX = settings.xonXoffOnInput;
    block.fOutX = settings.xonXoffOnOutput;
    block.fOutxCtsFlow = settings.ctsFlowControl;
    block.fOutxDsrFlow = settings.dsrFlowControl;
    block.fTXContinueOnXoff = settings.sendsAfterXoff;
    return resultOf(SetCommState(handleOf(port), &block));
}

ResultOf<SerialTimeouts> timeoutsOf(const SerialPort& port) {
    COMMTIMEOUTS timeouts{};
    const Result result = resultOf(GetCommTimeouts(handleOf(port), &timeouts));
    return {result,
            {.readInterval = timeouts.ReadIntervalTimeout,
             .readConstant = timeouts.ReadTotalTimeoutConstant,
             .readPerByte = timeouts.ReadTotalTimeoutMultiplier,
             .writeConstant = timeouts.WriteTotalTimeoutConstant,
             .writePerByte = timeouts.WriteTotalTimeoutMultiplier}};
}

Result applyTimeouts(SerialPort& port, const SerialTimeouts& timeouts) {
    COMMTIMEOUTS native = {.ReadIntervalTimeout = timeouts.readInterval,
                           .ReadTotalTimeoutMultiplier = timeouts.readPerByte,
                           .ReadTotalTimeoutConstant = timeouts.readConstant,
                           .WriteTotalTimeoutMultiplier = timeouts.writePerByte,
                           .WriteTotalTimeoutConstant = timeouts.writeConstant};
    return resultOf(SetCommTimeouts(handleOf(port), &native));
}

ResultOf<std::size_t> receive(const SerialPort& port, std::span<char> buffer) {
    DWORD count = 0;
    const BOOL succeeded = ReadFile(handleOf(port), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr);
    return {resultOf(succeeded), count};
}

ResultOf<std::size_t> send(const SerialPort& port, std::string_view bytes) {
    DWORD count = 0;
    const BOOL succeeded = WriteFile(handleOf(port), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr);
    return {resultOf(succeeded), count};
}

}  // namespace qor::os
