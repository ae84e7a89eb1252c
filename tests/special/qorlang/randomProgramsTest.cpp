// Seeded random programs. Each is built as a text and as a closure that computes it, and the machine has to agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

#include "tests/special/qorlang/hostless.hpp"

namespace qor::script {
namespace {

// Every kind of storage; all hold longs, but for d and x.
constexpr const char* kHead =
    "long g = 3, v[4], m[2][2], output(1) o; double d = 0.75, output(0) y; "
    "long sub(long p, long q) { return p - q; } "
    "void work(long a, long r[]) { long l = 5, w[4]; double x = -1.5; fillarray(w, 0, 4);\n";
constexpr const char* kTail =
    "y = g + 3 * o + 5 * a + 7 * l + 11 * d + 13 * x + v[0] + 2 * v[3] + w[1] + 2 * w[2] + r[0] + 2 * r[3] + m[1][0]; }"
    "void main(void) { long t[4]; fillarray(t, 0, 4); work(-2, t); }";

struct State {
    std::map<std::string, double> cells = {{"g", 3}, {"d", 0.75}, {"a", -2}, {"l", 5}, {"x", -1.5}};
    bool dividedByZero = false;
};

struct Node {
    std::string text;
    int level;  // of precedence
    std::function<double(State&)> value;
};

constexpr int kPrimary = 9;

int asInteger(double value) {
    return value > -2147483649.0 && value < 2147483648.0 ? static_cast<int>(value) : INT32_MIN;
}

double applied(const std::string& op, double a, double b, bool isLong, State& state) {
    const std::int64_t i = asInteger(a);
    const std::int64_t j = asInteger(b);
    if ((op == "/" && b == 0) || (op == "%" && j == 0))
        return state.dividedByZero = true;
    if (op == "/")
        return isLong ? std::floor(a / b) : a / b;
    if (op == "%")
        return static_cast<double>(i % j);
    const std::map<std::string, double> results = {
        {"+", a + b},          {"-", a - b},
        {"*", a * b},          {"&", i & j},
        {"|", i | j},          {"^", i ^ j},
        {"<", a < b},          {">", a > b},
        {"<=", a <= b},        {">=", a >= b},
        {"==", a == b},        {"!=", a != b},
        {">>", i >> (j & 31)}, {"<<", static_cast<std::int32_t>(i << (j & 31))}};
    return results.at(op);
}

struct Generator {
    std::mt19937 random;

    int below(int limit) { return static_cast<int>(random() % limit); }
    std::string oneOf(std::initializer_list<const char*> choices) { return choices.begin()[below(choices.size())]; }

    // Only the parentheses that are needed, so that precedence is tested too.
    static std::string atLeast(int level, const Node& node) {
        return node.level < level ? "(" + node.text + ")" : node.text;
    }

    struct Place {
        std::string text;
        std::function<std::string(State&)> cell;
    };

    Place place(bool isLong, int depth, bool mayBeElement) {
        if (!isLong || !mayBeElement || below(2)) {
            const std::string name = isLong ? oneOf({"g", "o", "a", "l"}) : oneOf({"d", "x"});
            return {name, [=](State&) { return name; }};
        }
        const std::string array = oneOf({"v", "w", "r"});
        const Node index = expression(true, depth - 1);
        return {array + "[" + atLeast(3, index) + " & 3]",
                [=](State& state) { return array + std::to_string(asInteger(index.value(state)) & 3); }};
    }

    Node binary(bool isLong, int depth) {
        static const std::map<std::string, int> kLevels = {
            {"|", 3}, {"^", 3}, {"&", 3}, {"<<", 5}, {">>", 5}, {"+", 6},  {"-", 6},  {"*", 7},
            {"/", 7}, {"%", 7}, {"<", 4}, {">", 4},  {"<=", 4}, {">=", 4}, {"==", 4}, {"!=", 4}};
        const std::string op =
            isLong ? std::next(kLevels.begin(), below(kLevels.size()))->first : oneOf({"+", "-", "*", "/"});
        const int level = kLevels.at(op);
        const Node a = expression(level == 4 ? below(2) : isLong, depth - 1);
        const Node b = expression(isLong || below(2), depth - 1);
        return {atLeast(level, a) + " " + op + " " + atLeast(level + 1, b), level, [=](State& state) {
                    const double left = a.value(state);
                    return applied(op, left, b.value(state), isLong, state);
                }};
    }

