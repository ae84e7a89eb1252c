// MC_GroupReadStatus and the three MC_GroupReadActual blocks: what the group does in this step, while Enable is set.
#include "blocks/MC_COORD/clients/client.hpp"
#include "blocks/MC_COORD/group/setpoints.hpp"

namespace qor {
namespace {

// Reads the state and motion of a group into outputs for as long as Enable is set. Both kinds of
// block go through readWhileEnabled, which handles the reference, Enable and the error outputs,
// and calls a reader for the rest. The three value blocks share one template and differ only in
// the quantity they copy; the status block derives its motion flags from a Trend. A reader may
// fill its outputs and still answer an error, which then clears Valid.
enum class In { AxesGroup, Enable, CoordSystem, Count };
enum class ActualOut { AxesGroup, Valid, Busy, Error, ErrorID, Values, Count };
enum class StatusOut {
    AxesGroup,
    Valid,
    Busy,
    GroupMoving,
    GroupHoming,
    GroupErrorStop,
    GroupStandby,
    GroupStopping,
    GroupDisabled,
    ConstantVelocity,
    Accelerating,
    Decelerating,
    InPosition,
    Error,
    ErrorID,
    Count
};

// `read(group)` writes the block's own outputs, which keep their values in all other steps, and answers a code.
template <class Out, class Read>
void readWhileEnabled(SimStruct* S, Read read) {
    const AxesGroupRecord* group = passGroup(S);
    const bool reads = group && inputIsSet(S, In::Enable);
    const int code = reads ? read(*group) : kOk;
    setOutput(S, Out::Valid, reads && !isError(code));
    setOutput(S, Out::Busy, reads);
    // Without a group, Error follows Enable. With one, it falls as soon as Enable does, since the
    // code is then kOk.
    setOutput(S, Out::Error, group ? isError(code) : input(S, In::Enable));
    // With a group, ErrorID keeps its last code after Enable falls. Without one, it is set even
    // while Enable is off.
    if (reads || !group)
        setOutput(S, Out::ErrorID, group ? code : kErrNoReference);
}

// Positions, velocities and accelerations

enum class Quantity { Position, Velocity, Acceleration };

// Kept in the block's work between steps, so the values of the last read remain while Enable is
// off.
struct Work {
    ArrayRecord<kMaxCoords + 1> values = {.count = 1};
};

// Unlike the group's own view of its axes, this is in the range of a modulo axis, and with its superimposed move.
int readAxes(const AxesGroupRecord& group, Sample& sample) {
    sample = {group.settings.nAxes};
    int code = kOk;
    for (int i = 0; i < sample.n; ++i) {
        if (const AxisRecord* axis = group.groupAxes[i]) {
            sample.position(i) = commandedPosition(*axis);
            sample.velocity(i) = wholeSetpoint(*axis).velocity;
            sample.acceleration(i) = wholeSetpoint(*axis).acceleration;
        } else {
            // A missing member does not end the loop: the other axes are still read and shown, but
            // Valid stays off.
            code = kErrAxisFailed;
        }
    }
    return code;
}

template <Quantity kQuantity>
void readActual(SimStruct* S) {
    auto& values = workOf<Work>(S).values;
    setOutput(S, ActualOut::Values, arraySignal(values));
    readWhileEnabled<ActualOut>(S, [&](const AxesGroupRecord& group) {
        const auto system = static_cast<CoordSystem>(toInt(input(S, In::CoordSystem)));
        // The count is set before the system is checked, so a refused CoordSystem can change the
        // count while the data stay as they were.
        values.count = coordinateCount(group.settings, system);
        if (system < CoordSystem::Acs || system > CoordSystem::Pcs)
            return kErrInvalidParameter;
        Sample sample;
        int code = kOk;
        if (system == CoordSystem::Acs)
            code = readAxes(group, sample);
        else
            sample = sampleIn(group, system, sampleShownNow(group));
        // The sample holds n positions, then n velocities, then n accelerations, and the
        // enumerators of Quantity must keep that order. With 6 coordinates, Velocity is 1 and
        // copies elements 6 to 11.
        std::copy_n(sample.data() + static_cast<int>(kQuantity) * sample.n, sample.n, values.data.begin());
        return code;
    });
}

// Status

struct Trend {
    // The defaults describe a group at rest. The designated initializers below rely on them for
    // each field they leave out.
    bool constantVelocity = true;
    bool accelerating = false;
    bool decelerating = false;
    bool inPosition = true;
    int code = kOk;
};

// Some axes may speed up while others slow down.
Trend trendOfAxes(const AxesGroupRecord& group) {
    Trend trend;
    // Taken for the group as a whole: while it is at rest, any acceleration counts as speeding up,
    // whatever the sign of an axis's velocity.
    const bool atRest = isAtRest(group.settings, sampleIn(group, CoordSystem::Acs, 0));
    for (const AxisRecord* axis : membersOf(group)) {
        if (!axis) {
            trend.code = kErrAxisFailed;
            continue;
        }
        const SetpointSlot slot = wholeSetpoint(*axis);
        if (std::abs(slot.acceleration) > accelerationTolerance(*axis)) {
            trend.constantVelocity = trend.inPosition = false;
            // Opposite signs mean braking: velocity 10 with acceleration -50 brakes, while
            // velocity -10 with -50 speeds up.
            const bool brakes = !atRest && slot.acceleration * slot.velocity < 0;
            trend.decelerating = trend.decelerating || brakes;
            trend.accelerating = trend.accelerating || !brakes;
        }
        // Velocity alone clears only InPosition; an axis that moves evenly still has constant
        // velocity.
        if (std::abs(slot.velocity) > velocityTolerance(*axis))
            trend.inPosition = false;
    }
    return trend;
}

// The translations alone count while they move. On a curve at constant speed nothing is set.
Trend trendOfPath(const GroupSettings& settings, const Sample& sample) {
    // Within about 0.6 degrees of a right angle between velocity and acceleration, the path counts
    // as neither speeding up nor slowing down.
    constexpr double kLeastCosine = 0.01;
    const int translations = std::min(settings.nLinear, sample.n);
    const bool translates = length(sample.velocities(), translations) > velocityTolerance(settings) ||
                            length(sample.accelerations(), translations) > accelerationTolerance(settings);
    // With 3 linear coordinates out of 6, the first 3 are judged while they move or accelerate,
    // and otherwise all 6, so that a pure rotation is noticed too.
    const int count = translates ? translations : sample.n;
    const double speed = length(sample.velocities(), count);
    const double acceleration = length(sample.accelerations(), count);
    const bool atRest = speed < velocityTolerance(settings);
    if (acceleration < accelerationTolerance(settings))
        return {.inPosition = atRest};

    // The dot product is speed times acceleration times the cosine of the angle between them. At
    // speed 100 and acceleration 200 it must exceed 200 for Accelerating, or lie below -200 for
    // Decelerating.
    const double along = dot(sample.velocities(), sample.accelerations(), count);
    const double least = kLeastCosine * speed * acceleration;
    return {.constantVelocity = false,
            .accelerating = atRest || along > least,
            .decelerating = !atRest && along < -least,
            .inPosition = false};
}

Trend trendOf(const AxesGroupRecord& group) {
    // The superimposed command decides the coordinate system only while no main command has an
    // owner. With neither, InPosition stays set and ConstantVelocity does not.
    const GroupCommand& command = group.mainCommand.owner ? group.mainCommand : group.superCommand;
    if (!command.owner)
        return {.constantVelocity = false};
    const CoordSystem system = command.word.coordSystem;
    return system == CoordSystem::Acs ? trendOfAxes(group)
                                      : trendOfPath(group.settings, sampleIn(group, system, sampleShownNow(group)));
}

void readStatus(SimStruct* S) {
    readWhileEnabled<StatusOut>(S, [S](const AxesGroupRecord& group) {
        setOutput(S, StatusOut::GroupMoving, group.groupState == GroupState::Moving);
        setOutput(S, StatusOut::GroupHoming, group.groupState == GroupState::Homing);
        setOutput(S, StatusOut::GroupErrorStop, group.groupState == GroupState::ErrorStop);
        setOutput(S, StatusOut::GroupStandby, group.groupState == GroupState::Standby);
        setOutput(S, StatusOut::GroupStopping, group.groupState == GroupState::Stopping);
        setOutput(S, StatusOut::GroupDisabled, group.groupState == GroupState::Disabled);
        // The flags are written before the code is returned, so a missing member clears Valid but
        // not the flags of the remaining axes.
        const Trend trend = trendOf(group);
        setOutput(S, StatusOut::ConstantVelocity, trend.constantVelocity);
        setOutput(S, StatusOut::Accelerating, trend.accelerating);
        setOutput(S, StatusOut::Decelerating, trend.decelerating);
        setOutput(S, StatusOut::InPosition, trend.inPosition);
        return trend.code;
    });
}

// Serves as mdlInitializeConditions, so the array is published before the first step computes any
// values.
void publishValues(SimStruct* S) {
    publishArray(workOf<Work>(S).values, S);
}

// CoordSystem has no default.
constexpr InputDecl kInputs[] = {{"AxesGroup"}, {"Enable"}, {"CoordSystem"}};

constexpr const char* kActualOutputNames[] = {"AxesGroup", "Valid", "Busy", "Error", "ErrorID", "Values"};
// Outputs are written by enumerator and named by position, so this list must keep the order of
// StatusOut.
constexpr const char* kStatusOutputNames[] = {
    "AxesGroup",      "Valid",        "Busy",          "GroupMoving",   "GroupHoming",
    "GroupErrorStop", "GroupStandby", "GroupStopping", "GroupDisabled", "ConstantVelocity",
    "Accelerating",   "Decelerating", "InPosition",    "Error",         "ErrorID"};

template <Quantity kQuantity>
constexpr BlockType kReadActual = {
    .inputs = countOf<In>,
    .outputs = countOf<ActualOut>,
    .inputNames = kInputs,
    .outputNames = kActualOutputNames,
    .work = workRecord<Work>(),
    .mdlInitializeConditions = publishValues,
    .mdlOutputs = readActual<kQuantity>,
};

}  // namespace

// A const object at namespace scope would be local to its source file; extern makes these visible
// to others.
extern const BlockType kGroupReadActualPosition = kReadActual<Quantity::Position>;
extern const BlockType kGroupReadActualVelocity = kReadActual<Quantity::Velocity>;
extern const BlockType kGroupReadActualAcceleration = kReadActual<Quantity::Acceleration>;

// Takes only the first two input declarations, as the status needs no CoordSystem. AxesGroup and
// Enable must therefore stay in front. It has no work record because its readings go straight to
// the outputs.
extern const BlockType kGroupReadStatus = {
    .inputs = countOf<ClientIn>,
    .outputs = countOf<StatusOut>,
    .inputNames = std::span(kInputs).first(countOf<ClientIn>),
    .outputNames = kStatusOutputNames,
    .mdlOutputs = readStatus,
};

}  // namespace qor
