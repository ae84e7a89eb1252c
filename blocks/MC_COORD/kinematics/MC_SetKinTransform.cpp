// MC_SetKinTransform_*: gives an axes group the geometry of a machine. The block itself only attaches it; all later
// work happens in the group's calls.
#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_COORD/kinematics/model.hpp"

namespace qor {
namespace {

enum class Out { AxesGroup, Done, Busy, Error, ErrorID, Count };

constexpr ParamDecl kLiftTiltParams[] = {
    {"Variant"},
    {"Base"},
    {"Length1"},
    {"Length2"},
    {"Length3"},
    {"AngleOffset"},
    {"AxisUnitsPerTurn"},
    {"MachineUnitsPerTurn"},
    {"Mass1"},
    {"Mass2"},
    {"Mass3"},
    {"LoadMass"},
    {"Centre1"},
    {"Centre2"},
    {"Centre3"},
    {"Centre4"},
    {"Centre5"},
    {"Centre6"},
};
constexpr ParamDecl kTeleBoomParams[] = {
    {"PivotRadius"}, {"ToolLength"}, {"ToolExtension"}, {"ToolOffset"}, {"LateralOffset"}, {"AngleOffset"},
};
constexpr ParamDecl kArmParams[] = {
    {"ShoulderHeight"}, {"UpperArm"}, {"Forearm"}, {"ToolLength"}, {"AxisUnitsPerTurn"}, {"MachineUnitsPerTurn"},
};
constexpr ParamDecl kCableParams[] = {
    {"Variant"}, {"Anchor1X"}, {"Anchor0Distance"}, {"Anchor0Y"}, {"Offset0"}, {"Offset1"}, {"Offset2"},
};
constexpr ParamDecl kFiveBarParams[] = {
    {"MotorDistance"}, {"Proximal"}, {"Distal"}, {"ToolDistance"}, {"UnitsPerTurn"}, {"Branches"},
};

// What sets one block of this family apart from the next. The callbacks take it as a template
// argument, so the code below is shared and a new geometry needs only another Member and its
// BlockType.
struct Member {
    std::span<const ParamDecl> params;
    std::array<const kin::Model*, 2> models;  // of two, parameter 0 selects one
    // What attach returns when parameter 0 selects no model. The members that list a single model
    // leave it at kOk.
    int unknownVariant = kOk;
};

constexpr Member kLiftTilt{kLiftTiltParams, {&kin::kPlanarArm, &kin::kTiltPlatform}, kErrInvalidParameter};
constexpr Member kTeleBoom{kTeleBoomParams, {&kin::kTeleBoom}};
constexpr Member kArm{kArmParams, {&kin::kArm}};
constexpr Member kCable{kCableParams, {&kin::kCableAbove, &kin::kCableBelow}, kErrInvalidKind};
constexpr Member kFiveBar{kFiveBarParams, {&kin::kFiveBar}};

// The group keeps a pointer to this record as its kinBlock and hands it back to kinCallback, so
// the record has to stay at its address while the transform is installed.
struct Work {
    int lastExecute = 0;
    const kin::Model* model = nullptr;  // the one that was attached
    AxesGroupRecord* group = nullptr;   // to which
    // Sized by the longest list, the 18 lift and tilt parameters. readParameters does not check
    // the bound, so a longer list for another member must enlarge this array. The arm fills 6
    // entries and leaves the other 12 at zero.
    std::array<double, std::size(kLiftTiltParams)> parameters{};
    kin::Memory memory;
};

// Dereferences the model unchecked, which holds because attach sets it before it installs this
// callback.
int kinCallback(void* kinBlock, KinRequest request, int nCoords, int nAxes, const double* in, double* out) {
    Work& work = *static_cast<Work*>(kinBlock);
    return kin::transform(*work.model, work.parameters, work.memory, request, nCoords, nAxes, in, out);
}

void readParameters(SimStruct* S) {
    for (int index = 0; index < ssGetNumSFcnParams(S); ++index)
        workOf<Work>(S).parameters[index] = param(S, index);
}

// The first match wins. A model whose variant is 0 accepts whatever parameter 0 holds, which in
// such a block may be a length; the null entry of a one-model member is skipped.
const kin::Model* selectedModel(const Member& member, const Work& work) {
    for (const kin::Model* model : member.models)
        if (model && (model->variant == 0 || model->variant == toInt(work.parameters.front())))
            return model;
    return nullptr;
}

// A refusal changes nothing, so a transform that is installed carries on, be it this block's or another's.
int attach(const Member& member, Work& work, AxesGroupRecord& group) {
    if (worksFromMachineCoordinates(group))
        return kErrStateRefuses;
    const kin::Model* model = selectedModel(member, work);
    if (!model)
        return member.unknownVariant;
    work.model = model;
    work.group = &group;
    // The branch belongs to the pose in which it was found. The arm, for one, sets it anew in
    // toMachine and asserts in toAxes that it is known.
    work.memory.configuration = kin::kUnknownConfiguration;
    installTransform(group, &work, kinCallback);
    return kOk;
}

// Another geometry gives the same axes another pose, and a command from the old one would make them jump. An invalid
// geometry gives none, and shows at the next call.
template <const Member& Kind>
void mdlProcessParameters(SimStruct* S) {
    Work& work = workOf<Work>(S);
    // Copied first, because readParameters overwrites the values in place and kinCallback works
    // with the new ones from then on, even if this function returns early.
    const auto before = work.parameters;
    readParameters(S);
    // Another block may have installed its transform in the same group since, and then these
    // parameters no longer move its pose.
    const bool isInstalled = work.group && work.group->kinBlock == &work;
    if (!isInstalled || work.parameters == before || worksFromMachineCoordinates(*work.group))
        return;
    if (selectedModel(Kind, work) == work.model && work.model->isValid(work.parameters))
        markAxesRebased(*work.group);
}

// Leaves ErrorID to the caller. Busy stays false because attaching finishes within one call.
void showResult(SimStruct* S, bool done, double error) {
    setOutput(S, Out::Done, done);
    setOutput(S, Out::Busy, false);
    setOutput(S, Out::Error, error);
}

template <const Member& Kind>
void mdlOutputs(SimStruct* S) {
    const double execute = input(S, ClientIn::Execute);
    AxesGroupRecord* group = passGroup(S);
    if (!group) {
        // Error follows Execute here. The return skips the update of lastExecute, so if Execute
        // goes from 0 to 1 without a group and stays there, attaching still happens once a group
        // arrives.
        showResult(S, false, execute);
        setOutput(S, Out::ErrorID, kErrNoReference);
        return;
    }
    Work& work = workOf<Work>(S);
    if (execute == 0) {
        showResult(S, false, 0);
    } else if (work.lastExecute == 0) {
        // Runs on the rising edge only. While Execute stays set, no result is written again.
        const int code = attach(Kind, work, *group);
        showResult(S, !isError(code), isError(code) ? 1 : 0);
        setOutput(S, Out::ErrorID, code);
    }
    work.lastExecute = toInt(execute);
}

constexpr InputDecl kInputs[] = {{"AxesGroup"}, {"Execute"}};

constexpr const char* kOutputNames[] = {"AxesGroup", "Done", "Busy", "Error", "ErrorID"};

// Each Kind gets its own instances of the callbacks, since they receive only the SimStruct and
// could not tell otherwise which member they serve.
template <const Member& Kind>
constexpr BlockType blockType() {
    return {
        .params = Kind.params,
        .inputs = countOf<ClientIn>,
        .outputs = countOf<Out>,
        .inputNames = kInputs,
        .outputNames = kOutputNames,
        .work = workRecord<Work>(),
        .mdlInitializeConditions = readParameters,
        .mdlProcessParameters = mdlProcessParameters<Kind>,
        .mdlOutputs = mdlOutputs<Kind>,
    };
}

}  // namespace

// Without extern, a const at namespace scope would have internal linkage and could not be named
// from other source files.
extern const BlockType kSetKinTransformLiftTilt = blockType<kLiftTilt>();
extern const BlockType kSetKinTransformTeleBoom = blockType<kTeleBoom>();
extern const BlockType kSetKinTransformArm = blockType<kArm>();
extern const BlockType kSetKinTransformCable = blockType<kCable>();
extern const BlockType kSetKinTransform2Dpara = blockType<kFiveBar>();

}  // namespace qor
