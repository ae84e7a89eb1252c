// Directives, macros and include files.
#include <gtest/gtest.h>

#include "os/path.hpp"
#include "tests/special/qorlang/hostless.hpp"

namespace qor::script {
namespace {

// The main source is src/main.qor, so a plain name is looked up beside it. The two both.h files
// differ in their value to show which one was taken: "\both.h" leaves src/ and has to give 2. In
// a.h the CRLF ends, the backslash in the path and the text after the include all have to pass
// without a message, and sub/b.h ends without a newline. The fault in faulty.h stands behind two
// blank lines, so that its line number, 3, differs from that of the include.
const Files kIncludes = {
    {"src/a.h", "#define A 1\r\n#include <sub\\b.h> ignored\r\n"},
    {"src/sub/b.h", "#define B 2"},
    {"src/both.h", "#define WHERE 1"},
    {"both.h", "#define WHERE 2"},
    {"src/self.h", "#include \"self.h\""},
    {"src/open.h", "/* to be closed"},
    {"src/faulty.h", "\n\nlong 5;"},
};

// The directives, then a program that puts out the expression.
Compiled compileWith(const std::string& directives, const std::string& expression = "0") {
    // The directives come first, so the line numbers in messages count from their own first line.
    // The newline behind them keeps an unfinished last directive from swallowing the program.
    return compile(directives + "\ndouble output(0) y; void main(void) { y = " + expression + "; }", 0, kIncludes);
}

TEST(ScriptPreprocessor, ExpandsAndSelects) {
    // Some values tell how expansion proceeds. SQ(SQ(1 + 1)) is 16 and SQ of max(1., 2.) is 4,
    // together 20. N is 1 after two definitions and one #undef, since that uncovers the earlier
    // definition. X inside its own macro stays the global variable, which is 0, so the result is
    // 6. OPEN turns into SQ, which then takes the (3) that follows it. The 32 nested #ifndef are
    // the deepest that pass; the next test has 33.
    const struct {
        std::string directives;
        std::string expression;
        double value;
    } cases[] = {
        {"#define N 1\n # define N 2 // two\n", "N", 2},
        {"#define N 1\n#define N 2\n#undef N\n#undef M", "N", 1},
        {"#define NOTHING", "NOTHING 3 NOTHING", 3},
        {"#define SQ(x) ((x)*(x))", "SQ(SQ( 1 + 1 /* , */ )) + SQ\n(max(1., 2.))", 20},
        {"#define SUB(a, b) (a - b)\n#define b 10", "SUB(b, 1)", 9},
        {"#define JOIN(a, b) a##b", "JOIN(1 , 2)", 12},
        {"#define DROPPED(x) #x 4", "DROPPED()", 4},
        {"#define F() 5", "F()", 5},
        {"long X;\n#define X (X + 6)", "X", 6},
        {"#define LONG 1 + \\\n 2 + // two \\\n 4", "LONG", 7},
        {"#define OPEN SQ\n#define SQ(x) x*x", "OPEN(3)", 9},
        {"#define true 0", "true", 1},
        {"#ifdef U\n#ifndef U\n#else\n#endif\n?\n#else\n#ifndef U\n#define N 8\n#else\n?\n#endif\n#endif", "N", 8},
        {"#ifdef U\n/*\n#endif\n*/\n#define N 1\n#else\n#define N 2\n#endif", "N", 2},
        {repeated("#ifndef U\n", 32) + "/* */\n" + repeated("#endif\n", 32), "1", 1},
        {"#include \"a.h\"", "A + B", 3},
        {"#include \"\\both.h\"", "WHERE", 2},
        {"#pragma exec(make @OutFile)", "MADE", 7},
    };
    for (const auto& each : cases) {
        const Compiled compiled = compileWith(each.directives, each.expression);
        // The right value is not enough: a case that also causes a warning fails.
        EXPECT_EQ(compiled.console, "") << each.directives;
        EXPECT_EQ(firstOutputOf(compiled.program), each.value) << each.directives;
    }
}

TEST(ScriptPreprocessor, ReportsFaultsWithTheirPlace) {
    const struct {
        std::string directives;
        int status;
        std::string message;
    } cases[] = {
        {"#define F(x) x\nF (1)", kErrSyntax, "src/main.qor[2] error: '(' expected\n"},
        {"#define F(x)\nF(1, 2)", kErrSyntax, "[2] fatal: invalid count of macro's parameters\n"},
        {"#define F(x)\nF(" + repeated(",", 32), kErrSyntax, "fatal: maximum 32 macro parameters is supported\n"},
        {"#define F(x)\nF(" + repeated("1", 256), kErrSyntax, "maximum 255 characters in macro's parameter"},
        {"#define F(x) " + repeated("x ", 20) + "\nF(" + repeated("1", 250) + ")", kErrSyntax, "buffer for macro"},
        {"#define F(x)\nF(", kErrSyntax, "error: ')' expected\n"},
        {"#define N+1", kOk, "src/main.qor [1] fatal: unable accept #define (already defined)\n"},
        {"#define F(a b) 1", kOk, "[1] error: unexpected 'b' in macro definition\n"},
        {"#define F(a" + numbered(",a$", 32) + ")", kOk, "fatal: too many parameters in macro definition\n"},
        {"#define N \\\n" + repeated("1", 1023), kOk, "[2] error:  'N' will be truncated to 1023 characters\n"},
        {"#define P Q\n#define Q P\nP", kErrInputTooDeep, " [3] fatal: include/define recursion too deep or cycle\n"},
        {"#define F(x) x(x)\nF(F)", kErrInputTooDeep, " [2] fatal: include/define recursion too deep\n"},
        {"#define P volatile\n#define Q " + repeated("P ", 200) + "\n#define R " + repeated("Q ", 200) + "\n" +
             repeated("R ", 30),
         kErrInputTooDeep, "recursion too deep or cycle\n"},
        {repeated("#ifdef U\n", 33), kErrInputTooDeep, " [33] fatal: include/define recursion too deep\n"},
        {"#endif", kErrPreprocessor, " [1] fatal: unexpected preprocesor command #endif\n"},
        {"#ifndef U\n#else\n#else", kErrPreprocessor, " [3] fatal: unexpected preprocesor command #else\n"},
        {"#ifdef U\n#else\n#else", kErrPreprocessor, " [3] fatal: unexpected preprocesor command #else\n"},
        {"\n#include \"none.h\"", kErrPreprocessor, "src/main.qor [2] error: unable to open file 'none.h'\n"},
        {"#include \"self.h\"", kErrPreprocessor, "(possible too deep or cycle include tree)\n"},
        {"#include \"open.h\"\n*/", kOk, "src/main.qor [1] warning: comment or #ifdef not end in current file\n"},
        {"#include \"faulty.h\"", kErrSyntax, "Error compiling file 'src/faulty.h', line 3: syntax error\n"},
        {"#define N 1 \\\n 2\n/*\n*/ #define M", kErrSyntax, "line 4: syntax error\n"},
        {"#pragma echo text", kErrSyntax, "line 1: syntax error\n"},
        {"#pragma exec(" + repeated("a", 1024) + ")", kErrPreprocessor, " [1] fatal: "},
        {"long\r a;", kErrSyntax, "'src/main.qor'[1] warning: unexpected white character (code=13)\n"},
        {"\"" + repeated("a", 1023) + "\"", kErrInputTooDeep, " [1] fatal: string constant is to long\n"},
        {"long " + repeated("a", 300) + ";", kOk, "warning: identifier is truncated to '" + repeated("a", 255) + "'\n"},
    };
    for (const auto& each : cases) {
        const Compiled compiled = compileWith(each.directives);
        // Status and message are checked apart, because some faults are reported, even as fatal,
        // while the compilation still ends with kOk.
        EXPECT_EQ(compiled.status, each.status) << each.message;
        // The expected text is only a part of the console's, so a case may leave out the place or
        // the end of its message.
        EXPECT_NE(compiled.console.find(each.message), std::string::npos) << each.message << compiled.console;
    }
}

TEST(ScriptPreprocessor, SetsTheDebugLevel) {
    const std::string program = "\nlong v[2];";
    EXPECT_EQ(compile("#pragma debug( 0x2 )" + program, 0).program.code, compile(program, 2).program.code);
    EXPECT_EQ(compile("#pragma debug(off)" + program, 2).program.code, compile(program, 2).program.code);
    // Without this difference the two comparisons above would hold even if the level had no
    // effect.
    EXPECT_NE(compile(program, 0).program.code, compile(program, 2).program.code);
}

TEST(ScriptPreprocessor, KeepsANameInOneArgument) {
    // Spaces, quotes, a semicolon and a placeholder in the file's own name: once put into the
    // command, none of them may split the argument or be replaced again.
    const std::string name = "src/x \"y\" @OutFile;.h";
    // The raw string needs its delimiter x because the text itself contains )". The quoted
    // parenthesis must not end exec(, and \" stands for a quote inside the argument.
    const std::string directive = R"x(#pragma exec(tool -i@SrcFile "@FilePath (\")"))x";
    // The directive stands in the included file, so @SrcFile has to give that file's name and not
    // the main source's.
    EXPECT_EQ(compile("#include <" + name + ">\nlong a;", 0, {{name, directive}}).command,
              (std::vector<std::string>{"tool", "-i" + os::nativeName(name), "src/ (\")"}));
}

}  // namespace
}  // namespace qor::script
