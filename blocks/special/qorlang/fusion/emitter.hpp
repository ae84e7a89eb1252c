// Making steps from cells.
//
// A load makes no step. It is deferred, and the instruction that takes its value reads the loaded cell itself. Loads
// stay deferred only across steps that write nothing but the temporaries above them. So the interpreter can always
// take over at the oldest deferred load and compute the same things again.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "blocks/special/qorlang/fusion/group.hpp"
#include "blocks/special/qorlang/fusion/steps.hpp"

namespace qor::script {

struct Emitter {
    struct DeferredLoad {
        int slot;  // the cell of the frame that it would be pushed into
        Cell source;
    };

    std::vector<Step>& steps;
    std::vector<DeferredLoad> deferred = {};  // the top last
    int restartAddress = 0;
    int restartDepth = 0;
    std::optional<Cell> latest = {};      // the cell whose value the last step hands on to the next
    std::optional<Cell> lastAddend = {};  // if the last step has added it to `latest`
    std::optional<Cell> bitsOf = {};      // the cells whose integers the steps hand on
    std::optional<Cell> heldOf = {};
    std::optional<int> heldPlus = {};  // if the last step has given `latest` as the held integer plus this

    // The last copy and the last store into an element, which the step that follows at once may join.
    struct Copy {
        std::size_t step;
        Source source;
        Cell value;
        Cell result;
    };
    std::optional<Copy> lastCopy = {};
    struct Store {
        std::size_t step;
        Source source;
        Cell value;
        Cell index;
        int displacement;
    };
    std::optional<Store> lastStore = {};  // only one without a base

    // The last load of an element into a temporary, which the sum, difference or product that takes it at once may
    // join, as in `value += taps[k] * signal[i - k]`.
    struct ElementLoad {
        std::size_t step;
        Source index;
        std::optional<Source> base;
        Cell temporary;
    };
    std::optional<ElementLoad> lastLoad = {};

    // The last remainder by a constant into a temporary, which a test that takes it at once may join, as in
    // `if (n % 2 == 0)`.
    struct RestByConstant {
        std::size_t step;
        Source dividend;
        Cell temporary;
    };
    std::optional<RestByConstant> lastRest = {};

    // The last sum or difference into a temporary, which a test that takes it at once may join, as in
    // `j < N - 1 - i`.
    struct SumIntoTemporary {
        std::size_t step;
        Opcode opcode;
        Source left;
        Source right;
        Cell temporary;
    };
    std::optional<SumIntoTemporary> lastSum = {};

    // The last bitwise operator that has stored into a variable, which an increment and a test that lead back to it
    // may join as a loop.
    struct BitwiseStore {
        std::size_t step;
        Opcode opcode;
        IntegerSource first;
        IntegerSource second;
        Cell variable;
    };
    std::optional<BitwiseStore> lastBitwiseStore = {};

    // The last remainder that has stored into a variable, and the two copies in a row that may pass its operands on, as
    // in Euclid's loop (`rest = a % b; a = b; b = rest;`), which a test that leads back to the remainder may join.
    struct RemainderStore {
        std::size_t step;
        IntegerSource dividendSource;
        IntegerSource divisorSource;
        Cell dividend;
        Cell divisor;
        Cell rest;
    };
    std::optional<RemainderStore> lastRemainder = {};
    struct CopiesInARow {
        std::size_t step;
        Cell firstValue;
        Cell firstResult;
        Cell secondValue;
        Cell secondResult;
    };
    std::optional<CopiesInARow> lastPair = {};

    // A jump to a label, with the variable whose integer it holds on the way.
    struct Jump {
        std::size_t step;  // that still needs its target
        std::optional<Cell> held;
    };
    std::vector<Jump> jumps = {};

    // By word: the variable whose integer is held from a label on. A jump that holds it leads straight to the label's
    // first step, the others through a reload. Made by fuse.cpp from the ways in that an earlier pass has taken.
    std::map<int, Cell> heldAtLabel = {};
    struct WayIn {
        int from;  // the word at which it starts
        int label;
        std::optional<Cell> held;
    };
    std::vector<WayIn> waysIn = {};

    // Counting steps, each with the handler that takes its place should it turn out to lead back to itself, or to the
    // step before it.
    struct Repeater {
        std::size_t step;
        Handler inPlace;
        std::size_t back = 0;  // how many steps before it the target lies
    };
    std::vector<Repeater> repeaters = {};

    // Plain branches, which may make the return that one of their ways leads to.
    struct Branch {
        std::size_t step;
        Opcode comparison;
        bool outcome;
        Source left;
        Source right;
    };
    std::vector<Branch> branches = {};
};

// The stack

void deferLoad(Emitter& emitter, int slot, Cell source);

// The cell that holds the value of a slot. That slot and those above it are used up.
Cell takeOperand(Emitter& emitter, int slot);

// Makes the deferred loads, before a step that stores into a variable or that jumps.
void flushLoads(Emitter& emitter);

// Where the integers in the registers are not known to be those of any cell.
void forgetIntegers(Emitter& emitter);

// Where a way in starts, so that no step joins the one before.
void openWayIn(Emitter& emitter);

// Steps

struct BinaryOperation {
    Opcode opcode;
    bool roundsDown = false;
    bool storesVariable = false;
    std::optional<int> operandSlot = {};  // of the left operand: the temporaries from there on are used up
};

struct Element {
    Cell index;
    std::optional<Cell> base;  // added to it
    int displacement;
};

struct Test {
    Opcode comparison;
    bool outcome;  // for which the jump is taken
    int target;
    std::optional<int> operandSlot = {};  // the lower of the cells of the stack that its operands were pushed into
};

// One side of && or ||. Its truth stays on the stack for the words that it jumps to.
struct Decision {
    Opcode comparison;
    int slot;
    std::optional<double> neutral;  // for a right side
    int ifTrue;
    int ifFalse;
};

Step& emitStep(Emitter& emitter, Handler handler);
void emitCopy(Emitter& emitter, Cell result, Cell value);
void emitUnary(Emitter& emitter, Word word, Cell result, Cell value);
void emitBinary(Emitter& emitter, BinaryOperation operation, Cell result, Cell left, Cell right);
void emitLoadElement(Emitter& emitter, Cell result, const Element& element);
void emitStoreElement(Emitter& emitter, const Element& element, Cell value);
void emitTest(Emitter& emitter, const Test& test, Cell left, Cell right);
void emitDecision(Emitter& emitter, const Decision& decision, Cell left, Cell right);
void emitJump(Emitter& emitter, int target);
void emitReturn(Emitter& emitter, int epilogue);

// Makes the variable's integer the held one, then goes on with the next step, or with its target.
void emitReload(Emitter& emitter, Cell variable, bool goesOn);

}  // namespace qor::script
