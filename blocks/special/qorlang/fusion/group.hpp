// Reading a group: the few words that become one step. No jump leads into a group.
#pragma once

#include <algorithm>
#include <array>
#include <optional>

#include "blocks/special/qorlang/fusion/survey.hpp"
#include "blocks/special/qorlang/machine/run.hpp"

namespace qor::script {

struct Cell {
    double* fixed = nullptr;  // null for a cell of the frame
    int offset = 0;
    bool isConstant = false;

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
};

// Where the top of the stack lies in the frame when the group starts.
inline int topOf(const Group& group) {
    return group.survey->words[group.start].depth;
}

// Passes over words that do nothing. Gives an invalid word where the group has to end.
Word peek(Group& group);

// The words with which a value goes into a variable.
inline constexpr std::array kStores = {Opcode::PopGlobal, Opcode::PopLocal, Opcode::PopAtSp, Opcode::WriteOutput};

constexpr bool isStore(Opcode opcode) {
    return std::ranges::find(kStores, opcode) != kStores.end();
}

bool take(Group& group, Opcode opcode);
bool take(Group& group, Word word);

// Each takes a word of its kind if a step can reach the word's cell without a check, and gives that cell.
std::optional<Cell> takeLoad(Group& group);
std::optional<Cell> takeStore(Group& group);
std::optional<Cell> takeIncrement(Group& group);  // or decrement

// Whether the next word takes back the value that a store has left above the top, so that it has to be there.
bool isTakenBack(const Group& group);

}  // namespace qor::script
