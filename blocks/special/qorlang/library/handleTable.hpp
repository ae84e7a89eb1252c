// What a script has open. A handle is the number of a slot.
#pragma once

#include <array>
#include <variant>

#include "os/file.hpp"
#include "os/serial.hpp"
#include "os/socket.hpp"

namespace qor::script {

constexpr int kFreeKind = -1;

struct HandleSlot {
    int kind = kFreeKind;
    std::variant<std::monostate, os::File, os::SerialPort, os::Socket> device = {};
};

using HandleTable = std::array<HandleSlot, 32>;

constexpr int kValueFileSlot = 0;  // of LoadValue and SaveValue; Open and Accept use the others

}  // namespace qor::script
