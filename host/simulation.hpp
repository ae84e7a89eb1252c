// A loaded model: its block instances, wired and in their order. One simulation runs at a time.
#pragma once

#include <simstruc.h>

#include <array>
#include <functional>
#include <span>
#include <unordered_map>

#include "host/model.hpp"
#include "host/paramText.hpp"

namespace qor::host {

struct Parameter {
    SealedArray value;
    SealedArray pending = {};                 // set, but not yet shown to the block
    std::optional<std::string> setText = {};  // what set_param was last given
};

struct Block {
    // A reference that is wired to an array input finds an empty header here, and not foreign memory.
    std::array<double, 3> noArrayHeader = {};
    SimStruct S = {};

    const BlockEntry* entry = nullptr;
    std::string dialogPath;
    std::string functionPath;
    std::vector<Parameter> parameters;
    std::vector<Block*> sources;           // the blocks that must run before this one
    std::vector<std::string> outputNames;  // as the module's table names them; empty where it does not
    size_t placeInFile = 0;

    // What S points into. Every work vector and output is an allocation of its own.
    std::vector<mxArray*> paramPointers;
    std::vector<const double*> inputPointers;
    std::vector<double> constants;  // for the inputs without a source
    std::vector<double*> outputPointers;
    std::vector<std::unique_ptr<double>> outputs;
    std::vector<double> realWork;
    std::vector<void*> pointerWork;
};

struct Task {
    Block* block;
    int64_t period;
};

struct LogColumn {
    const double* signal;
    std::optional<int> element;
};

struct Simulation {
    Model model;
    std::function<void(const char*)> print;  // the command window; standard error if unset

    std::vector<std::unique_ptr<Block>> blocks;  // in file order
    std::unordered_map<std::string_view, Block*> blocksByName;
    std::vector<Task> schedule;
    std::vector<Task> delays;
    std::vector<LogColumn> columns;
    std::vector<std::span<const double>> realWorkVectors;  // by address
    std::vector<ModelError> warnings;                      // of the model's keys, inputs and order

    int64_t nextStep = 0;
    double time = 0;
    size_t started = 0;  // how many blocks of the schedule await their termination
    Block* running = nullptr;
    std::vector<Block*> edited;  // blocks with pending parameters
    std::string lastError;       // what lasterr answers
    std::string untrappedError;  // what the error status of the running block points to
};

// Makes the instances of `simulation.model`. A module is taken from the first folder that has it.
Failure load(Simulation& simulation, std::span<const std::string> moduleFolders);

Failure start(Simulation& simulation);

Failure step(Simulation& simulation);

inline bool hasEnded(const Simulation& simulation) {
    return simulation.nextStep > simulation.model.lastStep;
}

// Terminates every block that was started, whatever happened since.
Failure terminate(Simulation& simulation);

// The column's value after the last step.
double valueOf(const Simulation& simulation, const LogColumn& column);

// The error that a block has raised with ssSetErrorStatus.
ModelError errorOf(const Block& block);

}  // namespace qor::host
