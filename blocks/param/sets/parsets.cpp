// parsets: numbered sets of values for up to 16 parameters of other blocks, kept in a file beside the model.
#include <algorithm>

#include "blocks/param/hostParam.hpp"
#include "blocks/param/sets/setCommands.hpp"
#include "simulink/h/blkmacrs.hpp"
#include "simulink/h/edge.hpp"
#include "simulink/h/heldParams.hpp"
#include "simulink/h/hostCall.hpp"

namespace qor {
namespace {

// Every step reads the dialog afresh, runs those commands whose trigger fires, and then writes the
// shown values and the latest result. At the start the same reading takes place, followed by a
// load of the start set if it is in range. The work record links the steps: it holds the numeric
// parameters, the trigger levels, the shown values and the result, so the outputs stay as they are
// while no command fires.
enum class Param { Sets, StartSet, Digits, Width, File, Prefix, FirstConnection };
// Only the first of the 16 value ports has a name here. Starting SetIndex at kConnections leaves
// ports 1 to 15 free for the others, which ofConnection reaches.
enum class In { FirstValue, SetIndex = kConnections, Sets, Gets, Save, Load, Count };
enum class Out { FirstValue, Error = kConnections, Code, Count };

constexpr ParamKind kText = ParamKind::Text;
// Must stay in the order of Param, whose values are the indices: conn0 stands at 6, which is
// FirstConnection.
constexpr ParamDecl kParams[] = {
    {"sets"},          {"startSet"},      {"digits"},        {"width"},         {"file", kText},   {"prefix", kText},
    {"conn0", kText},  {"conn1", kText},  {"conn2", kText},  {"conn3", kText},  {"conn4", kText},  {"conn5", kText},
    {"conn6", kText},  {"conn7", kText},  {"conn8", kText},  {"conn9", kText},  {"conn10", kText}, {"conn11", kText},
    {"conn12", kText}, {"conn13", kText}, {"conn14", kText}, {"conn15", kText},
};

constexpr std::array kCommands = {In::Sets, In::Gets, In::Save, In::Load};  // in the order in which they act

// The numeric parameters come before File, so its index is their count, 4. A new numeric parameter
// has to go in front of File as well.
constexpr int kNumberParams = static_cast<int>(Param::File);

struct Work {
    HeldParams<kNumberParams> numbers;
    std::array<Trigger, kCommands.size()> commands = {};
    SetValues shown = {};
    SetResult result;
};

template <class Index>
int ofConnection(Index first, std::size_t connection) {
    // Connection 3 is input 3, but dialog parameter 9, because six others precede the connections.
    return static_cast<int>(first) + static_cast<int>(connection);
}

void readConnections(SimStruct* S, SetsSetup& setup) {
    unsigned presentFlags = 0;
    unsigned singleFlags = 0;
    for (std::size_t at = 0; at < kConnections; ++at) {
        const Connection& connection = setup.connections[at] =
            parseConnection(paramText(S, ofConnection(Param::FirstConnection, at)));
        if (!isPresent(connection))
            continue;
        presentFlags |= 1U << at;
        // Bit n stands for connection n. With a single entry at 0 and a list at 2, the present
        // flags are 0x05 and the single flags 0x01.
        singleFlags |= connection.isList ? 0 : 1U << at;
        blkPrintf("parsets:Init()  str='%s', srest='%s'\n", std::string(headOf(connection)).c_str(),
                  std::string(restOf(connection)).c_str());
    }
    blkPrintf("parsets:Init(): Connection flags = 0x%02x, Single flags = 0x%02x\n", presentFlags, singleFlags);
}

// Reads the dialog and tells the command window what it found. None once the host has failed to name the current
// system: that disables the block until the next start.
std::optional<SetsSetup> Init(SimStruct* S, Work& work) {
    SetsSetup setup;
    // Has to run first: the lines below use these numbers, and mdlInitializeConditions reads the
    // start set from them even when no setup is returned.
    takeParams(S, work.numbers);
    // A count of 40 becomes 16. Zero or a negative count leaves no valid set, so each command then
    // answers InvalidSet.
    setup.sets = std::min(toInt(work.numbers[Param::Sets]), kMostSets);
    setup.layout = layoutOf(toInt(work.numbers[Param::Digits]), toInt(work.numbers[Param::Width]));
    setup.store = storeOf(blkGetModelFileName(S), paramText(S, Param::File));
    blkPrintf("parsets:Init(): Full path m_sPath      = '%s'\nBackup path m_sBakPath = '%s'\n",
              setup.store.path.c_str(), setup.store.backupPath.c_str());

    const std::optional<std::string> system = askCurrentSystem(kSetsReporter);
    if (!system) {
        work.result = {true, SetCode::NoCurrentSystem};
        return std::nullopt;
    }
    setup.scope = scopeOf(paramText(S, Param::Prefix), *system);
    blkPrintf("parsets:Init(): Block prefix = '%s'\n", setup.scope.prefix.c_str());

    readConnections(S, setup);
    // The code in the result serves as a latch. Without a setup no command runs that could
    // overwrite it, so the block stays disabled even if the host names the system in a later step.
    if (work.result.code == SetCode::NoCurrentSystem)
        return std::nullopt;
    return setup;
}

SetValues inputValues(SimStruct* S) {
    SetValues values;
    for (std::size_t at = 0; at < kConnections; ++at)
        values[at] = input(S, ofConnection(In::FirstValue, at));
    return values;
}

SetResult runCommand(SimStruct* S, const SetsSetup& setup, In command, SetValues& shown) {
    const double index = std::trunc(input(S, In::SetIndex));
    // Written as a negated range test so that NaN is refused too. After truncation 2.7 selects set
    // 2, and the upper bound is exclusive: with 4 sets, 4 is invalid.
    if (!(index >= 0 && index < setup.sets))
        return {true, SetCode::InvalidSet};
    const int set = toInt(index);
    switch (command) {
    case In::Sets: return parsetsSets(setup, set, inputValues(S), shown);
    case In::Gets: return parsetsGets(setup, set, shown);
    case In::Save: return SaveParams(setup, set, shown);
    // Only In::Load gets here, as kCommands holds no other command.
    default: return LoadParams(setup, set, shown);
    }
}

void runCommands(SimStruct* S, const SetsSetup& setup, Work& work) {
    for (std::size_t at = 0; at < kCommands.size(); ++at) {
        const double level = input(S, kCommands[at]);
        // Several commands may fire in one step. Each works on the values shown by the one before,
        // and the result of the last one stays.
        if (work.commands[at].fires(level))
            work.result = runCommand(S, setup, kCommands[at], work.shown);
        // The level is stored whether or not the command fired, and only after the test, which
        // needs the level of the previous step.
        work.commands[at].remember(level);
    }
}

void writeOutputs(SimStruct* S, const Work& work) {
    for (std::size_t at = 0; at < kConnections; ++at)
        setOutput(S, ofConnection(Out::FirstValue, at), work.shown[at]);
    setOutput(S, Out::Error, work.result.failed);
    setOutput(S, Out::Code, work.result.code);
}

void mdlInitializeConditions(SimStruct* S) {
    Work& work = workOf<Work>(S);
    const std::optional<SetsSetup> setup = Init(S, work);
    const double startSet = work.numbers[Param::StartSet];
    // LoadParams expects a set within range, so this is checked here. A start set of -1 or NaN
    // loads nothing and leaves the result untouched.
    if (setup && startSet >= 0 && startSet < setup->sets)
        work.result = LoadParams(*setup, toInt(startSet), work.shown);
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    if (const std::optional<SetsSetup> setup = Init(S, work))
        runCommands(S, *setup, work);
    // Runs without a setup too, so that a disabled block still shows its error code and its last
    // values.
    writeOutputs(S, work);
}

// The order must match In: 16 value ports, then ips at the place of SetIndex and the four
// commands.
constexpr InputDecl kInputNames[] = {
    {"u0", kOption},   {"u1", kOption},   {"u2", kOption},  {"u3", kOption},  {"u4", kOption},  {"u5", kOption},
    {"u6", kOption},   {"u7", kOption},   {"u8", kOption},  {"u9", kOption},  {"u10", kOption}, {"u11", kOption},
    {"u12", kOption},  {"u13", kOption},  {"u14", kOption}, {"u15", kOption}, {"ips", kOption}, {"SETS", kOption},
    {"GETS", kOption}, {"SAVE", kOption}, {"LOAD", kOption}};

constexpr const char* kOutputNames[] = {"y0", "y1",  "y2",  "y3",  "y4",  "y5",  "y6",  "y7", "y8",
                                        "y9", "y10", "y11", "y12", "y13", "y14", "y15", "E",  "code"};

}  // namespace

extern const BlockType kParameterSets = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = mdlInitializeConditions,
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
