// The handlers of fused steps. There is one for each action and each combination of its operands' places, so that a
// step decides nothing at run time that was known when the program was loaded.
#pragma once

#include "blocks/special/qorlang/machine/run.hpp"

namespace qor::script {

// Where a cell lies.
enum class Home { Frame, Fixed };

// Where an operand comes from: its cell, or still in a register from the step before.
enum class Source { Frame, Fixed, Latest };

// The same for an operand of a bitwise operator, which may also be one of the integers in the registers, a constant
// that the step holds as an integer, or the held integer plus such a constant, as in `x & (x - 1)`.
enum class IntegerSource { Frame, Fixed, Latest, Bits, Held, Immediate, HeldPlusImmediate };

// The step for the word at PC; null unless the registers fit that word's entrance.
const Step* enterFusedCode(Run& run);

// Gives the step that comes next, or null after setting PC and SP for the interpreter.
const Step* performChain(Run& run, const Step* first);

// result = left
Handler copyHandler(Source left, Home result);

// result = op left
Handler unaryHandler(Word word, Source left, Home result);

// result = function(left)
Handler mathHandler(Source left, Home result);

// result = left op right; DIV may be followed by FLOOR
Handler binaryHandler(Opcode opcode, Source left, Source right, Home result);
Handler floorDivisionHandler(Source left, Source right, Home result);

// The same for a bitwise operator, a shift or MOD, with the result also as the integer in the register, and also as the
// held one if it is a variable's; null for any other.
Handler bitwiseHandler(Opcode opcode, IntegerSource left, IntegerSource right, Home result, bool isHeld);

// Sets the held integer from the left cell, and goes on with the next step or the target.
Handler reloadHandler(Home cell, bool goesOn);

// The same for MOD and for DIV FLOOR, where the right operand is a constant, whole and positive.
Handler constantDivisorHandler(Opcode opcode, Source left, Home result);

// if ((left op right) == outcome) go to target
Handler branchHandler(Opcode comparison, bool outcome, Source left, Source right);

// if (((left MOD right) op result) == outcome) go to target, where right is a whole and positive constant
Handler restAndBranchHandler(Opcode comparison, bool outcome, Source left, Source other);

// if (((left op right) op result) == outcome) go to target, for a sum or a difference
Handler sumAndBranchHandler(Opcode opcode, Opcode comparison, bool outcome, Source left, Source right, Home other);

// result += left; if ((result op right) == outcome) go to target
Handler countHandler(Opcode comparison, bool outcome, Home result, Home left, Home right);

// The same, for a count that leads back to its own step: it turns in place until the comparison lets it go on.
Handler countInPlaceHandler(Opcode comparison, bool outcome, Home result, Home left, Home right);

// element(LP1 = result) = value (extra.cell); then as the count, but going on past the step behind
Handler storeAndCountHandler(Opcode comparison, bool outcome, Source value, Home counter, Home addend, Home limit);

// The same, for a store that leads back to itself: it turns in place until the comparison lets it go on.
Handler storeAndCountInPlaceHandler(Opcode comparison, bool outcome, Home value, Home counter, Home addend, Home limit);

// result += extra.cell; if ((left op right) == outcome) go to target
Handler addAndBranchHandler(Opcode comparison, bool outcome, Home counter, Home addend, Home left, Home right);

// The same, for an increment that leads back to the step before, which stores a bitwise result into the held variable,
// as in `while (x != 0) { x = x & (x - 1); bits++; }`: the two turn in place. The places and the bitwise operands come
// in the step's `displacement` (LoopPlaces).
struct LoopPlaces {
    Home counter;
    Home addend;
    Home left;
    Home right;
    Home stored = Home::Frame;                  // of the step before
    IntegerSource first = IntegerSource::Held;  // or Immediate, or HeldPlusImmediate
    IntegerSource second = IntegerSource::Held;
};
int encodedPlaces(const LoopPlaces& places);
Handler bitwiseLoopHandler(Opcode bitwise, Opcode comparison, bool outcome);

// if ((left op right) == outcome) go to the remainder two steps before, which stores into a variable, and the two
// copies behind it, which pass the divisor on to the dividend and the rest to the divisor, as in Euclid's loop
// `while (b != 0) { rest = a % b; a = b; b = rest; }`: the three turn in place with the dividend and the divisor in
// registers. The places of the cells come in the step's `displacement` (RemainderLoopPlaces).
struct RemainderLoopPlaces {
    Home dividend;
    Home divisor;
    Home rest;
    Home left;
    Home right;
};
int encodedPlaces(const RemainderLoopPlaces& places);
Handler remainderLoopHandler(Opcode comparison, bool outcome);

// result = first; extra.cell = right
Handler copyPairHandler(Source first, Home firstResult, Home second, Home secondResult);

// One side of && or ||: result = left op right; go to target if it holds, else where the following jump leads.
// For a right side, the result's cell has to hold the neutral value before.
enum class Side { Left, Right };
Handler decisionHandler(Opcode comparison, Side side, Source left, Source right);

// LP1 = left, or left + right; the element is the cell LP1 + operand
Handler loadElementHandler(Source left, std::optional<Source> right, Home result);
Handler storeElementHandler(Source left, std::optional<Source> right, Source value);

// result = extra.cell op element, for a sum, a difference or a product; the element's temporary is not written
Handler loadAndApplyHandler(Opcode opcode, Source other, Home result, Source left, std::optional<Source> right);

// element = the element; if ((element op extra.cell) == outcome) go to target. The element's cell is of the frame.
Handler loadAndBranchHandler(Opcode comparison, bool outcome, Source other, Source left, std::optional<Source> right);

const Step* jumpStep(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps);
const Step* computedJumpStep(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps);

// CALL with the prologue of its function; the second also makes the copy of the step behind it, which has to copy
// from a cell of the frame into another.
const Step* callStep(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps);
const Step* callAndCopyStep(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps);

// The epilogue, whose first word is the step's operand; also after a copy into the result's cell.
Handler copyAndReturnHandler(Source value, Home result);

// A branch of which one way, the target or the next step, is a copy of the value (a frame cell or a fixed one) into
// a frame cell and the return: the branch makes that way's step itself.
Handler branchAndReturnHandler(Opcode comparison, bool outcome, Source left, Source right, bool returnsWhenTaken,
                               Source value);
const Step* returnStep(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps);

// Hands the run back to the interpreter.
const Step* leaveStep(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps);

}  // namespace qor::script
