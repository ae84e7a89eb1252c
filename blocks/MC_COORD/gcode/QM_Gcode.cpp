// QM_Gcode: runs an NC program on an axes group. Lines pass the reader, the compensation and the feed.
#include <optional>
#include <utility>

#include "blocks/MC_COORD/gcode/feed.hpp"
#include "os/path.hpp"
#include "simulink/h/hostCall.hpp"

namespace qor {
namespace {

// Runs an NC program as one long command that feeds an axes group step by step. Each step first
// withdraws the block's own abort notice, then starts or continues the program: records are
// prepared from the reader and the tables, and only then does the feed pass them to the group. The
// command, the program and the feed persist between steps in the block's State. Status and machine
// signals are written last, from what the step has left there.
enum class Param {
    Folder,
    Program,
    BufferMode,
    TransitionMode,
    TransitionParameter,
    WorkOffsets,
    ToolLengths,
    CutterRadii
};
enum class In { AxesGroup, Execute, BlockDelete, Count };
enum class Out {
    AxesGroup,
    Done,
    CommandAborted,
    Busy,
    Active,
    Error,
    ErrorID,
    Coolant,
    MotionType,
    LineNumber,
    Spindle,
    Count
};

// Stands in the order of Param, whose values select the parameters.
constexpr ParamDecl kParams[] = {
    {"Folder", ParamKind::Text},
    {"Program"},
    {"BufferMode"},
    {"TransitionMode"},
    {"TransitionParameter"},
    {"WorkOffsets", ParamKind::Array},
    {"ToolLengths", ParamKind::Array},
    {"CutterRadii", ParamKind::Array},
};

struct State {
    Command command;  // never Pending: while it waits for the group, the block is idle and tries again
    gcode::Program program;
    gcode::Feed feed;
    bool holdsOutputs = false;  // for the step in which the reader fails
};

// Nothing for a mode that the group's commands cannot hold.
std::optional<gcode::Transition> readTransition(SimStruct* S) {
    constexpr int kModes = 16;
    // Accepts what has an integer part in 0..15: -0.4 counts as 0 and 15.9 as 15, but -1 and 16
    // fail. NaN fails both comparisons.
    const auto isMode = [](double value) { return value > -1 && value < kModes; };
    const double bufferMode = param(S, Param::BufferMode);
    const double transitionMode = param(S, Param::TransitionMode);
    const double parameter = param(S, Param::TransitionParameter);
    if (isMode(bufferMode) && isMode(transitionMode) && std::isfinite(parameter))
        return gcode::Transition{static_cast<BufferMode>(toInt(bufferMode)),
                                 static_cast<TransitionMode>(toInt(transitionMode)), parameter};
    blkPrintf("G-CODE: BufferMode and TransitionMode must lie in 0..15, and TransitionParameter must be finite.\n");
    return std::nullopt;
}

std::string programFolder(SimStruct* S) {
    std::string folder = os::nativeName(paramText(S, Param::Folder));
    // A relative folder is taken from beside the model file. A leading slash or backslash exempts
    // it even where os::isAbsolute says no.
    if (!os::isAbsolute(folder) && !folder.starts_with('/') && !folder.starts_with('\\'))
        folder = os::besideFile(blkGetModelFileName(S), folder);
    return os::folderOf(folder) == folder ? folder : folder + '/';
}

// Fails the command on an error, and keeps a warning for its ErrorID. True if the program goes on.
bool accept(Command& command, int code) {
    // A code that is neither an error nor kOk is a warning, and the command goes on. kOk does not
    // clear an earlier warning, so that stays in errorId through later steps.
    if (isError(code))
        failCommand(command, code);
    else if (code != kOk)
        command.errorId = code;
    return isUnderWay(command);
}

bool prepareRecords(SimStruct* S, State& state) {
    const gcode::Tables tables{paramArray(S, Param::WorkOffsets), paramArray(S, Param::ToolLengths),
                               paramArray(S, Param::CutterRadii)};
    // The tables and BlockDelete are read anew in each step. Only exactly 1 sets BlockDelete;
    // other nonzero values do not.
    const gcode::Progress progress = gcode::prepareRecords(state.program, tables, input(S, In::BlockDelete) == 1);
    state.holdsOutputs = progress.readerFailed;
    return accept(state.command, progress.code);
}

// False while the block has to wait for the group.
bool start(SimStruct* S, State& state, AxesGroupRecord& group) {
    // A refusal returns true as well, because the command has then ended and there is nothing to
    // wait for.
    if (group.groupState != GroupState::Standby && group.groupState != GroupState::Moving) {
        state.command = {CommandPhase::Ended, kErrStateRefuses};
        return true;
    }
    const std::optional<gcode::Transition> transition = readTransition(S);
    if (!transition) {
        state.command = {CommandPhase::Ended, kErrInvalidParameter};
        return true;
    }
    // A command that is not Aborting waits until the main place is free. The command record is
    // still untouched here, so the start can be tried again in the next step. Invalid modes have
    // been refused before this wait.
    if (transition->bufferMode != BufferMode::Aborting && group.mainCommand.owner)
        return false;

    // Must precede accept, which reports whether the command is under way and would otherwise
    // judge the previous run's phase.
    state.command = {CommandPhase::Running};
    state.feed = {.signals = gcode::kBeforeFirstRecord};
    state.program.compensation = {};
    const int opened =
        gcode::startReading(state.program.reader, programFolder(S), toInt(param(S, Param::Program)), blkStepTime(S));
    // An opening error ends the chain before any record is prepared; a warning lets it go on.
    if (accept(state.command, opened) && prepareRecords(S, state))
        gcode::startFeed(state.feed, state.program, group, S, *transition);
    return true;
}

void run(SimStruct* S, State& state, AxesGroupRecord& group) {
    // A failure here ends the command before the feed can write anything more to the group.
    if (!prepareRecords(S, state))
        return;
    // Read again in each step, so changed modes reach the running program, and invalid ones fail
    // it midway.
    const std::optional<gcode::Transition> transition = readTransition(S);
    accept(state.command,
           transition ? gcode::continueFeed(state.feed, state.program, group, S, *transition) : kErrInvalidParameter);
}

// Switches off coolant and spindle only; the motion type and line number keep their last values.
void becomeIdle(State& state) {
    state.command.phase = CommandPhase::Idle;
    state.feed.signals.coolant = false;
    state.feed.signals.spindle = 0;
    state.program.reader.file.handle = {};
}

void writeSignals(SimStruct* S, const gcode::MachineSignals& signals) {
    setOutput(S, Out::Coolant, signals.coolant);
    setOutput(S, Out::MotionType, signals.motionType);
    setOutput(S, Out::LineNumber, signals.lineNumber);
    setOutput(S, Out::Spindle, signals.spindle);
}

void mdlOutputs(SimStruct* S) {
    AxesGroupRecord* group = commandedGroup<Out>(S);
    if (!group)
        return;
    State& state = heapOf<State>(S);
    Command& command = state.command;
    const bool execute = inputIsSet(S, In::Execute);
    // Done ahead of start and run, so that a notice raised by either of them in this step stays up
    // until the next one.
    gcode::withdrawOwnNotice(state.feed, *group, S);

    bool waits = false;
    if (startsNow(command, execute))
        waits = !start(S, state, *group);
    else if (isUnderWay(command))
        run(S, state, *group);
    // Tested after start as well as run, so a program that is already at its end finishes in its
    // start step.
    if (isUnderWay(command) && gcode::hasRunToItsEnd(state.program))
        finishCommand(command);
    // Applies in each step without a command under way: after an end or a failure, when idle, and
    // while a start waits.
    if (!isUnderWay(command))
        gcode::letQueueRunOut(*group, S);

    // Reading the flag clears it. In the step in which the reader fails, the status outputs are
    // therefore not written, and the failure shows one step later; the machine signals below are
    // written regardless.
    if (!std::exchange(state.holdsOutputs, false)) {
        // Comes before statusOf, so the status is already that of an idle command in the step that
        // finds Execute low.
        if (!execute && hasEnded(command))
            becomeIdle(state);
        CommandStatus status = statusOf(command);
        // Active needs the group's main place too: a running program whose motion is not the
        // current command does not show it.
        status.active = status.active && group->mainCommand.owner == S;
        // A waiting start shows Busy alone, whatever the record still holds from an earlier run.
        writeStatus<Out>(S, waits ? CommandStatus{.busy = true} : status);
    }
    writeSignals(S, state.feed.signals);
}

void mdlTerminate(SimStruct* S) {
    gcode::closeProgram(heapOf<State>(S).program.reader.file);
}

constexpr InputDecl kInputs[] = {{"AxesGroup"}, {"Execute"}, {"BlockDelete", kOption}};
constexpr const char* kOutputs[] = {"AxesGroup", "Done",    "CommandAborted", "Busy",       "Active", "Error",
                                    "ErrorID",   "Coolant", "MotionType",     "LineNumber", "Spindle"};
// Compares the counts only; the order of the names has to be kept in step with Out by hand.
static_assert(std::size(kOutputs) == countOf<Out>);

}  // namespace

extern const BlockType kGcode = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputs,
    .outputNames = kOutputs,
    .heap = heapRecord<State>(),
    .mdlOutputs = mdlOutputs,
    .mdlTerminate = mdlTerminate,
};

}  // namespace qor