    // A plain assignment computes its value before its index, a compound one after it; and a compound one reads a
    // variable before it computes the value, but an element afterwards.
    Node assignment(bool isLong, int depth) {
        const Place target = place(isLong, depth, true);
        const Node source = expression(isLong, depth - 1);
        const std::string op = isLong ? oneOf({"", "", "+", "-", "/", "^", ">>"}) : oneOf({"", "+", "*"});
        return {target.text + " " + op + "= " + source.text, 0, [=](State& state) {
                    std::string cell = op.empty() ? "" : target.cell(state);
                    const double before = state.cells[cell];
                    double value = source.value(state);
                    if (op.empty())
                        cell = target.cell(state);
                    else if (cell == "o")
                        value = applied(op, before, asInteger(value), true, state);
                    else
                        value = applied(op, cell.size() == 1 ? before : state.cells[cell], value, isLong, state);
                    return state.cells[cell] = cell == "o" ? asInteger(value) : value;
                }};
    }

    Node leaf(bool isLong, int depth) {
        if (below(3) == 0) {
            const double value = isLong ? (below(8) ? below(9) + 1 : below(100000)) : below(64) / 8.0 + 0.125;
            return {isLong ? std::to_string(asInteger(value)) : std::to_string(value), kPrimary,
                    [=](State&) { return value; }};
        }
        const Place source = place(isLong, depth, depth > 0);
        return {source.text, kPrimary, [=](State& state) { return state.cells[source.cell(state)]; }};
    }

    Node increment(bool isLong) {
        const std::string name = isLong ? oneOf({"g", "a", "l"}) : "x";
        if (below(2))
            return {name + "++", kPrimary, [=](State& state) { return state.cells[name]++; }};
        return {"--" + name, kPrimary, [=](State& state) { return --state.cells[name]; }};
    }

