// The machine on words assembled by hand: the instructions that the compiler never emits, and every kind of check.
#include <gtest/gtest.h>

#include "tests/special/qorlang/hostless.hpp"

namespace qor::script {
namespace {

using enum Opcode;

// The implicit constructors let a word list mix three forms: a bare number stands for
// PushImmediate, a bare opcode has operand 0, and a pair in braces gives both.
struct Assembled {
    Assembled(Opcode opcode, int operand = 0) : word(instruction(opcode, operand)) {}
    Assembled(int immediate) : Assembled(PushImmediate, immediate) {}

    Word word;
};

constexpr int kStackSize = 40;
constexpr int kPool = 8;  // holds 2.5 and 1e10
// The eight words before the pool and its four words come first, so word n of a case lies at
// address 12 + n, counted from 0.
constexpr int kFirstWord = 12;

struct Outcome {
    int result;
    double top;
    IllRegisters registers;
    std::string console;
};

// The words run as the start code, from SP = 1.
Outcome outcomeOf(const std::vector<Assembled>& words, Checks checks) {
    Program program;
    program.info.stackSize = kStackSize;
    program.info.dataSize = 4;
    // Each of the first eight words jumps over the pool to the words of the case.
    program.code.assign(kPool, instruction(Jump, kFirstWord));
    // Each real takes two words, the high half first.
    program.code.insert(program.code.end(), {0x40040000, 0x00000000, 0x4202A05F, 0x20000000});
    for (const Assembled& each : words)
        program.code.push_back(each.word);
    // A jump to address 0 ends the run normally.
    program.code.push_back(instruction(Jump, 0));

    const std::unique_ptr<Machine> machine = machineFor(program);
    const test::Console console;
    const int result = ill_run(*machine, checks);
    // The element at index 0 is read as the topmost value after a run, even where lower cells
    // remain.
    return {result, machine->stack[0], machine->registers, console.text};
}

TEST(ScriptMachine, RunsTheInstructionsBeyondTheCompilers) {
    const struct {
        std::vector<Assembled> words;
        double top;
    } cases[] = {
        {{{PushRealAtPc, kPool - kFirstWord - 1}}, 2.5},
        {{2, kPool, PushReals, Subtract}, 2.5 - 1e10},
        {{7, 8, 2, 2, PushCells, Subtract, Multiply}, -8},
        {{{SetEp0, 3}, {MoveEp0, -1}, 6, {PopAtEp0, 1}, 1, PopEp1, 4, {PopAtEp1, 1}, 2, 2, PushData, Divide}, 4 / 6.0},
        {{-1, PopLp1, {MoveLp1, 2}, PushLp1, {SetLp0, 5}, PushLp0, Add}, 65542},
        {{-5, {ShiftRightBy, 1}, {ShiftLeftBy, 31}}, -2147483648.0},
        {{{PushReal, kPool + 2}, -1, Remainder}, 0},
        {{{PushReal, kPool + 2}, Abs}, -2147483648.0},
        {{{PushReal, kPool}, {Convert, 0x1000}, {Convert, 7}}, 1},
        {{48, Frexp, 2, Add, Ldexp}, 192},
        {{1, {JumpIfZero, 0}, 1, {JumpIfNotZero, kFirstWord + 5}, Throw, 9}, 9},
        {{kFirstWord + 3, PopPc, Throw, 3, 4, 5, {SetSp, 3}, Archive, ReceiveFrom, SendTo}, 4},
        {{3, 2, 1, 2, {PolyOfList, 3}}, 11},
    };
    for (const auto& each : cases) {
        const Outcome outcome = outcomeOf(each.words, Checks::Strict);
        // The pointer difference is the index of the failing case.
        EXPECT_EQ(outcome.console, "") << &each - cases;
        EXPECT_EQ(outcome.result, kOk) << &each - cases;
        EXPECT_EQ(outcome.top, each.top) << &each - cases;
    }
}

TEST(ScriptMachine, ChecksItsOperands) {
    const Assembled huge = {PushReal, kPool + 2};  // the lowest integer, once converted
    // Moves SP to the middle of the stack, so that operands fit above it and cells lie below.
    const Assembled room = {SetSp, 20};
    const struct {
        std::vector<Assembled> words;
        int plain;
        int checking;
    } cases[] = {
        {{{PushGlobal, -1}}, -507, -507},
        {{{PopLocal, kStackSize}}, -507, -507},
        {{{PopAtEp0, 4}}, -507, -507},
        {{{IncGlobal, 0}}, 0, -507},
        {{{PushLong, -1}}, -504, -504},
        {{{ReadInput, 16}}, -507, -507},
        {{1, {ShiftLeftBy, 33}}, 0, -503},
        {{{SetSp, kStackSize}}, -502, -502},
        {{{Branch, 100}}, -504, -504},
        {{-5, Return}, -504, -504},
        {{0, {RepeatTop, 0}}, -507, -507},
        {{0, {RepeatTop, kStackSize}}, -507, -507},
        {{{RepeatTop, 2}}, 0, -502},
        {{0, 1, PushCells}, 0, -507},
        {{-1, 1, PushCells}, -507, -507},
        {{5, 1, PushData}, -507, -507},
        {{9, kPool, PushLongs}, -507, -507},
        {{room, 30, 1, PushCells}, -502, -502},
        {{CopyCells}, -502, -502},
        {{0, 1, 1, CopyCells}, 0, -507},
        {{2, 1, kStackSize - 1, CopyCells}, -507, -507},
        {{huge, 0, huge, FillCells}, -507, -507},
        {{{MinOfList, 0}}, -507, -507},
        {{1, {SumOfList, 2}}, 0, -507},
        {{1, {PolyOfList, 9}}, -507, -507},
        {{room, 1, 0, MaxOfArray}, 0, -507},
        {{room, -1, 0, MaxOfArray}, -507, -507},
        {{room, 15, 10, SumOfArray}, 0, -507},
        {{room, 1, 1, -1, DotProduct}, -507, -507},
        {{room, 30000, 30000, 1, 1, 30000, StridedDotProduct}, -507, -507},
        {{room, -1, 1, 9, 1, 3, StridedDotProduct}, 0, -507},
        {{1, StridedDotProduct}, -502, -502},
        {{-1, GetSystemTime}, -507, -507},
        {{kStackSize - 7, GetSystemTime}, -502, -502},
        {{huge, {LoadValue, 0}}, -507, -507},
        {{room, 3, Close}, 0, -204},
        {{room, 40, Close}, -106, -106},
        {{room, 4096, 1, 1, Send}, -101, -101},
        {{room, -1, 1, 1, Receive}, -507, -507},
        {{room, 30, 1, 1, Receive}, 0, -507},
        {{{Open, 64}}, -507, -507},
        {{I2c}, -507, -507},
        {{0, {MoveSp, -1}, {PopAtSp, 0}}, -502, -502},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(outcomeOf(each.words, Checks::Checking).result, each.checking) << &each - cases;
        const Outcome plain = outcomeOf(each.words, Checks::Plain);
        EXPECT_EQ(plain.result, each.plain) << &each - cases;
        // A row that passes in the plain run must at least have reported its assertion, so a
        // silent success fails here.
        EXPECT_TRUE(plain.result != kOk || plain.console.find("assertion failed") != std::string::npos)
            << &each - cases;
    }
    // Reading this global is accepted by the middle level and refused only by the strict one.
    EXPECT_EQ(outcomeOf({{PushGlobal, 2}}, Checks::Checking).result, kOk);
    EXPECT_EQ(outcomeOf({{PushGlobal, 2}}, Checks::Strict).result, kErrRange);
}

TEST(ScriptMachine, LeavesPcAndSpAsEachEndHasThem) {
    const struct {
        std::vector<Assembled> words;
        int result;
        int pc;
        int sp;
        std::string console;
    } cases[] = {
        {{5}, 0, 0, 2, ""},
        {{5, {Throw, -3}}, -3, 13, 2, ""},
        {{1, Suspend, 0, Suspend}, -1, 16, 1, ""},
        {{1, 0, Remainder}, -501, 14, 3, ""},
        {{-1, Sqrt}, -500, 1, 1, "QORLANG: numeric error (PC=14, SP=2, errno=33)\n"},
        {{0, -1, Pow}, -500, 1, 1, "QORLANG: numeric error (PC=15, SP=2, errno=34)\n"},
        {{-1000, Exp}, 0, 0, 2, ""},
        {{PushAtEp0}, -503, 12, 1, "QORLANG: invalid instruction (PC=13, SP=1)\n"},
        {{static_cast<Opcode>(0xFFFF)}, -503, 12, 1, "QORLANG: invalid instruction (PC=13, SP=1)\n"},
        {{1, {Branch, -2}}, -502, 13, 39, "QORLANG: stack overflow (PC=13, SP=39)\n"},
        {{500, PopPc}, -504, 500, 1, "QORLANG: invalid address (PC=500, SP=1)\n"},
        {{{PushReal, kPool + 2}, {Trace, 7}}, 0, 0, 2, "ILL_TRACE 7: lpc=14, lsp=2, rval=1E+10\n"},
    };
    for (const auto& each : cases) {
        const Outcome outcome = outcomeOf(each.words, Checks::Plain);
        // The four parts are compared as one tuple, the console text included, so an unexpected
        // message fails a case as well.
        EXPECT_EQ(std::tie(outcome.result, outcome.registers.pc, outcome.registers.sp, outcome.console),
                  std::tie(each.result, each.pc, each.sp, each.console));
    }
}

TEST(ScriptMachine, RefusesToEndWithSpOutsideTheStack) {
    Program program;
    program.info.stackSize = kStackSize;
    program.code = {0, instruction(SetSp, -1), 0};
    const test::Console console;
    // Nothing else goes wrong in this program, yet the run must not return kOk with SP at -1.
    EXPECT_EQ(ill_run(*machineFor(program), Checks::Plain), kErrStack);
}

TEST(ScriptListing, ShowsEveryWord) {
    // The operand is the low half with its sign: 0x9C40 is -25536, printed without a sign as
    // 4294941760. Words whose high half is 0x3FF0 or 0xFFFF are shown as whole numbers, and
    // 0x00070001 gets an address and a value but no name.
    const ProgramImage code = {0x00520000, 0x3FF00000, 0x00509C40, 0x00070001, 0xFFFF0000};
    EXPECT_EQ(listingOf(code, "\n"),
              "   0:  00520000    JP 0\n   1:  3FF00000    DEFI 1072693248\n   2:  00509C40    CALL 4294941760\n"
              "   3:  00070001    \n   4:  FFFF0000    DEFI -65536\n");
}

}  // namespace
}  // namespace qor::script
