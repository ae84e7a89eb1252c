// pulsectl: drives a constant-speed actuator to a demanded position by pulses, with position feedback.
#include <algorithm>

#include "blocks/reg/pulsePorts.hpp"

namespace qor {
namespace {

using namespace reg;

// Compares demand with measured position and switches an up and a down contact to close the gap.
// In each step the error passes through the latching band, the manual overrides, the limit
// switches and the pulse timing, in that order. The latch, the manual travel and the pulse stage
// persist in the work record. If demand or position was missed, the step only winds down the pulse
// and leaves the rest of that memory alone.
enum class In { Demand, Position, LimitUp, LimitDown, ManualUp, ManualDown, Travel, TravelCommand, Manual, Count };
enum class Out { Error = countOf<PulseOut>, Count };

constexpr ParamDecl kParams[] = {{"deadBand"}, {"offBand"}, {"pulseTime"}, {"breakTime"}, {"swap"}, {"travelTime"}};

struct Work {
    HeldParams<countOf<PulseParam>> params;
    bool started = false;
    double lastDemand = 0;
    double lastPosition = 0;
    Drive latch = Drive::Off;
    ManualTravel travel;
    PulseStage stage;
    PulseInputs<In> inputs;
};

// While both signals move, an error of one step's movement is no cause to start the motor.
double widenDeadBand(Work& work, double deadBand, double demand, double position) {
    // The smaller movement counts, so a resting demand or a resting actuator leaves the dead band
    // as it is. If the demand moves by 0.03, the position by 0.02 and the dead band is 0.01, the
    // motor starts only beyond 0.02.
    const double movement = std::min(std::abs(demand - work.lastDemand), std::abs(position - work.lastPosition));
    // On the first call the last values are mere initial zeros, so the movement is ignored.
    const double widened = std::max(deadBand, work.started ? movement : 0);
    work.started = true;
    work.lastDemand = demand;
    work.lastPosition = position;
    return widened;
}

void mdlOutputs(SimStruct* S) {
    Work& work = workOf<Work>(S);
    takeParams(S, work.params);
    const Motor motor = motorOf(S, work.params);
    takeInputs(S, work.inputs);
    const PulseInputs<In>& inputs = work.inputs;
    const double demand = inputs[In::Demand];
    const double position = inputs[In::Position];
    const double error = demand - position;
    setOutput(S, Out::Error, error);
    if (inputs.wasMissed(In::Demand) || inputs.wasMissed(In::Position)) {
        stopPulsing(work.stage, motor);  // the band, the latch and the manual travel wait for a known position
        writeContacts(S, work.params, work.stage.output);
        return;
    }
    const SwitchingBand band{.on = widenDeadBand(work, work.params[PulseParam::DeadBand], demand, position),
                             .off = reachableOffBand(work.params[PulseParam::OffBand], motor)};
    work.latch = testBand(work.latch, error, -error, band);

    const LimitSwitches limits = limitSwitchesOf<In>(inputs);
    const Drive request = overrideManually(work.travel, work.latch, manualInputsOf<In>(inputs), motor);
    // A blocked request becomes Off, which alone would still let a running pulse finish its
    // minimum time.
    followRequest(work.stage, limits.block(request) ? Drive::Off : request, motor);
    // Has to follow followRequest, as it tests the output that is about to reach the contacts. The
    // pause that begins here must last its minimum time as well.
    if (limits.block(work.stage.output))
        switchTo(work.stage, Drive::Off);  // even within the minimum pulse

    writeContacts(S, work.params, work.stage.output);
}

// Listed in the order of In, because inputs are found by position.
constexpr InputDecl kInputNames[] = {{"demand"},
                                     {"position"},
                                     {"limitUp", kOption},
                                     {"limitDown", kOption},
                                     {"manualUp", kOption},
                                     {"manualDown", kOption},
                                     {"travel", kOption},
                                     {"travelCmd", kOption},
                                     {"manual", kOption}};

constexpr const char* kOutputNames[] = {"up", "down", "e"};

}  // namespace

extern const BlockType kPulsectl = {
    .params = kParams,
    .inputs = countOf<In>,
    .outputs = countOf<Out>,
    .inputNames = kInputNames,
    .outputNames = kOutputNames,
    .work = workRecord<Work>(),
    .mdlOutputs = mdlOutputs,
};

}  // namespace qor
