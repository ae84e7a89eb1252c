// The code generator: the words for values and variables (valueCode.cpp), and for control flow (flowCode.cpp).
// Types have been checked by the parser. The code of an expression leaves one cell on the stack, or none if it is void;
// the code of a statement leaves the stack as it found it.
#pragma once

#include <optional>
#include <span>

#include "blocks/special/qorlang/compiler/compilation.hpp"

namespace qor::script {

inline void emit(CodeList& code, Opcode opcode, int operand = 0) {
    code.push_back(instruction(opcode, operand));
}

inline void append(CodeList& code, std::span<const Word> words) {
    code.insert(code.end(), words.begin(), words.end());
}

// Values and variables

enum class Form { Computed, Literal, NegatedLiteral, Conditional };

struct Expression {
    CodeList code = {};
    Type type = Type::Long;
    Form form = Form::Computed;
    double literal = 0;  // the value of the two literal forms
};

// A variable, or an element of an array with the code for its offset from the array's start.
struct Target {
    Symbol symbol;
    CodeList offset = {};
};

void emitInteger(Compilation& unit, CodeList& code, double value);
void emitFromPool(Compilation& unit, CodeList& code, Type type, double value);
void emitLineMarker(CodeList& code, int line);

CodeList converted(Expression value, Type type);
CodeList withoutValue(Expression expression);

// `operands` is the type in which the operator works: a division of longs rounds down.
void emitOperator(CodeList& code, Opcode opcode, Type operands);
Expression genLogical(Compilation& unit, Expression left, Opcode andOrOr, Expression right);
Expression genConditional(Compilation& unit, CodeList condition, const Expression& chosen, const Expression& otherwise);

Expression genAddress(Compilation& unit, const Symbol& array);
Expression genRow(Compilation& unit, const Symbol& matrix, CodeList row);
Target genElement(Compilation& unit, const Symbol& vector, CodeList index);
Target genElement(Compilation& unit, const Symbol& matrix, const CodeList& row, CodeList column);

Expression genLoad(const Target& target);
void emitStore(CodeList& code, const Target& target);
Expression genAssignment(const Target& target, Expression value);
Expression genCompoundAssignment(const Target& target, Opcode opcode, Expression value);

enum class Yields { OldValue, NewValue };
Expression genIncrement(const Symbol& variable, Opcode addOrSubtract, Yields yields);

// For a declaration: fills all cells of the array with what the given word pushes.
void emitFill(Compilation& unit, CodeList& code, const Symbol& array, Word pushValue);

CodeList inReverseOrder(std::span<const Expression> values);
Expression genCall(Compilation& unit, const ScriptFunction& function, std::span<const Expression> arguments);

// Control flow

// They stand for jumps until their loop or switch is complete. No instruction has their opcodes.
constexpr Word kBreakPlaceholder = 0xFFFF0000;
constexpr Word kContinuePlaceholder = 0xFFFE0000;

// A jump whose target is not known yet. Gives its index, for aimBranch.
std::size_t emitOpenBranch(CodeList& code, Opcode opcode);
void aimBranch(Compilation& unit, CodeList& code, std::size_t branch, std::size_t target);

struct IfArm {
    CodeList condition;
    CodeList statement;
};

CodeList genIf(Compilation& unit, std::span<const IfArm> arms, const std::optional<CodeList>& otherwise);
CodeList stl_gen_loop(Compilation& unit, CodeList condition, const CodeList& statement, const CodeList& increment);
CodeList stl_gen_do(Compilation& unit, CodeList statement, const CodeList& condition);

struct CaseLabel {
    double value;
    std::size_t position;  // in the body
};

struct SwitchBody {
    CodeList code;
    std::vector<CaseLabel> cases;
    std::optional<std::size_t> defaultPosition;
};

CodeList stl_gen_switch(Compilation& unit, Expression selector, const SwitchBody& body);

// Without a value for a void function.
CodeList genReturn(std::optional<CodeList> value);

// Puts the current function into the function area.
void finishFunction(Compilation& unit, const CodeList& body);

}  // namespace qor::script