    Node expression(bool isLong, int depth) {
        const int choice = depth <= 0 ? 0 : below(isLong ? 14 : 10);
        if (choice < 2)
            return leaf(isLong, depth);
        if (choice < 6)
            return binary(isLong, depth);
        if (choice == 6)
            return assignment(isLong, depth);
        if (choice == 7)
            return increment(isLong);
        const Node a = expression(isLong, depth - 1);
        if (choice == 8)
            return {"- " + atLeast(kPrimary, a), kPrimary, [=](State& state) { return -a.value(state); }};
        const Node b = expression(isLong, depth - 1);
        const Node c = expression(below(2), depth - 1);
        switch (choice) {
        case 9:
            return {atLeast(1, c) + " ? " + a.text + " : " + b.text, 0,
                    [=](State& state) { return c.value(state) != 0 ? a.value(state) : b.value(state); }};
        case 10: return {atLeast(2, a) + " && " + atLeast(3, c), 2, [=](State& s) { return a.value(s) && c.value(s); }};
        case 11:
            return {atLeast(1, c) + " || !" + atLeast(kPrimary, b), 1,
                    [=](State& s) { return c.value(s) || !b.value(s); }};
        case 12: return {"~(long)" + atLeast(kPrimary, c), kPrimary, [=](State& s) { return ~asInteger(c.value(s)); }};
        default:
            return {"sub(" + a.text + ", " + b.text + ")", kPrimary, [=](State& state) {
                        const double second = b.value(state);  // the last argument is computed first
                        return a.value(state) - second;
                    }};
        }
    }
};

struct Sample {
    std::string source;
    State state;
};

Sample sampleOf(unsigned seed) {
    Generator generator{std::mt19937(seed)};
    Sample sample{kHead, {}};
    for (int statement = 0; statement < 3; ++statement) {
        const Node condition = generator.expression(true, 2);
        const Node action =
            generator.below(3) ? generator.assignment(generator.below(3), 4) : generator.expression(true, 4);
        sample.source +=
            "for (m[1][0] = 0; m[1][0] < 2; m[1][0] = m[1][0] + 1) if (" + condition.text + ") " + action.text + ";\n";
        for (int turn = 0; turn < 2; ++turn) {
            if (condition.value(sample.state) != 0)
                action.value(sample.state);
        }
    }
    sample.source += kTail;
    return sample;
}

TEST(RandomScripts, AgreeWithAnIndependentEvaluator) {
    int finished = 0;
    for (unsigned seed = 0; seed < 1500; ++seed) {
        auto [source, state] = sampleOf(seed);
        auto& c = state.cells;
        const double expected = c["g"] + 3 * c["o"] + 5 * c["a"] + 7 * c["l"] + 11 * c["d"] + 13 * c["x"] + c["v0"] +
                                2 * c["v3"] + c["w1"] + 2 * c["w2"] + c["r0"] + 2 * c["r3"] + 2;
        for (const int level : {0, 3}) {
            const Compiled compiled = compile(source, level);
            ASSERT_EQ(compiled.status, kOk) << source << compiled.console;
            const std::unique_ptr<Machine> machine = machineFor(compiled.program);
            const Checks checks = level == 0 ? Checks::Plain : Checks::Strict;
            const test::Console console;
            runInit(*machine, checks);
            ASSERT_EQ(runMain(*machine, checks), state.dividedByZero ? kErrDivisionByZero : kOk) << source;
            ASSERT_TRUE(state.dividedByZero || machine->outputs.values[0] == expected) << source << "\nlevel " << level;
        }
        finished += !state.dividedByZero;
    }
    EXPECT_GT(finished, 700);
}

// A constant divisor takes a shortcut without a division.
TEST(RandomScripts, DivideByAConstantAsByAVariable) {
    std::mt19937 random(1);
    for (const int divisor : {1, 2, 3, 7, 49, 1000, 65521, 1000003, 715827883, INT32_MAX}) {
        const std::string constant = std::to_string(divisor);
        const std::unique_ptr<Machine> machine =
            machineFor(compile("double input(0) u, output(0) quotient, output(1) rest; void main(void) { "
                               "quotient = floor(u / " +
                               constant + "); rest = (long)u % " + constant + "; }")
                           .program);
        runInit(*machine, Checks::Plain);
        for (int trial = 0; trial < 3000; ++trial) {
            const double multiple = std::floor((random() >> random() % 32) / static_cast<double>(divisor)) * divisor;
            const double x = multiple + std::array{-1.0, 0.0, 1.0, -0.25, -2 * multiple - 1}[trial % 5];
            machine->inputs.values[0] = x;
            runMain(*machine, Checks::Plain);
            ASSERT_EQ(machine->outputs.values[0], std::floor(x / divisor)) << x << " / " << divisor;
            ASSERT_EQ(machine->outputs.values[1], asInteger(x) % divisor) << x << " % " << divisor;
        }
    }
}

// What a run leaves, with every double as its bits, so that a NaN equals itself and -0 differs from 0.
using EndOfRun = std::tuple<int, std::string, std::array<int, 4>, std::vector<std::uint64_t>>;

EndOfRun endOfRun(const Program& program, bool isFused, std::span<const double> inputs = {}) {
    const std::unique_ptr<Machine> machine = machineFor(program);
    if (!isFused)
        machine->fused.entrances.clear();
    std::ranges::copy(inputs, machine->inputs.values.begin());
    const test::Console console;
    runInit(*machine, Checks::Plain);
    const int result = runMain(*machine, Checks::Plain);
    constexpr int kGlobals = 10;
    std::vector<std::uint64_t> cells;
    for (const double value : machine->outputs.values)
        cells.push_back(std::bit_cast<std::uint64_t>(value));
    for (int cell = 0; cell <= kGlobals; ++cell)
        cells.push_back(std::bit_cast<std::uint64_t>(machine->stack[cell]));
    const IllRegisters& registers = machine->registers;
    return {result, console.text, {registers.pc, registers.sp, registers.lp0, registers.lp1}, cells};
}

// The stacks are so small that many runs overflow them, at all kinds of places.
TEST(RandomScripts, EndAlikeFusedAndInterpreted) {
    std::map<int, int> results;
    for (unsigned seed = 0; seed < 1500; ++seed) {
        const std::string source = sampleOf(seed).source;
        Program program = compile(source).program;
        program.info.stackSize = 28 + static_cast<int>(seed % 20);
        const EndOfRun fused = endOfRun(program, true);
        ASSERT_EQ(fused, endOfRun(program, false)) << source;
        ++results[std::get<0>(fused)];
    }
    for (const int result : {kOk, kErrDivisionByZero, kErrStack})
        EXPECT_GT(results[result], 100) << result;
}

// Values beyond 32 bits and NaN for the variables huge and nan, made by the program itself.
constexpr const char* kHugeAndNaN =
    "huge = 1073741824; huge = huge * huge * huge * huge; huge = huge * huge * huge * huge * huge * huge;"
    " nan = huge - huge;";

// Integer code of the kinds on which the fused steps take shortcuts: bitwise operators in chains and against
// constants, tests of bits, remainders and counting loops. Among the values are some that do not fit 32 bits, NaN and
// infinities, and among the shifts some by more than 31. Stores into elements may land on any variable, calls come
// between, and loops test a bitwise result while they count.
struct IntegerCode {
    std::mt19937 random;

