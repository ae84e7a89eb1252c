// Loading a machine, and the runs of a program's four entries.
#include "blocks/special/qorlang/machine/machine.hpp"

#include <algorithm>
#include <optional>

#include "blocks/special/qorlang/machine/runLoop.hpp"
#include "simulink/h/message.hpp"

namespace qor::script {
namespace {

void countUsedPorts(Machine& machine) {
    for (const Word word : machine.code) {
        if (Ports* ports = portsOf(machine, opcodeOf(word)))
            ports->used = std::clamp(operandOf(word) + 1, ports->used, kPortCount);
    }
}

// The SP between two runs of a compiled program, told from the FILL with which its start code clears the globals.
std::optional<int> restingSp(const ProgramImage& code) {
    const auto wordAt = [&](std::size_t address) { return address < code.size() ? code[address] : Word{}; };
    const Word jump = wordAt(static_cast<int>(EntryWord::Start));
    const Opcode first = opcodeOf(wordAt(addressOf(jump)));
    const Word second = wordAt(addressOf(jump) + 1);
    if (opcodeOf(jump) != Opcode::Jump || (first != Opcode::PushReal && first != Opcode::PushRealAtPc) ||
        opcodeOf(second) != Opcode::RepeatTop)
        return std::nullopt;
    return IllRegisters{}.sp + operandOf(second) + 1;  // the last one is the cell for main's value
}

// Drops the frames of the failed run, so that parchange and exit find room, and intact globals.
void disable(Machine& machine, int spBeforeRun) {
    machine.isDisabled = true;
    machine.registers.sp = restingSp(machine.code).value_or(spBeforeRun);
}

int runOrDisable(Machine& machine, Checks checks, const char* failure) {
    const int spBeforeRun = machine.registers.sp;
    const int result = ill_run(machine, checks);
    if (isError(result)) {
        blkPrintf("QORLANG: %s (error=%i, pc=%i, sp=%i)\n", failure, result, machine.registers.pc,
                  machine.registers.sp);
        disable(machine, spBeforeRun);
    }
    return result;
}

// Runs an entry on top of whatever is suspended, and leaves that as it was.
int runAside(Machine& machine, Checks checks, EntryWord entry) {
    IllRegisters& registers = machine.registers;
    const IllRegisters before = registers;
    registers.pc = static_cast<int>(entry);
    if (static_cast<std::size_t>(++registers.sp) < machine.stack.size())
        machine.stack[registers.sp] = 0;
    const int result = ill_run(machine, checks);
    registers = {before.pc, before.sp, before.lp0, before.lp1, registers.ep0, registers.ep1};
    return result;
}

}  // namespace

void installProgram(Machine& machine, Program program) {
    machine.code = std::move(program.code);
    machine.stack.assign(std::min(program.info.stackSize, kMaxCells), 0.0);
    machine.data.assign(std::min(program.info.dataSize, kMaxCells), 0.0);
    countUsedPorts(machine);
    fuseCode(machine);
}

int ill_run(Machine& machine, Checks checks) {
    return runWhile(machine, checks, [] { return true; });
}

int runInit(Machine& machine, Checks checks) {
    return runOrDisable(machine, checks, "init result");
}

int run_parchange(Machine& machine, Checks checks) {
    const int result = runAside(machine, checks, EntryWord::ParChange);
    if (result != kOk)
        blkPrintf("Parameters recalculation result: %i\n", result);
    if (result < 0)
        disable(machine, machine.registers.sp);
    return result;
}

int runMain(Machine& machine, Checks checks) {
    return runOrDisable(machine, checks, "main failed");
}

void runExit(Machine& machine, Checks checks) {
    runAside(machine, checks, EntryWord::Exit);
}

}  // namespace qor::script
