// What the MC_ clients of a group and their MCK_ twins share: values from ports or parameters, their checks, and the
// step of a move.
#pragma once

#include <optional>

#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_SINGLE/axis/commandValues.hpp"

namespace qor {

// Where a value is found: in the MC_ block, and in its MCK_ twin.
struct Place {
    int port;
    int param;
};

// The values of one block.
struct ClientValues {
    SimStruct* S;
    Binding binding;

    // The one at `place`, or the one that many places behind it.
    template <class Offset = int>
    double number(Place place, Offset behind = {}) const {
        const int offset = static_cast<int>(behind);
        return binding == Binding::Ports ? input(S, place.port + offset) : param(S, place.param + offset);
    }

    // Nothing if the input carries no array.
    std::optional<std::span<const double>> array(Place place) const {
        if (binding == Binding::Parameters)
            return paramArray(S, place.param);
        const std::optional<ArrayView> view = readArraySignal(input(S, place.port));
        return view ? std::optional(view->values) : std::nullopt;
    }
};

inline bool isWithin(double value, double lowest, double highest) {
    return value >= lowest && value <= highest;
}

// The range holds for the value itself; the mode is its integer part.
template <class Enum>
bool readMode(double value, Enum lowest, Enum highest, Enum& mode) {
    const bool valid = isWithin(value, static_cast<int>(lowest), static_cast<int>(highest));
    if (valid)
        mode = static_cast<Enum>(toInt(value));
    return valid;
}

inline double orIfNotGiven(double value, double tolerance, double standard) {
    return std::abs(value) < tolerance ? standard : value;
}

// Each of these reads a part of a request, from values that follow each other, and tells whether it is valid.

enum class Mode { CoordSystem, Buffer, Transition, TransitionParameter, Superimposed, Count };
bool readModes(const ClientValues& values, Place first, GroupCommand& request);

enum class Limit { Velocity, Acceleration, Jerk, Count };
enum class ZeroLimits { AreTheGroups, StayZero };
bool readLimits(const ClientValues& values, Place first, const GroupSettings& settings, ZeroLimits zeros,
                GroupCommandSlot& slot);

// The first n values; those that are missing are 0.
bool readPoint(std::span<const double> values, int n, Coords& point);

// The step of a move block. `readRequest(group, request)` answers kOk or the code that refuses the command.
template <class ReadRequest>
void runMoveClient(SimStruct* S, bool hasArrays, const ClientRules& rules, ReadRequest readRequest) {
    AxesGroupRecord* group = commandedGroup(S, hasArrays);
    if (!group)
        return;
    auto& client = workOf<GroupClient>(S);
    const bool execute = inputIsSet(S, ClientIn::Execute);
    superviseClient(client, *group, S, rules);
    if (startsNow(client, execute) && startClient(client, *group, rules))
        if (const int code = readRequest(*group, client.request))
            failCommand(client, code);
    queueRequest(client, *group, S, rules);
    reportAndRearm(S, client, execute);
}

// Values of the twin's dialog that follow each other on the MC_ block's inputs too.
struct ValueRun {
    Place first;
    int count = 1;
};

// The names of the MC_ block's inputs: the group, Execute and the values of `runs`, under their names in the twin's
// dialog. The first `required` inputs must be given.
template <int Inputs>
constexpr std::array<InputDecl, Inputs> clientInputs(std::span<const ParamDecl> params,
                                                     std::initializer_list<ValueRun> runs, int required) {
    std::array<InputDecl, Inputs> inputs{};
    inputs.fill({"unused"});
    inputs[static_cast<int>(ClientIn::AxesGroup)] = {"AxesGroup"};
    inputs[static_cast<int>(ClientIn::Execute)] = {"Execute"};
    for (const ValueRun& run : runs)
        for (int i = 0; i < run.count; ++i)
            inputs[run.first.port + i] = {params[run.first.param + i].name};
    for (int port = required; port < Inputs; ++port)
        inputs[port].option = true;
    return inputs;
}

// A group command's outputs are a command's, with the group's reference in place of the axis's.
constexpr const char* kGroupCommandOutputNames[] = {"AxesGroup", "Done",  "CommandAborted", "Busy",
                                                    "Active",    "Error", "ErrorID"};
static_assert(std::size(kGroupCommandOutputNames) == countOf<CommandOut>);

// The inputs are those of the MC_ block, the parameters those of its twin; the outputs are named by `outputNames`.
template <class Work = GroupClient, class Out = CommandOut>
constexpr BlockType clientBlock(Binding binding, std::span<const InputDecl> inputs, std::span<const ParamDecl> params,
                                void (*mdlOutputs)(SimStruct*),
                                std::span<const char* const> outputNames = kGroupCommandOutputNames) {
    const bool ports = binding == Binding::Ports;
    return {.params = ports ? std::span<const ParamDecl>() : params,
            .inputs = ports ? static_cast<int>(inputs.size()) : countOf<ClientIn>,
            .outputs = countOf<Out>,
            .inputNames = ports ? inputs : inputs.first(countOf<ClientIn>),
            .outputNames = outputNames,
            .work = workRecord<Work>(),
            .mdlOutputs = mdlOutputs};
}

enum class TargetKind { Absolute, Relative };

// Arcs and direct moves have the two codes of GroupErrorStop the other way round than lines and paths.
constexpr ClientRules kGroupErrorAtStartOnly = {.startShowsGroupError = true, .runShowsGroupError = false};

}  // namespace qor