    int below(int limit) { return static_cast<int>(random() % limit); }
    std::string oneOf(std::initializer_list<const char*> choices) { return choices.begin()[below(choices.size())]; }

    std::string variable() { return oneOf({"a", "b", "c", "g", "h", "huge", "nan"}); }

    std::string constant() {
        return oneOf({"0", "1", "3", "13", "17", "31", "32", "33", "40", "255", "0x7FFF", "0x7FFFFFFF", "0xEDB88320",
                      "-1", "65521", "3000000000"});
    }

    std::string operand(int depth) {
        if (depth > 0 && below(2))
            return "(" + expression(depth - 1) + ")";
        return below(3) ? variable() : constant();
    }

    std::string expression(int depth) {
        const std::string op = oneOf({"&", "|", "^", "<<", ">>", "+", "-", "*", "%", "/"});
        return operand(depth) + " " + op + " " + operand(depth);
    }

    std::string target() { return oneOf({"a", "b", "c", "g", "h"}); }

    std::string countingLoop() {
        const std::string counter = oneOf({"i", "i", "g"});
        if (below(4) == 0)
            return "for (" + counter + " = " + oneOf({"100", "3", "0"}) + "; " + counter + " >" + oneOf({"", "="}) +
                   " " + oneOf({"0", "-2", "nan", "huge"}) + "; " + counter + "--) ;";
        const bool doubles = below(6) == 0;  // then it has to start above 0
        const std::string addend = doubles ? " += " + counter : oneOf({"++", " += 1", " += 2", " += 7", " += step"});
        const std::string body = below(2) ? ";" : oneOf({"a", "b", "h"}) + " ^= " + operand(1) + ";";
        return "for (" + counter + " = " + (doubles ? "1" : oneOf({"0", "1", "-3"})) + "; " + counter + " <" +
               oneOf({"", "="}) + " " + oneOf({"0", "5", "64", "65", "130", "1000", "limit", "nan", "-huge"}) + "; " +
               counter + addend + ") " + body;
    }

    // The count of a loop that tests a bitwise result, as in `while (x != 0) { x = x & (x - 1); bits++; }`. A start
    // that is not a 32-bit integer ends the loop at once, or after a turn.
    std::string bitCount() {
        const bool fits = below(2);
        const std::string start = fits ? operand(1) + " & 0x7FFFFFFF" : oneOf({"v + 1", "huge", "nan", "u", "-u"});
        const std::string clear = oneOf({"c & (c - 1)", "(c - 1) & c", "c & (c + -1)", "c >> 1"});
        return "c = " + start + "; while (c " + (fits ? "!=" : ">") + " 0) { c = " + clear + "; " +
               oneOf({"bits++", "bits += step", "g++", "bits += 2"}) + "; }";
    }

