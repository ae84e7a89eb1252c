// qorsim: runs a model file and writes its log, or tells what block types there are.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/builtins.hpp"
#include "host/csvLog.hpp"
#include "host/names.hpp"
#include "os/file.hpp"
#include "os/program.hpp"

namespace qor::host {
namespace {

// Turns the command line into one task and an exit status. main has readOptions check the words,
// then prints the help or version, lists the module types, describes one type or simulates a
// model. A simulation goes through prepare, which reads, parses and loads the model, and then
// through run, which steps it, logs each step and terminates it. Failures come back as values and
// are printed to standard error where they turn into an Exit. The Simulation and the Progress
// belong to the call in progress and are handed on by reference.
enum class Exit { Ran = 0, LogFailed = 1, BadModel = 2, Interrupted = 130 };

constexpr const char* kUsage =
    "usage: qorsim MODEL.toml [--out FILE.csv] [--modules DIR] [--quiet]\n"
    "       qorsim --list | --describe TYPE [--modules DIR]\n"
    "       qorsim --version | --help\n";
constexpr const char* kHelp = R"(
Runs a model of QOR blocks with a fixed step and writes its log as CSV.

  --out FILE.csv   write the log there, not to standard output
  --modules DIR    where the modules are (default: "modules" beside this program)
  --quiet          keep the blocks' messages off standard error
  --list           list the block types in the modules' folder
  --describe TYPE  show the parameters of a type in their order, and its inputs and outputs
  --version        show the version
  --help           show this text

The blocks' messages go to standard error. The exit status is 0 after a run, 1 if the log cannot be written,
2 if the model cannot run or a block stops it, and 130 after an interrupt. See docs/qorsim.md for model files.
)";

// An empty modelFile or describedType means that it was not given. An empty logFile selects
// standard output.
struct Options {
    std::string modelFile;
    std::string logFile;
    std::string moduleFolder = os::programFolder() + "/modules";
    std::string describedType;
    bool help = false;
    bool version = false;
    bool list = false;
    bool quiet = false;
};

// The options, or the one line that says what is wrong with them; none at all asks for the usage.
struct ReadOptions {
    Options options;
    std::string problem;
    bool usage = false;
};

// Takes the words without the program's name. The first problem found ends the reading. Conflicts
// between tasks can only be judged once every word is read, so they are checked after the loop.
ReadOptions readOptions(std::span<char*> words) {
    ReadOptions read;
    Options& options = read.options;
    const auto wrong = [&read](std::string problem) {
        read.problem = std::move(problem);
        return read;
    };
    // Holds each --list, --describe and model file, since one call does one of these. Two entries
    // make a conflict, even if they are the same option twice.
    std::vector<std::string> tasks;  // as written
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const bool hasValue = i + 1 < words.size();
        const bool takesValue = word == "--describe" || word == "--out" || word == "--modules";
        // Checked before the branches below, because they step to words[++i] without looking at
        // the size again. The value is taken as it stands, so "--out --quiet" names a log file
        // "--quiet".
        if (takesValue && !hasValue)
            return wrong(std::string(word) + " needs a value");
        if (word == "--help" || word == "-h")
            options.help = true;
        else if (word == "--version")
            options.version = true;
        else if (word == "--list")
            options.list = true;
        else if (word == "--quiet")
            options.quiet = true;
        else if (word == "--describe")
            options.describedType = words[++i];
        else if (word == "--out")
            options.logFile = words[++i];
        else if (word == "--modules")
            options.moduleFolder = words[++i];
        else if (word.starts_with('-'))
            return wrong("unknown option " + quote(word));
        else if (options.modelFile.empty())
            options.modelFile = word;
        else
            return wrong("one model at a time: " + quote(options.modelFile) + " and " + quote(word));
        // Here word is still the option itself, although i may have moved on to its value. So the
        // value of --out or --modules does not count as a model file.
        if (word == "--list" || word == "--describe" || !word.starts_with('-'))
            tasks.push_back(word == "--describe" ? "--describe" : std::string(word));
    }
    // Help wins over conflicting tasks, but not over an unknown option or a lacking value, which
    // have returned from the loop already.
    if (options.help)
        return read;
    if (options.version && !tasks.empty())
        return wrong("--version goes alone, not with " + tasks.front());
    if (tasks.size() > 1)
        return wrong(tasks[0] + " and " + tasks[1] + " do not go together");
    // Options that only modify a run, such as --quiet alone, leave nothing to do and ask for the
    // usage too.
    read.usage = !options.version && tasks.empty();
    return read;
}

