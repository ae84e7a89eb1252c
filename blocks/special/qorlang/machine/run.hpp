// One run of the machine, as its instructions see it: the stack, the checks and the ways to end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "blocks/special/qorlang/machine/machine.hpp"
#include "blocks/special/qorlang/machine/operators.hpp"
#include "simulink/h/message.hpp"

namespace qor::script {

// When an instruction starts, SP lies in 1 .. stack size - 2: it can use two operands and push one cell unchecked.
struct Run {
    Machine& machine;
    Checks checks;
    std::span<double> stack = machine.stack;
    int pc = machine.registers.pc;  // during an instruction, the word after it
    int sp = machine.registers.sp;
    std::optional<int> result = {};
    const Step** callers = machine.fused.callers.data();  // by LP0, for the fused steps' returns
    struct Returning {
        const Step* step;  // of the return, in the fused steps
        double* frame;
        int jumps;  // that the chain has left
    } returning = {};
};

// Null for an instruction that uses no port.
inline Ports* portsOf(Machine& machine, Opcode opcode) {
    switch (opcode) {
    case Opcode::ReadInput: return &machine.inputs;
    case Opcode::ReadParameter: return &machine.parameters;
    case Opcode::ReadOutput:
    case Opcode::WriteOutput: return &machine.outputs;
    default: return nullptr;
    }
}

// The stack

inline double& top(Run& run, int depth = 0) {
    return run.stack[run.sp - depth];
}

inline void push(Run& run, double value) {
    run.stack[++run.sp] = value;
}

inline double pop(Run& run) {
    return run.stack[run.sp--];
}

inline void replaceOperands(Run& run, int count, double result) {
    run.sp -= count;
    push(run, result);
}

// An operand for the checks, which have yet to find out whether it exists. 64 bits hold any sum or product of two.
inline std::int64_t integerAt(Run& run, int depth) {
    return depth <= run.sp ? toInteger(top(run, depth)) : 0;
}

struct CellRange {
    std::int64_t start;
    std::int64_t count = 1;
};

constexpr bool liesBelow(CellRange range, std::int64_t end) {
    return range.count == 0 || (range.count > 0 && range.start >= 0 && range.start + range.count <= end);
}

inline bool liesIn(CellRange range, std::span<const double> area) {
    return liesBelow(range, std::ssize(area));
}

inline std::span<double> cellsOf(CellRange range, std::span<double> area) {
    return range.count == 0 ? std::span<double>() : area.subspan(range.start, range.count);
}

// The ways to end a run

inline void endAfterInstruction(Run& run, int result) {
    run.machine.registers.pc = run.pc;
    run.machine.registers.sp = run.sp;
    run.result = result;
}

inline void endAtInstruction(Run& run, int result) {
    --run.pc;
    endAfterInstruction(run, result);
}

// PC and SP keep the values that they had at the start of the run.
inline void abandon(Run& run, int result) {
    run.result = result;
}

// Checks

struct Condition {
    bool holds;
    int code;
    bool isVital;
};

// The plain variant prints the assertion message and goes on.
constexpr Condition expected(bool holds, int code = kErrRange) {
    return {holds, code, false};
}

// No variant can go on without it.
constexpr Condition vital(bool holds, int code = kErrRange) {
    return {holds, code, true};
}

// Whether the instruction may go on. If not, the run has ended with the code of the first violated condition.
[[gnu::always_inline]] inline bool admits(Run& run, std::initializer_list<Condition> conditions,
                                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    int code = kOk;
    bool mayGoOn = run.checks == Checks::Plain;
    for (const Condition& condition : conditions) {
        if (!condition.holds) [[unlikely]] {
            code = code == kOk ? condition.code : code;
            mayGoOn = mayGoOn && !condition.isVital;
        }
    }
    if (code == kOk)
        return true;
    blkAssertionFailed(file, line);
    if (!mayGoOn)
        endAfterInstruction(run, code);
    return mayGoOn;
}

// The end of the cells that an instruction may address: `strictEnd` under the strict checks.
inline std::int64_t addressableEnd(const Run& run, int strictEnd) {
    return run.checks == Checks::Strict ? strictEnd : std::ssize(run.stack);
}

// The word at PC, with every check. This is the definition of the machine; fused steps only take shortcuts.
void executeInstruction(Run& run);

}  // namespace qor::script