    // Euclid's loop, on locals or globals, with tests that let it divide by 0 or go on after 0. Among the divisors is
    // -1, and among the dividends the lowest integer, which huge and nan give.
    std::string euclid() {
        const std::string dividend = oneOf({"a", "a", "g"});
        const std::string divisor = oneOf({"b", "b", "h"});
        const std::string rest = oneOf({"rest", "rest", "c"});
        const std::string test = oneOf({"!= 0", "!= 0", "> 0", "!= 1", ">= -1", "< 7"});
        return divisor + " = " + operand(0) + "; while (" + divisor + " " + test + ") { " + rest + " = " + dividend +
               " % " + divisor + "; " + dividend + " = " + divisor + "; " + divisor + " = " + rest + "; }";
    }

    // A store into the element that the counter selects, or into another one. The index leaves the array, below it and
    // onto the globals behind it, the counter g among them; the values stored, none of them negative, let every loop
    // end.
    std::string countingStore() {
        const std::string counter = oneOf({"i", "g"});
        const std::string value = oneOf({"", "", "7", "limit"});
        return "for (" + counter + " = " + oneOf({"0", "1", "-1", "5"}) + "; " + counter + " " + oneOf({"<", "<="}) +
               " " + oneOf({"2", "4", "5", "limit"}) + "; " + counter + oneOf({"++", " += 2", " += step"}) + ") gw[" +
               (below(4) ? counter : "b & 1") + "] = " + (value.empty() ? counter + " + 2" : value) + ";";
    }

    std::string statement() {
        switch (below(13)) {
        case 12: return sumTest();
        case 11: return restTest();
        case 10: return elementOperand();
        case 8: return bitCount();
        case 9: return "step = " + oneOf({"1", "3"}) + "; limit = 5; " + countingStore();
        case 0: return "step = 3; limit = 200; " + countingLoop();  // a store may have reached either
        case 1:
            return "if (" + operand(1) + " & " + constant() + ") " + target() + " = " + expression(1) + "; else " +
                   target() + " = " + expression(1) + ";";
        case 2: return euclid();
        case 3: return elementStore();
        case 4: return "c = " + operand(1) + "; k = 0; while (c != 0 && k < 40) { c = c & (c - 1); bits++; k++; }";
        case 5:
            return target() + " = poke(w, " + operand(1) + ") " + oneOf({"^", "+", "&"}) + " " +
                   (below(2) ? std::string("depth(") : "pick(" + operand(0) + ", ") + operand(0) + ");";
        default: return target() + " " + oneOf({"", "^", "&", "|", ">>", "<<"}) + "= " + expression(2) + ";";
        }
    }

    // An index may leave the array and land on a variable of the frame or a global, which the language allows.
    std::string elementStore() {
        const bool global = below(2);
        const std::string index = global ? oneOf({"0", "1", "2", "3", "b & 3"})
                                         : oneOf({"0", "3", "-1", "-2", "-4", "-7", "a & 3", "(g & 7) - 7"});
        return std::string(global ? "gw" : "w") + "[" + index + "] " + oneOf({"", "", "^", "+"}) + "= " +
               expression(1) + ";";
    }

    // A sum, difference, product or test with an element, whose index may leave the array, below it onto other
    // variables and below the stack, or far beyond the stack. (A cell above the top of the stack holds whatever the run
    // has left there, which the interpreter leaves in other cells than the fused steps.)
    std::string elementOperand() {
        const std::string index = oneOf({"0", "3", "-1", "-4", "-9", "100000", "-100000", "c & 3", "(k & 3) - 2"});
        const std::string element = oneOf({"w", "gw"}) + "[" + index + "]";
        if (below(2))
            return target() + " = " + operand(0) + " " + oneOf({"+", "-", "*"}) + " " + element + ";";
        const bool kept = below(3) == 0;  // in c, which the test then reads
        const std::string tested = kept ? "c" : element;
        const std::string comparison = oneOf({"<", ">", "<=", ">=", "==", "!="});
        const std::string test =
            below(2) ? tested + " " + comparison + " " + operand(0) : operand(0) + " " + comparison + " " + tested;
        return (kept ? "c = " + element + "; " : "") + "if (" + (below(4) ? test : tested) + ") " + target() + " = " +
               expression(1) + ";";
    }

