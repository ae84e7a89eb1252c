// MC_MoveDirectAbsolute, MC_MoveDirectRelative and their MCK_ twins: to a target as fast as the axes allow.
#include "blocks/MC_COORD/clients/clientValues.hpp"

namespace qor {
namespace {

// Builds a Direct command from a position and the modes and passes it on through runMoveClient;
// there are no limits to read. The binding selects ports or parameters as the source, and the
// target kind does no more than set the relative flag. A value that cannot be read makes the
// reader answer kErrInvalidParameter.
constexpr ParamDecl kParams[] = {{"CoordSystem"},         {"BufferMode"},   {"TransitionMode"},
                                 {"TransitionParameter"}, {"Superimposed"}, {"Position", ParamKind::Array}};

constexpr Place kPosition = {.port = 2, .param = 5};
constexpr Place kModes = {.port = 3, .param = 0};
// CoordSystem and BufferMode have no default.
constexpr auto kInputNames =
    clientInputs<kModes.port + countOf<Mode>>(kParams, {{kPosition}, {kModes, countOf<Mode>}}, kModes.port + 2);

template <Binding kBinding, TargetKind kTarget>
void mdlOutputs(SimStruct* S) {
    const ClientValues values = {S, kBinding};
    const auto position = values.array(kPosition);
    const auto readRequest = [&](const AxesGroupRecord& group, GroupCommand& move) {
        // This replaces the whole word, so it has to come before readModes, whose modes it would
        // otherwise wipe out.
        move.word = {.kind = GroupCommandKind::Direct, .relative = kTarget == TargetKind::Relative};
        // The order matters: coordinateCount uses the coordinate system that readModes has just
        // stored, and && skips the position if the modes are refused.
        const bool valid =
            readModes(values, kModes, move) &&
            readPoint(*position, coordinateCount(group.settings, move.word.coordSystem), move.slot.target);
        return valid ? kOk : kErrInvalidParameter;
    };
    runMoveClient(S, position.has_value(), kGroupErrorAtStartOnly, readRequest);
}

template <Binding kBinding, TargetKind kTarget>
constexpr BlockType kMember = clientBlock(kBinding, kInputNames, kParams, mdlOutputs<kBinding, kTarget>);

}  // namespace

extern const BlockType kMoveDirectAbsolute = kMember<Binding::Ports, TargetKind::Absolute>;
extern const BlockType kMoveDirectRelative = kMember<Binding::Ports, TargetKind::Relative>;
extern const BlockType kBoundMoveDirectAbsolute = kMember<Binding::Parameters, TargetKind::Absolute>;
extern const BlockType kBoundMoveDirectRelative = kMember<Binding::Parameters, TargetKind::Relative>;

}  // namespace qor