// Goes by the modules in the folder alone; built-in types are not listed. An empty folder gives
// the same status as a bad model.
Exit listTypes(const Options& options) {
    const std::vector<std::string> types = moduleTypes(options.moduleFolder);
    if (types.empty()) {
        std::fprintf(stderr, "qorsim: no modules in %s\n", options.moduleFolder.c_str());
        return Exit::BadModel;
    }
    for (const std::string& type : types)
        std::printf("%s\n", type.c_str());
    return Exit::Ran;
}

// "(2): u, [reset]", the options that may be left out in brackets.
std::string describeInputs(const BlockNames& names) {
    std::string text = " (" + std::to_string(names.inputs) + ')';
    // Names are shown only if there is exactly one for each input; otherwise the count stands
    // alone.
    if (names.inputNames.size() != static_cast<size_t>(names.inputs) || names.inputs == 0)
        return text;
    for (size_t port = 0; port < names.inputNames.size(); ++port) {
        // Required inputs come first. With two inputs of which one is required, port 0 prints as
        // "u" and port 1 as "[reset]".
        const bool isOption = port >= static_cast<size_t>(names.requiredInputs);
        text += (port == 0 ? ": " : ", ") + (isOption ? '[' + names.inputNames[port] + ']' : names.inputNames[port]);
    }
    return text;
}

// The folder's name table goes before the built-in names, so an entry there hides a built-in type
// of the same name. The pointer to the names may lead into the local table, which therefore has to
// live until the last print.
Exit describeType(const Options& options) {
    const std::string& type = options.describedType;
    const NameTable table = readNameTable(options.moduleFolder);
    const auto found = table.find(type);
    const BlockNames* names = found != table.end() ? &found->second : builtinNames(type);
    if (!names) {
        std::vector<std::string> types = moduleTypes(options.moduleFolder);
        // Three cases get their own message: the module is there but the table lacks its names,
        // there are no modules at all, or the type is unknown.
        if (std::ranges::find(types, type) != types.end())
            std::fprintf(stderr, "qorsim: the names of type %s are not known: %s/names.toml has none\n",
                         quote(type).c_str(), options.moduleFolder.c_str());
        else if (types.empty())
            std::fprintf(stderr, "qorsim: no modules in %s, so the type %s is not known\n",
                         options.moduleFolder.c_str(), quote(type).c_str());
        else {
            // Built-in types join the candidates, so that a misspelt one gets a suggestion as
            // well.
            const std::vector<std::string> builtins = builtinTypes();
            types.insert(types.end(), builtins.begin(), builtins.end());
            std::fprintf(stderr, "qorsim: unknown type %s in %s%s\n", quote(type).c_str(), options.moduleFolder.c_str(),
                         didYouMean(type, types).c_str());
        }
        return Exit::BadModel;
    }
    const std::string params = names->params.empty() ? "" : ": " + listOf(names->params);
    // As with the inputs, a list of names that does not match the count is left out.
    const bool outputsNamed = names->outputNames.size() == static_cast<size_t>(names->outputs) && names->outputs > 0;
    const std::string outputs = outputsNamed ? ": " + listOf(names->outputNames) : "";
    std::printf("%s\nparameters (%zu)%s\ninputs%s\noutputs (%d)%s\n", type.c_str(), names->params.size(),
                params.c_str(), describeInputs(*names).c_str(), names->outputs, outputs.c_str());
    return Exit::Ran;
}

// On a terminal, a run that takes a while shows how far it has come, on a line of its own that it overwrites.
struct Progress {
    using Clock = std::chrono::steady_clock;
    // A run that is over within this time shows no progress at all.
    static constexpr auto kQuietTime = std::chrono::seconds(3);
    static constexpr auto kInterval = std::chrono::milliseconds(250);

    bool shown = os::errorsOnTerminal();
    Clock::time_point due = Clock::now() + kQuietTime;
    int width = 0;  // of the line on the terminal; 0 when there is none
};

// Does nothing off a terminal or before the due time, so it may be called often.
void showProgress(Progress& progress, const Simulation& simulation) {
    const auto now = Progress::Clock::now();
    if (!progress.shown || now < progress.due)
        return;
    progress.due = now + Progress::kInterval;
    const double stop = static_cast<double>(simulation.model.lastStep) * simulation.model.step;
    // Steps count from 0 to lastStep, which makes lastStep + 1 of them. With lastStep 999 and
    // nextStep 500, the line shows 50 %. A model with a single step counts as 100 % without a
    // division.
    const double done = simulation.model.lastStep > 0 ? 100.0 * static_cast<double>(simulation.nextStep) /
                                                            static_cast<double>(simulation.model.lastStep + 1)
                                                      : 100;
    // The leading carriage return is in fprintf's count but takes no column, hence the 1 less.
    progress.width = std::fprintf(stderr, "\rqorsim: t = %g s of %g s (%.0f %%) ", simulation.time, stop, done) - 1;
}

