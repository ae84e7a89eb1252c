// The table of working models: for every module, a short model in which it does its job.
#pragma once

#include <map>

#include "tests/support/axis.hpp"

namespace qor::test {

// The module's instance has this name in its model.
inline const std::string kSubject = "block";

// All models keep one timetable, in seconds.
constexpr double kModelStep = 0.01;
constexpr double kLeadTime = 0.02;  // another command starts, so that the subject finds a motion
constexpr double kGoTime = 0.2;     // the subject starts
constexpr double kMidRun = 0.45;    // it is at work
constexpr double kDoneTime = 1.2;   // it has done its job
constexpr double kAgainTime = 1.3;  // it starts again, with what its inputs hold by then
constexpr double kEndTime = 1.5;

// A motion block has other planners and other cases on each kind of machine.
enum class Mechanics { JerkLimitedLinear, TrapezoidModulo };

struct Variant {
    std::string module;
    Mechanics mechanics = Mechanics::JerkLimitedLinear;

    bool hasDialog() const { return module.starts_with("MCK_"); }
    bool isRelative() const { return module.ends_with("Relative"); }
    double jerk(double limit) const { return mechanics == Mechanics::JerkLimitedLinear ? limit : 0; }
};

struct Expectation {
    std::string signal;  // "block:output", or "block:output[element]"
    double value;
    double tolerance = 1e-6;
    double time = kDoneTime;
};

struct WorkingModel {
    Model model;
    std::vector<Expectation> expected;              // what shows that the job is done
    std::vector<std::string> partners = {};         // blocks whose inputs and parameters the subject reads
    std::map<std::string, std::string> files = {};  // beside the model, by name
    Row reachesOutAt = {};     // the times at which it calls the host or reaches a file or a program, and may allocate
    std::string waiting = {};  // a signal: while it is set, time stands still for an external program
};

// The modules of one row differ only in what Variant tells.
struct TableRow {
    std::vector<std::string> modules;
    WorkingModel (*build)(const Variant&);
};

using Table = std::vector<TableRow>;

Table singleAxisModels();
Table multiAxisModels();
Table groupModels();
Table controlModels();
Table parameterModels();
Table specialModels();

// Every module of the table; every build has them all.
std::vector<std::string> allModules();

// A module that moves nothing has only one.
std::vector<Variant> variantsOf(const std::string& module);
std::vector<Variant> allVariants();

WorkingModel workingModel(const Variant& variant);

// For the builders

inline Model emptyModel() {
    return Model(kEndTime, kModelStep);
}

// The times of all steps.
Row everyStep();

// Rises at kGoTime and at kAgainTime.
std::string executeTwice(Model& model);

// Adds the subject. `values` follow the `inputs` of an MC_ block, and the `params` of an MCK_ block.
std::string addSubject(Model& model, const Variant& variant, Inputs inputs, const Params& values, Params params = {});

// An array signal, from a block of this name.
std::string addArray(Model& model, const std::string& name, const Value& values);

// The changes to axisParams() that make the variant's machine.
Params mechanicsOf(const Variant& variant);

// Parameters named p0, p1, ...
Params numbered(const Row& values);

Params operator+(Params first, const Params& second);

}  // namespace qor::test
