// The arguments that each built-in takes, and its words. Like a function, most get their first argument on top.
#include "blocks/special/qorlang/compiler/builtIns.hpp"

#include <algorithm>

#include "blocks/special/qorlang/compiler/parser.hpp"

namespace qor::script {
namespace {

using enum Type;
using Arguments = std::vector<Expression>;

// Compiles calls of built-ins. parseBuiltIn reads the name and the parentheses and hands the
// opcode of the table row to that row's parse function, which reads the arguments, checks or
// converts their types, and returns code with its result type. Most of these functions end in
// finished, which puts the instruction behind the code of its operands. A failed check records an
// error but does not leave the function, so the code after it must still run through without harm.
constexpr std::string_view kNoPrototype = "no function of this prototype was found";
constexpr int kDefaultBaudRate = 19200;

// The signals of QGET and QSET are numbered through: inputs, parameters, outputs.
constexpr int kFirstParameterSignal = kPortCount;
// With n as the variable's address, an input is signal n, a parameter kPortCount + n and an output
// 2 * kPortCount + n.
constexpr int kFirstOutputSignal = 2 * kPortCount;

// The instruction goes last because it works on what the code before it has left on the stack.
// What is fixed at compile time, such as a count or a kind, travels in the operand instead.
Expression finished(CodeList code, Opcode opcode, Type result, int operand = 0) {
    emit(code, opcode, operand);
    return {std::move(code), result};
}

// Reads on until there are `count` arguments.
void parseUpTo(Compilation& unit, Arguments& arguments, std::size_t count) {
    // A comma is expected only if an argument is already there, so a caller can extend a list it
    // has begun, as productOfArrays does from 3 to 5. Each round adds an element even after an
    // error, so the loop ends.
    while (arguments.size() < count) {
        if (!arguments.empty())
            expect(unit, ",");
        arguments.push_back(parseValue(unit));
    }
}

Arguments parseExactly(Compilation& unit, std::size_t count) {
    Arguments arguments;
    parseUpTo(unit, arguments, count);
    return arguments;
}

// Converts a scalar to the wanted type, where parseTyped would refuse a different one.
CodeList parseAs(Compilation& unit, Type type) {
    return converted(parseScalar(unit), type);
}

// For arguments that end up in an operand field: they must be integers written out in the source
// and must fit that field.
int parseLiteralAndComma(Compilation& unit) {
    const int literal = fitOperand(unit, expectInteger(unit));
    expect(unit, ",");
    return literal;
}

// The four-iterator form of std::equal also compares the lengths, so a wrong number of arguments
// gives false. A bool argument counts as Long; the wanted types must therefore say Long, since
// widened never gives Bool.
bool haveTypes(const Arguments& arguments, std::initializer_list<Type> types) {
    return std::equal(arguments.begin(), arguments.end(), types.begin(), types.end(),
                      [](const Expression& argument, Type type) { return widened(argument.type) == type; });
}

bool allHaveType(const Arguments& arguments, Type type) {
    return std::all_of(arguments.begin(), arguments.end(),
                       [&](const Expression& argument) { return widened(argument.type) == type; });
}

// Nothing is converted here: a long where a double is wanted is an error. The reversed order
// leaves the first argument on top of the stack.
CodeList parseTyped(Compilation& unit, std::initializer_list<Type> types, std::string_view complaint) {
    const Arguments arguments = parseExactly(unit, types.size());
    require(unit, haveTypes(arguments, types), complaint);
    return inReverseOrder(arguments);
}

void requirePrototype(Compilation& unit, bool holds, std::string_view hint) {
    if (!holds)
        stl_error(unit, std::string(kNoPrototype) + " (" + std::string(hint) + ")");
}

// Mathematics and time

Expression noArgument(Compilation&, Opcode opcode) {
    return finished({}, opcode, Double);
}

Expression oneNumber(Compilation& unit, Opcode opcode) {
    return finished(parseAs(unit, Double), opcode, Double);
}

// An exception to the usual order: the first number is pushed first, so the second one ends on
// top.
Expression twoNumbers(Compilation& unit, Opcode opcode) {
    CodeList code = parseAs(unit, Double);
    expect(unit, ",");
    append(code, parseAs(unit, Double));
    return finished(std::move(code), opcode, Double);
}

// Unlike oneNumber it does not convert: sqrt(3) compiles, but floor(3) is refused because 3 is a
// long.
Expression oneDouble(Compilation& unit, Opcode opcode) {
    return finished(parseTyped(unit, {Double}, "type of parameter must be 'double'"), opcode, Double);
}

// A double is accepted with a warning and converted to long before the instruction; fabs is the
// one that works on doubles.
Expression integerAbs(Compilation& unit, Opcode opcode) {
    Expression value = parseScalar(unit);
    if (value.type == Double)
        warn(unit, "conversion from 'double ' to 'long ', possible loss of data'");
    return finished(converted(std::move(value), Long), opcode, Long);
}

// The scalar is passed on in whatever type it has, without a conversion.
Expression suspend(Compilation& unit, Opcode opcode) {
    return finished(parseScalar(unit).code, opcode, Void);
}

// The literal id becomes the operand and the value goes on the stack. The instruction is taken to
// leave a value, which withoutValue drops so that the statement leaves the stack balanced.
Expression trace(Compilation& unit, Opcode opcode) {
    const int id = parseLiteralAndComma(unit);
    return {withoutValue(finished(parseValue(unit).code, opcode, Double, id)), Void};
}

Expression systemTime(Compilation& unit, Opcode opcode) {
    return finished(parseTyped(unit, {LongArray}, "arguments must be long buffer[]"), opcode, Void);
}

// Lists and arrays

// A list may be led by the literal number of its values, which stand behind `others` further arguments.
void dropCount(Arguments& arguments, std::size_t others = 0) {
    // In min(2, 4.0, 5.0) the leading 2 equals the number of values behind it and is dropped. The
    // size test comes first: it keeps a lone argument such as the 0 in min(0), and it stops the
    // unsigned subtraction from wrapping when there are fewer arguments than `others`.
    const Expression& first = arguments.front();
    if (arguments.size() > 1 + others && first.form == Form::Literal && first.type == Long &&
        first.literal == static_cast<double>(arguments.size() - 1 - others))
        arguments.erase(arguments.begin());
}

// The number of values goes into the operand, without the `others` arguments. For poly(2, x, a, b)
// the literal 2 is dropped, x is the one other argument, and the operand becomes 3 - 1 = 2. At
// least one value must remain, and all arguments must be doubles.
Expression overList(Compilation& unit, Opcode opcode, Arguments arguments, std::size_t others) {
    dropCount(arguments, others);
    require(unit, arguments.size() > others && allHaveType(arguments, Double), kNoPrototype);
    const int count = fitOperand(unit, static_cast<double>(arguments.size() - others));
    return finished(inReverseOrder(arguments), opcode, Double, count);
}

// The argument types choose the instruction: exactly a long and a double array select the array
// form that the table passes in, and everything else must be a list for kOverList.
template <Opcode kOverList>
Expression reduction(Compilation& unit, Opcode overArray) {
    Arguments arguments = parseValues(unit);
    if (haveTypes(arguments, {Long, DoubleArray}))
        return finished(inReverseOrder(arguments), overArray, Double);
    return overList(unit, kOverList, std::move(arguments), 0);
}

// Works as reduction does, but with one more argument ahead of the array or the list, hence the 1
// passed to overList.
Expression polynomial(Compilation& unit, Opcode overArray) {
    Arguments arguments = parseValues(unit);
    if (haveTypes(arguments, {Long, Double, DoubleArray}))
        return finished(inReverseOrder(arguments), overArray, Double);
    return overList(unit, Opcode::PolyOfList, std::move(arguments), 1);
}

Expression productOfArrays(Compilation& unit, Opcode opcode) {
    Arguments arguments = parseExactly(unit, 3);
    // Only scal has the longer form with two more longs. For conv a fourth argument is left
    // unread, and parseBuiltIn then fails on the missing parenthesis.
    if (opcode == Opcode::DotProduct && nextIs(unit, ",")) {
        parseUpTo(unit, arguments, 5);
        require(unit, haveTypes(arguments, {Long, DoubleArray, DoubleArray, Long, Long}),
                "type of parameters must be 'long, double[], double[] long, long'");
        return finished(inReverseOrder(arguments), Opcode::StridedDotProduct, Double);
    }
    require(unit, haveTypes(arguments, {Long, DoubleArray, DoubleArray}),
            "type of parameters must be 'long, double[], double[]'");
    return finished(inReverseOrder(arguments), opcode, Double);
}

// Every occurrence has hidden cells of its own. Element 0 is the last value.
Expression arrayOfValues(Compilation& unit, Opcode) {
    // The count is dropped before the cells are allocated, so it takes up none. All values must
    // share one type: array(1, 2.0, 3.0) loses its 1 only if that equals the number of values
    // behind it, and here it does not, so the mixture is refused.
    Arguments values = parseValues(unit);
    dropCount(values);
    require(unit, allHaveType(values, Double) || allHaveType(values, Long), kNoPrototype);
    const Symbol cells = allocateCells(unit, widened(values.front().type), static_cast<double>(values.size()));
    CodeList code;
    Symbol cell = cells;
    // The values are evaluated and stored from last to first at rising addresses: array(1.0, 2.0,
    // 3.0) puts 3.0 into element 0 and 1.0 into element 2. Only the copy `cell` moves; `cells`
    // keeps the start, whose address is the result.
    for (auto value = values.rbegin(); value != values.rend(); ++value, ++cell.address) {
        append(code, value->code);
        emitStore(code, {cell});
    }
    append(code, genAddress(unit, cells).code);
    return {std::move(code), arrayOf(cells.type)};
}

void emitSum(CodeList& code, const Expression& first, const Expression& second) {
    append(code, first.code);
    append(code, second.code);
    emit(code, Opcode::Add);
}

// subarray(start, array)
Expression subarray(Compilation& unit, Opcode) {
    const Expression start = parseValue(unit);
    expect(unit, ",");
    const Expression array = parseValue(unit);
    requirePrototype(unit, widened(start.type) == Long && isArray(array.type), "must be (long,array) ");
    CodeList code;
    emitSum(code, start, array);
    return {std::move(code), array.type};
}

// copyarray(count, from, fromStart, to, toStart)
Expression copyArray(Compilation& unit, Opcode opcode) {
    const Arguments arguments = parseExactly(unit, 5);
    const Expression &count = arguments[0], &from = arguments[1], &fromStart = arguments[2];
    const Expression &to = arguments[3], &toStart = arguments[4];
    requirePrototype(unit, widened(count.type) == Long, "1st parameter must be long");
    requirePrototype(unit, widened(fromStart.type) == Long, "3rd parameter must be long");
    requirePrototype(unit, widened(toStart.type) == Long, "5th parameter must be long");
    // With both types known to be equal, the next test needs to look at `from` alone.
    requirePrototype(unit, widened(from.type) == widened(to.type), "both array must has same type");
    requirePrototype(unit, isArray(from.type), "2nd and 4th parameter must be array");
    CodeList code = count.code;
    emitSum(code, from, fromStart);
    emitSum(code, to, toStart);
    return finished(std::move(code), opcode, Void);
}

// fillarray(array, value, count)
Expression fillArray(Compilation& unit, Opcode opcode) {
    Arguments arguments = parseExactly(unit, 3);
    Expression &array = arguments[0], &value = arguments[1], &count = arguments[2];
    requirePrototype(unit, isArray(array.type), "1st parameter must be arrray");
    requirePrototype(unit, widened(count.type) == Long, "3rd parameter must be long");
    requireScalar(unit, value.type);
    // Changes the code inside `arguments`, to which `value` refers, so inReverseOrder picks up the
    // converted version. Without this, a long could be written into the cells of a double array.
    value.code = converted(value, elementOf(array.type));
    return finished(inReverseOrder(arguments), opcode, Void);
}

// Signal quality

Expression getQuality(Compilation& unit, Opcode opcode) {
    const Symbol variable = expectVariable(unit);
    require(unit, isBound(variable), "QGet() is supported only for block inputs/outputs/parameters");
    int signal = variable.address;
    if (variable.storage != Storage::Input)
        signal += variable.storage == Storage::Parameter ? kFirstParameterSignal : kFirstOutputSignal;
    return finished({}, opcode, Long, signal);
}

Expression propagateQuality(Compilation& unit, Opcode opcode) {
    // A signal is given by a variable, so an integer in front can only be the optional count.
    const bool hasCount = peek(unit).kind == TokenKind::Integer;
    const int announced = hasCount ? parseLiteralAndComma(unit) : 0;
    CodeList code;
    do
        append(code, getQuality(unit, Opcode::GetQuality).code);
    while (accept(unit, ","));
    // getQuality adds a single instruction for each signal, so the length of the code is the
    // number of signals. QPropag(2, a, b) yields two, which matches the announced 2. Should
    // getQuality ever emit more, this count would be wrong.
    const int count = fitOperand(unit, static_cast<double>(code.size()));
    require(unit, !hasCount || announced == count, "first argument must be count of rest arguments");
    return finished(std::move(code), opcode, Long, count);
}

// The quality is computed on the stack, while the output is fixed in the operand.
Expression setQuality(Compilation& unit, Opcode opcode) {
    const Symbol variable = expectVariable(unit);
    expect(unit, ",");
    Expression quality = parseValue(unit);
    require(unit, variable.storage == Storage::Output, "QSet() is supported only for block outputs");
    requirePrototype(unit, widened(quality.type) == Long, "2nd parameter must be long");
    return finished(std::move(quality.code), opcode, Void, kFirstOutputSignal + variable.address);
}

// Data files and handles

Expression loadValue(Compilation& unit, Opcode opcode) {
    const int kind = parseLiteralAndComma(unit);
    return finished(parseAs(unit, Long), opcode, Double, kind);
}

// The index is parsed first but appended last, so that it lies above the value on the stack.
Expression saveValue(Compilation& unit, Opcode opcode) {
    const int kind = parseLiteralAndComma(unit);
    const CodeList index = parseAs(unit, Long);
    expect(unit, ",");
    CodeList code = parseAs(unit, Double);
    append(code, index);
    return finished(std::move(code), opcode, Void, kind);
}

Expression openHandle(Compilation& unit, Opcode opcode) {
    const int kind = fitOperand(unit, expectInteger(unit));
    Arguments arguments;
    // Reading goes in two stages: to the number of operands of a named serial port, then, if
    // another comma follows, to that of UDP. The first stage takes its comma here; the second only
    // peeks, because parseUpTo expects the comma itself. Whether the number suits the kind is
    // tested further down.
    if (accept(unit, ","))
        parseUpTo(unit, arguments, operandsOfOpen(kNamedSerialKind));
    if (nextIs(unit, ","))
        parseUpTo(unit, arguments, operandsOfOpen(kUdpKind));
    for (const Expression& argument : arguments)
        requireScalar(unit, argument.type);

    CodeList code = inReverseOrder(arguments);
    const bool isComplete = static_cast<int>(arguments.size()) == operandsOfOpen(kind);
    // Sockets and the other non-serial kinds need their full number of arguments. A serial kind
    // may also have none, and then gets default values.
    if (isSocketKind(kind))
        require(unit, isComplete, "more arguments excepted");
    else if (!isSerialKind(kind))
        require(unit, isComplete, "only 1 arguments excepted");
    else if (!arguments.empty())
        require(unit, isComplete, "no adress arguments excepted");
    else
        code = {instruction(Opcode::PushImmediate, 0), instruction(Opcode::PushImmediate, kDefaultBaudRate)};
    return finished(std::move(code), opcode, Long, kind);
}

Expression oneHandle(Compilation& unit, Opcode opcode) {
    return finished(parseTyped(unit, {Long}, "arguments must be long(handle)"), opcode, Long);
}

// The instruction leaves a result, which the language gives no way to read.
Expression options(Compilation& unit, Opcode opcode) {
    CodeList code = parseTyped(unit, {Long, LongArray}, "arguments must be long handle, long buffer[]");
    return {withoutValue(finished(std::move(code), opcode, Long)), Void};
}

Expression transfer(Compilation& unit, Opcode opcode) {
    constexpr std::string_view kComplaint = "arguments must be long handle, long buffer[], long cnt";
    return finished(parseTyped(unit, {Long, LongArray, Long}, kComplaint), opcode, Long);
}

Expression busTransfer(Compilation& unit, Opcode opcode) {
    constexpr std::string_view kComplaint =
        "arguments must be long handle, long addr long bufferWrite[], long cntWrite long bufferRead[], long cntRead";
    return finished(parseTyped(unit, {Long, Long, LongArray, Long, LongArray, Long}, kComplaint), opcode, Long);
}

// The parse function receives the opcode of its row but may emit another: min, max, sum and poly
// name their array form here, and scal switches to the strided one. Rows with Nop belong to
// functions that ignore the opcode. A row without a role is a function.
constexpr BuiltIn kBuiltIns[] = {
    {"abs", Opcode::Abs, integerAbs},
    {"fabs", Opcode::Fabs, oneNumber},
    {"sqrt", Opcode::Sqrt, oneNumber},
    {"exp", Opcode::Exp, oneNumber},
    {"log", Opcode::Log, oneNumber},
    {"sin", Opcode::Sin, oneNumber},
    {"cos", Opcode::Cos, oneNumber},
    {"tan", Opcode::Tan, oneNumber},
    {"asin", Opcode::Asin, oneNumber},
    {"acos", Opcode::Acos, oneNumber},
    {"atan", Opcode::Atan, oneNumber},
    {"sinh", Opcode::Sinh, oneNumber},
    {"cosh", Opcode::Cosh, oneNumber},
    {"tanh", Opcode::Tanh, oneNumber},
    {"atan2", Opcode::Atan2, twoNumbers},
    {"pow", Opcode::Pow, twoNumbers},
    {"fmod", Opcode::Fmod, twoNumbers},
    {"ceil", Opcode::Ceil, oneDouble},
    {"floor", Opcode::Floor, oneDouble},
    {"Random", Opcode::Random, noArgument},

    {"min", Opcode::MinOfArray, reduction<Opcode::MinOfList>},
    {"max", Opcode::MaxOfArray, reduction<Opcode::MaxOfList>},
    {"sum", Opcode::SumOfArray, reduction<Opcode::SumOfList>},
    {"poly", Opcode::PolyOfArray, polynomial},
    {"scal", Opcode::DotProduct, productOfArrays},
    {"conv", Opcode::Convolution, productOfArrays},
    {"array", Opcode::Nop, arrayOfValues},
    {"subarray", Opcode::Nop, subarray},
    {"copyarray", Opcode::CopyCells, copyArray, Role::Statement},
    {"fillarray", Opcode::FillCells, fillArray, Role::Statement},

    {"CurrentTime", Opcode::CurrentTime, noArgument},
    {"ElapsedTime", Opcode::ElapsedTime, oneDouble},
    {"GetPeriod", Opcode::Period, noArgument},
    {"GetSystemTime", Opcode::GetSystemTime, systemTime, Role::StatementWithoutSemicolon},
    {"Sleep", Opcode::Sleep, oneNumber, Role::Statement},
    {"Suspend", Opcode::Suspend, suspend, Role::Statement},
    {"Trace", Opcode::Trace, trace, Role::Statement},

    {"QGet", Opcode::GetQuality, getQuality},
    {"QPropag", Opcode::PropagateQuality, propagateQuality},
    {"QSet", Opcode::SetQuality, setQuality, Role::Statement},

    {"LoadValue", Opcode::LoadValue, loadValue},
    {"SaveValue", Opcode::SaveValue, saveValue, Role::Statement},
    {"Open", Opcode::Open, openHandle},
    {"Close", Opcode::Close, oneHandle, Role::StatementWithoutSemicolon},
    {"GetOptions", Opcode::GetOptions, options, Role::StatementWithoutSemicolon},
    {"SetOptions", Opcode::SetOptions, options, Role::StatementWithoutSemicolon},
    {"Accept", Opcode::Accept, oneHandle},
    {"Recv", Opcode::Receive, transfer},
    {"Send", Opcode::Send, transfer},
    {"I2C", Opcode::I2c, busTransfer},
};

}  // namespace

// Compares names exactly, with upper and lower case distinct, and gives null for an unknown one.
// The pointer leads into the constant table, so it stays valid.
const BuiltIn* findBuiltIn(std::string_view name) {
    const auto* found = std::find_if(std::begin(kBuiltIns), std::end(kBuiltIns),
                                     [&](const BuiltIn& builtIn) { return builtIn.name == name; });
    return found == std::end(kBuiltIns) ? nullptr : found;
}

Expression parseBuiltIn(Compilation& unit, const BuiltIn& builtIn) {
    expect(unit, builtIn.name);
    expect(unit, "(");
    Expression call = builtIn.parseArguments(unit, builtIn.opcode);
    expect(unit, ")");
    // Only this role takes the semicolon here; for the other two it is left for the caller to
    // read.
    if (builtIn.role == Role::Statement)
        expect(unit, ";");
    return call;
}

}  // namespace qor::script
