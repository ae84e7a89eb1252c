// ILL, the instruction set of the script machine. This one table feeds the compiler, the listing and the machine.
//
// A word has its opcode in the high half and a signed operand n in the low half. Every value is a double on the stack;
// T is the top cell and S the one below it. docs/ill.md gives the meaning of each instruction.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace qor::script {

// For an instruction whose effect on SP depends on its operand or on values, or that never goes on to the next word.
constexpr int kVaries = std::numeric_limits<int>::min();

// clang-format off
#define ILL_INSTRUCTIONS(X) \
    /* name              opcode  listing          change of SP */ \
    X(Nop,               0x00, "NOP %i",          0)       \
    X(PopGlobal,         0x01, "POP (%i)",        -1)      \
    X(PopAtSp,           0x02, "POP (SP%+i)",     -1)      \
    X(PopLocal,          0x03, "POP (LP0%+i)",    -1)      \
    X(PopElement,        0x04, "POP (LP1%+i)",    -1)      \
    X(PopAtEp0,          0x05, "POP (EP0%+i)",    -1)      \
    X(PopAtEp1,          0x06, "POP (EP1%+i)",    -1)      \
    X(PushGlobal,        0x09, "PUSH (%i)",       1)       \
    X(PushAtSp,          0x0A, "PUSH (SP%+i)",    1)       \
    X(PushLocal,         0x0B, "PUSH (LP0%+i)",   1)       \
    X(PushElement,       0x0C, "PUSH (LP1%+i)",   1)       \
    X(PushAtEp0,         0x0D, "PUSH (EP0%+i)",   kVaries) /* listed, but invalid */ \
    X(PushAtEp1,         0x0E, "PUSH (EP1%+i)",   kVaries) /* likewise */ \
    X(PushImmediate,     0x10, "PUSHI %i",        1)       \
    X(PushLong,          0x11, "PUSHI (C%i)",     1)       \
    X(PushLongAtPc,      0x12, "PUSHI (PC%+i)",   1)       \
    X(PushReal,          0x13, "PUSHR (C%i)",     1)       \
    X(PushRealAtPc,      0x14, "PUSHR (PC%+i)",   1)       \
    X(IncGlobal,         0x18, "INC (%i)",        0)       \
    X(DecGlobal,         0x19, "DEC (%i)",        0)       \
    X(IncLocal,          0x1A, "INC (LP0+%i)",    0)       \
    X(DecLocal,          0x1B, "DEC (LP0+%i)",    0)       \
    X(SetSp,             0x20, "LD SP, %i",       kVaries) \
    X(MoveSp,            0x21, "LD SP, SP%+i",    kVaries) \
    X(SetLp0,            0x22, "LD LP0, %i",      0)       \
    X(MoveLp0,           0x23, "LD LP0, LP0%+i",  0)       \
    X(SetLp1,            0x24, "LD LP1, %i",      0)       \
    X(MoveLp1,           0x25, "LD LP1, LP1%+i",  0)       \
    X(SetEp0,            0x26, "LD EP0, %i",      0)       \
    X(MoveEp0,           0x27, "LD EP0, EP0%+i",  0)       \
    X(SetEp1,            0x28, "LD EP1, %i",      0)       \
    X(MoveEp1,           0x29, "LD EP1, EP1%+i",  0)       \
    X(PopSp,             0x30, "POP SP",          kVaries) \
    X(PopPc,             0x31, "POP PC",          kVaries) \
    X(PopLp0,            0x32, "POP LP0",         -1)      \
    X(PopLp1,            0x33, "POP LP1",         -1)      \
    X(PopEp0,            0x34, "POP EP0",         -1)      \
    X(PopEp1,            0x35, "POP EP1",         -1)      \
    X(PushSp,            0x38, "PUSH SP",         1)       \
    X(PushPc,            0x39, "PUSH PC",         1)       \
    X(PushLp0,           0x3A, "PUSH LP0",        1)       \
    X(PushLp1,           0x3B, "PUSH LP1",        1)       \
    X(PushEp0,           0x3C, "PUSH EP0",        1)       \
    X(PushEp1,           0x3D, "PUSH EP1",        1)       \
    X(Add,               0x40, "ADD",             -1)      \
    X(Subtract,          0x41, "SUB",             -1)      \
    X(Multiply,          0x42, "MUL",             -1)      \
    X(Divide,            0x43, "DIV",             -1)      \
    X(Remainder,         0x44, "MOD",             -1)      \
    X(Negate,            0x45, "NEG",             0)       \
    X(And,               0x46, "AND",             -1)      \
    X(Or,                0x47, "OR",              -1)      \
    X(Xor,               0x48, "XOR",             -1)      \
    X(Not,               0x49, "NOT",             0)       \
    X(Equal,             0x4A, "EQ",              -1)      \
    X(Less,              0x4B, "LT",              -1)      \
    X(Greater,           0x4C, "GT",              -1)      \
    X(LessOrEqual,       0x4D, "LE",              -1)      \
    X(GreaterOrEqual,    0x4E, "GE",              -1)      \
    X(NotEqual,          0x4F, "NE",              -1)      \
    X(Call,              0x50, "CALL %u",         0)       /* once the function has returned */ \
    X(Return,            0x51, "RET",             kVaries) \
    X(Jump,              0x52, "JP %u",           0)       \
    X(JumpIfZero,        0x53, "JP Z, %u",        -1)      \
    X(JumpIfNotZero,     0x54, "JP NZ, %u",       -1)      \
    X(Branch,            0x55, "JR %i",           0)       \
    X(BranchIfZero,      0x56, "JR Z, %i",        -1)      \
    X(BranchIfNotZero,   0x57, "JR NZ, %i",       -1)      \
    X(JumpToTop,         0x58, "JP (SP)",         -1)      \
    X(Throw,             0x59, "EXCEPT %i",       kVaries) \
    X(Swap,              0x60, "SWAP",            0)       \
    X(ShiftLeft,         0x61, "SHL",             -1)      \
    X(ShiftRight,        0x62, "SHR",             -1)      \
    X(ShiftLeftBy,       0x63, "SHL %i",          0)       \
    X(ShiftRightBy,      0x64, "SHR %i",          0)       \
    X(Convert,           0x65, "TYPE %x",         0)       \
    X(PushCells,         0x66, "MOVES",           kVaries) \
    X(PushData,          0x67, "MOVEE",           kVaries) \
    X(PushLongs,         0x68, "MOVEPI",          kVaries) \
    X(PushReals,         0x69, "MOVEPR",          kVaries) \
    X(CopyCells,         0x6A, "MOVEX",           -3)      \
    X(RepeatTop,         0x6B, "FILL %i",         kVaries) \
    X(FillCells,         0x6C, "FILLX",           -3)      \
    X(ReadInput,         0x70, "BLK_INi %i",      1)       \
    X(WriteOutput,       0x71, "BLK_OUT %i",      -1)      \
    X(ReadOutput,        0x72, "BLK_INo %i",      1)       \
    X(ReadParameter,     0x73, "BLK_INp %i",      1)       \
    X(Suspend,           0x74, "SUSP",            -1)      \
    X(Trace,             0x75, "TRACE %u",        0)       \
    X(Period,            0x76, "PERIOD",          1)       \
    X(Archive,           0x77, "ARC",             0)       \
    X(Random,            0x78, "RAND",            1)       \
    X(CurrentTime,       0x79, "GetTime",         1)       \
    X(ElapsedTime,       0x7A, "ElapsedTime",     0)       \
    X(GetQuality,        0x7B, "QGET %i",         1)       \
    X(SetQuality,        0x7C, "QSET %i",         -1)      \
    X(PropagateQuality,  0x7D, "QPROPAGn %u",     kVaries) \
    X(LoadValue,         0x7E, "LOAD %u",         0)       \
    X(SaveValue,         0x7F, "SAVE %u",         -2)      \
    X(Abs,               0x80, "ABS",             0)       \
    X(Atan,              0x81, "ATAN",            0)       \
    X(Sin,               0x82, "SIN",             0)       \
    X(Cos,               0x83, "COS",             0)       \
    X(Exp,               0x84, "EXP",             0)       \
    X(Log,               0x85, "LOG",             0)       \
    X(Pow,               0x86, "POW",             -1)      \
    X(Sqrt,              0x87, "SQRT",            0)       \
    X(Acos,              0x8A, "ACOS",            0)       \
    X(Asin,              0x8B, "ASIN",            0)       \
    X(Atan2,             0x8C, "ATAN2",           -1)      \
    X(Fabs,              0x8D, "FABS",            0)       \
    X(Fmod,              0x8E, "FMOD",            -1)      \
    X(Sinh,              0x8F, "SINH",            0)       \
    X(Cosh,              0x90, "COSH",            0)       \
    X(Tan,               0x91, "TAN",             0)       \
    X(Tanh,              0x92, "TANH",            0)       \
    X(Ceil,              0x93, "CEIL",            0)       \
    X(Floor,             0x94, "FLOOR",           0)       \
    X(Frexp,             0x95, "FREXP",           1)       \
    X(Ldexp,             0x96, "LDEXP",           -1)      \
    X(MinOfList,         0xA0, "MINn %u",         kVaries) \
    X(MaxOfList,         0xA1, "MAXn %u",         kVaries) \
    X(SumOfList,         0xA2, "SUMn %u",         kVaries) \
    X(PolyOfList,        0xA3, "POLYn %u",        kVaries) \
    X(MinOfArray,        0xA5, "MINv",            -1)      \
    X(MaxOfArray,        0xA6, "MAXv",            -1)      \
    X(SumOfArray,        0xA7, "SUMv",            -1)      \
    X(PolyOfArray,       0xA8, "POLYv",           -2)      \
    X(DotProduct,        0xA9, "SCALv",           -2)      \
    X(Convolution,       0xAA, "CONVv",           -2)      \
    X(StridedDotProduct, 0xAB, "SCALv2",          -4)      \
    X(Open,              0xB0, "Open %u",         kVaries) \
    X(Close,             0xB1, "Close",           -1)      \
    X(GetOptions,        0xB2, "GetOptions %u",   -1)      \
    X(SetOptions,        0xB3, "SetOptions %u",   -1)      \
    X(Accept,            0xB4, "Accept",          0)       \
    X(Receive,           0xB6, "Recv",            -2)      \
    X(Send,              0xB7, "Send",            -2)      \
    X(ReceiveFrom,       0xB8, "RecvFrom",        0)       \
    X(SendTo,            0xB9, "SendTo",          0)       \
    X(GetSystemTime,     0xBA, "GetSystemTime",   -1)      \
    X(Sleep,             0xBB, "Sleep",           -1)      \
    X(I2c,               0xBC, "I2C",             -5)