// Overwrites the line with as many blanks as it was wide and returns to its start. With a width of
// 0 it prints nothing, so calling it again does no harm.
void eraseProgress(Progress& progress) {
    if (progress.width > 0)
        std::fprintf(stderr, "\r%*s\r", progress.width, "");
    progress.width = 0;
}

std::string reasonOf(os::Result failed) {
    return std::system_category().message(failed.error);
}

// Each stage needs the result of the one before, and the first failure ends the chain. An empty
// Failure means success.
Failure prepare(Simulation& simulation, const Options& options) {
    const auto [read, text] = os::readFile(options.modelFile);
    if (!read.done())
        return ModelError{.cause = "cannot read the file: " + reasonOf(read)};
    if (Failure failure = readModel(text, options.modelFile, simulation.model))
        return failure;
    if (Failure failure = load(simulation, {&options.moduleFolder, 1}))
        return failure;
    // Printed straight to standard error and not through simulation.print, so --quiet does not
    // hide them.
    for (const ModelError& warning : simulation.warnings)
        std::fprintf(stderr, "%s\n", describe(warning, options.modelFile).c_str());
    return {};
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

// Ends on a failure, an undone write, the last step or an interrupt. All of these lead through the
// same closing steps, so that started blocks are terminated in each case. The log may be null.
Exit run(Simulation& simulation, CsvLog* log, const Options& options) {
    constexpr int64_t kStepsBetweenLooks = 64;  // at the clock
    Progress progress;
    // It refers to the local progress, so the blocks' messages have to come before this function
    // returns; terminate is called in here for its part. The progress line is erased first, or the
    // message would be appended to it.
    simulation.print = [&progress, quiet = options.quiet](const char* text) {
        if (quiet)
            return;
        eraseProgress(progress);
        std::fputs(text, stderr);
    };

    os::Result written = os::kDone;
    Failure failure = start(simulation);
    while (!failure && written.done() && !hasEnded(simulation) && !os::wasInterrupted()) {
        failure = step(simulation);
        // A step that failed adds no row, so the log ends with the last step that went through.
        if (log && !failure) {
            addRow(*log, simulation);
            written = flushIfDue(*log);
        }
        // Reading the clock at every step would slow down short steps, so it is read when nextStep
        // is a multiple of 64.
        if (simulation.nextStep % kStepsBetweenLooks == 0)
            showProgress(progress, simulation);
    }
    eraseProgress(progress);
    // Rows still held back are written even after a failed step, but not once a write has gone
    // wrong.
    if (log && written.done())
        written = finish(*log);
    const Failure lateFailure = terminate(simulation);

    // The failure that stopped the run goes before one raised while terminating. Both go before a
    // log failure, and that before an interrupt.
    if (failure || lateFailure)
        return reportBadModel(failure ? *failure : *lateFailure, options);
    // The loop stops when a write is not done, but only a failed one is an error here. A write
    // that an interrupt cut short goes on to the line below.
    if (written.failed())
        return reportLogFailure(written, options);
    return os::wasInterrupted() ? Exit::Interrupted : Exit::Ran;
}

Exit simulate(const Options& options) {
    // Comes first, so that an interrupt while the model loads is noted as well and ends the run
    // before its first step.
    os::catchInterrupts();
    Simulation simulation;
    if (const Failure failure = prepare(simulation, options))
        return reportBadModel(*failure, options);
    // Without a log in the model nothing is opened, and --out has no effect.
    if (!simulation.model.log)
        return run(simulation, nullptr, options);

    // Opened only after the model has loaded, so a model that cannot run leaves an earlier log
    // file alone.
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
    const ReadOptions read = readOptions({argv + 1, argv + argc});
    // The usage goes to standard error with status 2 here, whereas --help prints it to standard
    // output with status 0.
    if (!read.problem.empty() || read.usage) {
        if (!read.problem.empty())
            std::fprintf(stderr, "qorsim: %s\n", read.problem.c_str());
        std::fputs(kUsage, stderr);
        return static_cast<int>(Exit::BadModel);
    }
    const Options* options = &read.options;
    if (options->help) {
        std::printf("%s%s", kUsage, kHelp);
        return static_cast<int>(Exit::Ran);
    }
    if (options->version) {
        std::printf("qorsim %s\n", QOR_VERSION);
        return static_cast<int>(Exit::Ran);
    }
    // readOptions lets through no more than one of list, type and model, so the order of these
    // checks decides nothing between them.
    if (options->list)
        return static_cast<int>(listTypes(*options));
    if (!options->describedType.empty())
        return static_cast<int>(describeType(*options));
    return static_cast<int>(simulate(*options));
}