    // A test of a remainder by a whole constant, on either side, of dividends that are negative, not whole or beyond 32
    // bits too.
    std::string restTest() {
        const std::string rest = operand(1) + " % " + oneOf({"1", "2", "3", "17", "65521", "0x7FFFFFFF"});
        const std::string comparison = oneOf({"<", ">", "<=", ">=", "==", "!="});
        const std::string other = operand(0);
        return "if (" + (below(2) ? rest + " " + comparison + " " + other : other + " " + comparison + " " + rest) +
               ") " + target() + " = " + expression(1) + ";";
    }

    // A test of a sum or a difference, on either side, directly or through a variable, of operands that may be NaN or
    // beyond 32 bits, and the inner loop of a bubble sort, whose limit is such a difference.
    std::string sumTest() {
        const std::string comparison = oneOf({"<", ">", "<=", ">=", "==", "!="});
        if (below(3) == 0)
            return "limit = 5; i = " + operand(0) + " & 7; for (k = 0; k " + oneOf({"<", "<="}) +
                   " limit - 1 - i; k++) bits += " + oneOf({"k", "1", "w[k & 3]"}) + ";";
        const std::string sum = operand(1) + " " + oneOf({"+", "-"}) + " " + operand(1);
        const bool kept = below(3) == 0;  // in c, which the test then reads
        const std::string tested = kept ? "c" : sum;
        const std::string other = operand(below(2));
        return (kept ? "c = " + sum + "; " : "") + "if (" +
               (below(2) ? tested + " " + comparison + " " + other : other + " " + comparison + " " + tested) + ") " +
               target() + " = " + expression(1) + "; else " + target() + " = " + operand(0) + ";";
    }

    // A store below a local array overwrites the saved frame (at -1) or the return address (at -2), after which the
    // return has to go where those cells say. Only at the end, and with values that end the run.
    std::string smashedFrame() {
        if (below(3))
            return "";
        const bool frame = below(2);
        const std::string value = frame ? oneOf({"0", "1", "100000"}) : oneOf({"0", "2", "3", "b & 7", "100000"});
        return "a = smash(" + value + (frame ? ", -1" : ", -2") + ");\n";
    }

    std::string program() {
        std::string source =
            "double input(0) u, input(1) v, output(0) y; long gw[2], g, h, huge, nan;\n"
            "long poke(long r[], long n) { r[n & 3] = n; r[(n & 7) - 4] ^= n >> 1; return n & 255; }\n"
            "long depth(long n) { if ((n & 15) == 0) return 1; return (depth((n & 15) - 1) << 1) ^ n; }\n"
            "long pick(long n, long m) { long k = m; if (n & 1) return k; return n; }\n"
            "long smash(long n, long at) { long z[2]; z[at] = n; return n & 7; }\n"
            "void main(void) { long a, b, c, i, k, rest, step, limit, bits, w[4];\n" +
            std::string(kHugeAndNaN) +
            " a = u; b = v; c = -7; g = 123456789; h = -1; step = 3; limit = 200; bits = 0;"
            " fillarray(w, 0, 4);\n";
        for (int count = 3 + below(4); count > 0; --count)
            source += statement() + "\n";
        return source + smashedFrame() + "y = a + b + c + g + h + i + bits + w[0] + 2 * w[1] + 3 * w[2] + 4 * w[3]; }";
    }
};

TEST(RandomScripts, ComputeIntegersAlikeFusedAndInterpreted) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::vector<double> inputs[] = {{5, 12}, {-2147483648.0, 2147483647}, {1e10, -0.5}, {kNaN, kInfinity}};
    std::map<int, int> results;
    for (unsigned seed = 0; seed < 4000; ++seed) {
        const std::string source = IntegerCode{std::mt19937(seed)}.program();
        const Compiled compiled = compile(source);
        ASSERT_EQ(compiled.status, kOk) << source << compiled.console;
        const std::vector<double>& values = inputs[seed % std::size(inputs)];
        const EndOfRun fused = endOfRun(compiled.program, true, values);
        ASSERT_EQ(fused, endOfRun(compiled.program, false, values)) << source;
        ++results[std::get<0>(fused)];
    }
    for (const int result : {kOk, kErrDivisionByZero})
        EXPECT_GT(results[result], 500) << result;
}

// Calls of the shapes that the fused steps make without the interpreter: small functions of a fixed arity whose tests
// lead to a return either way, calls inside expressions and as arguments of calls, recursion (Takeuchi's, Fibonacci's
// and a descent as deep as an input says, to the stack's limit and beyond it), callees that change the globals and the
// elements of an array that their caller holds, and one that overwrites its saved frame or its return address. Loops of
// calls end the chains of steps at every depth of the recursion, so that returns also find their calls through the
// run. The stacks are small, so that many runs overflow them inside a call.
struct CallCode {
    std::mt19937 random;

