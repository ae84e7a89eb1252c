// The virtual machine of one script block: its program, its memory and what it sees of the world.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "blocks/special/qorlang/fusion/fusedCode.hpp"
#include "blocks/special/qorlang/ill/codes.hpp"
#include "blocks/special/qorlang/ill/image.hpp"
#include "blocks/special/qorlang/library/dataFile.hpp"
#include "blocks/special/qorlang/library/handleTable.hpp"

namespace qor::script {

// POP SP and POP LP0 work modulo this, so no frame could lie higher.
constexpr int kMaxCells = 65536;

struct IllRegisters {
    int pc = static_cast<int>(EntryWord::Start);  // where the next run starts
    int sp = 1;                                   // the top cell, which is occupied
    int lp0 = 0;                                  // the frame
    int lp1 = 0;                                  // an array element
    int ep0 = 0;                                  // these two address the data area, which compiled code does not use
    int ep1 = 0;
};

struct Ports {
    std::array<double, kPortCount> values = {};
    int used = 0;  // no instruction of the program names a port beyond these
};

// The fused code points into it, so a machine stays where it has been loaded.
struct Machine {
    ProgramImage code;
    FusedCode fused;
    std::vector<double> stack;  // cell 0 takes the result of a run; above it lie the globals, then the frames
    std::vector<double> data;
    IllRegisters registers;
    bool isDisabled = false;  // after a failure: main runs no more
    HandleTable handles;

    // The block keeps these up to date.
    Ports inputs;
    Ports outputs;
    Ports parameters;
    double time = 0;
    std::function<double()> period;
    std::function<FileNames()> fileNames;
};

void installProgram(Machine& machine, Program program);

enum class Checks {
    Plain,     // a violation prints the assertion message; it ends the run only if going on would be unsafe
    Checking,  // every violation ends the run, and so does touching a marker value
    Strict,    // and no cell above the top may be addressed
};

// Runs from registers.pc. Gives kOk at the normal end, kSuspended, the operand of EXCEPT or the code of a failure.
int ill_run(Machine& machine, Checks checks);

// The entries of a program, with their messages. A failure disables the program.

int runInit(Machine& machine, Checks checks);
int run_parchange(Machine& machine, Checks checks);
int runMain(Machine& machine, Checks checks);
void runExit(Machine& machine, Checks checks);

}  // namespace qor::script