// clang-format on

enum class Opcode : std::uint16_t {
// Every user of the list has to accept all four columns, even those that it drops. Two rows with
// the same opcode would still compile here, as enumerators may share a value, but in kInstructions
// the later row would replace the earlier one. A new row therefore needs an opcode that no other
// row has.
#define ILL_ENUMERATOR(name, opcode, listing, stackChange) name = (opcode),
    ILL_INSTRUCTIONS(ILL_ENUMERATOR)
#undef ILL_ENUMERATOR
};

// The defaults describe an opcode that has no row in the list: an empty listing and an unknown
// effect on SP.
struct InstructionInfo {
    // It may have at most one conversion, because textOf passes exactly one int. A format without
    // any, such as "ADD", ignores that argument. With its operand filled in, the text has to fit
    // into 31 characters, or textOf cuts it off.
    const char* listing = "";  // a printf format for the operand
    // The net change in cells: ADD takes two and leaves one, so it has -1. Test for kVaries before
    // adding this to a running depth, since kVaries is the lowest int and adding -1 to it
    // overflows.
    int stackChange = kVaries;
};

// By opcode. The listing shows a word with a higher opcode as data.
inline constexpr auto kInstructions = [] {
    // The indices run from 0 to 0xBF, and the highest opcode in the list is 0xBC. As the table is
    // computed at compile time, a row with an opcode of 0xC0 or more stops the build until this
    // size is raised. Opcodes without a row, such as 0x07, keep the defaults of InstructionInfo.
    std::array<InstructionInfo, 0xC0> table{};
// The opcode is the index, so the order of the rows in the list does not matter.
#define ILL_ROW(name, opcode, listing, stackChange) table[opcode] = {listing, stackChange};
    ILL_INSTRUCTIONS(ILL_ROW)
#undef ILL_ROW
    return table;
}();

