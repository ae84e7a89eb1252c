// spawnio: collects vectors in files, runs an external program on them and plays its output files back.
#include <array>
#include <vector>

#include "blocks/special/spawnio/exchangeFile.hpp"
#include "os/process.hpp"
#include "simulink/h/array.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/edge.hpp"
#include "simulink/h/hostCall.hpp"
#include "simulink/h/text.hpp"

namespace qor {
namespace {

enum class Param { Command, InFiles, OutFiles, WriteMask, MaxWrites, Format };
// The vectors come first, each on the port that has the index of its file.
enum class In { Start = kMostExchangeFiles, Stop, HoldWrite, HoldRead, Count };
enum class Out { Done = kMostExchangeFiles, Busy, Error, Code, ExitCode, WriteCount, ReadCount, Count };

constexpr ParamDecl kParams[] = {
    {"command", ParamKind::Text},
    {"inFiles", ParamKind::Text},
    {"outFiles", ParamKind::Text},
    {"writeMask"},
    {"maxWrites"},
    {"format"},
};

constexpr int kVectorLength = 256;

constexpr int kStopped = -1;
constexpr int kErrNoCommand = kErrInvalidKind;
constexpr int kErrNoVector = -218;

constexpr int kNoExitCode = -1;
constexpr int kExitOnStop = 256;
constexpr int kExitOnTermination = 257;

// The command window shows these numbers.
enum class State { Opening, Ready, Starting, Running, Finished, Terminating, Stopped, Failed, FailedWait };

struct OutputVector {
    ArrayRecord<kVectorLength> array{.count = kVectorLength};
};

using Work = std::array<OutputVector, kMostExchangeFiles>;

struct Runner {
    State state = State::Opening;
    int writeCounter = 0;  // exchanges since the last start or opening
    std::vector<ExchangeFile> inputs;
    std::vector<ExchangeFile> outputs;
    os::Process program;
};

// The exchange

// Which input files get a line.
struct Writes {
    bool masked = false;    // those with their bit in writeMask
    bool unmasked = false;  // the others
};

constexpr Writes kEveryStepWrites{.masked = true};
constexpr Writes kStartWrites{.masked = true, .unmasked = true};
constexpr Writes kNoWrites{};

LineFormat formatOf(SimStruct* S) {
    return lineFormatOf(toInt(param(S, Param::Format)));
}

// False when the masked files pause.
bool countWrite(SimStruct* S, Runner& runner) {
    if (runner.writeCounter >= toInt(param(S, Param::MaxWrites)) || inputIsSet(S, In::HoldWrite))
        return false;
    setOutput(S, Out::WriteCount, ++runner.writeCounter);
    return true;
}

int writeVectors(SimStruct* S, Runner& runner, Writes writes) {
    const auto mask = static_cast<unsigned>(toInt(param(S, Param::WriteMask)));
    int code = kOk;
    for (ExchangeFile& file : runner.inputs) {
        const bool isMasked = (mask >> file.port & 1U) != 0;
        if (!(isMasked ? writes.masked : writes.unmasked))
            continue;
        const std::optional<ArrayView> vector = readArraySignal(input(S, file.port));
        if (!vector || vector->values.empty()) {
            blkPrintf("SPAWNIO: uVec%i not connected or empty\n", static_cast<int>(file.port));
            return kErrNoVector;
        }
        if (const int appended = appendVector(file, vector->values, formatOf(S)); isError(appended))
            code = appended;
    }
    return code;
}

void readVectors(SimStruct* S, Runner& runner) {
    ++output(S, Out::ReadCount);
    for (ExchangeFile& file : runner.outputs)
        readVector(file, workOf<Work>(S)[file.port].array.data, formatOf(S));
}

int spawnioExchangeFiles(SimStruct* S, Runner& runner, Writes writes) {
    if (!countWrite(S, runner))
        writes.masked = false;
    const int code = writeVectors(S, runner, writes);
    if (!inputIsSet(S, In::HoldRead))
        readVectors(S, runner);
    return code;
}

// The states

struct Transition {
    State state;
    bool isAtOnce;  // else the step ends here
};

constexpr Transition atOnce(State state) {
    return {state, true};
}

constexpr Transition inNextStep(State state) {
    return {state, false};
}

Transition fail(SimStruct* S, int code) {
    setOutput(S, Out::Code, code);
    return atOnce(State::Failed);
}

Transition failProgram(SimStruct* S, int code, int exitCode) {
    setOutput(S, Out::ExitCode, exitCode);
    return fail(S, code);
}

struct Flags {
    bool done = false;
    bool busy = false;
    bool error = false;
};

void show(SimStruct* S, Flags flags) {
    setOutput(S, Out::Done, flags.done);
    setOutput(S, Out::Busy, flags.busy);
    setOutput(S, Out::Error, flags.error);
}

bool isStartSet(SimStruct* S) {
    return hasLowBits(input(S, In::Start));
}

Transition openFiles(SimStruct* S, Runner& runner) {
    for (ExchangeFile& file : runner.inputs) {
        if (const int code = openInput(file); isError(code))
            return fail(S, code);
    }
    for (ExchangeFile& file : runner.outputs)
        openOutput(file);
    runner.writeCounter = 0;
    return atOnce(State::Ready);
}

Transition awaitStart(SimStruct* S, Runner& runner) {
    if (const int code = spawnioExchangeFiles(S, runner, isStartSet(S) ? kStartWrites : kEveryStepWrites);
        isError(code))
        return fail(S, code);
    show(S, {});
    return isStartSet(S) ? atOnce(State::Starting) : inNextStep(State::Ready);
}

Transition startProgram(SimStruct* S, Runner& runner) {
    runner.writeCounter = 0;
    for (ExchangeFile& file : runner.inputs) {
        if (const int code = handOverInput(file); isError(code))
            return fail(S, code);
    }
    const std::string command = paramText(S, Param::Command);
    if (firstWord(command).empty())
        return failProgram(S, kErrNoCommand, kNoExitCode);
    auto [started, program] = os::startCommand(command);
    if (!started.done()) {
        blkPrintf("SPAWNIO: CreateProcess failed (code %i)\n", started.error);
        return failProgram(S, kErrSystemCall, kErrSystemCall);
    }
    runner.program = std::move(program);
    show(S, {.busy = true});
    return inNextStep(State::Running);
}

// The step that shows DONE shows the first line of each output file too.
void takeOverResults(SimStruct* S, Runner& runner) {
    for (ExchangeFile& file : runner.outputs)
        takeOverOutput(file);
    spawnioExchangeFiles(S, runner, kNoWrites);
    setOutput(S, Out::ReadCount, 0);
    show(S, {.done = true});
}

Transition awaitExit(SimStruct* S, Runner& runner) {
    if (const int code = spawnioExchangeFiles(S, runner, kEveryStepWrites); isError(code))
        return fail(S, code);
    const auto [ended, exitCode] = os::pollExit(runner.program);
    if (ended.wouldBlock())
        return inNextStep(State::Running);
    if (ended.failed()) {
        blkPrintf("SPAWNIO: wait external proces failed (code %i)\n", ended.error);
        return failProgram(S, kErrSystemCall, kErrSystemCall);
    }
    blkPrintf("SPAWNIO: system return %i\n", exitCode);
    setOutput(S, Out::ExitCode, exitCode);
    takeOverResults(S, runner);
    return inNextStep(isStartSet(S) ? State::Finished : State::Ready);
}

Transition awaitEndOfStart(SimStruct* S, Runner& runner) {
    if (const int code = spawnioExchangeFiles(S, runner, kEveryStepWrites); isError(code))
        return fail(S, code);
    if (isStartSet(S))
        return inNextStep(State::Finished);
    show(S, {});
    return inNextStep(State::Ready);
}

Transition stopEverything(SimStruct* S, Runner& runner) {
    for (const Out cleared : {Out::Done, Out::Error, Out::WriteCount, Out::ReadCount})
        setOutput(S, cleared, 0);
    setOutput(S, Out::Code, kStopped);
    setOutput(S, Out::ExitCode, kNoExitCode);
    if (const os::Result killed = os::terminate(runner.program, kExitOnStop); !killed.done())
        blkPrintf("SPAWNIO: terminating external proces failed (code %i)\n", killed.error);
    for (ExchangeFile& file : runner.inputs)
        os::close(file.file);
    for (ExchangeFile& file : runner.outputs)
        os::close(file.file);
    return atOnce(State::Stopped);
}

Transition awaitEndOfStop(SimStruct* S) {
    if (inputIsSet(S, In::Stop))
        return inNextStep(State::Stopped);
    show(S, {});
    setOutput(S, Out::Code, kOk);
    return atOnce(State::Opening);
}

Transition runState(SimStruct* S, Runner& runner) {
    switch (runner.state) {
    case State::Opening: return openFiles(S, runner);
    case State::Ready: return awaitStart(S, runner);
    case State::Starting: return startProgram(S, runner);
    case State::Running: return awaitExit(S, runner);
    case State::Finished: return awaitEndOfStart(S, runner);
    case State::Terminating: return stopEverything(S, runner);
    case State::Stopped: return awaitEndOfStop(S);
    case State::Failed: show(S, {.error = true}); return atOnce(State::FailedWait);
    case State::FailedWait: break;  // only STOP leads out
    }
    return inNextStep(State::FailedWait);
}

void mdlInitializeConditions(SimStruct* S) {
    for (std::size_t port = 0; port < kMostExchangeFiles; ++port)
        setOutput(S, port, publishArray(workOf<Work>(S)[port].array, S));

    auto& runner = heapOf<Runner>(S);
    const std::string modelFile = blkGetModelFileName(S);
    runner.inputs = exchangeFilesOf(paramText(S, Param::InFiles), modelFile);
    runner.outputs = exchangeFilesOf(paramText(S, Param::OutFiles), modelFile);
}

void mdlOutputs(SimStruct* S) {
    auto& runner = heapOf<Runner>(S);
    if (inputIsSet(S, In::Stop) && runner.state != State::Stopped)
        runner.state = State::Terminating;
    for (;;) {
        const Transition next = runState(S, runner);
        runner.state = next.state;
        if (!next.isAtOnce)
            return;
        blkPrintf("SPAWNIO: cycling state %i\n", static_cast<int>(next.state));
    }
}

void mdlTerminate(SimStruct* S) {
    os::terminate(heapOf<Runner>(S).program, kExitOnTermination);
}

// The program starts on START; an input vector may be left at 0 where there is no file.
constexpr InputDecl kInputNames[] = {{"uVec0", kOption}, {"uVec1", kOption},     {"uVec2", kOption},
                                     {"uVec3", kOption}, {"uVec4", kOption},     {"uVec5", kOption},
                                     {"uVec6", kOption}, {"uVec7", kOption},     {"START"},
                                     {"STOP", kOption},  {"holdWrite", kOption}, {"holdRead", kOption}};

constexpr const char* kOutputNames[] = {"yVec0", "yVec1", "yVec2",    "yVec3",      "yVec4",
                                        "yVec5", "yVec6", "yVec7",    "DONE",       "BUSY",
                                        "E",     "code",  "exitCode", "writeCount", "readCount"};

}  // namespace

extern const BlockType kExternalProgram = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .heap = heapRecord<Runner>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .mdlTerminate = mdlTerminate,
};

}  // namespace qor
