// What a script does with files as byte streams, serial ports and sockets, and the messages that go with it.
// An int is a result for the script: a count, kOk or a code.
#pragma once

#include <optional>
#include <span>

#include "blocks/special/qorlang/library/handleTable.hpp"

namespace qor::script {

constexpr int kFileOptionCount = 2;
constexpr int kSerialOptionCount = 22;

// Each gives nothing when it fails.
std::optional<os::SerialPort> openPort(const std::string& name);
std::optional<os::Socket> openSocket(int kind, os::Endpoint local, os::Endpoint remote);

// False ends the run.
bool preparePort(os::SerialPort& port, double baudRate, double parity);
bool getOptions(const os::SerialPort& port, std::span<double> cells);
bool setOptions(os::SerialPort& port, std::span<const double> cells);

int getOptions(const os::File& file, std::span<double> cells);
int setOptions(const os::File& file, std::span<const double> cells);

int acceptInto(HandleSlot& slot, const os::Socket& listener);

int receiveFrom(const HandleSlot& slot, std::span<char> buffer);
int sendTo(const HandleSlot& slot, std::string_view bytes);

}  // namespace qor::script
