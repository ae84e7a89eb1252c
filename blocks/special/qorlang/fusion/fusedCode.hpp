// The fast form of a program, made when it is loaded.
//
// Within a compiled function SP - LP0, the depth, is the same whenever control reaches a given word. So each temporary
// is a fixed cell of the frame, and words such as "PUSH a, PUSH b, ADD, POP c" become one step, c = a + b, that needs
// neither SP nor checks. What the checks would test is tested once, on the way into a function's steps.
//
// A step never fails and never prints. When something is amiss, and for every instruction that has no step, it hands
// the run back to the interpreter, at a word since which nothing but temporaries has changed. So results, messages, PC
// and SP are always the interpreter's. Only the cells above SP may differ.
//
// docs/fusion.md follows an image through the stages, with an example.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "blocks/special/qorlang/machine/operators.hpp"

namespace qor::script {

struct Machine;
struct Run;
struct Step;

// What the next step may take from registers instead of cells: the result of the step before, the integer of the cell
// that the last bitwise operator has written, and that of the variable into which the last one stored. The steps in
// between hand the integers on; the loader knows until where they hold. The jumps that the chain has left go along.
struct Latest {
    double value;
    int bits;
    int held;
    int jumps;
};

// Performs a step and calls the handler of the next; an optimised build makes that call a jump. The last of the chain
// gives the step at which the run continues, or null if that is for the interpreter. `frame` is the cell at LP0. The
// fields of Latest come one by one, each in a register of its own.
using Handler = const Step* (*)(const Step* step, double* frame, Run& run, double value, int bits, int held, int jumps);

// Without optimisation the calls nest. These two limit the length of a chain.
constexpr int kMostStepsWithoutJump = 32;
constexpr int kMostJumpsInChain = 64;

// Of the members of these unions, the handler knows which one it is.

union Location {
    std::ptrdiff_t offset;  // from LP0
    double* fixed;          // a global, a constant or a port; for a call, the lowest and highest frame of its callee
};

union Extra {
    Location cell;  // a step's fourth cell: the value that a counting store stores, or the result of a second copy
    MathFunction function;
    double returnAddress;  // of a call, as the cell below the callee's frame holds it
    double reciprocal;     // of a constant divisor
    double neutral;        // the value with which the left side of && or || lets the right side decide
    int immediate;         // the right operand of a bitwise operator, when it is a constant
};

struct Step {
    Handler handler = nullptr;
    Location left = {};
    Location right = {};
    Location result = {};  // for a store into an array, the value
    const Step* target = nullptr;
    Extra extra = {};
    int operand = 0;       // the word that a jump or a call leads to, an epilogue, or an element's displacement
    int address = 0;       // of the word at which the interpreter would take over
    int depth = 0;         // before that word
    int displacement = 0;  // of the element from LP1, for a store that counts
};
static_assert(sizeof(Step) == 64, "the next step lies one cache line further");

// The way from a word into the steps, and the values of LP0 for which the function's cells and SP stay in the stack.
struct Entrance {
    const Step* step = nullptr;
    int depth = 0;
    int lowestFrame = 1;
    int highestFrame = 0;
    bool isPrologue = false;  // whoever enters makes the frame first, and the step is the one behind the prologue
};

struct FusedCode {
    std::vector<Step> steps;
    std::vector<Entrance> entrances;                      // by word; most are closed
    std::vector<const Step*> callers;                     // by LP0: the step that last made a frame there
    std::unordered_map<std::uint64_t, double> constants;  // by their bits; they never move
    double lp0 = 0;                                       // as a cell, so that PUSH LP0 is a load like any other
    double scratch = 0;
};

void fuseCode(Machine& machine);

}  // namespace qor::script
