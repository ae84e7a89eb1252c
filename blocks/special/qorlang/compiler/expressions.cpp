// Expressions and their types.
#include <algorithm>

#include "blocks/special/qorlang/compiler/builtIns.hpp"
#include "blocks/special/qorlang/compiler/parser.hpp"

namespace qor::script {
namespace {

// Parses expressions and generates their code in the same pass, with no syntax tree. Each parsing
// step hands back an Expression that holds code, a type and, for literals, the value, and the
// callers join these codes in the order of evaluation. parseExpression goes down through
// parseBinary and parseUnary to parsePrimary, and comes back in for parentheses, indices,
// arguments and the right sides of assignments. An operator's Family decides which operand types
// it takes and what type comes out. Types are checked before the code that relies on them is
// joined, and parseValue and parseScalar are the stricter ways in for other parsers.
enum class Family { Arithmetic, Integer, Comparison, Logical };

// One entry serves both a + b and a += b, so the two forms share opcode and family. Comparisons,
// logical operators and % have no compound form.
struct BinaryOperator {
    std::string_view spelling;
    int level;  // the higher binds first
    Opcode opcode;
    Family family;
    std::string_view assigning = {};  // the spelling of its compound assignment
};

// Flatter than C: the bitwise operators share a level, and so do all comparisons.
constexpr BinaryOperator kBinaryOperators[] = {
    {"||", 1, Opcode::Or, Family::Logical},
    {"&&", 2, Opcode::And, Family::Logical},
    {"|", 3, Opcode::Or, Family::Integer, "|="},
    {"^", 3, Opcode::Xor, Family::Integer, "^="},
    {"&", 3, Opcode::And, Family::Integer, "&="},
    {"==", 4, Opcode::Equal, Family::Comparison},
    {"!=", 4, Opcode::NotEqual, Family::Comparison},
    {"<", 4, Opcode::Less, Family::Comparison},
    {">", 4, Opcode::Greater, Family::Comparison},
    {"<=", 4, Opcode::LessOrEqual, Family::Comparison},
    {">=", 4, Opcode::GreaterOrEqual, Family::Comparison},
    {"<<", 5, Opcode::ShiftLeft, Family::Integer, "<<="},
    {">>", 5, Opcode::ShiftRight, Family::Integer, ">>="},
    {"+", 6, Opcode::Add, Family::Arithmetic, "+="},
    {"-", 6, Opcode::Subtract, Family::Arithmetic, "-="},
    {"*", 7, Opcode::Multiply, Family::Arithmetic, "*="},
    {"/", 7, Opcode::Divide, Family::Arithmetic, "/="},
    {"%", 7, Opcode::Remainder, Family::Integer},
};

// By one of its two spellings; null if the next token is none.
const BinaryOperator* nextOperator(Compilation& unit, std::string_view BinaryOperator::*spelling) {
    const Token& next = peek(unit);
    // Names and numbers are ruled out by kind, so only a token that is a spelling is looked up.
    if (next.kind != TokenKind::Spelling)
        return nullptr;
    const auto* found = std::find_if(std::begin(kBinaryOperators), std::end(kBinaryOperators),
                                     [&](const BinaryOperator& each) { return each.*spelling == next.text; });
    return found == std::end(kBinaryOperators) ? nullptr : found;
}

void requireNoDouble(Compilation& unit, Type operand, std::string_view spelling) {
    requireValue(unit, operand);
    if (operand == Type::Double)
        stl_error(unit, "operator" + std::string(spelling) + " isn't defined for type 'double'");
}

// Variables and assignments

void requireWritable(Compilation& unit, const Symbol& symbol) {
    require(unit, symbol.storage != Storage::Input && symbol.storage != Storage::Parameter,
            "assign value to input is impossible");
}

// assignment: target ( '=' | compound operator ) expression
// It is a primary, so `a + b = c` assigns to b. `compound` is null for '='.
Expression parseAssignment(Compilation& unit, const Target& target, const BinaryOperator* compound) {
    // Takes the operator itself; the target is already parsed. The right side is a full
    // expression, so a = b = 3 assigns to b first, and a + b = c * 2 stores the whole product in
    // b.
    take(unit);
    Expression value = parseScalar(unit);
    requireWritable(unit, target.symbol);
    // Either side being double is enough for the complaint: both d |= 1 and n |= 1.5 are refused
    // for a double d and a long n.
    if (compound && compound->family == Family::Integer &&
        (target.symbol.type == Type::Double || value.type == Type::Double))
        stl_error(unit, "operator" + std::string(compound->assigning) + " is defined only for type 'long'");
    // Applies to compound operators too, so n += 1.5 warns for a long n. It is a warning only, and
    // the code is still generated.
    if (target.symbol.type == Type::Long && value.type == Type::Double)
        warn(unit, "conversion from 'double ' to 'long ', possible loss of data");
    return compound ? genCompoundAssignment(target, compound->opcode, std::move(value))
                    : genAssignment(target, std::move(value));
}

// Looks ahead without consuming, so parseArrayUse can also use it to refuse an assignment to a
// matrix row.
bool assignmentFollows(Compilation& unit) {
    return nextIs(unit, "=") || nextOperator(unit, &BinaryOperator::assigning);
}

Expression parseUseOf(Compilation& unit, const Target& target) {
    // nextOperator gives null for a plain '=', which is how parseAssignment tells it from a
    // compound. The pointer leads into the constant table, so it outlives the token.
    if (assignmentFollows(unit))
        return parseAssignment(unit, target, nextOperator(unit, &BinaryOperator::assigning));
    return genLoad(target);
}

// Gives the opcode that applies the step of one, or nothing if neither spelling follows. The
// prefix and the postfix form both use it and differ only in the value they yield.
std::optional<Opcode> acceptIncrement(Compilation& unit) {
    if (accept(unit, "++"))
        return Opcode::Add;
    if (accept(unit, "--"))
        return Opcode::Subtract;
    return std::nullopt;
}

Expression incrementOf(Compilation& unit, const Symbol& variable, Opcode addOrSubtract, Yields yields) {
    requireWritable(unit, variable);
    return genIncrement(variable, addOrSubtract, yields);
}

// index: '[' expression ']'
CodeList parseIndex(Compilation& unit) {
    expect(unit, "[");
    Expression index = parseScalar(unit);
    expect(unit, "]");
    // Widened first, so that the result of a comparison can be an index, as in a[i > 0].
    require(unit, widened(index.type) == Type::Long, "index must be integer type");
    return std::move(index.code);
}

// array use: array [ index [ index ] ]
// An element of a matrix takes no compound assignment.
Expression parseArrayUse(Compilation& unit, const Symbol& array) {
    const bool isMatrix = array.columns > 0;
    // Without an index the use stands for the array's address, which is how an array is passed to
    // a function. A whole matrix cannot be passed.
    if (!nextIs(unit, "[")) {
        require(unit, !isMatrix, "unsupported ussage of array (matrix)");
        return genAddress(unit, array);
    }
    CodeList index = parseIndex(unit);
    if (nextIs(unit, "[")) {
        // The second index is parsed before the check, so a vector with two indices gets the
        // complaint about the matrix.
        CodeList column = parseIndex(unit);
        if (!require(unit, isMatrix, "matrix is expected"))
            return {};
        const Target element = genElement(unit, array, index, std::move(column));
        return nextIs(unit, "=") ? parseUseOf(unit, element) : genLoad(element);
    }
    if (!isMatrix)
        return parseUseOf(unit, genElement(unit, array, std::move(index)));
    // One index on a matrix selects a row. A row has no single cell to store into, so an
    // assignment is refused.
    require(unit, !assignmentFollows(unit), "invalid use of array (matrix)");
    return genRow(unit, array, std::move(index));
}

// symbol use: constant | array use | variable [ '++' | '--' ] | assignment
Expression parseSymbolUse(Compilation& unit) {
    const Symbol symbol = expectSymbol(unit);
    if (symbol.isArray)
        return parseArrayUse(unit, symbol);
    // Returns before increments and assignments are looked for, so neither can ever apply to a
    // constant.
    if (symbol.storage == Storage::Constant)
        return genLoad({symbol});
    // The postfix form is bound here, tighter than the unary operators: -i++ negates the old value
    // of i.
    if (const std::optional<Opcode> increment = acceptIncrement(unit))
        return incrementOf(unit, symbol, *increment, Yields::OldValue);
    return parseUseOf(unit, {symbol});
}

// Primaries

// Arguments are never converted. Surplus ones are computed and dropped.
void checkArguments(Compilation& unit, std::span<const Type> parameters, std::span<const Expression> arguments) {
    // Goes only as far as the shorter list. For parameters (long, double) the call f(1, 2) fails
    // at the second argument, since 2 is a long literal; f(1, 2.0) fits.
    for (std::size_t index = 0; index < std::min(parameters.size(), arguments.size()); ++index) {
        if (widened(arguments[index].type) != parameters[index])
            stl_error(unit, "parameter " + std::to_string(index + 1) + " has diferent type");
    }
    if (arguments.size() == parameters.size())
        return;
    const std::string complaint = "function has declared " + std::to_string(parameters.size()) + " arguments";
    // Too few arguments are an error, too many only a warning with the same text.
    if (require(unit, arguments.size() > parameters.size(), complaint))
        warn(unit, complaint);
}

// call: function '(' [ value { ',' value } ] ')'
Expression parseCall(Compilation& unit, const ScriptFunction& function) {
    take(unit);
    expect(unit, "(");
    // parseValues needs at least one value, so an empty list has to be caught before it.
    const std::vector<Expression> arguments = nextIs(unit, ")") ? std::vector<Expression>{} : parseValues(unit);
    expect(unit, ")");
    checkArguments(unit, function.parameters, arguments);
    return genCall(unit, function, arguments);
}

Expression parseLiteral(Compilation& unit) {
    // The token kind fixes the type: 2 is long and 2.0 is double. The value is kept beside the
    // code because parseConstant needs the number and not the instructions.
    const Token token = take(unit);
    Expression literal{{}, token.kind == TokenKind::Real ? Type::Double : Type::Long, Form::Literal, token.value};
    if (literal.type == Type::Double)
        emitFromPool(unit, literal.code, Type::Double, token.value);
    else
        emitInteger(unit, literal.code, token.value);
    return literal;
}

// primary: literal | symbol use | call | built-in function
Expression parsePrimary(Compilation& unit) {
    const Token& next = peek(unit);
    if (next.kind == TokenKind::Integer || next.kind == TokenKind::Real)
        return parseLiteral(unit);
    if (next.kind == TokenKind::Name) {
        const ScriptFunction* function = stl_find_function(unit, next.text);
        // A symbol found under the same name hides the function, so the name is then read as a
        // variable.
        return function && !stl_find_symbol(unit, next.text) ? parseCall(unit, *function) : parseSymbolUse(unit);
    }
    // Only built-ins with the role of a function may start a primary. Any other word or spelling
    // ends in the syntax error below.
    if (const BuiltIn* builtIn = findBuiltIn(next.text); builtIn && builtIn->role == Role::Function)
        return parseBuiltIn(unit, *builtIn);
    stl_error(unit, kSyntaxError);
    return {};
}

// Unary operators

Expression parseUnary(Compilation& unit);

// Operators such as - and ~ call themselves through here, so a long run of them nests as deeply as
// parentheses do. Nesting is held until the operand is complete.
Expression parseOperand(Compilation& unit) {
    const Nesting nesting(unit);
    Expression operand = parseUnary(unit);
    requireValue(unit, operand.type);
    return operand;
}

Expression negated(Expression operand) {
    emit(operand.code, Opcode::Negate);
    // Only the first minus keeps the number usable for a constant: -5 is a NegatedLiteral with the
    // value -5, while - -5 counts as computed and parseConstant refuses it.
    const Form form = operand.form == Form::Literal ? Form::NegatedLiteral : Form::Computed;
    // A long has no negative zero.
    const double literal = operand.type == Type::Double ? -operand.literal : 0 - operand.literal;
    return {std::move(operand.code), widened(operand.type), form, literal};
}

Expression complemented(Compilation& unit, Expression operand) {
    requireNoDouble(unit, operand.type, "~");
    emit(operand.code, Opcode::Not);
    return {std::move(operand.code), widened(operand.type)};
}

// Compares with zero: !5 tests 5 == 0 and gives 0, and !0 gives 1.
Expression logicalNotOf(Expression operand) {
    emit(operand.code, Opcode::PushImmediate, 0);
    emit(operand.code, Opcode::Equal);
    return {std::move(operand.code), Type::Bool};
}

// cast: '(' ( 'long' | 'double' ) ')' unary
Expression parseCast(Compilation& unit, Type type) {
    expect(unit, ")");
    // Takes one unary operand, so (long)a + b converts a and not the sum.
    Expression operand = parseOperand(unit);
    requireScalar(unit, operand.type);
    // Returned untouched, which keeps the literal form: const long x = (long)5 is accepted.
    if (operand.type == type)
        return operand;
    return {converted(std::move(operand), type), type};
}

// parenthesised: cast | '(' expression ')'
Expression parseParenthesised(Compilation& unit) {
    // The opening parenthesis is already consumed, so the next word alone decides between a cast
    // and an inner expression.
    if (accept(unit, "long"))
        return parseCast(unit, Type::Long);
    if (accept(unit, "double"))
        return parseCast(unit, Type::Double);
    // Handed back as it is, so a literal in parentheses is still a literal.
    Expression inner = parseExpression(unit);
    expect(unit, ")");
    return inner;
}

// unary: ( '-' | '+' | '~' | '!' ) unary | ( '++' | '--' ) variable | parenthesised | primary
Expression parseUnary(Compilation& unit) {
    if (peek(unit).kind != TokenKind::Spelling)
        return parsePrimary(unit);
    if (accept(unit, "("))
        return parseParenthesised(unit);
    if (accept(unit, "-"))
        return negated(parseOperand(unit));
    if (accept(unit, "+"))
        return parseOperand(unit);
    if (accept(unit, "~"))
        return complemented(unit, parseOperand(unit));
    if (accept(unit, "!"))
        return logicalNotOf(parseOperand(unit));
    // The prefix form takes a plain variable and no other operand, unlike the operators above.
    if (const std::optional<Opcode> increment = acceptIncrement(unit))
        return incrementOf(unit, expectVariable(unit), *increment, Yields::NewValue);
    return parsePrimary(unit);
}

// Binary operators

Expression combined(Compilation& unit, Expression left, const BinaryOperator& binary, Expression right) {
    for (const Type operand : {left.type, right.type}) {
        if (binary.family == Family::Integer)
            requireNoDouble(unit, operand, binary.spelling);
        else
            requireScalar(unit, operand);
    }
    // The two codes are handed over unjoined, because genLogical puts them together itself.
    if (binary.family == Family::Logical)
        return genLogical(unit, std::move(left), binary.opcode, std::move(right));

    // One double operand makes the operation double: 1 + 2.5 is double, and a comparison result
    // plus a long is long.
    const Type operands = right.type == Type::Double ? Type::Double : widened(left.type);
    append(left.code, right.code);
    emitOperator(left.code, binary.opcode, operands);
    // A comparison yields Bool whatever its operands were, although the operator was emitted for
    // their common type.
    return {std::move(left.code), binary.family == Family::Comparison ? Type::Bool : operands};
}

// binary: unary { operator unary }
// An operand waits with its operator until one of no higher level follows. There is no recursion, so a chain may have
// any length.
Expression parseBinary(Compilation& unit) {
    // Levels rise strictly from bottom to top, since everything at or above the new level is
    // combined before it is added. With levels 1 to 7, no more than seven operands ever wait.
    std::vector<std::pair<Expression, const BinaryOperator*>> waiting;
    while (true) {
        Expression operand = parseUnary(unit);
        const BinaryOperator* next = nextOperator(unit, &BinaryOperator::spelling);
        // In 1 + 2 * 3 the + (6) waits while * (7) is added, and at the end 2 * 3 is combined
        // first. In a - b - c the levels are equal, so a - b is combined before c is read. For the
        // same reason a | b & c means (a | b) & c.
        for (; !waiting.empty() && (!next || waiting.back().second->level >= next->level); waiting.pop_back())
            operand = combined(unit, std::move(waiting.back().first), *waiting.back().second, std::move(operand));
        if (!next)
            return operand;
        take(unit);
        waiting.emplace_back(std::move(operand), next);
    }
}

// Two void calls make a void conditional, which can be a statement.
Expression parseBranches(Compilation& unit, Expression condition) {
    requireScalar(unit, condition.type);
    // Both branches are full expressions, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
    const Expression chosen = parseExpression(unit);
    expect(unit, ":");
    const Expression otherwise = parseExpression(unit);
    // Nothing is converted to make the branches agree: c ? 1 : 2.0 is an error, while a comparison
    // result and a long match after widening.
    if (widened(chosen.type) != widened(otherwise.type)) {
        requireValue(unit, chosen.type);
        requireValue(unit, otherwise.type);
        stl_error(unit, "both expresion must has same type");
    }
    return genConditional(unit, std::move(condition.code), chosen, otherwise);
}

}  // namespace

// expression: binary [ '?' expression ':' expression ]
Expression parseExpression(Compilation& unit) {
    // Counts the depth for parentheses, indices, arguments and chained assignments, which all come
    // back through here.
    const Nesting nesting(unit);
    Expression first = parseBinary(unit);
    if (accept(unit, "?"))
        return parseBranches(unit, std::move(first));
    return first;
}

// Refuses void but lets an array through, as an argument may be one. Where a single number is
// needed, parseScalar is the one to call.
Expression parseValue(Compilation& unit) {
    Expression value = parseExpression(unit);
    requireValue(unit, value.type);
    return value;
}

Expression parseScalar(Compilation& unit) {
    Expression value = parseExpression(unit);
    requireScalar(unit, value.type);
    return value;
}

// Never gives an empty list. Values are parsed from left to right, and the caller takes the
// closing parenthesis.
std::vector<Expression> parseValues(Compilation& unit) {
    std::vector<Expression> values;
    do
        values.push_back(parseValue(unit));
    while (accept(unit, ","));
    return values;
}

}  // namespace qor::script
