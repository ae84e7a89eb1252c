// The words of a group, and the cells that they name.
#include "blocks/special/qorlang/fusion/group.hpp"

#include <bit>

namespace qor::script {
namespace {

constexpr Word kNoWord = 0xFFFFFFFF;

bool isLoad(Opcode opcode) {
    switch (opcode) {
    case Opcode::PushGlobal:
    case Opcode::PushLocal:
    case Opcode::PushAtSp:
    case Opcode::PushImmediate:
    case Opcode::PushLong:
    case Opcode::PushReal:
    case Opcode::PushLp0:
    case Opcode::PushPc:
    case Opcode::ReadInput:
    case Opcode::ReadOutput:
    case Opcode::ReadParameter: return true;
    default: return false;
    }
}

bool isStore(Opcode opcode) {
    return opcode == Opcode::PopGlobal || opcode == Opcode::PopLocal || opcode == Opcode::PopAtSp ||
           opcode == Opcode::WriteOutput;
}

// The group's own temporaries are never written, so it cannot use a cell above the top at its start.
std::optional<Cell> cellInFrame(const Group& group, int offset) {
    return offset <= depthOf(group) ? std::optional(frameCell(offset)) : std::nullopt;
}

std::optional<Cell> cellIn(std::span<double> area, int index) {
    return liesIn({index}, area) ? std::optional(Cell{&area[index]}) : std::nullopt;
}

}  // namespace

Cell constantCell(Machine& machine, double value) {
    return {&machine.fused.constants.emplace(std::bit_cast<std::uint64_t>(value), value).first->second};
}

Word peek(Group& group) {
    for (; group.next == group.start || !group.survey->words[group.next].isLabel; ++group.next) {
        if (const Word word = group.machine->code[group.next]; !changesNothing(word))
            return word;
    }
    return kNoWord;
}

bool take(Group& group, Opcode opcode) {
    const bool isNext = opcodeOf(peek(group)) == opcode;
    group.next += isNext;
    return isNext;
}

bool take(Group& group, Word word) {
    return peek(group) == word && take(group, opcodeOf(word));
}

std::optional<Cell> cellOfNext(Group& group) {
    Machine& machine = *group.machine;
    const Word word = peek(group);
    const int operand = operandOf(word);
    if (Ports* ports = portsOf(machine, opcodeOf(word)))
        return cellIn(ports->values, operand);
    switch (opcodeOf(word)) {
    case Opcode::PushGlobal:
    case Opcode::PopGlobal:
    case Opcode::IncGlobal:
    case Opcode::DecGlobal: return operand >= 1 ? cellIn(machine.stack, operand) : std::nullopt;
    case Opcode::PushLocal:
    case Opcode::PopLocal:
    case Opcode::IncLocal:
    case Opcode::DecLocal: return cellInFrame(group, operand);
    case Opcode::PushAtSp:
    case Opcode::PopAtSp: return cellInFrame(group, group.survey->words[group.next].depth + operand);
    case Opcode::PushImmediate: return constantCell(machine, operand);
    case Opcode::PushPc: return constantCell(machine, group.next + 1);
    case Opcode::PushLp0: return Cell{&machine.fused.lp0};
    case Opcode::PushLong:
    case Opcode::PushReal:
        if (!liesBelow({addressOf(word), kWordsPerConstant}, std::ssize(machine.code)))
            return std::nullopt;
        return constantCell(machine, constantAt(machine.code, addressOf(word)));
    default: return std::nullopt;
    }
}

bool takeLoad(Group& group) {
    if (group.loadCount == std::ssize(group.loads) || !isLoad(opcodeOf(peek(group))))
        return false;
    const std::optional<Cell> cell = cellOfNext(group);
    if (!cell)
        return false;
    group.loads[group.loadCount++] = *cell;
    ++group.next;
    return true;
}

Cell operandAt(const Group& group, int depth) {
    const int load = group.loadCount - 1 - depth;
    return load >= 0 ? group.loads[load] : frameCell(depthOf(group) + 1 + load);
}

bool isTakenBack(const Group& group) {
    const ProgramImage& code = group.machine->code;
    int address = group.next;
    while (changesNothing(code[address]))
        ++address;
    return code[address] == kTakeBack;
}

std::optional<Cell> takeStore(Group& group) {
    const std::optional<Cell> cell = isStore(opcodeOf(peek(group))) ? cellOfNext(group) : std::nullopt;
    group.next += cell.has_value();
    return cell;
}

Cell takeDestination(Group& group, int operandCount) {
    Group withStore = group;
    const std::optional<Cell> cell = takeStore(withStore);
    if (!cell || isTakenBack(withStore))
        return frameCell(depthOf(group) + group.loadCount - operandCount + 1);
    group = withStore;
    return *cell;
}

}  // namespace qor::script
