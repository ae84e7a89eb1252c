// The words for values, variables, array elements and calls.
#include <algorithm>
#include <cmath>

#include "blocks/special/qorlang/compiler/generator.hpp"

namespace qor::script {
namespace {

// Writes the words of a stack machine that load, store, combine and pass values. The code of an
// Expression leaves its value on top of the stack; a Target holds the code for an element's
// offset, which runs only when the element is loaded or stored. Elements are reached through LP1,
// which is set just before its use, because the code of an index or a value may set it too.
constexpr int kLargestImmediate = 32766;

void emitConversion(CodeList& code, Type type) {
    emit(code, Opcode::Convert, static_cast<int>(type));
}

// Relies on the order of Opcode. withoutValue deletes such a word, so the two ranges may hold only
// words that do nothing but push a value.
bool isPush(Word word) {
    const Opcode opcode = opcodeOf(word);
    return (opcode >= Opcode::PushGlobal && opcode <= Opcode::PushRealAtPc) ||
           (opcode >= Opcode::PushSp && opcode <= Opcode::PushEp1);
}

CodeList asTruthValue(Expression value) {
    if (value.type != Type::Bool) {
        emit(value.code, Opcode::PushImmediate, 0);
        emit(value.code, Opcode::NotEqual);
    }
    return std::move(value.code);
}

// Bounds checks. Each test of an index pushes a flag, so the index lies one cell deeper for the tests that follow.

bool isBoundsChecked(const Compilation& unit, const Symbol& array) {
    // An array argument arrives as an address, so its elements are not checked in any build.
    return isDebugBuild(unit) && array.storage != Storage::Argument;
}

void emitIsNegative(CodeList& code, int depth) {
    emit(code, Opcode::PushAtSp, -depth);
    emit(code, Opcode::PushImmediate, 0);
    emit(code, Opcode::Less);
}

void emitOrReaches(Compilation& unit, CodeList& code, int depth, int limit) {
    emit(code, Opcode::PushAtSp, -depth);
    emitFromPool(unit, code, Type::Long, limit);
    emit(code, Opcode::GreaterOrEqual);
    emit(code, Opcode::Or);
}

// The branch skips exactly one word, the Throw, so nothing may come between the two.
void emitThrowIfOutside(CodeList& code) {
    emit(code, Opcode::BranchIfZero, 1);
    emit(code, Opcode::Throw, kErrArrayBounds);
}

void emitOffsetCheck(Compilation& unit, CodeList& code, const Symbol& array) {
    if (!isBoundsChecked(unit, array))
        return;
    // With size 10 and index 10 the stack goes from 10 to 10, 0 (not negative) and then to 10, 1
    // (10 >= 10), and the program throws. An index that passes stays on top for its use.
    emitIsNegative(code, 0);
    emitOrReaches(unit, code, 1, array.size);
    emitThrowIfOutside(code);
}

// The row is on top, the column below it.
void emitRowAndColumnCheck(Compilation& unit, CodeList& code, const Symbol& matrix) {
    if (!isBoundsChecked(unit, matrix))
        return;
    // Both are tested on their own, because a wrong column can give a valid offset: with 3 rows
    // and 4 columns, [0][5] is offset 5 of 12. The depths grow with each flag on the stack and
    // shrink again when Or merges two.
    emitIsNegative(code, 1);
    emitOrReaches(unit, code, 2, matrix.columns);
    emitIsNegative(code, 1);
    emit(code, Opcode::Or);
    emitOrReaches(unit, code, 1, matrix.size / matrix.columns);
    emitThrowIfOutside(code);
}

// Elements are reached as (LP1 + displacement). This leaves the value for LP1 on the stack.
void emitElementBase(CodeList& code, const Target& element) {
    append(code, element.offset);
    // The offset is enough, as the displacement holds a global array's address: index 3 of an
    // array at 20 gives LP1 = 3 and cell 3 + 20.
    if (element.symbol.storage == Storage::Global)
        return;
    if (element.symbol.storage == Storage::Local)
        emit(code, Opcode::PushLp0);
    else
        emit(code, Opcode::PushLocal, element.symbol.address);
    emit(code, Opcode::Add);
}

int displacementOf(const Symbol& array) {
    // An argument's address is that of the cell holding the pointer, and emitElementBase has
    // already added what is in that cell.
    return array.storage == Storage::Argument ? 0 : array.address;
}

Word loadOf(const Symbol& variable) {
    switch (variable.storage) {
    case Storage::Global: return instruction(Opcode::PushGlobal, variable.address);
    case Storage::Input: return instruction(Opcode::ReadInput, variable.address);
    case Storage::Output: return instruction(Opcode::ReadOutput, variable.address);
    case Storage::Parameter: return instruction(Opcode::ReadParameter, variable.address);
    case Storage::Constant:
        return instruction(variable.type == Type::Double ? Opcode::PushReal : Opcode::PushLong, variable.address);
    default: return instruction(Opcode::PushLocal, variable.address);
    }
}

// A port holds a double, whatever the type of its variable.
void emitLoad(CodeList& code, const Symbol& variable) {
    code.push_back(loadOf(variable));
    if (isBound(variable))
        emitConversion(code, variable.type);
}

// The value is computed between the element's address and its use, and may load LP1 itself.
CodeList updateOfElement(const Target& element, Opcode opcode, const CodeList& value) {
    CodeList code;
    emitElementBase(code, element);
    append(code, value);
    // For a[i] -= 2 with an old value of 7, the stack is address, 2 here. It becomes 2, address;
    // then 2; then 2, 7; then 7, 2; and at last 5, which is stored. The address is computed once,
    // so an index with side effects runs once.
    emit(code, Opcode::Swap);
    emit(code, Opcode::PopLp1);
    emit(code, Opcode::PushElement, displacementOf(element.symbol));
    emit(code, Opcode::Swap);
    emitOperator(code, opcode, element.symbol.type);
    emit(code, Opcode::PopElement, displacementOf(element.symbol));
    return code;
}

CodeList updateOfVariable(const Symbol& variable, Opcode opcode, const CodeList& value) {
    CodeList code = {loadOf(variable)};
    append(code, value);
    if (isBound(variable))
        emitConversion(code, variable.type);
    emitOperator(code, opcode, variable.type);
    emitStore(code, {variable});
    return code;
}

void emitIncrementOfOutput(CodeList& code, const Symbol& output, Opcode addOrSubtract) {
    emitLoad(code, output);
    emit(code, Opcode::PushImmediate, 1);
    emit(code, addOrSubtract);
    emit(code, Opcode::WriteOutput, output.address);
}

void emitIncrementOfCell(CodeList& code, const Symbol& variable, Opcode addOrSubtract) {
    const bool up = addOrSubtract == Opcode::Add;
    if (variable.storage == Storage::Global)
        emit(code, up ? Opcode::IncGlobal : Opcode::DecGlobal, variable.address);
    else
        emit(code, up ? Opcode::IncLocal : Opcode::DecLocal, variable.address);
}

}  // namespace

void emitInteger(Compilation& unit, CodeList& code, double value) {
    // 32766 still goes into the word, 32767 into the pool. The value must be whole, as the cast
    // would cut off a fraction.
    if (std::abs(value) <= kLargestImmediate)
        emit(code, Opcode::PushImmediate, static_cast<int>(value));
    else
        emitFromPool(unit, code, Type::Long, value);
}

void emitFromPool(Compilation& unit, CodeList& code, Type type, double value) {
    emitLoad(code, {.storage = Storage::Constant, .type = type, .address = stl_const_add(unit, value)});
}

// The one operand that may wrap.
void emitLineMarker(CodeList& code, int line) {
    emit(code, Opcode::Nop, line);
}

CodeList converted(Expression value, Type type) {
    if (value.type != type)
        emitConversion(value.code, type);
    return std::move(value.code);
}

// Saves words where the value comes last: ++x on a global is IncGlobal, PushGlobal and just loses
// the PushGlobal. x++ ends with IncGlobal, so the old value below it needs a kDrop.
CodeList withoutValue(Expression expression) {
    CodeList& code = expression.code;
    if (expression.type == Type::Void || code.empty())
        return std::move(code);
    // A conditional's last word belongs to only one of its branches.
    if (expression.form != Form::Conditional && (code.back() == kTakeBack || isPush(code.back())))
        code.pop_back();
    else
        code.push_back(kDrop);
    return std::move(code);
}

void emitOperator(CodeList& code, Opcode opcode, Type operands) {
    emit(code, opcode);
    // Whole numbers need a whole quotient: 7 / 2 has to end as 3, not 3.5.
    if (opcode == Opcode::Divide && operands != Type::Double)
        emit(code, Opcode::Floor);
}

Expression genLogical(Compilation& unit, Expression left, Opcode andOrOr, Expression right) {
    CodeList code = asTruthValue(std::move(left));
    // The branch tests this copy, and the flag below it is the result if the branch is taken. With
    // And and a left side of 0, the right side is skipped and 0 remains; with 1, the right side
    // runs and both flags are combined.
    emit(code, Opcode::PushAtSp, 0);
    const std::size_t decided =
        emitOpenBranch(code, andOrOr == Opcode::And ? Opcode::BranchIfZero : Opcode::BranchIfNotZero);
    append(code, asTruthValue(std::move(right)));
    emit(code, andOrOr);
    aimBranch(unit, code, decided, code.size());
    return {std::move(code), Type::Bool};
}

Expression genConditional(Compilation& unit, CodeList condition, const Expression& chosen,
                          const Expression& otherwise) {
    const IfArm arm = {std::move(condition), chosen.code};
    const Type type = chosen.type == otherwise.type ? chosen.type : widened(chosen.type);
    return {genIf(unit, {&arm, 1}, otherwise.code), type, Form::Conditional};
}

Expression genAddress(Compilation& unit, const Symbol& array) {
    CodeList code;
    if (array.storage == Storage::Argument) {
        emit(code, Opcode::PushLocal, array.address);
    } else if (array.storage == Storage::Global) {
        emitInteger(unit, code, array.address);
    } else {
        emit(code, Opcode::PushLp0);
        emitInteger(unit, code, array.address);
        emit(code, Opcode::Add);
    }
    return {std::move(code), arrayOf(array.type)};
}

Expression genRow(Compilation& unit, const Symbol& matrix, CodeList row) {
    emitFromPool(unit, row, Type::Long, matrix.columns);
    emit(row, Opcode::Multiply);
    // Tests the offset before the address is added: with 3 rows of 4, row 2 gives 8 and passes,
    // row 3 gives 12 and throws. In a matrix at 100, row 2 ends as 108.
    emitOffsetCheck(unit, row, matrix);
    append(row, genAddress(unit, matrix).code);
    emit(row, Opcode::Add);
    return {std::move(row), arrayOf(matrix.type)};
}

Target genElement(Compilation& unit, const Symbol& vector, CodeList index) {
    emitOffsetCheck(unit, index, vector);
    return {vector, std::move(index)};
}

Target genElement(Compilation& unit, const Symbol& matrix, const CodeList& row, CodeList column) {
    // The column's code comes first, so that the row is on top for the check and the
    // multiplication: [2][1] with 4 columns gives 2 * 4 + 1 = 9.
    CodeList offset = std::move(column);
    append(offset, row);
    emitRowAndColumnCheck(unit, offset, matrix);
    emitInteger(unit, offset, matrix.columns);
    emit(offset, Opcode::Multiply);
    emit(offset, Opcode::Add);
    return {matrix, std::move(offset)};
}

Expression genLoad(const Target& target) {
    CodeList code;
    if (target.symbol.isArray) {
        emitElementBase(code, target);
        emit(code, Opcode::PopLp1);
        emit(code, Opcode::PushElement, displacementOf(target.symbol));
    } else {
        emitLoad(code, target.symbol);
    }
    return {std::move(code), target.symbol.type};
}

void emitStore(CodeList& code, const Target& target) {
    const Symbol& symbol = target.symbol;
    if (symbol.isArray) {
        // The value is on the stack already and the address goes on top of it, so the code of the
        // index runs after that of the value.
        emitElementBase(code, target);
        emit(code, Opcode::PopLp1);
        emit(code, Opcode::PopElement, displacementOf(symbol));
    } else if (symbol.storage == Storage::Output) {
        emitConversion(code, symbol.type);
        emit(code, Opcode::WriteOutput, symbol.address);
    } else {
        emit(code, symbol.storage == Storage::Global ? Opcode::PopGlobal : Opcode::PopLocal, symbol.address);
    }
}

Expression genAssignment(const Target& target, Expression value) {
    CodeList code = converted(std::move(value), target.symbol.type);
    emitStore(code, target);
    // Puts the stored value back, so that a = b = 1 can go on with it. withoutValue removes this
    // word again when the value is not needed.
    code.push_back(kTakeBack);
    return {std::move(code), target.symbol.type};
}

Expression genCompoundAssignment(const Target& target, Opcode opcode, Expression value) {
    const CodeList operand = converted(std::move(value), target.symbol.type);
    CodeList code = target.symbol.isArray ? updateOfElement(target, opcode, operand)
                                          : updateOfVariable(target.symbol, opcode, operand);
    code.push_back(kTakeBack);
    return {std::move(code), target.symbol.type};
}

Expression genIncrement(const Symbol& variable, Opcode addOrSubtract, Yields yields) {
    const bool isOutput = variable.storage == Storage::Output;
    CodeList code;
    if (yields == Yields::OldValue)
        emitLoad(code, variable);
    if (isOutput)
        emitIncrementOfOutput(code, variable, addOrSubtract);
    else
        emitIncrementOfCell(code, variable, addOrSubtract);
    // WriteOutput has just popped the new value, which can be taken back. IncGlobal and its kin
    // work on the cell itself, so the cell is loaded again.
    if (yields == Yields::NewValue)
        code.push_back(isOutput ? kTakeBack : loadOf(variable));
    return {std::move(code), variable.type};
}

void emitFill(Compilation& unit, CodeList& code, const Symbol& array, Word pushValue) {
    const bool isLocal = array.storage == Storage::Local;
    // FillCells finds the count, the value and the address in this order, the address on top.
    // pushValue must be a single word that pushes one cell.
    emitInteger(unit, code, array.size);
    code.push_back(pushValue);
    if (isLocal)
        emit(code, Opcode::PushLp0);
    emitFromPool(unit, code, Type::Long, array.address);
    if (isLocal)
        emit(code, Opcode::Add);
    emit(code, Opcode::FillCells);
}

CodeList inReverseOrder(std::span<const Expression> values) {
    CodeList code;
    std::for_each(values.rbegin(), values.rend(), [&](const Expression& value) { append(code, value.code); });
    return code;
}

// The function leaves its value in the place of the first argument, which is the top one.
Expression genCall(Compilation& unit, const ScriptFunction& function, std::span<const Expression> arguments) {
    const int count = fitOperand(unit, static_cast<double>(arguments.size()));
    const bool hasValue = function.result != Type::Void;
    CodeList code = inReverseOrder(arguments);
    // Without arguments there is no place to leave the value in, so one is made.
    if (hasValue && count == 0)
        emit(code, Opcode::PushImmediate, 0);
    emit(code, Opcode::Call, function.start);

    // For f(a, b, c) the stack is c, b, result after the call. PopAtSp -2 puts the result over c,
    // and MoveSp -1 drops b, the surplus being 3 - 2 = 1. With one argument the result is in place
    // already, and a surplus of -1 needs no word. A void function drops all its arguments.
    int surplus = count;
    if (hasValue) {
        if (count > 1)
            emit(code, Opcode::PopAtSp, 1 - count);
        surplus = count - 2;
    }
    if (surplus > 0)
        emit(code, Opcode::MoveSp, -surplus);
    return {std::move(code), function.result};
}

}  // namespace qor::script
