// MC_GroupSetPosition and MCK_GroupSetPosition: give the group's present pose other coordinates. Nothing moves.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "blocks/MC_COORD/clients/clientValues.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"

namespace qor {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

enum class Out { AxesGroup, Done, Busy, CommandAborted, Error, ErrorID, Count };

constexpr ParamDecl kParams[] = {{"Relative"}, {"CoordSystem"}, {"Position", ParamKind::Array}};
constexpr Place kPosition = {.port = 2, .param = 2};
constexpr Place kRelative = {.port = 3, .param = 0};
constexpr Place kCoordSystem = {.port = 4, .param = 1};
// CoordSystem has no default.
constexpr auto kInputNames =
    clientInputs<kCoordSystem.port + 1>(kParams, {{kPosition}, {kRelative}, {kCoordSystem}}, kCoordSystem.port + 1);

// How an axis takes its new coordinate: its base moves by `shift`, and `correction` keeps its output.
struct Rebase {
    double shift = 0;
    double correction = 0;
};

// The axis puts out its commanded position plus its correction. A few units in the last place bring the new pair as
// close to the output as their sum can come, which is exact unless the output has bits below those of the position.
double correctionKeeping(double output, double position) {
    constexpr int kMostNudges = 4;
    constexpr double kUp = std::numeric_limits<double>::infinity();
    double correction = output - position;
    for (int nudge = 0; nudge < kMostNudges && position + correction != output; ++nudge)
        correction = std::nextafter(correction, position + correction < output ? kUp : -kUp);
    return correction;
}

// An axis holds a coordinate within its position range, and there its output moves by no more than the rounding of
// a position of that range. Beyond it, a coordinate can be so large that its rounding swallows the output.
std::optional<Rebase> rebaseOf(const AxisRecord& axis, double given, bool relative) {
    constexpr double kUnitsInLastPlace = 4;
    const AxisParameters& params = axis.params;
    const double position = commandedPosition(axis);
    const double target = relative ? position + given : given;
    if (!(target >= params.positionMin && target <= params.positionMax))
        return std::nullopt;
    const double shift = relative ? given : target - position;
    const double newPosition = axis.basePosition + shift + wholeSetpoint(axis).displacement;
    const double output = position + axis.positionCorrection;
    const double correction = correctionKeeping(output, newPosition);
    const double scale = std::max({std::abs(params.positionMin), std::abs(params.positionMax), std::abs(output)});
    if (!(std::abs(newPosition + correction - output) <= kUnitsInLastPlace * kEpsilon * scale))
        return std::nullopt;
    return Rebase{shift, correction};
}

int setAxisPositions(AxesGroupRecord& group, const Coords& given, bool relative) {
    const std::span<AxisRecord* const> members = membersOf(group);
    // A group that has no axes, as after an ungrouping, has no positions to set.
    const bool hasMembers = std::ranges::any_of(members, [](const AxisRecord* axis) { return axis != nullptr; });
    if (group.groupState == GroupState::Moving || !hasMembers)
        return kErrStateRefuses;
    std::array<Rebase, kMaxCoords> rebases{};
    for (size_t i = 0; i < members.size(); ++i) {
        if (!members[i])
            continue;
        const std::optional<Rebase> rebase = rebaseOf(*members[i], given[i], relative);
        if (!rebase)
            return kErrInvalidParameter;
        rebases[i] = *rebase;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (AxisRecord* axis = members[i]) {
            axis->basePosition += rebases[i].shift;
            axis->positionCorrection = rebases[i].correction;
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

constexpr const char* kOutputNames[] = {"AxesGroup", "Done", "Busy", "CommandAborted", "Error", "ErrorID"};

template <Binding kBinding>
constexpr BlockType kMember = clientBlock<Command, Out>(kBinding, kInputNames, kParams, mdlOutputs<kBinding>,
                                                        kOutputNames);

}  // namespace

extern const BlockType kGroupSetPosition = kMember<Binding::Ports>;
extern const BlockType kBoundGroupSetPosition = kMember<Binding::Parameters>;

}  // namespace qor
