// The handlers of fused steps. There is one for each action and each combination of its operands' places, so that a
// step decides nothing at run time that was known when the program was loaded.
#pragma once

#include "blocks/special/qorlang/machine/run.hpp"

namespace qor::script {

// Where a cell lies.
enum class Home { Frame, Fixed };

// Where an operand comes from: its cell, or still in a register from the step before.
enum class Source { Frame, Fixed, Latest };

// Null when the machine's state does not fit the word's entrance.
inline const Step* enterFusedCode(Run& run, int address, int sp) {
    FusedCode& fused = run.machine.fused;
    if (static_cast<std::size_t>(address) >= fused.entrances.size())
        return nullptr;
    const Entrance& entrance = fused.entrances[address];
    const int lp0 = run.machine.registers.lp0;
    if (lp0 < entrance.lowestFrame || lp0 > entrance.highestFrame || sp - lp0 != entrance.depth)
        return nullptr;
    run.frame = &run.stack[lp0];
    fused.lp0 = lp0;
    return entrance.step;
}

// Each gives null if the opcode or the word is not of its kind.

// result = left
Handler copyHandler(Source left, Home result);

// result = op left
Handler unaryHandler(Word word, Source left, Home result);

// result = function(left)
Handler mathHandler(Source left, Home result);

// result = left op right; DIV may be followed by FLOOR
Handler binaryHandler(Opcode opcode, Source left, Source right, Home result);
Handler floorDivisionHandler(Source left, Source right, Home result);

// if ((left op right) == outcome) go to target
Handler branchHandler(Opcode comparison, bool outcome, Source left, Source right);

// LP1 = left, or left + right; the element is the cell LP1 + operand
Handler loadElementHandler(Source left, std::optional<Source> right, Home result);
Handler storeElementHandler(Source left, std::optional<Source> right, Source value);

const Step* jumpStep(const Step* step, double* frame, Run& run, double latest);
const Step* computedJumpStep(const Step* step, double* frame, Run& run, double latest);

// CALL with the prologue of its function, whose first own word is the operand.
const Step* callStep(const Step* step, double* frame, Run& run, double latest);

// The epilogue.
const Step* returnStep(const Step* step, double* frame, Run& run, double latest);

// Hands the run back to the interpreter.
const Step* leaveStep(const Step* step, double* frame, Run& run, double latest);

}  // namespace qor::script