    int below(int limit) { return static_cast<int>(random() % limit); }
    std::string oneOf(std::initializer_list<const char*> choices) { return choices.begin()[below(choices.size())]; }

    std::string comparison() { return oneOf({"<", ">", "<=", ">=", "==", "!="}); }

    // A test of which one way returns: the next statement, or the one behind the block that the test skips.
    std::string test(const std::string& left, const std::string& right, const std::string& value) {
        const std::string condition = left + " " + comparison() + " " + right;
        switch (below(3)) {
        case 0: return "if (" + condition + ") return " + value + "; ";
        case 1: return "if (" + condition + ") { g = g + 1; } else return " + value + "; ";
        default: return "if (" + condition + ") return " + value + "; else h = h ^ 5; ";
        }
    }

    std::string functions() {
        return "long pick(long p, long q, long r) { " + test("p", oneOf({"q", "r", "3", "g"}), oneOf({"q", "r", "7"})) +
               test("q", oneOf({"r", "-1"}), oneOf({"p", "g", "0"})) + "return " + oneOf({"r", "p - q", "g"}) +
               "; }\n"
               "double clamp(double x, double low, double high) { " +
               test("x", "low", "low") + test("x", "high", oneOf({"high", "x"})) + "return x; }\n" +
               "long none(void) { return " + oneOf({"g", "5", "h & 3"}) + "; }\n" +
               "long bump(long n) { g = g + n; gv[n & 1] = n; " + test("n", "0", "g") +
               "return n & 255; }\n"
               "long fill(long r[], long n) { r[n & 3] = n * 3; r[(n + 1) & 3] ^= 1; return n + 1; }\n"
               "long down(long n) { long l = n; if (n <= 0) return 0; return down(n - 1) + (l & 1); }\n"
               "long fib(long n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
               "long tak(long x, long y, long z) { if (y < x) return tak(tak(x - 1, y, z), tak(y - 1, z, x), "
               "tak(z - 1, x, y)); return z; }\n"
               "long smash(long n, long at) { long z[2]; z[at] = n; return n & 7; }\n";
    }

    std::string argument() {
        return below(4) ? oneOf({"a", "b", "c", "g", "i", "w[1]", "3", "-2", "nan"})
                        : oneOf({"none()", "pick(a, b, c)", "bump(1)"});
    }

    std::string call() {
        switch (below(8)) {
        case 0: return "pick(" + argument() + ", " + argument() + ", " + argument() + ")";
        case 1:
            return "(long)clamp(" + argument() + " * 0.5, " + oneOf({"-1.5", "b * 1.0", "0.0"}) + ", " + argument() +
                   " + 0.25)";
        case 2: return "none()";
        case 3: return "bump(" + argument() + ")";
        case 4: return "fill(w, " + argument() + ")";
        case 5: return "fib(" + oneOf({"5", "10", "b & 7", "a & 15"}) + ")";
        case 6: return "tak(" + oneOf({"9", "a & 7", "b & 15"}) + ", " + oneOf({"6", "c & 7"}) + ", 3)";
        default: return "down(" + oneOf({"levels", "levels / 2", "5"}) + ")";
        }
    }

    std::string target() { return oneOf({"a", "b", "c", "g", "h", "w[0]", "w[1]", "gv[1]"}); }