using Word = std::uint32_t;

// The operand has 16 bits, so it reaches from -32768 to 32767. A number outside this range has to
// reach the stack in another way than as an immediate operand.
constexpr int kLowestOperand = std::numeric_limits<std::int16_t>::min();
constexpr int kHighestOperand = std::numeric_limits<std::int16_t>::max();
// An address uses the same 16 bits without a sign, so it reaches 65535, about twice as far as a
// signed operand. Code words above that cannot be named by an absolute address.
constexpr int kHighestAddress = std::numeric_limits<std::uint16_t>::max();

// Nothing checks the operand's range here, and higher bits are dropped silently. The caller has to
// keep a signed operand between kLowestOperand and kHighestOperand, and an address between 0 and
// kHighestAddress. Which of the two it was is not recorded in the word; the reader decides by
// calling operandOf or addressOf.
constexpr Word instruction(Opcode opcode, int operand = 0) {
    // The cast to 16 bits protects the opcode: a plain -1 has all its upper bits set and would
    // overwrite the high half. With it, MoveSp and -1 give 0x0021FFFF.
    return static_cast<Word>(opcode) << 16 | static_cast<std::uint16_t>(operand);
}

// The result need not be one of the enumerators, since any word can come in, also half of a
// constant from the pool. The high half of 1.0 is 0x3FF00000 and yields 0x3FF0, which has no name.
// The fixed underlying type makes such a value legal, but a switch over it needs a default.
constexpr Opcode opcodeOf(Word word) {
    return static_cast<Opcode>(word >> 16);
}

