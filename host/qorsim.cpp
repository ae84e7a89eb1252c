// qorsim: runs a model file and writes its log.
#include <cstdio>
#include <system_error>

#include "host/csvLog.hpp"
#include "os/file.hpp"
#include "os/program.hpp"

namespace qor::host {
namespace {

enum class Exit { Ran = 0, LogFailed = 1, BadModel = 2, Interrupted = 130 };

constexpr const char* kUsage = "usage: qorsim MODEL.toml [--out FILE.csv] [--modules DIR]\n";
constexpr const char* kHelp = R"(
Runs a model of QOR blocks with a fixed step and writes its log as CSV.

  --out FILE.csv   write the log there, not to standard output
  --modules DIR    where the modules are (default: "modules" beside this program)
  --help           show this text

The blocks' messages go to standard error. The exit status is 0 after a run, 1 if the log cannot be written,
2 if the model cannot run or a block stops it, and 130 after an interrupt. See docs/qorsim.md for model files.
)";

struct Options {
    std::string modelFile;
    std::string logFile;
    std::string moduleFolder = os::programFolder() + "/modules";
    bool help = false;
};

std::optional<Options> readOptions(std::span<char*> words) {
    Options options;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == "--help" || word == "-h")
            options.help = true;
        else if (word == "--out" && hasValue)
            options.logFile = words[++i];
        else if (word == "--modules" && hasValue)
            options.moduleFolder = words[++i];
        else if (!word.starts_with('-') && options.modelFile.empty())
            options.modelFile = word;
        else
            return std::nullopt;
    }
    return options.help || !options.modelFile.empty() ? std::optional(options) : std::nullopt;
}

std::string reasonOf(os::Result failed) {
    return std::system_category().message(failed.error);
}

Failure prepare(Simulation& simulation, const Options& options) {
    const auto [read, text] = os::readFile(options.modelFile);
    if (!read.done())
        return ModelError{.cause = "cannot read the file: " + reasonOf(read)};
    if (Failure failure = readModel(text, options.modelFile, simulation.model))
        return failure;
    return load(simulation, {&options.moduleFolder, 1});
}

Exit reportBadModel(const ModelError& error, const Options& options) {
    std::fprintf(stderr, "%s\n", describe(error, options.modelFile).c_str());
    return Exit::BadModel;
}

Exit reportLogFailure(os::Result failed, const Options& options) {
    std::fprintf(stderr, "qorsim: cannot write the log to %s: %s\n",
                 options.logFile.empty() ? "standard output" : options.logFile.c_str(), reasonOf(failed).c_str());
    return Exit::LogFailed;
}

Exit run(Simulation& simulation, CsvLog* log, const Options& options) {
    os::Result written = os::kDone;
    Failure failure = start(simulation);
    while (!failure && written.done() && !hasEnded(simulation) && !os::wasInterrupted()) {
        failure = step(simulation);
        if (log && !failure) {
            addRow(*log, simulation);
            written = flushIfDue(*log);
        }
    }
    if (log && written.done())
        written = finish(*log);
    const Failure lateFailure = terminate(simulation);

    if (failure || lateFailure)
        return reportBadModel(failure ? *failure : *lateFailure, options);
    if (written.failed())
        return reportLogFailure(written, options);
    return os::wasInterrupted() ? Exit::Interrupted : Exit::Ran;
}

Exit simulate(const Options& options) {
    os::catchInterrupts();
    Simulation simulation;
    if (const Failure failure = prepare(simulation, options))
        return reportBadModel(*failure, options);
    if (!simulation.model.log)
        return run(simulation, nullptr, options);

    auto [opened, output] = os::openLineOutput(options.logFile);
    if (!opened.done())
        return os::wasInterrupted() ? Exit::Interrupted : reportLogFailure(opened, options);
    CsvLog log = {std::move(output)};
    addHeader(log, *simulation.model.log);
    return run(simulation, &log, options);
}

}  // namespace
}  // namespace qor::host

int main(int argc, char** argv) {
    using namespace qor::host;
    const std::optional<Options> options = readOptions({argv + 1, argv + argc});
    if (!options) {
        std::fputs(kUsage, stderr);
        return static_cast<int>(Exit::BadModel);
    }
    if (options->help) {
        std::printf("%s%s", kUsage, kHelp);
        return static_cast<int>(Exit::Ran);
    }
    return static_cast<int>(simulate(*options));
}
