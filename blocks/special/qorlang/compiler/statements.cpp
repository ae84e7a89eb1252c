// Statements. Each rule's function starts behind the token that announces it.
#include <algorithm>
#include <utility>

#include "blocks/special/qorlang/compiler/builtIns.hpp"
#include "blocks/special/qorlang/compiler/parser.hpp"

namespace qor::script {
namespace {

// Parses statements and gives the code of each as a list of words. parseStatement looks up the
// first token in kStatementRules; the rule reads the rest, calls parseStatement again for inner
// statements and hands the pieces to the generator. The counts of open loops and switches in
// unit.body tell break and continue whether they may stand where they are. A rule does not stop at
// an error but runs on over End tokens.
constexpr std::size_t kMaxCaseLabels = 999;

// empty: ';'
CodeList parseEmpty(Compilation& unit) {
    // This marker is written in every build, unlike the one in parseExpressionStatement. An empty
    // block gets it too.
    CodeList code;
    emitLineMarker(code, pp_current_line(unit.source));
    return code;
}

// block: '{' { statement } '}'
CodeList parseBlock(Compilation& unit) {
    if (accept(unit, "}"))
        return parseEmpty(unit);
    CodeList code;
    // hasFailed ends the loop after an error, since peek then gives End for good and "}" is never
    // found.
    while (!accept(unit, "}") && !hasFailed(unit))
        append(code, parseStatement(unit));
    return code;
}

// condition: '(' expression ')'
Expression parseCondition(Compilation& unit) {
    expect(unit, "(");
    Expression condition = parseScalar(unit);
    expect(unit, ")");
    return condition;
}

// if: 'if' condition statement { 'else' 'if' condition statement } [ 'else' statement ]
CodeList parseIf(Compilation& unit) {
    std::vector<IfArm> arms;
    // Each "else if" adds an arm instead of recursing, so a long chain does not use up the levels
    // of Nesting.
    do {
        CodeList condition = parseCondition(unit).code;
        arms.push_back({std::move(condition), parseStatement(unit)});
        if (!accept(unit, "else"))
            return genIf(unit, arms, std::nullopt);
    } while (accept(unit, "if"));
    return genIf(unit, arms, parseStatement(unit));
}

CodeList parseLoopBody(Compilation& unit) {
    ++unit.body->openLoops;
    CodeList statement = parseStatement(unit);
    --unit.body->openLoops;
    return statement;
}

// while: 'while' condition statement
CodeList parseWhile(Compilation& unit) {
    // Read in a statement of its own, because C++ leaves open the order in which a call's
    // arguments are evaluated, and both parts read from the same tokens.
    CodeList condition = parseCondition(unit).code;
    return stl_gen_loop(unit, std::move(condition), parseLoopBody(unit), {});
}

// do: 'do' statement 'while' condition ';'
CodeList parseDo(Compilation& unit) {
    CodeList statement = parseLoopBody(unit);
    expect(unit, "while");
    const CodeList condition = parseCondition(unit).code;
    expect(unit, ";");
    return stl_gen_do(unit, std::move(statement), condition);
}

// for: 'for' '(' expression ';' expression ';' expression ')' statement
CodeList parseFor(Compilation& unit) {
    expect(unit, "(");
    CodeList code = withoutValue(parseExpression(unit));
    expect(unit, ";");
    CodeList condition = parseScalar(unit).code;
    expect(unit, ";");
    // Stands before the body in the source but runs after it, so its code is kept apart until
    // stl_gen_loop gets both.
    const CodeList increment = withoutValue(parseExpression(unit));
    expect(unit, ")");
    append(code, stl_gen_loop(unit, std::move(condition), parseLoopBody(unit), increment));
    return code;
}

// label: ( 'case' [ '-' ] integer | 'default' ) ':'
// Gives what is wrong with the label, if anything.
const char* parseLabel(Compilation& unit, SwitchBody& body) {
    if (accept(unit, "default")) {
        expect(unit, ":");
        // Stores where the default's code begins and learns in the same step whether there was a
        // position before.
        const bool isSecond = std::exchange(body.defaultPosition, body.code.size()).has_value();
        return isSecond ? "error -1 in switch command (multiple default)" : nullptr;
    }
    expect(unit, "case");
    const double value = accept(unit, "-") ? 0 - expectInteger(unit) : expectInteger(unit);  // -0 is 0
    expect(unit, ":");
    // Compares values, not spellings: 'A' and 65 collide, and so do 0xFFFFFFFF and -1.
    if (std::any_of(body.cases.begin(), body.cases.end(), [&](const CaseLabel& label) { return label.value == value; }))
        return "error -2 in switch command (case value already used)";
    if (body.cases.size() == kMaxCaseLabels)
        return "error -3 in switch command (too much case commands)";
    // The position is the index of the next word in the body, so in "case 1: case 2: x = 0;" both
    // labels get the same one.
    body.cases.push_back({value, body.code.size()});
    return nullptr;
}

// switch: 'switch' condition '{' label { label | statement } '}'
CodeList parseSwitch(Compilation& unit) {
    Expression selector = parseCondition(unit);
    expect(unit, "{");
    SwitchBody body;
    // A label must come first, so an empty switch is a syntax error.
    const char* firstFault = parseLabel(unit, body);
    // A switch admits break but adds nothing to openLoops, so a continue inside it needs a loop
    // around the switch.
    ++unit.body->openSwitches;
    while (!accept(unit, "}") && !hasFailed(unit)) {
        if (!nextIs(unit, "case") && !nextIs(unit, "default"))
            append(body.code, parseStatement(unit));
        else if (const char* fault = parseLabel(unit, body); !firstFault)
            firstFault = fault;
    }
    --unit.body->openSwitches;
    // Only the first fault is reported, and only once the whole body has been read.
    if (firstFault)
        stl_error(unit, firstFault);
    return stl_gen_switch(unit, std::move(selector), body);
}

// break: 'break' ';'
CodeList parseBreak(Compilation& unit) {
    require(unit, unit.body->openLoops + unit.body->openSwitches > 0, kSyntaxError);
    expect(unit, ";");
    return {kBreakPlaceholder};
}

// continue: 'continue' ';'
CodeList parseContinue(Compilation& unit) {
    require(unit, unit.body->openLoops > 0, kSyntaxError);
    expect(unit, ";");
    return {kContinuePlaceholder};
}

// goto: 'goto' name ';'
CodeList parseGoto(Compilation& unit) {
    require(unit, !stl_find_symbol(unit, expectNewName(unit)), kSyntaxError);
    expect(unit, ";");
    stl_error(unit, "zatim nepodporeno");  // "not supported yet"
    return {};
}

// return: 'return' [ expression ] ';'
CodeList parseReturn(Compilation& unit) {
    const Type result = currentFunction(unit).result;
    if (accept(unit, ";")) {
        require(unit, result == Type::Void, "function must return value");
        return genReturn(std::nullopt);
    }
    Expression value = parseExpression(unit);
    expect(unit, ";");
    require(unit, result != Type::Void, "void function couldn't return value");
    requireScalar(unit, value.type);
    return genReturn(converted(std::move(value), result));
}

// throw: 'throw' '(' '-' integer ')' ';'
CodeList parseThrow(Compilation& unit) {
    expect(unit, "(");
    expect(unit, "-");
    // The minus has been read as a token of its own, so throw(-5) gets 5 here and negates it.
    const int result = fitOperand(unit, -expectInteger(unit));
    expect(unit, ")");
    expect(unit, ";");
    return {instruction(Opcode::Throw, result)};
}

// expression ';'
CodeList parseExpressionStatement(Compilation& unit) {
    CodeList code = withoutValue(parseExpression(unit));
    expect(unit, ";");
    if (isDebugBuild(unit))
        emitLineMarker(code, pp_current_line(unit.source));
    return code;
}

struct StatementRule {
    std::string_view firstToken;
    CodeList (*parse)(Compilation&);
};

// The order of the rows does not matter, as whole spellings are compared. A new keyword also needs
// an entry in the scanner's kKeywords, or it arrives as a Name and is not looked up here.
constexpr StatementRule kStatementRules[] = {
    {";", parseEmpty},       {"{", parseBlock},       {"if", parseIf},
    {"while", parseWhile},   {"do", parseDo},         {"for", parseFor},
    {"switch", parseSwitch}, {"break", parseBreak},   {"continue", parseContinue},
    {"goto", parseGoto},     {"return", parseReturn}, {"throw", parseThrow},
};

}  // namespace

CodeList parseStatement(Compilation& unit) {
    const Nesting nesting(unit);
    if (peek(unit).kind != TokenKind::Spelling)
        return parseExpressionStatement(unit);
    for (const StatementRule& rule : kStatementRules) {
        if (accept(unit, rule.firstToken))
            return rule.parse(unit);
    }
    // The name is only peeked at, so the rule that takes over still finds it. Built-ins with
    // Role::Function are left to the expression parser, as more of an expression may follow them.
    const BuiltIn* builtIn = findBuiltIn(peek(unit).text);
    if (builtIn && builtIn->role != Role::Function)
        return parseBuiltIn(unit, *builtIn).code;
    return parseExpressionStatement(unit);
}

}  // namespace qor::script
