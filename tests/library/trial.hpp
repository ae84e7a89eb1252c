// Running a working model step by step, with access to the host's side of it.
#pragma once

#include <cmath>
#include <filesystem>

#include "host/simulation.hpp"
#include "tests/library/models/workingModel.hpp"
#include "tests/support/files.hpp"

namespace qor::test {

// A working model, read, in a folder of its own. While it exists that is the working folder too, so that whatever
// a block writes stays inside it.
struct Stage {
    explicit Stage(const Variant& variant);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The folder holds the model's own files, and nothing else.
    void restoreFiles() const;

    // Reads the model with the changes that a test has made to it.
    host::Model read(const Model& model) const;

    std::filesystem::path formerWorkingFolder = std::filesystem::current_path();
    TempFolder folder;
    WorkingModel working;
    host::Model description;
};

struct Probe {
    const double* signal;
    std::string name;
    Column* column;
};

// One loaded model. After a failure it does nothing but terminate.
struct Trial {
    Trial(const Stage& stage, host::Model description);
    explicit Trial(const Stage& stage) : Trial(stage, stage.description) {}
    ~Trial();
    Trial(const Trial&) = delete;
    Trial& operator=(const Trial&) = delete;

    void start();
    void step();
    void terminate();
    bool isRunning() const { return !failure && !host::hasEnded(simulation); }
    bool isAt(double time) const { return simulation.nextStep == std::llround(time / kModelStep); }

    // The same, and `log` gets every output and the elements of every array. An address is logged as 1.
    void stepAndRecord();

    // Starts the model and steps it to its end.
    Log run();

    host::Block& block(const std::string& name) const { return *simulation.blocksByName.at(name); }
    const double& signal(const std::string& name) const;

    const Stage& stage;
    host::Simulation simulation;
    host::Failure failure;
    Log log;
    std::vector<Probe> probes;
};

// A live reference of any kind: an axis, a group, a cam table or an array.
bool isReference(double signal);

// The first column in which two logs differ, and where; empty if they are the same.
std::string firstDifference(const Log& a, const Log& b);

// "MC_Halt (trapezoid, modulo)"
std::string nameOf(const Variant& variant);

}  // namespace qor::test
