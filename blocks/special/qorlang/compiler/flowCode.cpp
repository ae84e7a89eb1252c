// The words for if, the loops, switch, return and the frame of a function.
#include <algorithm>

#include "blocks/special/qorlang/compiler/generator.hpp"

namespace qor::script {
namespace {

// Joins code already generated for conditions, statements and values into whole statements and
// functions. Branches are put down open by emitOpenBranch and get their distance from aimBranch
// once the target index is known. Distances are relative, so a finished piece can be appended to a
// longer list without being aimed again. Placeholder words for break and continue wait in the code
// until an enclosing loop or switch calls resolve.
constexpr std::size_t kFewestLabelsForTable = 6;
constexpr double kLargestTableSpan = 1000;
constexpr double kLargestSpanPerLabel = 6;

void emitBranch(Compilation& unit, CodeList& code, Opcode opcode, std::size_t target) {
    aimBranch(unit, code, emitOpenBranch(code, opcode), target);
}

// The placeholders of inner loops are jumps already, so each one that is left belongs to this statement.
void resolve(Compilation& unit, CodeList& code, Word placeholder, std::size_t target) {
    for (std::size_t index = 0; index < code.size(); ++index) {
        if (code[index] == placeholder) {
            // aimBranch keeps the opcode it finds in the word, so the placeholder must become a
            // Branch first.
            code[index] = instruction(Opcode::Branch);
            aimBranch(unit, code, index, target);
        }
    }
}

// Switch

// The code that takes the selector off the stack and jumps into the body, which will follow it.
struct Dispatch {
    // A branch that cannot be aimed yet: the body starts where the dispatch code ends, and that
    // code is still growing. stl_gen_switch aims them all.
    struct Exit {
        std::size_t branch;
        std::size_t position;  // in the body
    };

