// pulsectlv: drives a constant-speed actuator by pulses without position feedback. It either collects the changes of
// the demand as motor steps and pays them out, or compares the demand with a model of the actuator.
#include <algorithm>

#include "blocks/reg/pulsePorts.hpp"

namespace qor {
namespace {

using namespace reg;

enum class Param { ModelMode = countOf<PulseParam>, ModelScale, Count };
enum class In {
    Demand,
    Increment,
    Offset,
    ClearSteps,
    LimitUp,
    LimitDown,
    ManualUp,
    ManualDown,
    Travel,
    TravelCommand,
    Manual,
    Count,
};
enum class Out { ModelPosition = countOf<PulseOut>, Running, Count };

constexpr ParamDecl kParams[] = {{"deadBand"}, {"offBand"},    {"pulseTime"}, {"breakTime"},
                                 {"swap"},     {"travelTime"}, {"modelMode"}, {"modelScale"}};

// Motor steps that are still owed. A minimum pulse may pay too much, and leaves a negative count.
struct StepAccount {
    Drive direction = Drive::Off;
    double up = 0;
    double down = 0;

    double& owed(Drive drive) { return drive == Drive::Up ? up : down; }
};

struct ActuatorModel {
    double velocity = 0;  // strokes a second
    double position = 0;
    double error = 0;  // scaled, for the next step
};

struct Work {
    HeldParams<countOf<Param>> params;
    double lastDemand = 0;
    bool running = false;
    StepAccount account;
    ActuatorModel model;
    Drive latch = Drive::Off;
    ManualTravel travel;
    PulseStage stage;
    PulseInputs<In> inputs;
};

// Steps against the present direction first cancel what is owed in that one.
void bookSteps(StepAccount& account, Drive drive, double steps, double most, bool atLimit) {
    double& forward = account.owed(drive);
    double& backward = account.owed(drive == Drive::Up ? Drive::Down : Drive::Up);
    if (account.direction == drive) {
        forward = atLimit ? 0 : std::min(most, forward + steps);
        return;
    }
    backward = std::min(most, backward - steps);
    if (backward < 0) {
        forward = std::min(most, -backward);
        backward = 0;
        account.direction = drive;
    }
}

void payOut(StepAccount& account, Drive drive, bool manual) {
    if (manual)
        account.up = account.down = 0;
    else if (drive != Drive::Off)
        account.owed(drive) -= 1;
}

void moveModel(ActuatorModel& model, Drive drive, const Motor& motor, bool manual) {
    const double velocity = drive == Drive::Off ? 0 : (drive == Drive::Up ? 1 : -1) / motor.travelTime;
    const double position = model.position + (velocity + model.velocity) * (motor.stepTime / 2);
    model.position = !manual && position > 0 ? std::min(position, 1.0) : 0;
    model.velocity = velocity;
}

double takeDemandChange(Work& work) {
    const double demand = work.inputs[In::Demand];
    const double change = demand - work.lastDemand + (work.running ? 0 : work.inputs[In::Increment]);
    work.lastDemand = demand;
    return change;
}

Drive requestOfAccount(Work& work, double change, const Motor& motor) {
    const PulseInputs<In>& inputs = work.inputs;
    const double most = inputs.isSet(In::ClearSteps) ? 0 : motor.longestTravel;
    if (change > 0)
        bookSteps(work.account, Drive::Up, motor.stepsFor(change), most, inputs.isSet(In::LimitUp));
    else if (change < 0)
        bookSteps(work.account, Drive::Down, motor.stepsFor(-change), most, inputs.isSet(In::LimitDown));

    const double off = motor.stepsFor(reachableOffBand(work.params[PulseParam::OffBand], motor));
    const double on = std::max(motor.stepsFor(work.params[PulseParam::DeadBand]), off);
    return testBand(work.latch, work.account.up, work.account.down, {on, off});
}

Drive requestOfModel(const Work& work, double change) {
    const double error = change + work.model.error;
    return testBand(work.latch, error, -error, {work.params[PulseParam::DeadBand], work.params[PulseParam::OffBand]});
}

// The demand, its increment and its offset say where the actuator is to be.
bool demandIsKnown(const PulseInputs<In>& inputs) {
    return !inputs.wasMissed(In::Demand) && !inputs.wasMissed(In::Increment) && !inputs.wasMissed(In::Offset);
}

// A scale of 0 would leave no finite error to compare.
double scaledModelError(const Work& work) {
    const double error =
        (work.lastDemand + work.inputs[In::Offset] - work.model.position) / work.params[Param::ModelScale];
    return std::isfinite(error) ? error : 0;
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    const Motor motor = motorOf(S, work.params);
    const bool followsModel = work.params[Param::ModelMode] != 0;
    takeInputs(S, work.inputs);
    const bool manual = work.inputs.isSet(In::Manual);

    // Without a known demand no step is booked, the accounts and the manual travel wait, and no pulse runs.
    if (!demandIsKnown(work.inputs)) {
        stopPulsing(work.stage, motor);
        moveModel(work.model, Drive::Off, motor, manual);
        work.running = false;
        writeContacts(S, work.params, Drive::Off);
        setOutput(S, Out::ModelPosition, work.model.position);
        setOutput(S, Out::Running, work.running);
        return;
    }

    const double change = takeDemandChange(work);
    work.latch = followsModel ? requestOfModel(work, change) : requestOfAccount(work, change, motor);
    followRequest(work.stage, overrideManually(work.travel, work.latch, manualInputsOf<In>(work.inputs), motor), motor);

    // A limit switch only masks the pulse: its timing and its payment go on.
    const Drive pulse = work.stage.output;
    const Drive visible = limitSwitchesOf<In>(work.inputs).block(pulse) ? Drive::Off : pulse;
    payOut(work.account, pulse, manual);
    moveModel(work.model, followsModel ? pulse : visible, motor, manual);
    work.model.error = scaledModelError(work);
    work.running = visible != Drive::Off;

    writeContacts(S, work.params, visible);
    setOutput(S, Out::ModelPosition, work.model.position);
    setOutput(S, Out::Running, work.running);
}

constexpr InputDecl kInputNames[] = {
    {"demand"},           {"increment", kOption}, {"offset", kOption},   {"clearSteps", kOption},
    {"limitUp", kOption}, {"limitDown", kOption}, {"manualUp", kOption}, {"manualDown", kOption},
    {"travel", kOption},  {"travelCmd", kOption}, {"manual", kOption}};

constexpr const char* kOutputNames[] = {"up", "down", "modelPosition", "running"};

}  // namespace

extern const BlockType kPulsectlv = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
