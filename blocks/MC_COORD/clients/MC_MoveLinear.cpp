// MC_MoveLinearAbsolute, MC_MoveLinearRelative and their MCK_ twins: a straight line at a given path speed.
#include "blocks/MC_COORD/clients/clientValues.hpp"

namespace qor {
namespace {

// Builds a Line command from a position, the path limits and the modes, and passes it on through
// runMoveClient. The reader in mdlOutputs does all the checking: it starts the word afresh, then
// reads modes, limits and target, and stops at the first that is refused. Binding and target kind
// are template arguments, so the four block types share the tables and the reader.
constexpr ParamDecl kParams[] = {{"Velocity"},
                                 {"Acceleration"},
                                 {"Jerk"},
                                 {"CoordSystem"},
                                 {"BufferMode"},
                                 {"TransitionMode"},
                                 {"TransitionParameter"},
                                 {"Superimposed"},
                                 {"Position", ParamKind::Array}};

constexpr Place kPosition = {.port = 2, .param = 8};
// First of three limits, at ports 3 to 5 and parameters 0 to 2; the modes follow at port 6 and
// parameter 3. Position is port 2 but the last parameter.
constexpr Place kLimits = {.port = 3, .param = 0};
constexpr Place kModes = {.port = 6, .param = 3};
// CoordSystem and BufferMode have no default.
constexpr auto kInputNames = clientInputs<kModes.port + countOf<Mode>>(
    kParams, {{kPosition}, {kLimits, countOf<Limit>}, {kModes, countOf<Mode>}}, kModes.port + 2);

template <Binding kBinding, TargetKind kTarget>
void mdlOutputs(SimStruct* S) {
    const ClientValues values = {S, kBinding};
    const auto position = values.array(kPosition);
    runMoveClient(S, position.has_value(), {}, [&](const AxesGroupRecord& group, GroupCommand& line) {
        const GroupSettings& settings = group.settings;
        line.word = {.kind = GroupCommandKind::Line, .relative = kTarget == TargetKind::Relative};
        // The modes come first because the target's coordinate count depends on their coordinate
        // system. A limit of zero means the group's own in both bindings.
        const bool valid = readModes(values, kModes, line) &&
                           readLimits(values, kLimits, settings, ZeroLimits::AreTheGroups, line.slot) &&
                           readPoint(*position, coordinateCount(settings, line.word.coordSystem), line.slot.target);
        return valid ? kOk : kErrInvalidParameter;
    });
}

template <Binding kBinding, TargetKind kTarget>
constexpr BlockType kMember = clientBlock(kBinding, kInputNames, kParams, mdlOutputs<kBinding, kTarget>);

}  // namespace

extern const BlockType kMoveLinearAbsolute = kMember<Binding::Ports, TargetKind::Absolute>;
extern const BlockType kMoveLinearRelative = kMember<Binding::Ports, TargetKind::Relative>;
extern const BlockType kBoundMoveLinearAbsolute = kMember<Binding::Parameters, TargetKind::Absolute>;
extern const BlockType kBoundMoveLinearRelative = kMember<Binding::Parameters, TargetKind::Relative>;

}  // namespace qor
