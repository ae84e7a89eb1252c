// The walk through a function's words. An image may come from anywhere, so nothing in it is taken for granted.
#include "blocks/special/qorlang/fusion/survey.hpp"

#include <algorithm>
#include <optional>

namespace qor::script {
namespace {

// Nothing for a word behind which the walk cannot follow SP or LP0.
std::optional<int> depthChange(Word word) {
    // The result is the net change of SP. A list operator swaps its operand's count of cells for
    // one result, so SumOfList with operand 3 gives 1 - 3 = -2.
    const int operand = operandOf(word);
    switch (opcodeOf(word)) {
    case Opcode::MoveSp: return operand;
    case Opcode::RepeatTop: return operand - 1;
    case Opcode::PropagateQuality:
    case Opcode::MinOfList:
    case Opcode::MaxOfList:
    case Opcode::SumOfList: return 1 - operand;
    case Opcode::PolyOfList: return -operand;
    case Opcode::Open: return 1 - operandsOfOpen(operand);
    // Depth is SP - LP0, so a word that moves LP0 leaves no depth to carry on.
    case Opcode::SetLp0:
    case Opcode::MoveLp0:
    case Opcode::PopLp0: return std::nullopt;
    default: break;
    }
    const InstructionInfo* info = infoOf(word);
    return info && info->stackChange != kVaries ? std::optional(info->stackChange) : std::nullopt;
}

// The result is a lower bound for LP0, of which reach() keeps the maximum. PopAtSp with operand -4
// at depth 1 gives -(1 - 4) = 3, while a local with a positive operand gives a negative bound that
// changes nothing.
int lowestFrameFor(Word word, int depth) {
    switch (opcodeOf(word)) {
    case Opcode::PushGlobal:
    case Opcode::PopGlobal:
    case Opcode::IncGlobal:
    case Opcode::DecGlobal: return operandOf(word);
    case Opcode::PushLocal:
    case Opcode::PopLocal:
    case Opcode::IncLocal:
    case Opcode::DecLocal: return -operandOf(word);
    case Opcode::PushAtSp:
    case Opcode::PopAtSp: return -(depth + operandOf(word));
    default: return 0;
    }
}

// `facts` is a view of the survey's own words, shared by the walks of all functions, which is how
// one walk notices words that another has claimed.
struct Walk {
    std::span<const Word> code;
    std::span<WordFacts> facts;
    SurveyedFunction function;
    bool isRegular = true;
};

enum class Way { Straight, Jump };

// The first visit claims the word and queues it once, so loops in the code cannot keep the walk
// going. A later visit has to agree on function and depth, or the walk becomes irregular.
void reach(Walk& walk, int address, int depth, Way way) {
    // This has to come before the address is used as an index.
    if (address < kEntryVectorSize || address >= std::ssize(walk.code) || depth < 0 || depth > kHighestAddress) {
        walk.isRegular = false;
        return;
    }
    WordFacts& word = walk.facts[address];
    if (word.function == WordFacts{}.function) {
        word = {walk.function.prologue, depth};
        walk.function.words.push_back(address);
        walk.function.deepest = std::max(walk.function.deepest, depth);
        walk.function.lowestFrame = std::max(walk.function.lowestFrame, lowestFrameFor(walk.code[address], depth));
    }
    walk.isRegular = walk.isRegular && word.function == walk.function.prologue && word.depth == depth;
    word.isLabel = word.isLabel || way == Way::Jump;
}

void reachSuccessors(Walk& walk, int address) {
    const Word word = walk.code[address];
    const std::optional<int> change = depthChange(word);
    // The path ends here, but the function stays regular.
    if (!change)
        return;
    const int depth = walk.facts[address].depth + *change;
    const int next = address + 1;
    const Opcode opcode = opcodeOf(word);
    if (opcode == Opcode::JumpToTop) {
        // The rows directly follow the jump, and each is a possible target.
        for (int row = jumpTableLength(walk.code, address); row > 0; --row)
            reach(walk, address + row, depth, Way::Jump);
        return;
    }
    // Targets count from the next word: operand -3 at address 50 leads to 48.
    if (isBranch(opcode))
        reach(walk, next + operandOf(word), depth, Way::Jump);
    // The word after a conditional branch counts as a label too.
    if (opcode != Opcode::Branch && opcode != Opcode::Jump)
        reach(walk, next, depth, isBranch(opcode) ? Way::Jump : Way::Straight);
}

}  // namespace

bool holdsAt(std::span<const Word> code, int address, std::span<const Word> words) {
    // The length is compared first because subspan() must not reach past the end.
    return address + words.size() <= code.size() && std::ranges::equal(code.subspan(address, words.size()), words);
}

Survey surveyCode(std::span<const Word> code) {
    Survey survey{.words = std::vector<WordFacts>(code.size()), .functions = {}};
    for (int prologue = kEntryVectorSize; prologue < std::ssize(code); ++prologue) {
        if (!holdsAt(code, prologue, kPrologue))
            continue;
        // The prologue itself reaches depth 1, and the epilogue needs SP >= 1 with the frame gone.
        Walk walk{code, survey.words, {.prologue = prologue, .words = {}, .lowestFrame = 2, .deepest = 1}};
        reach(walk, prologue + static_cast<int>(kPrologue.size()), 0, Way::Jump);
        std::vector<int>& reached = walk.function.words;
        // An index stays valid when push_back() reallocates the list; an iterator would not.
        for (std::size_t visited = 0; visited < reached.size();)  // the list grows on the way
            reachSuccessors(walk, reached[visited++]);
        // An irregular function is left out, but its words stay claimed in `survey.words`, so a
        // later function that reaches them becomes irregular as well.
        if (walk.isRegular) {
            std::sort(reached.begin(), reached.end());
            survey.functions.push_back(std::move(walk.function));
        }
    }
    return survey;
}

}  // namespace qor::script
