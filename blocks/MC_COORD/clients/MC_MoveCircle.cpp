// MC_MoveCircularAbsolute, MC_MoveCircularRelative and their MCK_ twins: an arc through a point, about a centre or of
// a given radius. The group resolves it, since only the group knows where it will start.
#include "blocks/MC_COORD/clients/clientValues.hpp"

namespace qor {
namespace {

// Turns the values of a circular move block into a GroupCommand for the group. The tables below
// place each value both as a port and as a parameter, so one template, instantiated by binding and
// target kind, yields all four block types. In each call mdlOutputs gives runMoveClient a reader
// that sets the relative flag and calls readArc, which fills the rest of the command's word and
// slot. A value that readArc refuses becomes kErrInvalidParameter.
constexpr ParamDecl kParams[] = {{"CircMode"},
                                 {"PathChoice"},
                                 {"Velocity"},
                                 {"Acceleration"},
                                 {"Jerk"},
                                 {"CoordSystem"},
                                 {"BufferMode"},
                                 {"TransitionMode"},
                                 {"TransitionParameter"},
                                 {"Superimposed"},
                                 {"EndPoint", ParamKind::Array},
                                 {"AuxPoint", ParamKind::Array}};

constexpr Place kCircMode = {.port = 2, .param = 0};
constexpr Place kAuxPoint = {.port = 3, .param = 11};
constexpr Place kEndPoint = {.port = 4, .param = 10};
constexpr Place kPathChoice = {.port = 5, .param = 1};
constexpr Place kLimits = {.port = 6, .param = 2};
// Limits and modes are runs: the Place names the first value and the others follow at successive
// indices. Jerk, third of the limits, is thus port 8 and parameter 4, and the modes begin right
// after it. Reordering kParams must keep each run together.
constexpr Place kModes = {.port = 9, .param = 5};
// CoordSystem and BufferMode have no default.
constexpr auto kInputNames = clientInputs<kModes.port + countOf<Mode>>(
    kParams, {{kCircMode}, {kAuxPoint}, {kEndPoint}, {kPathChoice}, {kLimits, countOf<Limit>}, {kModes, countOf<Mode>}},
    kModes.port + 2);

constexpr double kChoiceCounterclockwise = 1;
constexpr double kChoiceClockwise = 2;

bool readArc(const ClientValues& values, const GroupSettings& settings, GroupCommand& arc) {
    const double pathChoice = values.number(kPathChoice);
    // Here the binding decides what a limit of zero means: the group's own limit from a port, a
    // plain zero from a parameter.
    const ZeroLimits zeros = values.binding == Binding::Ports ? ZeroLimits::AreTheGroups : ZeroLimits::StayZero;
    if (!readMode(values.number(kCircMode), CircMode::Border, CircMode::Radius, arc.word.circMode) ||
        !isWithin(pathChoice, kChoiceCounterclockwise, kChoiceClockwise) || !readModes(values, kModes, arc) ||
        !readLimits(values, kLimits, settings, zeros, arc.slot))
        return false;
    arc.word.kind =
        pathChoice == kChoiceCounterclockwise ? GroupCommandKind::Counterclockwise : GroupCommandKind::Clockwise;

    // The coordinate count depends on the coordinate system that readModes has put into the word,
    // so the points can only be read after it.
    const int n = coordinateCount(settings, arc.word.coordSystem);
    Coords auxPoint;
    const bool auxPointIsValid = readPoint(*values.array(kAuxPoint), n, auxPoint);
    // The auxiliary point goes into this field in every CircMode, not only where it is a centre;
    // circMode in the word tells the cases apart.
    arc.slot.centre = loadVector3(auxPoint.data());
    return auxPointIsValid && readPoint(*values.array(kEndPoint), n, arc.slot.target);
}

template <Binding kBinding, TargetKind kTarget>
void mdlOutputs(SimStruct* S) {
    const ClientValues values = {S, kBinding};
    // readArc dereferences both arrays without asking, so it relies on this flag to keep it from
    // running when one is absent.
    const bool hasArrays = values.array(kAuxPoint) && values.array(kEndPoint);
    runMoveClient(S, hasArrays, kGroupErrorAtStartOnly, [&](const AxesGroupRecord& group, GroupCommand& arc) {
        arc.word.relative = kTarget == TargetKind::Relative;
        return readArc(values, group.settings, arc) ? kOk : kErrInvalidParameter;
    });
}

template <Binding kBinding, TargetKind kTarget>
constexpr BlockType kMember = clientBlock(kBinding, kInputNames, kParams, mdlOutputs<kBinding, kTarget>);

}  // namespace

extern const BlockType kMoveCircularAbsolute = kMember<Binding::Ports, TargetKind::Absolute>;
extern const BlockType kMoveCircularRelative = kMember<Binding::Ports, TargetKind::Relative>;
extern const BlockType kBoundMoveCircularAbsolute = kMember<Binding::Parameters, TargetKind::Absolute>;
extern const BlockType kBoundMoveCircularRelative = kMember<Binding::Parameters, TargetKind::Relative>;

}  // namespace qor
