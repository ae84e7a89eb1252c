// The words of a group, and the cells that they name.
#include "blocks/special/qorlang/fusion/group.hpp"

#include <algorithm>
#include <bit>

namespace qor::script {
namespace {

// Reads a group word by word and finds the cell that each word names, for patterns that try one
// kind of word after another. Every take starts with peek, which moves the group's next past words
// that change nothing. Only a word that fits, and whose cell is within reach, moves next on by one
// more; a refused word stays there for another take to try.
constexpr Word kNoWord = 0xFFFFFFFF;

std::optional<Cell> cellInFrame(const Group& group, int offset) {
    // The limit is the top at the group's start, not at the current word: from depth 3, offset 3
    // has a cell, but offset 4, a temporary pushed within the group, has none.
    return offset <= topOf(group) ? std::optional(frameCell(offset)) : std::nullopt;
}

std::optional<Cell> cellIn(std::span<double> area, int index) {
    return liesIn({index}, area) ? std::optional(Cell{&area[index]}) : std::nullopt;
}

// The survey has seen to the lower limits: no cell of a frame lies below the stack, and no global above LP0.
std::optional<Cell> cellOf(const Group& group, Word word) {
    Machine& machine = *group.machine;
    const int operand = operandOf(word);
    if (Ports* ports = portsOf(machine, opcodeOf(word)))
        return cellIn(ports->values, operand);
    switch (opcodeOf(word)) {
    case Opcode::PushGlobal:
    case Opcode::PopGlobal:
    case Opcode::IncGlobal:
    case Opcode::DecGlobal: return operand >= 1 ? cellIn(machine.stack, operand) : std::nullopt;
    case Opcode::PushAtSp:
    // The depth is that before this word, so next must still stand on it: depth 4 and operand -1
    // give offset 3.
    case Opcode::PopAtSp: return cellInFrame(group, group.survey->words[group.next].depth + operand);
    case Opcode::PushImmediate: return constantCell(machine, operand);
    case Opcode::PushPc: return constantCell(machine, group.next + 1);
    case Opcode::PushLp0: return Cell{&machine.fused.lp0};
    case Opcode::PushLong:
    case Opcode::PushReal:
        if (!liesBelow({addressOf(word), kWordsPerConstant}, std::ssize(machine.code)))
            return std::nullopt;
        return constantCell(machine, constantAt(machine.code, addressOf(word)));
    default: return cellInFrame(group, operand);
    }
}

std::optional<Cell> takeOneOf(Group& group, std::span<const Opcode> opcodes) {
    const Word word = peek(group);
    if (std::ranges::find(opcodes, opcodeOf(word)) == opcodes.end())
        return std::nullopt;
    const std::optional<Cell> cell = cellOf(group, word);
    group.next += cell.has_value();
    return cell;
}

}  // namespace

Cell constantCell(Machine& machine, double value) {
    // The key is the bit pattern, so equal constants share one cell, while 0.0 and -0.0 stay apart
    // and a NaN finds itself again.
    double& cell = machine.fused.constants.try_emplace(std::bit_cast<std::uint64_t>(value), value).first->second;
    return {.fixed = &cell, .isConstant = true};
}

Word peek(Group& group) {
    // A label on the first word is allowed, as jumps may lead to the start of a group; one on a
    // later word ends it.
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

std::optional<Cell> takeLoad(Group& group) {
    using enum Opcode;
    static constexpr std::array kLoads = {PushGlobal, PushLocal, PushAtSp,  PushImmediate, PushLong,     PushReal,
                                          PushLp0,    PushPc,    ReadInput, ReadOutput,    ReadParameter};
    return takeOneOf(group, kLoads);
}

std::optional<Cell> takeStore(Group& group) {
    return takeOneOf(group, kStores);
}

std::optional<Cell> takeIncrement(Group& group) {
    using enum Opcode;
    static constexpr std::array kIncrements = {IncGlobal, DecGlobal, IncLocal, DecLocal};
    return takeOneOf(group, kIncrements);
}

bool isTakenBack(const Group& group) {
    const ProgramImage& code = group.machine->code;
    // Unlike peek, this looks past labels too.
    return *std::find_if_not(code.begin() + group.next, code.end(), changesNothing) == kTakeBack;
}

}  // namespace qor::script
