// For the script fuzzers: runs any program for a short while, cut off from files, devices and the clock's sleep.
#pragma once

#include <memory>

#include "blocks/special/qorlang/machine/runLoop.hpp"

namespace qor::script {

inline void runBounded(Program program) {
    for (Word& word : program.code) {
        const Opcode opcode = opcodeOf(word);
        if (opcode == Opcode::Open || opcode == Opcode::LoadValue || opcode == Opcode::SaveValue ||
            opcode == Opcode::Sleep)
            word = instruction(Opcode::Nop);
    }
    for (const Checks checks : {Checks::Plain, Checks::Checking, Checks::Strict}) {
        const auto machine = std::make_unique<Machine>();
        machine->period = [] { return 0.001; };
        installProgram(*machine, program);
        for (const EntryWord entry : {EntryWord::Start, EntryWord::ParChange, EntryWord::Main, EntryWord::Exit}) {
            machine->registers.pc = static_cast<int>(entry);
            runWhile(*machine, checks, [turnsLeft = 300]() mutable { return --turnsLeft > 0; });
        }
    }
}

}  // namespace qor::script
