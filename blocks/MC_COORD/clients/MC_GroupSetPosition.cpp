// MC_GroupSetPosition and MCK_GroupSetPosition: give the group's present pose other coordinates. Nothing moves.
#include "blocks/MC_COORD/clients/clientValues.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"

namespace qor {
namespace {

enum class Out { AxesGroup, Done, Busy, CommandAborted, Error, ErrorID, Count };

constexpr ParamDecl kParams[] = {{"Relative"}, {"CoordSystem"}, {"Position", ParamKind::Array}};
constexpr Place kPosition = {.port = 2, .param = 2};
constexpr Place kRelative = {.port = 3, .param = 0};
constexpr Place kCoordSystem = {.port = 4, .param = 1};

// The correction takes the shift out again, so that the axes' outputs stay.
int setAxisPositions(AxesGroupRecord& group, Coords shifts, bool relative) {
    if (group.groupState == GroupState::Moving)
        return kErrStateRefuses;
    const std::span<AxisRecord* const> members = membersOf(group);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!members[i])
            continue;
        if (!relative)
            shifts[i] -= commandedPosition(*members[i]);
        if (!allFinite(members[i]->basePosition + shifts[i], members[i]->positionCorrection - shifts[i]))
            return kErrInvalidParameter;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (AxisRecord* axis = members[i]) {
            axis->basePosition += shifts[i];
            axis->positionCorrection -= shifts[i];
        }
    }
    markAxesRebased(group);
    return kOk;
}

int setProductPose(AxesGroupRecord& group, Coords pose, bool relative) {
    if (runsCommandIn(group, CoordSystem::Pcs))
        return kErrStateRefuses;
    const Sample machine = sampleIn(group, CoordSystem::Mcs, 0);
    const Sample product = sampleIn(group, CoordSystem::Pcs, 0);
    for (int i = 0; relative && i < product.n; ++i)
        pose[i] += product.position(i);

    ProductFrame frame = group.pcsFrame;
    placeFrame(machine.n, group.settings.nLinear, machine.positions(), pose.data(), frame);
    if (!allFinite(length(frame.translation), length(frame.angles)))
        return kErrInvalidParameter;
    group.pcsFrame = frame;
    if (group.mainState != MainState::Running && group.mainPoint.system == CoordSystem::Pcs)
        standStill(group, CoordSystem::Pcs);
    return kOk;
}

int setPosition(AxesGroupRecord& group, const ClientValues& values) {
    const GroupState state = group.groupState;
    if (state == GroupState::Homing || state == GroupState::Stopping || state == GroupState::ErrorStop)
        return kErrStateRefuses;
    const auto system = static_cast<CoordSystem>(toInt(values.number(kCoordSystem)));
    const int n = coordinateCount(group.settings, system);
    const std::span<const double> given = *values.array(kPosition);
    if (std::ssize(given) < n)
        return kErrArraySize;
    if (system == CoordSystem::Mcs)
        return kErrNotSupported;
    Coords position;
    if ((system != CoordSystem::Acs && system != CoordSystem::Pcs) || !readPoint(given, n, position))
        return kErrInvalidParameter;
    const bool relative = values.number(kRelative) != 0;
    return system == CoordSystem::Acs ? setAxisPositions(group, position, relative)
                                      : setProductPose(group, position, relative);
}

template <Binding kBinding>
void mdlOutputs(SimStruct* S) {
    const ClientValues values = {S, kBinding};
    AxesGroupRecord* group = commandedGroup<Out>(S, values.array(kPosition).has_value());
    if (!group)
        return;
    auto& command = workOf<Command>(S);
    const bool execute = inputIsSet(S, ClientIn::Execute);
    if (startsNow(command, execute))
        command = {.phase = CommandPhase::Ended, .errorId = setPosition(*group, values)};
    writeStatus<Out>(S, statusOf(command));
    rearm(command, execute);
}

template <Binding kBinding>
constexpr BlockType kMember = clientBlock<Command, Out>(kBinding, kCoordSystem.port + 1, kParams, mdlOutputs<kBinding>);

}  // namespace

extern const BlockType kGroupSetPosition = kMember<Binding::Ports>;
extern const BlockType kBoundGroupSetPosition = kMember<Binding::Parameters>;

}  // namespace qor