    std::string statement() {
        switch (below(6)) {
        case 0:
            return "for (i = 0; i < " + oneOf({"3", "40", "300"}) + "; i++) " + target() + " " +
                   oneOf({"+", "^", "-"}) + "= " + call() + ";";
        case 1: return target() + " = " + call() + " " + oneOf({"+", "-", "*"}) + " " + call() + ";";
        case 2: return target() + " = " + oneOf({"g", "w[1]", "gv[1]", "c"}) + " - " + call() + ";";
        case 3: return "c = c & 0x7FFF; " + target() + " = " + call() + "; c = c ^ " + oneOf({"g", "1", "c"}) + ";";
        case 4: return "g = g & 0xFFFF; h = bump(" + argument() + "); g = g | 1;";
        default: return target() + " = " + call() + ";";
        }
    }

    // Only at the end, and with values that end the run.
    std::string smashedFrame() {
        if (below(4))
            return "";
        const bool frame = below(2);
        const std::string value = frame ? oneOf({"0", "1", "100000"}) : oneOf({"0", "2", "3", "100000"});
        return "a = smash(" + value + (frame ? ", -1" : ", -2") + ");\n";
    }

    std::string program() {
        std::string source =
            "double input(0) u, input(1) v, input(2) depth, output(0) y; long g, h, gv[2], huge, nan, levels;\n" +
            functions() + "void main(void) { long a, b, c, i, w[4];\n" + kHugeAndNaN +
            " levels = depth; a = u; b = v; c = -7; g = 12345; h = -1; fillarray(w, 0, 4);\n";
        for (int count = 2 + below(4); count > 0; --count)
            source += statement() + "\n";
        return source + smashedFrame() + "y = a + b + c + g + h + i + w[0] + 2 * w[1] + 3 * w[2] + 4 * w[3] + gv[1]; }";
    }
};

TEST(RandomScripts, CallAndReturnAlikeFusedAndInterpreted) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> inputs[] = {{5, 12, 3}, {-3, 7, 40}, {11, 2.5, 300}, {kNaN, 9, 100000}};
    std::map<int, int> results;
    for (unsigned seed = 0; seed < 3000; ++seed) {
        const std::string source = CallCode{std::mt19937(seed)}.program();
        Compiled compiled = compile(source);
        ASSERT_EQ(compiled.status, kOk) << source << compiled.console;
        compiled.program.info.stackSize = 60 + static_cast<int>(seed % 7) * 150;
        const std::vector<double>& values = inputs[seed % std::size(inputs)];
        const EndOfRun fused = endOfRun(compiled.program, true, values);
        ASSERT_EQ(fused, endOfRun(compiled.program, false, values)) << source << "\ninputs " << seed % 4;
        ++results[std::get<0>(fused)];
    }
    for (const int result : {kOk, kErrStack})
        EXPECT_GT(results[result], 300) << result;
}

// The processor's conversion, where the machine uses it, gives what the definition of (int)x does.
TEST(RandomScripts, ConvertToIntegersByTheDefinition) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const auto byDefinition = [](double value) {
        const double whole = std::trunc(value);
        return whole >= INT32_MIN && whole <= INT32_MAX ? static_cast<int>(whole) : INT32_MIN;
    };
    std::mt19937_64 random(7);
    std::vector<double> values = {0.0,           -0.0,         0.999,         -0.999,         2147483647.0,
                                  2147483647.99, 2147483648.0, -2147483648.0, -2147483648.99, -2147483649.0,
                                  4294967296.0,  1e300,        -1e300,        kNaN,           kInfinity,
                                  -kInfinity,    0x1p-1074};
    for (int draw = 0; draw < 100000; ++draw)
        values.push_back(std::bit_cast<double>(random()));
    for (int draw = 0; draw < 100000; ++draw)
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 40) - 50));
    for (const double value : values) {
        ASSERT_EQ(toInteger(value), byDefinition(value)) << value;
        ASSERT_EQ(toInteger(-value), byDefinition(-value)) << -value;
    }
}

}  // namespace
}  // namespace qor::script
