// A model as its file describes it, before any module is loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::host {

// Why a model cannot run, or stopped.
struct ModelError {
    int line = 1;
    std::string cause;
};

using Failure = std::optional<ModelError>;

struct ParamValue {
    enum class Kind { Number, Matrix, CheckBox, Text };

    Kind kind = Kind::Number;
    size_t rows = 0;
    std::vector<double> numbers = {};  // column by column
    std::string text = {};
};

struct ParamEntry {
    std::string key;
    ParamValue value;
    int line = 0;
};

// "block:output", or "block:output[element]" in the log.
struct SignalName {
    std::string block;
    int port = 0;
    std::string outputName = {};  // where the model names the output instead of numbering it, which is refused
    std::optional<int> element = {};
    int line = 0;
};

struct InputEntry {
    std::optional<SignalName> source;
    double constant = 0;  // without a source
};

struct BlockEntry {
    std::string name;
    std::string type;
    std::vector<ParamEntry> params;
    std::vector<InputEntry> inputs;
    double sampleTime = 0;
    int64_t period = 1;  // sampleTime in steps
    int line = 0;
    int nameLine = 0;
    int typeLine = 0;
    int paramsLine = 0;
    int inputsLine = 0;
};

struct LogEntry {
    std::string title;
    SignalName signal;
};

struct Model {
    std::string fileName;  // absolute
    std::string name;      // what bdroot answers
    double step = 0;
    int64_t lastStep = 0;
    std::vector<BlockEntry> blocks;
    std::optional<std::vector<LogEntry>> log;
};

// `text` is the content of the file `fileName`, which is not opened.
Failure readModel(std::string_view text, const std::string& fileName, Model& model);

// "demo.toml:12: cause", always on one line.
std::string describe(const ModelError& error, const std::string& fileName);

inline std::string quote(std::string_view name) {
    return '"' + std::string(name) + '"';
}

}  // namespace qor::host