constexpr int operandOf(Word word) {
    // Going through int16_t drops the opcode and restores the sign: 0x0021FFFF gives -1. A direct
    // conversion to int would keep the opcode's bits.
    return static_cast<std::int16_t>(word);
}

// The operand of the instructions that name a code word by its absolute address.
constexpr int addressOf(Word word) {
    // Unsigned, so that addresses in the upper half survive: the word 0x00529C40, a Jump, gives
    // 40000 here, while operandOf would give -25536.
    return static_cast<std::uint16_t>(word);
}

// Null for a word that the listing shows as data.
constexpr const InstructionInfo* infoOf(Word word) {
    // The opcode is unsigned, so the one comparison with the table's size covers every word.
    const auto opcode = static_cast<std::size_t>(opcodeOf(word));
    // A pointer does not prove that the instruction exists. An opcode in a gap of the list, such
    // as 0x07, gets an entry too, with an empty listing, and textOf then prints no mnemonic. Of
    // the constant 1.0, the high word is listed as DEFI 1072693248, but the low word, which is 0,
    // as NOP 0. The table is static, so the pointer stays valid.
    return opcode < kInstructions.size() ? &kInstructions[opcode] : nullptr;
}

// True for the JR forms alone, whose operand is a signed distance to be read with operandOf. The
// JP forms and CALL carry an absolute address instead, and JP (SP) takes its target from the
// stack, so none of them belongs here. A new relative jump in the list has to be added to this
// test by hand.
constexpr bool isBranch(Opcode opcode) {
    return opcode == Opcode::Branch || opcode == Opcode::BranchIfZero || opcode == Opcode::BranchIfNotZero;
}

}  // namespace qor::script