    CodeList code;
    std::vector<Exit> exits = {};
};

void emitExit(Dispatch& dispatch, std::size_t position) {
    dispatch.exits.push_back({emitOpenBranch(dispatch.code, Opcode::Branch), position});
}

void emitDropAndExit(Dispatch& dispatch, std::size_t position) {
    dispatch.code.push_back(kDrop);
    emitExit(dispatch, position);
}

// Keeps the selector. Gives the open branch.
std::size_t emitSelectorTest(Compilation& unit, CodeList& code, Opcode comparison, double value, Opcode branch) {
    emit(code, Opcode::PushAtSp, 0);
    emitInteger(unit, code, value);
    emit(code, comparison);
    return emitOpenBranch(code, branch);
}

void emitCompareChain(Compilation& unit, Dispatch& dispatch, std::span<const CaseLabel> cases,
                      std::size_t defaultPosition) {
    std::vector<std::size_t> matches;
    for (const CaseLabel& label : cases)
        matches.push_back(emitSelectorTest(unit, dispatch.code, Opcode::Equal, label.value, Opcode::BranchIfNotZero));
    // No label matched. The selector is still on the stack, here as on each match below, so every
    // way out of the chain drops it first.
    emitDropAndExit(dispatch, defaultPosition);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        aimBranch(unit, dispatch.code, matches[index], dispatch.code.size());
        emitDropAndExit(dispatch, cases[index].position);
    }
}

// `cases` is sorted by value. The tests are put so that NaN fails them.
void emitJumpTable(Compilation& unit, Dispatch& dispatch, Type selectorType, std::span<const CaseLabel> cases,
                   std::size_t defaultPosition) {
    CodeList& code = dispatch.code;
    const double lowest = cases.front().value;
    // Each failed test leads to the shared drop behind the table. A NaN compares as false and so
    // takes the first BranchIfZero.
    std::vector<std::size_t> misses = {
        emitSelectorTest(unit, code, Opcode::GreaterOrEqual, lowest, Opcode::BranchIfZero),
        emitSelectorTest(unit, code, Opcode::LessOrEqual, cases.back().value, Opcode::BranchIfZero)};
    if (selectorType == Type::Double) {
        // Compares the selector with its own floor: 4.5 against 4 is a miss, since a fraction has
        // no slot.
        for (const Opcode opcode : {Opcode::PushAtSp, Opcode::PushAtSp, Opcode::Floor, Opcode::Equal})
            emit(code, opcode);
        misses.push_back(emitOpenBranch(code, Opcode::BranchIfZero));
    }

    constexpr int kWordsFromPcToTable = 2;  // PUSH PC gives the address of the ADD
    // With lowest 10 and selector 12 the subtraction leaves 12 - 8 = 4. The ADD at address A makes
    // it A + 4. JumpToTop is at A + 1 and the table starts at A + 2, so the jump lands in slot 2,
    // the one for 12.
    emitInteger(unit, code, lowest - kWordsFromPcToTable);
    for (const Opcode opcode : {Opcode::Subtract, Opcode::PushPc, Opcode::Add, Opcode::JumpToTop})
        emit(code, opcode);
    const std::size_t table = code.size();
    for (const CaseLabel& label : cases) {
        // Gaps go to the default: labels 3 and 5 give the slots 3, default, 5. This needs whole,
        // distinct values. The subtraction has used up the selector, so the slots exit without a
        // drop.
        while (code.size() - table < static_cast<std::size_t>(label.value - lowest))
            emitExit(dispatch, defaultPosition);
        emitExit(dispatch, label.position);
    }

    for (const std::size_t miss : misses)
        aimBranch(unit, code, miss, code.size());
    emitDropAndExit(dispatch, defaultPosition);
}

// Six labels may span up to 36: 0 to 36 gets a table, 0 to 37 a chain. The size test comes first
// because front and back need a span that is not empty.
bool suitsTable(std::span<const CaseLabel> sorted) {
    if (sorted.size() < kFewestLabelsForTable)
        return false;
    const double span = sorted.back().value - sorted.front().value;
    return span <= kLargestTableSpan && span <= kLargestSpanPerLabel * static_cast<double>(sorted.size());
}

// Functions

// One pass is enough: there is no goto, so a backward jump leads to code that has been reached before.
bool endCanBeReached(const CodeList& code) {
    std::vector<bool> reached(code.size() + 1);
    reached.front() = true;
    for (std::size_t index = 0; index < code.size(); ++index) {
        if (!reached[index])
            continue;
        const Opcode opcode = opcodeOf(code[index]);
        // Conditions are not evaluated: a conditional branch marks its target here and the next
        // word below, so a loop on a constant still counts as one that can end.
        if (isBranch(opcode))
            reached[index + 1 + operandOf(code[index])] = true;
        if (opcode == Opcode::JumpToTop)
            std::fill_n(reached.begin() + static_cast<int>(index) + 1, jumpTableLength(code, index), true);
        else if (opcode != Opcode::Branch && opcode != Opcode::Return && opcode != Opcode::Throw)
            reached[index + 1] = true;
    }
    return reached.back();
}

void emitPrologue(Compilation& unit, CodeList& code) {
    if (isDebugBuild(unit))
        emitLineMarker(code, currentFunction(unit).line);
    append(code, kPrologue);
    const int locals = unit.body->localCells;
    if (locals == 0)
        return;
    if (isDebugBuild(unit)) {
        emitFromPool(unit, code, Type::Double, kUnsetMarker);
        emit(code, Opcode::RepeatTop, locals);
    } else {
        emit(code, Opcode::MoveSp, locals);
    }
}

}  // namespace

std::size_t emitOpenBranch(CodeList& code, Opcode opcode) {
    emit(code, opcode);
    return code.size() - 1;
}

void aimBranch(Compilation& unit, CodeList& code, std::size_t branch, std::size_t target) {
    // Counted from the word behind the branch: from 4 to 10 is 5, from 9 back to 0 is -10.
    // Unsigned sizes would wrap round in the second case.
    const double distance = static_cast<double>(target) - static_cast<double>(branch + 1);
    code[branch] = instruction(opcodeOf(code[branch]), fitOperand(unit, distance));
}

