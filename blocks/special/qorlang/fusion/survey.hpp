// Finds the functions in a program image, and the depth of the stack at each of their words.
#pragma once

#include <span>
#include <vector>

#include "blocks/special/qorlang/ill/image.hpp"

namespace qor::script {

struct WordFacts {
    int function = -1;     // the address of the prologue from which control reaches the word
    int depth = 0;         // SP - LP0 before it
    bool isLabel = false;  // a jump leads to it, or it follows one
};

struct SurveyedFunction {
    int prologue;
    std::vector<int> words;  // behind the prologue, in ascending order
    int lowestFrame;         // the lowest LP0 that has the function's globals and arguments below it
    int deepest;
};

struct Survey {
    std::vector<WordFacts> words;
    std::vector<SurveyedFunction> functions;  // only those in which every word has one depth
};

Survey surveyCode(std::span<const Word> code);

// Whether `words` stand at the address.
bool holdsAt(std::span<const Word> code, int address, std::span<const Word> words);

}  // namespace qor::script
