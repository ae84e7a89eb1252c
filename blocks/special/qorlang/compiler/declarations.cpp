// Declarations and function definitions.
#include "blocks/special/qorlang/compiler/parser.hpp"

namespace qor::script {
namespace {

// Parses a program as a run of declarations: port bindings, constants, scalars, arrays and
// functions. Each declaration reads one type and then its names, which become symbols or open a
// function. Initialiser code goes to unit.initialisers for names outside a function and for static
// ones, and otherwise into the code of the enclosing function. unit.body tells whether a function
// is open and unit.inStartCode which of the two kinds of code is being made, so both must be right
// before cells are allocated or code is generated.
constexpr std::size_t kMaxParameters = 16;
constexpr std::size_t kBindingNameLength = 31;
constexpr int kGuardCells = 5;

// Shared by all names of one declaration, as in long a, b[3]. parseType sets at most one of the
// two flags.
struct DeclaredType {
    Type type = Type::Long;
    bool isConst = false;
    bool isStatic = false;
};

struct BindingKind {
    const char* keyword;
    const char* keywordInComplaint;
    Storage storage;
    // A pointer to member, so that one parseBinding serves each kind and picks the table with
    // unit.info.*kind.bindings.
    Bindings CompileInfo::*bindings;
};

constexpr BindingKind kBindingKinds[] = {
    {"input", "input", Storage::Input, &CompileInfo::inputs},
    {"output", "input", Storage::Output, &CompileInfo::outputs},
    {"parameter", "parameter", Storage::Parameter, &CompileInfo::parameters},
};

bool startsDeclaration(Compilation& unit) {
    return nextIs(unit, "long") || nextIs(unit, "double") || nextIs(unit, "void") || nextIs(unit, "const") ||
           nextIs(unit, "static");
}

// type: 'void' | [ 'const' | 'static' ] ( 'long' | 'double' )
DeclaredType parseType(Compilation& unit) {
    // Void is taken before the qualifiers, so 'static void' fails at the expected 'long'.
    if (accept(unit, "void"))
        return {Type::Void};
    DeclaredType declared;
    declared.isConst = accept(unit, "const");
    declared.isStatic = !declared.isConst && accept(unit, "static");
    if (accept(unit, "double"))
        declared.type = Type::Double;
    else
        expect(unit, "long");
    return declared;
}

// Variables

// binding: ( 'input' | 'output' | 'parameter' ) '(' integer ')' name
void parseBinding(Compilation& unit, const DeclaredType& declared, const BindingKind& kind) {
    expect(unit, "(");
    const double number = expectInteger(unit);
    expect(unit, ")");
    const std::string name = expectNewName(unit);

    const std::string keyword = kind.keyword;
    requireValue(unit, declared.type);
    require(unit, !unit.body && !declared.isConst, std::string("unexpected keyword '") + kind.keywordInComplaint + "'");
    // The number is still a double here. Checking the range before the cast keeps the conversion
    // defined and the index inside the table: 0 to kPortCount - 1.
    if (!require(unit, number >= 0 && number < kPortCount, "invalid " + keyword + " number"))
        return;
    const int port = static_cast<int>(number);
    Binding& binding = (unit.info.*kind.bindings)[port];
    // Type::Void marks a port that is still free, which works because void is refused above as a
    // declared type.
    require(unit, binding.type == Type::Void, keyword + " redefinition'");
    // Only the name in the table is cut to 31 characters; the symbol gets the full one.
    binding = {declared.type, name.substr(0, kBindingNameLength)};
    stl_new_symbol(unit, name, {.storage = kind.storage, .type = declared.type, .address = port});
}

// constant: '=' [ '-' ] literal
Symbol parseConstant(Compilation& unit, Type type) {
    const Expression value = accept(unit, "=") ? parseExpression(unit) : Expression{};
    const bool isLiteral = value.form == Form::Literal || value.form == Form::NegatedLiteral;
    // A double needs a double literal: const double x = 1 fails here, while const long x = 1.5
    // passes here and fails at the next check. The expression's code is dropped, and just its
    // value goes to the constant pool.
    require(unit, isLiteral && (type == Type::Long || value.type == Type::Double), "invalid use of const");
    require(unit, value.type == type, "invalid type of const");
    return {.storage = Storage::Constant, .type = type, .address = stl_const_add(unit, value.literal)};
}

// scalar: [ '=' expression ]
Symbol parseScalarVariable(Compilation& unit, Type type, CodeList& code) {
    const bool hasInitialiser = accept(unit, "=");
    if (hasInitialiser)
        append(code, converted(parseScalar(unit), type));
    const Symbol variable = allocateCells(unit, type, 1);
    if (hasInitialiser) {
        emitStore(code, {variable});
    } else if (variable.storage == Storage::Global && type == Type::Long) {
        // The start code clears the globals with the real 0.0, so a long one gets an integer zero
        // of its own.
        emit(code, Opcode::PushImmediate, 0);
        emitStore(code, {variable});
    }
    return variable;
}

// Emits nothing outside a debug build. Otherwise it reserves five double cells and fills them with
// kGuardMarker from the constant pool.
void addGuardZone(Compilation& unit, CodeList& code) {
    if (!isDebugBuild(unit))
        return;
    const Word pushGuard = instruction(Opcode::PushReal, stl_const_add(unit, kGuardMarker));
    emitFill(unit, code, allocateCells(unit, Type::Double, kGuardCells), pushGuard);
}

// Allocates in the order guard, vector, guard: a vector of 10 asks for 5 + 10 + 5 = 20 cells in a
// debug build and for 10 otherwise.
Symbol allocateVector(Compilation& unit, Type type, double length, CodeList& code) {
    addGuardZone(unit, code);
    const Symbol vector = allocateCells(unit, type, length);
    if (vector.storage == Storage::Global && type == Type::Long)
        emitFill(unit, code, vector, instruction(Opcode::PushImmediate, 0));
    addGuardZone(unit, code);
    return vector;
}

// dimension: '[' integer ']'
double parseDimension(Compilation& unit) {
    expect(unit, "[");
    const double length = expectInteger(unit);
    expect(unit, "]");
    // Gives 1 after a complaint, so the callers go on with a usable size. At least 1 also matters
    // because parseArrayUse knows a matrix by columns > 0.
    return require(unit, length >= 1, kSyntaxError) ? length : 1;
}

// array: dimension [ dimension ]
Symbol parseArray(Compilation& unit, const DeclaredType& declared, CodeList& code) {
    const double length = parseDimension(unit);
    Symbol array;
    if (nextIs(unit, "[")) {
        const double columns = parseDimension(unit);
        require(unit, !declared.isConst, "const matrix not implemented");
        // The product is formed in double, so it cannot overflow an int on the way to
        // allocateCells. For [3][4] it is 12, with columns 4.
        array = allocateCells(unit, declared.type, length * columns);
        array.columns = fitOperand(unit, columns);
    } else {
        require(unit, !declared.isConst, "const array not implemented");
        array = allocateVector(unit, declared.type, length, code);
    }
    array.isArray = true;
    return array;
}

// variable: name ( array | constant | scalar )
// The name is known only behind its initialiser.
void parseVariable(Compilation& unit, const DeclaredType& declared, const std::string& name, CodeList& code) {
    requireValue(unit, declared.type);
    // Arrays come before the const test, so that a const array reaches parseArray and gets its own
    // complaint there.
    if (nextIs(unit, "["))
        stl_new_symbol(unit, name, parseArray(unit, declared, code));
    else if (declared.isConst)
        stl_new_symbol(unit, name, parseConstant(unit, declared.type));
    else
        stl_new_symbol(unit, name, parseScalarVariable(unit, declared.type, code));
}

// True means that a binding keyword was consumed, even if parseBinding then complained, so the
// caller must not look for a variable behind it.
bool acceptBinding(Compilation& unit, const DeclaredType& declared) {
    for (const BindingKind& kind : kBindingKinds) {
        if (accept(unit, kind.keyword)) {
            parseBinding(unit, declared, kind);
            return true;
        }
    }
    return false;
}

// Functions

// parameter: type name [ '[' ']' ]
void parseParameter(Compilation& unit, const DeclaredType& declared) {
    const std::string name = expectNewName(unit);
    const bool takesArray = accept(unit, "[");
    if (takesArray)
        expect(unit, "]");
    requireValue(unit, declared.type);
    if (declared.isStatic || declared.isConst)
        warn(unit, declared.isStatic ? "specificator 'static' ignored" : "specificator 'const' ignored");

    std::vector<Type>& parameters = currentFunction(unit).parameters;
    require(unit, parameters.size() < kMaxParameters, kSyntaxError);
    // The size counts the earlier parameters: the first gets kFirstArgumentOffset, the third
    // kFirstArgumentOffset - 2. The list may grow only after this.
    const int offset = kFirstArgumentOffset - static_cast<int>(parameters.size());
    stl_new_symbol(unit, name, {Storage::Argument, declared.type, offset, takesArray});
    parameters.push_back(takesArray ? arrayOf(declared.type) : declared.type);
}

// parameters: ( 'void' | parameter ) { ',' parameter }
void parseParameters(Compilation& unit) {
    const DeclaredType first = parseType(unit);
    // A lone 'void' means no parameters, while 'void x' goes on to parseParameter and is refused
    // there.
    if (first.type != Type::Void || peek(unit).kind == TokenKind::Name)
        parseParameter(unit, first);
    while (accept(unit, ","))
        parseParameter(unit, parseType(unit));
}

void parseDeclaration(Compilation& unit, CodeList& localCode);

// function: type name '(' parameters ')' '{' { declaration } statement { statement } '}'
void parseFunction(Compilation& unit, Type result, const std::string& name) {
    if (!require(unit, !unit.body, "nested function isn't allowed"))
        return;
    // Has to come before the parameters, since parseParameter adds their types to currentFunction.
    stl_new_function(unit, name, result);
    parseParameters(unit);
    expect(unit, ")");
    expect(unit, "{");

    CodeList body;
    while (startsDeclaration(unit))
        parseDeclaration(unit, body);
    // A static declaration leaves this true, but the statements belong to the function itself.
    unit.inStartCode = false;
    // A body needs at least one statement. The test of hasFailed ends the loop when an error keeps
    // the closing brace out of reach.
    do
        append(body, parseStatement(unit));
    while (!accept(unit, "}") && !hasFailed(unit));
    finishFunction(unit, body);
    // Without this the next declaration would still count as local, and a next function as nested.
    unit.body.reset();
}

// declaration: function | type ( binding | variable ) { ',' ( binding | variable ) } ';'
void parseDeclaration(Compilation& unit, CodeList& localCode) {
    const DeclaredType declared = parseType(unit);
    unit.inStartCode = !unit.body || declared.isStatic;
    CodeList& code = unit.inStartCode ? unit.initialisers : localCode;
    // isFirst is tested before accept, so no comma is asked for ahead of the first name. Bindings
    // and variables may be mixed in one list.
    for (bool isFirst = true; isFirst || accept(unit, ","); isFirst = false) {
        if (acceptBinding(unit, declared))
            continue;
        const std::string name = expectNewName(unit);
        // Only the first name can open a function. A function ends with its brace, so the return
        // leaves out the semicolon.
        if (isFirst && accept(unit, "("))
            return parseFunction(unit, declared.type, name);
        parseVariable(unit, declared, name, code);
    }
    expect(unit, ";");
}

}  // namespace

// program: declaration { declaration }
void stl_parse(Compilation& unit) {
    // The body runs at least once, so an empty source is an error and not an empty program.
    do
        parseDeclaration(unit, unit.initialisers);
    while (peek(unit).kind != TokenKind::End);
}

}  // namespace qor::script
