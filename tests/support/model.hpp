// Small models for tests and benchmarks, run in this process on the real modules.
//
//     Model model(2.0);
//     model.add("pid", "pidbasic", {0, model.from(0.1)}, {{"K", 2.5}, {"reverse", false}});
//     const Log log = model.run();
//     EXPECT_NEAR(log["pid:0"].back(), 2.5, 1e-9);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qor::host {
struct Simulation;
}

namespace qor::test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kStep = 0.001;  // of a model that names no other

using Column = std::vector<double>;  // one value a step
using Row = std::vector<double>;
using Rows = std::vector<Row>;

// A parameter or an input. A text on an input is a signal: "block:output".
struct Value {
    Value(double number);
    Value(int number);
    Value(bool checked);
    Value(const char* text);
    Value(const std::string& text);
    Value(const Row& row);
    Value(const Rows& rows);

    std::string toml;
};

struct Setting {
    std::string name;
    Value value;
};

using Inputs = std::vector<Value>;
using Params = std::vector<Setting>;

// `params` with some values replaced by name.
Params with(Params params, const Params& changes);

struct Log {
    double step = 0;
    std::map<std::string, Column> columns;  // every output as "block:output", and what logArray asked for
    std::string console;                    // the command window
    std::string error;                      // the line with which qorsim would refuse or stop the model

    const Column& operator[](const std::string& signal) const;
    const Column& output(const std::string& block, int port) const;
    size_t size() const;
    size_t stepAt(double time) const;
    bool printed(const std::string& text) const;
    size_t timesPrinted(const std::string& text) const;
    bool asserted() const { return printed("assertion failed"); }
};

struct Model {
    struct Block {
        std::string name;
        std::string type;
        Inputs inputs;
        Params params;
        double sampleTime;
    };
    struct Edit {
        double time;
        std::string block;
        std::string param;
        std::string text;
    };

    explicit Model(double stop, double step = kStep) : stop(stop), step(step) {}

    // Returns the block's output 0, which is the reference in a chain of commands.
    std::string add(const std::string& name, const std::string& type, Inputs inputs = {}, Params params = {},
                    double sampleTime = 0);

    // Signals from Steps blocks.
    std::string steps(const Row& times, const Row& values);
    std::string from(double time, double value = 1);
    std::string during(double begin, double end, double value = 1);
    std::string sequence(const Column& values);  // one value a step

    // `signal` one step later. Its block may be added afterwards.
    std::string delayed(const std::string& signal, double initial = 0);

    // Adds the columns "block:output[0]" and so on. The count and the rows are elements -2 and -1.
    void logArray(const std::string& signal, int count, int first = 0);

    // set_param, so that the block sees the value in the step at `time`.
    void setParam(double time, const std::string& block, const std::string& param, const std::string& text);

    std::string toml() const;

    // Throws if the model cannot run or a block stops it.
    Log run() const;
    Log runOrFail() const;

    // Loaded and started, for a caller that steps it itself.
    std::shared_ptr<host::Simulation> started(std::string* console = nullptr) const;

    double stop;
    double step;
    std::string fileName;  // in a TempFolder, for blocks that use files. The model is named "model" unless it is set.
    std::vector<Block> blocks;
    std::vector<std::string> loggedElements;
    std::vector<Edit> edits;
    std::function<void(size_t step, const Log&)> afterStep;  // optional; sees the log so far
};

constexpr size_t kNever = SIZE_MAX;

// The first step from `begin` on in which the column is not 0, or has the value.
size_t firstSet(const Column& column, size_t begin = 0);
size_t firstEqual(const Column& column, double value, size_t begin = 0);
size_t countSet(const Column& column);
double largestMagnitude(const Column& column);

// NaN if either holds one.
double largestDifference(const Column& a, const Column& b);

}  // namespace qor::test
