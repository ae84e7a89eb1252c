// The interpreter: one instruction at a time, for every variant. The library's instructions are in library/.
#include "blocks/special/qorlang/library/library.hpp"
#include "blocks/special/qorlang/machine/run.hpp"

namespace qor::script {
namespace {

// A register may hold anything, so an address is computed in 64 bits.
std::int64_t offsetFrom(int base, int offset) {
    return std::int64_t{base} + offset;
}

void moveRegister(int& value, int distance) {
    value = static_cast<int>(offsetFrom(value, distance));
}

bool heedsMarkers(const Run& run) {
    return run.checks != Checks::Plain;
}

// Loads and stores

void pushCell(Run& run, std::int64_t address) {
    if (!admits(run, {vital(liesBelow({address}, addressableEnd(run, run.sp + 1)))}))
        return;
    const double value = run.stack[address];
    if (!heedsMarkers(run) ||
        admits(run, {vital(value != kUnsetMarker, kErrUnsetCell), vital(value != kGuardMarker, kErrArrayBounds)}))
        push(run, value);
}

void popInto(Run& run, std::span<double> area, std::int64_t address) {
    if (admits(run, {vital(liesIn({address}, area))}) &&
        admits(run, {vital(!heedsMarkers(run) || area[address] != kGuardMarker, kErrArrayBounds)}))
        area[address] = pop(run);
}

void popIntoCell(Run& run, std::int64_t address) {
    popInto(run, run.stack.first(addressableEnd(run, run.sp)), address);
}

void pushConstant(Run& run, std::int64_t address) {
    const ProgramImage& code = run.machine.code;
    if (admits(run, {vital(liesBelow({address, kWordsPerConstant}, std::ssize(code)), kErrCodeAddress)}))
        push(run, constantAt(code, address));
}

void increment(Run& run, std::int64_t address, int lowestAddress, double amount) {
    if (admits(run, {expected(address >= lowestAddress), vital(liesBelow({address}, addressableEnd(run, run.sp + 1)))}))
        run.stack[address] += amount;
}

void usePort(Run& run, Opcode opcode, int number) {
    if (!admits(run, {vital(number >= 0 && number < kPortCount)}))
        return;
    double& port = portsOf(run.machine, opcode)->values[number];
    if (opcode == Opcode::WriteOutput)
        port = pop(run);
    else
        push(run, port);
}

// Control. Where the plain variant goes on with a bad SP or PC, the test before the next instruction ends the run.

void setSp(Run& run, int sp) {
    if (admits(run, {expected(sp < std::ssize(run.stack), kErrStack)}))
        run.sp = sp;
}

bool jumpTo(Run& run, int target) {
    if (!admits(run, {expected(liesBelow({target}, std::ssize(run.machine.code)), kErrCodeAddress)}))
        return false;
    run.pc = target;
    return true;
}

void call(Run& run, int target) {
    const int returnAddress = run.pc;
    if (jumpTo(run, target))
        push(run, returnAddress);
}

void popAndJumpIf(Run& run, bool isTaken, int target) {
    if (!isTaken || jumpTo(run, target))
        --run.sp;
}

void throwResult(Run& run, int result) {
    run.stack[0] = result;
    endAtInstruction(run, result);
}

// The model's time stands still during a run, so only a time that is not positive has elapsed.
void suspend(Run& run) {
    if (pop(run) <= 0)
        endAfterInstruction(run, kSuspended);
}

// Arithmetic

template <class Shift>
void shiftBy(Run& run, int count) {
    if (admits(run, {expected(count <= kLargestShift, kErrInstruction)}))
        top(run) = Shift{}(toInteger(top(run)), count);
}

// False if the word is no operator.
bool applyOperator(Run& run, Word word) {
    const auto binary = [&](auto compute) {
        const std::optional<double> value = compute(top(run, 1), top(run));
        if (value)
            replaceOperands(run, 2, *value);
        else
            endAtInstruction(run, kErrDivisionByZero);
        return true;
    };
    const auto bitwise = [&](auto compute) {
        replaceOperands(run, 2, compute(toInteger(top(run, 1)), toInteger(top(run))));
        return true;
    };
    const auto unary = [&](auto compute) {
        top(run) = compute(top(run));
        return true;
    };
    const Opcode opcode = opcodeOf(word);
    return withBinaryOperator(opcode, binary) || withBitwiseOperator(opcode, bitwise) || withUnaryOperator(word, unary);
}

void executeOther(Run& run, Word word) {
    if (changesNothing(word) || applyOperator(run, word) || executeLibraryInstruction(run, word))
        return;
    blkPrintf("QORLANG: invalid instruction (PC=%i, SP=%i)\n", run.pc, run.sp);
    endAtInstruction(run, kErrInstruction);
}

void execute(Run& run, Word word) {
    IllRegisters& registers = run.machine.registers;
    const int operand = operandOf(word);
    switch (opcodeOf(word)) {
    case Opcode::PopGlobal: popIntoCell(run, operand); break;
    case Opcode::PopAtSp: popIntoCell(run, run.sp + operand); break;
    case Opcode::PopLocal: popIntoCell(run, offsetFrom(registers.lp0, operand)); break;
    case Opcode::PopElement: popIntoCell(run, offsetFrom(registers.lp1, operand)); break;
    case Opcode::PopAtEp0: popInto(run, run.machine.data, offsetFrom(registers.ep0, operand)); break;
    case Opcode::PopAtEp1: popInto(run, run.machine.data, offsetFrom(registers.ep1, operand)); break;
    case Opcode::PushGlobal: pushCell(run, operand); break;
    case Opcode::PushAtSp: pushCell(run, run.sp + operand); break;
    case Opcode::PushLocal: pushCell(run, offsetFrom(registers.lp0, operand)); break;
    case Opcode::PushElement: pushCell(run, offsetFrom(registers.lp1, operand)); break;
    case Opcode::PushImmediate: push(run, operand); break;
    case Opcode::PushLong:
    case Opcode::PushReal: pushConstant(run, addressOf(word)); break;
    case Opcode::PushLongAtPc:
    case Opcode::PushRealAtPc: pushConstant(run, run.pc + operand); break;
    case Opcode::IncGlobal: increment(run, operand, 1, +1); break;
    case Opcode::DecGlobal: increment(run, operand, 1, -1); break;
    case Opcode::IncLocal: increment(run, offsetFrom(registers.lp0, operand), 0, +1); break;
    case Opcode::DecLocal: increment(run, offsetFrom(registers.lp0, operand), 0, -1); break;
    case Opcode::ReadInput:
    case Opcode::ReadOutput:
    case Opcode::ReadParameter:
    case Opcode::WriteOutput: usePort(run, opcodeOf(word), operand); break;
    case Opcode::Swap: std::swap(top(run), top(run, 1)); break;
    case Opcode::ShiftLeftBy: shiftBy<ShiftLeft>(run, operand); break;
    case Opcode::ShiftRightBy: shiftBy<ShiftRight>(run, operand); break;

    case Opcode::SetSp: setSp(run, operand); break;
    case Opcode::SetLp0: registers.lp0 = operand; break;
    case Opcode::SetLp1: registers.lp1 = operand; break;
    case Opcode::SetEp0: registers.ep0 = operand; break;
    case Opcode::SetEp1: registers.ep1 = operand; break;
    case Opcode::MoveSp: setSp(run, run.sp + operand); break;
    case Opcode::MoveLp0: moveRegister(registers.lp0, operand); break;
    case Opcode::MoveLp1: moveRegister(registers.lp1, operand); break;
    case Opcode::MoveEp0: moveRegister(registers.ep0, operand); break;
    case Opcode::MoveEp1: moveRegister(registers.ep1, operand); break;
    case Opcode::PopSp: run.sp = toRegister(top(run)); break;
    case Opcode::PopPc: run.pc = toRegister(pop(run)); break;
    case Opcode::PopLp0: registers.lp0 = toRegister(pop(run)); break;
    case Opcode::PopLp1: registers.lp1 = toRegister(pop(run)); break;
    case Opcode::PopEp0: registers.ep0 = toRegister(pop(run)); break;
    case Opcode::PopEp1: registers.ep1 = toRegister(pop(run)); break;
    case Opcode::PushSp: push(run, run.sp); break;
    case Opcode::PushPc: push(run, run.pc); break;
    case Opcode::PushLp0: push(run, registers.lp0); break;
    case Opcode::PushLp1: push(run, registers.lp1); break;
    case Opcode::PushEp0: push(run, registers.ep0); break;
    case Opcode::PushEp1: push(run, registers.ep1); break;

    case Opcode::Call: call(run, addressOf(word)); break;
    case Opcode::Return:
    case Opcode::JumpToTop: popAndJumpIf(run, true, toInteger(top(run))); break;
    case Opcode::Jump: jumpTo(run, addressOf(word)); break;
    case Opcode::JumpIfZero: popAndJumpIf(run, top(run) == 0, addressOf(word)); break;
    case Opcode::JumpIfNotZero: popAndJumpIf(run, top(run) != 0, addressOf(word)); break;
    case Opcode::Branch: jumpTo(run, run.pc + operand); break;
    case Opcode::BranchIfZero: popAndJumpIf(run, top(run) == 0, run.pc + operand); break;
    case Opcode::BranchIfNotZero: popAndJumpIf(run, top(run) != 0, run.pc + operand); break;
    case Opcode::Throw: throwResult(run, operand); break;
    case Opcode::Suspend: suspend(run); break;

    default: executeOther(run, word);
    }
}

void endNormally(Run& run) {
    if (!admits(run, {vital(liesIn({run.sp}, run.stack), kErrStack)}))
        return;
    run.stack[0] = top(run);
    run.pc = static_cast<int>(EntryWord::Main);
    endAfterInstruction(run, kOk);
}

}  // namespace

void executeInstruction(Run& run) {
    const ProgramImage& code = run.machine.code;
    if (!liesBelow({run.pc}, std::ssize(code))) {
        blkPrintf("QORLANG: invalid address (PC=%i, SP=%i)\n", run.pc, run.sp);
        endAfterInstruction(run, kErrCodeAddress);
    } else if (run.sp < 1 || run.sp > std::ssize(run.stack) - 2) {
        blkPrintf("QORLANG: stack overflow (PC=%i, SP=%i)\n", run.pc, run.sp);
        endAfterInstruction(run, kErrStack);
    } else {
        execute(run, code[run.pc++]);
        if (!run.result && liesBelow({run.pc}, kEntryVectorSize))
            endNormally(run);
    }
}

}  // namespace qor::script
