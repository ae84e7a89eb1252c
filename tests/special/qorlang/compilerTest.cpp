// What the compiler refuses, and the words that it makes.
#include <gtest/gtest.h>

#include "tests/special/qorlang/hostless.hpp"

namespace qor::script {
namespace {

// A program or statements to refuse, and the text expected after the line number.
struct Refusal {
    std::string source;
    std::string text;
};

// The whole console is compared, so a refusal must print its one error and no warning or second
// error. The text has to match to the letter, and no code may be left over.
void expectRefused(const std::string& source, const std::string& text, int line = 1) {
    const Compiled compiled = compile(source);
    // Some sources have many thousands of characters, so a failure shows the last 100. Taking the
    // smaller of the two sizes keeps the subtraction from wrapping below zero on a short source.
    const std::string shown = source.substr(source.size() - std::min<std::size_t>(source.size(), 100));
    EXPECT_EQ(compiled.status, kErrSyntax) << shown;
    EXPECT_TRUE(compiled.program.code.empty()) << shown;
    EXPECT_EQ(compiled.console,
              "Error compiling file 'src/main.qor', line " + std::to_string(line) + ": " + text + "\n")
        << shown;
}

std::string inMain(const std::string& statements) {
    return "long a, k[2]; double x, v[2], m[2][2], input(0) u, output(0) y; const long C = 1; "
           "void p(void) { ; } long f(double d, long w[]) { return 0; } void main(void) { " +
           statements + " }";
}

TEST(ScriptCompiler, RefusesWhatIsNotInTheGrammar) {
    // A body needs at least one statement, which is why the empty one is refused and why cases
    // with a declaration end in a lone semicolon: the declaration is then the sole cause. Close
    // takes no semicolon of its own, so the one after Close(1) is a further statement and parts
    // the else from its if. 4294967296 is 2^32, one more than 32 bits can hold.
    for (const char* statements : {"",
                                   "a %= 2;",
                                   "for (;;) ;",
                                   "a = 1, a = 2;",
                                   "C = 2;",
                                   "k[0]++;",
                                   "m[0][0] += 1;",
                                   "a = 0X1F;",
                                   "a = 1e;",
                                   "a = 4294967296;",
                                   "a = 0x100000000;",
                                   "a = \"text\";",
                                   "a = unknown;",
                                   "a = 1; long late;",
                                   "{ long b; }",
                                   "break;",
                                   "switch (a) { case 1: continue; }",
                                   "switch (a) { ; }",
                                   "SendTo(1);",
                                   "a = Sleep(1);",
                                   "throw(3);",
                                   "if (a) Close(1); else ;",
                                   "long b; static long s = b; ;",
                                   "long f; ;",
                                   "long z[0]; ;",
                                   "x = sin(1, 2);"})
        expectRefused(inMain(statements), "syntax error");
    // The last source has 17 parameters with different names, so the refusal is due to their
    // number and not to a repeated name.
    for (const std::string& source : {std::string(), std::string("long f() { ; }"), std::string("long a"),
                                      "void f(long a" + numbered(", long a$", 16) + ") { ; }"})
        expectRefused(source, "syntax error");
}

TEST(ScriptCompiler, SaysWhatIsWrongWithADeclaration) {
    // Output numbers run from 0 to 15, so 16 is the first one outside. A return inside a loop does
    // not count as the end of a function, even when the condition is the constant 1, so the last
    // case is refused like one without a value.
    const Refusal refusals[] = {
        {"void a;", "invalid type 'void'"},
        {"void f(void) { long g(void) { ; } }", "nested function isn't allowed"},
        {"const double K = 1;", "invalid use of const"},
        {"const long K = 1 + 1;", "invalid use of const"},
        {"const long K;", "invalid use of const"},
        {"const long K = 1.0;", "invalid type of const"},
        {"const long v[2];", "const array not implemented"},
        {"const long v[2][2];", "const matrix not implemented"},
        {"void f(void) { double output(3) y; ; }", "unexpected keyword 'input'"},
        {"const double parameter(3) y;", "unexpected keyword 'parameter'"},
        {"long output(16) y;", "invalid output number"},
        {"long parameter(1) p, parameter(1) q;", "parameter redefinition'"},
        {"long f(void) { return; }", "function must return value"},
        {"long f(void) { while (1) return 1; }", "function must return value"},
    };
    for (const Refusal& refusal : refusals)
        expectRefused(refusal.source, refusal.text);
}

TEST(ScriptCompiler, SaysWhatIsWrongWithAStatement) {
    // Several built-in functions share this beginning and add their own hint, so the cases below
    // append what differs.
    const std::string kNoPrototype = "no function of this prototype was found";
    // Case labels are compared by value, which makes 0 and -0 the same. The number of arguments
    // that Open takes depends on its first one, so the same count can be too small for 65 and too
    // large for 1. A call with too few arguments is refused here, while one with too many gets a
    // warning in a later test.
    const Refusal refusals[] = {
        {"a = f(1, k);", "parameter 1 has diferent type"},
        {"a = f(x, v);", "parameter 2 has diferent type"},
        {"a = f(x);", "function has declared 2 arguments"},
        {"a = p();", "invalid type 'void'"},
        {"a = 1 + p();", "invalid type 'void'"},
        {"Trace(1, p());", "invalid type 'void'"},
        {"return 1;", "void function couldn't return value"},
        {"goto end;", "zatim nepodporeno"},
        {"if (v) ;", "invalid use of array"},
        {"x = v + 1;", "invalid use of array"},
        {"x = sin(v);", "invalid use of array"},
        {"x = v[x];", "index must be integer type"},
        {"x = v[0][0];", "matrix is expected"},
        {"m[0] = 1;", "invalid use of array (matrix)"},
        {"x = sum(2, m);", "unsupported ussage of array (matrix)"},
        {"u++;", "assign value to input is impossible"},
        {"a = a % x;", "operator% isn't defined for type 'double'"},
        {"a = ~x;", "operator~ isn't defined for type 'double'"},
        {"x <<= 1;", "operator<<= is defined only for type 'long'"},
        {"x = a ? 1 : 2.0;", "both expresion must has same type"},
        {"switch (a) { default: default: }", "error -1 in switch command (multiple default)"},
        {"switch (a) { case 0: case -0: }", "error -2 in switch command (case value already used)"},
        {"switch (a) {" + numbered(" case $:", 1000) + "}", "error -3 in switch command (too much case commands)"},
        {"x = ceil(1);", "type of parameter must be 'double'"},
        {"a = QGet(x);", "QGet() is supported only for block inputs/outputs/parameters"},
        {"a = QPropag(2, u);", "first argument must be count of rest arguments"},
        {"QSet(u, 1);", "QSet() is supported only for block outputs"},
        {"x = min(1, 2);", kNoPrototype},
        {"x = poly(x);", kNoPrototype},
        {"array(x, a);", kNoPrototype},
        {"subarray(v, 1);", kNoPrototype + " (must be (long,array) )"},
        {"copyarray(1, v, 0, k, 0);", kNoPrototype + " (both array must has same type)"},
        {"fillarray(x, 1, 1);", kNoPrototype + " (1st parameter must be arrray)"},
        {"x = conv(2, v, k);", "type of parameters must be 'long, double[], double[]'"},
        {"a = Open(65, 1, 2);", "more arguments excepted"},
        {"a = Open(1, 1, 2);", "only 1 arguments excepted"},
        {"a = Open(33, 1, 2, 3, 4);", "no adress arguments excepted"},
        {"a = Recv(1, v, 1);", "arguments must be long handle, long buffer[], long cnt"},
    };
    for (const Refusal& refusal : refusals)
        expectRefused(inMain(refusal.source), refusal.text);
}

TEST(ScriptCompiler, RefusesWhatDoesNotFitAWord) {
    // The operand of a word has 16 bits with a sign, so 32768 and -32769 are just outside. Each "a
    // = 1;" takes two words, so a loop over 16400 of them needs a jump of about 32800, which does
    // not fit. The sides of the matrix are 2^32 - 1, whose product is 1 in 32-bit arithmetic, so
    // the size has to be checked before it can wrap.
    for (const std::string& source :
         {std::string("double v[32767];"), std::string("double m[4294967295][4294967295];"),
          std::string("void f(void) { double v[32767], w; ; }"), inMain("Trace(32768, 1);"), inMain("throw(-32769);"),
          inMain(numbered("x = $.5;", 16400)), inMain("while (a) {" + repeated("a = 1;", 16400) + "}"),
          inMain(repeated("a = 1;", 33000))})
        expectRefused(source, "program too large");
    // One element fewer than the first case above fits. Blank lines make no code, so even 70000 of
    // them leave a small program small.
    EXPECT_EQ(compile("double v[32766];").status, kOk);
    EXPECT_EQ(compile(repeated("\n", 70000) + inMain(";")).status, kOk);
}

TEST(ScriptCompiler, LimitsNestingButNotChains) {
    // Each start is repeated 20000 times and left open. The compiler must give up at its own
    // nesting limit with a message, before its stack runs out and before it could miss the closing
    // parts.
    for (const char* level : {"(", "-", "k[", "a = ", "sin(", "a ? a : ", "{", "if (a) ", "switch (a) { case 1: "})
        expectRefused(inMain(repeated(std::string(level) + " ", 20000)), "memory exhausted");

    // Nesting of an ordinary depth must pass: 200 conditions around 200 parentheses, each of which
    // adds 1 to the 0 in the middle.
    const std::string deep = repeated("if (1) {", 200) + "y = " + repeated("1 + (", 200) + "0" + repeated(")", 200) +
                             ";" + repeated("}", 200);
    EXPECT_EQ(firstOutputOf(compile(inMain(deep)).program), 200);
    // A sum groups from the left, so 20000 terms make a long chain but no deep nesting.
    EXPECT_EQ(firstOutputOf(compile(inMain("y = 0" + repeated(" + 1", 20000) + ";")).program), 20000);
    // A chain of else-if has to pass as well, although each if is formally inside the else before
    // it. The value 2999 makes the program walk far down the chain, and the final semicolon is the
    // statement of the last else.
    EXPECT_EQ(firstOutputOf(compile(inMain("a = 2999;" + numbered("if (a == $) y = $; else ", 3000) + ";")).program),
              2999);
}

TEST(ScriptCompiler, WarnsAndGoesOn) {
    // Line breaks are placed so that each warning has its own cause and line number. The surplus
    // argument of f is reported but does not stop the compilation, and neither does the loss of
    // the fraction in 1.5 or abs(.5).
    const Compiled compiled = compile(
        "long a;\nlong f(static long p, const long q) { return p; }\nvoid main(void) {\na = 1.5;\nf(abs(.5), 2, 3); }");
    EXPECT_EQ(compiled.status, kOk);
    EXPECT_EQ(
        compiled.console,
        "Warning compiling file 'src/main.qor', line 2: specificator 'static' ignored\n"
        "Warning compiling file 'src/main.qor', line 2: specificator 'const' ignored\n"
        "Warning compiling file 'src/main.qor', line 4: conversion from 'double ' to 'long ', possible loss of data\n"
        "Warning compiling file 'src/main.qor', line 5: conversion from 'double ' to 'long ', possible loss of data'\n"
        "Warning compiling file 'src/main.qor', line 5: function has declared 2 arguments\n");
}

TEST(ScriptCompiler, LinksOnlyEntriesOfTheRightPrototype) {
    // The prototype is checked when the program is linked, after the source has been parsed, so
    // this message has no line number.
    EXPECT_EQ(compile("long main(long x) { return 0; }").console,
              "link error: Invalid prototype of 'main' (must be int main(void) )\n");
    EXPECT_EQ(compile("double exit(void) { return 0; }").status, kErrSyntax);
}

// The mnemonics from the first function on, with '|' between them.
std::string mnemonicsOf(const std::string& source, int debugLevel) {
    // The span taken below refers to these words, so the image is kept in a local and not left in
    // the temporary result.
    const ProgramImage code = compile(source, debugLevel).program.code;
    // The first word holds the address of the first function. Starting there skips the constants
    // that lie before it.
    const std::string listing = listingOf(std::span(code).subspan(addressOf(code.front())), "\n");
    std::string mnemonics;
    // The mnemonic begins at column 19, and what precedes it in the line is dropped. The loop
    // relies on a newline after the last line as well: the position then reaches the size, whereas
    // a failed search plus one would give 0 again.
    for (std::size_t line = 0; line < listing.size(); line = listing.find('\n', line) + 1)
        mnemonics += listing.substr(line + 19, listing.find('\n', line) - line - 19) + "|";
    return mnemonics;
}

// Stored images and listings rely on these words.
TEST(ScriptCompiler, MakesTheDocumentedWords) {
    // Relative jumps count from the word after them. JR -21 is the 21st word of the loop and so
    // returns to its first, and the JR 0 of continue falls through to it. When i < 2 fails, JR Z,
    // 4 passes over the test of g to the common exit. The address of v[i++] is worked out once and
    // kept in LP1, so i grows by one. 40000 does not fit a signed 16-bit operand and is loaded
    // from a constant.
    EXPECT_EQ(
        mnemonicsOf("long g = 40000, v[2]; double output(1) y;\n"
                    "long main(void) { long i; while (i < 2 && g) { v[i++] += 1; continue; } y = i / 2; return 0; }",
                    0),
        "PUSH LP0|PUSH SP|POP LP0|LD SP, SP+1|"
        "PUSH (LP0+1)|PUSHI 2|LT|PUSH (SP+0)|JR Z, 4|PUSH (1)|PUSHI 0|NE|AND|JR Z, 11|"
        "PUSH (LP0+1)|INC (LP0+1)|PUSHI 1|SWAP|POP LP1|PUSH (LP1+2)|SWAP|ADD|POP (LP1+2)|JR 0|JR -21|"
        "PUSH (LP0+1)|PUSHI 2|DIV|FLOOR|TYPE ffff8000|TYPE ffff8000|BLK_OUT 1|"
        "PUSHI 0|POP (LP0-2)|PUSH LP0|POP SP|POP LP0|RET|"
        "PUSHR (C8)|FILL 4|PUSHI (C10)|POP (1)|PUSHI 2|PUSHI 0|PUSHI (C12)|FILLX|PUSHI 0|JP 0|");
    // At this level NOP words carry source lines, here 1 and 3, and an index is compared with 0
    // and with the size before it is used. JR Z, 1 steps over the exception when the index is in
    // range.
    EXPECT_EQ(mnemonicsOf("void main(void) {\ndouble v[3];\nv[1]; }", 2),
              "NOP 1|PUSH LP0|PUSH SP|POP LP0|PUSHR (C18)|FILL 13|"
              "PUSHI 5|PUSHR (C10)|PUSH LP0|PUSHI (C12)|ADD|FILLX|PUSHI 5|PUSHR (C10)|PUSH LP0|PUSHI (C14)|ADD|FILLX|"
              "PUSHI 1|PUSH (SP+0)|PUSHI 0|LT|PUSH (SP-1)|PUSHI (C16)|GE|OR|JR Z, 1|EXCEPT -508|PUSH LP0|ADD|POP LP1|"
              "NOP 3|PUSH LP0|POP SP|POP LP0|RET|PUSHR (C8)|FILL 1|PUSHI 0|JP 0|");
}

}  // namespace
}  // namespace qor::script
