// qorlang: runs a QORLANG program in every step. This file binds the compiler and the machine to the host.
#include "blocks/special/qorlang/library/library.hpp"
#include "blocks/special/qorlang/machine/machine.hpp"
#include "blocks/special/qorlang/programFiles.hpp"
#include "os/file.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/heldParams.hpp"
#include "simulink/h/hostCall.hpp"

namespace qor {
namespace {

using script::Checks;
using script::kPortCount;
using script::Machine;

enum class Param { SourceFile, Mode, StackSize, DebugLevel, DeviceName, P0 };
enum class In { Hold, U0, Count = U0 + kPortCount };
enum class Out { Status, Y0, Count = Y0 + kPortCount };

// clang-format off
constexpr ParamDecl kParams[] = {
    {"SourceFile", ParamKind::Text}, {"Mode"}, {"StackSize"}, {"DebugLevel"}, {"DeviceName", ParamKind::Text},
    {"p0"}, {"p1"}, {"p2"},  {"p3"},  {"p4"},  {"p5"},  {"p6"},  {"p7"},
    {"p8"}, {"p9"}, {"p10"}, {"p11"}, {"p12"}, {"p13"}, {"p14"}, {"p15"},
};
// clang-format on

constexpr std::size_t kLongestName = 254;

template <class Index>
int numbered(Index first, int number) {
    return static_cast<int>(first) + number;
}

script::FileNames fileNamesOf(SimStruct* S) {
    const std::string model = blkGetModelFileName(S);
    return {.model = model,
            .source = script::programFileName(model, paramText(S, Param::SourceFile).substr(0, kLongestName)),
            .device = paramText(S, Param::DeviceName).substr(0, kLongestName)};
}

Checks checksOf(SimStruct* S) {
    const double level = param(S, Param::DebugLevel);
    if (level > 2)
        return Checks::Strict;
    return level > 1 ? Checks::Checking : Checks::Plain;
}

void readSurroundings(SimStruct* S, Machine& machine) {
    for (int port = 0; port < machine.inputs.used; ++port)
        machine.inputs.values[port] = input(S, numbered(In::U0, port));
    for (int index = 0; index < machine.parameters.used; ++index) {
        double& value = machine.parameters.values[index];
        value = heldValue(param(S, numbered(Param::P0, index)), value);  // a value that is not finite keeps the last
    }
    machine.time = simulationTime(S);
}

void writeOutputs(SimStruct* S, const Machine& machine) {
    for (int port = 0; port < machine.outputs.used; ++port)
        setOutput(S, numbered(Out::Y0, port), machine.outputs.values[port]);
}

int loadAndInitialise(SimStruct* S, Machine& machine) {
    script::Program program;
    program.info.stackSize = toInt(param(S, Param::StackSize));
    program.info.debugLevel = toInt(param(S, Param::DebugLevel));
    const auto mode = static_cast<script::Mode>(toInt(param(S, Param::Mode)));
    const std::string source = fileNamesOf(S).source;
    const int status = script::load_program(source, mode, program);
    if (status != kOk)
        blkPrintf("QORLANG: compilation  failed (error=%i)\n", status);
    // The compiler's own line does not say which file it looked for, which is what a user needs after a move.
    const bool sourceIsMissing = !os::isRegularFile(source) || !os::openFile(source, os::Access::Read).result.done();
    if (status != kOk && mode == script::Mode::Compile && sourceIsMissing)
        blkPrintf("QORLANG: source file '%s' not found\n", source.c_str());
    if (program.code.empty())
        return status;

    script::installProgram(machine, std::move(program));
    machine.period = [S] { return blkStepTime(S); };
    machine.fileNames = [S] { return fileNamesOf(S); };
    readSurroundings(S, machine);
    const int result = script::runInit(machine, checksOf(S));
    writeOutputs(S, machine);
    return isError(result) ? result : kOk;
}

void mdlInitializeConditions(SimStruct* S) {
    script::restartRandomNumbers();
    setOutput(S, Out::Status, loadAndInitialise(S, heapOf<Machine>(S)));
}

void mdlOutputs(SimStruct* S) {
    Machine& machine = heapOf<Machine>(S);
    if (machine.code.empty())
        return;
    const Checks checks = checksOf(S);
    readSurroundings(S, machine);
    if (const int result = script::run_parchange(machine, checks); result < 0)
        setOutput(S, Out::Status, result);
    if (!machine.isDisabled && !inputIsSet(S, In::Hold))
        setOutput(S, Out::Status, script::runMain(machine, checks));
    writeOutputs(S, machine);
}

// The machine closes its handles when the skeleton destroys it.
void mdlTerminate(SimStruct* S) {
    Machine& machine = heapOf<Machine>(S);
    if (machine.code.empty())
        return;
    readSurroundings(S, machine);
    script::runExit(machine, checksOf(S));
    writeOutputs(S, machine);
}

constexpr InputDecl kInputNames[] = {
    {"hold", kOption}, {"u0", kOption},  {"u1", kOption},  {"u2", kOption},  {"u3", kOption}, {"u4", kOption},
    {"u5", kOption},   {"u6", kOption},  {"u7", kOption},  {"u8", kOption},  {"u9", kOption}, {"u10", kOption},
    {"u11", kOption},  {"u12", kOption}, {"u13", kOption}, {"u14", kOption}, {"u15", kOption}};

constexpr const char* kOutputNames[] = {"status", "y0", "y1",  "y2",  "y3",  "y4",  "y5",  "y6", "y7",
                                        "y8",     "y9", "y10", "y11", "y12", "y13", "y14", "y15"};

}  // namespace

extern const BlockType kQorlang = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .heap = heapRecord<Machine>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
    .mdlTerminate = mdlTerminate,
};

}  // namespace qor
