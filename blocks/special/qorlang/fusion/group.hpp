// Reading a group: the words that become one step. It starts with up to three loads, which the instruction behind them
// takes as its operands straight from their cells, and it may end in a store, which takes the result. No jump leads
// into a group.
#pragma once

#include <array>
#include <optional>

#include "blocks/special/qorlang/fusion/steps.hpp"
#include "blocks/special/qorlang/fusion/survey.hpp"

namespace qor::script {

struct Cell {
    double* fixed = nullptr;  // null for a cell of the frame
    int offset = 0;

    bool operator==(const Cell&) const = default;
};

constexpr Cell frameCell(int offset) {
    return {nullptr, offset};
}

Cell constantCell(Machine& machine, double value);

// A copy is a bookmark: a pattern reads on in one, and is dropped if it does not fit.
struct Group {
    Machine* machine;
    const Survey* survey;
    int start;
    int next = start;  // the first word that has not been taken
    std::array<Cell, 3> loads = {};
    int loadCount = 0;
};

inline int depthOf(const Group& group) {
    return group.survey->words[group.start].depth;
}

// Passes over words that do nothing. Gives an invalid word where the group has to end.
Word peek(Group& group);

bool take(Group& group, Opcode opcode);
bool take(Group& group, Word word);
bool takeLoad(Group& group);
std::optional<Cell> takeStore(Group& group);

// The cell that the next word pushes, pops into or increments, if a step can reach it without a check.
std::optional<Cell> cellOfNext(Group& group);

// The operand that would lie this deep in the stack, had the loads been pushed.
Cell operandAt(const Group& group, int depth);

// Whether the next word takes back the value that a store has left above the top, so that it has to be there.
bool isTakenBack(const Group& group);

// The cell for the result of an instruction with this many operands: that of a store which follows, or the new top.
Cell takeDestination(Group& group, int operandCount);

}  // namespace qor::script