CodeList genIf(Compilation& unit, std::span<const IfArm> arms, const std::optional<CodeList>& otherwise) {
    CodeList code;
    std::vector<std::size_t> exits;
    for (const IfArm& arm : arms) {
        append(code, arm.condition);
        const std::size_t skip = emitOpenBranch(code, Opcode::BranchIfZero);
        append(code, arm.statement);
        // Without an else the last arm falls through to the end by itself. Any other arm must jump
        // over what follows, and skip is aimed behind that jump.
        if (otherwise || &arm != &arms.back())
            exits.push_back(emitOpenBranch(code, Opcode::Branch));
        aimBranch(unit, code, skip, code.size());
    }
    if (otherwise)
        append(code, *otherwise);
    for (const std::size_t exit : exits)
        aimBranch(unit, code, exit, code.size());
    return code;
}

CodeList stl_gen_loop(Compilation& unit, CodeList condition, const CodeList& statement, const CodeList& increment) {
    CodeList code = std::move(condition);
    const std::size_t exit = emitOpenBranch(code, Opcode::BranchIfZero);
    append(code, statement);
    // Resolved at this point, continue lands on the increment. break has to wait until the jump
    // back is in place, so that it lands behind it.
    resolve(unit, code, kContinuePlaceholder, code.size());
    append(code, increment);
    emitBranch(unit, code, Opcode::Branch, 0);
    aimBranch(unit, code, exit, code.size());
    resolve(unit, code, kBreakPlaceholder, code.size());
    return code;
}

CodeList stl_gen_do(Compilation& unit, CodeList statement, const CodeList& condition) {
    CodeList code = std::move(statement);
    resolve(unit, code, kContinuePlaceholder, code.size());
    append(code, condition);
    emitBranch(unit, code, Opcode::BranchIfNotZero, 0);
    resolve(unit, code, kBreakPlaceholder, code.size());
    return code;
}

CodeList stl_gen_switch(Compilation& unit, Expression selector, const SwitchBody& body) {
    const std::size_t defaultPosition = body.defaultPosition.value_or(body.code.size());
    std::vector<CaseLabel> sorted = body.cases;
    std::sort(sorted.begin(), sorted.end(), [](const CaseLabel& a, const CaseLabel& b) { return a.value < b.value; });

    Dispatch dispatch{std::move(selector.code)};
    if (suitsTable(sorted))
        emitJumpTable(unit, dispatch, selector.type, sorted, defaultPosition);
    else
        emitCompareChain(unit, dispatch, body.cases, defaultPosition);

    CodeList code = std::move(dispatch.code);
    // Until the body is appended, code.size() is the index of its first word. Without a default
    // the position is the body's length, which leads behind it.
    for (const Dispatch::Exit& exit : dispatch.exits)
        aimBranch(unit, code, exit.branch, code.size() + exit.position);
    append(code, body.code);
    // A continue placeholder is left alone, for the loop around the switch.
    resolve(unit, code, kBreakPlaceholder, code.size());
    return code;
}

CodeList genReturn(std::optional<CodeList> value) {
    CodeList code;
    if (value) {
        code = std::move(*value);
        // The result goes into the cell at kFirstArgumentOffset while the frame still stands.
        emit(code, Opcode::PopLocal, kFirstArgumentOffset);
    }
    append(code, kEpilogue);
    return code;
}

void finishFunction(Compilation& unit, const CodeList& body) {
    const bool isVoid = currentFunction(unit).result == Type::Void;
    const bool endsInReturn = !body.empty() && body.back() == kEpilogue.back();
    require(unit, isVoid || endsInReturn, "function must return value");
    if (hasFailed(unit))
        return;

    emitPrologue(unit, unit.functionArea);
    append(unit.functionArea, body);
    // A return as the last word does not close every path: in if (a) return 1; the skip branch
    // leads behind it. Such a path gets a return of zero, or one without a value in a void
    // function.
    if (!endsInReturn || endCanBeReached(body)) {
        const CodeList zero = {instruction(Opcode::PushImmediate, 0)};
        append(unit.functionArea, genReturn(isVoid ? std::nullopt : std::optional(zero)));
    }
}

}  // namespace qor::script
