// The run-time library: the instructions behind the built-in functions.
#pragma once

#include "blocks/special/qorlang/machine/run.hpp"

namespace qor::script {

// False if the word is no instruction of the library.
bool executeLibraryInstruction(Run& run, Word word);

// All blocks of the process draw from one generator, and each start of a block sets it back.
void restartRandomNumbers();

// arrays.cpp

void pushCopies(Run& run, Opcode opcode);
void copyCells(Run& run);
void repeatTop(Run& run, int count);
void fillCells(Run& run);
void reduceList(Run& run, Opcode opcode, int count);
void reduceArray(Run& run, Opcode opcode);
void polynomialOfList(Run& run, int count);
void polynomialOfArray(Run& run);
void multiplyArrays(Run& run, Opcode opcode);

// handles.cpp

void loadValue(Run& run, int kind);
void saveValue(Run& run, int kind);
void openHandle(Run& run, int kind);
void closeHandle(Run& run);
void exchangeOptions(Run& run, Opcode opcode);
void acceptConnection(Run& run);
void transferBytes(Run& run, Opcode opcode);

}  // namespace qor::script
