// What the compiler and the machine agree on beyond the instructions: types, frames, marker values and handle kinds.
#pragma once

#include <span>

#include "blocks/special/qorlang/ill/instructions.hpp"

namespace qor::script {

// The operand of TYPE and the codes in an image's header. The address of an array has its elements' code, negated.
enum class Type { Void = 0, Bool = 0x1000, Long = 0x4000, Double = 0x8000, LongArray = -Long, DoubleArray = -Double };

constexpr int kPortCount = 16;  // of the script's inputs, and of its outputs, and of its parameters

// The caller pushes the arguments from the last to the first. After the prologue LP0 names the cell with the caller's
// LP0; the return address and the arguments lie below it, the locals above.
inline constexpr std::array kPrologue = {instruction(Opcode::PushLp0), instruction(Opcode::PushSp),
                                         instruction(Opcode::PopLp0)};
inline constexpr std::array kEpilogue = {instruction(Opcode::PushLp0), instruction(Opcode::PopSp),
                                         instruction(Opcode::PopLp0), instruction(Opcode::Return)};
constexpr int kReturnAddressOffset = -1;
constexpr int kFirstArgumentOffset = -2;  // also takes the function's value

// A store leaves its value just above the top. This word takes it back, for an assignment inside an expression.
constexpr Word kTakeBack = instruction(Opcode::MoveSp, 1);
constexpr Word kDrop = instruction(Opcode::MoveSp, -1);

// The JP (SP) of a switch leads to one of the JR words that follow it.
constexpr int jumpTableLength(std::span<const Word> code, std::size_t computedJump) {
    std::size_t end = computedJump + 1;
    while (end < code.size() && opcodeOf(code[end]) == Opcode::Branch)
        ++end;
    return static_cast<int>(end - computedJump - 1);
}

// Debug builds put these into new locals and around vectors, and the checking variant of the machine looks for them.
constexpr double kUnsetMarker = 1e300;
constexpr double kGuardMarker = -2e300;

constexpr int kQualityGood = 192;
constexpr int kQualityUncertain = 64;
constexpr int kQualityBad = 0;

// The kinds of Open. Those below the serial ones are data files.
constexpr int kFirstSerialKind = 32;  // plus the number of a COM port
constexpr int kNamedSerialKind = 63;
constexpr int kUdpKind = 64;
constexpr int kTcpServerKind = 65;
constexpr int kTcpConnectionKind = 66;

constexpr bool isSerialKind(int kind) {
    return kind >= kFirstSerialKind && kind <= kNamedSerialKind;
}

constexpr bool isSocketKind(int kind) {
    return kind >= kUdpKind && kind <= kTcpConnectionKind;
}

// Open takes a rate and a parity for a serial port, and an address and a port for each end of a socket.
constexpr int operandsOfOpen(int kind) {
    if (isSocketKind(kind))
        return 4;
    return isSerialKind(kind) ? 2 : 0;
}

}  // namespace qor::script
